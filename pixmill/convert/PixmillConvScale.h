// Scaling converter; dormant: no format row names it and nothing runs it.
#ifndef PIXMILL_CONVERT_PIXMILLCONVSCALE_H
#define PIXMILL_CONVERT_PIXMILLCONVSCALE_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvScale : public CPixmillConv {
 public:
  CPixmillConvScale() {}
  ~CPixmillConvScale() override {}
  bool OnConvert() override;
};

#endif
