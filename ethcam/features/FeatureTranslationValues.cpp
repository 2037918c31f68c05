// Gain, offset, image and data values: analog gain and offset behind their
// selectors, the limits of automatic gain, the Lab gains and offsets, gamma,
// thresholds, temperatures, scaling, pulse-width modulation, the image size
// and payload, read-out time, the line and user output bit fields, and the
// frame counters.  The pixel format code of this group is in
// FeatureTranslationImage.cpp.
#include <cstdint>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::next;
using ranges::lacksValueOnRefresh;
using ranges::lacksValueOnWrite;
using ranges::ranged;

// ---------------------------------------------------------------------------
// Analog gain (235) and offset (236): the value of the selector's "All" entry.
// A write puts the selector on "All" first and stops when it cannot; a refresh
// moves a selector standing elsewhere to "All", then reads as its form says.

const char* selectorOf(KORVA_FeatureId id) {
  return id == KORVA_FEATUREID_CAMERA_AGAIN ? "GainSelector" : "BlackLevelSelector";
}

int processSelected(Call& c) {
  if (!c.value) return writeForm(c);  // its lacking-value ending
  if (CGenicamNode* selector = c.findNamed(selectorOf(c.id))) {
    c.error = selector->setValueString("All");
    if (c.error) return KORVA_FAILED;  // the gain or offset stays as it was
  }
  return writeForm(c);
}

int refreshSelected(Call& c) {
  if (!ranged(c.value)) return readForm(c);  // its lacking-value ending
  if (CGenicamNode* selector = c.findNamed(selectorOf(c.id))) {
    std::string entry;
    selector->getValueString(&entry);  // unreadable: empty, so set
    if (entry != "All") c.error = selector->setValueString("All");
  }
  return readForm(c);
}

// ---------------------------------------------------------------------------
// Scaling (280, 281): the factor, then the image size it gives, read back into
// the camera's width or height.

int processScaling(Call& c) {
  if (!c.value) return writeForm(c);  // its lacking-value ending
  const bool horizontal = c.id == KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL;
  float f = 0.0f;
  const int r = c.value->getFloat(&f);
  const char* scaleError = nullptr;
  if (CGenicamNode* n = c.find()) scaleError = n->setValueDouble(static_cast<double>(f));
  const char* sizeError = nullptr;
  if (CGenicamNode* size = c.findNamed(horizontal ? "Width" : "Height")) {
    long v = 0;
    sizeError = size->getValueInt(&v);
    if (!sizeError) (horizontal ? c.camera.mWidth : c.camera.mHeight) = static_cast<uint32_t>(lowBits(v));
  }
  c.error = scaleError ? scaleError : sizeError;
  return r;
}

// ---------------------------------------------------------------------------
// Frame counter (301): the software counter in the first value (the number
// the next completed block receives), the camera's "FrameCounter" in the next.

int processFrameCounter(Call& c) {
  IKUValue* hardware = next(c.value);
  if (!c.value || !hardware) return lacksValueOnWrite(c);
  // Both values are read before anything changes: a value that cannot be
  // read changes neither counter.
  int software = 0, h = 0;
  const int r = c.value->getInt(&software);
  if (r != KORVA_OK) return r;
  const int rh = hardware->getInt(&h);
  if (rh != KORVA_OK) return rh;
  c.camera.mSoftwareCounter = static_cast<uint32_t>(software);
  CGenicamNode* n = c.find();
  if (!n) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  c.error = n->setValueInt(static_cast<long>(h));
  return KORVA_OK;
}

// Value, next and previous around the counter, minimum 0, maximum all bits set.
void putCounter(IKUValue* v, uint32_t counter) {
  v->setInt(static_cast<int>(counter));
  v->getNextData()->setInt(static_cast<int>(counter + 1u));
  v->getPrevData()->setInt(static_cast<int>(counter - 1u));
  v->getMin()->setInt(0);
  v->getMax()->setInt(-1);
}

int refreshFrameCounter(Call& c) {
  IKUValue* hardware = next(c.value);
  if (!ranged(c.value) || !ranged(hardware)) return lacksValueOnRefresh(c);
  putCounter(c.value, c.camera.mLastSoftwareCounter);
  putCounter(hardware, c.camera.mHardwareCounter);
  return KORVA_OK;  // no node, no state
}

constexpr unsigned kSelected = kTracedWhenMissing | kStateAlways;

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_AGAIN, {"GainFactor", "Gain"}, WriteForm::kFloat, ReadForm::kRangedFloat,
     kSelected | kSingleStep, ResultRule::kGetter, processSelected, refreshSelected},
    {KORVA_FEATUREID_CAMERA_AOFFSET, {"BlackLevelRaw"}, WriteForm::kInt, ReadForm::kRangedIntStep1, kSelected,
     ResultRule::kGetter, processSelected, refreshSelected},

    {KORVA_FEATUREID_CAMERA_GAINAUTOMIN, {"GainAutoFactorMin"}, WriteForm::kFloat, ReadForm::kFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_GAINAUTOMAX, {"GainAutoFactorMax"}, WriteForm::kFloat, ReadForm::kFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_GAINL, {"GainL"}, WriteForm::kFloat, ReadForm::kFloat, 0, ResultRule::kGetter, nullptr,
     nullptr},
    {KORVA_FEATUREID_CAMERA_GAINA, {"GainA"}, WriteForm::kFloat, ReadForm::kFloat, 0, ResultRule::kGetter, nullptr,
     nullptr},
    {KORVA_FEATUREID_CAMERA_GAINB, {"GainB"}, WriteForm::kFloat, ReadForm::kFloat, 0, ResultRule::kGetter, nullptr,
     nullptr},
    {KORVA_FEATUREID_CAMERA_OFFSETL, {"OffsetL"}, WriteForm::kInt, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_OFFSETA, {"OffsetA"}, WriteForm::kInt, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_OFFSETB, {"OffsetB"}, WriteForm::kInt, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_GAMMA, {"Gamma"}, WriteForm::kFloat, ReadForm::kFloat, 0, ResultRule::kGetter, nullptr,
     nullptr},
    {KORVA_FEATUREID_CAMERA_AMPLITUDETHRESHOLD, {"AmplitudeThreshold"}, WriteForm::kInt, ReadForm::kRangedInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_HDRINDEX, {"HDRIndex"}, WriteForm::kInt, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_OVERHEATTEMPERATURE, {"OverheatTemperature"}, WriteForm::kFloat, ReadForm::kFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},

    {KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, {"ScalingHorizontal"}, WriteForm::kFloat, ReadForm::kFloat, 0,
     ResultRule::kGetter, processScaling, nullptr},
    {KORVA_FEATUREID_CAMERA_SCALINGVERTICAL, {"ScalingVertical"}, WriteForm::kFloat, ReadForm::kFloat, 0,
     ResultRule::kGetter, processScaling, nullptr},

    {KORVA_FEATUREID_CAMERA_PWMFREQUENCY, {"PWMFrequency"}, WriteForm::kFloat, ReadForm::kRangedFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PWMDUTYCYCLE, {"PWMDutycycle"}, WriteForm::kFloat, ReadForm::kRangedFloat, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_PWMOVERPOWERTHRESHOLD, {"PWMOverpowerThreshold"}, WriteForm::kFloat,
     ReadForm::kRangedFloat, 0, ResultRule::kGetter, nullptr, nullptr},

    // Read-only values: the write is refused before any node is touched.
    {KORVA_FEATUREID_CAMERA_HEIGHT, {"Height"}, WriteForm::kReadOnly, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_WIDTH, {"Width"}, WriteForm::kReadOnly, ReadForm::kRangedInt, 0, ResultRule::kGetter,
     nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_DATALENGTH, {"PayloadSize"}, WriteForm::kWriteProtected, ReadForm::kRangedInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_READOUTTIME, {"ReadOutTime"}, WriteForm::kWriteProtected, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_LINESTATEALL, {"LineStatusAll"}, WriteForm::kWriteProtected, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},

    {KORVA_FEATUREID_CAMERA_USEROUTPUTVALUEALL, {"UserOutputValueAll"}, WriteForm::kInt, ReadForm::kInt, 0,
     ResultRule::kGetter, nullptr, nullptr},

    {KORVA_FEATUREID_CAMERA_FRAMECOUNTER, {"FrameCounter"}, WriteForm::kInt, ReadForm::kRangedInt, 0,
     ResultRule::kGetter, processFrameCounter, refreshFrameCounter},
};

}  // namespace

RowGroup valueRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
