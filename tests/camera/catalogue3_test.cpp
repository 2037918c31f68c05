// The trigger, line, pulse, timer, PWM, image-processing, sensor,
// acquisition, sequencer, counter, event and action-sender features as the
// host receives them: the rows that leave their shape, the layouts the
// feature write and refresh rely on, independence from the camera, and the
// whole list of a camera that offers everything.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "feature_probe.h"
#include "feature_steps.h"
#include "host/korvahost.h"

using namespace camtest;

namespace {

// The ids of these groups.
const std::set<int> kGroupIds = {
    // Trigger, flash, lines and user outputs.
    200, 201, 202, 203, 212, 365, 220, 225, 343, 344, 345, 346, 347, 348, 349, 363, 366, 367, 368, 369, 389, 350,
    351, 352,
    // Pulses, retrigger, timers and PWM.
    379, 380, 381, 382, 383, 384, 385, 386, 387, 388, 420, 421, 422, 423, 424, 519, 520, 521, 522, 523,
    // Image processing and sensor.
    274, 275, 276, 282, 283, 284, 285, 286, 287, 340, 615, 359, 360, 361, 362, 364, 415, 402, 403, 405, 404, 418,
    419, 616, 617,
    // Acquisition and sequencer (start and statistic belong to every camera's first features).
    252, 255, 299, 301, 333, 334, 335, 336, 337, 338, 341, 342, 524, 525, 526, 533, 1102, 1103, 1148, 1149,
    // Events, action sender and counters.
    353, 354, 373, 374, 375, 376, 377, 378, 430, 431, 432, 433, 434, 435, 436, 437, 438, 439,
};

// Keeps the ids of the set in the order of kFeatureStepOrder, so builds follow the order that
// array gives. An id in the set but absent from kFeatureStepOrder is dropped without notice. Each
// kept id appears as often as kFeatureStepOrder names it.
std::vector<int> inStepOrder(const std::set<int>& ids) {
  std::vector<int> out;
  for (int id : kFeatureStepOrder)
    if (ids.count(id)) out.push_back(id);
  return out;
}

// Looks an id up among a camera's built features. The result code of getFeature is ignored, so a
// null return is the only sign that the id is missing; f starts null for that reason. The tests
// here never free what it returns.
IKUFeature* find(IKUBasicAPI* cam, int id) {
  IKUFeature* f = nullptr;
  cam->getFeature(static_cast<KORVA_FeatureId>(id), &f);
  return f;
}

// Frees a feature's tree through DeleteFeatureTree. unique_ptr calls it only for a non-null
// pointer, so a refused build leaves nothing to free.
struct TreeDeleter {
  void operator()(IKUFeature* f) const { CGigeCameraBase::DeleteFeatureTree(f); }
};
using Owned = std::unique_ptr<IKUFeature, TreeDeleter>;

// One feature built directly, outside any list.
Owned buildOne(CGigeCamera_QKT* cam, int id) {
  IKUFeature* f = nullptr;
  // Returned as Owned, so an ASSERT that leaves a test early still frees the tree. A refused id is
  // recorded by EXPECT_TRUE and yields an empty Owned.
  EXPECT_TRUE(cam->createKorvaFeature(static_cast<KORVA_FeatureId>(id), &f)) << id;
  return Owned(f);
}

// Collects the texts of the trace lines recorded for this camera at exactly the given level, in
// the order TraceSink returns them. Lines at any other level are skipped.
std::vector<std::string> traces(IKUBasicAPI* cam, int level) {
  std::vector<std::string> out;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam))
    if (line.level == level) out.push_back(line.text);
  return out;
}

// Four range sub-values, created and left unset, below a value at depth 1.
std::string bare(const std::string& idTypeKind) {
  // The text passed in includes the kind, so one helper serves scalars and large arrays alike. For
  // example, bare("VALUE int scalar") gives four lines like `    min VALUE int scalar "" ""
  // unset`, and bare("POSX int largearray") gives the defect-pixel ranges.
  std::string out;
  for (const char* role : {"min", "max", "next", "prev"})
    out += std::string("    ") + role + " " + idTypeKind + " \"\" \"\" unset\n";
  return out;
}

// A description whose Root category names every node the list asks about,
// each as a placeholder, and defines GainSelector with an available "Blue".
std::string everyNodeDescription() {
  // Each name becomes one pFeature entry of the Root category. GainSelector is added separately
  // because it is the only node given a real definition.
  static const char* const kNames[] = {
      "AcquisitionAbort",
      "AcquisitionFrameRate",
      "AcquisitionPause",
      "AcquisitionResume",
      "AcquisitionStart",
      "AcquisitionStop",
      "ActionCommandAckIPAddress",
      "ActionCommandAckTimeout",
      "ActionCommandRetrys",
      "AmplitudeThreshold",
      "BlackLevelRaw",
      "BrightnessCorrection",
      "CounterDuration",
      "CounterEventActivation",
      "CounterEventSource",
      "CounterReset",
      "CounterResetActivation",
      "CounterResetSource",
      "CounterSelector",
      "CounterStatus",
      "CounterValue",
      "CounterValueAtReset",
      "CurrentTemperature",
      "DefectPixelCorrection",
      "DefectPixelListEntryActive",
      "DeviceClockFrequency",
      "DeviceClockSelector",
      "DeviceScanType",
      "DeviceTemperature",
      "DeviceTemperatureSelector",
      "EventNotification",
      "EventSelector",
      "ExposureAuto",
      "ExposureAutoTimeAbsMax",
      "ExposureAutoTimeAbsMin",
      "ExposureDelaySecondExposure",
      "ExposureDelayThirdExposure",
      "ExposureMode",
      "ExposureTime",
      "ExposureTimeAbs",
      "ExposureTimePart1",
      "ExposureTimePart2",
      "ExposureTimePart3",
      "FilterSelector",
      "Filterenable",
      "Flash",
      "FlashPolarity",
      "FrameCounter",
      "Gain",
      "GainA",
      "GainAuto",
      "GainAutoBalance",
      "GainAutoFactorMax",
      "GainAutoFactorMin",
      "GainB",
      "GainFactor",
      "GainL",
      "Gamma",
      "GateControl",
      "GevSCFTD",
      "HDREnable",
      "HDRIndex",
      "HDRPotential",
      "HDRPotentialAbs",
      "KuSequencerEnable",
      "KuSequencerExposure",
      "KuSequencerGain",
      "KuSequencerIO",
      "KuSequencerLoops",
      "KuSequencerPWMDutycycle",
      "KuSequencerRunOnce",
      "KuSequencerSetSelector",
      "KuSequencerStart",
      "LUTEnable",
      "LUTSelector",
      "LUTValue",
      "LineActivation",
      "LineDebouncerHighTimeAbs",
      "LineDebouncerLowTimeAbs",
      "LineDelay",
      "LineDelayClockrateDivider",
      "LineDelayTimebase",
      "LineInverter",
      "LineMode",
      "LinePotential",
      "LineSelector",
      "LineSource",
      "LineStatus",
      "LineStatusAll",
      "ModulationFrequency",
      "OffsetA",
      "OffsetB",
      "OffsetL",
      "OverheatTemperature",
      "PWMDutycycle",
      "PWMEnable",
      "PWMFrequency",
      "PWMOverpowerThreshold",
      "PWMSelector",
      "PayloadSize",
      "PixelFormat",
      "PulseDelay",
      "PulseDelayClockrateDivider",
      "PulseDelayTimebase",
      "PulseWidth",
      "PulseWidthClockrateDivider",
      "PulseWidthTimebase",
      "ReTriggerTime",
      "ReTriggerTimeClockrateDivider",
      "ReTriggerTimeTimebase",
      "ReadOutTime",
      "ReadoutMode",
      "ReverseX",
      "ReverseY",
      "ScalingHorizontal",
      "ScalingVertical",
      "SensorDigitizationTaps",
      "TDActionCommandSelector",
      "TDDeviceKey",
      "TDGroupKey",
      "TestImageSelector",
      "TimerDelay",
      "TimerDuration",
      "TimerSelector",
      "TimerTriggerActivation",
      "TimerTriggerSource",
      "TrackAndTraceReset",
      "TriggerActivation",
      "TriggerDelay",
      "TriggerDelayAbs",
      "TriggerDeviceConfigMode",
      "TriggerMode",
      "TriggerSoftware",
      "TriggerSource",
      "UserOutputSelector",
      "UserOutputValue",
      "UserOutputValueAll",
      "UserSetDefaultSelector",
      "UserSetLoad",
      "UserSetSave",
      "UserSetSelector",
      "WhiteBalance",
  };
  // GainSelector goes first, then every name in array order.
  std::string root = "<pFeature>GainSelector</pFeature>";
  for (const char* n : kNames) root += std::string("<pFeature>") + n + "</pFeature>";
  // The second text defines GainSelector as an Enumeration with entries All (value 0) and Blue
  // (value 3) and a current value of 0.
  return description(root,
                     "<Enumeration Name=\"GainSelector\">"
                     "<EnumEntry Name=\"All\"><Value>0</Value></EnumEntry>"
                     "<EnumEntry Name=\"Blue\"><Value>3</Value></EnumEntry>"
                     "<Value>0</Value></Enumeration>\n");
}

// Writes upper-case hex without prefix or padding, for the address and length in the description
// URL: 0x10000 gives "10000", and a length of 300 gives "12C". Thirty-two bytes hold the 16 digits
// of any 64-bit value plus the terminator.
std::string hexText(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

}  // namespace

// Fixture for this file. It adds the build of a camera whose description names every node the
// tests ask about.
class CatalogueThree : public CameraTest {
 protected:
  // A camera whose description names every node, with every capability bit
  // the list asks about and the platform marker (the fixture's device
  // reports GigE Vision 1.1).
  CGigeCamera_QKT* buildEverything() {
    // The address where the description bytes are placed. The URL written below names the same
    // address through hexText, so the two always agree.
    constexpr uint32_t kDescAt = 0x10000;
    const std::string xml = everyNodeDescription();
    // Capability register: the user-name and serial bits plus two further bits, all set together.
    dev.regs[0x0934] = kCapUserName | kCapSerial | (1u << 29) | (1u << 6);
    // First description URL: a local file name, then address and length in hex, separated by
    // semicolons, for example Local:cam.xml;10000;<length>. The length is taken from the XML text
    // itself, so it always matches the bytes written next.
    putUrl(0x0200, "Local:cam.xml;" + hexText(kDescAt) + ";" + hexText(xml.size()));
    putBytes(kDescAt, xml);
    Identity id;
    // The spec info text with the marker. The test that builds all features expects
    // mPlatformMarker to be set after this build.
    id.specInfo = "QV7 platform";
    // The registers and description bytes are written before build(), so the camera it creates
    // reads them.
    return build(id);
  }
};

// The rows that leave their shape, as the host dump shows them right after
// construction: states, fixed ranges, setters of another type, value ids,
// units, initial values and the hand-built chains.
TEST_F(CatalogueThree, RowsThatLeaveTheirShape) {
  // Ranges of four unset sub-values under a VALUE int or float scalar, reused by many rows below.
  const std::string intRange = bare("VALUE int scalar");
  const std::string floatRange = bare("VALUE float scalar");
  struct Row {
    int id;
    std::string dump;
  };
  // Each row is the complete dump of one feature built alone. The comments inside group the rows
  // by how they leave the usual shape.
  const Row rows[] = {
      // Created disabled.
      {200,
       "200 KORVA_FEATUREID_CAMERA_TRIGGER \"trigger functionality\" state 8 +implemented +available -locked -enabled\n"
       "  ONOFF bool scalar \"Enable trigger\" \"\" setBool false\n"},
      {202,
       "202 KORVA_FEATUREID_CAMERA_TRIGGERSW \"software trigger\" state 8 +implemented +available -locked -enabled\n"
       "  EXECUTE int scalar \"special mode one push action\" \"\" setInt 1\n"},
      {252,
       "252 KORVA_FEATUREID_CAMERA_TESTPATTERN \"Testpattern\" state 8 +implemented +available -locked -enabled\n"
       "  ONOFF bool scalar \"OnOff Switch\" \"\" setBool false\n"
       "  IDENTIFIER int scalar \"Identifier\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"array with supported test pattern (see KORVA_TestPattern structure)\" \"\" "
       "unset\n"},
      {435,
       "435 KORVA_FEATUREID_CAMERA_COUNTERRESET \"Does a software reset of the selected counter and starts it.\" "
       "state 8 +implemented +available -locked -enabled\n"
       "  EXECUTE int scalar \"One push action.\" \"\" setInt 0\n"},
      // Fixed ranges; 345 without a description.
      {345,
       "345 KORVA_FEATUREID_CAMERA_LINEDEBOUNCERHIGHTIME \"\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"The absolute value of the selected line debouncer time in microseconds for switch from "
       "low to high.\" \"microseconds\" setInt 0\n"
       "    min VALUE int scalar \"\" \"\" setInt 0\n"
       "    max VALUE int scalar \"\" \"\" setInt 5000\n"
       "    next VALUE int scalar \"\" \"\" setInt 1\n"
       "    prev VALUE int scalar \"\" \"\" setInt 0\n"},
      {346,
       "346 KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME \"Linedebouncer low\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  VALUE int scalar \"The absolute value of the selected line debouncer time in microseconds for switch from "
       "high to low.\" \"microseconds\" setInt 0\n"
       "    min VALUE int scalar \"\" \"\" setInt 0\n"
       "    max VALUE int scalar \"\" \"\" setInt 5000\n"
       "    next VALUE int scalar \"\" \"\" setInt 1\n"
       "    prev VALUE int scalar \"\" \"\" setInt 0\n"},
      {341,
       "341 KORVA_FEATUREID_CAMERA_DEFECTPIXELLIST \"\" state 8 +implemented +available -locked +enabled\n"
       "  POSX int largearray \"X coordinate of defect pixels.\" \"\" unset\n" +
           bare("POSX int largearray") + "  POSY int largearray \"Y coordinate of defect pixels.\" \"\" unset\n" +
           bare("POSY int largearray") +
           "  ONOFF bool largearray \"On/Off switch to mark a pixel as defect pixel. Is true it is used for pixel "
           "correction.\" \"\" unset\n"
           "  INDEX int scalar \"Current selector in the coordinates arrays.\" \"\" unset\n"
           "    min INDEX int scalar \"\" \"\" setInt 0\n"
           "    max INDEX int scalar \"\" \"\" setInt 255\n"
           "    next INDEX int scalar \"\" \"\" setInt 1\n"
           "    prev INDEX int scalar \"\" \"\" setInt 0\n"},
      // Setters and value ids.
      {351,
       "351 KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE \"Set a single user output bit value.\" state 8 +implemented "
       "+available -locked +enabled\n"
       "  VALUE int scalar \"User output bit value.\" \"\" setBool false\n"},
      {367,
       "367 KORVA_FEATUREID_CAMERA_LINEDELAY \"Set the delay time in ticks of an input line.\" state 8 +implemented "
       "+available -locked +enabled\n"
       "  IDENTIFIER int scalar \"delay time in ticks\" \"ticks\" setInt 0\n" +
           bare("IDENTIFIER int scalar")},
      {335,
       "335 KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE \"Hardware supported sequnce of image aquisition. Use this "
       "function to select the run mode of sequencer.\" state 8 +implemented +available -locked +enabled\n"
       "  SELECTION int scalar \"\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list SELECTION int array \"Array with supported sequencer run modes.\" \"\" unset\n"},
      {533,
       "533 KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS \"Hardware supported sequnce of image aquisition. Use this "
       "function to select the outputs which were set by sequencer.\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  SELECTION int scalar \"\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list SELECTION int array \"Array with supported sequencer outputs.\" \"\" unset\n"},
      {201,
       "201 KORVA_FEATUREID_CAMERA_TRIGGERSOURCE \"different sources for trigger input with a selection list: see "
       "KORVA_TriggerSource\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"Source number to set.\" \"\" setInt 0\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"Array with available trigger sources.\" \"\" unset\n"},
      {203,
       "203 KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION \"-\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"-\" \"\" setInt 0\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"-\" \"\" unset\n"},
      {225,
       "225 KORVA_FEATUREID_CAMERA_FLASHACTIVATION \"Activation of flash with the selection list KORVA_Activation.\" "
       "state 8 +implemented +available -locked +enabled\n"
       "  IDENTIFIER int scalar \"flash activation identifier in enum KORVA_Activation\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"array with supported flash activation modies (see KORVA_Activation "
       "structure)\" \"\" unset\n"},
      {274,
       "274 KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR \"temperature sensor(s)\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  VALUE int scalar \"temperature sensor selector\" \"\" setInt 0\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"-\" \"\" unset\n"},
      {615,
       "615 KORVA_FEATUREID_CAMERA_READOUTMODE \"Readout mode feature with selection list KORVA_ReadoutMode\" state "
       "8 +implemented +available -locked +enabled\n"
       "  IDENTIFIER int scalar \"Readout mode identifier\" \"\" unset\n"
       "    params VALUE parameterlist list \"Parameter list.\" \"\" unset\n"
       "      list VALUE int array \"Array with supported readout modies (see KORVA_ReadoutMode structure).\" \"\" "
       "unset\n"},
      {616,
       "616 KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR \"Selects the clock frequency to access from the device.\" "
       "state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"device clock selector\" \"\" setInt 0\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list VALUE int array \"-\" \"\" unset\n"},
      // Units.
      {275,
       "275 KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR \"temperature\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  VALUE float scalar \"current temperature\" \"C\" unset\n" +
           floatRange},
      {276,
       "276 KORVA_FEATUREID_CAMERA_OVERHEATTEMPERATURE \"critical temperature\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  VALUE float scalar \"critical temperature\" \"C\" unset\n" +
           floatRange},
      {617,
       "617 KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY \"Returns the frequency in Hertz of the selected Clock.\" "
       "state 8 +implemented +available -locked +enabled\n"
       "  VALUE float scalar \"current frequency\" \"C\" unset\n" +
           floatRange},
      {340,
       "340 KORVA_FEATUREID_CAMERA_READOUTTIME \"Readout time of camera in ms.\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  VALUE int scalar \"Readout time of camera in ms.\" \"ms\" setInt 0\n"},
      {362,
       "362 KORVA_FEATUREID_CAMERA_GAMMA \"gamma\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE float scalar \"gamma value\" \"factor\" unset\n" +
           floatRange},
      {522,
       "522 KORVA_FEATUREID_CAMERA_PWMDUTYCYCLE \"Controls the duty cycle of the previously selected PWM.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE float scalar \"pwm duty cycle value\" \"percent\" unset\n" +
           floatRange},
      {521,
       "521 KORVA_FEATUREID_CAMERA_PWMFREQUENCY \"Controls the frequency of the previously selected PWM.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE float scalar \"pwm frequency value\" \"Hz\" unset\n" +
           floatRange},
      {379,
       "379 KORVA_FEATUREID_CAMERA_PULSEDELAY \"Set the pulse delay in ticks of an output line.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE int scalar \"delay time in ticks\" \"ticks\" setInt 0\n" +
           intRange},
      {525,
       "525 KORVA_FEATUREID_CAMERA_SEQUENCEREXPOSURE \"Controls the exposure for the current parameterset.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE int scalar \"exposure time\" \"microseconds\" unset\n" +
           intRange},
      // Initial values: 4, none, 0.
      {421,
       "421 KORVA_FEATUREID_CAMERA_TIMERDURATION \"Controls the timer duration in us.\" state 8 +implemented "
       "+available -locked +enabled\n"
       "  VALUE int scalar \"timer duration\" \"us\" setInt 4\n" +
           intRange},
      {422,
       "422 KORVA_FEATUREID_CAMERA_TIMERDELAY \"Controls the timer delay in us.\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  VALUE int scalar \"timer delay\" \"us\" setInt 4\n" +
           intRange},
      {434,
       "434 KORVA_FEATUREID_CAMERA_COUNTERVALUEATRESET \"Reads the value of the selected counter when it was reset "
       "by a trigger or by an explicit CounterReset command.\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"counter value at reset\" \"\" setInt 4\n" +
           intRange},
      {438,
       "438 KORVA_FEATUREID_CAMERA_COUNTERDURATION \"Sets the duration (or number of events) before the CounterEnd "
       "event is generated.\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"counter duration\" \"us\" setInt 4\n" +
           intRange},
      {420,
       "420 KORVA_FEATUREID_CAMERA_TIMERSELECTOR \"Supported timers.\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  IDENTIFIER int scalar \"Set the current timer\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list IDENTIFIER int array \"Array with available timers (See KORVA_Timers).\" \"\" unset\n"},
      {423,
       "423 KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE \"Supported trigger sources for the selected timer.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  IDENTIFIER int scalar \"Set the current trigger source\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list IDENTIFIER int array \"Array with available trigger sources (See KORVA_TriggerSource).\" \"\" "
       "unset\n"},
      {424,
       "424 KORVA_FEATUREID_CAMERA_TIMERTRIGGERACTIVATION \"Set the activation state of an input line. See "
       "definition of KORVA_Activation.\" state 8 +implemented +available -locked +enabled\n"
       "  IDENTIFIER int scalar \"Line activation.\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list IDENTIFIER int array \"Array with supported line activation identifiers for current selected "
       "input line.\" \"\" unset\n"},
      {433,
       "433 KORVA_FEATUREID_CAMERA_COUNTERVALUE \"Controls the counter value.\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  VALUE int scalar \"counter value\" \"\" unset\n" +
           intRange},
      {430,
       "430 KORVA_FEATUREID_CAMERA_COUNTERSELECTOR \"Supported counters.\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  IDENTIFIER int scalar \"Set the current counter\" \"\" unset\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list IDENTIFIER int array \"Array with available counters (See KORVA_Counters).\" \"\" unset\n"},
      {353,
       "353 KORVA_FEATUREID_CAMERA_EVENTSELECTOR \"This feature returns all available message id's.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  IDENTIFIER int scalar \"The message selector of Type KORVA_Message.\" \"\" setInt 0\n"
       "    params VALUE parameterlist list \"\" \"\" unset\n"
       "      list IDENTIFIER int array \"Array with available message id's. (See KORVA_MessageId).\" \"\" unset\n"},
      {282,
       "282 KORVA_FEATUREID_CAMERA_GAINL \"Set the gain factor in 'L' direction for Lab color space.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE float scalar \"Gain factor in 'L' direction.\" \"\" setFloat 1\n" +
           floatRange},
      // The chains built by hand.
      {361,
       "361 KORVA_FEATUREID_CAMERA_LUTVALUE \"The look up table.\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  VALUE int largearray \"Look up table.\" \"\" unset\n" +
           bare("VALUE int largearray") +
           "  INDEX int scalar \"Current selector in the look up table array.\" \"\" unset\n" +
           bare("INDEX int scalar")},
      {376,
       "376 KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST \"Offers a list with responders for every defined action "
       "command.\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"Size of Entry.\" \"\" setInt 4\n" +
           intRange + "  VALUE byte largearray \"Group of cameras to answer action command.\" \"\" unset\n"},
      {375,
       "375 KORVA_FEATUREID_CAMERA_SENDERGROUP \"Defines the camera group for an action command sender.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE int scalar \"Group key value.\" \"\" setInt -1\n"
       "  VALUE int scalar \"Group mask. Every bit defines a group. Maximum 32 groups are possible.\" \"\" setInt "
       "-1\n"},
      {255,
       "255 KORVA_FEATUREID_CAMERA_ACQUISITIONABORT \"Abort the acquisition.\" state 8 +implemented +available "
       "-locked +enabled\n"
       "  EXECUTE int scalar \"Abort acquisition.\" \"\" setInt 1\n"
       "  VALUE bool scalar \"delay time for asychron reset\" \"\" setBool false\n"},
      {301,
       "301 KORVA_FEATUREID_CAMERA_FRAMECOUNTER \"frame counter\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"software generated counter\" \"\" unset\n" +
           intRange + "  VALUE int scalar \"hardware generated frame counter\" \"\" unset\n" + intRange},
      {336,
       "336 KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET \"Hardware supported sequnce of image aquisition. Use "
       "this feature to make the sequencer ready to add a new parameter set. After that the next call of exposure "
       "and gain features add this value to parameter set.\" state 8 +implemented +available -locked +enabled\n"
       "  EXECUTE int scalar \"Execute value to make the sequencer ready for add parameter.\" \"\" setInt 1\n"
       "  NUMBER int scalar \"Number of parameter sets.\" \"\" setInt 0\n" +
           bare("NUMBER int scalar")},
      {338,
       "338 KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS \"Hardware supported sequnce of image aquisition. Use this "
       "function to get the current sequence counters.\" state 8 +implemented +available -locked +enabled\n"
       "  NUMBER int scalar \"Number of loops.\" \"\" unset\n" +
           bare("NUMBER int scalar") + "  NUMBER int scalar \"Repeat number.\" \"\" unset\n" +
           bare("NUMBER int scalar") + "  NUMBER int scalar \"Number of frames per trigger.\" \"\" unset\n" +
           bare("NUMBER int scalar")},
  };
  // A plain camera from the fixture is enough here, since each row is built directly by id.
  CGigeCamera_QKT* cam = build();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    // Built outside the camera's list and freed at the end of each iteration. ASSERT_TRUE stops
    // the test at the first refused id instead of dumping null.
    Owned f = buildOne(cam, r.id);
    ASSERT_TRUE(f);
    EXPECT_EQ(korvahost::FeatureDump::feature(f.get()), r.dump);
  }
}

// What the feature write and refresh rely on: the value chains by type and
// kind, and every selector an int scalar whose parameter list carries an
// int array.
TEST_F(CatalogueThree, LayoutsTheTranslationReliesOn) {
  // The type and kind of a value, as getInfo reports them.
  struct Shape {
    KORVA_Type type;
    KORVA_ValueType kind;
  };
  // Reads a value's info into a zero-initialised struct, with the size field set before the call.
  // A failing getInfo is recorded, but the zeroed fields are still returned and compared.
  auto info = [](IKUValue* v) {
    KORVA_ValueInfo i{};
    i.size = 308;
    EXPECT_EQ(v->getInfo(&i), KORVA_OK);
    return Shape{static_cast<KORVA_Type>(i.type), static_cast<KORVA_ValueType>(i.valueType)};
  };
  // The selector's int scalar, its parameter list and the int array in it.
  auto expectSelector = [&](IKUValue* v) {
    Shape s = info(v);
    EXPECT_EQ(s.type, KORVA_TYPE_INT);
    EXPECT_EQ(s.kind, KORVA_VALUETYPE_SCALAR);
    IKUValue* params = nullptr;
    // An ASSERT inside this lambda leaves only the lambda on failure. The calling loop then goes
    // on, so later ids are still checked.
    ASSERT_EQ(v->getParameterList(&params), KORVA_OK);
    ASSERT_NE(params, nullptr);
    s = info(params);
    EXPECT_EQ(s.type, KORVA_TYPE_PARAMETERLIST);
    EXPECT_EQ(s.kind, KORVA_VALUETYPE_LIST);
    IKUValue* list = nullptr;
    ASSERT_EQ(params->getListValue(&list), KORVA_OK);
    ASSERT_NE(list, nullptr);
    s = info(list);
    EXPECT_EQ(s.type, KORVA_TYPE_INT);
    EXPECT_EQ(s.kind, KORVA_VALUETYPE_ARRAY);
  };
  // True only when all four range sub-values exist; any null makes it false.
  auto ranged = [](IKUValue* v) { return v->getMin() && v->getMax() && v->getNextData() && v->getPrevData(); };

  CGigeCamera_QKT* cam = build();
  // Ids whose only value must be a selector. Every one gets the same three-level check: int
  // scalar, parameter list, int array.
  const int selectors[] = {201, 203, 225, 343, 344, 349, 350, 363, 366, 368, 380, 383, 385, 387, 420, 423, 424, 519,
                           274, 615, 359, 415, 405, 418, 616, 335, 533, 353, 354, 430, 431, 432, 436, 437, 439};
  for (int id : selectors) {
    SCOPED_TRACE(id);
    Owned f = buildOne(cam, id);
    ASSERT_TRUE(f);
    std::vector<IKUValue*> vs = values(f.get());
    // Exactly one value is required, so a feature with extra values fails here instead of passing
    // on its first.
    ASSERT_EQ(vs.size(), 1u);
    expectSelector(vs[0]);
  }

  {
    // 252 has two values: the on/off switch, then the pattern selector with its list.
    SCOPED_TRACE("252: a bool, then an int with the list");
    Owned f = buildOne(cam, 252);
    std::vector<IKUValue*> vs = values(f.get());
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(info(vs[0]).type, KORVA_TYPE_BOOL);
    expectSelector(vs[1]);
  }
  {
    SCOPED_TRACE("376: the ranged entry size, then the responders");
    Owned f = buildOne(cam, 376);
    std::vector<IKUValue*> vs = values(f.get());
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(info(vs[0]).type, KORVA_TYPE_INT);
    EXPECT_TRUE(ranged(vs[0]));
    EXPECT_EQ(info(vs[1]).type, KORVA_TYPE_BYTE);
    EXPECT_EQ(info(vs[1]).kind, KORVA_VALUETYPE_LARGEARRAY);
    // The responders array has no range, unlike the entry size before it.
    EXPECT_FALSE(vs[1]->getMin());
    // 99 is a sentinel: only a call that writes the count can bring it to 0, the length of an
    // array that is still empty.
    int n = 99;
    unsigned char none[4];
    vs[1]->getLargeArrayByte(none, &n);
    EXPECT_EQ(n, 0);
  }
  // Both ids carry two values. Only the second value's type and kind are checked here.
  for (int id : {301, 375}) {
    SCOPED_TRACE(id);
    Owned f = buildOne(cam, id);
    std::vector<IKUValue*> vs = values(f.get());
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(info(vs[1]).type, KORVA_TYPE_INT);
    EXPECT_EQ(info(vs[1]).kind, KORVA_VALUETYPE_SCALAR);
  }
}

// Nothing of the camera goes into these features: built for a camera without
// their nodes, twice, and in the list of a camera with every node, each id
// gives the same tree.
TEST_F(CatalogueThree, SameFeatureWhateverTheCamera) {
  // Dumps from the plain camera, kept in step order for the later comparison with the full camera.
  // This vector hides the bare() helper for the rest of the test.
  std::vector<std::pair<int, std::string>> bare;
  CGigeCamera_QKT* plain = build();
  for (int id : inStepOrder(kGroupIds)) {
    // Two builds from one camera must give equal text, so a build must not depend on anything an
    // earlier build left behind.
    Owned first = buildOne(plain, id), second = buildOne(plain, id);
    ASSERT_TRUE(first && second) << id;
    std::string dump = korvahost::FeatureDump::feature(first.get());
    EXPECT_EQ(korvahost::FeatureDump::feature(second.get()), dump) << id;
    bare.emplace_back(id, dump);
    // The four ids created disabled, the same four as the first rows of RowsThatLeaveTheirShape.
    // Every other id must be enabled.
    bool disabled = id == 200 || id == 202 || id == 252 || id == 435;
    EXPECT_NE(dump.find(disabled ? "state 8 +implemented +available -locked -enabled\n"
                                 : "state 8 +implemented +available -locked +enabled\n"),
              std::string::npos)
        << dump;
  }
  // The fixture methods are called by hand to drop the plain camera and start again from a freshly
  // set up fixture before buildEverything writes its registers.
  TearDown();
  SetUp();
  CGigeCamera_QKT* full = buildEverything();
  // The description must have been parsed; otherwise the comparison would not cover a camera that
  // has every node.
  ASSERT_TRUE(full->mGenicamParsed);
  for (const auto& b : bare) {
    // Taken from the full camera's own list. The camera keeps it, so it is not wrapped in Owned.
    IKUFeature* f = find(full, b.first);
    ASSERT_NE(f, nullptr) << b.first;
    // The text equals the plain build's, so nothing from the description's nodes shows in these
    // features.
    EXPECT_EQ(korvahost::FeatureDump::feature(f), b.second);
  }
}

// A camera offering every node, capability, GigE Vision 1.1 and the marker
// is asked for all 181 features in step order, and every one is built: no id
// refused, no case failed, and the camera counts them all.
TEST_F(CatalogueThree, AllFeaturesBuiltOnceEveryGroupIsIn) {
  // Cleared first, so traces from earlier work cannot reach the checks below.
  korvahost::TraceSink::clear();
  CGigeCamera_QKT* cam = buildEverything();
  ASSERT_TRUE(cam->mGenicamParsed);
  EXPECT_TRUE(cam->mPlatformMarker);
  IKUFeature* root = nullptr;
  ASSERT_EQ(cam->getRootFeature(&root), KORVA_OK);
  std::vector<int> built = ids(root);
  // Equality with the whole step order checks the count and the order, and that no id is missing
  // or repeated.
  EXPECT_EQ(built, std::vector<int>(std::begin(kFeatureStepOrder), std::end(kFeatureStepOrder)));
  // No camera warning and no feature error means no id was refused and no case failed.
  EXPECT_TRUE(traces(cam, KORVA_TRACE_CAMERA_WARNING).empty());
  EXPECT_TRUE(traces(cam, KORVA_TRACE_FEATURE_ERROR).empty());
  int count = 0;
  cam->getFeatureCount(&count);
  // The camera's own count must agree with the number of features the tree lists.
  EXPECT_EQ(count, static_cast<int>(built.size()));
}

// Every construction and every host call of every feature of that camera,
// failed in turn: the case reports false with one trace naming the id, and
// what it made is freed (the sanitizer's leak check at exit shows any).
TEST_F(CatalogueThree, EveryFailureInsideEveryCaseIsReported) {
  CGigeCamera_QKT* cam = buildEverything();
  IKUFeature* root = nullptr;
  ASSERT_EQ(cam->getRootFeature(&root), KORVA_OK);
  // One way to fail. arm(n) makes the n-th event of its kind fail, and counted() reports how many
  // such events were seen. Captureless lambdas convert to these function pointers.
  struct Mode {
    const char* name;
    void (*arm)(long);
    long (*counted)();
  };
  const Mode modes[] = {
      {"construction", [](long n) { korvahost::FaultInjection::failConstruction(n); },
       [] { return korvahost::FaultInjection::constructions(); }},
      {"host call", [](long n) { korvahost::FaultInjection::failCall(korvahost::FaultInjection::kAnyCall, n); },
       [] { return korvahost::FaultInjection::calls(); }},
  };
  // Every id of the full camera's list, tried once per mode.
  for (int id : ids(root)) {
    for (const Mode& m : modes) {
      long total = 0;
      {
        // A first build armed with 0 is named clean and only counts the events one build of this
        // id performs. The scope ends before the failing runs start.
        korvahost::FaultScope scope;
        m.arm(0);
        Owned clean = buildOne(cam, id);
        total = m.counted();
      }
      // An id whose build performs no event of this kind cannot be tested this way, so a zero
      // total fails the test.
      ASSERT_GT(total, 0) << id;
      // Fails each event in turn. For example, a build with three constructions runs three times,
      // failing the first, then the second, then the third.
      for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE(std::to_string(id) + " " + m.name + " " + std::to_string(n));
        // Cleared for each run, so only this run's error trace is counted.
        korvahost::TraceSink::clear();
        IKUFeature* f = nullptr;
        bool ok = true;
        {
          korvahost::FaultScope scope;
          m.arm(n);
          ok = cam->createKorvaFeature(static_cast<KORVA_FeatureId>(id), &f);
          // Checked inside the scope: the armed event must really have happened during this build.
          EXPECT_TRUE(korvahost::FaultInjection::fired());
        }
        EXPECT_FALSE(ok);
        // A build that wrongly succeeds is still freed, so the leak check at exit reports only
        // trees that a failed build left behind.
        if (ok) CGigeCameraBase::DeleteFeatureTree(f);
        std::vector<std::string> errors = traces(cam, KORVA_TRACE_FEATURE_ERROR);
        // Exactly one error trace per failed build, and its text must name the id.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0], "GigECamera::createKorvaFeature with ID:" + std::to_string(id) + " failed.");
      }
    }
  }
}
