// The system object: configuration, enumeration, camera creation and release.
#include "ethcam/system/GigeSystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/system/GigeConfig.h"
#include "ethcam/system/GigeManager.h"
#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "host/korva_plugin.h"

int CGigeSystem::mOpenSystemCounter = 0;

namespace {

// The module version the system reports with its logging trace.
const char* const kModuleName = "ethcam.dll";
const char* const kModuleVersion = "1.7.0.10080";

// open and enable_logging of every system read the file and write the
// process-wide settings one at a time.
std::mutex gConfigMutex;

// A discovery text field: up to its width, without the need of a NUL.
std::string fieldText(const CKuString& text) { return text.GetString() ? text.GetString() : ""; }

}  // namespace

CGigeSystem::CGigeSystem() { createFeatureTree(); }

CGigeSystem::~CGigeSystem() {
  release();
  // Both threads have ended (release joined them), unless the last release
  // came from one of their callbacks: stopping here joins them at the latest.
  mActionThread.ShutdownThread();
  mPnPThread.ShutdownThread();
  setRootFeature(nullptr);
  setFeatureCount(0);
  DeleteFeatureTree(mRootFeature);
  mRootFeature = nullptr;
  // Cameras the host did not release go with the system: each stops its
  // threads before its memory goes, so nothing of the plug-in runs after
  // unloading.
  std::vector<CGigeCamera_QKT*> left;
  {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    left.swap(mLiveCameras);
    mCameras.clear();
    mOpenCameraCount = 0;
  }
  for (CGigeCamera_QKT* camera : left) delete camera;
}

void CGigeSystem::trace(int level, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n >= 0) {
    try {
      std::string text(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(&text[0], text.size(), fmt, args);
      text.resize(static_cast<size_t>(n));
      traceOutput(level, text.c_str());
    } catch (...) {
      // A trace line that cannot be had is dropped.
    }
  }
  va_end(args);
}

// ---------------------------------------------------------------------------
// Features (the seven system features are in GigeSystemFeatures.cpp)

bool CGigeSystem::validate_feature(IKUFeature*) { return false; }
bool CGigeSystem::isFeatureImplemented(KORVA_FeatureId) { return true; }

// ---------------------------------------------------------------------------
// Configuration

int CGigeSystem::enable_logging(bool on) {
  try {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    if (on == mLoggingEnabled) return KORVA_OK;
    mLoggingEnabled = on;
    GigeConfigRead file = ReadConfigFile(g_gige.mSearchPath.GetString());
    const char* version = "No XML found!";
    if (file.hasRoot) version = file.hasFileVersion ? file.fileVersion.c_str() : "Unknown Version!";
    trace(KORVA_TRACE_SYSTEM_INFO, "KORVA Plugin API Version %s", KORVA_PLUGIN_API_VERSION);
    trace(KORVA_TRACE_SYSTEM_INFO, "%s Version %s", kModuleName, kModuleVersion);
    trace(KORVA_TRACE_SYSTEM_INFO, "%s Version: %s", GIGE_CONFIG_FILE_NAME, version);
    if (file.bytes > 0) {
      trace(KORVA_TRACE_SYSTEM_INFO, "Values:");
      for (const auto& key : file.keys) trace(KORVA_TRACE_SYSTEM_INFO, "\t%s: %d", key.first.c_str(), key.second);
    }
  } catch (...) {
    // Only the report is lost.
  }
  return KORVA_OK;
}

int CGigeSystem::open() {
  try {
    std::lock_guard<std::mutex> lock(gConfigMutex);
    GigeConfigRead file = ReadConfigFile(g_gige.mSearchPath.GetString());
    ApplyTransportSettings(file.values);
    mPnPWaitTime.store(file.values.pnpWaitTime);
    mDetectDeviceAdd.store(file.values.detectDeviceAdd == 1);
  } catch (...) {
    // ReadConfigFile gives defaults on any failure; only the lock can throw.
  }
  mOpened = true;
  ++mOpenSystemCounter;
  return KORVA_OK;
}

int CGigeSystem::release() {
  // From one of the threads' own callbacks the stop is only requested: the
  // thread ends after its callback and is joined by the next stop or start.
  mPnPThread.ShutdownThread();
  mActionThread.ShutdownThread();
  {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    mCameraCount = 0;
    if (mOpenSystemCounter == 1) {
      // The table goes; the cameras it held stay alive and releasable.
      std::vector<CGigeCamera_QKT*>().swap(mCameras);
      mOpenSystemCounter = 0;
    }
  }
  mOpened = false;
  trace(KORVA_TRACE_CAMERA_INFO, "CGigeSystem::release successful.");
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Cameras

int CGigeSystem::countCameras(int* number) {
  if (!number) return KORVA_INVALID_PARAMETER;
  enable_logging(true);
  try {
    {
      std::lock_guard<std::mutex> lock(mCameraMutex);
      std::vector<CGigeCamera_QKT*>().swap(mCameras);
    }
    unsigned int count = 0;
    int result;
    {
      std::lock_guard<std::mutex> lock(mDiscoveryMutex);
      result = EvLib::EnumerateDevices(&count);
    }
    if (result != static_cast<int>(EVLIB_OK)) {
      trace(KORVA_TRACE_SYSTEM_ERROR, "countCameras failed with internal error %x", static_cast<unsigned>(result));
      *number = 0;
      std::lock_guard<std::mutex> lock(mCameraMutex);
      mCameraCount = 0;
      return KORVA_FAILED;
    }
    {
      std::lock_guard<std::mutex> lock(mCameraMutex);
      mCameras.assign(count, nullptr);
      mCameraCount = static_cast<int>(count);
    }
    trace(count > 0 ? KORVA_TRACE_SYSTEM_INFO : KORVA_TRACE_SYSTEM_WARNING,
          "countCameras successful. Found %d cameras.", static_cast<int>(count));
    *number = static_cast<int>(count);
    return KORVA_OK;
  } catch (...) {
    // Memory exhausted while the table was made.
    std::lock_guard<std::mutex> lock(mCameraMutex);
    std::vector<CGigeCamera_QKT*>().swap(mCameras);
    mCameraCount = 0;
    *number = 0;
    return KORVA_FAILED;
  }
}

int CGigeSystem::createCamera(int index, IKUCamera** camera) {
  if (!camera) return KORVA_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    if (mCameras.empty() || index < 0 || index >= static_cast<int>(mCameras.size())) return KORVA_CAMERA_NOT_CREATED;
    if (mCameras[index]) {
      *camera = mCameras[index];
      return KORVA_ALREADY;
    }
  }
  EvisionCamera* device = nullptr;
  {
    std::lock_guard<std::mutex> lock(mDiscoveryMutex);
    if (EvLib::getCamera(static_cast<unsigned>(index), &device) != static_cast<int>(EVLIB_OK) || !device)
      return KORVA_CAMERA_NOT_CREATED;
  }
  char* model = nullptr;
  device->GetModelName(&model);
  if (!model) {
    EvLib::putCamera(device);
    trace(KORVA_TRACE_SYSTEM_WARNING, "Could not read Camerainformations!");
    *camera = nullptr;
    return KORVA_CAMERA_NOT_CREATED;
  }

  CGigeCamera_QKT* created = nullptr;
  try {
    created = new CGigeCamera_QKT(index, device);
  } catch (...) {
    created = nullptr;
  }
  if (!created) {
    EvLib::putCamera(device);
    *camera = nullptr;
    return KORVA_CAMERA_NOT_CREATED;
  }

  try {
    unsigned short major = 0, minor = 0;
    device->GetSpecVersion(&major, &minor);
    trace(KORVA_TRACE_SYSTEM_INFO, "%s(SN: %s) Manufactorinfo: %s Hardwareversion: %s GVS: %d.%d",
          fieldText(created->mModelName).c_str(), fieldText(created->mSerialNumber).c_str(),
          fieldText(created->mManufacturerInfo).c_str(), fieldText(created->mDeviceVersion).c_str(), major, minor);
    char* ip = nullptr;
    char* localIp = nullptr;
    device->GetIPAddress(&ip);
    device->GetLocalIPAddress(&localIp);
    std::string line = "";
    {
      char head[256];
      std::snprintf(head, sizeof head, "%s(SN: %s) IP address: %s connected to ", fieldText(created->mModelName).c_str(),
                    fieldText(created->mSerialNumber).c_str(), ip ? ip : "");
      line = head;
    }
    {
      std::lock_guard<std::mutex> lock(mDiscoveryMutex);
      std::vector<iface_descr*>* adapters = nullptr;
      int adapterCount = 0;
      if (EvLib::getConfiguredAdapters(&adapters, &adapterCount) == static_cast<int>(EVLIB_OK) && adapters) {
        unsigned int local = 0, value = 0;
        EvLib::ipStringToInt(localIp ? localIp : "", &local);
        for (iface_descr* a : *adapters) {
          if (!a || !a->ip) continue;
          if (EvLib::ipStringToInt(a->ip, &value) == local) {
            line += a->name ? a->name : "";
            line += " ";
            break;
          }
        }
      }
    }
    line += "local IP address: ";
    line += localIp ? localIp : "";
    traceOutput(KORVA_TRACE_SYSTEM_INFO, line.c_str());
  } catch (...) {
    // Only the identity lines are lost.
  }
  // The camera holds its own reference to the device record.
  EvLib::putCamera(device);

  if (!created->mGenicamParsed) {
    delete created;
    *camera = nullptr;
    return KORVA_CAMERA_NOT_CREATED;
  }

  CGigeCamera_QKT* other = nullptr;
  bool stored = false;
  try {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    if (index < static_cast<int>(mCameras.size()) && mCameras[index]) {
      // Another thread made the camera for this slot meanwhile.
      other = mCameras[index];
    } else {
      mLiveCameras.push_back(created);
      stored = true;
      if (index < static_cast<int>(mCameras.size())) mCameras[index] = created;
      ++mOpenCameraCount;
    }
  } catch (...) {
    stored = false;
  }
  if (!stored) {
    delete created;
    *camera = other;
    return other ? KORVA_ALREADY : KORVA_CAMERA_NOT_CREATED;
  }
  *camera = created;
  return KORVA_OK;
}

int CGigeSystem::releaseCamera(IKUCamera* camera) {
  if (!camera) return KORVA_INVALID_PARAMETER;
  CGigeCamera_QKT* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    auto it = std::find_if(mLiveCameras.begin(), mLiveCameras.end(),
                           [camera](CGigeCamera_QKT* c) { return static_cast<IKUCamera*>(c) == camera; });
    if (it == mLiveCameras.end()) return KORVA_INVALID_PARAMETER;
    found = *it;
    // Deleting the camera joins its stream thread: not from its own image
    // callback, which runs there.
    if (found->inImageCallback()) return KORVA_BUSY;
    mLiveCameras.erase(it);
    for (CGigeCamera_QKT*& slot : mCameras)
      if (slot == found) slot = nullptr;
    --mOpenCameraCount;
  }
  delete found;
  return KORVA_OK;
}

int CGigeSystem::deleteCamera(int index) {
  CGigeCamera_QKT* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(mCameraMutex);
    if (index < 0 || index >= static_cast<int>(mCameras.size()) || !mCameras[index]) return KORVA_OK;
    found = mCameras[index];
    mCameras[index] = nullptr;
    mLiveCameras.erase(std::remove(mLiveCameras.begin(), mLiveCameras.end(), found), mLiveCameras.end());
  }
  delete found;
  return KORVA_OK;
}

int CGigeSystem::getNext(IKUSystem** next) {
  if (!next) return KORVA_INVALID_PARAMETER;
  *next = nullptr;
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Callbacks: the plug-and-play and action threads

int CGigeSystem::registerPnPCallback(int (*callback)(void*, KORVA_Pnp*), void* user) {
  if (!mOpened) return KORVA_NOT_OPENED;
  // A thread cannot wait for its own end.
  if (mPnPThread.onOwnThread()) return KORVA_BUSY;
  mPnPThread.ShutdownThread();
  if (!callback) return KORVA_OK;
  mPnPThread.mCallback = callback;
  mPnPThread.mUserData = user;
  mPnPThread.mSystem = this;
  if (!mPnPThread.StartThread()) return KORVA_FAILED;
  trace(KORVA_TRACE_CAMERA_INFO, "CGigeCamera::registerPnPCallback OK this 0x%p", static_cast<void*>(this));
  return KORVA_OK;
}

int CGigeSystem::registerActionCallback(int (*callback)(void*, KORVA_Action*), void* user) {
  if (!mOpened) return KORVA_NOT_OPENED;
  if (mActionThread.onOwnThread()) return KORVA_BUSY;
  if (mActionThread.isRunning()) {
    mActionThread.ShutdownThread();
    // The next thread opens the action port afresh.
    EvLib::releaseActionPort();
  }
  mActionThread.ShutdownThread();
  if (!callback) return KORVA_OK;
  mActionThread.mCallback = callback;
  mActionThread.mUserData = user;
  mActionThread.mSystem = this;
  if (!mActionThread.StartThread()) return KORVA_FAILED;
  trace(KORVA_TRACE_CAMERA_INFO, "CGigeCamera::registerActionCallback OK this 0x%p", static_cast<void*>(this));
  return KORVA_OK;
}

int CGigeSystem::registerBusResetCallback(int (*)(void*), void*) { return KORVA_NOT_IMPLEMENTED; }
