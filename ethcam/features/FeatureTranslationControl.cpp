// Selections of acquisition, image and device control: the digitization taps,
// the look-up table, filter and modulation frequency, the automatic modes,
// the timer, counter and PWM selectors, the counter status, the user sets,
// exposure and readout modes and the device clock (one descriptor each,
// FeatureSelection.h), and the test pattern, an on/off switch beside a
// selection whose pattern the camera object remembers.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureSelection.h"

namespace featuretr {
namespace {

constexpr Names kNone{};
constexpr ResultRule kRead = ResultRule::kGetter;  // the read's result
constexpr ResultRule kOne = ResultRule::kOwnOk;    // 1 of its own

// --- the test pattern ---

// The patterns; 2 has no entry, and the switch's off state is the entry
// "Off", which is no pattern.
constexpr Name kTestPatterns[] = {
    {0, "GreyHorizontalRamp"},   {1, "GreyVerticalRamp"},
    {3, "VerticalLineMoving"},   {4, "HorizontalLineMoving"},
    {5, "HorizontalAndVerticalLineMoving"},
};
constexpr Options kTestPatternWalk = options("F0 O0");

// The pattern value: the next value after the switch, carrying the list.
IKUValue* patternValue(Call& c) {
  IKUValue* next = nullptr;
  if (c.value) c.value->getNext(&next);
  return next;
}

// The switch (first value) and the pattern (next value) go to the camera: the
// node becomes "Off", or the pattern's entry.  The pattern is remembered even
// when nothing reaches the camera; a value that could not be read is
// neither remembered nor written, and the write answers the read's result.
int writeTestPattern(Call& c) {
  IKUValue* pattern = patternValue(c);
  if (!c.value || !pattern) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  bool on = false;
  int r = c.value->getBool(&on);
  if (r != KORVA_OK) return r;
  int chosen = 0;
  r = pattern->getInt(&chosen);
  if (r != KORVA_OK) return r;
  c.camera.mTestPattern = chosen;

  CGenicamNode* node = c.find();
  if (!node) return KORVA_OK;
  if (!on) {
    c.error = node->setValueString("Off");
    return KORVA_OK;
  }
  // A pattern without an entry (2, negative, above 5) is remembered for the
  // next switch-on and writes nothing.
  const char* name = entryName(names(kTestPatterns), chosen);
  if (name) c.error = node->setValueString(name);
  return KORVA_OK;
}

// The switch is on unless the camera shows "Off"; the pattern is the one the
// camera shows, else the one last chosen, else the first the camera offers.
int refreshTestPattern(Call& c) {
  IKUValue* pattern = patternValue(c);
  if (!c.value || !pattern) {
    c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - the feature lacks a value.",
                         static_cast<int>(c.id));
    return KORVA_INVALID_PARAMETER;
  }
  CGenicamNode* node = c.find();
  if (!node) {
    c.state = {8, false, false, false, false};
    c.feature->setState(&c.state);
    c.camera.update_featurestate_enable(c.feature, false);
    return KORVA_OK;
  }
  // The enabled flag serves as the switch.
  c.readState(true);
  c.state.enabled = true;
  GenicamNodeMap* map = nullptr;
  if (c.state.implemented && c.state.available) {
    if (const char* mapError = node->getEnumNodeMap(&map)) c.error = mapError;
  }
  if (!map) {
    // Unusable, or no entries to walk: the state only, the values untouched.
    if (!c.error && c.state.implemented && c.state.available) c.error = "no entry map";
    c.feature->setState(&c.state);
    c.camera.update_featurestate_enable(c.feature, c.state.enabled);
    return KORVA_OK;
  }

  std::string current;
  c.error = node->getValueString(&current);
  if (c.error) current.clear();
  const Walk w = walkEntries(*map, names(kTestPatterns), kTestPatternWalk, &current);
  if (w.limit) c.error = w.limit;
  if (w.position >= 0) c.camera.mTestPattern = w.codes[static_cast<std::size_t>(w.position)];
  if (current == "Off") c.state.enabled = false;
  if (c.camera.mTestPattern == -1) c.camera.mTestPattern = w.codes.empty() ? -1 : w.codes.front();

  c.value->setBool(c.state.enabled);
  pattern->setInt(c.camera.mTestPattern);
  handList(pattern, w.codes);
  c.feature->setState(&c.state);
  c.camera.update_featurestate_enable(c.feature, c.state.enabled);
  return KORVA_OK;
}

const Row kTestPatternRow = {KORVA_FEATUREID_CAMERA_TESTPATTERN, {"TestImageSelector"}, WriteForm::kNoCase,
                             ReadForm::kNoCase, 0, ResultRule::kOwnOk, writeTestPattern, refreshTestPattern};

// --- tables of the plain selections ---

constexpr Name kTaps[] = {{0, "One"}, {1, "Two"}, {2, "Four"}, {3, "Eight"}, {4, "Sixteen"}};
constexpr Name kLookUpTables[] = {{0, "Luminance"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
constexpr Name kAutomaticModes[] = {{0, "Off"}, {1, "Once"}, {2, "Continuous"}};
// The camera's own spelling.
constexpr Name kModulationFrequencies[] = {{0, "Frequncy1"}, {1, "Frequncy2"}, {2, "Frequncy3"},
                                           {3, "Frequncy4"}, {4, "Frequncy5"}, {5, "Frequncy6"}};
constexpr Name kFilters[] = {
    {0, "PhaseFixedPatternCompensation"}, {1, "PhaseNonLinearityCompensation"}, {2, "TemperatureCompensation"},
    {3, "InternalTimeCompensation"},      {4, "OpticalFeedbackLineCompensation"}, {5, "AdaptiveNeighborhoodFilter"},
    {6, "DeadPixelFilter"},
};
// Timers and counters count from 1; 0 has no entry.
constexpr Name kTimers[] = {{1, "Timer1"}, {2, "Timer2"}, {3, "Timer3"}, {4, "Timer4"},
                            {5, "Timer5"}, {6, "Timer6"}, {7, "Timer7"}, {8, "Timer8"}};
constexpr Name kCounters[] = {{1, "Counter1"}, {2, "Counter2"}, {3, "Counter3"}, {4, "Counter4"},
                              {5, "Counter5"}, {6, "Counter6"}, {7, "Counter7"}, {8, "Counter8"}};
constexpr Name kCounterStates[] = {{0, "CounterIdle"},
                                   {1, "CounterTriggerWait"},
                                   {2, "CounterActive"},
                                   {3, "CounterCompleted"},
                                   {4, "CounterOverflow"}};
constexpr Name kUserSets[] = {{0, "Default"}, {1, "UserSet1"}, {2, "UserSet2"}, {3, "UserSet3"}};
constexpr Name kPwms[] = {{0, "PWM0"}, {1, "PWM1"}, {2, "PWM2"}, {3, "PWM3"},
                          {4, "PWM4"}, {5, "PWM5"}, {6, "PWM6"}, {7, "PWM7"}};
constexpr Name kExposureModes[] = {{0, "Timed"}, {1, "TriggerWidth"}, {2, "TriggerControlled"}};
constexpr Name kReadoutModes[] = {{0, "Sequential"}, {1, "Overlapped"}};
constexpr Name kDeviceClocks[] = {{0, "CameraLink"}, {1, "Sensor"}, {2, "SensorDigitization"}};

// --- hooks ---

// Automatic exposure: not enabled while the camera's mode is "Off" or "Once".
void exposureAutoEnabled(Call& c, const char* name, int) {
  const std::string mode = name;
  if (mode == "Off" || mode == "Once") c.state.enabled = false;
}
const SelectionHooks kExposureAutoHooks = {nullptr, nullptr, nullptr, exposureAutoEnabled};

// Exposure mode: a value outside the table is refused, nothing written.
bool exposureModeInRange(Call&, int* v, int* result) {
  if (*v >= 0 && *v <= 2) return true;
  *result = KORVA_INVALID_PARAMETER;
  return false;
}
const SelectionHooks kExposureModeHooks = {exposureModeInRange, nullptr, nullptr, nullptr};

// Device clock without its node: the frame's preset state (locked), notified
// with true.
int deviceClockMissing(Call& c) {
  c.state = {8, false, false, true, false};
  c.feature->setState(&c.state);
  c.camera.update_featurestate_enable(c.feature, true);
  return KORVA_OK;
}
const SelectionHooks kDeviceClockHooks = {nullptr, deviceClockMissing, nullptr, nullptr};

const Selection kControlSelections[] = {
    // Image control.
    {KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS, "SensorDigitizationTaps", names(kTaps), kNone, names(kTaps),
     options("G1 R0 E0 F0 O1 V0 N1"), kOne, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_LUTSELECTOR, "LUTSelector", names(kLookUpTables), kNone, names(kLookUpTables),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_MODULATIONFREQUENCY, "ModulationFrequency", names(kModulationFrequencies), kNone,
     names(kModulationFrequencies), options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_FILTERSELECTOR, "FilterSelector", names(kFilters), kNone, names(kFilters),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},

    // Acquisition control.
    {KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, "ExposureAuto", names(kAutomaticModes), kNone, names(kAutomaticModes),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, &kExposureAutoHooks},
    {KORVA_FEATUREID_CAMERA_GAINAUTO, "GainAuto", names(kAutomaticModes), kNone, names(kAutomaticModes),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_GAINAUTOBALANCE, "GainAutoBalance", names(kAutomaticModes), kNone,
     names(kAutomaticModes), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSUREMODE, "ExposureMode", names(kExposureModes), kNone, names(kExposureModes),
     options("G1 R2 E0 F0 O0 V1 N0"), kOne, 0, &kExposureModeHooks},
    {KORVA_FEATUREID_CAMERA_READOUTMODE, "ReadoutMode", names(kReadoutModes), kNone, names(kReadoutModes),
     options("G1 R2 E0 F0 O0 V1 N0"), kRead, 0, nullptr},

    // Device control.
    {KORVA_FEATUREID_CAMERA_TIMERSELECTOR, "TimerSelector", names(kTimers), kNone, names(kTimers),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERSELECTOR, "CounterSelector", names(kCounters), kNone, names(kCounters),
     options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERSTATUS, "CounterStatus", names(kCounterStates), kNone, names(kCounterStates),
     options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_USERSETSELECTOR, "UserSetSelector", names(kUserSets), kNone, names(kUserSets),
     options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR, "UserSetDefaultSelector", names(kUserSets), kNone,
     names(kUserSets), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_PWMSELECTOR, "PWMSelector", names(kPwms), kNone, names(kPwms),
     options("G1 R1 E1 F0 O0 V0 N2"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR, "DeviceClockSelector", names(kDeviceClocks), kNone,
     names(kDeviceClocks), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, &kDeviceClockHooks},
};

}  // namespace

RowGroup controlRows() {
  static const RowGroup group = selectionGroup(kControlSelections);
  return group;
}

RowGroup testPatternRows() { return RowGroup{&kTestPatternRow, 1}; }

}  // namespace featuretr
