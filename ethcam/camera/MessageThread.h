// The camera's event thread.  It is declared with the camera; until the
// message channel is wired up it has nothing to do and is never started.
#pragma once

#include "ethcam/camera/GigeWorkerThread.h"
#include "host/korva_types.h"

class CGigeCamera;

class CMessageThread : public CGigeWorkerThread {
 public:
  CMessageThread() = default;
  ~CMessageThread() override { ShutdownThread(); }
  void ThreadRoutine() override {}

  CGigeCamera* mCamera = nullptr;
  int (*mCallback)(void*, KORVA_Message*) = nullptr;
  void* mUser = nullptr;
};
