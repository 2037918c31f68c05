// Packed and planar colour converters.
#ifndef PIXMILL_CONVERT_PIXMILLCONVRGB_H
#define PIXMILL_CONVERT_PIXMILLCONVRGB_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvRGB : public CPixmillConv {
 public:
  CPixmillConvRGB() {}
  ~CPixmillConvRGB() override {}
  bool OnConvert() override;
};

class CPixmillConvRGBPlanar : public CPixmillConv {
 public:
  CPixmillConvRGBPlanar() {}
  ~CPixmillConvRGBPlanar() override {}
  bool OnConvert() override;
};

#endif
