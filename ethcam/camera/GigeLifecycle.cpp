// Opening, callback registration and release of the camera.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeImage.h"
#include "ethcam/transport/EvisionCamera.h"

int CGigeCamera::open() { return KORVA_NOT_IMPLEMENTED; }

int CGigeCamera::registerCallback(int (*)(IKUImage*, void*), void*) { return KORVA_NOT_IMPLEMENTED; }

int CGigeCamera::registerMessageCallback(int (*)(void*, KORVA_Message*), void*) { return KORVA_NOT_IMPLEMENTED; }

int CGigeCamera::setImage(IKUImage*) { return KORVA_NOT_IMPLEMENTED; }

int CGigeCamera::detachImages() { return KORVA_NOT_IMPLEMENTED; }

int CGigeCamera::release() {
  if (!mGenicamParsed) return KORVA_OK;
  closeStream();
  bool infoHeader = false;
  if (gige_getUseInfoHeader(&infoHeader) == KORVA_OK && infoHeader != mInfoHeaderAtOpen)
    gige_setUseInfoHeader(mInfoHeaderAtOpen);
  if (mMessageThread.isRunning()) mMessageThread.ShutdownThread();
  mValid = false;
  mGenicamParsed = false;
  if (mHeartBeatThread.isRunning()) mHeartBeatThread.ShutdownThread();
  mOpenMutex = false;
  if (mCapPendingAck && mEvisionCamera) {
    int v = 0;
    if (ReadRegister(0x0954, &v) == KORVA_OK) WriteRegister(0x0954, v & ~2);
  }
  if (mEvisionCamera) {
    mEvisionCamera->Release();
    mEvisionCamera->mOpenCount = 0;
  }
  for (CGigeImage* r : mFreedBufferList) delete r;
  mFreedBufferList.clear();
  for (CGigeImage* r : mFilledDataList) delete r;
  mFilledDataList.clear();
  {
    std::lock_guard<std::mutex> lock(mOutBufferListMutex);
    for (CGigeImage* r : mOutBufferList) delete r;
    mOutBufferList.clear();
  }
  traceCamera(KORVA_TRACE_CAMERA_INFO, "release successful.");
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Stream side of CGigeCamera_QKT.

int CGigeCamera_QKT::process_feature(IKUFeature*) { return KORVA_NOT_IMPLEMENTED; }
bool CGigeCamera_QKT::refresh_feature(IKUFeature*, void*) { return false; }
int CGigeCamera_QKT::gige_setPacketSize(int, int) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCamera_QKT::openStream() { return KORVA_NOT_IMPLEMENTED; }
int CGigeCamera_QKT::closeStream() { return KORVA_NOT_IMPLEMENTED; }
int CGigeCamera_QKT::gige_getUseInfoHeader(bool*) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCamera_QKT::gige_setUseInfoHeader(bool) { return KORVA_NOT_IMPLEMENTED; }
int CGigeCamera_QKT::getSartupValues() { return KORVA_NOT_IMPLEMENTED; }
bool CGigeCamera_QKT::calcMaxBufferSize() { return false; }
void CGigeCamera_QKT::freeBufferTable() {}
void CGigeCamera_QKT::createBufferTable() {}
