// Copy converter: copies the source rows into the destination unconverted.
#ifndef PIXMILL_CONVERT_PIXMILLCONVCOPY_H
#define PIXMILL_CONVERT_PIXMILLCONVCOPY_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvCopy : public CPixmillConv {
 public:
  CPixmillConvCopy() {}
  ~CPixmillConvCopy() override {}
  bool OnConvert() override;
};

#endif
