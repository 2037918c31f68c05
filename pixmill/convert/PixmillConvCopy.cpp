#include "pixmill/convert/PixmillConvCopy.h"

#include <cstring>

#include "pixmill/image/Pixmill.h"

bool CPixmillConvCopy::OnConvert() {
  mpPixmill->createLookUpTables(1.0, 1.0, 1.0, 1.0);
  // A copy moves whole rows of bytes: both views must agree on the bytes a
  // row holds in every plane, or the copy would cut or pad pixels (a MONO16
  // source into a buffer last laid out as MONO8, say).
  const int bytes = mpMemSrc->GetPitch();
  const int planes = mpMemSrc->GetPlaneCount();
  if (bytes <= 0 || bytes != mpMemDst->GetPitch() || planes != mpMemDst->GetPlaneCount()) return false;
  for (int k = 0; k < planes; ++k) {
    for (int y = mSrcRect.top; y < mSrcRect.bottom; ++y) {
      const unsigned char* s = mpMemSrc->GetImagePointer(0, y, k);
      unsigned char* d = mpMemDst->GetImagePointer(miDstOriginX, miRowDirection * y + miDstOriginY, k);
      if (!s || !d) return false;
      std::memmove(d, s, static_cast<size_t>(bytes));
    }
  }
  return true;
}
