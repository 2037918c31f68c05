// Convolution converter; dormant: no format row names it and nothing runs it.
// The image configures it once (3x3 box) and destroys it with itself.
//
// A conversion filters the source region into a destination region of the
// same format and size with a square kernel of integer coefficients and a
// divisor.  Only windows that lie wholly inside the image are filtered, so a
// border of kernel/2 pixels of the destination is left as it was.
#ifndef PIXMILL_CONVERT_PIXMILLCONVFILTER_H
#define PIXMILL_CONVERT_PIXMILLCONVFILTER_H

#include <cstdint>

#include "host/korva_types.h"
#include "pixmill/convert/PixmillConv.h"

// Preset kernels, row-major, with their divisors.
extern const int32_t Box3x3[9];
extern const int32_t Box3x3Div;
extern const int32_t Box5x5[25];
extern const int32_t Box5x5Div;
extern const int32_t Laplace3x3[9];
extern const int32_t Laplace3x3Div;
extern const int32_t Laplace5x5[25];
extern const int32_t Laplace5x5Div;

class CPixmillConvFilter : public CPixmillConv {
 public:
  CPixmillConvFilter();
  ~CPixmillConvFilter() override;

  // Types 1..4 take their preset kernel: true, or false when an array could
  // not be obtained (the filter then holds none).  Type 5 (custom) only
  // stores width and height and answers false: no kernel is taken.  Any
  // other type: false, nothing changed.  custom and the third argument are
  // not read.
  bool SetParameter(KORVA_ImageFilter type, int* custom, int customSize, int width, int height);
  // Releases the kernel (its size becomes 0 x 0), the row ring and the
  // accumulators.
  void Free();

  // Its own checks in place of the base's: both views with image data, the
  // same format and region size, and a kernel held for the current size.
  // False when no window of the kernel fits the image (nothing written).
  bool Convert() override;
  bool OnConvert() override;

  int miFilterType;        // KORVA_ImageFilter set last; -1 = none
  int32_t* mpKernel;       // miKernelWidth x miKernelHeight, owned
  int miDivisor;
  int miKernelWidth;
  int miKernelHeight;
  const unsigned char** mppRows;  // ring of miKernelHeight source rows, owned
  int32_t* mpWork;                // one partial sum per kernel row, owned

 private:
  // Size of the square arrays actually held (0 = none).  A custom request
  // changes the kernel size without taking arrays; a conversion then refuses
  // rather than run a kernel of the wrong size.
  int miHeldSize;
};

// Abstract shell of a demosaicing converter on the base's checks; nothing
// derives from it.
class CPixmillDemosaic : public CPixmillConv {
 public:
  CPixmillDemosaic() = default;
  ~CPixmillDemosaic() override = default;
  bool OnConvert() override = 0;
};

// A free conversion entry that converts nothing.
bool OnConvert();

#endif  // PIXMILL_CONVERT_PIXMILLCONVFILTER_H
