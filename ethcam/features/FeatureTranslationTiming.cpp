// Timing, counter and action-sender values: exposure times and delays, the
// trigger delay, the limits of automatic exposure, debouncer, line, pulse,
// retrigger and timer times, counters, the device clock, and the settings the
// camera uses when it sends action commands itself.  One number in one node
// each; the transmission delay (227), the sender device key (374) and the
// sender group with its key and mask (375) have cases of their own.
#include <cstdint>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::next;
using ranges::lacksValueOnRefresh;
using ranges::lacksValueOnWrite;

// The node of one name, remembered for the refresh failure text.
CGenicamNode* useNamed(Call& c, const char* name) {
  CGenicamNode* n = c.findNamed(name);
  if (n) c.node = n;
  return n;
}

// ---------------------------------------------------------------------------
// Transmission delay (227): the ranged integer read, with the value capped at
// the int range as the maximum is.

int refreshTransmissionDelay(Call& c) {
  IKUValue* out = c.value;
  if (!out || !out->getMin() || !out->getMax() || !out->getNextData() || !out->getPrevData() || !c.find())
    return readForm(c);  // its lacking-value and missing-node endings
  c.readState(false);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  {
    ranges::KeptReads note{c};
    ranges::rangedInt(c.node, out, note, 0, true);
  }
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Sender device key (374): written as an unsigned integer (the row's form);
// the refresh stores the node's state and shows 0, never the key itself.

int refreshSenderDeviceKey(Call& c) {
  if (!c.value || !c.find()) return readForm(c);  // lacking value, missing node
  c.readState(false);
  c.value->setInt(0);
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Sender group (375): the group key in the first value, the group mask in the
// next, each in a node of its own.

int processSenderGroup(Call& c) {
  IKUValue* maskValue = next(c.value);
  if (!c.value || !maskValue) return lacksValueOnWrite(c);
  int key = 0;
  const int keyRead = c.value->getInt(&key);
  const char* keyError = nullptr;
  if (CGenicamNode* n = useNamed(c, "TDGroupKey"))
    keyError = n->setValueInt(static_cast<long>(static_cast<uint32_t>(key)));
  int mask = 0;
  const int maskRead = maskValue->getInt(&mask);
  const char* maskError = nullptr;
  if (CGenicamNode* n = useNamed(c, "TDGroupMask"))
    maskError = n->setValueInt(static_cast<long>(static_cast<uint32_t>(mask)));
  // The mask is written whatever became of the key, but a key the camera
  // refused still fails the write, and so does a key that could not be read.
  c.error = keyError ? keyError : maskError;
  return keyRead != KORVA_OK ? keyRead : maskRead;
}

int refreshSenderGroup(Call& c) {
  IKUValue* maskValue = next(c.value);
  if (!c.value || !maskValue) return lacksValueOnRefresh(c);
  if (!useNamed(c, "TDGroupKey")) {
    c.state.implemented = c.state.available = c.state.locked = c.state.enabled = false;
  } else {
    c.readState(false);
    if (!(c.state.implemented && c.state.available)) return KORVA_OK;
    long key = 0;
    c.error = c.node->getValueInt(&key);
    c.value->setInt(lowBits(key));
  }
  // The state stored is always the mask node's.
  CGenicamNode* mask = useNamed(c, "TDGroupMask");
  if (!mask) {
    c.state.implemented = c.state.available = c.state.locked = c.state.enabled = false;
    c.storeState();
    return KORVA_OK;
  }
  c.readState(false);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  long m = 0;
  c.error = mask->getValueInt(&m);
  maskValue->setInt(lowBits(m));
  c.storeState();
  return KORVA_OK;
}

constexpr unsigned kExposureMarkers = kTracedWhenMissing | kStateAlways;

const Row kRows[] = {
    // Trigger delay and exposure times: float nodes read as integers.
    {KORVA_FEATUREID_CAMERA_TRIGGERDELAY, {"TriggerDelay", "TriggerDelayAbs"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE, {"ExposureTime", "ExposureTimeAbs"}, WriteForm::kIntViaSingle,
     ReadForm::kFloatAsInt, kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART1, {"ExposureTimePart1"}, WriteForm::kIntViaSingle, ReadForm::kFloatAsInt,
     kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART2, {"ExposureTimePart2"}, WriteForm::kIntViaSingle, ReadForm::kFloatAsInt,
     kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART3, {"ExposureTimePart3"}, WriteForm::kIntViaSingle, ReadForm::kFloatAsInt,
     kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1, {"ExposureDelaySecondExposure"}, WriteForm::kIntViaSingle,
     ReadForm::kFloatAsInt, kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2, {"ExposureDelayThirdExposure"}, WriteForm::kIntViaSingle,
     ReadForm::kFloatAsInt, kExposureMarkers, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN, {"ExposureAutoTimeAbsMin"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX, {"ExposureAutoTimeAbsMax"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEDEBOUNCERHIGHTIME, {"LineDebouncerHighTimeAbs"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME, {"LineDebouncerLowTimeAbs"}, WriteForm::kIntAsFloat,
     ReadForm::kFloatAsInt, kStateAlways, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_TIMERDURATION, {"TimerDuration"}, WriteForm::kIntAsFloat, ReadForm::kFloatAsInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_TIMERDELAY, {"TimerDelay"}, WriteForm::kIntAsFloat, ReadForm::kFloatAsInt, 0,
     ResultRule::kGetter, nullptr, nullptr},

    // Integer nodes.
    {KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY, {"GevSCFTD"}, WriteForm::kInt, ReadForm::kRangedInt, 0,
     ResultRule::kGetter, nullptr, refreshTransmissionDelay},
    {KORVA_FEATUREID_CAMERA_LINEDELAY, {"LineDelay"}, WriteForm::kInt, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINEDELAYCLOCKRATEDIVIDER, {"LineDelayClockrateDivider"}, WriteForm::kInt,
     ReadForm::kRangedInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEDELAY, {"PulseDelay"}, WriteForm::kInt, ReadForm::kIntBounds, kStateAlways,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEDELAYCLOCKRATEDIVIDER, {"PulseDelayClockrateDivider"}, WriteForm::kInt,
     ReadForm::kInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEWIDTH, {"PulseWidth"}, WriteForm::kInt, ReadForm::kIntBounds, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PULSEWIDTHCLOCKRATEDIVIDER, {"PulseWidthClockrateDivider"}, WriteForm::kInt,
     ReadForm::kInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_RETRIGGERTIME, {"ReTriggerTime"}, WriteForm::kInt, ReadForm::kInt, kUnguarded,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_RETRIGGERTIMECLOCKRATEDIVIDER, {"ReTriggerTimeClockrateDivider"}, WriteForm::kInt,
     ReadForm::kInt, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERVALUE, {"CounterValue"}, WriteForm::kInt, ReadForm::kInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERVALUEATRESET, {"CounterValueAtReset"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_COUNTERDURATION, {"CounterDuration"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},

    // The device clock: a float of its own.
    {KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY, {"DeviceClockFrequency"}, WriteForm::kFloat, ReadForm::kFloat,
     kMissingKeepsLocked, ResultRule::kGetter, nullptr, nullptr},

    // The camera as sender of action commands.
    {KORVA_FEATUREID_CAMERA_SENDERACTIONCOMMAND, {"TDActionCommandSelector"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY, {"TDDeviceKey"}, WriteForm::kUInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, refreshSenderDeviceKey},
    {KORVA_FEATUREID_CAMERA_SENDERGROUP, {"TDGroupKey"}, WriteForm::kUInt, ReadForm::kInt, 0,
     ResultRule::kGetter, processSenderGroup, refreshSenderGroup},
    {KORVA_FEATUREID_CAMERA_SENDERACKTIMEOUT, {"ActionCommandAckTimeout"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_SENDERRETRYS, {"ActionCommandRetrys"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
};

}  // namespace

RowGroup timingRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
