#include "genicam.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "pixel_formats.h"
#include "wire.h"

namespace camsim {

namespace {

std::string intReg(const char* name, const char* address, const char* access, bool noCache = false,
                   unsigned length = 4)
{
    std::string s = std::string("  <IntReg Name=\"") + name + "\">\n    <Address>" + address +
                    "</Address>\n    <Length>" + std::to_string(length) + "</Length>\n    <AccessMode>" + access +
                    "</AccessMode>\n    <pPort>Device</pPort>\n";
    if (noCache) s += "    <Cachable>NoCache</Cachable>\n";
    s += "    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n  </IntReg>\n";
    return s;
}

std::string integer(const char* name, const char* pValue, const char* limits, const char* extra = "")
{
    return std::string("  <Integer Name=\"") + name + "\" NameSpace=\"Standard\">\n" + extra + "    <pValue>" + pValue +
           "</pValue>\n" + limits + "  </Integer>\n";
}

std::string stringReg(const char* name, const char* address, unsigned length, const char* access = "RO")
{
    return std::string("  <StringReg Name=\"") + name + "\" NameSpace=\"Standard\">\n    <Address>" + address +
           "</Address>\n    <Length>" + std::to_string(length) + "</Length>\n    <AccessMode>" + access +
           "</AccessMode>\n    <pPort>Device</pPort>\n  </StringReg>\n";
}

std::string maskedReg(const char* name, const char* address, unsigned lsb, unsigned msb, const char* access)
{
    return std::string("  <MaskedIntReg Name=\"") + name + "\">\n    <Address>" + address +
           "</Address>\n    <Length>4</Length>\n    <AccessMode>" + access +
           "</AccessMode>\n    <pPort>Device</pPort>\n    <LSB>" + std::to_string(lsb) + "</LSB>\n    <MSB>" +
           std::to_string(msb) + "</MSB>\n    <Sign>Unsigned</Sign>\n    <Endianess>BigEndian</Endianess>\n  </MaskedIntReg>\n";
}

std::string command(const char* name, const char* reg)
{
    return std::string("  <Command Name=\"") + name + "\" NameSpace=\"Standard\">\n    <pValue>" + reg +
           "</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n";
}

std::string boolean(const char* name, const char* reg)
{
    return std::string("  <Boolean Name=\"") + name + "\" NameSpace=\"Standard\">\n    <pValue>" + reg +
           "</pValue>\n    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n  </Boolean>\n";
}

std::string category(const char* name, std::initializer_list<const char*> features)
{
    std::string s = std::string("  <Category Name=\"") + name + "\" NameSpace=\"Standard\">\n";
    for (const char* f : features) s += std::string("    <pFeature>") + f + "</pFeature>\n";
    return s + "  </Category>\n";
}

}  // namespace

std::string genicamXml()
{
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"camsim\" VendorName=\"Korva\" ToolTip=\"camsim, the project's GigE Vision "
        "camera emulator\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
        "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
        "ProductGuid=\"6f2b5e1c-2d0a-4b8e-9d3e-02e7ca000001\" VersionGuid=\"6f2b5e1c-2d0a-4b8e-9d3e-02e7ca010000\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
        "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";
    x += category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl", "TransportLayerControl",
                           "ChunkDataControl"});
    x += category("DeviceControl", {"DeviceVendorName", "DeviceModelName", "DeviceVersion", "DeviceID",
                                    "DeviceSerialNumber", "DeviceUserID"});
    x += category("ImageFormatControl",
                  {"Width", "Height", "OffsetX", "OffsetY", "WidthMax", "HeightMax", "PixelFormat"});
    x += category("AcquisitionControl", {"AcquisitionMode", "AcquisitionStart", "AcquisitionStop",
                                         "AcquisitionFrameRate", "AcquisitionStatus"});
    x += category("TransportLayerControl",
                  {"PayloadSize", "TLParamsLocked", "GevSCPSPacketSize", "GevSCPSFireTestPacket",
                   "GevSCPSDoNotFragment", "GevSCPD", "GevHeartbeatTimeout", "GevTimestampTickFrequency",
                   "GevCCP"});
    x += category("ChunkDataControl", {"ChunkModeActive"});

    // Identity.
    x += stringReg("DeviceVendorName", "0x48", 32);
    x += stringReg("DeviceModelName", "0x68", 32);
    x += stringReg("DeviceVersion", "0x88", 32);
    x += stringReg("DeviceID", "0xD8", 16);
    x += stringReg("DeviceSerialNumber", "0xD8", 16);
    x += stringReg("DeviceUserID", "0xE8", 16, "RW");

    // Image format.
    x += integer("Width", "WidthReg", "    <Min>16</Min>\n    <pMax>WidthMax</pMax>\n    <Inc>1</Inc>\n");
    x += intReg("WidthReg", "0x10000", "RW");
    x += integer("Height", "HeightReg", "    <Min>16</Min>\n    <pMax>HeightMax</pMax>\n    <Inc>1</Inc>\n");
    x += intReg("HeightReg", "0x10004", "RW");
    x += integer("OffsetX", "OffsetXReg", "    <Min>0</Min>\n    <pMax>WidthMax</pMax>\n    <Inc>1</Inc>\n");
    x += intReg("OffsetXReg", "0x10008", "RW");
    x += integer("OffsetY", "OffsetYReg", "    <Min>0</Min>\n    <pMax>HeightMax</pMax>\n    <Inc>1</Inc>\n");
    x += intReg("OffsetYReg", "0x1000C", "RW");
    x += integer("WidthMax", "WidthMaxReg", "");
    x += intReg("WidthMaxReg", "0x1002C", "RO");
    x += integer("HeightMax", "HeightMaxReg", "");
    x += intReg("HeightMaxReg", "0x10030", "RO");
    x += "  <Enumeration Name=\"PixelFormat\" NameSpace=\"Standard\">\n";
    for (const auto& f : kPixelFormats) {
        char value[16];
        std::snprintf(value, sizeof value, "0x%08X", f.code);
        x += std::string("    <EnumEntry Name=\"") + f.name + "\" NameSpace=\"Standard\">\n      <Value>" + value +
             "</Value>\n    </EnumEntry>\n";
    }
    x += "    <pValue>PixelFormatReg</pValue>\n  </Enumeration>\n";
    x += intReg("PixelFormatReg", "0x10010", "RW");

    // Acquisition.
    x += "  <Enumeration Name=\"AcquisitionMode\" NameSpace=\"Standard\">\n"
         "    <EnumEntry Name=\"Continuous\" NameSpace=\"Standard\">\n      <Value>0</Value>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"SingleFrame\" NameSpace=\"Standard\">\n      <Value>1</Value>\n    </EnumEntry>\n"
         "    <EnumEntry Name=\"MultiFrame\" NameSpace=\"Standard\">\n      <Value>2</Value>\n    </EnumEntry>\n"
         "    <pValue>AcquisitionModeReg</pValue>\n  </Enumeration>\n";
    x += intReg("AcquisitionModeReg", "0x10018", "RW");
    x += command("AcquisitionStart", "AcquisitionStartReg");
    x += intReg("AcquisitionStartReg", "0x1001C", "WO");
    x += command("AcquisitionStop", "AcquisitionStopReg");
    x += intReg("AcquisitionStopReg", "0x10020", "WO");
    x += "  <Float Name=\"AcquisitionFrameRate\" NameSpace=\"Standard\">\n    <pValue>AcquisitionFrameRateReg</pValue>\n"
         "    <Min>0.1</Min>\n    <Max>1000</Max>\n    <Unit>Hz</Unit>\n  </Float>\n"
         "  <FloatReg Name=\"AcquisitionFrameRateReg\">\n    <Address>0x10024</Address>\n    <Length>4</Length>\n"
         "    <AccessMode>RW</AccessMode>\n    <pPort>Device</pPort>\n    <Endianess>BigEndian</Endianess>\n"
         "  </FloatReg>\n";
    x += integer("AcquisitionStatus", "AcquisitionStatusReg", "");
    x += intReg("AcquisitionStatusReg", "0x10038", "RO", true);

    // Transport layer.
    x += integer("PayloadSize", "PayloadSizeReg", "");
    x += intReg("PayloadSizeReg", "0x10014", "RO", true);
    x += integer("TLParamsLocked", "TLParamsLockedReg", "    <Min>0</Min>\n    <Max>1</Max>\n");
    x += intReg("TLParamsLockedReg", "0x10028", "RW");
    x += integer("GevSCPSPacketSize", "GevSCPSPacketSizeReg",
                 "    <Min>576</Min>\n    <Max>9000</Max>\n    <Inc>4</Inc>\n");
    x += maskedReg("GevSCPSPacketSizeReg", "0xD04", 31, 16, "RW");
    x += boolean("GevSCPSFireTestPacket", "GevSCPSFireTestPacketReg");
    x += maskedReg("GevSCPSFireTestPacketReg", "0xD04", 0, 0, "RW");
    x += boolean("GevSCPSDoNotFragment", "GevSCPSDoNotFragmentReg");
    x += maskedReg("GevSCPSDoNotFragmentReg", "0xD04", 1, 1, "RW");
    x += integer("GevSCPD", "GevSCPDReg", "    <Min>0</Min>\n    <Max>1000000</Max>\n");
    x += intReg("GevSCPDReg", "0xD08", "RW");
    x += integer("GevHeartbeatTimeout", "GevHeartbeatTimeoutReg", "    <Min>500</Min>\n    <Max>600000</Max>\n");
    x += intReg("GevHeartbeatTimeoutReg", "0x938", "RW");
    x += integer("GevTimestampTickFrequency", "GevTimestampTickFrequencyReg", "");
    x += intReg("GevTimestampTickFrequencyReg", "0x93C", "RO", false, 8);
    x += integer("GevCCP", "GevCCPReg", "    <Min>0</Min>\n    <Max>7</Max>\n");
    x += intReg("GevCCPReg", "0xA00", "RW", true);

    // Chunks.
    x += boolean("ChunkModeActive", "ChunkModeActiveReg");
    x += intReg("ChunkModeActiveReg", "0x10034", "RW");

    x += "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
    return x;
}

std::vector<uint8_t> zipSingleFile(const std::string& name, const std::string& content)
{
    // Raw deflate (no zlib header), as ZIP method 8 stores it.
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<uint8_t> packed(deflateBound(&zs, content.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t packedSize = zs.total_out;
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    packed.resize(packedSize);
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                               static_cast<uInt>(content.size())));

    // ZIP fields are little-endian.
    std::vector<uint8_t> z;
    auto u16 = [&](uint32_t v) { z.push_back(uint8_t(v)); z.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto nameBytes = [&] { z.insert(z.end(), name.begin(), name.end()); };
    const uint32_t usize = static_cast<uint32_t>(content.size());
    const uint32_t csize = static_cast<uint32_t>(packed.size());
    const uint16_t dosTime = 0, dosDate = (2026 - 1980) << 9 | 1 << 5 | 1;

    u32(0x04034b50); u16(20); u16(0); u16(8); u16(dosTime); u16(dosDate);
    u32(crc); u32(csize); u32(usize); u16(static_cast<uint16_t>(name.size())); u16(0);
    nameBytes();
    z.insert(z.end(), packed.begin(), packed.end());

    const uint32_t centralOffset = static_cast<uint32_t>(z.size());
    u32(0x02014b50); u16(20); u16(20); u16(0); u16(8); u16(dosTime); u16(dosDate);
    u32(crc); u32(csize); u32(usize); u16(static_cast<uint16_t>(name.size())); u16(0); u16(0);
    u16(0); u16(0); u32(0); u32(0);
    nameBytes();
    const uint32_t centralSize = static_cast<uint32_t>(z.size()) - centralOffset;

    u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(centralSize); u32(centralOffset); u16(0);
    return z;
}

}  // namespace camsim
