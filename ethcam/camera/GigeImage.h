// The camera's record of one attached host image.
#pragma once

#include "host/ikuimage.h"

class CGigeImage {
 public:
  explicit CGigeImage(IKUImage* image) : mImage(image) {}

  IKUImage* mImage = nullptr;
  bool mInUse = false;
  int mBufferIndex = -1;
  int mState = 0;
};
