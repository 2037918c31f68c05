// YUV converter: packed YUV 4:1:1, 4:2:2 and 4:4:4 sources.
#ifndef PIXMILL_CONVERT_PIXMILLCONVYUV_H
#define PIXMILL_CONVERT_PIXMILLCONVYUV_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvYUV : public CPixmillConv {
 public:
  CPixmillConvYUV() {}
  ~CPixmillConvYUV() override {}
  bool OnConvert() override;
};

#endif
