// Camera features of one group: output pulses, the retrigger time, timers
// and pulse-width modulators.  Built from constants alone: nothing of the
// camera is read, so every camera gets the same tree until the refresh
// fills it.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {
// A short name for the identifier value id. The selectors below use it both for the current value
// and for the list entries.
constexpr KORVA_ValueId kIdentifier = KORVA_VALUEID_IDENTIFIER;

// The three timebase selectors share their value and list texts.
ValueRow timebase() {
  // The current value and the list entries both carry the identifier id, and the value starts at
  // 0. The pulse delay, pulse width and retrigger time each have a timebase selector built from
  // this.
  return selector(kIdentifier, "Current selected line.", kIdentifier,
                  "Array with supported line identifiers for current selected input line.")
      .setInt(0);
}
// The three clock-rate dividers share their value text.
ValueRow clockrateDivider() { return rangedInt("clock rate divider").setInt(0); }
// A ranged integer in "ticks" that starts at 0; the delay, width and retrigger-time features use
// it with their own value name.
ValueRow ticks(const char* name) { return rangedInt(name, "ticks").setInt(0); }
}  // namespace

// Each case builds a feature from fixed texts and rows only, so its values stay at these starting
// settings until the refresh. The default case returns whatever featureWithoutCase gives.
bool CGigeCameraBase::createPulseTimerFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    // Output pulses.
    case KORVA_FEATUREID_CAMERA_PULSEDELAY:
      return buildFeature({id, "Set the pulse delay in ticks of an output line.", {ticks("delay time in ticks")}}, out);
    case KORVA_FEATUREID_CAMERA_PULSEDELAYTIMEBASE:
      return buildFeature({id, "Set the timebase of delay time. See definition of KORVA_Line.", {timebase()}}, out);
    case KORVA_FEATUREID_CAMERA_PULSEDELAYCLOCKRATEDIVIDER:
      return buildFeature({id, "Set the clockrate divider of timebase.", {clockrateDivider()}}, out);
    case KORVA_FEATUREID_CAMERA_PULSEWIDTH:
      return buildFeature({id, "Set the pulse width of an output line.", {ticks("pulse width in ticks")}}, out);
    case KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE:
      return buildFeature({id, "Set the timebase of pulse width. See definition of KORVA_Line.", {timebase()}}, out);
    case KORVA_FEATUREID_CAMERA_PULSEWIDTHCLOCKRATEDIVIDER:
      return buildFeature({id, "Set the clockrate divider of pulse width timebase.", {clockrateDivider()}}, out);
    // The gate selector starts at 0, like the timebase selectors.
    case KORVA_FEATUREID_CAMERA_GATECONTROL:
      return buildFeature(
          {id,
           "Control the line output gate. See definition of KORVA_LineGate.",
           {selector(kIdentifier, "Current state of the line gate.", kIdentifier, "Array with supported gate states.")
                .setInt(0)}},
          out);

    // Retrigger.
    case KORVA_FEATUREID_CAMERA_RETRIGGERTIME:
      return buildFeature({id,
                           "Set the retrigger time. Only when using the trigger source KORVA_TRIGGERSOURCE_RETRIGGER.",
                           {ticks("retrigger time in ticks")}},
                          out);
    case KORVA_FEATUREID_CAMERA_RETRIGGERTIMETIMEBASE:
      return buildFeature({id, "Set the timebase of retrigger time. See definition of KORVA_Line.", {timebase()}}, out);
    case KORVA_FEATUREID_CAMERA_RETRIGGERTIMECLOCKRATEDIVIDER:
      return buildFeature({id, "Set the clockrate divider of retrigger time.", {clockrateDivider()}}, out);

    // Timers.
    case KORVA_FEATUREID_CAMERA_TIMERSELECTOR:
      // Unlike the timebase, gate and PWM selectors, this selector gets no setInt, so its starting
      // value is whatever selector() leaves.
      return buildFeature({id,
                           "Supported timers.",
                           {selector(kIdentifier, "Set the current timer", kIdentifier,
                                     "Array with available timers (See KORVA_Timers).")}},
                          out);
    // Duration and delay both start at 4, in the unit "us".
    case KORVA_FEATUREID_CAMERA_TIMERDURATION:
      return buildFeature({id, "Controls the timer duration in us.", {rangedInt("timer duration", "us").setInt(4)}},
                          out);
    case KORVA_FEATUREID_CAMERA_TIMERDELAY:
      return buildFeature({id, "Controls the timer delay in us.", {rangedInt("timer delay", "us").setInt(4)}}, out);
    case KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE:
      return buildFeature({id,
                           "Supported trigger sources for the selected timer.",
                           {selector(kIdentifier, "Set the current trigger source", kIdentifier,
                                     "Array with available trigger sources (See KORVA_TriggerSource).")}},
                          out);
    // The whole row, description included, comes from activationRow for this id, so no texts are
    // written here.
    case KORVA_FEATUREID_CAMERA_TIMERTRIGGERACTIVATION:
      return buildFeature(activationRow(id), out);

    // Pulse-width modulators: the last four act on the one the selector names.
    case KORVA_FEATUREID_CAMERA_PWMSELECTOR:
      // The selected PWM starts at 0. The enable, frequency, duty-cycle and overpower features
      // that follow act on whichever PWM this value names.
      return buildFeature({id,
                           "Selector for the PWM to control.",
                           {selector(kIdentifier, "The PWM selector of Type KORVA_PWM.", kIdentifier,
                                     "Array with available PWM's. (See KORVA_PWM).")
                                .setInt(0)}},
                          out);
    // Enable starts as false, like the flip switches.
    case KORVA_FEATUREID_CAMERA_PWMENABLE:
      return buildFeature(
          {id, "On/Off switch for the previously selected PWM.", {switchValue("Enable PWM").setBool(false)}}, out);
    case KORVA_FEATUREID_CAMERA_PWMFREQUENCY:
      // Frequency, duty cycle and the overpower threshold are ranged floats with no starting
      // value, unlike the integer rows above. Each gets its unit ("Hz" or "percent") as the second
      // argument.
      return buildFeature(
          {id, "Controls the frequency of the previously selected PWM.", {rangedFloat("pwm frequency value", "Hz")}},
          out);
    case KORVA_FEATUREID_CAMERA_PWMDUTYCYCLE:
      return buildFeature({id,
                           "Controls the duty cycle of the previously selected PWM.",
                           {rangedFloat("pwm duty cycle value", "percent")}},
                          out);
    case KORVA_FEATUREID_CAMERA_PWMOVERPOWERTHRESHOLD:
      return buildFeature({id,
                           "Controls the overpower threshold of the previously selected PWM.",
                           {rangedFloat("overpower threshold value", "percent")}},
                          out);

    // This is reached by any id without a case here, including ids that belong to other groups.
    default:
      return featureWithoutCase(id);
  }
}
