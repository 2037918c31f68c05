// The one system object of ethcam: opens the module (applying the
// configuration file), enumerates the GigE Vision devices, and creates and
// releases camera objects.
//
// The host calls it by the position of its virtual operations: the two
// destructors, the five IKUBasicAPI operations, then the nine IKUSystem
// operations.  Keep that order.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "framework/ikusystem.h"

class CGigeCamera_QKT;

class CGigeSystem : public IKUSystem {
 public:
  CGigeSystem();
  ~CGigeSystem() override;
  CGigeSystem(const CGigeSystem&) = delete;
  CGigeSystem& operator=(const CGigeSystem&) = delete;

  // --- IKUBasicAPI ---
  int process_feature(IKUFeature* feature) override;
  bool refresh_feature(IKUFeature* feature, void* context) override;
  bool validate_feature(IKUFeature* feature) override;
  bool isFeatureImplemented(KORVA_FeatureId id) override;
  // Traces the plug-in's versions and the configuration file's values when
  // the switch changes.
  int enable_logging(bool on) override;

  // --- IKUSystem ---
  // Applies the configuration file (every key from the file or its default).
  int open() override;
  int release() override;
  int countCameras(int* number) override;
  int createCamera(int index, IKUCamera** camera) override;
  int releaseCamera(IKUCamera* camera) override;
  int getNext(IKUSystem** next) override;
  int registerPnPCallback(int (*callback)(void*, KORVA_Pnp*), void* user) override;
  int registerActionCallback(int (*callback)(void*, KORVA_Action*), void* user) override;
  int registerBusResetCallback(int (*callback)(void*), void* user) override;

  // Deletes the camera of the table slot, if any; always 1.
  int deleteCamera(int index);

  // Number of systems opened and not released, over all system objects.
  static int mOpenSystemCounter;

  // Serialises discovery and the adapter lists.
  std::mutex mDiscoveryMutex;
  IKUFeature* mRootFeature = nullptr;
  bool mOpened = false;
  bool mLoggingEnabled = false;
  // Slot per device of the last successful countCameras.
  std::vector<CGigeCamera_QKT*> mCameras;
  int mCameraCount = 0;
  int mOpenCameraCount = 0;
  // Read by the plug-and-play thread while open may write them.
  std::atomic<bool> mDetectDeviceAdd{false};
  std::atomic<int> mPnPWaitTime{0};

 private:
  void trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // Every camera created and not yet released, whether or not the table
  // still holds it: releaseCamera and unloading find them all.
  std::vector<CGigeCamera_QKT*> mLiveCameras;
  // Guards the camera table, the live list and the counts.  Never held
  // while a camera is constructed or deleted.
  std::mutex mCameraMutex;
};
