// What korva does as a host: load the plug-ins the way the SDK host does
// (dlopen, version call, entry point, interface slots), open the system,
// enumerate and create cameras, and give everything back at the end.
#pragma once

#include <string>
#include <vector>

#include "framework/ikusystem.h"
#include "host/ikuimage.h"
#include "host/korvahost.h"
#include "tools/korva/selection.h"

namespace korvatool {

// Exit codes of the tool.
enum ExitCode {
  kExitOk = 0,
  kExitFailure = 1,     // a call failed (load, discovery, camera, stream, write)
  kExitUsage = 2,       // bad command line or refused network namespace
  kExitNoCamera = 3,    // no camera found, or no camera at that index
  kExitNotOffered = 4,  // the camera does not offer the feature
};

struct Paths {
  std::string ethcam;   // libethcam.so
  std::string pixmill;  // libpixmill.so
};

// The plug-in paths: --ethcam/--pixmill, else KORVA_ETHCAM/KORVA_PIXMILL,
// else the build's own libraries.
Paths defaultPaths();

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads ethcam, opens its system and counts the cameras.  On failure
  // prints the reason and returns the exit code.
  int start(const Paths& paths);
  // Loads pixmill and takes its image manager.
  int loadImages(const Paths& paths);
  // Creates camera index (0-based) of the last count.
  int createCamera(int index, IKUCamera** camera);
  // Every camera of the last count with its identity, in list order (each
  // camera object is created, read and released again).
  std::vector<CameraEntry> listCameras();
  // Creates the camera a command-line word names (see selection.h); prints
  // why not and returns the exit code otherwise.
  int selectCamera(const std::string& word, CameraEntry* chosen, IKUCamera** camera);

  // Releases the created camera now (the camera is gone afterwards).
  void releaseCamera();

  int cameraCount() const { return mCameraCount; }
  IKUSystem* system() const { return mSystem; }
  IKUImgManager* images() const { return mImages; }

 private:
  static int loadPlugin(korvahost::PluginLibrary& lib, const std::string& path, const char* what);

  korvahost::PluginLibrary mEthcam;
  korvahost::PluginLibrary mPixmill;
  IKUSysManager* mManager = nullptr;
  IKUSystem* mSystem = nullptr;
  IKUImgManager* mImages = nullptr;
  IKUCamera* mCamera = nullptr;
  int mCameraCount = 0;
};

// Feature helpers over the host's feature tree.
IKUFeature* findFeature(IKUBasicAPI* object, KORVA_FeatureId id);
IKUValue* firstValue(IKUFeature* feature);
IKUValue* nextValue(IKUValue* value);
// One value as text (scalar, array, string), for listing.
std::string valueText(IKUValue* value);
std::string valueName(IKUValue* value);
// Dotted address and colon-separated MAC from byte-array values.
std::string addressText(IKUValue* value);
std::string macText(IKUValue* value);
std::string stringValue(IKUValue* value);
// Reads one device register through the register-access feature (1445).
// Returns process_feature's result; KORVA_OK with *value set when the camera
// answered.  A plug-in that does not translate the feature answers
// KORVA_NOT_SUPPORTED (or the feature is missing: KORVA_NOT_AVAILABLE).
int readRegister(IKUCamera* camera, uint32_t address, uint32_t* value);
// The camera's current pixel format from feature 265, refreshed from the
// camera; false when the plug-in does not answer it.
bool cameraPixelFormat(IKUCamera* camera, uint32_t* code);
// "camera WORD (serial S)" for messages.
std::string cameraText(const std::string& word, const CameraEntry& entry);

}  // namespace korvatool
