// CGigeCamera and CGigeCamera_QKT: construction, release and destruction,
// and the defaults of the camera's own operations.
#include "ethcam/camera/GigeCamera.h"

#include "ethcam/camera/GigeImage.h"
#include "ethcam/transport/EvisionCamera.h"

// The resend check reads mCapPacketResend after the base constructor has run, so the capability
// flags are whatever that constructor left in them.
CGigeCamera::CGigeCamera(int cameraIndex, EvisionCamera* device) : CGigeCameraBase(device) {
  mCameraIndex = cameraIndex;
  // A device that cannot resend gets no resend requests; only its own record
  // is changed, other cameras keep theirs.
  if (!mCapPacketResend && mEvisionCamera) {
    mEvisionCamera->mMaxResendsPerImage = 0;
    mEvisionCamera->mMaxResendsPerPacket = 0;
  }
}

CGigeCamera::~CGigeCamera() { release(); }

// The defaults for a camera without its own stream or feature handling: each one refuses, fails or
// reports nothing implemented. CGigeCamera_QKT overrides most of them, but not validate_feature,
// isFeatureImplemented or gige_setImageFormat.
int CGigeCamera::process_feature(IKUFeature*) { return KORVA_NOT_SUPPORTED; }
bool CGigeCamera::refresh_feature(IKUFeature*, void*) { return false; }
bool CGigeCamera::validate_feature(IKUFeature*) { return true; }
bool CGigeCamera::isFeatureImplemented(KORVA_FeatureId) { return false; }
int CGigeCamera::gige_setPacketSize(int, int) { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::openStream() { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::closeStream() { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::gige_getUseInfoHeader(bool*) { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::gige_setUseInfoHeader(bool) { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::gige_setImageFormat(int, unsigned int) { return KORVA_NOT_AVAILABLE; }
int CGigeCamera::getSartupValues() { return KORVA_NOT_AVAILABLE; }
bool CGigeCamera::calcMaxBufferSize() { return false; }

// Only the listed formats are known, and they give 1, 2 or 3 bytes. This matches their bits 16 to
// 23 (0x08, 0x10, 0x18). Any other format gives 0.
int CGigeCamera::BytePerPixel(int pixelFormat) {
  switch (static_cast<uint32_t>(pixelFormat)) {
    case 0x01080001u:
    case 0x01080008u:
    case 0x01080009u:
    case 0x0108000Au:
    case 0x0108000Bu:
      return 1;
    case 0x01100003u:
    case 0x01100005u:
    case 0x01100007u:
      return 2;
    case 0x02180014u:
    case 0x02180015u:
      return 3;
    default:
      return 0;
  }
}

int CGigeCamera::calcMinBufferSize(int* size) {
  if (!size) return KORVA_INVALID_PARAMETER;
  // The product is taken in 64 bits so large sizes cannot wrap. For example, 40000 x 20000 x 3 =
  // 2.4e9 bytes, which is clamped to 0x7FFFFFFF. An unknown format yields 0, or 8 with the info
  // header.
  uint64_t bytes = uint64_t(mWidth) * mHeight * uint64_t(BytePerPixel(static_cast<int>(mPixelFormat)));
  if (mUseInfoHeader) bytes += 8;
  *size = bytes > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(bytes);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------

CGigeCamera_QKT::CGigeCamera_QKT(int cameraIndex, EvisionCamera* device) : CGigeCamera(cameraIndex, device) {}

// The stream is closed before the buffer table is freed, and release comes last. CGigeCamera's
// destructor then calls release again.
CGigeCamera_QKT::~CGigeCamera_QKT() {
  if (mStreamRunning) closeStream();
  mStreamRunning = false;
  freeBufferTable();
  release();
}
