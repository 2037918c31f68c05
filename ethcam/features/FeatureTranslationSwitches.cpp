// Switches, commands and device information: on/off and boolean switches,
// one-push commands, the user-defined name, the scan and sensor type and the
// colour flag of the sensor.
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

// The user-defined name's field, its terminating NUL included.
constexpr int kUserNameBytes = 16;

// The frame's ending for a refresh of a feature without a first value.
int refreshLacksValue(Call& c) {
  c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - the feature lacks a value.",
                       static_cast<int>(c.id));
  return KORVA_INVALID_PARAMETER;
}

// Trigger mode and flash: a missing node also sets the value off.
int refreshOnOff(Call& c) {
  if (c.value && !c.find()) c.value->setBool(false);
  return readForm(c);
}

// Brightness correction: the on/off write without a trace when the node is
// missing; the host hears the written position on every path.
int processBrightnessCorrection(Call& c) {
  if (!c.value) return writeForm(c);  // its lacking-value ending
  bool on = false;
  const int r = c.value->getBool(&on);
  if (CGenicamNode* n = c.find()) c.error = n->setValueString(on ? "On" : "Off");
  c.camera.update_featurestate_enable(c.feature, on);
  return r;
}

// Its refresh stores the state whatever the node's state (an unusable node
// reads as off); the row's notify marker tells the host after each store.
int refreshBrightnessCorrection(Call& c) {
  if (!c.value) return readForm(c);  // its lacking-value ending
  if (!c.find()) {
    c.state = KORVA_FeatureState{8, false, false, false, false};
    c.value->setBool(false);
    c.storeState();
    return KORVA_OK;
  }
  c.readState(true);
  bool on = false;
  if (c.state.implemented && c.state.available) {
    std::string text;
    c.error = c.node->getValueString(&text);
    on = !c.error && text == "On";
  }
  c.state.enabled = on;
  c.value->setBool(on);
  c.storeState();
  return KORVA_OK;
}

// Software trigger: executes only for 1 on a present node; anything else is
// traced as a failure and answers the getter's result.
int processSoftwareTrigger(Call& c) {
  if (!c.value) return writeForm(c);
  int v = 0;
  const int r = c.value->getInt(&v);
  CGenicamNode* n = c.find();
  if (n && v == 1) {
    c.error = n->Execute();
    return r;
  }
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
  return r;
}

// Acquisition abort and track-and-trace reset: execute whatever the value;
// a camera without the node answers not available.
int processExecuteAlways(Call& c) {
  if (!c.value) return writeForm(c);
  int ignored = 0;
  const int r = c.value->getInt(&ignored);
  CGenicamNode* n = c.find();
  if (!n) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  c.error = n->Execute();
  return r;
}

// Counter reset: the standard course, the value 0 on a usable node.
int refreshCounterReset(Call& c) {
  if (!c.value || !c.find()) return readForm(c);  // lacking value, missing node
  c.readState(false);
  if (c.state.implemented && c.state.available) {
    c.value->setInt(0);
    c.storeState();
  }
  return KORVA_OK;
}

// User-defined name: a text of 0 to 15 characters.  The text is read into a
// zeroed buffer and ends inside it; a failed read sends nothing.
int processUserName(Call& c) {
  if (!c.camera.mCapUserName) {
    c.ownCode = true;
    return KORVA_NOT_SUPPORTED;
  }
  if (!c.value) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  KORVA_ValueInfo info{};
  info.size = sizeof info;
  c.value->getInfo(&info);
  int length = 0;
  const int lr = c.value->getStringLength(&length);
  if (lr != KORVA_OK) return lr;
  if (length < 1 || length > kUserNameBytes) return KORVA_INVALID_PARAMETER;
  char text[kUserNameBytes + 1] = {};
  const int r = c.value->getString(text, length);
  if (r != KORVA_OK) return r;
  text[length - 1] = '\0';
  if (CGenicamNode* n = c.find()) c.error = n->setValueString(text);
  return r;
}

int refreshUserName(Call& c) {
  if (!c.camera.mCapUserName) return KORVA_FAILED;
  if (!c.value) return refreshLacksValue(c);
  if (!c.find()) return readForm(c);  // the state-only form: flags off, stored
  c.readState(true);
  c.state.enabled = true;
  if (c.state.implemented && c.state.available) {
    std::string text;
    c.error = c.node->getValueString(&text);
    c.value->setString(text.c_str(), static_cast<int>(text.size()));
    c.storeState();
  }
  return KORVA_OK;
}

// Scan type and sensor type, compared exactly.
int scanTypeCode(const std::string& scan, const std::string& sensor) {
  struct Pair {
    const char* scan;
    const char* sensor;
    int code;
  };
  static const Pair kPairs[] = {
      {"Areascan", "CCD", 1},
      {"LineScan", "CCD", 2},
      {"Areascan", "CMOS", 3},
      {"LineScan", "CMOS", 4},
  };
  for (const Pair& p : kPairs)
    if (scan == p.scan && sensor == p.sensor) return p.code;
  return 0;
}

// The scan type's text and the sensor type's state and text; the state is
// that of "DeviceSensorType".
int refreshScanType(Call& c) {
  if (!c.value) return refreshLacksValue(c);
  c.value->setInt(0);
  CGenicamNode* scan = c.find();
  if (!scan) return KORVA_OK;
  std::string s;
  if (scan->getValueString(&s)) s.clear();  // its error is not kept
  c.readState(false);
  static const char* const kSensorType = "DeviceSensorType";
  CGenicamNode* sensor = c.findNamed(kSensorType);
  if (!sensor) {
    c.state = KORVA_FeatureState{8, false, false, false, false};
    c.storeState();
    return KORVA_OK;
  }
  c.node = sensor;
  c.readState(false);
  if (c.state.implemented && c.state.available) {
    std::string t;
    c.error = sensor->getValueString(&t);
    c.value->setInt(scanTypeCode(s, t));
    c.storeState();
  }
  return KORVA_OK;
}

// Sensor data: 2 for a colour sensor, 1 for a monochrome one; no node.
int refreshSensorData(Call& c) {
  if (!c.value) return refreshLacksValue(c);
  c.value->setInt(c.camera.mColorSensor ? 2 : 1);
  return KORVA_OK;
}

const Row kRows[] = {
    // Switches.
    {KORVA_FEATUREID_CAMERA_TRIGGER, {"TriggerMode"}, WriteForm::kOnOff, ReadForm::kOnOff, kTracedWhenMissing,
     ResultRule::kGetter, nullptr, refreshOnOff},
    {KORVA_FEATUREID_CAMERA_FLASH, {"Flash"}, WriteForm::kOnOff, ReadForm::kOnOff, kTracedWhenMissing,
     ResultRule::kGetter, nullptr, refreshOnOff},
    {KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION, {"BrightnessCorrection"}, WriteForm::kOnOff, ReadForm::kOnOff,
     kStateAlways | kNotifyOnRefresh, ResultRule::kGetter, processBrightnessCorrection, refreshBrightnessCorrection},
    {KORVA_FEATUREID_CAMERA_DEFECTPIXELCORRECTION, {"DefectPixelCorrection"}, WriteForm::kBool, ReadForm::kBool,
     kMissingKeepsLocked, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINESTATE, {"LineStatus"}, WriteForm::kWriteProtected, ReadForm::kBoolAsInt,
     kEnabledIsAvailable, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE, {"UserOutputValue"}, WriteForm::kIntAsBool, ReadForm::kBoolAsInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LUTENABLE, {"LUTEnable"}, WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter,
     nullptr, nullptr},
    // Answers 1 of its own; a failed read answers its result and sends nothing.
    {KORVA_FEATUREID_CAMERA_TRIGGERDEVICECONFIGMODE, {"TriggerDeviceConfigMode"}, WriteForm::kBool, ReadForm::kBool, 0,
     ResultRule::kOwnOk, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEINVERTER, {"LineInverter"}, WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_REVERSEX, {"ReverseX"}, WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_REVERSEY, {"ReverseY"}, WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_HDRENABLE, {"HDREnable"}, WriteForm::kBool, ReadForm::kBool, kUnguarded,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_FILTERENABLE, {"Filterenable"}, WriteForm::kBool, ReadForm::kBool, kUnguarded,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PWMENABLE, {"PWMEnable"}, WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter,
     nullptr, nullptr},

    // Commands.
    {KORVA_FEATUREID_CAMERA_TRIGGERSW, {"TriggerSoftware"}, WriteForm::kCommandIf1, ReadForm::kStateOnly,
     kStateAlways | kTracedWhenMissing, ResultRule::kGetter, processSoftwareTrigger, nullptr},
    {KORVA_FEATUREID_CAMERA_ACQUISITIONABORT, {"AcquisitionAbort"}, WriteForm::kCommandAlways, ReadForm::kStateOnly,
     kStateAlways | kMissingKeepsLocked, ResultRule::kGetter, processExecuteAlways, nullptr},
    {KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET, {"TrackAndTraceReset"}, WriteForm::kCommandAlways,
     ReadForm::kStateOnly, kStateAlways | kMissingKeepsLocked, ResultRule::kGetter, processExecuteAlways, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERRESET, {"CounterReset"}, WriteForm::kCommandIf1, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, refreshCounterReset},
    {KORVA_FEATUREID_CAMERA_USERSETSAVE, {"UserSetSave"}, WriteForm::kCommandIf1, ReadForm::kStateOnly, kStateAlways,
     ResultRule::kGetter, nullptr, nullptr},

    // Device information.
    {KORVA_FEATUREID_CAMERA_DEVICEUSERNAME, {"DeviceUserID"}, WriteForm::kNoCase, ReadForm::kStateOnly, 0,
     ResultRule::kGetter, processUserName, refreshUserName},
    {KORVA_FEATUREID_CAMERA_DEVICESCANTYPE, {"DeviceScanType"}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshScanType},
    {KORVA_FEATUREID_CAMERA_DEVICESENSORDATA, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0,
     ResultRule::kGetter, nullptr, refreshSensorData},
};

}  // namespace

RowGroup switchRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
