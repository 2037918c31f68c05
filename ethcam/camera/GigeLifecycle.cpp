// Opening, callback registration and release of the camera.
#include <algorithm>
#include <cstdio>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeImage.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// Register addresses that open and release read and write directly. kPendingAckEnable is the bit
// that open sets in the GVCP configuration register and release clears.
constexpr int kGvcpConfiguration = 0x0954;
constexpr int kPendingTimeout = 0x0958;
constexpr int kPendingAckEnable = 2;
constexpr int kMessageChannelCount = 0x0900;
}  // namespace

// Returns KORVA_OK at once when already opened. It returns KORVA_OPENED_NO_CONTROL when no node
// map was parsed or another application keeps control. Steps run in this order: base open, control
// claim, pending ack, heartbeat, packet size and MTU, node values, buffer size, data-access
// feature. mOpened is set only on the success paths.
int CGigeCamera::open() {
  if (!mValid) return KORVA_FAILED;
  if (mOpened) return KORVA_OK;
  int r = CGigeCameraBase::open();
  if (r != KORVA_OK) return r;
  if (!mGenicamParsed) {
    mOpened = true;
    return KORVA_OPENED_NO_CONTROL;
  }
  // The record the camera was built from stays its record: after a
  // rediscovery an index may name another camera.
  if (!mEvisionCamera) return KORVA_FAILED;
  mBlockHandler.mCamera = this;
  if (!mEvisionCamera->mControlValid) return KORVA_FAILED;

  mControlAccess = true;
  int ccp = 0;
  // A non-zero privilege value means control is held. Open tries to clear it, and if that fails it
  // continues in monitor mode, without control and without the claiming write below.
  if (ReadRegister(GEV_REG_CCP, &ccp) != KORVA_OK) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - ReadRegister %X", GEV_REG_CCP);
    return KORVA_OPEN_FAILED;
  }
  bool monitor = false;
  if (ccp != 0 && mEvisionCamera->WriteCCP(0) != static_cast<int>(EVLIB_OK)) {
    traceCamera(KORVA_TRACE_CAMERA_WARNING, "open warning - camera is controlled by another application.");
    mControlAccess = false;
    monitor = true;
  }
  // In control mode a failed claim fails the whole open.
  if (!monitor && mEvisionCamera->WriteCCP(2) != static_cast<int>(EVLIB_OK)) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - WriteRegister %X", GEV_REG_CCP);
    return KORVA_OPEN_FAILED;
  }
  mOpenMutex = true;

  // The enable bit is added by read-modify-write, keeping the other bits, and only with control.
  // The time-out register is read in either mode and becomes the control channel's default
  // time-out.
  if (mCapPendingAck) {
    int v = 0;
    if (mControlAccess && ReadRegister(kGvcpConfiguration, &v) == KORVA_OK)
      WriteRegister(kGvcpConfiguration, v | kPendingAckEnable);
    if (ReadRegister(kPendingTimeout, &v) == KORVA_OK) EvLib::setControlChannelDefaultTimeout(v);
  }

  if (mControlAccess) {
    mHeartBeatThread.mCamera = this;
    // The heartbeat thread starts only with control, and a failed start ends open. The thread
    // reads mHeartbeatTimeout anew on each step, so the value stored just below is picked up.
    if (!mHeartBeatThread.StartThread()) {
      traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - mHeartBeatThread.StartThread() failed.");
      return KORVA_FAILED;
    }
    int timeout = 0;
    if (ReadRegister(GEV_REG_HEARTBEAT_TIMEOUT, &timeout) == KORVA_OK)
      mEvisionCamera->mHeartbeatTimeout = static_cast<uint32_t>(timeout);
    else
      traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - ReadRegister %X", GEV_REG_HEARTBEAT_TIMEOUT);
    if (EvLib::m_IMG_IN_SDRAM != 0) {
      int word = EvLib::m_IMG_IN_SDRAM;
      if (WriteMemory(0xA008, &word, 1, true) != KORVA_OK)
        traceCamera(KORVA_TRACE_CAMERA_WARNING, "open error - WriteRegister %X", 0xA008);
    }
    // The setting found at open is kept so release can restore it; the global setting is then
    // applied.
    gige_getUseInfoHeader(&mInfoHeaderAtOpen);
    mUseInfoHeader = EvLib::mGlobalUseInfoHeader == 1;
    gige_setUseInfoHeader(mUseInfoHeader);
  }

  getSartupValues();

  int size = 0;
  // Only the low 16 bits are the packet size. It is read again after MTU handling, so mPacketSize
  // reflects any size written there.
  if (ReadRegister(GEV_REG_SCPS0, &size) == KORVA_OK)
    mPacketSize = size & 0xFFFF;
  else
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - ReadRegister %X", GEV_REG_SCPS0);

  if (mControlAccess) {
    const int globalMtu = EvLib::mGlobalMTU.load(std::memory_order_relaxed);
    if (globalMtu != 0) {
      // Clamped to 576..16383: a global 20000 gives 16383, 400 gives 576, and 1500 stays 1500.
      mMTU = std::min(16383, std::max(576, globalMtu));
      gige_setPacketSize(mMTU, mMTU);
    } else {
      mMTU = 576;
      // Detection starts from 576. The privilege read afterwards checks that the control channel
      // still answers, and failure ends open.
      mEvisionCamera->detectPossibleMTU(&mMTU);
      int v = 0;
      if (ReadRegister(GEV_REG_CCP, &v) != KORVA_OK) {
        traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - Reagaccess not possible after detecting mtu!");
        traceOutput(KORVA_TRACE_CAMERA_ERROR, "");
        traceOutput(KORVA_TRACE_CAMERA_ERROR,
                    "!!!This may caused the networkcard to hang! In this case reboot your system and write a fixed "
                    "packet size into the ethcamcfg.xml!!!");
        traceOutput(KORVA_TRACE_CAMERA_ERROR, "");
        return KORVA_OPEN_FAILED;
      }
      if (EvLib::mGlobalSetMTU == 1) {
        // 80% of the detected MTU, at least 576: 1500 gives 1200 and 9000 gives 7200. It is
        // written with bit 0x40000000 set.
        int value = std::max(576, static_cast<int>(mMTU * 0.8));
        if (WriteRegister(GEV_REG_SCPS0, static_cast<int>(static_cast<uint32_t>(value) | 0x40000000u)) != KORVA_OK)
          traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - WriteRegister %X", GEV_REG_SCPS0);
      }
    }
  }
  if (ReadRegister(GEV_REG_SCPS0, &size) == KORVA_OK)
    mPacketSize = size & 0xFFFF;
  else
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - ReadRegister %X", GEV_REG_SCPS0);

  if (!mControlAccess && mGenICamParser) {
    // Monitor mode: every value comes from the device, and nothing can be
    // changed while the pixel format is set.
    CGenicamNode* pixelFormat = nullptr;
    auto pf = mGenICamParser->userNodemap.find("PixelFormat");
    if (pf != mGenICamParser->userNodemap.end()) pixelFormat = pf->second.second;
    for (auto& entry : mGenICamParser->fullNodemap) {
      CGenicamNode* n = entry.second.second;
      if (!n) continue;
      n->setCachable("NoCache");
      if (pixelFormat) n->setLockedNode("PixelFormat", pixelFormat);
    }
  }

  // A missing node, or a getter that reports failure, leaves the stored value as it was. Negative
  // values wrap when cast to uint32_t.
  auto readInt = [this](const char* name, std::atomic<uint32_t>* value, std::atomic<uint32_t>* minimum) {
    auto it = mGenICamParser->userNodemap.find(name);
    if (it == mGenICamParser->userNodemap.end() || !it->second.second) return;
    long v = 0;
    if (!it->second.second->getValueInt(&v)) *value = static_cast<uint32_t>(v);
    if (minimum) {
      long m = 0;
      if (!it->second.second->getMinInt(&m)) *minimum = static_cast<uint32_t>(m);
    }
  };
  if (mGenICamParser) {
    readInt("OffsetX", &mOffsetX, &mOffsetXMin);
    readInt("OffsetY", &mOffsetY, &mOffsetYMin);
    readInt("Width", &mWidth, nullptr);
    readInt("Height", &mHeight, nullptr);
    readInt("PixelFormat", &mPixelFormat, nullptr);
  }
  // A failure here, or a missing data-access feature, returns before mOpened is set.
  if (!calcMaxBufferSize()) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "calcMaxBufferSize failed.");
    return KORVA_FAILED;
  }
  IKUFeature* access = nullptr;
  if (getFeature(KORVA_FEATUREID_CAMERA_DATAACCESS, &access) != KORVA_OK || !access) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "open error - getFeature[KORVA_FEATUREID_CAMERA_DATAACCESS]");
    return KORVA_OPEN_FAILED;
  }
  process_feature(access);
  mOpened = true;
  return mControlAccess ? KORVA_OK : KORVA_OPENED_NO_CONTROL;
}

// Replaces any earlier callback; registered is set only after the function and user are stored.
// The trace line carries the address of mOpenMutex.
int CGigeCamera::registerCallback(int (*callback)(IKUImage*, void*), void* user) {
  if (!mValid || !mOpened) return KORVA_FAILED;
  if (!callback) return KORVA_INVALID_PARAMETER;
  mImageCallback.user = user;
  mImageCallback.function = callback;
  mImageCallback.registered = true;
  char line[128];
  std::snprintf(line, sizeof line, "CGigeCamera::registerCallback Callback Event 0x%p this 0x%p",
                static_cast<void*>(&mOpenMutex), static_cast<void*>(this));
  traceOutput(KORVA_TRACE_CAMERA_INFO, line);
  return KORVA_OK;
}

int CGigeCamera::registerMessageCallback(int (*callback)(void*, KORVA_Message*), void* user) {
  if (!mValid || !mOpened) return KORVA_FAILED;
  if (!callback) return KORVA_INVALID_PARAMETER;
  int channels = 0;
  // A failed read counts as zero channels. Events need exactly one channel and event or event-data
  // support; otherwise the result is KORVA_NOT_IMPLEMENTED.
  if (ReadRegister(kMessageChannelCount, &channels) != KORVA_OK) {
    traceOutput(KORVA_TRACE_CAMERA_WARNING,
                "CGigeCamera::registerMessageCallback Could not read number of message channels.");
    channels = 0;
  }
  if (channels != 1 || (!mCapEvent && !mCapEventData)) return KORVA_NOT_IMPLEMENTED;
  // A second registration keeps the first callback.
  if (mMessageThread.isRunning()) return KORVA_OK;
  // The event numbers are copied here, on the host's thread, before the
  // thread starts: the thread never reads the node map.
  mMessageThread.attach(this, callback, user);
  // The thread is started before the channel is opened. If opening fails, the channel is closed
  // and KORVA_FAILED is returned.
  mMessageThread.StartThread();
  if (!mEvisionCamera ||
      mEvisionCamera->OpenMsgChannel(static_cast<unsigned int>(EvLib::mMessageChannelTimeout.load()),
                                     static_cast<unsigned int>(EvLib::mMessageChannelRetrys.load())) != EVLIB_OK) {
    if (mEvisionCamera) mEvisionCamera->CloseMsgChannel();
    traceOutput(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera::registerMessageCallback failed! (No write access?)");
    return KORVA_FAILED;
  }
  char line[128];
  std::snprintf(line, sizeof line, "CGigeCamera::registerMessageCallback OK this 0x%p", static_cast<void*>(this));
  traceOutput(KORVA_TRACE_CAMERA_INFO, line);
  return KORVA_OK;
}

// Refused with KORVA_BUSY from inside either callback. Otherwise the stream is closed first, the
// info-header setting is restored, and the message thread is stopped before its channel closes.
// The heartbeat is stopped before the pending-ack bit is cleared. mValid is cleared, so a later
// open fails.
int CGigeCamera::release() {
  if (!mGenicamParsed) return KORVA_OK;
  // The stream thread runs the callback: freeing what it runs in is refused.
  if (inImageCallback()) return KORVA_BUSY;
  // Nor can the message thread stop itself from inside the message callback.
  if (mMessageThread.onOwnThread()) return KORVA_BUSY;
  closeStream();
  bool infoHeader = false;
  if (gige_getUseInfoHeader(&infoHeader) == KORVA_OK && infoHeader != mInfoHeaderAtOpen)
    gige_setUseInfoHeader(mInfoHeaderAtOpen);
  if (mMessageThread.isRunning()) mMessageThread.ShutdownThread();
  if (mEvisionCamera) mEvisionCamera->CloseMsgChannel();
  mValid = false;
  mGenicamParsed = false;
  if (mHeartBeatThread.isRunning()) mHeartBeatThread.ShutdownThread();
  mOpenMutex = false;
  if (mCapPendingAck && mEvisionCamera && mControlAccess) {
    int v = 0;
    // Read-modify-write clears only the enable bit, keeping the other bits.
    if (ReadRegister(kGvcpConfiguration, &v) == KORVA_OK) WriteRegister(kGvcpConfiguration, v & ~kPendingAckEnable);
  }
  if (mEvisionCamera) {
    mEvisionCamera->Release();
    // The open count is reset to 0 after Release, whatever it was.
    mEvisionCamera->mOpenCount = 0;
  }
  mControlAccess = false;
  // Records go; the images keep nothing of the table's buffers.
  forgetTableBuffers();
  while (CGigeImage* r = RemoveFreedBuffer()) delete r;
  while (CGigeImage* r = RemoveFilledDataHead()) delete r;
  {
    // The lock is held for the whole deletion and clearing of the list.
    std::lock_guard<std::mutex> lock(mOutBufferListMutex);
    for (CGigeImage* r : mOutBufferList) delete r;
    mOutBufferList.clear();
  }
  traceCamera(KORVA_TRACE_CAMERA_INFO, "release successful.");
  return KORVA_OK;
}

