#include "pixmill/convert/PixmillConvFilter.h"

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvFilter::OnConvert() { return false; }
