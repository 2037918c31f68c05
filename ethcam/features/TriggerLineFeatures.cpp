// Camera features of one group: trigger, flash, the digital lines and the
// user outputs.  Built from constants alone: nothing of the camera is read,
// so every camera gets the same tree until the refresh fills it.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {
constexpr KORVA_ValueId kIdentifier = KORVA_VALUEID_IDENTIFIER;
constexpr KORVA_ValueId kValue = KORVA_VALUEID_VALUE;

// The debouncer times count microseconds from 0 to 5000 in steps of 1,
// whatever limits the camera reports.
ValueRow debouncerTime(const char* name) {
  // The row starts at 0, which is the lower bound, so a freshly built row already holds a value
  // inside its 0 to 5000 microsecond range with step 1.
  return rangedInt(name, "microseconds")
      .setInt(0)
      .bounds(Init::ofInt(0), Init::ofInt(5000), Init::ofInt(1), Init::ofInt(0));
}

// 348 and 352 share their texts.
constexpr const char* kLineBitsDescription = "Current line state of all available lines in a bitfield.";
// Both text constants are used by the LINESTATEALL row and by the USEROUTPUTVALUEALL row, so
// editing either constant changes both rows at once.
constexpr const char* kLineBitsName =
    "A bit field, which represents the current state of lines. The number of valid LSB's is determind by the number "
    "of lines.";
}  // namespace

// For an id in this group, the method returns whatever buildFeature gives for that row, with the
// feature written through out. Any other id goes to featureWithoutCase, and that call's result is
// returned. Every row is made from literals and the helpers above, so the same id always builds
// the same row.
bool CGigeCameraBase::createTriggerLineFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    // Trigger.
    case KORVA_FEATUREID_CAMERA_TRIGGER:
      // This is one of only two rows here that get disabledState; the other is TRIGGERSW. The
      // trigger switch starts at false.
      return buildFeature(
          {id, "trigger functionality", {switchValue("Enable trigger").setBool(false)}, disabledState()}, out);
    case KORVA_FEATUREID_CAMERA_TRIGGERSOURCE:
      // The current source and the list of available sources are both placed under kValue, so the
      // selector uses one id for both parts.
      return buildFeature(
          {id,
           "different sources for trigger input with a selection list: see KORVA_TriggerSource",
           {selector(kValue, "Source number to set.", kValue, "Array with available trigger sources.").setInt(0)}},
          out);
    case KORVA_FEATUREID_CAMERA_TRIGGERSW:
      return buildFeature({id, "software trigger", {command("special mode one push action")}, disabledState()}, out);
    case KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION:
      // The descriptions are only "-", but the row still starts with selection 0 like the other
      // initialised selectors.
      return buildFeature({id, "-", {selector(kValue, "-", kValue, "-").setInt(0)}}, out);
    case KORVA_FEATUREID_CAMERA_TRIGGERDELAY:
      // The delay is counted in us and starts at 0. Unlike the debouncer rows, it is given no
      // fixed bounds here.
      return buildFeature({id,
                           "Set the trigger delay in us, dependent on the selected trigger source.",
                           {rangedInt("Trigger delay.", "us").setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_TRIGGERDEVICECONFIGMODE:
      return buildFeature(
          {id, "Enable the camera/trigger device config mode.", {switchValue("on off switch.").setBool(false)}}, out);

    // Flash.
    case KORVA_FEATUREID_CAMERA_FLASH:
      // This is the only switch in this method with no initial value set; the other switches start
      // at false.
      return buildFeature({id, "Flash feature: with on/off switch.", {switchValue("on off switch")}}, out);
    case KORVA_FEATUREID_CAMERA_FLASHACTIVATION:
      // The current activation is under kIdentifier while the list of modes is under kValue, and
      // no initial selection is set.
      return buildFeature({id,
                           "Activation of flash with the selection list KORVA_Activation.",
                           {selector(kIdentifier, "flash activation identifier in enum KORVA_Activation", kValue,
                                     "array with supported flash activation modies (see KORVA_Activation structure)")}},
                          out);

    // Lines.
    case KORVA_FEATUREID_CAMERA_LINESELECTOR:
      // Both parts use kIdentifier and start at selection 0. LINEMODE, LINESOURCE,
      // LINEDELAYTIMEBASE and USEROUTPUTSELECTOR repeat this same pattern.
      return buildFeature({id,
                           "Selector for the physical line (or pin) for the input/output signal.",
                           {selector(kIdentifier, "The line selector of Type KORVA_Line.", kIdentifier,
                                     "Array with available line's. (See KORVA_Lines).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEMODE:
      return buildFeature({id,
                           "Select the line mode.",
                           {selector(kIdentifier, "Set the current line mode.", kIdentifier,
                                     "Array with available message states (See KORVA_LineMode).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEDEBOUNCERHIGHTIME:
      // The description is empty, unlike that of the low time.
      return buildFeature({id,
                           "",
                           {debouncerTime("The absolute value of the selected line debouncer time in microseconds "
                                          "for switch from low to high.")}},
                          out);
    // The low time uses the same debouncerTime bounds as the high time; only the description and
    // the value text differ.
    case KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME:
      return buildFeature({id,
                           "Linedebouncer low",
                           {debouncerTime("The absolute value of the selected line debouncer time in microseconds "
                                          "for switch from high to low.")}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINESTATE:
      // A single int starting at 0. The LINESTATEALL row below also uses plainInt, but with the
      // shared bit field texts.
      return buildFeature({id, "Current state of signal.", {plainInt("Current state.", 0)}}, out);
    case KORVA_FEATUREID_CAMERA_LINESTATEALL:
      return buildFeature({id, kLineBitsDescription, {plainInt(kLineBitsName, 0)}}, out);
    case KORVA_FEATUREID_CAMERA_LINESOURCE:
      return buildFeature({id,
                           "Source signal for output line.",
                           {selector(kIdentifier, "Set the current line source.", kIdentifier,
                                     "Array with available line sources (See KORVA_LineOutputSource ).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEPOTENTIAL:
      // Both parts are under kIdentifier, like the other line selectors, but here no initial
      // selection is set.
      return buildFeature({id,
                           "Controls the line potential of the previously selected line.",
                           {selector(kIdentifier, "Current line potential.", kIdentifier,
                                     "Array with available line potential's. (See KORVA_LinePotential).")}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEACTIVATION:
      // This row comes from activationRow rather than a literal, so its texts and ids are changed
      // in that helper.
      return buildFeature(activationRow(id), out);
    // The delay is built directly through value as an int scalar in ticks, starting at 0.
    // withRange is called without bounds, unlike debouncerTime, which fixes 0 to 5000.
    case KORVA_FEATUREID_CAMERA_LINEDELAY:
      // A delay, yet under the value id IDENTIFIER.
      return buildFeature({id,
                           "Set the delay time in ticks of an input line.",
                           {value(kIdentifier, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "delay time in ticks", "ticks")
                                .setInt(0)
                                .withRange()}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE:
      return buildFeature({id,
                           "Set the timebase of delay time. See definition of KORVA_Line.",
                           {selector(kIdentifier, "Current selected line.", kIdentifier,
                                     "Array with supported line identifiers for current selected input line.")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEDELAYCLOCKRATEDIVIDER:
      // No unit string is passed here, unlike the trigger delay and the debouncer rows, and the
      // divider starts at 0.
      return buildFeature({id, "Set the clockrate divider of timebase.", {rangedInt("clock rate divider").setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_LINEINVERTER:
      return buildFeature({id, "Invert a output line.", {switchValue("on off switch.").setBool(false)}}, out);

    // User outputs.
    case KORVA_FEATUREID_CAMERA_USEROUTPUTSELECTOR:
      return buildFeature({id,
                           "Selector for user output bits. This feature also returns the number of useroutputs.",
                           {selector(kIdentifier, "Selector for user output bits.", kIdentifier,
                                     "Array with available user outputs (See KORVA_UserOutput ).")
                                .setInt(0)}},
                          out);
    case KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE:
      // An int value given its initial through the bool setter.
      return buildFeature(
          {id, "Set a single user output bit value.", {plainInt("User output bit value.", 0).setBool(false)}}, out);
    case KORVA_FEATUREID_CAMERA_USEROUTPUTVALUEALL:
      // The name and description texts are the same as those of LINESTATEALL, through the two
      // shared constants.
      return buildFeature({id, kLineBitsDescription, {plainInt(kLineBitsName, 0)}}, out);

    default:
      // Ids outside the trigger, flash, line and user output cases end up here.
      return featureWithoutCase(id);
  }
}
