// The camera's host feature list: which camera features the camera offers,
// in which order, with the device's identity written into them.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {

// When a step's feature is asked for.
struct Condition {
  // kAlways always holds. kNode looks up node keys, kEntryAvailable checks one enumeration entry,
  // kFlag reads a bool member of the camera, and kVersion compares the device's GigE Vision
  // version.
  enum Kind { kAlways, kNode, kEntryAvailable, kFlag, kVersion };
  Kind kind;
  const char* first;   // node name (kNode, kEntryAvailable: the enumeration)
  const char* second;  // kNode: the alternative, looked up only without the first; kEntryAvailable: the symbolic
  // A pointer to a bool member of CGigeCameraBase, which holds applies to the camera being built.
  // It is null for every other kind.
  bool CGigeCameraBase::*flag;
};

// A condition that holds for every camera. Its fields are all null because holds reads none of
// them for kAlways.
constexpr Condition always() { return {Condition::kAlways, nullptr, nullptr, nullptr}; }
// The name (or, without it, the alternative) is a key of the user node map.
constexpr Condition node(const char* name, const char* alternative = nullptr) {
  return {Condition::kNode, name, alternative, nullptr};
}
// The enumeration's first entry with that symbolic name is available.
constexpr Condition availableEntry(const char* enumeration, const char* symbolic) {
  return {Condition::kEntryAvailable, enumeration, symbolic, nullptr};
}
// A capability flag or the platform marker of the camera.
constexpr Condition capability(bool CGigeCameraBase::*flag) { return {Condition::kFlag, nullptr, nullptr, flag}; }
// The device reported a GigE Vision version whose major and minor are both
// non-zero (1.1, 1.2; not 1.0, not 2.0).
constexpr Condition versionBothNonZero() { return {Condition::kVersion, nullptr, nullptr, nullptr}; }

// One entry of the table: the feature id to build and the condition under which it is built. Steps
// count from 1 in table order.
struct FeatureStep {
  int step;
  KORVA_FeatureId id;
  Condition when;
};

// Every camera feature, in the order the host sees them.  Step 1, the root,
// is built before the others; a camera whose root cannot be built has no
// feature list.
constexpr FeatureStep kFeatureSteps[] = {
    {1, KORVA_FEATUREID_CAMERA_GIGEREGACCESS, always()},
    {2, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME, always()},
    {3, KORVA_FEATUREID_CAMERA_GIGEMACADDRESS, always()},
    {4, KORVA_FEATUREID_CAMERA_DEVICEHOSTNR, always()},
    {5, KORVA_FEATUREID_CAMERA_DEVICEUSERNAME, capability(&CGigeCameraBase::mCapUserName)},
    {6, KORVA_FEATUREID_CAMERA_DEVICEID, capability(&CGigeCameraBase::mCapSerialNumber)},
    {7, KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME, always()},
    {8, KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS, always()},
    {9, KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO, always()},
    {10, KORVA_FEATUREID_CAMERA_DEVICEVERSION, always()},
    {11, KORVA_FEATUREID_CAMERA_DEVICEFIRMWAREVERSION, always()},
    {12, KORVA_FEATUREID_CAMERA_CONFIGFILE, always()},
    {13, KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS, always()},
    {14, KORVA_FEATUREID_CAMERA_GIGEIPCONFIGURATIONDHCP, always()},
    {15, KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT, always()},
    {16, KORVA_FEATUREID_CAMERA_GIGECCPOVERRIDE, always()},
    {17, KORVA_FEATUREID_CAMERA_DATAACCESS, always()},
    {18, KORVA_FEATUREID_CAMERA_GIGERESENDTIMEOUT, always()},
    {19, KORVA_FEATUREID_CAMERA_GIGERESENDVALUES, always()},
    {20, KORVA_FEATUREID_CAMERA_GIGEDEVICEMTU, always()},
    {21, KORVA_FEATUREID_CAMERA_STATISTIC, always()},
    {22, KORVA_FEATUREID_CAMERA_IMAGEFORMAT, always()},
    {23, KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE, always()},
    {24, KORVA_FEATUREID_CAMERA_GIGESTREAMCHANNELPACKETDELAY, always()},
    {25, KORVA_FEATUREID_CAMERA_USEINFOHEADER, always()},
    {26, KORVA_FEATUREID_CAMERA_START, always()},
    {27, KORVA_FEATUREID_CAMERA_COMMAND, always()},
    {28, KORVA_FEATUREID_CAMERA_GIGETIMESTAMP, always()},
    {29, KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE, always()},
    {30, KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND, capability(&CGigeCameraBase::mCapAction)},
    {31, KORVA_FEATUREID_CAMERA_RECEIVERGROUP, capability(&CGigeCameraBase::mCapAction)},
    {32, KORVA_FEATUREID_CAMERA_RECEIVERDEVICEKEY, capability(&CGigeCameraBase::mCapAction)},
    {33, KORVA_FEATUREID_CAMERA_GIGEMULTICAST, versionBothNonZero()},
    {34, KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST, versionBothNonZero()},
    {35, KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT, capability(&CGigeCameraBase::mCapHeartbeatDisable)},
    {36, KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE, node("PixelFormat")},
    {37, KORVA_FEATUREID_CAMERA_DEVICESENSORDATA, node("PixelFormat")},
    {38, KORVA_FEATUREID_CAMERA_TRIGGER, node("TriggerMode")},
    {39, KORVA_FEATUREID_CAMERA_TRIGGERSW, node("TriggerSoftware")},
    {40, KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, node("TriggerSource")},
    {41, KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, node("TriggerActivation")},
    {42, KORVA_FEATUREID_CAMERA_TRIGGERDELAY, node("TriggerDelayAbs", "TriggerDelay")},
    {43, KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY, node("GevSCFTD")},
    {44, KORVA_FEATUREID_CAMERA_AGAIN, node("GainFactor", "Gain")},
    {45, KORVA_FEATUREID_CAMERA_EXPOSURE, node("ExposureTimeAbs", "ExposureTime")},
    {46, KORVA_FEATUREID_CAMERA_EXPOSURE_PART1, node("ExposureTimePart1")},
    {47, KORVA_FEATUREID_CAMERA_EXPOSURE_PART2, node("ExposureTimePart2")},
    {48, KORVA_FEATUREID_CAMERA_EXPOSURE_PART3, node("ExposureTimePart3")},
    {49, KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1, node("ExposureDelaySecondExposure")},
    {50, KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2, node("ExposureDelayThirdExposure")},
    {51, KORVA_FEATUREID_CAMERA_EXPOSUREMODE, node("ExposureMode")},
    {52, KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR, node("DeviceClockSelector")},
    {53, KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY, node("DeviceClockFrequency")},
    {54, KORVA_FEATUREID_CAMERA_READOUTMODE, node("ReadoutMode")},
    {55, KORVA_FEATUREID_CAMERA_AOFFSET, node("BlackLevelRaw")},
    {56, KORVA_FEATUREID_CAMERA_FLASH, node("Flash")},
    {57, KORVA_FEATUREID_CAMERA_FLASHACTIVATION, node("FlashPolarity")},
    {58, KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, node("AcquisitionStart")},
    {59, KORVA_FEATUREID_CAMERA_TESTPATTERN, node("TestImageSelector")},
    {60, KORVA_FEATUREID_CAMERA_RESET, node("UserSetLoad")},
    {61, KORVA_FEATUREID_CAMERA_USERSETLOAD, node("UserSetLoad")},
    {62, KORVA_FEATUREID_CAMERA_USERSETSELECTOR, node("UserSetSelector")},
    {63, KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION, node("BrightnessCorrection")},
    {64, KORVA_FEATUREID_CAMERA_PARTIALSCAN, node("Width")},
    {65, KORVA_FEATUREID_CAMERA_WIDTH, node("Width")},
    {66, KORVA_FEATUREID_CAMERA_HEIGHT, node("Height")},
    {67, KORVA_FEATUREID_CAMERA_DATALENGTH, node("PayloadSize")},
    {68, KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP, node("AcquisitionStop")},
    {69, KORVA_FEATUREID_CAMERA_ACQUISITIONABORT, node("AcquisitionAbort")},
    {70, KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET, node("TrackAndTraceReset")},
    {71, KORVA_FEATUREID_CAMERA_FRAMECOUNTER, node("FrameCounter")},
    {72, KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, node("AcquisitionPause")},
    {73, KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME, node("AcquisitionResume")},
    {74, KORVA_FEATUREID_CAMERA_SEQUENCERENABLE, node("KuSequencerEnable")},
    {75, KORVA_FEATUREID_CAMERA_SEQUENCERSTART, node("KuSequencerStart")},
    {76, KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE, node("KuSequencerRunOnce")},
    {77, KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET, node("KuSequencerSetSelector")},
    {78, KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET, node("KuSequencerSetSelector")},
    {79, KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS, node("KuSequencerLoops")},
    {80, KORVA_FEATUREID_CAMERA_WHITEBALANCE, availableEntry("GainSelector", "Blue")},
    {81, KORVA_FEATUREID_CAMERA_DOWHITEBALANCE, node("WhiteBalance")},
    {82, KORVA_FEATUREID_CAMERA_READOUTTIME, node("ReadOutTime")},
    {83, KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS, node("SensorDigitizationTaps")},
    {84, KORVA_FEATUREID_CAMERA_LINESELECTOR, node("LineSelector")},
    {85, KORVA_FEATUREID_CAMERA_LINEMODE, node("LineMode")},
    {86, KORVA_FEATUREID_CAMERA_LINESTATE, node("LineStatus")},
    {87, KORVA_FEATUREID_CAMERA_LINESTATEALL, node("LineStatusAll")},
    {88, KORVA_FEATUREID_CAMERA_LINESOURCE, node("LineSource")},
    {89, KORVA_FEATUREID_CAMERA_USEROUTPUTSELECTOR, node("UserOutputSelector")},
    {90, KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE, node("UserOutputValue")},
    {91, KORVA_FEATUREID_CAMERA_USEROUTPUTVALUEALL, node("UserOutputValueAll")},
    {92, KORVA_FEATUREID_CAMERA_EVENTSELECTOR, node("EventSelector")},
    {93, KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION, node("EventNotification")},
    {94, KORVA_FEATUREID_CAMERA_LINEDEBOUNCERHIGHTIME, node("LineDebouncerHighTimeAbs")},
    {95, KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME, node("LineDebouncerLowTimeAbs")},
    {96, KORVA_FEATUREID_CAMERA_LUTSELECTOR, node("LUTSelector")},
    {97, KORVA_FEATUREID_CAMERA_LUTENABLE, node("LUTEnable")},
    {98, KORVA_FEATUREID_CAMERA_LUTVALUE, node("LUTValue")},
    {99, KORVA_FEATUREID_CAMERA_GAMMA, node("Gamma")},
    {100, KORVA_FEATUREID_CAMERA_DEFECTPIXELCORRECTION, node("DefectPixelCorrection")},
    {101, KORVA_FEATUREID_CAMERA_DEFECTPIXELLIST, node("DefectPixelListEntryActive")},
    {102, KORVA_FEATUREID_CAMERA_GAINAUTOBALANCE, node("GainAutoBalance")},
    {103, KORVA_FEATUREID_CAMERA_USERSETSAVE, node("UserSetSave")},
    {104, KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR, node("UserSetDefaultSelector")},
    {105, KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR, node("DeviceTemperatureSelector", "CurrentTemperature")},
    {106, KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR, node("CurrentTemperature", "DeviceTemperature")},
    {107, KORVA_FEATUREID_CAMERA_OVERHEATTEMPERATURE, node("OverheatTemperature")},
    {108, KORVA_FEATUREID_CAMERA_PWMSELECTOR, node("PWMSelector")},
    {109, KORVA_FEATUREID_CAMERA_PWMENABLE, node("PWMEnable")},
    {110, KORVA_FEATUREID_CAMERA_PWMFREQUENCY, node("PWMFrequency")},
    {111, KORVA_FEATUREID_CAMERA_PWMDUTYCYCLE, node("PWMDutycycle")},
    {112, KORVA_FEATUREID_CAMERA_PWMOVERPOWERTHRESHOLD, node("PWMOverpowerThreshold")},
    {113, KORVA_FEATUREID_CAMERA_SEQUENCERGAIN, node("KuSequencerGain")},
    {114, KORVA_FEATUREID_CAMERA_SEQUENCEREXPOSURE, node("KuSequencerExposure")},
    {115, KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE, node("KuSequencerPWMDutycycle")},
    {116, KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS, node("KuSequencerIO")},
    {117, KORVA_FEATUREID_CAMERA_LINEPOTENTIAL, node("LinePotential")},
    {118, KORVA_FEATUREID_CAMERA_AMPLITUDETHRESHOLD, node("AmplitudeThreshold")},
    {119, KORVA_FEATUREID_CAMERA_MODULATIONFREQUENCY, node("ModulationFrequency")},
    {120, KORVA_FEATUREID_CAMERA_FILTERSELECTOR, node("FilterSelector")},
    {121, KORVA_FEATUREID_CAMERA_FILTERENABLE, node("Filterenable")},
    {122, KORVA_FEATUREID_CAMERA_DEVICESCANTYPE, node("DeviceScanType")},
    {123, KORVA_FEATUREID_CAMERA_TRIGGERDEVICECONFIGMODE, node("TriggerDeviceConfigMode")},
    {124, KORVA_FEATUREID_CAMERA_LINEACTIVATION, node("LineActivation")},
    {125, KORVA_FEATUREID_CAMERA_LINEDELAY, node("LineDelay")},
    {126, KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE, node("LineDelayTimebase")},
    {127, KORVA_FEATUREID_CAMERA_LINEDELAYCLOCKRATEDIVIDER, node("LineDelayClockrateDivider")},
    {128, KORVA_FEATUREID_CAMERA_SENDERACTIONCOMMAND, node("TDActionCommandSelector")},
    {129, KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY, node("TDDeviceKey")},
    {130, KORVA_FEATUREID_CAMERA_SENDERGROUP, node("TDGroupKey")},
    {131, KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST, node("ActionCommandAckIPAddress")},
    {132, KORVA_FEATUREID_CAMERA_SENDERACKTIMEOUT, node("ActionCommandAckTimeout")},
    {133, KORVA_FEATUREID_CAMERA_SENDERRETRYS, node("ActionCommandRetrys")},
    {134, KORVA_FEATUREID_CAMERA_PULSEDELAY, node("PulseDelay")},
    {135, KORVA_FEATUREID_CAMERA_PULSEDELAYTIMEBASE, node("PulseDelayTimebase")},
    {136, KORVA_FEATUREID_CAMERA_PULSEDELAYCLOCKRATEDIVIDER, node("PulseDelayClockrateDivider")},
    {137, KORVA_FEATUREID_CAMERA_PULSEWIDTH, node("PulseWidth")},
    {138, KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE, node("PulseWidthTimebase")},
    {139, KORVA_FEATUREID_CAMERA_PULSEWIDTHCLOCKRATEDIVIDER, node("PulseWidthClockrateDivider")},
    {140, KORVA_FEATUREID_CAMERA_GATECONTROL, node("GateControl")},
    {141, KORVA_FEATUREID_CAMERA_RETRIGGERTIME, node("ReTriggerTime")},
    {142, KORVA_FEATUREID_CAMERA_RETRIGGERTIMETIMEBASE, node("ReTriggerTimeTimebase")},
    {143, KORVA_FEATUREID_CAMERA_RETRIGGERTIMECLOCKRATEDIVIDER, node("ReTriggerTimeClockrateDivider")},
    {144, KORVA_FEATUREID_CAMERA_LINEINVERTER, node("LineInverter")},
    {145, KORVA_FEATUREID_CAMERA_REVERSEX, node("ReverseX")},
    {146, KORVA_FEATUREID_CAMERA_REVERSEY, node("ReverseY")},
    {147, KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, node("ScalingHorizontal")},
    {148, KORVA_FEATUREID_CAMERA_SCALINGVERTICAL, node("ScalingVertical")},
    {149, KORVA_FEATUREID_CAMERA_GAINL, node("GainL")},
    {150, KORVA_FEATUREID_CAMERA_GAINA, node("GainA")},
    {151, KORVA_FEATUREID_CAMERA_GAINB, node("GainB")},
    {152, KORVA_FEATUREID_CAMERA_OFFSETL, node("OffsetL")},
    {153, KORVA_FEATUREID_CAMERA_OFFSETA, node("OffsetA")},
    {154, KORVA_FEATUREID_CAMERA_OFFSETB, node("OffsetB")},
    {155, KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, node("ExposureAuto")},
    {156, KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN, node("ExposureAutoTimeAbsMin")},
    {157, KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX, node("ExposureAutoTimeAbsMax")},
    {158, KORVA_FEATUREID_CAMERA_GAINAUTO, node("GainAuto")},
    {159, KORVA_FEATUREID_CAMERA_GAINAUTOMIN, node("GainAutoFactorMin")},
    {160, KORVA_FEATUREID_CAMERA_GAINAUTOMAX, node("GainAutoFactorMax")},
    {161, KORVA_FEATUREID_CAMERA_TIMERSELECTOR, node("TimerSelector")},
    {162, KORVA_FEATUREID_CAMERA_TIMERDURATION, node("TimerDuration")},
    {163, KORVA_FEATUREID_CAMERA_TIMERDELAY, node("TimerDelay")},
    {164, KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE, node("TimerTriggerSource")},
    {165, KORVA_FEATUREID_CAMERA_TIMERTRIGGERACTIVATION, node("TimerTriggerActivation")},
    {166, KORVA_FEATUREID_CAMERA_COUNTERSELECTOR, node("CounterSelector")},
    {167, KORVA_FEATUREID_CAMERA_COUNTEREVENTSOURCE, node("CounterEventSource")},
    {168, KORVA_FEATUREID_CAMERA_COUNTEREVENTACTIVATION, node("CounterEventActivation")},
    {169, KORVA_FEATUREID_CAMERA_COUNTERVALUE, node("CounterValue")},
    {170, KORVA_FEATUREID_CAMERA_COUNTERVALUEATRESET, node("CounterValueAtReset")},
    {171, KORVA_FEATUREID_CAMERA_COUNTERRESET, node("CounterReset")},
    {172, KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE, node("CounterResetSource")},
    {173, KORVA_FEATUREID_CAMERA_COUNTERRESETACTIVATION, node("CounterResetActivation")},
    {174, KORVA_FEATUREID_CAMERA_COUNTERDURATION, node("CounterDuration")},
    {175, KORVA_FEATUREID_CAMERA_COUNTERSTATUS, node("CounterStatus")},
    {176, KORVA_FEATUREID_CAMERA_HDRENABLE, node("HDREnable")},
    {177, KORVA_FEATUREID_CAMERA_HDRINDEX, node("HDRIndex")},
    {178, KORVA_FEATUREID_CAMERA_HDRPARAMETERVALUE, node("HDRPotentialAbs", "HDRPotential")},
    {179, KORVA_FEATUREID_CAMERA_HDRPARAMETERSELECTOR, node("HDRPotentialAbs", "HDRPotential")},
    {180, KORVA_FEATUREID_CAMERA_FRAMERATE, node("AcquisitionFrameRate")},
    {181, KORVA_FEATUREID_CAMERA_REBOOT, capability(&CGigeCameraBase::mPlatformMarker)},
};
// The number of table entries. The static_assert makes any added or removed entry fail to compile
// until the count is updated.
constexpr int kStepCount = sizeof kFeatureSteps / sizeof kFeatureSteps[0];
static_assert(kStepCount == 181, "one step per camera feature");

// True when the camera has a parser and name is a key of its user node map. A camera without a
// parser offers no node-based features.
bool isKey(const CGigeCameraBase& camera, const char* name) {
  if (!camera.mGenICamParser) return false;
  const GenicamNodeMap& map = camera.mGenICamParser->userNodemap;
  return map.find(name) != map.end();
}

// The enumeration's entries in the map's order (ascending entry node name):
// entries without a node or whose symbolic cannot be read are passed over;
// the first entry with the symbolic decides through its availability.
bool entryAvailable(const CGigeCameraBase& camera, const char* enumeration, const char* symbolic) {
  // The node getters used here report success by returning a null pointer, so a non-null result is
  // treated as a failure.
  if (!camera.mGenICamParser) return false;
  const GenicamNodeMap& map = camera.mGenICamParser->userNodemap;
  auto it = map.find(enumeration);
  // A key whose node pointer is null counts the same as a missing key.
  if (it == map.end() || !it->second.second) return false;
  GenicamNodeMap* entries = nullptr;
  if (it->second.second->getEnumNodeMap(&entries) != nullptr || !entries) return false;
  for (auto& entry : *entries) {
    CGenicamNode* n = entry.second.second;
    if (!n) continue;
    std::string name;
    // An entry whose symbolic text cannot be read is skipped instead of ending the search.
    if (n->getValueString(&name) != nullptr) continue;
    if (name != symbolic) continue;
    bool available = false;
    // The first entry with a matching symbolic decides the result, and later entries with the same
    // symbolic are never examined. The result is true only when the availability read succeeds and
    // reports available.
    return n->getAvailable(&available) == nullptr && available;
  }
  return false;
}

// Decides whether a table step's feature is built for this camera.
bool holds(const CGigeCameraBase& camera, const Condition& c) {
  switch (c.kind) {
    case Condition::kAlways:
      return true;
    case Condition::kNode:
      // The alternative is looked up only when the first name is absent. For node("GainFactor",
      // "Gain"), a camera that has only Gain still holds.
      return isKey(camera, c.first) || (c.second && isKey(camera, c.second));
    case Condition::kEntryAvailable:
      return entryAvailable(camera, c.first, c.second);
    case Condition::kFlag:
      return camera.*c.flag;
    case Condition::kVersion: {
      // Both parts start at zero, so a getter that writes nothing counts as version 0.0 and does
      // not hold. The getter's result is not checked.
      unsigned short major = 0, minor = 0;
      if (!camera.mEvisionCamera) return false;
      camera.mEvisionCamera->GetSpecVersion(&major, &minor);
      // For example, 1.1 and 1.2 hold, while 1.0 and 2.0 do not, because one of their parts is
      // zero.
      return major != 0 && minor != 0;
    }
  }
  // Reached only for a kind value outside the enumeration.
  return false;
}

// Widths of the identity text fields of the discovery acknowledge.
constexpr size_t kModelWidth = 32;
// Width of the user-defined name field.
constexpr size_t kUserNameWidth = 16;
// Width of the serial number field.
constexpr size_t kSerialWidth = 16;
// Width of the manufacturer info field.
constexpr size_t kSpecInfoWidth = 48;
// Width of the device version field.
constexpr size_t kDeviceVersionWidth = 32;

// Replaces member by the device's text (cut at the field width, trailing
// white space removed) when the getter yields one; otherwise the member keeps
// its text.
// text is read after the getter ran (argument order is unspecified).
void takeText(int result, char* const* got, size_t width, CKuString& member) {
  // got is read only here, after the getter passed as result has already run, so text is the
  // pointer that getter wrote.
  const char* text = *got;
  // A failing getter or a null text leaves member unchanged, so the feature later receives the
  // text the member already had.
  if (result != static_cast<int>(EVLIB_OK) || !text) return;
  // strnlen stops at the field width even when the device text has no terminator inside the field.
  // For example, a 40-character model name is cut to its first 32 characters.
  std::string t(text, strnlen(text, width));
  member = t.c_str();
  // If the member did not take the text, it would keep its old value, so the mismatch is raised as
  // an allocation failure. Nothing in this file catches it, and it leaves parseGenICamXML.
  if (!(member == t.c_str())) throw std::bad_alloc();
  // The trim runs after the cut, so "ABC   " stores "ABC", and a cut that ends in spaces loses
  // those spaces too.
  member.TrimRight();
}

// Identity writes: a write the host refuses leaves the value unset.
void setText(IKUValue* v, const CKuString& text) {
  // The length comes from the member, so the whole stored text is written. A null value writes
  // nothing.
  if (v) v->setString(text.GetString(), static_cast<int>(text.GetLength()));
}

// Returns the feature's first value, or null when the feature is null or has no value.
IKUValue* firstValue(IKUFeature* f) {
  IKUValue* v = nullptr;
  if (f) f->getValue(&v);
  return v;
}

// Returns the value after v, or null at the end of the chain or when v is null.
IKUValue* nextValue(IKUValue* v) {
  IKUValue* n = nullptr;
  if (v) v->getNext(&n);
  return n;
}

// The position of the camera's adapter among the adapters with a non-zero
// address, counted from 0; -1 when none matches.  Reads a snapshot of the
// adapter list, which a rebuild on another thread may replace meanwhile.
int hostNumber(EvisionCamera* device) {
  // Stays zero when there is no device.
  unsigned int local = 0;
  if (device) device->GetLocalIPAddress(&local);
  // The shared_ptr keeps this snapshot alive through the loop even if the list is replaced
  // meanwhile.
  std::shared_ptr<EvLib::AdapterList> adapters = EvLib::adapterListOrDetect();
  if (!adapters) return -1;
  int n = 0;
  for (const iface_descr* adapter : *adapters) {
    if (!adapter) continue;
    // An adapter whose text converts to zero is not counted, and it cannot match unless the local
    // address is also zero.
    unsigned int address = EvLib::ipStringToInt(adapter->ip, nullptr);
    if (address == local) return n;
    if (address != 0) ++n;
  }
  return -1;
}

}  // namespace

// Writes the device's identity into a feature just built and linked.
static void writeIdentity(CGigeCameraBase& cam, KORVA_FeatureId id, IKUFeature* feature) {
  // device may be null. Each text getter is then replaced by the result -1, so the member keeps
  // its text and that text is written into the feature.
  EvisionCamera* device = cam.mEvisionCamera;
  // The getter stores the device's text pointer here, and takeText reads it afterwards.
  char* text = nullptr;
  switch (id) {
    case KORVA_FEATUREID_CAMERA_DEVICEMODELNAME:
      takeText(device ? device->GetModelName(&text) : -1, &text, kModelWidth, cam.mModelName);
      setText(firstValue(feature), cam.mModelName);
      break;
    case KORVA_FEATUREID_CAMERA_GIGEMACADDRESS: {
      unsigned char mac[6];
      // The six bytes are copied into the member only when the getter succeeds. Otherwise the
      // feature receives the MAC address the camera already held.
      if (device && device->GetMacAddress(mac) == static_cast<int>(EVLIB_OK)) std::memcpy(cam.mMacAddress, mac, 6);
      if (IKUValue* v = firstValue(feature)) v->setArrayByte(cam.mMacAddress, 6);
      break;
    }
    case KORVA_FEATUREID_CAMERA_DEVICEHOSTNR:
      // Writes -1 when the camera's adapter is not found.
      if (IKUValue* v = firstValue(feature)) v->setInt(hostNumber(device));
      break;
    case KORVA_FEATUREID_CAMERA_DEVICEUSERNAME:
      takeText(device ? device->GetUserDefName(&text) : -1, &text, kUserNameWidth, cam.mUserDefinedName);
      setText(firstValue(feature), cam.mUserDefinedName);
      break;
    case KORVA_FEATUREID_CAMERA_DEVICEID: {
      takeText(device ? device->GetSerialNumber(&text) : -1, &text, kSerialWidth, cam.mSerialNumber);
      IKUValue* v = firstValue(feature);
      setText(v, cam.mSerialNumber);
      // ToInt upper-cases the text it reads: read a copy, keep the member
      // (the camera's name in every trace) as the device gave it.
      CKuString copy(cam.mSerialNumber.GetString());
      // The low part is the converted serial text and the high part is always 0. Both writes are
      // skipped when the chain is shorter than expected.
      if (IKUValue* low = nextValue(v)) {
        low->setInt(copy.ToInt());
        if (IKUValue* high = nextValue(low)) high->setInt(0);
      }
      break;
    }
    case KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO:
      takeText(device ? device->GetManufacturerSpecInfo(&text) : -1, &text, kSpecInfoWidth, cam.mManufacturerInfo);
      setText(firstValue(feature), cam.mManufacturerInfo);
      break;
    case KORVA_FEATUREID_CAMERA_DEVICEVERSION:
      takeText(device ? device->GetDeviceVersion(&text) : -1, &text, kDeviceVersionWidth, cam.mDeviceVersion);
      setText(firstValue(feature), cam.mDeviceVersion);
      break;
    default:
      break;
  }
}

// Rebuilds the feature tree from scratch: it releases the old features, builds the root from the
// first step, then builds and links every later step whose condition holds. It returns false only
// when the root cannot be built. Allocation failures inside writeIdentity are not caught here and
// pass to the caller.
bool CGigeCameraBase::parseGenICamXML(CKuString) {
  releaseFeatures();
  // The nothrow new yields a null pointer instead of an exception when allocation fails.
  mGenicamFeatureMap = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();
  mGenicamFeatureIndexMap = new (std::nothrow) std::map<GENICAM_FeatureId, int>();
  mGenicamFeatureMap2 = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();

  // The root is cleared before building, so a failed build never leaves the released tree's
  // pointer in place.
  mRootFeature = nullptr;
  // The first table step is always built and is not checked against its condition.
  if (!createKorvaFeature(kFeatureSteps[0].id, &mRootFeature)) {
    mRootFeature = nullptr;
    return false;
  }
  IKUFeature* tail = mRootFeature;

  // Starts at 1 because step 0 is already the root. Steps are visited in table order, so the
  // host's feature order follows the table.
  for (int i = 1; i < kStepCount; ++i) {
    const FeatureStep& step = kFeatureSteps[i];
    if (!holds(*this, step.when)) continue;
    IKUFeature* slot = nullptr;
    // An id with no case in createKorvaFeature, or one whose build failed, is skipped. The tail
    // does not move, so the list has no gap.
    if (!createKorvaFeature(step.id, &slot)) continue;
    if (tail->setNext(slot) != KORVA_OK) {
      // Not linked, so not the tree's: it goes now.
      DeleteFeatureTree(slot);
      continue;
    }
    IKUFeature* next = nullptr;
    // The tail moves to whatever the root chain now reports as the next feature. If that is null,
    // the tail stays, and the next step is linked after the same feature.
    tail->getNext(&next);
    if (next) tail = next;
    // Identity is written only after the feature is linked, so the tree already owns it if
    // writeIdentity throws.
    writeIdentity(*this, step.id, slot);
  }

  int count = 0;
  // The count is taken over the finished chain, so skipped steps are not counted.
  mRootFeature->countElements(count);
  setFeatureCount(count);
  setRootFeature(mRootFeature);
  return true;
}
