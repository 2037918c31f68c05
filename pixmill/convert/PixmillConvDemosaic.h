// Bayer converter: demosaics the twelve Bayer formats.  The method and the
// neighbourhood it needs are set with SetType.
#ifndef PIXMILL_CONVERT_PIXMILLCONVDEMOSAIC_H
#define PIXMILL_CONVERT_PIXMILLCONVDEMOSAIC_H

#include "host/korva_types.h"
#include "pixmill/convert/PixmillConv.h"

class CPixmillConvDemosaic : public CPixmillConv {
 public:
  CPixmillConvDemosaic();
  ~CPixmillConvDemosaic() override;
  bool OnConvert() override;

  // 1 nearest neighbour (2), 2 bilinear (3), 3 5x5 kernel (5), 100 and 101
  // (0), 102 high-quality bilinear (5); anything else is refused.
  bool SetType(KORVA_Demosaic type);
  // Grey-world white-balance gains of the source image.
  bool GetBalance(double* r, double* g, double* b);

  int miDemosaicType;
  int miMatrixSize;
  unsigned char** mppRowRing;
  unsigned short* mpLutRed;
  unsigned short* mpLutGreen;
  unsigned short* mpLutBlue;
};

#endif
