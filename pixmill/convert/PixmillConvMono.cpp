#include "pixmill/convert/PixmillConvMono.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvMono::OnConvert() { return false; }
