// Scaling converter; dormant: no format row names it and nothing runs it.
// The image configures its mode once and destroys it with itself.  It hands
// the source region to the image-stretch operation, which stretches nothing,
// so a conversion never succeeds.
#ifndef PIXMILL_CONVERT_PIXMILLCONVSCALE_H
#define PIXMILL_CONVERT_PIXMILLCONVSCALE_H

#include "host/korva_types.h"
#include "pixmill/convert/PixmillConv.h"

class CPixmillConvScale : public CPixmillConv {
 public:
  CPixmillConvScale() : miScaleMode(-1) {}
  ~CPixmillConvScale() override = default;

  // Modes 1..6 are stored: true.  Any other: false, nothing stored.
  bool SetParameter(KORVA_Scale mode);

  // Both views with image data and the same format, a source with samples:
  // the answer of the stretch; otherwise false.
  bool Convert() override;
  bool OnConvert() override;

  int miScaleMode;  // KORVA_Scale; -1 = none
};

#endif  // PIXMILL_CONVERT_PIXMILLCONVSCALE_H
