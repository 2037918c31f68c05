#include "pixmill/convert/PixmillConvRGB.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "pixmill/convert/ConvKernels.h"
#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/Pixmill.h"

namespace {

using pixconv::RgbLayout;

// Sample positions of the packed colour formats (R, G, B, A index; step in samples).
bool packedLayout(unsigned f, RgbLayout* l) {
  switch (f) {
    case KORVA_PIXTYPE_RGB8_PACKED:
      *l = {3, 0, 1, 2, -1, false};
      return true;
    case KORVA_PIXTYPE_BGR8_PACKED:
      *l = {3, 2, 1, 0, -1, false};
      return true;
    case KORVA_PIXTYPE_RGBA8_PACKED:
      *l = {4, 0, 1, 2, 3, false};
      return true;
    case KORVA_PIXTYPE_BGRA8_PACKED:
      *l = {4, 2, 1, 0, 3, false};
      return true;
    case KORVA_PIXTYPE_RGB10_PACKED:
    case KORVA_PIXTYPE_RGB12_PACKED:
      *l = {3, 0, 1, 2, -1, true};
      return true;
    case KORVA_PIXTYPE_BGR10_PACKED:
    case KORVA_PIXTYPE_BGR12_PACKED:
      *l = {3, 2, 1, 0, -1, true};
      return true;
    default:
      return false;
  }
}

bool isMonoTarget(unsigned f) {
  return f == KORVA_PIXTYPE_MONO8 || f == KORVA_PIXTYPE_MONO10 || f == KORVA_PIXTYPE_MONO12 ||
         f == KORVA_PIXTYPE_MONO14 || f == KORVA_PIXTYPE_MONO16;
}

bool isPlanarSource(unsigned f) {
  return f == KORVA_PIXTYPE_RGB8_PLANAR || f == KORVA_PIXTYPE_RGB10_PLANAR || f == KORVA_PIXTYPE_RGB12_PLANAR ||
         f == KORVA_PIXTYPE_RGB16_PLANAR;
}

inline unsigned word(const unsigned char* p) { return unsigned(p[0]) | (unsigned(p[1]) << 8); }

}  // namespace

// A frame whose rows follow each other with no gap, in the source and in
// the destination (same direction, no overlap), is one long row to the
// swap: the same bytes as row by row, without a head and a tail per row.
// False, with nothing written, for any other frame.
bool CPixmillConvRGB::ShuffleWholeFrame(const CRowAddress& srcRows, const CRowAddress& dstRows, int W, bool swap) {
  const int top = mSrcRect.top, rows = mSrcRect.bottom - mSrcRect.top;
  if (miRowDirection != 1 || rows < 2 || W <= 0) return false;
  const long long pixels = static_cast<long long>(W) * rows;
  if (pixels > INT_MAX) return false;
  const unsigned char* s0 = srcRows.Row(top);
  unsigned char* d0 = dstRows.Row(top + miDstOriginY);
  if (!s0 || !d0) return false;
  const std::ptrdiff_t pitch = 3 * static_cast<std::ptrdiff_t>(W);
  for (int i = 1; i < rows; ++i)
    if (srcRows.Row(top + i) != s0 + i * pitch || dstRows.Row(top + i + miDstOriginY) != d0 + i * pitch) return false;
  const std::uintptr_t s = reinterpret_cast<std::uintptr_t>(s0), d = reinterpret_cast<std::uintptr_t>(d0);
  const std::uintptr_t bytes = static_cast<std::uintptr_t>(pixels) * 3;
  if (s < d + bytes && d < s + bytes) return false;
  pixconv::rgb8Shuffle(s0, d0, static_cast<int>(pixels), swap);
  return true;
}

bool CPixmillConvRGB::OnConvert() {
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  RgbLayout sl;
  if (!packedLayout(mpMemSrc->miPixelFormat, &sl)) {
    assert(!"mpMemSrc->miPixelFormat is one of the eight packed colour formats");
    return false;
  }
  const unsigned dst = mpMemDst->miPixelFormat;
  RgbLayout dl{};
  const bool toPacked = packedLayout(dst, &dl);
  const bool toMono = isMonoTarget(dst);
  const bool toPlanar = dst == KORVA_PIXTYPE_RGB8_PLANAR;
  // Other layouts (YUV, Bayer, packed mono, the 10-bit V1/V2 and 16-bit
  // planar formats) are not produced here.
  if (!toPacked && !toMono && !toPlanar) return false;
  const bool dstWords = mpMemDst->miSignificantBits > 8;
  // An 8-bit source has no samples for a deeper destination.
  if (!sl.words && dstWords) return false;

  const pixconv::Lut red = mpPixmill->mpLUT[0], green = mpPixmill->mpLUT[1], blue = mpPixmill->mpLUT[2];
  // Three-byte to three-byte with identity tables is a copy or a byte swap.
  const bool shuffle = toPacked && !sl.words && !dl.words && sl.step == 3 && dl.step == 3 &&
                       pixconv::isIdentityLut8(red) && pixconv::isIdentityLut8(green) &&
                       pixconv::isIdentityLut8(blue);
  const int W = mDstRect.Width();

  const CRowAddress srcRows(mpMemSrc, 0, 0);
  CRowAddress dstRows[3];
  for (int k = 0; k < (toPlanar ? 3 : 1); ++k) dstRows[k] = CRowAddress(mpMemDst, miDstOriginX, k);
  if (shuffle && ShuffleWholeFrame(srcRows, dstRows[0], W, sl.r != dl.r)) return true;
  for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
    const int dy = miRowDirection * y + miDstOriginY;
    const unsigned char* s = srcRows.Row(y);
    unsigned char* d = dstRows[0].Row(dy);
    if (!s || !d) return false;
    if (shuffle) {
      pixconv::rgb8Shuffle(s, d, W, sl.r != dl.r);
    } else if (toPacked) {
      pixconv::rgbToPacked(s, sl, d, dl, W, red, green, blue);
    } else if (toMono) {
      pixconv::rgbToMono(s, sl, d, dstWords, W, red, green, blue);
    } else {
      unsigned char* p1 = dstRows[1].Row(dy);
      unsigned char* p2 = dstRows[2].Row(dy);
      if (!p1 || !p2) return false;
      pixconv::rgbToPlanar8(s, sl, d, p1, p2, W, red, green, blue);
    }
  }
  return true;
}

// One site per sampled column of the left part of the rectangle: the luma
// (60 G) / 100 + (29 R) / 100 + (11 B) / 100 of the raw samples.
double CPixmillConvRGB::OnAverage() {
  RgbLayout sl;
  if (!packedLayout(mpMemSrc->miPixelFormat, &sl)) return 0.0;
  int lo, hi;
  HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
  const int left = mAvgRect.left, top = mAvgRect.top;
  const int w = mAvgRect.Width(), h = mAvgRect.Height();
  const int step = miAvgStep > 0 ? miAvgStep : 1;
  const int n = w / (sl.words ? 6 : sl.step);
  const int pixelBytes = sl.step * (sl.words ? 2 : 1);
  for (int y = top; y < top + h / 2; y += step) {
    const unsigned char* row = mpMemSrc->GetImagePointer(0, y, 0);
    if (!row) break;
    for (int c = 0; c < n; c += step) {
      const unsigned char* p = row + static_cast<long>(left + c) * pixelBytes;
      unsigned R, G, B;
      if (sl.words) {
        R = word(p + 2 * sl.r);
        G = word(p + 2 * sl.g);
        B = word(p + 2 * sl.b);
      } else {
        R = p[sl.r];
        G = p[sl.g];
        B = p[sl.b];
      }
      RecordValue((60 * G) / 100 + (29 * R) / 100 + (11 * B) / 100, lo, hi);
    }
  }
  return 0.0;
}

bool CPixmillConvRGBPlanar::OnConvert() {
  if (!isPlanarSource(mpMemSrc->miPixelFormat)) {
    assert(!"mpMemSrc->miPixelFormat is one of the four planar RGB formats");
    return false;
  }
  if (mpMemDst->miPixelFormat != KORVA_PIXTYPE_RGB8_PLANAR) return false;
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  const bool words = mpMemSrc->miSignificantBits >= 9;
  const int W = mDstRect.Width();
  pixconv::WordsToBytesPlan plan[3];
  bool identity[3] = {false, false, false};
  for (int k = 0; k < 3; ++k) {
    if (words)
      plan[k] = WordsPlan(k, mpPixmill->mpLUT[k], mpMemSrc->miSignificantBits);
    else
      identity[k] = pixconv::isIdentityLut8(mpPixmill->mpLUT[k]);
  }
  // Plane by plane: the planes of a full frame often lie a multiple of 4 KiB
  // apart, and walking all six rows at once makes their accesses alias.
  for (int k = 0; k < 3; ++k) {
    const CRowAddress srcRows(mpMemSrc, 0, k), dstRows(mpMemDst, miDstOriginX, k);
    for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
      const unsigned char* s = srcRows.Row(y);
      unsigned char* d = dstRows.Row(miRowDirection * y + miDstOriginY);
      if (!s || !d) return false;
      if (words)
        pixconv::lutWordsToBytesFast(s, d, W, mpPixmill->mpLUT[k], plan[k]);
      else
        pixconv::lutBytesToBytesFast(s, d, W, mpPixmill->mpLUT[k], identity[k]);
    }
  }
  return true;
}

// The brightest of four raw red samples, columns c and c + 2 of rows y and
// y + 1, clamped to the source region's last column and row.
double CPixmillConvRGBPlanar::OnAverage() {
  int lo, hi;
  HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
  const bool bytes = mpMemSrc->miSignificantBits == 8;
  const int left = mAvgRect.left, top = mAvgRect.top;
  const int w = mAvgRect.Width(), h = mAvgRect.Height();
  const int step = miAvgStep > 0 ? miAvgStep : 1;
  const int lastRow = mpMemSrc->miRoiHeight - 1, lastCol = mpMemSrc->miRoiWidth - 1;
  auto sample = [&](const unsigned char* row, int col) -> unsigned {
    col = std::min(col, lastCol);
    return bytes ? row[col] : word(row + 2 * col);
  };
  for (int y = top; y < top + h / 2; y += step) {
    const unsigned char* r0 = mpMemSrc->GetImagePointer(0, y, 0);
    const unsigned char* r1 = mpMemSrc->GetImagePointer(0, std::min(y + 1, lastRow), 0);
    if (!r0 || !r1) break;
    for (int c = 0; c < w; c += step)
      RecordValue(std::max({sample(r0, left + c), sample(r0, left + c + 2), sample(r1, left + c),
                            sample(r1, left + c + 2)}),
                  lo, hi);
  }
  return 0.0;
}
