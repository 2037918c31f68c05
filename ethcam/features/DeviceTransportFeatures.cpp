// Device and transport features: identity, network settings, stream and
// control channel settings, time stamp, data access, register access (the
// root of every camera's tree) and the other features of the device itself.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"

using namespace featurerows;

namespace {
// Widths of the discovery acknowledge's text fields read here.
constexpr size_t kManufacturerWidth = 32;
// Both widths bound strnlen in field, so a text the device leaves without a NUL is cut at 32
// characters instead of being read on past its field.
constexpr size_t kDeviceVersionWidth = 32;

// Stream channel 0's packet size register: the size in the low 16 bits,
// flags above.
constexpr int kPacketSizeRegister = 0x0D04;
// Used when the packet size register cannot be read; the size's next and prev then read 1501 and
// 1499.
constexpr int kDefaultPacketSize = 1500;
// Time stamp registers, in chain order: value high and low, tick frequency
// high and low.
constexpr int kTimestampRegisters[4] = {0x0948, 0x094C, 0x093C, 0x0940};
// Registers words one memory transfer carries: the register access array.
constexpr int kRegisterAccessWords = 134;

// A 32-bit address, most significant byte first, as four bytes in dotted order.
std::vector<unsigned char> dotted(unsigned int address) {
  return {static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
          static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
}

// A device text field up to its NUL, never beyond its width; empty when the
// getter yields none.
std::string field(int result, const char* text, size_t width) {
  // A failing getter and a null pointer both give the empty string, so no string is ever built
  // from a null pointer.
  if (result != static_cast<int>(EVLIB_OK) || !text) return std::string();
  // strnlen stops at the first NUL or at width, whichever comes first: a 40-byte text without a
  // NUL in a 32-wide field yields its first 32 characters.
  return std::string(text, strnlen(text, width));
}
// The text formatted with "%s" into member; a text that could not be had
// (Format keeps the old one then) is out of memory.
void formatInto(CKuString& member, const std::string& text) {
  // A failed Format with an empty text is let pass, because the old contents are kept and nothing
  // new was lost; a failed Format with a non-empty text throws std::bad_alloc through the create
  // function to its caller.
  if (!member.Format("%s", text.c_str()) && !text.empty()) throw std::bad_alloc();
}
}  // namespace

// Builds the feature for id through buildFeature into out. Of these cases only the vendor, current
// IP, resend, packet size, time stamp, info header and multicast cases read the camera, its
// members or the library flag; the vendor and info header cases also write members. The other
// cases come from constants alone, and identifiers without a case go to featureWithoutCase.
bool CGigeCameraBase::createDeviceTransportFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    case KORVA_FEATUREID_CAMERA_GIGEREGACCESS:
      // The Values array is filled with kRegisterAccessWords zeros, so it can hold the words of
      // one memory transfer; the access length starts at one word.
      return buildFeature(
          {id,
           "Genicam Registers",
           {switchValue("Write OnOff Switch").setBool(false),
            value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Register"),
            value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "Values")
                .setLargeArrayInt(std::vector<int>(kRegisterAccessWords, 0)),
            plainInt("Lenght of access", 1)}},
          out);

    case KORVA_FEATUREID_CAMERA_DEVICEMODELNAME:
      return buildFeature({id, "Name of camera.", {text(KORVA_VALUEID_NAME, "Name of camera.")}}, out);

    case KORVA_FEATUREID_CAMERA_GIGEMACADDRESS:
      return buildFeature({id,
                           "MAC address of camera.",
                           {byteArray("MAC address of camera. First 6 Byte of array are valid.")}},
                          out);

    case KORVA_FEATUREID_CAMERA_DEVICEHOSTNR:
      return buildFeature({id,
                           "Logical host number with the camera is connected.",
                           {value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                                  "Logical host number with the camera is connected.")}},
                          out);

    case KORVA_FEATUREID_CAMERA_DEVICEUSERNAME:
      return buildFeature(
          {id, "Username of camera.", {text(KORVA_VALUEID_NAME, "Username of camera.(15 characters max)")}}, out);

    case KORVA_FEATUREID_CAMERA_DEVICEID:
      return buildFeature(
          {id,
           "Serial Number of camera.",
           {text(KORVA_VALUEID_IDENTIFIER, "Serial number in string format."),
            value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Low part of serial number."),
            value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "High part of serial number.")}},
          out);

    case KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME: {
      // Name: the manufacturer text, trimmed; the type from the device
      // version text, untrimmed.  A device without either text gives the
      // empty name and type 13.
      char* got = nullptr;
      // With no transport camera r is -1 and got stays null, so field returns the empty text and
      // the name is empty.
      int r = mEvisionCamera ? mEvisionCamera->GetManufacturer(&got) : -1;
      formatInto(mManufacturerName, field(r, got, kManufacturerWidth));
      // Only the manufacturer is trimmed, so a version of "TRIGGER_DEVICE " with a trailing blank
      // does not match below and gives type 13.
      mManufacturerName.TrimRight();
      // Reset so the version read also starts from null; with no transport camera got stays null
      // and field returns the empty text.
      got = nullptr;
      r = mEvisionCamera ? mEvisionCamera->GetDeviceVersion(&got) : -1;
      formatInto(mDeviceVersion, field(r, got, kDeviceVersionWidth));
      // The vendor prefix of the MAC address (zero until the list builder
      // filled it), first byte most significant.
      int vendor = mMacAddress[0] << 16 | mMacAddress[1] << 8 | mMacAddress[2];
      // The whole text must match exactly: only "TRIGGER_DEVICE" gives 17, and an empty or any
      // other version gives 13.
      int type = mDeviceVersion == "TRIGGER_DEVICE" ? 17 : 13;
      return buildFeature({id,
                           "Name of vendor.",
                           {text(KORVA_VALUEID_NAME, "Name of vendor.").setString(mManufacturerName.GetString()),
                            value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Vendor.")
                                .setInt(vendor),
                            plainInt("Vendor type. See KORVAX_DeviceType.", type)}},
                          out);
    }

    case KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS: {
      unsigned int address = 0, mask = 0, gateway = 0;
      // Without a transport camera none of the getters is called, so all three stay 0 and read
      // 0.0.0.0.
      if (mEvisionCamera) {
        mEvisionCamera->GetIPAddress(&address);
        mEvisionCamera->GetSubnet(&mask);
        mEvisionCamera->GetGateway(&gateway);
      }
      return buildFeature({id,
                           "Current IP Address",
                           {byteArray("Current IP address").setArrayByte(dotted(address)),
                            byteArray("Current subnet mask").setArrayByte(dotted(mask)),
                            byteArray("Current gateway address").setArrayByte(dotted(gateway))}},
                          out);
    }

    case KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO:
      return buildFeature({id,
                           "Manufactor specific information.",
                           {text(KORVA_VALUEID_NAME, "Manufactor specific information.")}},
                          out);

    case KORVA_FEATUREID_CAMERA_DEVICEVERSION:
      return buildFeature({id, "Version of camera.", {text(KORVA_VALUEID_NAME, "Version of camera.")}}, out);

    case KORVA_FEATUREID_CAMERA_DEVICEFIRMWAREVERSION:
      return buildFeature(
          {id, "Version of camerafirmware.", {text(KORVA_VALUEID_VALUE, "Version of camerafirmware.")}}, out);

    case KORVA_FEATUREID_CAMERA_CONFIGFILE:
      return buildFeature(
          {id, "config file of camera", {text(KORVA_VALUEID_VALUE, "Config file").setBool(false)}}, out);

    case KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS:
      return buildFeature({id,
                           "Persistent IP Settings",
                           {switchValue("Persistent IP OnOff Switch"), byteArray("Persistent IP"),
                            byteArray("Persistent Subnenmask"), byteArray("Persistent Gateway")}},
                          out);

    case KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP:
      return buildFeature({id, "Switch DHCP On or Off", {switchValue("OnOff switch for DHCP")}}, out);

    // The range is 500 to 2000000000 ms; no current value is set here.
    case KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT:
      return buildFeature({id,
                           "Heartbeattimeout in ms",
                           {rangedInt("Heartbeattimeout in ms", "ms")
                                .bounds(Init::ofInt(500), Init::ofInt(2000000000))}},
                          out);

    case KORVA_FEATUREID_CAMERA_GIGECCPOVERRIDE:
      return buildFeature({id, "Override the CPP Value", {commandBool("Override the CPP Value", true)}}, out);

    case KORVA_FEATUREID_CAMERA_DATAACCESS:
      // The initial 3 is none of the four modes: the host chooses one.
      return buildFeature(
          {id,
           "access mode to data with selection list KORVA_DataAccess",
           {value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Data access mode.")
                .setInt(3)
                .withList(KORVA_VALUEID_VALUE,
                          "Array with supported data access modies (see KORVA_DataAccess structure).",
                          "Parameter list.")
                .listArray({NORMALINTERN, NORMALEXTERN, QUEUEDINTERN, QUEUEDEXTERN}),
            value(KORVA_VALUEID_NUMBER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "number of internal used buffers")
                .setInt(10)}},
          out);

    case KORVA_FEATUREID_CAMERA_GIGERESENDTIMEOUT:
      return buildFeature({id, "Resendtimeout in ms", {plainInt("Resendtimeout in ms", 1000, "ms")}}, out);

    case KORVA_FEATUREID_CAMERA_GIGERESENDVALUES: {
      // With no transport camera all six entries stay 0.
      std::vector<int> resend(6, 0);
      if (mEvisionCamera) {
        // The order is resends per image, resends per packet, then the wait in packets and the
        // wait time before the first resend, then the same two for the following resends.
        resend = {static_cast<int>(mEvisionCamera->mMaxResendsPerImage),
                  static_cast<int>(mEvisionCamera->mMaxResendsPerPacket),
                  static_cast<int>(mEvisionCamera->mFirstResendWaitPackets),
                  static_cast<int>(mEvisionCamera->mFirstResendWaitTime),
                  static_cast<int>(mEvisionCamera->mNextResendWaitPackets),
                  static_cast<int>(mEvisionCamera->mNextResendWaitTime)};
      }
      return buildFeature(
          {id,
           "Resend parameters for current camera.",
           {value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "Resend parameters").setArrayInt(resend)}},
          out);
    }

    case KORVA_FEATUREID_CAMERA_GIGEDEVICEMTU:
      return buildFeature({id,
                           "Detect MTU",
                           {value(KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Find max MTU")
                                .setBool(false),
                            value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "MTU Value")}},
                          out);

    case KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE: {
      // Next and prev follow the size, neither held within min and max.
      int size = kDefaultPacketSize;
      int reg = 0;
      // Only a successful read replaces the default, and the mask keeps the size field and drops
      // the flag bits above it. Example: reg 0x40000240 gives size 0x240, which is 576, so next
      // reads 577 and prev 575.
      if (ReadRegister(kPacketSizeRegister, &reg) == KORVA_OK) size = reg & 0xFFFF;
      return buildFeature({id,
                           "Packetsize in Bytes",
                           {rangedInt("Packetsize in Bytes includeing all headers", "Byte")
                                .setInt(size)
                                .bounds(Init::ofInt(576), Init::ofInt(16383), Init::ofInt(size + 1),
                                        Init::ofInt(size - 1))}},
                          out);
    }

    case KORVA_FEATUREID_CAMERA_GIGESTREAMCHANNELPACKETDELAY:
      return buildFeature({id,
                           "Delay between 2 image-streamingpackets",
                           {plainInt("Delay between 2 image-streamingpackets", 0, "device specific ticks")}},
                          out);

    case KORVA_FEATUREID_CAMERA_USEINFOHEADER:
      // The member is refreshed from the library-wide flag each time this feature is built; only
      // the value 1 counts as on, and any other value as off.
      mUseInfoHeader = EvLib::mGlobalUseInfoHeader == 1;
      return buildFeature({id, "Use Infoheader", {switchValue("Use Infoheader").setBool(mUseInfoHeader)}}, out);

    case KORVA_FEATUREID_CAMERA_COMMAND:
      return buildFeature({id,
                           "send serial camera command",
                           {text(KORVA_VALUEID_VALUE, "serial camera command"), text(KORVA_VALUEID_VALUE, "response")}},
                          out);

    case KORVA_FEATUREID_CAMERA_GIGETIMESTAMP: {
      // Each half its own value, high first; neither latched nor joined.  A
      // register that cannot be read gives 0.
      int halves[4] = {0, 0, 0, 0};
      // The indices follow kTimestampRegisters: entries 0 and 1 are the value's high and low
      // words, 2 and 3 the frequency's. A failed read zeroes only its own entry, so the other
      // halves still show what was read.
      for (int i = 0; i < 4; ++i) {
        int v = 0;
        // These reads go straight to the transport camera and are checked against EVLIB_OK, unlike
        // the packet size, which uses the class's own ReadRegister.
        if (mEvisionCamera && mEvisionCamera->ReadRegister(kTimestampRegisters[i], &v) == static_cast<int>(EVLIB_OK))
          halves[i] = v;
      }
      return buildFeature({id,
                           "Timestampvalue in a special devicespecific frequenzy.",
                           {plainInt("Timestamp high part", halves[0]), plainInt("Timestamp low part", halves[1]),
                            plainInt("Timestamp frequenzy high part", halves[2]),
                            plainInt("Timestamp frequenzy low part", halves[3]),
                            value(KORVA_VALUEID_EXECUTE, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "Reset Timestamp")
                                .setBool(false)}},
                          out);
    }

    case KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE:
      return buildFeature(
          {id, "Combine a spcial frame nbr with a softwaretrigger", {plainInt("ImageNbr to set for Trigger", 1)}},
          out);

    case KORVA_FEATUREID_CAMERA_GIGEMULTICAST:
    case KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST: {
      // A group in 232.0.0.0/8 from the MAC's last three bytes: the stream's
      // in transmission order, the message channel's reversed.
      bool stream = id == KORVA_FEATUREID_CAMERA_GIGEMULTICAST;
      std::vector<unsigned char> group =
          stream ? std::vector<unsigned char>{232, mMacAddress[3], mMacAddress[4], mMacAddress[5]}
                 : std::vector<unsigned char>{232, mMacAddress[5], mMacAddress[4], mMacAddress[3]};
      // Both features are built with disabledState, and the enable switch keeps its row default.
      return buildFeature({id,
                           stream ? "Multicast configuration" : "Message multicast configuration",
                           {byteArray("multicast ip address").setArrayByte(group), switchValue("enable multicast")},
                           disabledState()},
                          out);
    }

    case KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT:
      return buildFeature({id, "Switch for heartbeat configuration", {switchValue("enable heartbeat")}}, out);

    case KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY:
      return buildFeature({id,
                           "Set the transmission delay (between two images) in ticks.",
                           {rangedInt("transmission delay.", "ticks").setInt(0)}},
                          out);

    case KORVA_FEATUREID_CAMERA_DEVICESCANTYPE:
      return buildFeature({id,
                           "This feature specifies the scan type of the sensor.",
                           {value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                                  "Scan type of the sensor.")}},
                          out);

    case KORVA_FEATUREID_CAMERA_DEVICESENSORDATA:
      return buildFeature(
          {id,
           "Sensordata of camera.",
           {value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Sensordata of camera.")}},
          out);

    case KORVA_FEATUREID_CAMERA_DATALENGTH:
      return buildFeature({id, "Total data length", {rangedInt("data length", "byte")}}, out);

    case KORVA_FEATUREID_CAMERA_REBOOT:
      return buildFeature(
          {id,
           "Reboot the camera.",
           {command("Reboot the camera. Camera cant be used any longer after this.").setInt(0)}},
          out);

    default:
      // Identifiers of other groups, and unknown ones, end here, and featureWithoutCase gives the
      // result.
      return featureWithoutCase(id);
  }
}
