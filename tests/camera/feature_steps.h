// The camera feature ids in the order a camera's list holds them, for tests
// that check which features a camera was asked to build and in what order.
#pragma once

#include <cstddef>

namespace camtest {

// The order in which a camera's feature list holds its ids. stepOf ranks an id by its index here,
// and both askedIds and baseStepsWith sort by that rank, so moving an entry changes the expected
// order of every list test. stepOf returns the first index holding an id, so a repeated id would
// only ever rank at its first place.
constexpr int kFeatureStepOrder[] = {
    1445, 501, 1407, 339, 507, 506, 500, 1412, 503, 504, 505, 530,
    1418, 1409, 1428, 1449, 300, 1446, 1497, 1010, 332, 264, 266, 1448,
    1198, 251, 263, 1432, 1444, 370, 372, 371, 1494, 1495, 1496, 265,
    509, 200, 202, 201, 203, 212, 227, 235, 239, 600, 601, 602,
    610, 611, 614, 616, 617, 615, 236, 220, 225, 1102, 252, 254,
    512, 511, 303, 250, 249, 248, 531, 1103, 255, 299, 301, 1148,
    1149, 333, 334, 335, 336, 337, 338, 261, 262, 340, 256, 343,
    344, 347, 348, 349, 350, 351, 352, 353, 354, 345, 346, 359,
    360, 361, 362, 342, 341, 620, 513, 514, 274, 275, 276, 519,
    520, 521, 522, 523, 524, 525, 526, 533, 363, 364, 415, 418,
    419, 508, 365, 366, 367, 368, 369, 373, 374, 375, 376, 377,
    378, 379, 380, 381, 382, 383, 384, 385, 386, 387, 388, 389,
    390, 391, 280, 281, 282, 283, 284, 285, 286, 287, 392, 395,
    396, 397, 400, 401, 420, 421, 422, 423, 424, 430, 431, 432,
    433, 434, 435, 436, 437, 438, 439, 402, 403, 404, 405, 268,
    1447,
};
// The count is derived from the array itself, so adding an entry needs no second edit. stepOf also
// uses it as the rank of ids the table lacks.
constexpr std::size_t kFeatureStepCount = sizeof kFeatureStepOrder / sizeof kFeatureStepOrder[0];
// Stops the build if the table's length changes, so adding or dropping a feature means updating
// this count of 181 as well.
static_assert(kFeatureStepCount == 181, "one entry per camera feature");

// Every GenICam node name the list's conditions look for, blank-separated.
constexpr const char* kEveryConditionNode =
    "PixelFormat TriggerMode TriggerSoftware TriggerSource TriggerActivation TriggerDelayAbs "
    "TriggerDelay GevSCFTD GainFactor Gain ExposureTimeAbs ExposureTime ExposureTimePart1 "
    "ExposureTimePart2 ExposureTimePart3 ExposureDelaySecondExposure "
    "ExposureDelayThirdExposure ExposureMode DeviceClockSelector DeviceClockFrequency "
    "ReadoutMode BlackLevelRaw Flash FlashPolarity AcquisitionStart TestImageSelector "
    "UserSetLoad UserSetSelector BrightnessCorrection Width Height PayloadSize AcquisitionStop "
    "AcquisitionAbort TrackAndTraceReset FrameCounter AcquisitionPause AcquisitionResume "
    "KuSequencerEnable KuSequencerStart KuSequencerRunOnce KuSequencerSetSelector "
    "KuSequencerLoops GainSelector WhiteBalance ReadOutTime SensorDigitizationTaps "
    "LineSelector LineMode LineStatus LineStatusAll LineSource UserOutputSelector "
    "UserOutputValue UserOutputValueAll EventSelector EventNotification "
    "LineDebouncerHighTimeAbs LineDebouncerLowTimeAbs LUTSelector LUTEnable LUTValue Gamma "
    "DefectPixelCorrection DefectPixelListEntryActive GainAutoBalance UserSetSave "
    "UserSetDefaultSelector DeviceTemperatureSelector CurrentTemperature DeviceTemperature "
    "OverheatTemperature PWMSelector PWMEnable PWMFrequency PWMDutycycle PWMOverpowerThreshold "
    "KuSequencerGain KuSequencerExposure KuSequencerPWMDutycycle KuSequencerIO LinePotential "
    "AmplitudeThreshold ModulationFrequency FilterSelector Filterenable DeviceScanType "
    "TriggerDeviceConfigMode LineActivation LineDelay LineDelayTimebase "
    "LineDelayClockrateDivider TDActionCommandSelector TDDeviceKey TDGroupKey "
    "ActionCommandAckIPAddress ActionCommandAckTimeout ActionCommandRetrys PulseDelay "
    "PulseDelayTimebase PulseDelayClockrateDivider PulseWidth PulseWidthTimebase "
    "PulseWidthClockrateDivider GateControl ReTriggerTime ReTriggerTimeTimebase "
    "ReTriggerTimeClockrateDivider LineInverter ReverseX ReverseY ScalingHorizontal "
    "ScalingVertical GainL GainA GainB OffsetL OffsetA OffsetB ExposureAuto "
    "ExposureAutoTimeAbsMin ExposureAutoTimeAbsMax GainAuto GainAutoFactorMin "
    "GainAutoFactorMax TimerSelector TimerDuration TimerDelay TimerTriggerSource "
    "TimerTriggerActivation CounterSelector CounterEventSource CounterEventActivation "
    "CounterValue CounterValueAtReset CounterReset CounterResetSource CounterResetActivation "
    "CounterDuration CounterStatus HDREnable HDRIndex HDRPotentialAbs HDRPotential "
    "AcquisitionFrameRate ";

// Position of an id in the list order (from 0); the count for an id not in it.
inline std::size_t stepOf(int id) {
  // A linear search that returns the first matching index: at most 181 comparisons per call.
  // askedIds calls it twice for each step of its merge.
  for (std::size_t i = 0; i < kFeatureStepCount; ++i)
    if (kFeatureStepOrder[i] == id) return i;
  // An id not in the table ranks after every listed one. In askedIds's merge such an id therefore
  // goes behind all known ids, and in baseStepsWith it is dropped because that loop only emits
  // table entries.
  return kFeatureStepCount;
}

}  // namespace camtest
