// CPixmillConvMono: mono images of 8 to 16 significant bits, plain or packed
// two pixels in three bytes, into mono images of another depth or packing,
// every sample through the image's red look-up table; and the brightness
// histogram of mono sources.
#ifndef PIXMILL_CONVERT_PIXMILLCONVMONO_H
#define PIXMILL_CONVERT_PIXMILLCONVMONO_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvMono : public CPixmillConv {
 public:
  CPixmillConvMono() = default;
  ~CPixmillConvMono() override = default;

  bool OnConvert() override;
  double OnAverage() override;
};

#endif  // PIXMILL_CONVERT_PIXMILLCONVMONO_H
