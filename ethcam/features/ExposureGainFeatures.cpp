// Camera features of one group: exposure, gain and white-balance features.
// No node is read: values and limits arrive with the refresh, except the
// exposure family's start value (the camera's exposure time) and the white
// balance switch's enabled flag.
#include <cstdio>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {

// A selector whose current value and list both use the identifier id; the exposure and gain auto
// features differ only in the list's name.
ValueRow autoModeSelector(const char* listName) {
  return selector(KORVA_VALUEID_IDENTIFIER, "Set the current automatic mode", KORVA_VALUEID_IDENTIFIER, listName);
}

// A scalar of the given id and type with range rows attached but no limits set in them.
ValueRow rangedChannel(KORVA_ValueId id, KORVA_Type type, const char* name) {
  return value(id, type, KORVA_VALUETYPE_SCALAR, name).withRange();
}

}  // namespace

// Works in two passes over id. The first maps the six exposure identifiers to a description and
// name and builds one shared row shape for them. Every other identifier falls through to the
// second switch, and identifiers without a case there go to featureWithoutCase.
bool CGigeCameraBase::createExposureGainFeature(KORVA_FeatureId id, IKUFeature** out) {
  // The exposure family: the same value, differing in description and name.
  const char* exposureDescription = nullptr;
  // The time name is the default; only the two delay cases replace it.
  const char* exposureName = "exposure time in microseconds";
  switch (id) {
    case KORVA_FEATUREID_CAMERA_EXPOSURE:
      exposureDescription = "exposure";
      break;
    case KORVA_FEATUREID_CAMERA_EXPOSURE_PART1:
      exposureDescription = "exposure part1";
      break;
    case KORVA_FEATUREID_CAMERA_EXPOSURE_PART2:
      exposureDescription = "exposure part2";
      break;
    case KORVA_FEATUREID_CAMERA_EXPOSURE_PART3:
      exposureDescription = "exposure part3";
      break;
    case KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1:
      exposureDescription = "exposure delay1";
      exposureName = "exposure delay in microseconds";
      break;
    case KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2:
      exposureDescription = "exposure delay2";
      exposureName = "exposure delay in microseconds";
      break;
    default:
      // Every other identifier leaves exposureDescription null, which sends it on to the second
      // switch.
      break;
  }
  if (exposureDescription) {
    // No stored limits exist, so the range keeps its preset texts; only prev
    // follows the start value.  The max text stays below the start value.
    mExposureTime = 32000;
    char prev[16];
    // Example: 32000 gives prev "31999"; 16 bytes hold any int with its sign and the NUL.
    std::snprintf(prev, sizeof prev, "%d", mExposureTime - 1);
    // The bounds are passed in the order min, max, next, prev, all as data strings rather than
    // ints: "0", "1", "0" and the prev text.
    return buildFeature({id,
                         exposureDescription,
                         {rangedInt(exposureName, "microseconds")
                              .setInt(mExposureTime)
                              .bounds(Init::ofData("0"), Init::ofData("1"), Init::ofData("0"), Init::ofData(prev))}},
                        out);
  }

  switch (id) {
    case KORVA_FEATUREID_CAMERA_AGAIN:
      return buildFeature({id, "analog global gain", {rangedFloat("analog gain value")}}, out);
    case KORVA_FEATUREID_CAMERA_AOFFSET:
      return buildFeature({id, "analog global offset", {rangedInt("analog offset value")}}, out);
    case KORVA_FEATUREID_CAMERA_EXPOSUREMODE:
      return buildFeature(
          {id,
           "Use this feature to select the exposure mode",
           {selector(KORVA_VALUEID_VALUE, "exposure mode selector", KORVA_VALUEID_VALUE, "-").setInt(0)}},
          out);
    case KORVA_FEATUREID_CAMERA_EXPOSUREAUTO:
      return buildFeature({id,
                           "Supported automatic modes of auto exposure control.",
                           {autoModeSelector("Array with available auto exposure states (See KORVA_AutomaticMode).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN:
      // The start value is 32 microseconds, against 40000 for the maximum below; neither range is
      // set here.
      return buildFeature({id,
                           "Controls the minimum absolute exposure time in microseconds (us) used for auto exposure.",
                           {rangedInt("minimum").setInt(32)}},
                          out);
    case KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX:
      return buildFeature({id,
                           "Controls the maximal absolute exposure time in microseconds (us) used for auto exposure.",
                           {rangedInt("maximum").setInt(40000)}},
                          out);
    case KORVA_FEATUREID_CAMERA_GAINAUTO:
      return buildFeature({id,
                           "Supported automatic modes of auto gain control.",
                           {autoModeSelector("Array with available auto gain states (See KORVA_AutomaticMode).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_GAINAUTOMIN:
      // Gain is a factor, not decibels: the minimum starts at 1.0 and the maximum below at 4.0.
      return buildFeature({id,
                           "Controls the minimum absolute gain as factor used for auto gain.",
                           {rangedFloat("minimum").setFloat(1.0f)}},
                          out);
    case KORVA_FEATUREID_CAMERA_GAINAUTOMAX:
      return buildFeature({id,
                           "Controls the maximal absolute gain as factor used for auto gain.",
                           {rangedFloat("maximum").setFloat(4.0f)}},
                          out);
    case KORVA_FEATUREID_CAMERA_GAINAUTOBALANCE:
      return buildFeature(
          {id,
           "Sets the mode for automatic gain balancing between the sensor color channels or taps.",
           {selector(KORVA_VALUEID_IDENTIFIER, "The current mode of gain balancing.", KORVA_VALUEID_IDENTIFIER,
                     "Array with available modes for automatic gain balancing. (See KORVA_AutomaticMode).")
                .setInt(0)}},
          out);
    case KORVA_FEATUREID_CAMERA_WHITEBALANCE: {
      // The flag is set before it is copied into the state, so this feature is built enabled each
      // time; the other fields of standardState are kept.
      mWhiteBalanceEnabled = true;
      KORVA_FeatureState state = standardState();
      state.enabled = mWhiteBalanceEnabled;
      return buildFeature({id,
                           "Set Whitebalance.",
                           {switchValue("OnOff Switch."), rangedChannel(KORVA_VALUEID_RED, KORVA_TYPE_FLOAT, "red channel"),
                            rangedChannel(KORVA_VALUEID_GREEN, KORVA_TYPE_FLOAT, "green channel"),
                            rangedChannel(KORVA_VALUEID_BLUE, KORVA_TYPE_FLOAT, "blue channel")},
                           state},
                          out);
    }
    case KORVA_FEATUREID_CAMERA_DOWHITEBALANCE:
      // The command row comes first, then the ROI edges as ranged ints in the order left, top,
      // right, bottom.
      return buildFeature({id,
                           "Do Whitebalance.",
                           {command("special mode one push action."),
                            rangedChannel(KORVA_VALUEID_LEFT, KORVA_TYPE_INT, "left coordinate from ROI"),
                            rangedChannel(KORVA_VALUEID_TOP, KORVA_TYPE_INT, "top coordinate from ROI"),
                            rangedChannel(KORVA_VALUEID_RIGHT, KORVA_TYPE_INT, "right coordinate from ROI"),
                            rangedChannel(KORVA_VALUEID_BOTTOM, KORVA_TYPE_INT, "bottom coordinate from ROI")}},
                          out);
    case KORVA_FEATUREID_CAMERA_FRAMERATE:
      return buildFeature({id, "Current framerate in Herz.", {rangedFloat("Framerate")}}, out);
    case KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS:
      // The current identifier starts at 0, and the list of taps is built empty.
      return buildFeature({id,
                           "Number of digitized samples outputted simultaneously by the camera A/D conversion stage.",
                           {value(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                                  "Identifier in enum KORVA_SensorDigitizationTaps.")
                                .setInt(0)
                                .withList(KORVA_VALUEID_VALUE, "Array with supported taps.", "Parameter list")
                                .listArray({})}},
                          out);
    case KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION:
      return buildFeature({id, "brightness corection function (for binning)", {switchValue("onoff switch")}}, out);
    default:
      // Exposure identifiers never get here, because the first pass has already returned for them.
      return featureWithoutCase(id);
  }
}
