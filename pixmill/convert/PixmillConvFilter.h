// Convolution converter; dormant: no format row names it and nothing runs it.
#ifndef PIXMILL_CONVERT_PIXMILLCONVFILTER_H
#define PIXMILL_CONVERT_PIXMILLCONVFILTER_H

#include "pixmill/convert/PixmillConv.h"

class CPixmillConvFilter : public CPixmillConv {
 public:
  CPixmillConvFilter() {}
  ~CPixmillConvFilter() override {}
  bool OnConvert() override;
};

#endif
