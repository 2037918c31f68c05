#include "ethcam/system/GigeManager.h"

// The manager.  Systems come with the system module; until then the manager
// offers none.
CGigeManager g_gige;

CGigeManager::CGigeManager() {}

CGigeManager::~CGigeManager() {}

int CGigeManager::count(int* number) {
  if (number) *number = 0;
  return KORVA_NOT_IMPLEMENTED;
}

int CGigeManager::create(int, IKUSystem** system) {
  if (system) *system = nullptr;
  return KORVA_NOT_IMPLEMENTED;
}

int CGigeManager::setSearchPath(const char* directory, int) {
  mSearchPath = directory ? directory : "";
  return KORVA_OK;
}

// Plug-in entry points of ethcam.  Until the system module stands they answer failure.
extern "C" __attribute__((visibility("default"))) int DllGetKORVAPluginAPIVersion(char** buf, int len) {
  (void)buf;
  (void)len;
  return 0;
}

extern "C" __attribute__((visibility("default"))) int DllGetSysObject(void** out) {
  if (out) *out = nullptr;
  return 0;
}
