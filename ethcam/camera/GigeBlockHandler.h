// The camera's consumer of completed stream blocks.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "ethcam/transport/StreamHandler.h"

class CGigeCamera;

class CGigeBlockHandler : public EvisionBlockHandler {
 public:
  CGigeBlockHandler();
  ~CGigeBlockHandler() override;

  void RawError(int channel, EvisionCamera* camera, const char* text) override;
  int handleBlock(int channel, int bufferIndex, int bufferSize, EvisionCamera* camera) override;

  // A trace line of the camera; "%SN%" in the text becomes the device's
  // serial number.
  void trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  uint32_t mRateBytes[20];
  double mRateIntervals[20];
  uint64_t mLastTimestamp = 0;
  uint32_t mLastBlockId = 0x1FFFF;
  CGigeCamera* mCamera = nullptr;
  // Blocks the stream handed out whole that then failed a check here (format,
  // geometry, chunks, info header, length): bad for another reason than loss.
  // Written on the stream thread only.
  uint64_t mFailedChecks = 0;
};
