// CPixmillConvYUV: packed YUV 4:1:1, 4:2:2 and 4:4:4 into 8-bit RGB, BGR,
// RGBA and BGRA by 16.16 fixed point, into MONO8 by taking the luma, and into
// the same YUV format with the luma through the table; and the brightness
// histogram of YUV sources.
#ifndef PIXMILL_CONVERT_PIXMILLCONVYUV_H
#define PIXMILL_CONVERT_PIXMILLCONVYUV_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvYUV : public CPixmillConv {
 public:
  CPixmillConvYUV() = default;
  ~CPixmillConvYUV() override = default;

  bool OnConvert() override;
  double OnAverage() override;
};

#endif  // PIXMILL_CONVERT_PIXMILLCONVYUV_H
