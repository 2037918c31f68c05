// The colour converters of packed and planar RGB sources.
//
// CPixmillConvRGB reads RGB8, BGR8, RGBA8, BGRA8 (bytes) and RGB10, BGR10,
// RGB12, BGR12 (16-bit words) and writes packed colour of either order, with
// or without alpha, mono by a weighted sum, or 8-bit planar RGB.
// CPixmillConvRGBPlanar reads RGB8, RGB10, RGB12 and RGB16 planar and writes
// 8-bit planar RGB.  Each sample passes through the table of its colour.
#ifndef PIXMILL_CONVERT_PIXMILLCONVRGB_H
#define PIXMILL_CONVERT_PIXMILLCONVRGB_H

#include "pixmill/convert/PixmillConv.h"

class CRowAddress;

class CPixmillConvRGB : public CPixmillConv {
 public:
  CPixmillConvRGB() = default;
  ~CPixmillConvRGB() override = default;

  bool OnConvert() override;
  double OnAverage() override;

 private:
  bool ShuffleWholeFrame(const CRowAddress& srcRows, const CRowAddress& dstRows, int W, bool swap);
};

class CPixmillConvRGBPlanar : public CPixmillConv {
 public:
  CPixmillConvRGBPlanar() = default;
  ~CPixmillConvRGBPlanar() override = default;

  bool OnConvert() override;
  double OnAverage() override;
};

#endif  // PIXMILL_CONVERT_PIXMILLCONVRGB_H
