#include "pixmill/convert/PixmillConv.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/Pixmill.h"

CPixmillConv::CPixmillConv()
    : mpPixmill(nullptr), mpMemSrc(nullptr), mpMemDst(nullptr), mbFlipX(false), mbFlipY(false),
      miRowDirection(1), miPixelStep(1), miDstOriginX(0), miDstOriginY(0), mSrcRect(0, 0, 0, 0),
      mDstRect(0, 0, 0, 0), miAvgStep(1), mAvgRect(0, 0, 0, 0), mpHistogram(nullptr) {}

CPixmillConv::~CPixmillConv() { delete mpHistogram; }

bool CPixmillConv::Sanity() const { return mpMemSrc != nullptr && mpMemDst != nullptr; }

// The first and the last row of the region must be addressable in every plane
// the format has; GetImagePointer checks each whole row against the chunk and
// the buffer, so this bounds everything a converter writes row by row.
bool CPixmillConv::RegionFits(const CMemoryAccess* view) const {
  if (view->miRoiWidth <= 0 || view->miRoiHeight <= 0) return false;
  for (int plane = 0; plane < view->GetPlaneCount(); ++plane) {
    if (!view->GetImagePointer(0, 0, plane)) return false;
    if (!view->GetImagePointer(0, view->miRoiHeight - 1, plane)) return false;
  }
  return true;
}

bool CPixmillConv::Convert() {
  assert(mpPixmill && "mpPixmill");
  if (!mpPixmill) return false;
  if (!Sanity()) return false;
  if (!mpMemSrc->GetImagePointer(0, 0, 0) || !mpMemDst->GetImagePointer(0, 0, 0)) return false;
  // Converters never scale.
  if (mpMemSrc->miRoiWidth != mpMemDst->miRoiWidth || mpMemSrc->miRoiHeight != mpMemDst->miRoiHeight)
    return false;
  if (!RegionFits(mpMemSrc) || !RegionFits(mpMemDst)) return false;
  mSrcRect.SetRect(0, 0, mpMemSrc->miRoiWidth, mpMemSrc->miRoiHeight);
  mDstRect.SetRect(0, 0, mpMemDst->miRoiWidth, mpMemDst->miRoiHeight);
  return OnConvert();
}

double CPixmillConv::OnAverage() { return -1.0; }

const pixconv::WordsToBytesPlan& CPixmillConv::WordsPlan(int slot, const uint16_t* lut, int srcBits) {
  PlanSlot& s = mWordsPlans[slot < 0 || slot > 2 ? 0 : slot];
  const unsigned version = mpPixmill->miLutVersion;
  if (!s.valid || s.lut != lut || s.srcBits != srcBits || s.version != version) {
    s.plan = pixconv::wordsToBytesPlan(lut, srcBits);
    s.lut = lut;
    s.srcBits = srcBits;
    s.version = version;
    s.valid = true;
  }
  return s.plan;
}

void CPixmillConv::HistogramLimits(int significantBits, int* lo, int* hi) {
  if (significantBits < 1) significantBits = 1;
  if (significantBits > 16) significantBits = 16;
  const int levels = static_cast<int>(std::pow(2.0, significantBits) - 1.0);
  // Single precision on purpose: it fixes the limits 239/254 for 8 bits,
  // 959/1019, 3839/4079, 15359/16319 and 61439/65279 for 10 to 16 bits.
  *lo = static_cast<int>(static_cast<float>(levels) * 0.9375f);
  *hi = static_cast<int>(static_cast<float>(levels) * 0.9961f);
}

void CPixmillConv::RecordValue(unsigned v, int lo, int hi) {
  if (!mpHistogram) return;
  if (v > 65535) v = 65535;
  sPixmillHistogram& h = *mpHistogram;
  ++h.bins[v];
  ++h.totalCount;
  h.totalSum += v;
  if (static_cast<int>(v) < lo) {
    ++h.normalCount;
    h.normalSum += v;
  } else if (static_cast<int>(v) >= hi) {
    ++h.saturatedCount;
    h.saturatedSum += v;
  } else {
    ++h.nearSaturatedCount;
    h.nearSaturatedSum += v;
  }
}

bool CPixmillConv::Average(int step, int left, int top, int right, int bottom, double* mean, double* dark,
                           double* bright) {
  assert(mpPixmill && "mpPixmill");
  if (!mpPixmill) return false;
  if (!Sanity() || !mpMemSrc->GetImagePointer(0, 0, 0)) return false;
  if (mpMemSrc->miRoiWidth != mpMemDst->miRoiWidth || mpMemSrc->miRoiHeight != mpMemDst->miRoiHeight)
    return false;
  mSrcRect.SetRect(0, 0, mpMemSrc->miRoiWidth, mpMemSrc->miRoiHeight);
  mAvgRect.SetRect(left, top, right, bottom);
  if (left < 0 || top < 0 || right > mpMemSrc->miRoiWidth || bottom > mpMemSrc->miRoiHeight) return false;
  miAvgStep = step;

  if (!mpHistogram) {
    mpHistogram = new (std::nothrow) sPixmillHistogram;
    if (!mpHistogram) return false;
  }
  std::memset(mpHistogram, 0, sizeof(*mpHistogram));
  OnAverage();

  const sPixmillHistogram& h = *mpHistogram;
  int bits = mpMemSrc->miSignificantBits;
  if (bits < 0) bits = 0;
  if (bits > 16) bits = 16;  // the bins cover 16 bits
  const int L = static_cast<int>(std::pow(2.0, bits));
  const long long N = h.totalCount;
  const long long tail = N / 10;

  long long count = 0, sum = 0;
  for (int j = 0; j < L; ++j) {
    count += h.bins[j];
    sum += static_cast<long long>(j) * h.bins[j];
    if (tail > 0 && count >= tail) break;
  }
  mpHistogram->darkSum = sum;
  if (dark) *dark = count ? static_cast<double>(sum / count) : 0.0;

  count = 0;
  sum = 0;
  for (int j = L - 1; j >= 0; --j) {
    count += h.bins[j];
    sum += static_cast<long long>(j) * h.bins[j];
    if (tail > 0 && count >= tail) break;
  }
  mpHistogram->brightSum = sum;
  if (bright) *bright = count ? static_cast<double>(sum / count) : 0.0;

  // Class by class; algebraically the mean of all recorded values.
  auto part = [N](long long c, long long s) {
    const double f = N ? static_cast<double>(c) / static_cast<double>(N) : 0.0;
    const double m = s ? static_cast<double>(s) / static_cast<double>(c) : 0.0;
    return m * f;
  };
  const double m = part(h.normalCount, h.normalSum) + part(h.nearSaturatedCount, h.nearSaturatedSum) +
                   part(h.saturatedCount, h.saturatedSum);
  if (mean) *mean = std::trunc(m);
  return true;
}

namespace {
// One pass of the border mirror on a single plane of a view.  W and H are the
// region's size, h the half kernel, n the bytes of one pixel or sample.
void MirrorPlane(CMemoryAccess* v, int plane, int n, int h) {
  const int W = v->miRoiWidth, H = v->miRoiHeight;
  const CRowAddress rows(v, 0, plane);
  auto at = [&rows, n](int x, int y) -> unsigned char* {
    unsigned char* row = rows.Row(y);
    return row ? row + static_cast<long long>(x) * n : nullptr;
  };
  const long long pitch = v->GetPitch();
  // Whole rows from column h on; never more than the row holds.
  long long rowBytes = static_cast<long long>(W - h) * n;
  if (static_cast<long long>(h) * n + rowBytes > pitch) rowBytes = pitch - static_cast<long long>(h) * n;
  for (int i = 0; i < h && rowBytes > 0; ++i) {
    unsigned char *s = at(h, 2 * h - i), *d = at(h, i);
    if (s && d) std::memmove(d, s, static_cast<size_t>(rowBytes));
    s = at(h, H - 1 - 2 * h + i);
    d = at(h, H - 1 - i);
    if (s && d) std::memmove(d, s, static_cast<size_t>(rowBytes));
  }
  if (static_cast<long long>(W) * n > pitch) return;
  // Each pixel comes from the same row, so the row is located once.
  for (int r = 0; r < H; ++r) {
    unsigned char* row = rows.Row(r);
    if (!row) continue;
    for (int c = 0; c < h; ++c) {
      CPixmillConv::CopyPixel(row + static_cast<long long>(c) * n, row + static_cast<long long>(2 * h - c) * n, n);
      CPixmillConv::CopyPixel(row + static_cast<long long>(W - 1 - c) * n,
                              row + static_cast<long long>(W - 1 - 2 * h + c) * n, n);
    }
  }
}
}  // namespace

bool CPixmillConv::RepairDstBorder(int bytesPerPixel, int kernelSize) {
  if (!mpMemDst || bytesPerPixel <= 0) return true;
  const int h = kernelSize / 2;
  if (h <= 0) return true;
  // Too small to mirror from inside: leave it as it is.
  if (mpMemDst->miRoiWidth < 2 * h + 1 || mpMemDst->miRoiHeight < 2 * h + 1) return true;
  MirrorPlane(mpMemDst, 0, bytesPerPixel, h);
  return true;
}

bool CPixmillConv::RepairDstPlanarBorder(int bytesPerSample, int kernelSize) {
  if (!mpMemDst || bytesPerSample <= 0) return true;
  const int h = kernelSize / 2;
  if (h <= 0) return true;
  if (mpMemDst->miRoiWidth < 2 * h + 1 || mpMemDst->miRoiHeight < 2 * h + 1) return true;
  // Each plane is mirrored on its own, so no plane borrows rows of another.
  for (int plane = 0; plane < 3; ++plane) MirrorPlane(mpMemDst, plane, bytesPerSample, h);
  return true;
}
