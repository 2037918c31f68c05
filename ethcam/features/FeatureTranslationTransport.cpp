// Transport features: packet size and MTU probe (266, 1010), network identity
// and configuration (1407, 1412, 1409, 1418, 339), heartbeat (1428, 1496),
// device time stamp (1432), resend settings (1446, 1497), packet delay (1448)
// and the multicast destinations of the stream and message channels (1494,
// 1495).  Most of them act on the GigE Vision bootstrap registers through
// the camera's device; where the description offers the matching node
// ("GevSCPSPacketSize", "GevHeartbeatTimeout", "GevSCPD", the time-stamp
// nodes) the node is used instead.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeDevice.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"

namespace featuretr {
namespace {

using ranges::next;
using ranges::traceRefresh;

// Bootstrap registers.
constexpr int kIpConfigRegister = 0x0014;      // bit value 1 persistent IP, 2 DHCP
// Each persistent register holds one address as a 32-bit value. The process and refresh of 1418
// convert it with the device's byte order (fromDeviceOrder, toDeviceOrder), not the dotted order
// used for the current address and the multicast destinations.
constexpr int kPersistentIpRegister = 0x064C;
constexpr int kPersistentMaskRegister = 0x065C;
constexpr int kPersistentGatewayRegister = 0x066C;
// Used only when the description has no "GevHeartbeatTimeout" node, both for the write and for the
// refresh that falls back to it.
constexpr int kHeartbeatTimeoutRegister = 0x0938;
// The tick frequency and the time stamp are each 64-bit quantities split into a high and a low
// register. readPair reads the high one first and gives up at the first read that fails.
constexpr int kTickFrequencyHighRegister = 0x093C;
constexpr int kTickFrequencyLowRegister = 0x0940;
// refreshTimestamp writes kTimestampLatch here before reading the value registers. This makes the
// high and low halves read afterwards belong to one latched moment.
constexpr int kTimestampControlRegister = 0x0944;
constexpr int kTimestampHighRegister = 0x0948;
constexpr int kTimestampLowRegister = 0x094C;
constexpr int kGvcpConfigRegister = 0x0954;    // bit value 1: heartbeat disabled
// destinationRegister picks between this register and the stream one by feature id. Only this one
// has the message channel closed around its write.
constexpr int kMessageDestinationRegister = 0x0B10;
// Used only when the description lacks the "GevSCPD" node.
constexpr int kPacketDelayRegister = 0x0D08;
constexpr int kStreamDestinationRegister = 0x0D18;

// Bit masks inside the IP configuration register. They are set with OR and cleared with AND-NOT on
// the value just read, so every other bit is written back as it was.
constexpr uint32_t kIpConfigPersistent = 1;
constexpr uint32_t kIpConfigDhcp = 2;
constexpr uint32_t kHeartbeatDisabled = 1;
// Written whole into the control register, not combined with its old contents.
constexpr int kTimestampLatch = 2;

// The control channel's read time-out while the IP configuration changes.
constexpr int kConfigurationTimeoutMs = 2000;
// The smallest heartbeat time-out a camera is given.
constexpr uint32_t kMinHeartbeatMs = 500;
// Room for the host's address bytes and resend settings.
constexpr int kArrayRoom = 32;
// The resend array's length. processResendSettings rejects fewer values and ignores any beyond the
// sixth. refreshResendSettings always sends exactly this many.
constexpr int kResendSettingCount = 6;

// Four bytes in dotted order (first number first) as a 32-bit value with the
// first number most significant, and back.
uint32_t fromDotted(const unsigned char b[4]) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
void toDotted(uint32_t v, unsigned char b[4]) {
  b[0] = static_cast<unsigned char>(v >> 24);
  b[1] = static_cast<unsigned char>(v >> 16);
  b[2] = static_cast<unsigned char>(v >> 8);
  b[3] = static_cast<unsigned char>(v);
}
// The persistent settings: the first byte is the most significant on a
// big-endian device, the least significant otherwise.
uint32_t fromDeviceOrder(const unsigned char b[4], bool bigEndian) {
  if (bigEndian) return fromDotted(b);
  // Example: on a little-endian device, bytes 192, 168, 1, 10 give 0x0A01A8C0, so the first byte
  // lands in the low 8 bits. toDeviceOrder undoes exactly this, so a refresh returns the bytes in
  // the order they were written.
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]);
}
void toDeviceOrder(uint32_t v, bool bigEndian, unsigned char b[4]) {
  if (bigEndian) return toDotted(v, b);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

bool isMulticast(uint32_t address) { return address >= 0xE0000001u && address <= 0xEFFFFFFFu; }

// Reads the four address bytes of a value (room for kArrayRoom); `count`
// takes the number delivered.
int readAddressBytes(IKUValue* v, unsigned char out[kArrayRoom], int* count) {
  *count = kArrayRoom;
  // The count holds the room before the call. Callers rely only on the count it holds afterwards,
  // and check for at least 4 before using the first four bytes.
  return v->getArrayByte(out, count);
}

// Keeps the control channel's time-out and sets the configuration time-out;
// the destructor puts the old one back, on every path.
class ConfigurationTimeout {
 public:
  // The old time-out is read before the new one is set, so the destructor restores the value that
  // was in force before this object. Copying is deleted so the restore can happen only once.
  explicit ConfigurationTimeout(GigeDevice& device) : mDevice(device), mOld(device.controlTimeout()) {
    mDevice.setControlTimeout(kConfigurationTimeoutMs);
  }
  ~ConfigurationTimeout() { mDevice.setControlTimeout(mOld); }
  ConfigurationTimeout(const ConfigurationTimeout&) = delete;
  ConfigurationTimeout& operator=(const ConfigurationTimeout&) = delete;

 private:
  GigeDevice& mDevice;
  int mOld;
};

// The state every register-backed refresh stores: implemented, available,
// locked without control access, enabled.
void registerState(Call& c) {
  c.state.implemented = true;
  c.state.available = true;
  // Without control access the feature is reported locked, while still implemented, available and
  // enabled.
  c.state.locked = !c.camera.mControlAccess;
  c.state.enabled = true;
}

// value, minimum, maximum, next and previous of a ranged int value; absent
// sub-values are skipped.
void putRange(IKUValue* v, int value, int minimum, int maximum, int nextValue, int previous) {
  // The main value is always set. Only the sub-values are optional.
  v->setInt(value);
  if (IKUValue* s = v->getMin()) s->setInt(minimum);
  if (IKUValue* s = v->getMax()) s->setInt(maximum);
  if (IKUValue* s = v->getNextData()) s->setInt(nextValue);
  if (IKUValue* s = v->getPrevData()) s->setInt(previous);
}

// ---------------------------------------------------------------------------
// Packet size (266) and MTU probe (1010)

int processPacketSize(Call& c) {
  // Without a node, the getter's result is returned and nothing is written.
  if (!c.value) return ranges::lacking(c);
  int size = 0;
  const int r = c.value->getInt(&size);
  CGenicamNode* node = c.find();
  if (!node) return r;
  c.error = node->setValueInt(size);
  // mPacketSize changes only when the node accepted the size, so it never holds a refused value.
  if (!c.error) c.camera.mPacketSize = size;
  return r;
}

int refreshPacketSize(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  CGenicamNode* node = c.find();
  if (!node) {
    // A missing node stores the all-off state and leaves the value untouched. The refresh still
    // answers OK.
    c.state = {8, false, false, false, false};
    c.storeState();
    return KORVA_OK;
  }
  c.readState(false);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  long v = 0, minimum = 0, inc = 0;
  // A failed value read keeps its error and returns before anything is sent or stored.
  if ((c.error = node->getValueInt(&v))) return KORVA_OK;
  c.error = node->getMinInt(&minimum);
  if (const char* e = node->getIncInt(&inc)) c.error = e;
  CGigeCamera_QKT& cam = c.camera;
  // mPacketSize follows the node on every successful value read, not only after a write.
  cam.mPacketSize = lowBits(v);
  const int64_t mtu = cam.mMTU;
  // The maximum reported is the MTU, not the node's maximum. Next is capped at the MTU and
  // previous floored at the node minimum. Example: value 1500, increment 4, MTU 1500 give next
  // 1500 and previous 1496.
  const int64_t up = addClamped(v, inc);
  const int64_t down = subClamped(v, inc);
  putRange(c.value, lowBits(v), lowBits(minimum), cam.mMTU, lowBits(up < mtu ? up : mtu),
           lowBits(down > minimum ? down : minimum));
  c.storeState();
  return KORVA_OK;
}

int processMtu(Call& c) {
  // Set before the first check, so it holds on every ending of this method.
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  // The probe re-points the stream channel: not while it streams.
  if (c.camera.mStreamRunning) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - camera is running.");
    return KORVA_CAMERA_RUNNING;
  }
  int execute = 0;
  const int r = c.value->getInt(&execute);
  if (r != KORVA_OK) return r;
  // Any value other than 1 probes nothing, yet still traces success and returns OK. A detected MTU
  // goes straight into mMTU, which refreshPacketSize then reports as its maximum and cap.
  if (execute == 1) c.camera.device().detectMtu(&c.camera.mMTU);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return r;
}

int refreshMtu(Call& c) {
  IKUValue* mtu = next(c.value);
  if (!mtu) return KORVA_INVALID_PARAMETER;
  // The switch value always reads 0. Only the second value carries the MTU.
  c.value->setInt(0);
  mtu->setInt(c.camera.mMTU);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Network identity: MAC (1407), current IP (1412), host number (339)

int refreshMac(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  // Zeroed so that, if macAddress fills nothing, six zero bytes go out.
  unsigned char mac[6] = {0, 0, 0, 0, 0, 0};
  c.camera.device().macAddress(mac);
  c.value->setArrayByte(mac, 6);
  return KORVA_OK;
}

int refreshCurrentIp(Call& c) {
  IKUValue* mask = next(c.value);
  IKUValue* gateway = next(mask);
  if (!gateway) return KORVA_INVALID_PARAMETER;
  GigeDevice& device = c.camera.device();
  // Zero-initialised, so any value the device calls leave unset goes out as 0.0.0.0. The calls'
  // results are not checked, and each address is sent as four dotted-order bytes.
  unsigned int values[3] = {0, 0, 0};
  device.ipAddress(&values[0]);
  device.subnet(&values[1]);
  device.gateway(&values[2]);
  IKUValue* targets[3] = {c.value, mask, gateway};
  for (int i = 0; i < 3; ++i) {
    unsigned char b[4];
    toDotted(values[i], b);
    targets[i]->setArrayByte(b, 4);
  }
  return KORVA_OK;
}

int processHostNumber(Call& c) {
  c.ownCode = true;
  // Always refused. The number is worked out on the host side by refreshHostNumber and has no
  // camera setting to write.
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - Feature is read only.");
  return KORVA_WRITE_FAILED;
}

// The position of the camera's adapter among the adapters with an address,
// counted from 0; -1 when none matches.  Walks a snapshot of the adapter
// list, which a rediscovery on another thread may replace meanwhile.
int refreshHostNumber(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  int number = -1;
  unsigned int local = 0;
  c.camera.device().localIpAddress(&local);
  // Holding the shared_ptr for the whole loop keeps this snapshot alive even if the list is
  // replaced meanwhile. With no list, the answer stays -1.
  if (std::shared_ptr<EvLib::AdapterList> adapters = EvLib::adapterListOrDetect()) {
    int counted = 0;
    for (const iface_descr* adapter : *adapters) {
      if (!adapter) continue;
      const unsigned int address = EvLib::ipStringToInt(adapter->ip, nullptr);
      if (address == 0) continue;
      if (address == local) {
        number = counted;
        break;
      }
      ++counted;
    }
  }
  c.value->setInt(number);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// IP configuration: DHCP (1409), persistent IP (1418)

int processDhcp(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  GigeDevice& device = c.camera.device();
  // Installed before the value is read, so every return below, the early ones included, restores
  // the old time-out through the destructor.
  ConfigurationTimeout timeout(device);
  bool on = false;
  if (int r = c.value->getBool(&on); r != KORVA_OK) return r;
  int config = 0;
  if (int r = device.readRegister(kIpConfigRegister, &config); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", kIpConfigRegister);
    return r;
  }
  uint32_t bits = static_cast<uint32_t>(config);
  // Only the DHCP bit changes. Example: config 0x5 switched on becomes 0x7, and 0x7 switched off
  // becomes 0x5.
  bits = on ? bits | kIpConfigDhcp : bits & ~kIpConfigDhcp;
  if (int r = device.writeRegister(kIpConfigRegister, static_cast<int>(bits)); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kIpConfigRegister);
    return r;
  }
  // The value is written back and the enabled state set only after the register accepted the
  // change.
  c.value->setBool(on);
  c.camera.update_featurestate_enable(c.feature, on);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

int refreshDhcp(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  int config = 0;
  // A failed read answers KORVA_FAILED and leaves both the value and the enabled state untouched.
  if (c.camera.device().readRegister(kIpConfigRegister, &config) != KORVA_OK) return KORVA_FAILED;
  const bool on = (static_cast<uint32_t>(config) & kIpConfigDhcp) != 0;
  c.value->setBool(on);
  c.camera.update_featurestate_enable(c.feature, on);
  return KORVA_OK;
}

int processPersistentIp(Call& c) {
  c.ownCode = true;
  // Value layout: the switch first, then address, mask and gateway in the next three values.
  IKUValue* addressValues[3] = {next(c.value), nullptr, nullptr};
  addressValues[1] = next(addressValues[0]);
  addressValues[2] = next(addressValues[1]);
  if (!addressValues[2]) return ranges::lacking(c);
  GigeDevice& device = c.camera.device();
  ConfigurationTimeout timeout(device);
  bool on = false;
  const int r = c.value->getBool(&on);
  if (r != KORVA_OK) return r;
  // The three addresses are read and checked before any register changes.
  unsigned char bytes[3][kArrayRoom] = {};
  for (int i = 0; i < 3; ++i) {
    int n = 0;
    if (int got = readAddressBytes(addressValues[i], bytes[i], &n); got != KORVA_OK) return got;
    if (on && n < 4) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - an address needs 4 bytes.");
      return KORVA_INVALID_PARAMETER;
    }
  }
  int config = 0;
  if (int got = device.readRegister(kIpConfigRegister, &config); got != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", kIpConfigRegister);
    return got;
  }
  uint32_t bits = static_cast<uint32_t>(config);
  bits = on ? bits | kIpConfigPersistent : bits & ~kIpConfigPersistent;
  // The switch bit is written before the addresses. If this write fails, the address writes are
  // skipped. Switching off leaves the stored addresses as they are.
  int last = device.writeRegister(kIpConfigRegister, static_cast<int>(bits));
  if (last != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kIpConfigRegister);
  if (on && last == KORVA_OK) {
    static const int kRegisters[3] = {kPersistentIpRegister, kPersistentMaskRegister, kPersistentGatewayRegister};
    // The loop stops at the first failing write, and registers already written keep their new
    // values. The method answers the last write's result.
    for (int i = 0; i < 3 && last == KORVA_OK; ++i) {
      const uint32_t v = fromDeviceOrder(bytes[i], c.camera.mBigEndianDevice);
      last = device.writeRegister(kRegisters[i], static_cast<int>(v));
      if (last != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kRegisters[i]);
    }
  }
  if (last == KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return last;
}

int refreshPersistentIp(Call& c) {
  IKUValue* addressValues[3] = {next(c.value), nullptr, nullptr};
  addressValues[1] = next(addressValues[0]);
  addressValues[2] = next(addressValues[1]);
  if (!addressValues[2]) return KORVA_INVALID_PARAMETER;
  GigeDevice& device = c.camera.device();
  int config = 0;
  device.readRegister(kIpConfigRegister, &config);
  c.value->setBool((static_cast<uint32_t>(config) & kIpConfigPersistent) != 0);
  static const int kRegisters[3] = {kPersistentIpRegister, kPersistentMaskRegister, kPersistentGatewayRegister};
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    // A failing address read ends the refresh before any state is stored. Addresses sent before it
    // keep their new values.
    if (device.readRegister(kRegisters[i], &v) != KORVA_OK) return KORVA_FAILED;
    unsigned char b[4];
    toDeviceOrder(static_cast<uint32_t>(v), c.camera.mBigEndianDevice, b);
    addressValues[i]->setArrayByte(b, 4);
  }
  // The state is set and stored only after all three addresses were read.
  registerState(c);
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Heartbeat: time-out (1428), switch (1496)

int processHeartbeatTimeout(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int asked = 0;
  if (int r = c.value->getInt(&asked); r != KORVA_OK) {
    c.ownCode = true;
    return r;
  }
  uint32_t t = static_cast<uint32_t>(asked);
  // Example: a request of 100 becomes 500, while 3000 stays 3000.
  if (t < kMinHeartbeatMs) t = kMinHeartbeatMs;
  GigeDevice& device = c.camera.device();
  const uint32_t old = device.heartbeatTimeout();
  // A shorter time-out takes effect on our side before the camera applies
  // it, a longer one only after the camera accepted it.
  if (old > t) device.setHeartbeatTimeout(t);
  if (CGenicamNode* node = c.find()) {
    c.error = node->setValueInt(static_cast<long>(t));
    // If the camera refuses, the host side goes back to the old time-out, undoing any early
    // shortening. On success it takes t, which is the late lengthening.
    device.setHeartbeatTimeout(c.error ? old : t);
    return c.error ? KORVA_FAILED : KORVA_OK;
  }
  c.ownCode = true;
  // The register path, used without the node, keeps the same ordering. Only a refused write
  // restores the old time-out.
  if (int r = device.writeRegister(kHeartbeatTimeoutRegister, static_cast<int>(t)); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kHeartbeatTimeoutRegister);
    device.setHeartbeatTimeout(old);
    return r;
  }
  device.setHeartbeatTimeout(t);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// The node's value and range on 64-bit values, written as their low 32 bits.
int refreshFromNodeOrRegister(Call& c, int reg, bool capNext) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  // With a node, the value (and with capNext its range) comes from the node and its state. Without
  // one, the register is read whole and the state comes from registerState.
  if (CGenicamNode* node = c.find()) {
    c.readState(false);
    if (!(c.state.implemented && c.state.available)) return KORVA_OK;
    long v = 0, minimum = 0, maximum = 0, inc = 0;
    if ((c.error = node->getValueInt(&v))) return KORVA_OK;
    if (capNext) {
      // A bound's error replaces c.error only when present, so c.error ends as the last failing
      // bound read, or empty.
      if (const char* e = node->getMaxInt(&maximum)) c.error = e;
      if (const char* e = node->getMinInt(&minimum)) c.error = e;
      if (const char* e = node->getIncInt(&inc)) c.error = e;
      // Example: value 3000, increment 1, maximum 3000 give next 3000 and previous 2999.
      const int64_t up = addClamped(v, inc);
      const int64_t down = subClamped(v, inc);
      putRange(c.value, lowBits(v), lowBits(minimum), lowBits(maximum), lowBits(up < maximum ? up : maximum),
               lowBits(down > minimum ? down : minimum));
    } else {
      c.value->setInt(lowBits(v));
    }
    c.storeState();
    return KORVA_OK;
  }
  // The state is set before the read, but a failed read returns before it is stored.
  registerState(c);
  int v = 0;
  if (c.camera.device().readRegister(reg, &v) != KORVA_OK) return KORVA_FAILED;
  c.value->setInt(v);
  c.storeState();
  return KORVA_OK;
}

int refreshHeartbeatTimeout(Call& c) { return refreshFromNodeOrRegister(c, kHeartbeatTimeoutRegister, true); }

int processHeartbeatSwitch(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  bool on = false;
  if (int r = c.value->getBool(&on); r != KORVA_OK) return r;
  GigeDevice& device = c.camera.device();
  int config = 0;
  if (int r = device.readRegister(kGvcpConfigRegister, &config); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", kGvcpConfigRegister);
    return r;
  }
  uint32_t bits = static_cast<uint32_t>(config);
  // The bit is the reverse of the switch: on clears it, off sets it. All other bits stay as read.
  bits = on ? bits & ~kHeartbeatDisabled : bits | kHeartbeatDisabled;
  if (int r = device.writeRegister(kGvcpConfigRegister, static_cast<int>(bits)); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kGvcpConfigRegister);
    return r;
  }
  CGigeCamera_QKT& cam = c.camera;
  if (on) {
    // The thread is given this camera before it starts. Starting and stopping happen only after
    // the register write succeeded.
    cam.mHeartBeatThread.mCamera = &cam;
    cam.mHeartBeatThread.StartThread();
  } else {
    cam.mHeartBeatThread.ShutdownThread();
  }
  cam.update_featurestate_enable(c.feature, on);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

int refreshHeartbeatSwitch(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.state.implemented = true;
  c.state.available = true;
  // These flags are set before the read. On a failed read nothing is stored, and the value is not
  // sent.
  c.state.locked = !c.camera.mControlAccess;
  int config = 0;
  if (c.camera.device().readRegister(kGvcpConfigRegister, &config) != KORVA_OK) {
    traceRefresh(c, KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", kGvcpConfigRegister);
    return KORVA_FAILED;
  }
  // A clear bit means the heartbeat is on: config 0x0 reads on, 0x1 reads off.
  const bool on = (static_cast<uint32_t>(config) & kHeartbeatDisabled) == 0;
  c.value->setBool(on);
  c.state.enabled = on;
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Time stamp (1432)

int processTimestamp(Call& c) {
  // Only the fifth value, the reset switch, is read. The four before it, laid out as in
  // refreshTimestamp, are ignored on write.
  IKUValue* reset = next(next(next(next(c.value))));
  if (!reset) return ranges::lacking(c);
  bool doReset = false;
  if (int r = reset->getBool(&doReset); r != KORVA_OK) {
    c.ownCode = true;
    return r;
  }
  // A false reset answers OK without touching the camera.
  if (!doReset) return KORVA_OK;
  // The reset goes only through this node. Unlike the refresh, it has no register fallback.
  CGenicamNode* node = c.findNamed("GevTimestampControlReset");
  if (!node) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  c.error = node->Execute();
  return c.error ? KORVA_FAILED : KORVA_OK;
}

// A 64-bit node value or a high and a low register into two int values;
// false (after clearing the state and both values) when a register read
// fails.
bool readPair(Call& c, const char* nodeName, int highRegister, int lowRegister, IKUValue* high, IKUValue* low) {
  if (CGenicamNode* node = c.findNamed(nodeName)) {
    long v = 0;
    // A failed node read keeps its error in c.error, but both halves are still sent from whatever
    // v holds.
    if (const char* e = node->getValueInt(&v)) c.error = e;
    const uint64_t u = static_cast<uint64_t>(v);
    // Example: 0x0000000500000010 gives high 5 and low 16.
    high->setInt(static_cast<int>(static_cast<uint32_t>(u >> 32)));
    low->setInt(static_cast<int>(static_cast<uint32_t>(u)));
    return true;
  }
  GigeDevice& device = c.camera.device();
  int h = 0, l = 0;
  // The low register is read only after the high one succeeded. Either failure clears the state
  // and both values.
  if (device.readRegister(highRegister, &h) != KORVA_OK || device.readRegister(lowRegister, &l) != KORVA_OK) {
    c.state = {8, false, false, false, false};
    high->setInt(0);
    low->setInt(0);
    return false;
  }
  // This replaces any state read earlier. So the stored state is that of the last pair read from
  // registers, or the one set by the latch step when both pairs came from nodes.
  c.state = {8, true, true, false, true};
  high->setInt(h);
  low->setInt(l);
  return true;
}

int refreshTimestamp(Call& c) {
  IKUValue* low = next(c.value);
  IKUValue* tickHigh = next(low);
  IKUValue* tickLow = next(tickHigh);
  if (!tickLow) return KORVA_INVALID_PARAMETER;
  if (CGenicamNode* latch = c.findNamed("GevTimestampControlLatch")) {
    c.node = latch;
    c.readState(false);
    // Latching comes first so that the value pair read next reflects one moment. A failed latch
    // answers KORVA_FAILED before anything is read.
    if ((c.error = latch->Execute())) return KORVA_FAILED;
  } else {
    if (c.camera.device().writeRegister(kTimestampControlRegister, kTimestampLatch) != KORVA_OK) return KORVA_FAILED;
    c.state = {8, true, true, false, true};
  }
  // The first failing pair ends the refresh. The tick frequency is then not read, and no state is
  // stored.
  if (!readPair(c, "GevTimestampValue", kTimestampHighRegister, kTimestampLowRegister, c.value, low))
    return KORVA_FAILED;
  if (!readPair(c, "GevTimestampTickFrequency", kTickFrequencyHighRegister, kTickFrequencyLowRegister, tickHigh,
                tickLow))
    return KORVA_FAILED;
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Resend time-out (1446) and settings (1497)

int processResendTimeout(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  if (c.camera.mStreamRunning) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - camera is running.");
    // Refused while streaming. refreshResendSettings reports the settings as locked under the same
    // condition.
    return KORVA_LOCKED;
  }
  // The value goes straight into the host-side mResendTimeout. No camera register is involved.
  const int r = c.value->getInt(&c.camera.mResendTimeout);
  if (r == KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return r;
}

int refreshResendTimeout(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.value->setInt(c.camera.mResendTimeout);
  return KORVA_OK;
}

int processResendSettings(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  if (c.camera.mStreamRunning) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " Try to set new values failed. - Camera is running.");
    return KORVA_CAMERA_RUNNING;
  }
  int values[kArrayRoom] = {};
  int n = kArrayRoom;
  // n starts as the buffer's room. Fewer than six values are rejected, and any beyond the sixth
  // are ignored.
  if (int r = c.value->getArrayInt(values, &n); r != KORVA_OK) return r;
  if (n < kResendSettingCount) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " Try to set new values failed. - Array must hold 6 values.");
    return KORVA_INVALID_SIZE;
  }
  GigeResendSettings s;
  s.maxPerImage = values[0];
  s.maxPerPacket = values[1];
  s.firstWaitPackets = values[2];
  s.firstWaitMs = values[3];
  s.nextWaitPackets = values[4];
  s.nextWaitMs = values[5];
  c.camera.device().setResendSettings(s);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO,
                 " Try to set new values successful.\n\tMaxResendsPerImage: %d\n\tMaxResendsPerPacket: %d\n"
                 "\tFirstResendWaitPackets: %d\n\tFirstResendWaitTime: %d\n\tNextResendWaitPackets: %d\n"
                 "\tNextResendWaitTime: %d\n",
                 s.maxPerImage, s.maxPerPacket, s.firstWaitPackets, s.firstWaitMs, s.nextWaitPackets, s.nextWaitMs);
  return KORVA_OK;
}

int refreshResendSettings(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  const GigeResendSettings s = c.camera.device().resendSettings();
  const int values[kResendSettingCount] = {s.maxPerImage,     s.maxPerPacket,    s.firstWaitPackets,
                                           s.firstWaitMs,     s.nextWaitPackets, s.nextWaitMs};
  const int r = c.value->setArrayInt(values, kResendSettingCount);
  // Locked follows mStreamRunning, matching the write refusals while streaming. The state is
  // stored even when setArrayInt fails, and its result is what the refresh answers.
  c.state = {8, true, true, c.camera.mStreamRunning, true};
  c.storeState();
  return r;
}

// ---------------------------------------------------------------------------
// Packet delay (1448)

int processPacketDelay(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int delay = 0;
  if (int r = c.value->getInt(&delay); r != KORVA_OK) {
    c.ownCode = true;
    return r;
  }
  if (CGenicamNode* node = c.find()) {
    c.error = node->setValueInt(delay);
    // The node path sends nothing back to the host. Only the node's error decides the result.
    return c.error ? KORVA_FAILED : KORVA_OK;
  }
  c.ownCode = true;
  GigeDevice& device = c.camera.device();
  if (int r = device.writeRegister(kPacketDelayRegister, delay); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kPacketDelayRegister);
    return r;
  }
  int back = 0;
  // The register path reads the register back after writing it. The host sees what the register
  // holds, not the value it asked for.
  if (int r = device.readRegister(kPacketDelayRegister, &back); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", kPacketDelayRegister);
    return r;
  }
  c.value->setInt(back);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

int refreshPacketDelay(Call& c) { return refreshFromNodeOrRegister(c, kPacketDelayRegister, false); }

// ---------------------------------------------------------------------------
// Multicast destinations: stream (1494), message channel (1495)

int destinationRegister(const Call& c) {
  // Any id other than GIGEMULTICAST selects the message register. The rows use only 1494 and 1495.
  return c.id == KORVA_FEATUREID_CAMERA_GIGEMULTICAST ? kStreamDestinationRegister : kMessageDestinationRegister;
}

int processMulticast(Call& c) {
  c.ownCode = true;
  IKUValue* onValue = next(c.value);
  if (!onValue) return ranges::lacking(c);
  unsigned char bytes[kArrayRoom] = {};
  int n = 0;
  // The address bytes are read even when switching off, and a read failure ends the write. Off
  // always writes destination 0.
  if (int r = readAddressBytes(c.value, bytes, &n); r != KORVA_OK) return r;
  bool on = false;
  if (int r = onValue->getBool(&on); r != KORVA_OK) return r;
  uint32_t destination = 0;
  if (on) {
    if (n < 4) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - an address needs 4 bytes.");
      return KORVA_INVALID_PARAMETER;
    }
    const uint32_t address = fromDotted(bytes);
    if (address != 0 && !isMulticast(address)) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - not a multicast address.");
      return KORVA_INVALID_PARAMETER;
    }
    destination = address;
  }
  GigeDevice& device = c.camera.device();
  const int reg = destinationRegister(c);
  const bool message = reg == kMessageDestinationRegister;
  // The message channel is closed before the write and reopened after it, even when the write
  // failed. Reopening uses the library's current time-out and retry counts.
  if (message) device.closeMessageChannel();
  const int r = device.writeRegister(reg, static_cast<int>(destination));
  if (r != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", reg);
  if (message)
    device.openMessageChannel(static_cast<uint32_t>(EvLib::mMessageChannelTimeout.load()),
                              static_cast<uint32_t>(EvLib::mMessageChannelRetrys.load()));
  // The enabled state changes only after a successful write.
  if (r != KORVA_OK) return r;
  c.camera.update_featurestate_enable(c.feature, on);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

int refreshMulticast(Call& c) {
  IKUValue* onValue = next(c.value);
  if (!onValue) return KORVA_INVALID_PARAMETER;
  const int reg = destinationRegister(c);
  int v = 0;
  if (c.camera.device().readRegister(reg, &v) != KORVA_OK) {
    traceRefresh(c, KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", reg);
    return KORVA_FAILED;
  }
  // A register value outside the multicast range, 0 included, reads as off, and the address value
  // is not sent at all.
  const bool on = isMulticast(static_cast<uint32_t>(v));
  if (on) {
    unsigned char b[4];
    toDotted(static_cast<uint32_t>(v), b);
    c.value->setArrayByte(b, 4);
  }
  onValue->setBool(on);
  registerState(c);
  c.storeState();
  c.camera.update_featurestate_enable(c.feature, on);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE, {"GevSCPSPacketSize"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processPacketSize, refreshPacketSize},
    {KORVA_FEATUREID_CAMERA_GIGEDEVICEMTU, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter,
     processMtu, refreshMtu},
    {KORVA_FEATUREID_CAMERA_GIGEMACADDRESS, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshMac},
    {KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshCurrentIp},
    {KORVA_FEATUREID_CAMERA_DEVICEHOSTNR, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter,
     processHostNumber, refreshHostNumber},
    {KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kOwnOk, processDhcp, refreshDhcp},
    {KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processPersistentIp, refreshPersistentIp},
    {KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT, {"GevHeartbeatTimeout"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kOwnOk, processHeartbeatTimeout, refreshHeartbeatTimeout},
    {KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processHeartbeatSwitch, refreshHeartbeatSwitch},
    {KORVA_FEATUREID_CAMERA_GIGETIMESTAMP, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processTimestamp, refreshTimestamp},
    {KORVA_FEATUREID_CAMERA_GIGERESENDTIMEOUT, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter,
     processResendTimeout, refreshResendTimeout},
    {KORVA_FEATUREID_CAMERA_GIGERESENDVALUES, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter,
     processResendSettings, refreshResendSettings},
    {KORVA_FEATUREID_CAMERA_GIGESTREAMCHANNELPACKETDELAY, {"GevSCPD"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kOwnOk, processPacketDelay, refreshPacketDelay},
    {KORVA_FEATUREID_CAMERA_GIGEMULTICAST, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processMulticast, refreshMulticast},
    {KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processMulticast, refreshMulticast},
};

}  // namespace

// The count is computed from the array's size, so adding a row to kRows needs no other change
// here.
RowGroup transportRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
