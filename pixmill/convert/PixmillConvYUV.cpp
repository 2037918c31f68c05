#include "pixmill/convert/PixmillConvYUV.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvYUV::OnConvert() { return false; }
