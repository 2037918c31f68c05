#include "pixmill/convert/PixmillConvMono.h"

#include <algorithm>
#include <cstdint>

#include "pixmill/convert/ConvKernels.h"
#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/Pixmill.h"

namespace {

bool isPlainMono(unsigned f) {
  return f == KORVA_PIXTYPE_MONO8 || f == KORVA_PIXTYPE_MONO10 || f == KORVA_PIXTYPE_MONO12 ||
         f == KORVA_PIXTYPE_MONO14 || f == KORVA_PIXTYPE_MONO16;
}

bool isPackedMono(unsigned f) { return f == KORVA_PIXTYPE_MONO10_PACKED || f == KORVA_PIXTYPE_MONO12_PACKED; }

// Mono and Bayer codes carry 1 in the colour field (bits 24..30).
bool isSingleChannel(unsigned f) { return ((f >> 24) & 0x7F) == 0x01; }

// Bits the low sample of a packed mono pair is shifted by: 2 for 10-bit, 4 for 12-bit.
int packedShift(unsigned f) { return f == KORVA_PIXTYPE_MONO10_PACKED ? 2 : 4; }

}  // namespace

bool CPixmillConvMono::OnConvert() {
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  const unsigned src = mpMemSrc->miPixelFormat;
  const unsigned dst = mpMemDst->miPixelFormat;
  const bool packed = isPackedMono(src);
  // The LUT and signed variants have no conversion of their own.
  if (!packed && !isPlainMono(src)) return false;

  // Layouts written: one byte or one 16-bit word per pixel into a
  // single-channel format, or the source's own packing.  Anything else (a
  // colour format, another packing) would not fit the destination's pixels.
  const bool repack = packed && dst == src;
  const bool dstWords = mpMemDst->miSignificantBits > 8;
  if (!repack) {
    if (isPackedMono(dst) || !isSingleChannel(dst) || mpMemDst->GetPlaneCount() != 1) return false;
    if (mpMemDst->_GetBytePerPixel() != (dstWords ? 2.0 : 1.0)) return false;
  }

  const int W = mDstRect.Width();
  const int pairs = W / 2;
  // A packed row narrower than one pair has nothing whole to convert.
  if (packed && pairs == 0) return false;

  const pixconv::Lut lut = mpPixmill->mpLUT[0];
  const bool srcBytes = mpMemSrc->GetBytePerPixel() == 1.0;
  const bool identity8 = srcBytes && !dstWords && pixconv::isIdentityLut8(lut);
  pixconv::WordsToBytesPlan plan;
  if (!packed && !srcBytes && !dstWords) plan = WordsPlan(0, lut, mpMemSrc->miSignificantBits);

  const CRowAddress srcRows(mpMemSrc, 0, 0), dstRows(mpMemDst, miDstOriginX, 0);
  for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
    const unsigned char* s = srcRows.Row(y);
    unsigned char* d = dstRows.Row(miRowDirection * y + miDstOriginY);
    // Convert has checked every row; a missing one means nothing sound can
    // follow, and a partly written image is not a success.
    if (!s || !d) return false;
    if (packed) {
      if (repack)
        pixconv::repackPackedMono(s, d, pairs, packedShift(src), lut);
      else
        pixconv::unpackPackedMono(s, d, pairs, packedShift(src), dstWords, lut);
    } else if (srcBytes) {
      if (dstWords)
        pixconv::lutBytesToWords(s, d, W, lut);
      else
        pixconv::lutBytesToBytesFast(s, d, W, lut, identity8);
    } else {
      if (dstWords)
        pixconv::lutWordsToWords(s, d, W, lut);
      else
        pixconv::lutWordsToBytesFast(s, d, W, lut, plan);
    }
  }
  return true;
}

// Each sampled site is the brightest of four raw samples: columns c and c + 2
// of rows y and y + 1.  Columns and rows past the source region are clamped to
// its last column and row, so no read leaves the image.
double CPixmillConvMono::OnAverage() {
  int lo, hi;
  HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
  const unsigned fmt = mpMemSrc->miPixelFormat;
  const int left = mAvgRect.left, top = mAvgRect.top;
  const int w = mAvgRect.Width(), h = mAvgRect.Height();
  const int step = miAvgStep > 0 ? miAvgStep : 1;
  const int lastRow = mpMemSrc->miRoiHeight - 1;
  const double bpp = mpMemSrc->GetBytePerPixel();
  const bool packed = isPackedMono(fmt);
  const bool bytes = !packed && bpp == 1.0;
  const bool words = !packed && !bytes && bpp == 2.0 && mpMemSrc->miSignificantBits > 8;
  if (!packed && !bytes && !words) return 0.0;

  const int lastCol = mpMemSrc->miRoiWidth - 1;
  const int lastPair = mpMemSrc->miRoiWidth / 2 - 1;
  if (packed && lastPair < 0) return 0.0;
  const int shift = packed ? packedShift(fmt) : 0;
  const unsigned lowMask = shift == 2 ? 0x03u : 0x0Fu;
  auto packedPixel = [&](const unsigned char* row, int pair, int second) -> unsigned {
    const unsigned char* p = row + 3 * std::min(pair, lastPair);
    return second ? (unsigned(p[2]) << shift) | ((p[1] >> 4) & lowMask) : (unsigned(p[0]) << shift) | (p[1] & lowMask);
  };
  auto sample = [&](const unsigned char* row, int col) -> unsigned {
    col = std::min(col, lastCol);
    return bytes ? row[col] : unsigned(row[2 * col]) | (unsigned(row[2 * col + 1]) << 8);
  };

  for (int y = top; y < top + h / 2; y += step) {
    const unsigned char* r0 = mpMemSrc->GetImagePointer(0, y, 0);
    const unsigned char* r1 = mpMemSrc->GetImagePointer(0, std::min(y + 1, lastRow), 0);
    if (!r0 || !r1) break;
    if (packed) {
      const int first = left / 2, second = left % 2;
      for (int i = 0; i < w / 2; i += step) {
        unsigned v = std::max({packedPixel(r0, first + i, second), packedPixel(r0, first + i + 2, second),
                               packedPixel(r1, first + i, second), packedPixel(r1, first + i + 2, second)});
        RecordValue(v, lo, hi);
      }
    } else {
      for (int c = 0; c < w; c += step) {
        unsigned v = std::max({sample(r0, left + c), sample(r0, left + c + 2), sample(r1, left + c),
                               sample(r1, left + c + 2)});
        RecordValue(v, lo, hi);
      }
    }
  }
  return 0.0;
}
