// The camera's hardware sequencer (333 to 338, 524 to 526) and the
// statistics (332): the camera object's stream counters, or on trigger
// devices the action-command counters in the device's memory.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/transport/EvLib.h"

namespace featuretr {
namespace {

using ranges::FirstError;
using ranges::next;

// ---------------------------------------------------------------------------
// Statistics (332)

constexpr int kCounters = 32;

// A host value of 1 zeroes the camera's stream counters for as many entries as the next value's
// array holds (at most 32), writes that array back and executes TrackAndTraceReset when the map
// has it. Any other value only traces success. A failed read of the flag returns the getter's code
// at once.
int processStatistic(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int execute = 0;
  const int r = c.value->getInt(&execute);
  if (r != KORVA_OK) return r;
  // Set only after the flag is read, so a getter failure above returns without it.
  c.ownCode = true;
  if (execute == 1) {
    IKUValue* array = next(c.value);
    if (!array) return ranges::lacking(c);
    int counts[kCounters] = {};
    int n = kCounters;
    const int read = array->getArrayInt(counts, &n);
    if (read != KORVA_OK) return read;
    // n comes back from getArrayInt, so the bound of 32 keeps the loop inside mStatistics even
    // when the array reports more.
    for (int i = 0; i < n && i < kCounters; ++i) c.camera.mStatistics[i] = 0;
    array->setArrayInt(counts, n);
    // Its error is not reported: the camera's own counters are reset.
    if (CGenicamNode* reset = c.findNamed("TrackAndTraceReset")) reset->Execute();
  }
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return KORVA_OK;
}

// True only when the device version text is exactly TRIGGER_DEVICE within its 32 bytes: strnlen
// must give 14, so TRIGGER_DEVICE2 does not match. False when the version read fails or gives no
// text.
bool triggerDevice(Call& c) {
  char* text = nullptr;
  if (c.camera.device().deviceVersion(&text) != static_cast<int>(EVLIB_OK) || !text) return false;
  static const char kName[] = "TRIGGER_DEVICE";
  // The discovery field holds 32 bytes, not always with a NUL.
  return strnlen(text, 32) == sizeof kName - 1 && std::memcmp(text, kName, sizeof kName - 1) == 0;
}

// The register address behind a counter node: its own, else that of the
// node its value link names, followed through the full node map.  False
// when a link or a name is missing, or the links run in a ring; the error
// of a link read stays in the call for the frame's failure trace.  Without
// an address nothing is read: the words at address 0 are the bootstrap
// registers, not counters, so the array is handed back as it was read.
bool counterAddress(Call& c, CGenicamNode* n, long* address) {
  CGenICamParser* parser = c.camera.mGenICamParser;
  std::set<CGenicamNode*> visited;
  // visited.insert fails on a node already seen, so a ring A to B to A ends after B's link with
  // false. A name absent from fullNodemap leaves n null and also ends with false.
  while (n && visited.insert(n).second) {
    // getAddress answers null once the address is read, so the first node that has its own address
    // ends the walk.
    if (!n->getAddress(address)) return true;
    std::string name;
    if (const char* e = n->getValueNode(&name)) {
      c.error = e;
      return false;
    }
    if (name.empty() || !parser) return false;
    auto it = parser->fullNodemap.find(name);
    n = it == parser->fullNodemap.end() ? nullptr : it->second.second;
  }
  return false;
}

// The action-command counters of a trigger device into the array; false
// (array left as it was) when there is no counter node to read.
bool triggerCounters(Call& c, IKUValue* array) {
  int words[kCounters] = {};
  long address = 0;
  if (CGenicamNode* line = c.findNamed("ActionCommandLineCounterInput1")) {
    int n = kCounters;
    // The address is passed as an int, so only 0 to 0x7FFFFFFF is read. A failed or out-of-range
    // address still answers true, with the array untouched, because a counter node was found.
    if (!counterAddress(c, line, &address) || address < 0 || address > 0x7FFFFFFF) return true;
    // readMemory reports in n how many words it read; anything short of all 32 leaves the array as
    // it was.
    if (c.camera.device().readMemory(static_cast<int>(address), words, &n) != KORVA_OK || n != kCounters) return true;
    int rotated[kCounters];
    // Word i + 8 goes to entry i, wrapping around: entry 0 takes word 8, entry 23 takes word 31
    // and entry 24 takes word 0.
    for (int i = 0; i < kCounters; ++i) rotated[i] = words[(i + 8) % kCounters];
    array->setArrayInt(rotated, kCounters);
    return true;
  }
  if (CGenicamNode* send = c.findNamed("ActionCommandSendCounterInput1")) {
    // The send counters are 24 words and are handed over without rotation.
    int n = 24;
    if (!counterAddress(c, send, &address) || address < 0 || address > 0x7FFFFFFF) return true;
    if (c.camera.device().readMemory(static_cast<int>(address), words, &n) != KORVA_OK || n != 24) return true;
    array->setArrayInt(words, n);
    return true;
  }
  return false;
}

int refreshStatistic(Call& c) {
  IKUValue* array = next(c.value);
  // next() returns null for a null value, so this one check covers both a missing value and a
  // missing array.
  if (!c.value || !array) return KORVA_INVALID_PARAMETER;
  // The execute flag always reads back as 0, so each reset needs a new write of 1.
  c.value->setInt(0);
  int counts[kCounters] = {};
  int n = kCounters;  // the capacity of what is read back
  array->getArrayInt(counts, &n);
  // The array's own length decides how many counters are copied; a length outside 0 to 32 is
  // clamped, so 40 becomes 32.
  if (n < 0) n = 0;
  if (n > kCounters) n = kCounters;
  // On a trigger device the stream counters are not used, and the result is OK whether or not a
  // counter node was found.
  if (triggerDevice(c)) {
    triggerCounters(c, array);
    return KORVA_OK;
  }
  for (int i = 0; i < n; ++i) counts[i] = c.camera.mStatistics[i];
  array->setArrayInt(counts, n);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Sequencer switches (333, 334)

bool& switchMember(Call& c) {
  // The start id selects mSequencerStart; every other id, the enable row among them, selects
  // mSequencerEnabled.
  return c.id == KORVA_FEATUREID_CAMERA_SEQUENCERSTART ? c.camera.mSequencerStart : c.camera.mSequencerEnabled;
}

int processSwitch(Call& c) {
  if (!c.value) return ranges::lacking(c);
  bool on = false;
  const int r = c.value->getBool(&on);
  // The member is set before the node lookup, so it follows the host value even when the camera
  // lacks the node. The node then gets the enumeration text On or Off, and its error goes to
  // c.error while the getter's result is returned.
  switchMember(c) = on;
  CGenicamNode* n = c.find();
  if (!n) return r;
  c.error = n->setValueString(on ? "On" : "Off");
  return r;
}

int refreshSwitch(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  const bool start = c.id == KORVA_FEATUREID_CAMERA_SEQUENCERSTART;
  bool& member = switchMember(c);
  CGenicamNode* n = c.find();
  if (!n) {
    // Without the node, the start switch reports its remembered member while the enable switch
    // reads false; the member itself is not changed.
    c.value->setBool(start ? member : false);
    c.storeState();
    if (start) c.camera.update_featurestate_enable(c.feature, member);
    return KORVA_OK;
  }
  if (start) {
    // The start state changes on the camera's own: always read it anew.
    std::string link;
    CGenICamParser* parser = c.camera.mGenICamParser;
    // Only a successful link read looks up the linked node; a missing parser or an unknown name
    // leaves its caching as it was.
    if (!n->getValueNode(&link) && parser) {
      auto it = parser->fullNodemap.find(link);
      if (it != parser->fullNodemap.end() && it->second.second) it->second.second->setCachable("NoCache");
    }
  }
  FirstError note{c};
  std::string symbolic;
  note(n->getValueString(&symbolic));
  ranges::stateOf(n, c.state, note);
  // Any text other than exactly On counts as off. enabled then follows the switch, replacing the
  // availability that stateOf copied into it.
  const bool on = symbolic == "On";
  c.state.enabled = on;
  member = on;
  c.value->setBool(on);
  c.storeState();
  if (start) c.camera.update_featurestate_enable(c.feature, member);
  return KORVA_OK;
}

// The state of the run mode, parameter set and counter features: locked
// while the sequencer is off.
void sequencerState(Call& c, CGenicamNode* n, FirstError& note) {
  ranges::stateOf(n, c.state, note);
  // Overwrites the node's own lock flag; the other three flags stay as the node reported them.
  c.state.locked = !c.camera.mSequencerEnabled;
}

// ---------------------------------------------------------------------------
// Run mode (335)

struct RunMode {
  int code;
  const char* once;
  const char* freeRun;
};
// The code is given by the two node texts: 1 is RunOnce On with FreeRun Off, 2 is On/On, 3 is
// Off/Off and 4 is Off/On.
const RunMode kRunModes[] = {{1, "On", "Off"}, {2, "On", "On"}, {3, "Off", "Off"}, {4, "Off", "On"}};

int processRunMode(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int code = 0;
  const int r = c.value->getInt(&code);
  if (CGenicamNode* once = c.findNamed("KuSequencerRunOnce"))
    if ((c.error = once->setValueString(code == 1 || code == 2 ? "On" : "Off"))) return KORVA_FAILED;
  if (CGenicamNode* freeRun = c.findNamed("KuSequencerFreeRun"))
    if ((c.error = freeRun->setValueString(code == 2 || code == 4 ? "On" : "Off"))) return KORVA_FAILED;
  return r;
}

int refreshRunMode(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  // When a node is missing, the host value stays -1 and all four flags are stored as false.
  c.value->setInt(-1);
  CGenicamNode* once = c.findNamed("KuSequencerRunOnce");
  CGenicamNode* freeRun = c.findNamed("KuSequencerFreeRun");
  if (!once || !freeRun) {
    ranges::storeAllFalse(c);
    return KORVA_OK;
  }
  FirstError note{c};
  c.node = once;
  sequencerState(c, once, note);
  std::string a, b;
  note(once->getValueString(&a));
  note(freeRun->getValueString(&b));
  int code = 2;  // a pair that matches no row
  // A node whose read failed leaves its text empty, which matches no row, so the code stays 2.
  for (const RunMode& m : kRunModes)
    if (a == m.once && b == m.freeRun) code = m.code;
  c.value->setInt(code);
  IKUValue* list = nullptr;
  IKUValue* entries = nullptr;
  c.value->getParameterList(&list);
  if (list) list->getListValue(&entries);
  // When the value carries a parameter list, the host's choices are set to these four codes in
  // this order.
  static const int kList[] = {2, 1, 4, 3};
  if (entries) entries->setArrayInt(kList, 4);
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Parameter sets (336, 337) and counters (338)

int processAddParameterSet(Call& c) {
  int r = KORVA_OK;
  if (!ranges::commandAtOne(c, &r)) return r;
  CGenicamNode* n = c.findNamed("KuSequencerSetSelector");
  if (!n) return r;
  FirstError note{c};
  long now = 0, inc = 0;
  // FirstError hands back the error text, so a failed value read skips the increment read and
  // nothing is written.
  if (note(n->getValueInt(&now)) || note(n->getIncInt(&inc))) return KORVA_FAILED;
  note(n->setValueInt(static_cast<long>(addClamped(now, inc))));
  return r;
}

// The number value takes the selector's range with its maximum raised by one. For example, value
// 3, increment 1 and range 0 to 7 give min 0, max 8, prev 2 and next 4. The host value itself is
// not written.
int refreshAddParameterSet(Call& c) {
  IKUValue* number = next(c.value);
  if (!c.value || !ranges::ranged(number)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* n = c.findNamed("KuSequencerSetSelector");
  if (!n) {
    ranges::storeAllFalse(c);
    return KORVA_OK;
  }
  FirstError note{c};
  c.node = n;
  sequencerState(c, n, note);
  // One set beyond the last stored one.
  ranges::rangedInt(n, number, note, 1);
  c.storeState();
  return KORVA_OK;
}

int processResetParameterSet(Call& c) {
  int r = KORVA_OK;
  if (!ranges::commandAtOne(c, &r)) return r;
  // The sequencer start is switched off before the selector is moved to its minimum. A failed
  // start write returns before the selector is touched; missing nodes are skipped.
  if (CGenicamNode* start = c.findNamed("KuSequencerStart"))
    if ((c.error = start->setValueString("Off"))) return KORVA_FAILED;
  if (CGenicamNode* n = c.findNamed("KuSequencerSetSelector")) {
    long min = 0;
    if ((c.error = n->getMinInt(&min))) return KORVA_FAILED;
    // This write's error stays in c.error, but the getter's result is returned.
    c.error = n->setValueInt(min);
  }
  return r;
}

int refreshResetParameterSet(Call& c) {
  CGenicamNode* n = c.findNamed("KuSequencerSetSelector");
  if (!n) {
    ranges::storeAllFalse(c);
    return KORVA_OK;
  }
  FirstError note{c};
  c.node = n;
  sequencerState(c, n, note);
  c.storeState();
  return KORVA_OK;
}

// The index matches the value chain: the first value goes to the loops node, the second to the set
// repeats, the third to the frames per trigger.
const char* const kCounterNodes[3] = {"KuSequencerLoops", "KuSequencerSetRepeats", "KuSequencerFramesPerTrigger"};

int processCounters(Call& c) {
  // next(nullptr) is null, so a null value or a chain shorter than three leaves values[2] null and
  // ends in lacking.
  IKUValue* values[3] = {c.value, next(c.value), nullptr};
  values[2] = next(values[1]);
  if (!values[2]) return ranges::lacking(c);
  int v[3] = {0, 0, 0};
  // The first value's getter result becomes the write's result. The nodes are written in order,
  // and the first node error stops the writes that follow.
  const int r = values[0]->getInt(&v[0]);
  // A failed read of the second or third value sends nothing.
  for (int i = 1; i < 3; ++i)
    if (const int ri = values[i]->getInt(&v[i]); ri != KORVA_OK) return ri;
  for (int i = 0; i < 3; ++i)
    if (CGenicamNode* n = c.findNamed(kCounterNodes[i]))
      if ((c.error = n->setValueInt(v[i]))) return KORVA_FAILED;
  return r;
}

int refreshCounters(Call& c) {
  IKUValue* values[3] = {c.value, next(c.value), nullptr};
  values[2] = next(values[1]);
  for (IKUValue* v : values)
    if (!ranges::ranged(v)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* loops = c.findNamed(kCounterNodes[0]);
  // Without the loops node nothing is stored, not even the all-false state.
  if (!loops) return KORVA_OK;
  FirstError note{c};
  c.node = loops;
  sequencerState(c, loops, note);
  ranges::rangedInt(loops, values[0], note);
  for (int i = 1; i < 3; ++i) {
    CGenicamNode* n = c.findNamed(kCounterNodes[i]);
    if (!n) {
      // A missing second or third node stores all four flags as false, replacing the state read
      // from the loops node, after the values before it were already filled.
      ranges::storeAllFalse(c);
      return KORVA_OK;
    }
    ranges::rangedInt(n, values[i], note);
  }
  c.storeState();
  return KORVA_OK;
}

// The statistics row alone uses ResultRule::kOwnOk, which matches processStatistic setting
// ownCode. The reset row lists both the selector and the start node that its write touches.
const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_STATISTIC, {"TrackAndTraceReset"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kOwnOk, processStatistic, refreshStatistic},
    {KORVA_FEATUREID_CAMERA_SEQUENCERENABLE, {"KuSequencerEnable"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processSwitch, refreshSwitch},
    {KORVA_FEATUREID_CAMERA_SEQUENCERSTART, {"KuSequencerStart"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processSwitch, refreshSwitch},
    {KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE, {"KuSequencerRunOnce", "KuSequencerFreeRun"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processRunMode, refreshRunMode},
    {KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET, {"KuSequencerSetSelector"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processAddParameterSet, refreshAddParameterSet},
    {KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET, {"KuSequencerSetSelector", "KuSequencerStart"},
     WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter, processResetParameterSet,
     refreshResetParameterSet},
    {KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS,
     {"KuSequencerLoops", "KuSequencerSetRepeats", "KuSequencerFramesPerTrigger"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processCounters, refreshCounters},
    {KORVA_FEATUREID_CAMERA_SEQUENCERGAIN, {"KuSequencerGain"}, WriteForm::kFloat, ReadForm::kRangedFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_SEQUENCEREXPOSURE, {"KuSequencerExposure"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE, {"KuSequencerPWMDutycycle"}, WriteForm::kFloat,
     ReadForm::kRangedFloat, 0, ResultRule::kGetter, nullptr, nullptr},
};

}  // namespace

// The count is taken from the array itself, ten rows here.
RowGroup sequencerRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
