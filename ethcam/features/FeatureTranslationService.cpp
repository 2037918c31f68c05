// Device service, action and identity features: the command console (263),
// raw register and memory access (1445), reboot (1447), the control-privilege
// override (1449), the marked software trigger (1444), the action receiver
// (370, 371, 372), the action sender's responder list (376) and the identity
// texts (500, 501, 503, 504, 505, 506).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeDevice.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::next;
using ranges::traceRefresh;

// ---------------------------------------------------------------------------
// Register and memory access (1445)

// Words one access may move: one memory transfer.
constexpr int kMaxAccessWords = 134;
// Room for the host's data array.
constexpr int kDataWords = 4096;

// Reads the four chained values (write flag, start address, data words, word count) before any
// device access. It checks the count, then brackets the access between writing
// GIGE_CONSOLE_GUARD_WORD to the guard address and writing 0 back. The result is that of the
// access alone, not of the guard writes.
int processRegisterAccess(Call& c) {
  c.ownCode = true;
  IKUValue* writeValue = c.value;
  IKUValue* addressValue = next(writeValue);
  IKUValue* dataValue = next(addressValue);
  IKUValue* countValue = next(dataValue);
  // The count is the fourth link of the chain, so a chain that ends early stops here before any
  // value is read.
  if (!countValue) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  bool write = false;
  int address = 0;
  int count = 0;
  // data starts as kDataWords zeros, and supplied starts as that room; both go to
  // getLargeArrayInt, and the count check below uses supplied as it stands afterwards.
  std::vector<int> data(kDataWords, 0);
  int supplied = kDataWords;
  // Nothing goes to the device unless every value has been read.
  if (int r = writeValue->getBool(&write); r != KORVA_OK) return r;
  if (int r = addressValue->getInt(&address); r != KORVA_OK) return r;
  if (int r = dataValue->getLargeArrayInt(data.data(), &supplied); r != KORVA_OK) return r;
  if (int r = countValue->getInt(&count); r != KORVA_OK) return r;
  // The count must lie in 1 to the smaller of supplied and kMaxAccessWords. For example, supplied
  // 10 with count 12 is rejected, count 135 is rejected even with 4096 words supplied, and count 3
  // with supplied 10 passes.
  if (count < 1 || count > supplied || count > kMaxAccessWords) {
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed - invalid number of registers.");
    return KORVA_INVALID_PARAMETER;
  }

  GigeDevice& device = c.camera.device();
  // A refused guard write is only traced; the access still goes ahead.
  int guard = static_cast<int>(GIGE_CONSOLE_GUARD_WORD);
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &guard, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed -  WriteRegister %X.", GIGE_CONSOLE_GUARD_ADDRESS);

  int r = KORVA_OK;
  if (write) {
    // Only a single-word write to a camera without mCapWriteMem uses writeRegister. Several words
    // always go through writeMemory, whatever the capability flag says.
    if (count == 1 && !c.camera.mCapWriteMem) {
      r = device.writeRegister(address, data[0]);
      if (r != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", address);
    } else {
      r = device.writeMemory(address, data.data(), count, true);
      if (r != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteMemory %X", address);
    }
  } else {
    // got enters as the requested count and is reported back through countValue. The data array
    // goes back with its full supplied length, so words past the read keep the values the caller
    // gave.
    int got = count;
    r = device.readMemory(address, data.data(), &got);
    if (r != KORVA_OK) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadMemory %X", address);
    } else {
      dataValue->setLargeArrayInt(data.data(), supplied);
      countValue->setInt(got);
    }
  }

  // The guard is cleared on every path past the count check, failed access included; a refused
  // clear is traced but leaves r unchanged.
  int zero = 0;
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &zero, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed -  WriteMemory %X.", GIGE_CONSOLE_GUARD_ADDRESS);
  if (r == KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return r;
}

// A node by name in the full node map (null for names without node).
CGenicamNode* fullNode(Call& c, const std::string& name) {
  // Null when the camera has no parser or the name is absent; a map entry holds a pair whose
  // second member is the node.
  CGenICamParser* parser = c.camera.mGenICamParser;
  if (!parser) return nullptr;
  auto it = parser->fullNodemap.find(name);
  return it == parser->fullNodemap.end() ? nullptr : it->second.second;
}

// ---------------------------------------------------------------------------
// Command console (263)

// Blanks, tabs, CR and LF gone from both ends.
std::string trimmed(const char* text) {
  // A null text counts as empty. "  OK\r\n" gives "OK", and text made only of blanks gives an
  // empty string because find_first_not_of returns npos.
  std::string s = text ? text : "";
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The command is read from c.value and the trimmed reply goes to the next value in the chain. With
// mPlatformMarker set, commandWR is used without the guard. Otherwise console runs between a guard
// write and a clear.
int processCommand(Call& c) {
  c.ownCode = true;
  IKUValue* replyValue = next(c.value);
  if (!replyValue) return ranges::lacking(c);
  int length = 0;
  if (int r = c.value->getStringLength(&length); r != KORVA_OK) return r;
  // The length counts the terminating zero: below 2 there is no command.
  if (length < 2) {
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed - empty command.");
    return KORVA_INVALID_PARAMETER;
  }
  // The buffer holds exactly length chars and starts zero-filled, so the text stays terminated
  // even if the getter writes fewer bytes.
  std::vector<char> text(static_cast<size_t>(length), '\0');
  if (int r = c.value->getString(text.data(), length); r != KORVA_OK) return r;
  CKuString command = text.data();
  CKuString reply;
  GigeDevice& device = c.camera.device();
  // On this path the reply is stored before the result is checked, so the caller also gets the
  // device's text when the command fails.
  if (c.camera.mPlatformMarker) {
    const int result = device.commandWR(command, reply);
    const std::string out = trimmed(reply.GetString());
    replyValue->setString(out.c_str(), static_cast<int>(out.size()));
    if (result != KORVA_OK) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed with %d.", result);
      return result;
    }
    c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
    return KORVA_OK;
  }
  int guard = static_cast<int>(GIGE_CONSOLE_GUARD_WORD);
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &guard, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " WriteRegister %X failed.", GIGE_CONSOLE_GUARD_ADDRESS);
  // console reports only success or failure. The guard is cleared before that answer is checked,
  // so a failed console call never leaves the guard word set.
  const bool answered = device.console(command, reply);
  int zero = 0;
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &zero, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " WriteRegister %X failed.", GIGE_CONSOLE_GUARD_ADDRESS);
  if (!answered) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
    return KORVA_FAILED;
  }
  // Unlike the platform path, a reply is stored only when the console answered.
  const std::string out = trimmed(reply.GetString());
  replyValue->setString(out.c_str(), static_cast<int>(out.size()));
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Reboot (1447) and control-privilege override (1449)

constexpr int kRebootRegister = 0xA060;
constexpr int kPlatformRebootRegister = static_cast<int>(0x8000001Cu);
constexpr int kPlatformRebootValue = static_cast<int>(0x84000000u);

// Only the value 1 reboots; any other integer returns success without touching the device. A
// running stream is stopped first, and that is refused with KORVA_BUSY from inside the image
// callback. After a successful write the value goes back to 0 and the camera object is marked
// invalid and unparsed.
int processReboot(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  int execute = 0;
  if (int r = c.value->getInt(&execute); r != KORVA_OK) return r;
  if (execute != 1) {
    c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
    return KORVA_OK;
  }
  CGigeCamera_QKT& cam = c.camera;
  if (cam.mStreamRunning) {
    // Stopping the stream joins the stream thread: not from its callback.
    if (cam.inImageCallback()) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - called from the image callback.");
      return KORVA_BUSY;
    }
    // If the stream will not stop, the reboot register is never written.
    if (cam.closeStream() != KORVA_OK) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the stream did not stop.");
      return KORVA_FAILED;
    }
  }
  // Register and value are chosen together: with mPlatformMarker the platform register gets the
  // platform value, otherwise 0xA060 gets 1.
  const int reg = cam.mPlatformMarker ? kPlatformRebootRegister : kRebootRegister;
  const int value = cam.mPlatformMarker ? kPlatformRebootValue : 1;
  if (int r = cam.device().writeRegister(reg, value); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", static_cast<unsigned>(reg));
    return r;
  }
  c.value->setInt(0);
  // The camera comes back as a new device: this object is done.
  cam.mValid = false;
  cam.mGenicamParsed = false;
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// Always reports 1; the device is not read.
int refreshReboot(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.value->setInt(1);
  return KORVA_OK;
}

// Only true reaches the device, as one write of the override word. false is accepted as success
// and writes nothing, so this feature never clears the override.
int processOverride(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  bool on = false;
  if (int r = c.value->getBool(&on); r != KORVA_OK) return r;
  if (on) {
    int word = static_cast<int>(GIGE_CCP_OVERRIDE_WORD);
    if (int r = c.camera.device().writeMemory(static_cast<int>(GIGE_CCP_OVERRIDE_ADDRESS), &word, 1, true);
        r != KORVA_OK) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
      return r;
    }
  }
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// Always reports true without reading the device.
int refreshOverride(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.value->setBool(true);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Marked software trigger (1444)

constexpr int kDefaultFrameCounterRegister = static_cast<int>(0xCFF90094u);

// The register address of a node: the node itself, or the first node along
// its value links that has one.  False when a link or name is missing, or
// the walk comes back to a node it has seen.
bool registerAddressOf(Call& c, const char* name, int* address) {
  // seen stops cycles: a chain A to B to A ends with false when A comes round again. getAddress
  // and getValueNode report success with a false result, and *address is written only on success,
  // so the caller's default survives a failed walk.
  std::set<CGenicamNode*> seen;
  CGenicamNode* node = fullNode(c, name);
  while (node && seen.insert(node).second) {
    long a = 0;
    if (!node->getAddress(&a)) {
      *address = static_cast<int>(a);
      return true;
    }
    std::string link;
    if (node->getValueNode(&link) || link.empty()) return false;
    node = fullNode(c, link);
  }
  return false;
}

// Writes the frame number to the frame counter register and 1 to the trigger register in one
// writeRegisterSet call, frame entry first. A missing TriggerSoftware node or register fails the
// call, and nothing is written.
int processMarkedTrigger(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  int frame = 0;
  if (int r = c.value->getInt(&frame); r != KORVA_OK) return r;
  int frameRegister = kDefaultFrameCounterRegister;
  // Without a FrameCounter node the default register is used. A FrameCounter node whose links lead
  // to no register fails instead of falling back to the default.
  if (fullNode(c, "FrameCounter") && !registerAddressOf(c, "FrameCounter", &frameRegister)) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - FrameCounter has no register.");
    return KORVA_FAILED;
  }
  int triggerRegister = 0;
  if (!fullNode(c, "TriggerSoftware") || !registerAddressOf(c, "TriggerSoftware", &triggerRegister)) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - TriggerSoftware has no register.");
    return KORVA_FAILED;
  }
  int addresses[2] = {frameRegister, triggerRegister};
  int values[2] = {frame, 1};
  if (int r = c.camera.device().writeRegisterSet(addresses, values, 2); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", static_cast<unsigned>(triggerRegister));
    return r;
  }
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Action receiver: action index (370), device key (371), group (372)

constexpr int kActionDeviceKeyRegister = 0x090C;
constexpr int kActionGroupKeyRegister = 0x9800;
constexpr int kActionGroupMaskRegister = 0x9804;
// The group registers of the highest index stay below 0xA000.
constexpr long kMaxActionIndex = 127;

// Each action index owns a key and mask pair 16 bytes apart. Index 2 gives key 0x9820 and mask
// 0x9824; index 127 gives 0x9FF0 and 0x9FF4, which keeps the highest index below 0xA000.
int groupRegister(const Call& c, int base) { return base + 16 * c.camera.mActionSelector; }

// Only stores the index in the camera; nothing goes to the device until processGroup or
// refreshGroup uses it. The bound is 127, lowered to the ActionSelector node's maximum when that
// node exists and reports one. A node maximum of 3 rejects 4, and a maximum of 500 still caps at
// 127.
int processActionIndex(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  int index = 0;
  if (int r = c.value->getInt(&index); r != KORVA_OK) return r;
  long maximum = kMaxActionIndex;
  if (CGenicamNode* node = c.findNamed("ActionSelector")) {
    long m = 0;
    if (!node->getMaxInt(&m) && m < maximum) maximum = m;
  }
  if (index < 0 || index > maximum) {
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed - action index %d outside 0 to %ld.", index, maximum);
    return KORVA_INVALID_PARAMETER;
  }
  c.camera.mActionSelector = index;
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// The value reported is the stored index, not a device read. Without an ActionSelector node a
// fixed state is stored, whose fourth flag is the inverse of mControlAccess.
int refreshActionIndex(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  if (CGenicamNode* node = c.findNamed("ActionSelector")) {
    c.node = node;
    c.readState(false);
  } else {
    c.state = {8, true, true, !c.camera.mControlAccess, true};
  }
  c.storeState();
  c.value->setInt(c.camera.mActionSelector);
  return KORVA_OK;
}

// The key is cached only after the register write succeeds. A negative int is kept as its bit
// pattern, so -1 is cached as 0xFFFFFFFF.
int processDeviceKey(Call& c) {
  c.ownCode = true;
  if (!c.value) return ranges::lacking(c);
  int key = 0;
  if (int r = c.value->getInt(&key); r != KORVA_OK) return r;
  if (int r = c.camera.device().writeRegister(kActionDeviceKeyRegister, key); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", kActionDeviceKeyRegister);
    return r;
  }
  c.camera.mActionDeviceKey = static_cast<uint32_t>(key);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

int refreshDeviceKey(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.value->setInt(0);  // the device key is never reported back
  return KORVA_OK;
}

// The key comes from c.value and the mask from the next value; both go to the registers of the
// index processActionIndex stored, key first. If the key write succeeds and the mask write fails,
// the new key is already on the device and cached, while mActionGroupMask keeps its old value.
int processGroup(Call& c) {
  c.ownCode = true;
  IKUValue* maskValue = next(c.value);
  if (!maskValue) return ranges::lacking(c);
  int key = 0, mask = 0;
  if (int r = c.value->getInt(&key); r != KORVA_OK) return r;
  if (int r = maskValue->getInt(&mask); r != KORVA_OK) return r;
  GigeDevice& device = c.camera.device();
  const int keyRegister = groupRegister(c, kActionGroupKeyRegister);
  if (int r = device.writeRegister(keyRegister, key); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", keyRegister);
    return r;
  }
  c.camera.mActionGroupKey = static_cast<uint32_t>(key);
  const int maskRegister = groupRegister(c, kActionGroupMaskRegister);
  if (int r = device.writeRegister(maskRegister, mask); r != KORVA_OK) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", maskRegister);
    return r;
  }
  c.camera.mActionGroupMask = static_cast<uint32_t>(mask);
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// Reads both registers of the current index from the device rather than from the cached fields.
// Both values are set only after both reads succeed, so a failed second read leaves the first
// unreported too.
int refreshGroup(Call& c) {
  IKUValue* maskValue = next(c.value);
  if (!maskValue) return KORVA_INVALID_PARAMETER;
  GigeDevice& device = c.camera.device();
  int values[2] = {0, 0};
  const int registers[2] = {groupRegister(c, kActionGroupKeyRegister), groupRegister(c, kActionGroupMaskRegister)};
  for (int i = 0; i < 2; ++i)
    if (device.readRegister(registers[i], &values[i]) != KORVA_OK) {
      traceRefresh(c, KORVA_TRACE_CAMERA_ERROR, " failed - ReadRegister %X", registers[i]);
      return KORVA_FAILED;
    }
  c.value->setInt(values[0]);
  maskValue->setInt(values[1]);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Responder list of the action sender (376)

constexpr int kEntrySize = 4;
// The most responders one list walks.
constexpr int64_t kMaxResponders = 65536;

struct ResponderNodes {
  CGenicamNode* address = nullptr;
  CGenicamNode* enable = nullptr;
  CGenicamNode* selector = nullptr;
  // All three nodes must exist; the list features do nothing on cameras missing any of them.
  bool complete() const { return address && enable && selector; }
};

ResponderNodes responderNodes(Call& c) {
  ResponderNodes n;
  n.address = c.findNamed("ActionCommandAckIPAddress");
  n.enable = c.findNamed("ActionCommandAckIPEnable");
  n.selector = c.findNamed("ActionCommandAckIPSelector");
  return n;
}

// The selector's walk: minimum, maximum and increment, and the number of
// indices; false (traced) when the node's range is unusable.
struct Walk : ranges::IndexSteps {
  int64_t count = 0;
};
// The GenICam getters return error text, or null on success. When several fail, the last text wins
// in c.error, untraced. Range faults are traced on the refresh or process path instead, and leave
// c.error alone. count is one more than steps(), and steps() of 65536 or more is refused.
bool selectorWalk(Call& c, CGenicamNode* selector, Walk* w, bool refresh) {
  const char* e = selector->getMinInt(&w->min);
  if (const char* m = selector->getMaxInt(&w->max)) e = m;
  if (const char* i = selector->getIncInt(&w->inc)) e = i;
  if (e) {
    c.error = e;
    return false;
  }
  const char* why = nullptr;
  if (w->inc < 1)
    why = " failed - the selector's increment is below 1.";
  else if (w->max < w->min)
    why = " failed - the selector's maximum is below its minimum.";
  else if (w->steps() >= static_cast<uint64_t>(kMaxResponders))
    why = " failed - the selector offers more than 65536 entries.";
  if (why) {
    if (refresh)
      traceRefresh(c, KORVA_TRACE_CAMERA_ERROR, "%s", why);
    else
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, "%s", why);
    return false;
  }
  w->count = static_cast<int64_t>(w->steps()) + 1;
  return true;
}

// The entry size must be 4. When a node is missing, the call succeeds without writing anything.
// Every selector index is written, with one 4-byte big-endian address each: bytes 192, 168, 1, 10
// give 0xC0A8010A, enabled. Indices beyond the supplied bytes get address 0 and are disabled.
int processResponderList(Call& c) {
  c.ownCode = true;
  IKUValue* list = next(c.value);
  if (!list) return ranges::lacking(c);
  int size = 0;
  if (int r = c.value->getInt(&size); r != KORVA_OK) return r;
  if (size != kEntrySize) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the entry size must be 4.");
    return KORVA_INVALID_PARAMETER;
  }
  ResponderNodes nodes = responderNodes(c);
  if (!nodes.complete()) return KORVA_OK;
  Walk w;
  if (!selectorWalk(c, nodes.selector, &w, false)) return KORVA_FAILED;
  // Four bytes per responder, the first byte the first number of the
  // dotted address.
  std::vector<unsigned char> bytes(static_cast<size_t>(w.count * kEntrySize), 0);
  // n enters as the room for every selector index and is handed to the getter by pointer; the walk
  // below treats bytes from n onward as missing.
  int n = static_cast<int>(bytes.size());
  if (int r = list->getLargeArrayByte(bytes.data(), &n); r != KORVA_OK) return r;
  // A refused write ends the walk: after a refused selector write the next
  // writes would land on another entry, and after a refused address write
  // the entry would be enabled with the address it had before.
  const char* failed = nullptr;
  int64_t j = 0;
  w.each([&](uint64_t offset) {
    uint32_t address = 0;
    // A partial last entry is padded with zeros. With n 6, the second entry's bytes 10 and 20 give
    // 0x0A140000. An entry starting at or past n stays 0.
    if (j < n)
      for (int k = 0; k < kEntrySize; ++k)
        address = address << 8 | (j + k < n ? bytes[static_cast<size_t>(j + k)] : 0u);
    j += kEntrySize;
    if ((failed = nodes.selector->setValueInt(w.at(offset)))) return false;
    if ((failed = nodes.address->setValueInt(static_cast<long>(address)))) return false;
    return !(failed = nodes.enable->setValueBool(address != 0));
  });
  // Unlike the refresh, the selector is left on the last index written rather than restored.
  if (failed) {
    c.error = failed;
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - GenICam Error: %s", failed);
    return KORVA_FAILED;
  }
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// Always reports entry size 4. Without the three nodes it stores an all-false state and leaves the
// list untouched. Otherwise it saves the selector, walks every index, appends the four big-endian
// bytes of each enabled entry, and restores the selector. An enabled 0xC0A8010A adds 192, 168, 1,
// 10, so the list is 4 bytes per enabled entry, not per index.
int refreshResponderList(Call& c) {
  IKUValue* list = next(c.value);
  if (!list) return KORVA_INVALID_PARAMETER;
  c.value->setInt(kEntrySize);
  ResponderNodes nodes = responderNodes(c);
  if (!nodes.complete()) {
    c.state = {8, false, false, false, false};
    c.storeState();
    return KORVA_OK;
  }
  c.node = nodes.selector;
  c.readState(false);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  long current = 0;
  if ((c.error = nodes.selector->getValueInt(&current))) return KORVA_FAILED;
  Walk w;
  if (!selectorWalk(c, nodes.selector, &w, true)) return KORVA_FAILED;
  std::vector<unsigned char> bytes;
  w.each([&](uint64_t offset) {
    // A refused selector write ends the walk, since the reads that follow would come from the
    // wrong entry.
    if (const char* e = nodes.selector->setValueInt(w.at(offset))) {
      c.error = e;
      return false;
    }
    // A refused enable read passes over the entry; a limit ends the walk.
    bool enabled = false;
    const char* e = nodes.enable->getValueBool(&enabled);
    if (ranges::endsWalk(c, e)) return false;
    if (e || !enabled) return true;
    long address = 0;
    // A refused address read is recorded in c.error and skips the entry unless endsWalk says the
    // walk must stop.
    if ((e = nodes.address->getValueInt(&address))) {
      c.error = e;
      return !ranges::endsWalk(c, e);
    }
    const uint32_t a = static_cast<uint32_t>(address);
    bytes.insert(bytes.end(), {static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
                               static_cast<unsigned char>(a >> 8), static_cast<unsigned char>(a)});
    return true;
  });
  // The selector is restored even after a walk that stopped early. A refused restore is recorded
  // in c.error, but the call still returns KORVA_OK with the bytes gathered so far.
  if (const char* e = nodes.selector->setValueInt(current)) c.error = e;
  list->setLargeArrayByte(bytes.data(), static_cast<int>(bytes.size()));
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Identity texts (500, 501, 503, 504, 505, 506)

int putText(Call& c, const CKuString& text) {
  // The text goes out with its stored length; a null value gives KORVA_INVALID_PARAMETER.
  if (!c.value) return KORVA_INVALID_PARAMETER;
  c.value->setString(text.GetString(), static_cast<int>(text.GetLength()));
  return KORVA_OK;
}
int refreshVendorName(Call& c) { return putText(c, c.camera.mManufacturerName); }
int refreshModelName(Call& c) { return putText(c, c.camera.mModelName); }
int refreshManufacturerInfo(Call& c) { return putText(c, c.camera.mManufacturerInfo); }
int refreshDeviceVersion(Call& c) { return putText(c, c.camera.mDeviceVersion); }
int refreshSerialNumber(Call& c) { return putText(c, c.camera.mSerialNumber); }

// Built afresh on every call from the GigE Vision version of the discovery
// answer and the spec level; the stored text stays as it is.
int refreshFirmwareVersion(Call& c) {
  unsigned short major = 0, minor = 0;
  c.camera.device().specVersion(&major, &minor);
  char text[64];
  // Major 2, minor 0 and spec level 5 give "GVS:2.0 KuSpec0 5". The 64-byte buffer lets snprintf
  // cut anything longer.
  std::snprintf(text, sizeof text, "GVS:%d.%d KuSpec0 %d", major, minor, c.camera.mSpecLevel);
  CKuString s = text;
  return putText(c, s);
}

// ---------------------------------------------------------------------------

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_GIGEREGACCESS, {}, WriteForm::kNoCase, ReadForm::kNothing, 0, ResultRule::kGetter,
     processRegisterAccess, nullptr},
    {KORVA_FEATUREID_CAMERA_COMMAND, {}, WriteForm::kNoCase, ReadForm::kNothing, 0, ResultRule::kOwnOk,
     processCommand, nullptr},
    {KORVA_FEATUREID_CAMERA_REBOOT, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk, processReboot,
     refreshReboot},
    {KORVA_FEATUREID_CAMERA_GIGECCPOVERRIDE, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processOverride, refreshOverride},
    {KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE, {}, WriteForm::kNoCase, ReadForm::kNothing, 0, ResultRule::kOwnOk,
     processMarkedTrigger, nullptr},
    {KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processActionIndex, refreshActionIndex},
    {KORVA_FEATUREID_CAMERA_RECEIVERDEVICEKEY, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processDeviceKey, refreshDeviceKey},
    {KORVA_FEATUREID_CAMERA_RECEIVERGROUP, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processGroup, refreshGroup},
    {KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processResponderList, refreshResponderList},
    {KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshVendorName},
    {KORVA_FEATUREID_CAMERA_DEVICEMODELNAME, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshModelName},
    {KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshManufacturerInfo},
    {KORVA_FEATUREID_CAMERA_DEVICEVERSION, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshDeviceVersion},
    {KORVA_FEATUREID_CAMERA_DEVICEFIRMWAREVERSION, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshFirmwareVersion},
    {KORVA_FEATUREID_CAMERA_DEVICEID, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0, ResultRule::kGetter,
     nullptr, refreshSerialNumber},
};

}  // namespace

// The count is taken from the array size, so a row added to kRows needs no other change.
RowGroup serviceRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
