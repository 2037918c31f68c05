/*
 * Checks that both views hold image data in one pixel format, then passes the source region with
 * its element count, bytes per pixel and full-frame geometry to
 * CKuImageStretch::TransformFixByRoi, which writes into the destination region. Convert replaces
 * the base's checks, and OnConvert only answers false.
 */
#include "pixmill/convert/PixmillConvScale.h"

#include "pixmill/image/MemoryAccess.h"
#include "pixmill/image/Stretch.h"

bool CPixmillConvScale::SetParameter(KORVA_Scale mode) {
  // Bounds check on the enum: zero, any negative mode, or anything above 6 is refused before
  // miScaleMode changes.
  if (mode < 1 || mode > 6) return false;
  miScaleMode = mode;
  return true;
}

bool CPixmillConvScale::Convert() {
  if (!Sanity()) return false;
  unsigned char* src = mpMemSrc->GetImagePointer(0, 0, 0);
  unsigned char* dst = mpMemDst->GetImagePointer(0, 0, 0);
  if (!src || !dst) return false;
  if (mpMemSrc->miPixelFormat != mpMemDst->miPixelFormat) return false;
  // A source with zero elements per pixel is refused before the stretch is built.
  if (mpMemSrc->miElementCount == 0) return false;
  CKuImageStretch stretch;
  const int done = stretch.TransformFixByRoi(
      KUIMGFILTYPE_DEFAULT, static_cast<unsigned>(mpMemSrc->miElementCount), mpMemSrc->GetBytePerPixel(),
      reinterpret_cast<char*>(src), static_cast<unsigned>(mpMemSrc->miRoiWidth),
      static_cast<unsigned>(mpMemSrc->miRoiHeight), static_cast<unsigned>(mpMemSrc->miRoiX),
      static_cast<unsigned>(mpMemSrc->miRoiY), static_cast<unsigned>(mpMemSrc->miFullWidth),
      static_cast<unsigned>(mpMemSrc->miFullHeight), reinterpret_cast<char*>(dst),
      static_cast<unsigned>(mpMemDst->miRoiWidth), static_cast<unsigned>(mpMemDst->miRoiHeight));
  // Any nonzero result from the stretch counts as success.
  return done != 0;
}

// The stretch does the work; there is no per-format conversion.
bool CPixmillConvScale::OnConvert() { return false; }
