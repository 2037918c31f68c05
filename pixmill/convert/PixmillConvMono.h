// Mono converter: mono images of 8 to 16 bits, plain or packed.
#ifndef PIXMILL_CONVERT_PIXMILLCONVMONO_H
#define PIXMILL_CONVERT_PIXMILLCONVMONO_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvMono : public CPixmillConv {
 public:
  CPixmillConvMono() {}
  ~CPixmillConvMono() override {}
  bool OnConvert() override;
};

#endif
