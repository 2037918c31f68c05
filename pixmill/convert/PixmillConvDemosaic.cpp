#include "pixmill/convert/PixmillConvDemosaic.h"

CPixmillConvDemosaic::CPixmillConvDemosaic()
    : miDemosaicType(KORVA_DEMOSAIC_NEARESTNEIGHBOR), miMatrixSize(2), mppRowRing(nullptr), mpLutRed(nullptr),
      mpLutGreen(nullptr), mpLutBlue(nullptr) {}

CPixmillConvDemosaic::~CPixmillConvDemosaic() { delete[] mppRowRing; }

bool CPixmillConvDemosaic::SetType(KORVA_Demosaic type) {
  // Compared unsigned, so negative values are refused like any unknown one.
  switch (static_cast<unsigned>(type)) {
    case 1: miMatrixSize = 2; break;
    case 2: miMatrixSize = 3; break;
    case 3: miMatrixSize = 5; break;
    case 100:
    case 101: miMatrixSize = 0; break;
    case 102: miMatrixSize = 5; break;
    default: return false;
  }
  miDemosaicType = type;
  return true;
}

// Not written yet.
bool CPixmillConvDemosaic::GetBalance(double*, double*, double*) { return false; }

// Not written yet: a conversion that writes nothing answers false.
bool CPixmillConvDemosaic::OnConvert() { return false; }
