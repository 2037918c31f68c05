// Image values: the pixel format code (265), which the camera also keeps in
// mPixelFormat to check every block it receives against.
#include <cstdint>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

// The integer write; the camera takes the code only once the node has it.
int processPixelFormat(Call& c) {
  if (!c.value) return writeForm(c);  // its lacking-value ending
  int code = 0;
  const int r = c.value->getInt(&code);
  CGenicamNode* n = c.find();
  if (!n) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
    return r;
  }
  c.error = n->setValueInt(static_cast<long>(code));
  if (!c.error) c.camera.mPixelFormat = static_cast<uint32_t>(code);
  return r;
}

// The integer read.  A failed read changes neither the camera's code nor the
// host value: a code of 0 would make the block handler refuse every block.
int refreshPixelFormat(Call& c) {
  if (!c.value || !c.find()) return readForm(c);  // lacking value, missing node
  c.readState(false);
  if (c.state.implemented && c.state.available) {
    long v = 0;
    if (const char* e = c.node->getValueInt(&v)) {
      c.error = e;
    } else {
      c.camera.mPixelFormat = static_cast<uint32_t>(static_cast<uint64_t>(v));
      c.value->setInt(lowBits(v));
    }
    c.storeState();
  }
  return KORVA_OK;
}

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE, {"PixelFormat"}, WriteForm::kInt, ReadForm::kInt,
     kTracedWhenMissing | kMissingKeepsLocked, ResultRule::kGetter, processPixelFormat, refreshPixelFormat},
};

}  // namespace

RowGroup imageRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
