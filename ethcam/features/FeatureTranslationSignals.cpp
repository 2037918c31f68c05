// Signal selections: the trigger, timer and counter sources and activations,
// the line and output selections, the temperature sensor and the sequencer
// outputs.  Each id is one descriptor (FeatureSelection.h).
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureSelection.h"

namespace featuretr {
namespace {

// --- trigger sources (KORVA_TriggerSource) ---

constexpr Name kSourceWrite[] = {
    {0, "Software"},        {1, "Line0"},         {2, "Line1"},      {3, "Line2"},       {4, "Line3"},
    {5, "Line4"},           {6, "Line5"},         {7, "Line6"},      {8, "Line7"},       {10, "Action1"},
    {11, "Action2"},        {12, "Action3"},      {13, "Action4"},   {31, "ExposureStart"},
    {32, "ExposureEnd"},    {33, "FrameStart"},   {34, "FrameEnd"},  {35, "TriggerSkipped"},
    {100, "All"},           {101, "Off"},
};
// Tried when the camera rejects the first name; every other value is
// retried as "UNDEF".
constexpr Name kSourceAlternative[] = {{0, "SoftwareTrigger"}, {10, "ActionCmd"}, {100, "SoftwareAndLine0"}};

// Alias groups of the reverse tables.
constexpr unsigned char kSoftware = 1, kAction = 2, kAll = 3;

// Entries every reverse table shares. Both software names map to 0 and share the alias group
// kSoftware.
#define KORVA_SOURCE_COMMON                                                                                     \
  {1, "Line0"}, {2, "Line1"}, {3, "Line2"}, {4, "Line3"}, {5, "Line4"}, {6, "Line5"}, {7, "Line6"},            \
      {8, "Line7"}, {11, "Action2"}, {12, "Action3"}, {13, "Action4"}, {31, "ExposureStart"},                   \
      {32, "ExposureEnd"}, {33, "FrameStart"}, {34, "FrameEnd"}, {35, "TriggerSkipped"}, {101, "Off"},          \
      {0, "Software", kSoftware}, {0, "SoftwareTrigger", kSoftware}

// 201 and 436: every alias.
constexpr Name kSourceReverse[] = {KORVA_SOURCE_COMMON,
                                   {10, "Action1", kAction},
                                   {10, "ActionCmd", kAction},
                                   {100, "All", kAll},
                                   {100, "SoftwareAndLine0", kAll}};
// 423: "Action1" and "All" only.
constexpr Name kTimerSourceReverse[] = {KORVA_SOURCE_COMMON, {10, "Action1"}, {100, "All"}};
// 431: both action names, "All" only.
constexpr Name kCounterSourceReverse[] = {KORVA_SOURCE_COMMON,
                                          {10, "Action1", kAction},
                                          {10, "ActionCmd", kAction},
                                          {100, "All"}};
#undef KORVA_SOURCE_COMMON

// --- activations (KORVA_Activation), both directions ---

constexpr Name kActivation[] = {
    {0, "StateHigh"}, {1, "StateLow"}, {2, "RisingEdge"}, {3, "FallingEdge"}, {4, "AnyEdge"},
};

// Cameras below the spec level with the bit of value 2 take the edges the
// other way round: 2 writes "FallingEdge" and 3 "RisingEdge".  The refresh
// reads them back unexchanged.
bool exchangeEdges(Call& c, int* v, int*) {
  // When the bit of value 2 in mSpecLevel is clear, 2 and 3 swap and every other value passes
  // unchanged. Level 5 turns 2 into 3, written as "FallingEdge", while level 6 leaves it at 2. The
  // hook always lets the write go on.
  if ((c.camera.mSpecLevel & 2) == 0) {
    if (*v == 2)
      *v = 3;
    else if (*v == 3)
      *v = 2;
  }
  return true;
}
// Only the TriggerActivation row carries these hooks; the timer, counter and line activations
// write their edges unchanged.
const SelectionHooks kTriggerActivationHooks = {exchangeEdges, nullptr, nullptr, nullptr};

// --- lines and outputs ---

constexpr Name kFlashPolarity[] = {{0, "highActiv"}, {1, "lowActiv"}};

// Values 0 to 15 map to Line0 to Line15 in both directions.
constexpr Name kLines[] = {
    {0, "Line0"},   {1, "Line1"},   {2, "Line2"},   {3, "Line3"},   {4, "Line4"},   {5, "Line5"},
    {6, "Line6"},   {7, "Line7"},   {8, "Line8"},   {9, "Line9"},   {10, "Line10"}, {11, "Line11"},
    {12, "Line12"}, {13, "Line13"}, {14, "Line14"}, {15, "Line15"},
};

constexpr Name kLineMode[] = {{0, "Output"}, {1, "Input"}};
// The line mode's value is 1 for "Input" and 0 for anything else, an
// unreadable entry included.
int lineModeOf(const std::string& current) { return current == "Input" ? 1 : 0; }
// The compare is exact: "Output", "input" and an empty text all give 0.
const SelectionHooks kLineModeHooks = {nullptr, nullptr, lineModeOf, nullptr};

// The values are sparse, and the same table serves writing and reading, so a name missing here can
// be neither written nor read back.
constexpr Name kLineSource[] = {
    {0, "UserOutput0"},       {1, "UserOutput1"},        {2, "UserOutput2"},       {3, "UserOutput3"},
    {4, "UserOutput4"},       {5, "UserOutput5"},        {6, "UserOutput6"},       {7, "UserOutput7"},
    {32, "PWM0"},             {33, "PWM1"},              {34, "PWM2"},             {35, "PWM3"},
    {90, "SequenceExposure"}, {100, "ExposureActive"},   {110, "ReadoutActive"},   {120, "TriggerReady"},
    {121, "TriggerOverlapped"}, {122, "TriggerSkipped"}, {131, "Line0"},           {132, "Line1"},
    {133, "Line2"},           {134, "Line3"},            {141, "Timer1Active"},    {142, "Timer2Active"},
    {143, "Timer3Active"},    {144, "Timer4Active"},     {199, "FrameActive"},     {200, "TransferActive"},
    {202, "SequencerOutput0"}, {203, "SequencerOutput1"}, {204, "SequencerOutput2"}, {205, "SequencerOutput3"},
    {206, "SequencerOutput4"}, {207, "SequencerOutput5"}, {208, "SequencerOutput6"}, {209, "SequencerOutput7"},
    {256, "Off"},
};

constexpr Name kUserOutputs[] = {
    {0, "UserOutput0"}, {1, "UserOutput1"}, {2, "UserOutput2"}, {3, "UserOutput3"},
    {4, "UserOutput4"}, {5, "UserOutput5"}, {6, "UserOutput6"}, {7, "UserOutput7"},
};

constexpr Name kLinePotential[] = {{0, "Intern"}, {1, "Extern"}};

// Shared by the timebase tables: InternClock is 64, and lines and rotary encoders keep their own
// numbers.
#define KORVA_TIMEBASE_COMMON                                                                                  \
  {64, "InternClock"}, {0, "Line0"}, {1, "Line1"}, {2, "Line2"}, {3, "Line3"}, {4, "Line4"}, {5, "Line5"},     \
      {6, "Line6"}, {7, "Line7"}, {8, "Line8"}, {9, "Line9"}, {10, "Line10"}, {11, "Line11"}, {12, "Line12"}, \
      {13, "Line13"}, {14, "Line14"}, {15, "Line15"}, {101, "RotaryEncoder0"}, {102, "RotaryEncoder1"},        \
      {103, "RotaryEncoder2"}, {104, "RotaryEncoder3"}
constexpr Name kTimebase[] = {KORVA_TIMEBASE_COMMON};
// Only the pulse width timebase also offers LineDelay, as 65.
constexpr Name kPulseWidthTimebase[] = {KORVA_TIMEBASE_COMMON, {65, "LineDelay"}};
#undef KORVA_TIMEBASE_COMMON

constexpr Name kGateControl[] = {{0, "Closed"}, {1, "PulseControled"}, {2, "ReTrigger"}, {3, "IPSControled"}};

// --- temperature sensor and sequencer outputs ---

constexpr Name kTemperatureSensors[] = {
    {0, "Sensor0"}, {1, "Sensor1"}, {2, "Sensor2"}, {3, "Sensor3"}, {4, "InHouse"},
};

// A camera without the selector but with one temperature reading offers the
// single sensor 0.
int temperatureWithoutSelector(Call& c) {
  // Without a CurrentTemperature node, the feature is stored as not implemented, unavailable,
  // unlocked and disabled. With the node, its state is read, and only an implemented and available
  // reading sets the value to 0 and hands 0 as the single entry to handList.
  CGenicamNode* reading = c.findNamed("CurrentTemperature");
  if (!reading) {
    c.state.implemented = false;
    c.state.available = false;
    c.state.locked = false;
    c.state.enabled = false;
    c.feature->setState(&c.state);
    c.camera.update_featurestate_enable(c.feature, true);
    return KORVA_OK;
  }
  c.node = reading;
  c.readState(false);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  c.value->setInt(0);
  handList(c.value, {0});
  c.feature->setState(&c.state);
  c.camera.update_featurestate_enable(c.feature, true);
  return KORVA_OK;
}
const SelectionHooks kTemperatureHooks = {nullptr, temperatureWithoutSelector, nullptr, nullptr};

constexpr Name kSequencerOutputs[] = {
    {0, "SequencerOutput0"}, {1, "SequencerOutput1"}, {2, "SequencerOutput2"}, {3, "SequencerOutput3"},
    {4, "SequencerOutput4"}, {5, "SequencerOutput5"}, {6, "SequencerOutput6"}, {7, "SequencerOutput7"},
};

// The empty alternative table of every row whose write names have no fallback.
constexpr Names kNone{};
constexpr ResultRule kRead = ResultRule::kGetter;  // the read's result
constexpr ResultRule kOne = ResultRule::kOwnOk;    // 1 of its own

// Each row gives the feature id, the node name, the write, alternative and reverse name tables,
// the option string, the result rule, flags and hooks. Only the three source rows that take writes
// through kSourceAlternative have fallback names, only FlashPolarity carries kTracedWhenMissing,
// and only TriggerActivation and KuSequencerIO answer with kOne.
const Selection kSignals[] = {
    // Trigger, timer and counter signals.
    {KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, "TriggerSource", names(kSourceWrite), names(kSourceAlternative),
     names(kSourceReverse), options("G1 R2 E0 F1 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, "TriggerActivation", names(kActivation), kNone, names(kActivation),
     options("G1 R2 E0 F0 O0 V1 N0"), kOne, 0, &kTriggerActivationHooks},
    {KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE, "TimerTriggerSource", names(kSourceWrite),
     names(kSourceAlternative), names(kTimerSourceReverse), options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_TIMERTRIGGERACTIVATION, "TimerTriggerActivation", names(kActivation), kNone,
     names(kActivation), options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTEREVENTSOURCE, "CounterEventSource", names(kSourceWrite),
     names(kSourceAlternative), names(kCounterSourceReverse), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTEREVENTACTIVATION, "CounterEventActivation", names(kActivation), kNone,
     names(kActivation), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE, "CounterResetSource", names(kSourceWrite),
     names(kSourceAlternative), names(kSourceReverse), options("G0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERRESETACTIVATION, "CounterResetActivation", names(kActivation), kNone,
     names(kActivation), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},

    // Lines and outputs.
    {KORVA_FEATUREID_CAMERA_FLASHACTIVATION, "FlashPolarity", names(kFlashPolarity), kNone, names(kFlashPolarity),
     options("G1 R2 E0 F0 O0 V0 N0"), kRead, kTracedWhenMissing, nullptr},
    {KORVA_FEATUREID_CAMERA_LINESELECTOR, "LineSelector", names(kLines), kNone, names(kLines),
     options("G1 R1 E1 F0 O1 V0 N2"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEMODE, "LineMode", names(kLineMode), kNone, names(kLineMode),
     options("G1 R0 E0 F0 O0 N1"), kRead, 0, &kLineModeHooks},
    {KORVA_FEATUREID_CAMERA_LINESOURCE, "LineSource", names(kLineSource), kNone, names(kLineSource),
     options("G0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_USEROUTPUTSELECTOR, "UserOutputSelector", names(kUserOutputs), kNone,
     names(kUserOutputs), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEPOTENTIAL, "LinePotential", names(kLinePotential), kNone, names(kLinePotential),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEACTIVATION, "LineActivation", names(kActivation), kNone, names(kActivation),
     options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE, "LineDelayTimebase", names(kTimebase), kNone, names(kTimebase),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEDELAYTIMEBASE, "PulseDelayTimebase", names(kTimebase), kNone, names(kTimebase),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE, "PulseWidthTimebase", names(kPulseWidthTimebase), kNone,
     names(kPulseWidthTimebase), options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_GATECONTROL, "GateControl", names(kGateControl), kNone, names(kGateControl),
     options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_RETRIGGERTIMETIMEBASE, "ReTriggerTimeTimebase", names(kTimebase), kNone,
     names(kTimebase), options("G1 R0 E0 F0 O0 V0 N0"), kRead, 0, nullptr},

    // Temperature sensor; sequencer outputs.
    {KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR, "DeviceTemperatureSelector", names(kTemperatureSensors), kNone,
     names(kTemperatureSensors), options("G1 R0 E0 F0 O0 V0 N1"), kRead, 0, &kTemperatureHooks},
    {KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS, "KuSequencerIO", names(kSequencerOutputs), kNone,
     names(kSequencerOutputs), options("G1 R0 E0 F0 O0 V0 N1"), kOne, 0, nullptr},
};

}  // namespace

// The group is built from kSignals on the first call and kept in a function-local static; later
// calls return copies of that same group.
RowGroup signalRows() {
  static const RowGroup group = selectionGroup(kSignals);
  return group;
}

}  // namespace featuretr
