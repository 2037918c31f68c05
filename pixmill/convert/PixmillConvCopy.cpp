#include "pixmill/convert/PixmillConvCopy.h"

#include <cstring>

#include "pixmill/image/Pixmill.h"

namespace {

// Bytes of region row y of a view.  With 1.5 bytes per pixel (packed formats)
// an odd width makes rows alternate between two lengths, since the rows tile
// the frame without gaps; a fixed pitch would skip the byte two rows share.
long long rowBytes(const CMemoryAccess& v, int y) {
  const double bpp = v._GetBytePerPixel();
  const long long first = v.miRoiX + (static_cast<long long>(y) + v.miRoiY) * v.miFullWidth;
  return static_cast<long long>((first + v.miRoiWidth) * bpp) - static_cast<long long>(first * bpp);
}

}  // namespace

bool CPixmillConvCopy::OnConvert() {
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  // A copy moves whole rows of bytes: both views must agree on the bytes
  // every row holds in every plane, or the copy would cut or pad pixels (a
  // MONO16 source into a buffer last laid out as MONO8, say).  Checked for
  // all rows before anything is written.
  const int planes = mpMemSrc->GetPlaneCount();
  if (planes != mpMemDst->GetPlaneCount()) return false;
  for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
    const long long n = rowBytes(*mpMemSrc, y);
    if (n <= 0 || n != rowBytes(*mpMemDst, miRowDirection * y + miDstOriginY)) return false;
  }
  for (int k = 0; k < planes; ++k) {
    const CRowAddress srcRows(mpMemSrc, 0, k), dstRows(mpMemDst, miDstOriginX, k);
    for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
      const unsigned char* s = srcRows.Row(y);
      unsigned char* d = dstRows.Row(miRowDirection * y + miDstOriginY);
      // The view answers only when the whole row lies inside its image data.
      if (!s || !d) return false;
      std::memmove(d, s, static_cast<size_t>(rowBytes(*mpMemSrc, y)));
    }
  }
  return true;
}
