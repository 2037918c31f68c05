// Camera features of one group: acquisition control and sequencer (start,
// statistic, acquisition commands, test pattern, frame counter, track and
// trace, sequencer, defect pixels).  Built from constants alone: nothing of
// the camera is read, so every camera gets the same tree until the refresh
// fills it.
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {
constexpr KORVA_ValueId kValue = KORVA_VALUEID_VALUE;
constexpr KORVA_ValueId kSelection = KORVA_VALUEID_SELECTION;

// The sequencer's description texts all begin alike.
#define KORVA_SEQUENCER_TEXT "Hardware supported sequnce of image aquisition. "

ValueRow count(const char* name) {
  return value(KORVA_VALUEID_NUMBER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name).withRange();
}
// A ranged large int array of the defect pixel list.
ValueRow coordinates(KORVA_ValueId id, const char* name) {
  return value(id, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, name).withRange();
}
// An int selected among the sequencer's entries: selected value and list
// both under SELECTION, the selected value without a name.
ValueRow sequencerSelection(const char* listName) { return selector(kSelection, "", kSelection, listName); }
}  // namespace

bool CGigeCameraBase::createAcquisitionFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    case KORVA_FEATUREID_CAMERA_STATISTIC:
      return buildFeature({id,
                           "Camera statistic",
                           {command("Reset statistic.").setBool(true),
                            value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "Statistic")
                                .setArrayInt(std::vector<int>(32, 0))}},
                          out);

    case KORVA_FEATUREID_CAMERA_START:
      return buildFeature({id, "starts/stops the data transfer", {switchValue("on off switch").setBool(false)}}, out);

    // Acquisition commands.
    case KORVA_FEATUREID_CAMERA_ACQUISITIONSTART:
      return buildFeature({id, "Start the Camera.", {command("Start the Camera.")}}, out);
    case KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP:
      return buildFeature({id, "Stop the Camera.", {command("Stop the Camera.")}}, out);
    case KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE:
      return buildFeature({id, "Pause the Interface.", {command("Pause the Interface.")}}, out);
    case KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME:
      return buildFeature({id, "Resume the Interface.", {command("Resume the Interface.")}}, out);
    case KORVA_FEATUREID_CAMERA_ACQUISITIONABORT:
      return buildFeature(
          {id,
           "Abort the acquisition.",
           {command("Abort acquisition."),
            value(kValue, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "delay time for asychron reset").setBool(false)}},
          out);

    // Test pattern: a switch, then the selected pattern with its list;
    // created disabled.
    case KORVA_FEATUREID_CAMERA_TESTPATTERN:
      return buildFeature({id,
                           "Testpattern",
                           {switchValue("OnOff Switch").setBool(false),
                            selector(KORVA_VALUEID_IDENTIFIER, "Identifier", kValue,
                                     "array with supported test pattern (see KORVA_TestPattern structure)")},
                           disabledState()},
                          out);

    case KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET:
      return buildFeature({id, "Reset the Track And Trace values.", {command("Reset values.")}}, out);
    case KORVA_FEATUREID_CAMERA_FRAMECOUNTER:
      // Both counters under VALUE, told apart by their place.
      return buildFeature({id,
                           "frame counter",
                           {rangedInt("software generated counter"), rangedInt("hardware generated frame counter")}},
                          out);

    // Sequencer.
    case KORVA_FEATUREID_CAMERA_SEQUENCERENABLE:
      return buildFeature({id,
                           KORVA_SEQUENCER_TEXT "Use this feature to enable the sequencer.",
                           {switchValue("Enable switch.").setBool(false)}},
                          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERSTART:
      // A bool under VALUE, not ONOFF.
      return buildFeature(
          {id,
           KORVA_SEQUENCER_TEXT "Use this feature to start the sequencer.",
           {value(kValue, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "Set this switch to start the sequencer.")
                .setBool(false)}},
          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE:
      return buildFeature({id,
                           KORVA_SEQUENCER_TEXT "Use this function to select the run mode of sequencer.",
                           {sequencerSelection("Array with supported sequencer run modes.")}},
                          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET:
      return buildFeature(
          {id,
           KORVA_SEQUENCER_TEXT
           "Use this feature to make the sequencer ready to add a new parameter set. After that the next call of "
           "exposure and gain features add this value to parameter set.",
           {command("Execute value to make the sequencer ready for add parameter."),
            count("Number of parameter sets.").setInt(0)}},
          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET:
      return buildFeature({id,
                           KORVA_SEQUENCER_TEXT "Use this feature to reset parameter set of sequencer.",
                           {command("Reset the Sequencer parameterset.")}},
                          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS:
      return buildFeature(
          {id,
           KORVA_SEQUENCER_TEXT "Use this function to get the current sequence counters.",
           {count("Number of loops."), count("Repeat number."), count("Number of frames per trigger.")}},
          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERGAIN:
      return buildFeature(
          {id, "Controls the gain for the current parameterset.", {rangedFloat("again value", "factor")}}, out);
    case KORVA_FEATUREID_CAMERA_SEQUENCEREXPOSURE:
      return buildFeature(
          {id, "Controls the exposure for the current parameterset.", {rangedInt("exposure time", "microseconds")}},
          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE:
      return buildFeature({id,
                           "Controls the duty cycle of the previously selected PWM for the current parameterset.",
                           {rangedFloat("pwm duty cycle value", "percent")}},
                          out);
    case KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS:
      return buildFeature({id,
                           KORVA_SEQUENCER_TEXT "Use this function to select the outputs which were set by sequencer.",
                           {sequencerSelection("Array with supported sequencer outputs.")}},
                          out);

    // Defect pixels: three parallel large arrays and the index into them,
    // whose bounds are fixed whatever the camera reports.
    case KORVA_FEATUREID_CAMERA_DEFECTPIXELLIST:
      return buildFeature(
          {id,
           "",
           {coordinates(KORVA_VALUEID_POSX, "X coordinate of defect pixels."),
            coordinates(KORVA_VALUEID_POSY, "Y coordinate of defect pixels."),
            value(KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_LARGEARRAY,
                  "On/Off switch to mark a pixel as defect pixel. Is true it is used for pixel correction."),
            value(KORVA_VALUEID_INDEX, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                  "Current selector in the coordinates arrays.")
                .bounds(Init::ofInt(0), Init::ofInt(255), Init::ofInt(1), Init::ofInt(0))}},
          out);
    case KORVA_FEATUREID_CAMERA_DEFECTPIXELCORRECTION:
      return buildFeature({id, "", {switchValue("OnOff switch")}}, out);

    default:
      return featureWithoutCase(id);
  }
}

#undef KORVA_SEQUENCER_TEXT
