// CPixmillConvCopy: copies the source rows into the destination unchanged;
// the image's plain copy (doCopy) runs it.
#ifndef PIXMILL_CONVERT_PIXMILLCONVCOPY_H
#define PIXMILL_CONVERT_PIXMILLCONVCOPY_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvCopy : public CPixmillConv {
 public:
  CPixmillConvCopy() = default;
  ~CPixmillConvCopy() override = default;

  // Whole rows (width x bytes per pixel, every plane); false, nothing
  // written, when a source row's bytes differ from a destination row's.
  bool OnConvert() override;
};

#endif  // PIXMILL_CONVERT_PIXMILLCONVCOPY_H
