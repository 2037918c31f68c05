#include "pixmill/convert/PixmillConvRGB.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvRGB::OnConvert() { return false; }
bool CPixmillConvRGBPlanar::OnConvert() { return false; }
