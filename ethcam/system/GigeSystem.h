// The one system object of ethcam: opens the module (applying the
// configuration file), enumerates the GigE Vision devices, creates and
// releases camera objects, offers seven system features (socket model,
// vendor, ForceIP, versions, action command, its responders, interfaces) and
// runs the plug-and-play and action threads.
//
// The host calls it by the position of its virtual operations: the two
// destructors, the five IKUBasicAPI operations, then the nine IKUSystem
// operations.  Keep that order.
#pragma once

#include <atomic>
#include <string>
#include <mutex>
#include <vector>

#include "ethcam/system/GigeSystemThreads.h"
#include "framework/ikusystem.h"

class CGigeCamera_QKT;

// The maker's vendor identifier: its MAC prefix as a 24-bit number.
unsigned int GigeVendorIdentifier();
// Entries of an address list (features 112, 113): 4 bytes each, at most this
// many bytes.
constexpr int GIGE_ADDRESS_LIST_BYTES = 4096;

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

  // System features: the chain 108, 102, 109, 110, 111, 112, 113, built by
  // the constructor and handed to the host.
  void createFeatureTree();
  int createGVSDriverModelFeature(IKUFeature** out);
  int createFeatureDeviceVendor(IKUFeature** out);
  int createFeatureForceIP(IKUFeature** out);
  int createFeatureVersions(IKUFeature** out);
  int createFeatureSendAction(IKUFeature** out);
  int createFeatureCommandResponder(IKUFeature** out);
  int createFeatureInterfaces(IKUFeature** out);
  static void DeleteFeatureTree(IKUFeature* feature);
  static void DeleteValue(IKUValue* value);
  // The version text of feature 110: module and, when there is one, the
  // packet driver.
  static std::string versionText();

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
  CPnPThread mPnPThread;
  CActionThread mActionThread;

 private:
  void trace(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  int processFeature(IKUFeature* feature);
  bool refreshFeature(IKUFeature* feature);
  int processDriverModel(IKUValue* first);
  int processForceIP(IKUValue* first);
  int processAction(IKUValue* first);
  int processInterfaces(IKUValue* first);
  void refreshInterfaces(IKUValue* first);
  // Takes the listed adapters out of discovery and action commands; the
  // caller holds mDiscoveryMutex.
  static void excludeAdapters(const unsigned char* list, int entries);
  int openCameraCount();

  // Every camera created and not yet released, whether or not the table
  // still holds it: releaseCamera and unloading find them all.
  std::vector<CGigeCamera_QKT*> mLiveCameras;
  // Guards the camera table, the live list and the counts.  Never held
  // while a camera is constructed or deleted.
  std::mutex mCameraMutex;
};
