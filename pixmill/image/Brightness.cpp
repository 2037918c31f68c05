// Brightness measurement of an image: the mean level of a rectangle, measured
// by the source format's converter.  Large rectangles are split into 4 bands
// of 8 cells, each measured on its own, and the cell means averaged; small
// ones are measured in one call.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "pixmill/image/Pixmill.h"

namespace {
constexpr int kBands = 4;
constexpr int kColumns = 8;
constexpr int kMaxStep = 6;
// Below this many samples (area / step^2) a rectangle is measured at once.
constexpr unsigned long long kMinCellSamples = 592;
}  // namespace

int CPixmill::getAverage(double* out, int left, int top, int right, int bottom) {
  if (!out) return KORVA_INVALID_PARAMETER;
  // In 64 bits: a rectangle may span the whole int range.
  const long long w = static_cast<long long>(right) - left;
  const long long h = static_cast<long long>(bottom) - top;

  // Outputs of the converter, carried from cell to cell: a cell that fails
  // leaves the values of the one before it.
  int bpp = 0;
  getBpp(&bpp);
  double mean = std::ldexp(1.0, bpp) - 1.0;
  double dark = 0.0;
  double bright = 0.0;

  // One sample in step x step, growing with the rectangle up to 6.
  const long long m = std::min(h / 8, w / 8);
  const int step = m >= kMaxStep ? kMaxStep : static_cast<int>(std::max(m, 1LL));

  if (h >= 9 && w >= 9 &&
      static_cast<unsigned long long>(h) * static_cast<unsigned long long>(w) /
              static_cast<unsigned long long>(step * step) >=
          kMinCellSamples) {
    std::lock_guard<std::mutex> lock(mTransformMutex);
    double sum = 0.0;
    bool allMeasured = true;
    for (int k = 0; k < kBands; ++k) {
      // Cell bounds are inclusive: each ends one row before the next begins.
      const int cellTop = static_cast<int>(top + (k * h) / kBands);
      const int cellBottom = static_cast<int>(top + ((k + 1) * h) / kBands - 1);
      for (int j = 0; j < kColumns; ++j) {
        const int cellLeft = static_cast<int>(left + (j * w) / kColumns);
        const int cellRight = static_cast<int>(left + ((j + 1) * w) / kColumns - 1);
        CPixmillConv* conv = ConverterFor(mMemSrc.miPixelFormat);
        if (!conv) return KORVA_FAILED;
        if (!conv->Average(step, cellLeft, cellTop, cellRight, cellBottom, &mean, &dark, &bright))
          allMeasured = false;
        sum += mean;
      }
    }
    *out = sum * 0.03125;  // 1 / 32 cells
    // A cell that could not be measured makes the whole measurement fail.
    return allMeasured ? KORVA_OK : KORVA_FAILED;
  }

  long long s = std::min(h / 2, w / 2);
  s = s >= kMaxStep ? kMaxStep : std::max(s, 1LL);
  if (s == 1) return KORVA_FAILED;
  CPixmillConv* conv = ConverterFor(mMemSrc.miPixelFormat);
  if (!conv) return KORVA_FAILED;
  std::lock_guard<std::mutex> lock(mTransformMutex);
  const bool ok = conv->Average(static_cast<int>(s), left, top, right, bottom, &mean, &dark, &bright);
  *out = mean;
  return ok ? KORVA_OK : KORVA_FAILED;
}

double CPixmill::GetDataAverage(int, int, int, int, int, double*, double*) { return 128.0; }

double CPixmill::Function_SCurve(double x, double e, double, double x0, double x1, double xm, double y0, double y1) {
  if (x <= x0) return y0;
  if (x >= x1) return y1;
  const double ym = (y1 - y0) * xm / (x1 - x0) + y0;
  if (x < xm) return y0 + (ym - y0) * std::pow((x - x0) / (xm - x0), e);
  return y1 - (y1 - ym) * std::pow((x1 - x) / (x1 - xm), e);
}
