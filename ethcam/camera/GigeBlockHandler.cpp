#include "ethcam/camera/GigeBlockHandler.h"

#include "ethcam/camera/GigeCamera.h"

CGigeBlockHandler::CGigeBlockHandler() {
  for (int i = 0; i < 20; ++i) {
    mRateBytes[i] = 0;
    mRateIntervals[i] = 1.0;
  }
}

CGigeBlockHandler::~CGigeBlockHandler() = default;

void CGigeBlockHandler::RawError(int, EvisionCamera*, const char*) {}

int CGigeBlockHandler::handleBlock(int, int, int, EvisionCamera*) { return 0; }
