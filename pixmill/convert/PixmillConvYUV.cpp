/*
 * Converts packed YUV 4:1:1, 4:2:2 and 4:4:4 sources row by row, in whole groups, through the red
 * look-up table. Both methods share yuvFormat to recognise the source. OnConvert chooses a
 * destination kind from the destination format, and OnAverage records raw luma bytes into the
 * brightness histogram.
 */
#include "pixmill/convert/PixmillConvYUV.h"

#include <cassert>

#include "pixmill/convert/ConvKernels.h"
#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/Pixmill.h"

namespace {

// Leaves *out unwritten and answers false for any other format; OnConvert treats that as a broken
// precondition, and OnAverage returns an empty result.
bool yuvFormat(unsigned f, pixconv::Yuv* out) {
  switch (f) {
    case KORVA_PIXTYPE_YUV411_PACKED:
      *out = pixconv::Yuv::k411;
      return true;
    case KORVA_PIXTYPE_YUV422_PACKED:
      *out = pixconv::Yuv::k422;
      return true;
    case KORVA_PIXTYPE_YUV444_PACKED:
      *out = pixconv::Yuv::k444;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool CPixmillConvYUV::OnConvert() {
  pixconv::Yuv f;
  const unsigned src = mpMemSrc->miPixelFormat;
  if (!yuvFormat(src, &f)) {
    assert(!"mpMemSrc->miPixelFormat is YUV411, YUV422 or YUV444 packed");
    return false;
  }
  const unsigned dst = mpMemDst->miPixelFormat;
  pixconv::RgbLayout dl{};
  // dl is filled only for kRgb; the mono and same-format paths never read it.
  enum { kRgb, kMono, kSame } kind;
  switch (dst) {
    case KORVA_PIXTYPE_RGB8_PACKED:
      dl = {3, 0, 1, 2, -1, false};
      kind = kRgb;
      break;
    case KORVA_PIXTYPE_BGR8_PACKED:
      dl = {3, 2, 1, 0, -1, false};
      kind = kRgb;
      break;
    case KORVA_PIXTYPE_RGBA8_PACKED:
      dl = {4, 0, 1, 2, 3, false};
      kind = kRgb;
      break;
    case KORVA_PIXTYPE_BGRA8_PACKED:
      dl = {4, 2, 1, 0, 3, false};
      kind = kRgb;
      break;
    case KORVA_PIXTYPE_MONO8:
      kind = kMono;
      break;
    default:
      // The source's own layout only: another YUV packing holds a different
      // number of bytes per pixel.
      if (dst != src) return false;
      kind = kSame;
      break;
  }
  // Pixels after the last whole group are left unwritten; a row without one
  // whole group has nothing to convert.
  const int groups = mDstRect.Width() / pixconv::yuvGroupPixels(f);
  if (groups == 0) return false;

  // The tables are rebuilt with unit factors before mpLUT[0] is read; only the red table is used,
  // on every path.
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  const pixconv::Lut red = mpPixmill->mpLUT[0];
  const bool identity = pixconv::isIdentityLut8(red);
  // Destination rows start at column miDstOriginX; when miRowDirection is -1, source row y lands
  // on row miDstOriginY - y.
  const CRowAddress srcRows(mpMemSrc, 0, 0), dstRows(mpMemDst, miDstOriginX, 0);
  for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
    const unsigned char* s = srcRows.Row(y);
    unsigned char* d = dstRows.Row(miRowDirection * y + miDstOriginY);
    if (!s || !d) return false;
    if (kind == kMono)
      pixconv::yuvToMono(s, f, d, groups, red);
    else if (kind == kSame)
      pixconv::yuvToSame(s, f, d, groups, red);
    else if (f == pixconv::Yuv::k422 && dl.step == 3)
      pixconv::yuv422ToRgb8Fast(s, d, groups, dl.r == 2, red, identity);
    else
      pixconv::yuvToRgb(s, f, d, dl, groups, red);
  }
  return true;
}

// One raw luma byte per group, from the group that starts at column
// x0 = left + (left mod k) on; reads stop at the end of the region row.
double CPixmillConvYUV::OnAverage() {
  pixconv::Yuv f;
  if (!yuvFormat(mpMemSrc->miPixelFormat, &f)) return 0.0;
  int lo, hi;
  HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
  const int k = f == pixconv::Yuv::k411 ? 6 : (f == pixconv::Yuv::k422 ? 4 : 2);
  const int g = pixconv::yuvGroupBytes(f);
  const int left = mAvgRect.left, top = mAvgRect.top;
  const int w = mAvgRect.Width(), h = mAvgRect.Height();
  const int step = miAvgStep > 0 ? miAvgStep : 1;
  // Example for 4:2:2 (k = 4): left = 5 gives x0 = 5 + 1 = 6, while left = 8 stays 8.
  const int x0 = left + left % k;
  if (x0 >= mAvgRect.right) return 0.0;
  const int n = w / (f == pixconv::Yuv::k411 ? 6 : (f == pixconv::Yuv::k422 ? 4 : 3));
  const long pitch = mpMemSrc->GetPitch();
  for (int y = top; y < top + h / 2; y += step) {
    const unsigned char* row = mpMemSrc->GetImagePointer(0, y, 0);
    const unsigned char* p = mpMemSrc->GetImagePointer(x0, y, 0);
    if (!row || !p) break;
    // Byte offset of x0 within its row, so each read is indexed from the row start and can be
    // checked against the pitch.
    const long start = p - row;
    for (int i = 0; i < n; ++i) {
      // Byte 1 of each g-byte group; for example, a start of 12 with 4-byte groups reads 13, 17,
      // 21.
      const long off = start + 1 + static_cast<long>(i) * g;
      if (off >= pitch) break;
      RecordValue(row[off], lo, hi);
    }
  }
  // Every return is 0.0; the values recorded by RecordValue are the output.
  return 0.0;
}
