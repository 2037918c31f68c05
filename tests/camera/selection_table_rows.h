// The selection features as the camera's documentation gives them, written
// out here by hand (never read from the production descriptors): per id the
// enumeration node, the write table, the alternative table, the reverse
// table with its alias groups, the refresh options and the write's result,
// and the few departures of single features.  SelectionRows::check() drives
// one row through the camera's process_feature and refresh_feature on a
// description built from the row, and judges every option by what it
// changes, so that a misspelt node, a wrong entry name or value, a wrong
// alias group or a wrong option of the production row fails.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "tests/camera/selection_fixture.h"

namespace camtest {
namespace seltable {

// Host value and entry name of a write or alternative table.
struct Pair {
  int value;
  const char* name;
};
// Entry name and host value of a reverse table; names of one alias group
// (group > 0) give one value, and only the first met in the walk is listed.
struct Back {
  const char* name;
  int value;
  int group = 0;
};

// The write's result: the host value read's result, or 1 of its own (a value
// that cannot be read writes nothing).
enum class Result { kRead, kOne };

// What single features do beyond the tables and options.
enum Departure : unsigned {
  kPlain = 0,
  kExchangesEdges = 1u << 0,     // mSpecLevel bit of value 2 clear: 2 writes "FallingEdge", 3 "RisingEdge"
  kInputIsOne = 1u << 1,         // value 1 for a current "Input", 0 for anything else
  kRefusesOutside = 1u << 2,     // a value outside 0 to 2 answers -2 and writes nothing
  kMissingLocked = 1u << 3,      // a missing node leaves the state locked
  kTracedWhenMissing = 1u << 4,  // a write to a missing node traces its failure
};

struct Row {
  KORVA_FeatureId id;
  const char* node;
  std::vector<Pair> write;
  std::vector<Pair> alternative;  // tried when the camera rejects the first name
  std::vector<Back> reverse;      // empty: the write pairs, both directions
  const char* options;            // "G1 R0 E0 F0 O0 V0 N1"
  Result result;
  unsigned departures = kPlain;
  std::vector<const char*> notEnabledWhile = {};  // current entries that clear the enabled flag
};

inline std::vector<Pair> join(std::initializer_list<std::vector<Pair>> parts) {
  std::vector<Pair> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline std::vector<Back> backOf(const std::vector<Pair>& pairs) {
  std::vector<Back> out;
  for (const Pair& p : pairs) out.push_back({p.name, p.value, 0});
  return out;
}

// ---- trigger, timer and counter signals ----

// Host values 1 to 8 of the trigger sources.
inline std::vector<Pair> triggerLines() {
  return {{1, "Line0"}, {2, "Line1"}, {3, "Line2"}, {4, "Line3"},
          {5, "Line4"}, {6, "Line5"}, {7, "Line6"}, {8, "Line7"}};
}
// The write table of the four source features.
inline std::vector<Pair> triggerSourceWrite() {
  return join({{{0, "Software"}},
               triggerLines(),
               {{10, "Action1"}, {11, "Action2"}, {12, "Action3"}, {13, "Action4"}, {31, "ExposureStart"},
                {32, "ExposureEnd"}, {33, "FrameStart"}, {34, "FrameEnd"}, {35, "TriggerSkipped"}, {100, "All"},
                {101, "Off"}}});
}
inline std::vector<Pair> triggerSourceAlternative() {
  return {{0, "SoftwareTrigger"}, {10, "ActionCmd"}, {100, "SoftwareAndLine0"}};
}
// The reverse tables: the three alias groups; of the action names and of
// "All" / "SoftwareAndLine0" a feature lists both or only the first.
enum { kSoftware = 1, kAction = 2, kAll = 3 };
enum class Members { kFirstOnly, kBoth };
inline std::vector<Back> triggerSourceReverse(Members actions, Members all) {
  const bool actionCmd = actions == Members::kBoth;
  const bool softwareAndLine0 = all == Members::kBoth;
  std::vector<Back> out = {{"Software", 0, kSoftware}, {"SoftwareTrigger", 0, kSoftware}};
  for (const Pair& p : triggerLines()) out.push_back({p.name, p.value});
  out.push_back({"Action1", 10, actionCmd ? kAction : 0});
  if (actionCmd) out.push_back({"ActionCmd", 10, kAction});
  const std::vector<Back> rest = {{"Action2", 11},       {"Action3", 12},     {"Action4", 13},
                                  {"ExposureStart", 31}, {"ExposureEnd", 32}, {"FrameStart", 33},
                                  {"FrameEnd", 34},      {"TriggerSkipped", 35}};
  out.insert(out.end(), rest.begin(), rest.end());
  out.push_back({"All", 100, softwareAndLine0 ? kAll : 0});
  if (softwareAndLine0) out.push_back({"SoftwareAndLine0", 100, kAll});
  out.push_back({"Off", 101});
  return out;
}
inline std::vector<Pair> activation() {
  return {{0, "StateHigh"}, {1, "StateLow"}, {2, "RisingEdge"}, {3, "FallingEdge"}, {4, "AnyEdge"}};
}

inline const std::vector<Row>& signalRows() {
  static const std::vector<Row> rows = {
      {KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, "TriggerSource", triggerSourceWrite(), triggerSourceAlternative(),
       triggerSourceReverse(Members::kBoth, Members::kBoth), "G1 R2 E0 F1 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, "TriggerActivation", activation(), {}, {}, "G1 R2 E0 F0 O0 V1 N0",
       Result::kOne, kExchangesEdges},
      {KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE, "TimerTriggerSource", triggerSourceWrite(),
       triggerSourceAlternative(), triggerSourceReverse(Members::kFirstOnly, Members::kFirstOnly),
       "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_TIMERTRIGGERACTIVATION, "TimerTriggerActivation", activation(), {}, {},
       "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTEREVENTSOURCE, "CounterEventSource", triggerSourceWrite(),
       triggerSourceAlternative(), triggerSourceReverse(Members::kBoth, Members::kFirstOnly),
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTEREVENTACTIVATION, "CounterEventActivation", activation(), {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE, "CounterResetSource", triggerSourceWrite(),
       triggerSourceAlternative(), triggerSourceReverse(Members::kBoth, Members::kBoth),
       "G0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTERRESETACTIVATION, "CounterResetActivation", activation(), {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
  };
  return rows;
}

// ---- lines and outputs ----

inline std::vector<Pair> lines() {
  return {{0, "Line0"},   {1, "Line1"},   {2, "Line2"},   {3, "Line3"},   {4, "Line4"},   {5, "Line5"},
          {6, "Line6"},   {7, "Line7"},   {8, "Line8"},   {9, "Line9"},   {10, "Line10"}, {11, "Line11"},
          {12, "Line12"}, {13, "Line13"}, {14, "Line14"}, {15, "Line15"}};
}
inline std::vector<Pair> timebase() {
  return join({{{64, "InternClock"}},
               lines(),
               {{101, "RotaryEncoder0"}, {102, "RotaryEncoder1"}, {103, "RotaryEncoder2"}, {104, "RotaryEncoder3"}}});
}
inline std::vector<Pair> userOutputs() {
  return {{0, "UserOutput0"}, {1, "UserOutput1"}, {2, "UserOutput2"}, {3, "UserOutput3"},
          {4, "UserOutput4"}, {5, "UserOutput5"}, {6, "UserOutput6"}, {7, "UserOutput7"}};
}

inline const std::vector<Row>& lineRows() {
  static const std::vector<Row> rows = {
      {KORVA_FEATUREID_CAMERA_FLASHACTIVATION, "FlashPolarity", {{0, "highActiv"}, {1, "lowActiv"}}, {}, {},
       "G1 R2 E0 F0 O0 V0 N0", Result::kRead, kTracedWhenMissing},
      {KORVA_FEATUREID_CAMERA_LINESELECTOR, "LineSelector", lines(), {}, {},
       "G1 R1 E1 F0 O1 V0 N2", Result::kRead},
      {KORVA_FEATUREID_CAMERA_LINEMODE, "LineMode", {{0, "Output"}, {1, "Input"}}, {}, {}, "G1 R0 E0 F0 O0 N1",
       Result::kRead, kInputIsOne},
      {KORVA_FEATUREID_CAMERA_LINESOURCE, "LineSource",
       join({userOutputs(),
             {{32, "PWM0"},
              {33, "PWM1"},
              {34, "PWM2"},
              {35, "PWM3"},
              {90, "SequenceExposure"},
              {100, "ExposureActive"},
              {110, "ReadoutActive"},
              {120, "TriggerReady"},
              {121, "TriggerOverlapped"},
              {122, "TriggerSkipped"},
              {131, "Line0"},
              {132, "Line1"},
              {133, "Line2"},
              {134, "Line3"},
              {141, "Timer1Active"},
              {142, "Timer2Active"},
              {143, "Timer3Active"},
              {144, "Timer4Active"},
              {199, "FrameActive"},
              {200, "TransferActive"},
              {202, "SequencerOutput0"},
              {203, "SequencerOutput1"},
              {204, "SequencerOutput2"},
              {205, "SequencerOutput3"},
              {206, "SequencerOutput4"},
              {207, "SequencerOutput5"},
              {208, "SequencerOutput6"},
              {209, "SequencerOutput7"},
              {256, "Off"}}}),
       {}, {}, "G0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_USEROUTPUTSELECTOR, "UserOutputSelector", userOutputs(), {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_LINEPOTENTIAL, "LinePotential", {{0, "Intern"}, {1, "Extern"}}, {}, {},
       "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_LINEACTIVATION, "LineActivation", activation(), {}, {}, "G1 R0 E0 F0 O0 V0 N1",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE, "LineDelayTimebase", timebase(), {}, {}, "G1 R0 E0 F0 O0 V0 N0",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_PULSEDELAYTIMEBASE, "PulseDelayTimebase", timebase(), {}, {}, "G1 R0 E0 F0 O0 V0 N0",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE, "PulseWidthTimebase", join({timebase(), {{65, "LineDelay"}}}), {},
       {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_GATECONTROL, "GateControl",
       {{0, "Closed"}, {1, "PulseControled"}, {2, "ReTrigger"}, {3, "IPSControled"}}, {}, {}, "G1 R0 E0 F0 O0 V0 N0",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_RETRIGGERTIMETIMEBASE, "ReTriggerTimeTimebase", timebase(), {}, {},
       "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
  };
  return rows;
}

// ---- the temperature sensor and the sequencer outputs ----

inline std::vector<Pair> sequencerOutputs() {
  return {{0, "SequencerOutput0"}, {1, "SequencerOutput1"}, {2, "SequencerOutput2"}, {3, "SequencerOutput3"},
          {4, "SequencerOutput4"}, {5, "SequencerOutput5"}, {6, "SequencerOutput6"}, {7, "SequencerOutput7"}};
}

inline const std::vector<Row>& sensorAndSequencerRows() {
  static const std::vector<Row> rows = {
      {KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR, "DeviceTemperatureSelector",
       {{0, "Sensor0"}, {1, "Sensor1"}, {2, "Sensor2"}, {3, "Sensor3"}, {4, "InHouse"}}, {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS, "KuSequencerIO", sequencerOutputs(), {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kOne},
  };
  return rows;
}

// ---- acquisition, image and device control ----

inline const std::vector<Row>& controlRows() {
  const std::vector<Pair> automatic = {{0, "Off"}, {1, "Once"}, {2, "Continuous"}};
  const std::vector<Pair> userSets = {{0, "Default"}, {1, "UserSet1"}, {2, "UserSet2"}, {3, "UserSet3"}};
  static const std::vector<Row> rows = {
      {KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS, "SensorDigitizationTaps",
       {{0, "One"}, {1, "Two"}, {2, "Four"}, {3, "Eight"}, {4, "Sixteen"}}, {}, {}, "G1 R0 E0 F0 O1 V0 N1",
       Result::kOne},
      {KORVA_FEATUREID_CAMERA_LUTSELECTOR, "LUTSelector", {{0, "Luminance"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, "ExposureAuto", automatic, {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead,
       kPlain, {"Off", "Once"}},
      {KORVA_FEATUREID_CAMERA_GAINAUTO, "GainAuto", automatic, {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_MODULATIONFREQUENCY, "ModulationFrequency",
       {{0, "Frequncy1"}, {1, "Frequncy2"}, {2, "Frequncy3"}, {3, "Frequncy4"}, {4, "Frequncy5"}, {5, "Frequncy6"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_FILTERSELECTOR, "FilterSelector",
       {{0, "PhaseFixedPatternCompensation"},
        {1, "PhaseNonLinearityCompensation"},
        {2, "TemperatureCompensation"},
        {3, "InternalTimeCompensation"},
        {4, "OpticalFeedbackLineCompensation"},
        {5, "AdaptiveNeighborhoodFilter"},
        {6, "DeadPixelFilter"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_TIMERSELECTOR, "TimerSelector",
       {{1, "Timer1"}, {2, "Timer2"}, {3, "Timer3"}, {4, "Timer4"}, {5, "Timer5"}, {6, "Timer6"}, {7, "Timer7"},
        {8, "Timer8"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTERSELECTOR, "CounterSelector",
       {{1, "Counter1"}, {2, "Counter2"}, {3, "Counter3"}, {4, "Counter4"}, {5, "Counter5"}, {6, "Counter6"},
        {7, "Counter7"}, {8, "Counter8"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_COUNTERSTATUS, "CounterStatus",
       {{0, "CounterIdle"}, {1, "CounterTriggerWait"}, {2, "CounterActive"}, {3, "CounterCompleted"},
        {4, "CounterOverflow"}},
       {}, {}, "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_USERSETSELECTOR, "UserSetSelector", userSets, {}, {}, "G1 R0 E0 F0 O0 V0 N1",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR, "UserSetDefaultSelector", userSets, {}, {},
       "G1 R0 E0 F0 O0 V0 N1", Result::kRead},
      {KORVA_FEATUREID_CAMERA_PWMSELECTOR, "PWMSelector",
       {{0, "PWM0"}, {1, "PWM1"}, {2, "PWM2"}, {3, "PWM3"}, {4, "PWM4"}, {5, "PWM5"}, {6, "PWM6"}, {7, "PWM7"}}, {},
       {}, "G1 R1 E1 F0 O0 V0 N2", Result::kRead},
      {KORVA_FEATUREID_CAMERA_EXPOSUREMODE, "ExposureMode",
       {{0, "Timed"}, {1, "TriggerWidth"}, {2, "TriggerControlled"}}, {}, {}, "G1 R2 E0 F0 O0 V1 N0", Result::kOne,
       kRefusesOutside},
      {KORVA_FEATUREID_CAMERA_READOUTMODE, "ReadoutMode", {{0, "Sequential"}, {1, "Overlapped"}}, {}, {},
       "G1 R2 E0 F0 O0 V1 N0", Result::kRead},
      {KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR, "DeviceClockSelector",
       {{0, "CameraLink"}, {1, "Sensor"}, {2, "SensorDigitization"}}, {}, {}, "G1 R0 E0 F0 O0 V0 N1", Result::kRead,
       kMissingLocked},
      {KORVA_FEATUREID_CAMERA_GAINAUTOBALANCE, "GainAutoBalance", automatic, {}, {}, "G1 R0 E0 F0 O0 V0 N1",
       Result::kRead},
  };
  return rows;
}

// ---- events ----

// The seventy event numbers and names, both directions.
inline std::vector<Pair> events() {
  return {
      {1, "IOChanged"},
      {10, "GigEVisionError"},
      {11, "EventLost"},
      {12, "TemperatureExceeded"},
      {13, "GigEVisionHeartbeatTimeOut"},
      {14, "TriggerOverlapped"},
      {15, "TriggerSkipped"},
      {16, "ExposureStart"},
      {17, "ExposureEnd"},
      {18, "TriggerReady"},
      {19, "FrameStart"},
      {20, "FrameEnd"},
      {21, "Line0RisingEdge"},
      {22, "Line0FallingEdge"},
      {23, "Line1RisingEdge"},
      {24, "Line1FallingEdge"},
      {25, "Line2RisingEdge"},
      {26, "Line2FallingEdge"},
      {27, "Line3RisingEdge"},
      {28, "Line3FallingEdge"},
      {29, "Line4RisingEdge"},
      {30, "Line4FallingEdge"},
      {31, "Line5RisingEdge"},
      {32, "Line5FallingEdge"},
      {33, "EndOfSequenceExposure"},
      {34, "PWM0OverPower"},
      {35, "PWM1OverPower"},
      {36, "PWM2OverPower"},
      {37, "PWM3OverPower"},
      {38, "Software"},
      {39, "Action1"},
      {40, "Action2"},
      {41, "Action3"},
      {42, "Action4"},
      {43, "Link0Up"},
      {44, "Link0Down"},
      {45, "Link1Up"},
      {46, "Link1Down"},
      {50, "Counter1Start"},
      {51, "Counter1End"},
      {52, "Counter2Start"},
      {53, "Counter2End"},
      {54, "Counter3Start"},
      {55, "Counter3End"},
      {56, "Counter4Start"},
      {57, "Counter4End"},
      {58, "Counter5Start"},
      {59, "Counter5End"},
      {60, "Counter6Start"},
      {61, "Counter6End"},
      {62, "Counter7Start"},
      {63, "Counter7End"},
      {65, "Counter8Start"},
      {66, "Counter8End"},
      {80, "Timer1Start"},
      {81, "Timer1End"},
      {82, "Timer2Start"},
      {83, "Timer2End"},
      {84, "Timer3Start"},
      {85, "Timer3End"},
      {86, "Timer4Start"},
      {87, "Timer4End"},
      {88, "Timer5Start"},
      {89, "Timer5End"},
      {90, "Timer6Start"},
      {91, "Timer6End"},
      {92, "Timer7Start"},
      {93, "Timer7End"},
      {94, "Timer8Start"},
      {95, "Timer8End"},
  };
}

inline const std::vector<Row>& eventRows() {
  static const std::vector<Row> rows = {
      {KORVA_FEATUREID_CAMERA_EVENTSELECTOR, "EventSelector", events(), {}, {}, "G1 R0 E0 F0 O0 V0 N1",
       Result::kRead},
      {KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION, "EventNotification",
       {{0, "Off"}, {1, "GigEVisionEvent"}, {2, "GigEVisionEventData"}}, {}, {}, "G1 R0 E0 F0 O0 V0 N1",
       Result::kRead},
  };
  return rows;
}

}  // namespace seltable

// Drives one row through the camera's own feature calls.
class SelectionRows : public SelectionTest {
 protected:
  // The refresh options as the row states them.
  struct Opts {
    int G = 1, R = 0, E = 0, F = 0, O = 0, V = 0, N = 0;
  };
  static Opts parse(const char* text) {
    Opts o;
    for (const char* p = text; *p; ++p) {
      if (p[1] < '0' || p[1] > '9') continue;
      const int d = p[1] - '0';
      switch (*p) {
        case 'G': o.G = d; break;
        case 'R': o.R = d; break;
        case 'E': o.E = d; break;
        case 'F': o.F = d; break;
        case 'O': o.O = d; break;
        case 'V': o.V = d; break;
        case 'N': o.N = d; break;
        default: break;
      }
    }
    return o;
  }

  // Preset of a feature the refresh leaves alone.
  static constexpr int kUntouched = 77;

  void check(const seltable::Row& row) {
    SCOPED_TRACE(row.node);
    r = &row;
    o = parse(row.options);
    back = row.reverse.empty() ? seltable::backOf(row.write) : row.reverse;
    offered.clear();
    auto offer = [&](const char* name) {
      if (std::find(offered.begin(), offered.end(), name) == offered.end()) offered.push_back(name);
    };
    for (const seltable::Back& b : back) offer(b.name);
    for (const seltable::Pair& p : row.write) offer(p.name);
    for (const seltable::Pair& p : row.alternative) offer(p.name);
    offer("UNDEF");  // the name of a value no table holds, accepted by this camera

    writes();
    alternativeWrites();
    failedRead();
    eachNameBack();
    fullRefresh();
    unusableNode();
    missingNode();
  }

 private:
  // The camera with `names` (registers 0, 1, ... in this order) and, for the
  // full camera, one unavailable entry; entry node names run backwards in
  // text order against the description order.
  void describe(const std::vector<std::string>& names, uint32_t current, bool available = true,
                bool withHidden = false) {
    entryNodes.clear();
    symbols = names;
    for (size_t i = 0; i < names.size(); ++i) entryNodes.push_back("E" + std::to_string(900 - i));
    std::vector<EnumEntry> e;
    for (size_t i = 0; i < names.size(); ++i)
      e.push_back({entryNodes[i].c_str(), symbols[i].c_str(), static_cast<int>(i)});
    if (withHidden) e.push_back({"E000", "HiddenEntry", 999, false});
    install(enumXml(r->node, e, available), current);
    camera->mSpecLevel = 0;
  }
  // The register value of `name` on a camera that offers `offered`.
  uint32_t indexOf(const std::string& name) const {
    return static_cast<uint32_t>(std::find(offered.begin(), offered.end(), name) - offered.begin());
  }
  std::string current() const {
    const uint32_t v = selected();
    return v < symbols.size() ? symbols[v] : "?";
  }
  int write(IKUFeature* f, int v) {
    first(f)->setInt(v);
    return camera->process_feature(f);
  }
  bool has(unsigned departure) const { return (r->departures & departure) != 0; }
  const char* writeName(int v) const {
    for (const seltable::Pair& p : r->write)
      if (p.value == v) return p.name;
    return nullptr;
  }
  const char* alternativeName(int v) const {
    for (const seltable::Pair& p : r->alternative)
      if (p.value == v) return p.name;
    return nullptr;
  }
  const seltable::Back* backOf(const std::string& name) const {
    for (const seltable::Back& b : back)
      if (name == b.name) return &b;
    return nullptr;
  }
  // The value a refresh sets for a current entry that is not listed.
  int unlisted(const std::string& name) const {
    if (has(seltable::kInputIsOne)) return name == "Input" ? 1 : 0;
    return o.V == 1 ? -1 : kUntouched;
  }
  // The host's enabled flag after a stored state and its notification.
  bool notified(bool enabled) const { return o.N == 1 ? true : enabled; }
  std::vector<bool> expectedNotices(bool enabled) const {
    if (o.N == 0) return {};
    return {o.N == 1 ? true : enabled};
  }

  // Every value of the write table selects its entry; a value outside it
  // writes "UNDEF" (or is refused).
  void writes() {
    describe(offered, indexOf("UNDEF"));
    IKUFeature* f = selectionFeature(r->id);
    int highest = 0;
    for (const seltable::Pair& p : r->write) {
      SCOPED_TRACE(std::string("write ") + p.name);
      highest = std::max(highest, p.value);
      int sent = p.value;
      if (has(seltable::kExchangesEdges) && (sent == 2 || sent == 3)) sent = 5 - sent;
      EXPECT_EQ(write(f, p.value), KORVA_OK);
      EXPECT_EQ(current(), writeName(sent));
    }
    for (int v = -1; v <= highest + 1; ++v) {
      if (writeName(v)) continue;
      SCOPED_TRACE("write " + std::to_string(v));
      nodes->poke32(kSelectionRegister, 0);
      if (has(seltable::kRefusesOutside)) {
        EXPECT_EQ(write(f, v), KORVA_INVALID_PARAMETER);
        EXPECT_EQ(selected(), 0u);
      } else {
        EXPECT_EQ(write(f, v), KORVA_OK);
        EXPECT_EQ(current(), "UNDEF");
      }
    }
  }

  // A camera that knows none of the first names: the alternative name where
  // the row has one ("UNDEF" for the other values), else nothing.
  void alternativeWrites() {
    std::vector<std::string> names = {"Start", "UNDEF"};
    for (const seltable::Pair& p : r->alternative) names.push_back(p.name);
    describe(names, 0);
    IKUFeature* f = selectionFeature(r->id);
    for (const seltable::Pair& p : r->write) {
      if (std::find(names.begin(), names.end(), p.name) != names.end()) continue;
      SCOPED_TRACE(std::string("first name missing: ") + p.name);
      nodes->poke32(kSelectionRegister, 0);
      if (r->alternative.empty()) {
        EXPECT_EQ(write(f, p.value), KORVA_FAILED);
        EXPECT_EQ(current(), "Start");
      } else {
        EXPECT_EQ(write(f, p.value), KORVA_OK);
        const char* second = alternativeName(p.value);
        EXPECT_EQ(current(), second ? second : "UNDEF");
      }
    }
  }

  // A host value that cannot be read: the read's result either way; the
  // entry of 0 is still written unless the row answers 1 of its own.
  void failedRead() {
    SCOPED_TRACE("failed read");
    describe(offered, indexOf("UNDEF"));
    nodes->poke32(kSelectionRegister, 0x7777);
    IKUFeature* f = selectionFeature(r->id);
    first(f)->setInt(1);
    {
      korvahost::FaultScope scope;
      korvahost::FaultInjection::failGet(1, KORVA_INVALID_PARAMETER);
      EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
    }
    if (r->result == seltable::Result::kOne) {
      EXPECT_EQ(selected(), 0x7777u);
    } else {
      const char* zero = writeName(0);
      EXPECT_EQ(current(), zero ? zero : "UNDEF");
    }
  }

  // Each name alone on the camera and current: its value and a list of it,
  // or, for a name the reverse table lacks, nothing listed.
  void eachNameBack() {
    for (const std::string& name : offered) {
      SCOPED_TRACE("alone: " + name);
      describe({name}, 0);
      IKUFeature* f = selectionFeature(r->id);
      EXPECT_TRUE(camera->refresh_feature(f, nullptr));
      const seltable::Back* b = backOf(name);
      EXPECT_EQ(intOf(first(f)), b ? b->value : unlisted(name));
      EXPECT_EQ(listOf(f), b ? std::vector<int>{b->value} : std::vector<int>{});
    }
  }

  // Every name on the camera: the list in the row's order with one member
  // per alias group, the value of each current entry, the notification,
  // the enabled flag, and whether unreadable entries are read at all.
  void fullRefresh() {
    std::vector<std::string> walk = offered;
    if (o.O == 0) std::reverse(walk.begin(), walk.end());  // entry node names run backwards
    std::vector<int> list;
    std::set<std::string> listedNames;
    std::set<int> groupsSeen;
    for (const std::string& name : walk) {
      const seltable::Back* b = backOf(name);
      if (!b) continue;
      if (b->group && !groupsSeen.insert(b->group).second) continue;
      list.push_back(b->value);
      listedNames.insert(name);
    }
    for (const std::string& name : offered) {
      SCOPED_TRACE("current: " + name);
      describe(offered, indexOf(name), true, true);
      korvahost::EnableNotices::clear();
      nodes->port.traces.clear();
      IKUFeature* f = selectionFeature(r->id);
      EXPECT_TRUE(camera->refresh_feature(f, nullptr));
      EXPECT_EQ(intOf(first(f)), listedNames.count(name) ? backOf(name)->value : unlisted(name));
      EXPECT_EQ(listOf(f), list);
      bool enabled = true;
      for (const char* n : r->notEnabledWhile) enabled = enabled && name != n;
      EXPECT_EQ(stateOf(f).enabled, notified(enabled));
      EXPECT_EQ(notices(r->id), expectedNotices(enabled));
      // Filtering by access mode never asks an unavailable entry for its name.
      bool askedHidden = false;
      for (const auto& t : nodes->port.traces)
        askedHidden = askedHidden || t.text.find("E000") != std::string::npos;
      EXPECT_EQ(askedHidden, o.F == 0);
    }
  }

  // The node offered but unavailable, current on its first entry.
  void unusableNode() {
    SCOPED_TRACE("unavailable node");
    describe(offered, 0, false);
    IKUFeature* f = selectionFeature(r->id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    const bool enabled = o.E == 1;
    if (o.G == 0) {
      std::vector<int> list;
      std::set<int> groupsSeen;
      std::vector<std::string> walk = offered;
      if (o.O == 0) std::reverse(walk.begin(), walk.end());
      for (const std::string& name : walk) {
        const seltable::Back* b = backOf(name);
        if (b && (!b->group || groupsSeen.insert(b->group).second)) list.push_back(b->value);
      }
      EXPECT_EQ(intOf(first(f)), kUntouched);  // the current entry cannot be read
      EXPECT_EQ(listOf(f), list);
    } else if (o.R == 2) {
      EXPECT_EQ(intOf(first(f)), o.V == 1 ? -1 : kUntouched);
      EXPECT_EQ(listOf(f), std::vector<int>{});
    } else {
      EXPECT_EQ(intOf(first(f)), kUntouched);
      EXPECT_EQ(listOf(f), std::vector<int>{99});
    }
    if (o.G == 1 && o.R == 0) {
      EXPECT_TRUE(s.available && s.enabled);  // the state as it was
      EXPECT_EQ(notices(r->id), std::vector<bool>{});
    } else {
      EXPECT_TRUE(s.implemented);
      EXPECT_FALSE(s.available);
      EXPECT_EQ(s.enabled, notified(enabled));
      EXPECT_EQ(notices(r->id), expectedNotices(enabled));
    }
  }

  // The description without the node: the write sends nothing and answers
  // the read's result (traced where the row says so); the refresh stores
  // the cleared state.
  void missingNode() {
    SCOPED_TRACE("missing node");
    std::vector<EnumEntry> e;
    for (size_t i = 0; i < offered.size(); ++i) e.push_back({offered[i].c_str(), offered[i].c_str(), int(i)});
    install(enumXml("SomethingElse", e), 0);
    korvahost::TraceSink::clear();
    IKUFeature* f = selectionFeature(r->id);
    EXPECT_EQ(write(f, r->write.front().value), KORVA_OK);
    EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), has(seltable::kTracedWhenMissing) ? 1u : 0u);

    korvahost::EnableNotices::clear();
    f = selectionFeature(r->id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_FALSE(s.implemented || s.available);
    EXPECT_EQ(s.locked, has(seltable::kMissingLocked));
    EXPECT_EQ(s.enabled, notified(false));
    EXPECT_EQ(notices(r->id), expectedNotices(false));
    EXPECT_EQ(intOf(first(f)), o.R == 2 && o.V == 1 ? -1 : kUntouched);
    EXPECT_EQ(listOf(f), o.R == 2 ? std::vector<int>{} : std::vector<int>{99});
  }

  const seltable::Row* r = nullptr;
  Opts o;
  std::vector<seltable::Back> back;
  std::vector<std::string> offered;
  std::vector<std::string> symbols;
  std::vector<std::string> entryNodes;
};

}  // namespace camtest
