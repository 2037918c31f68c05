// camsim's address map: the GigE Vision bootstrap registers it implements and
// its own device registers, which its GenICam description points at.
#pragma once

#include <cstdint>

namespace camsim {

namespace reg {
// Bootstrap registers.
constexpr uint32_t Version = 0x0000;
constexpr uint32_t DeviceMode = 0x0004;
constexpr uint32_t MacHigh = 0x0008;
constexpr uint32_t MacLow = 0x000C;
constexpr uint32_t IpConfigOptions = 0x0010;
constexpr uint32_t IpConfigCurrent = 0x0014;
constexpr uint32_t CurrentIp = 0x0024;
constexpr uint32_t CurrentMask = 0x0034;
constexpr uint32_t CurrentGateway = 0x0044;
constexpr uint32_t ManufacturerName = 0x0048;   // 32 bytes
constexpr uint32_t ModelName = 0x0068;          // 32 bytes
constexpr uint32_t DeviceVersion = 0x0088;      // 32 bytes
constexpr uint32_t ManufacturerInfo = 0x00A8;   // 48 bytes
constexpr uint32_t SerialNumber = 0x00D8;       // 16 bytes
constexpr uint32_t UserName = 0x00E8;           // 16 bytes
constexpr uint32_t FirstUrl = 0x0200;           // 512 bytes
constexpr uint32_t SecondUrl = 0x0400;          // 512 bytes
constexpr uint32_t NumInterfaces = 0x0600;
constexpr uint32_t PersistentIp = 0x064C;
constexpr uint32_t PersistentMask = 0x065C;
constexpr uint32_t PersistentGateway = 0x066C;
constexpr uint32_t NumMessageChannels = 0x0900;
constexpr uint32_t NumStreamChannels = 0x0904;
constexpr uint32_t NumActionSignals = 0x0908;
constexpr uint32_t ActionDeviceKey = 0x090C;
constexpr uint32_t NumActiveLinks = 0x0910;
constexpr uint32_t GvspCapability = 0x092C;
constexpr uint32_t MessageCapability = 0x0930;
constexpr uint32_t GvcpCapability = 0x0934;
constexpr uint32_t HeartbeatTimeout = 0x0938;
constexpr uint32_t TickFrequencyHigh = 0x093C;
constexpr uint32_t TickFrequencyLow = 0x0940;
constexpr uint32_t TimestampControl = 0x0944;
constexpr uint32_t TimestampValueHigh = 0x0948;
constexpr uint32_t TimestampValueLow = 0x094C;
constexpr uint32_t GvcpConfig = 0x0954;
constexpr uint32_t PendingTimeout = 0x0958;
constexpr uint32_t Ccp = 0x0A00;
constexpr uint32_t PrimaryPort = 0x0A04;
constexpr uint32_t PrimaryAddress = 0x0A14;
constexpr uint32_t Mcp = 0x0B00;
constexpr uint32_t Mcda = 0x0B10;
constexpr uint32_t Mctt = 0x0B14;
constexpr uint32_t Mcrc = 0x0B18;
constexpr uint32_t Scp0 = 0x0D00;
constexpr uint32_t Scps0 = 0x0D04;
constexpr uint32_t Scpd0 = 0x0D08;
constexpr uint32_t Scda0 = 0x0D18;
constexpr uint32_t Scsp0 = 0x0D1C;
constexpr uint32_t Scc0 = 0x0D20;
constexpr uint32_t Sccfg0 = 0x0D24;
constexpr uint32_t ActionGroupKey0 = 0x9800;
constexpr uint32_t ActionGroupMask0 = 0x9804;
constexpr uint32_t MakerAreaBegin = 0xA000;   // the maker's words (guards, options)
constexpr uint32_t MakerAreaEnd = 0xA100;
constexpr uint32_t BootstrapEnd = 0x10000;
// The maker's words: the console window answers only while the guard word
// stands at ConsoleGuard; the override word at CcpOverride hands the control
// privilege to its sender; Reboot (and PlatformReboot on a camera with the
// platform marker) restart the camera.  Our host library uses the same words.
constexpr uint32_t CcpOverride = 0xA024;
constexpr uint32_t ConsoleGuard = 0xA02C;
constexpr uint32_t Reboot = 0xA060;
constexpr uint32_t PlatformReboot = 0x8000001C;
constexpr uint32_t kConsoleGuardWord = 0x4B4F5256;   // "KORV"
constexpr uint32_t kCcpOverrideWord = 0x4F565244;    // "OVRD"
constexpr uint32_t kPlatformRebootWord = 0x84000000;
// Action signals, each with a group key and mask at ActionGroupKey0 + 16 * i.
constexpr uint32_t kActionSignals = 4;
constexpr uint32_t ConsoleWindow = 0xCCCC0000;  // register console: 0xCCCCxxxx is register xxxx      // bootstrap space: 0x0000-0xFFFF

// Device registers (our GenICam description's features).
constexpr uint32_t DeviceBase = 0x10000;
constexpr uint32_t Width = 0x10000;
constexpr uint32_t Height = 0x10004;
constexpr uint32_t OffsetX = 0x10008;
constexpr uint32_t OffsetY = 0x1000C;
constexpr uint32_t PixelFormat = 0x10010;
constexpr uint32_t PayloadSize = 0x10014;
constexpr uint32_t AcquisitionMode = 0x10018;
constexpr uint32_t AcquisitionStart = 0x1001C;
constexpr uint32_t AcquisitionStop = 0x10020;
constexpr uint32_t AcquisitionFrameRate = 0x10024;   // IEEE 754 single, big-endian
constexpr uint32_t TLParamsLocked = 0x10028;
constexpr uint32_t WidthMax = 0x1002C;
constexpr uint32_t HeightMax = 0x10030;
constexpr uint32_t ChunkModeActive = 0x10034;
constexpr uint32_t AcquisitionStatus = 0x10038;
// From here on the description's rows (description/) say what each register
// accepts; the device serves them generically.
constexpr uint32_t GenericBegin = 0x10100;
constexpr uint32_t DeviceEnd = 0x13000;

// Where the description files lie in memory.
constexpr uint32_t XmlBase = 0x100000;
constexpr uint32_t ZipBase = 0x200000;
}  // namespace reg

// GVCP capability bits (bit 0 the least significant).
namespace cap {
constexpr uint32_t Concatenation = 1u << 0;
constexpr uint32_t WriteMem = 1u << 1;
constexpr uint32_t PacketResend = 1u << 2;
constexpr uint32_t Event = 1u << 3;
constexpr uint32_t PendingAck = 1u << 5;
constexpr uint32_t Action = 1u << 6;
constexpr uint32_t CcpApplicationPort = 1u << 27;
constexpr uint32_t SerialNumber = 1u << 30;
}  // namespace cap

// GVCP status codes.
namespace status {
constexpr uint16_t Success = 0x0000;
constexpr uint16_t NotImplemented = 0x8001;
constexpr uint16_t InvalidParameter = 0x8002;
constexpr uint16_t InvalidAddress = 0x8003;
constexpr uint16_t WriteProtect = 0x8004;
constexpr uint16_t BadAlignment = 0x8005;
constexpr uint16_t AccessDenied = 0x8006;
constexpr uint16_t Busy = 0x8007;
constexpr uint16_t PacketUnavailable = 0x800C;
constexpr uint16_t Error = 0x8FFF;
}  // namespace status

// The maker's MAC prefix, which our discovery filter looks for.
constexpr uint8_t kMakerPrefix[3] = {0x02, 0xE7, 0xCA};

}  // namespace camsim
