// Camera features of one group: image processing and the sensor (device
// temperatures, Lab gains and offsets, read-out, look-up table, gamma,
// distance measuring, high dynamic range, filters, device clock).  Built
// from constants alone: nothing of the camera is read, so every camera gets
// the same tree until the refresh fills it.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {
constexpr KORVA_ValueId kIdentifier = KORVA_VALUEID_IDENTIFIER;
constexpr KORVA_ValueId kValue = KORVA_VALUEID_VALUE;

ValueRow labGain(const char* name) { return rangedFloat(name).setFloat(1.0f); }
ValueRow labOffset(const char* name) { return rangedInt(name).setInt(0); }
}  // namespace

bool CGigeCameraBase::createImageProcessingFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    // Temperatures.
    case KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR:
      return buildFeature(
          {id, "temperature sensor(s)", {selector(kValue, "temperature sensor selector", kValue, "-").setInt(0)}}, out);
    case KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR:
      return buildFeature({id, "temperature", {rangedFloat("current temperature", "C")}}, out);
    case KORVA_FEATUREID_CAMERA_OVERHEATTEMPERATURE:
      return buildFeature({id, "critical temperature", {rangedFloat("critical temperature", "C")}}, out);

    // Gains and offsets of the Lab colour space.
    case KORVA_FEATUREID_CAMERA_GAINL:
      return buildFeature(
          {id, "Set the gain factor in 'L' direction for Lab color space.", {labGain("Gain factor in 'L' direction.")}},
          out);
    case KORVA_FEATUREID_CAMERA_GAINA:
      return buildFeature(
          {id, "Set the gain factor in 'A' direction for Lab color space.", {labGain("Gain factor in 'A' direction.")}},
          out);
    case KORVA_FEATUREID_CAMERA_GAINB:
      return buildFeature(
          {id, "Set the gain factor in 'B' direction for Lab color space.", {labGain("Gain factor in 'B' direction.")}},
          out);
    case KORVA_FEATUREID_CAMERA_OFFSETL:
      return buildFeature(
          {id, "Set the offset in 'L' direction for Lab color space.", {labOffset("Offset in 'L' direction.")}}, out);
    case KORVA_FEATUREID_CAMERA_OFFSETA:
      return buildFeature(
          {id, "Set the offset in 'A' direction for Lab color space.", {labOffset("Offset in 'A' direction.")}}, out);
    case KORVA_FEATUREID_CAMERA_OFFSETB:
      return buildFeature(
          {id, "Set the offset in 'B' direction for Lab color space.", {labOffset("Offset in 'B' direction.")}}, out);

    // Read-out.
    case KORVA_FEATUREID_CAMERA_READOUTTIME:
      return buildFeature({id, "Readout time of camera in ms.", {plainInt("Readout time of camera in ms.", 0, "ms")}},
                          out);
    case KORVA_FEATUREID_CAMERA_READOUTMODE:
      // The only list of the group whose parameter list has a name.
      return buildFeature(
          {id,
           "Readout mode feature with selection list KORVA_ReadoutMode",
           {value(kIdentifier, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Readout mode identifier")
                .withList(kValue, "Array with supported readout modies (see KORVA_ReadoutMode structure).",
                          "Parameter list.")}},
          out);

    // Look-up table and gamma.
    case KORVA_FEATUREID_CAMERA_LUTSELECTOR:
      return buildFeature({id,
                           "Select the current look up table.",
                           {selector(kValue, "look up table selector", kIdentifier,
                                     "Array with supported look up table types (see KORVA_LookUpTable).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LUTENABLE:
      return buildFeature({id, "Enable the current look up table.", {switchValue("On/Off switch")}}, out);
    case KORVA_FEATUREID_CAMERA_LUTVALUE:
      // The table and the index into it, both ranged, neither set.
      return buildFeature({id,
                           "The look up table.",
                           {value(kValue, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "Look up table.").withRange(),
                            value(KORVA_VALUEID_INDEX, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                                  "Current selector in the look up table array.")
                                .withRange()}},
                          out);
    case KORVA_FEATUREID_CAMERA_GAMMA:
      return buildFeature({id, "gamma", {rangedFloat("gamma value", "factor")}}, out);

    // Distance measuring.
    case KORVA_FEATUREID_CAMERA_AMPLITUDETHRESHOLD:
      return buildFeature({id,
                           "Controls the distance amplitude threshold of the distance data.",
                           {rangedInt("distance amplitude threshold")}},
                          out);
    case KORVA_FEATUREID_CAMERA_MODULATIONFREQUENCY:
      return buildFeature(
          {id,
           "Supported modulation frequencys.",
           {selector(kIdentifier, "Set the current modulation frequencys", kIdentifier,
                     "Array with available modulation frequencys (See KORVA_ToFModulationFrequency).")}},
          out);

    // High dynamic range.
    case KORVA_FEATUREID_CAMERA_HDRENABLE:
      return buildFeature({id, "OnOff Switch for HDR mode.", {switchValue("OnOff switch")}}, out);
    case KORVA_FEATUREID_CAMERA_HDRINDEX:
      return buildFeature(
          {id,
           "The current image to use for HDR mode.",
           {value(KORVA_VALUEID_INDEX, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "image number").withRange()}},
          out);
    case KORVA_FEATUREID_CAMERA_HDRPARAMETERSELECTOR:
      return buildFeature({id,
                           "Supported HDR parameter.",
                           {selector(kIdentifier, "Set the current HDR parameter", kIdentifier,
                                     "Array with available HDR parameter (See KORVA_HDRParameter).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_HDRPARAMETERVALUE:
      return buildFeature(
          {id, "Controls the HDR parameter specified by HDRParameterSelector.", {rangedFloat("HDR parameter value")}},
          out);

    // Filters.
    case KORVA_FEATUREID_CAMERA_FILTERSELECTOR:
      return buildFeature({id,
                           "Supported filter.",
                           {selector(kIdentifier, "Set the current filter.", kIdentifier,
                                     "Array with available filter (See KORVA_Filter).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_FILTERENABLE:
      return buildFeature(
          {id, "On/Off switch for the selected filter.", {switchValue("On/Off switch.").setBool(false)}}, out);

    // Device clock.
    case KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR:
      return buildFeature({id,
                           "Selects the clock frequency to access from the device.",
                           {selector(kValue, "device clock selector", kValue, "-").setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY:
      // A frequency with the temperatures' unit text.
      return buildFeature(
          {id, "Returns the frequency in Hertz of the selected Clock.", {rangedFloat("current frequency", "C")}}, out);

    default:
      return featureWithoutCase(id);
  }
}
