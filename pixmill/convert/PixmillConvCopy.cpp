#include "pixmill/convert/PixmillConvCopy.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvCopy::OnConvert() { return false; }
