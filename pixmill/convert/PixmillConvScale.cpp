#include "pixmill/convert/PixmillConvScale.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvScale::OnConvert() { return false; }
