// The plug-in's entry points and its manager.
#include "ethcam/system/GigeManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ethcam/system/GigeSystem.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/Sockets.h"
#include "ethcam/transport/TransportClock.h"
#include "host/korva_plugin.h"

namespace {

// Set by the version export, never cleared: the manager is handed out only
// to a host that asked for the version first.
std::atomic<bool> g_called_KORVAPluginVersion{false};

std::atomic<bool> gShutdownRegistered{false};

void shutdownAtUnload() { g_gige.shutdown(); }

// The transport library's own static objects are constructed after the
// manager (link order), so they would be destroyed before the manager's
// destructor runs.  A handler registered after loading has finished runs
// before any static destructor of the library, on dlclose and at exit alike.
// Function-local statics that the cameras' threads use must be made before
// the handler is registered, so that they are destroyed after it.
void registerShutdown() {
  bool expected = false;
  if (gShutdownRegistered.compare_exchange_strong(expected, true)) {
    TransportClock::monotonic();
    // atexit from a shared library is bound to that library: the handler
    // runs when it is unloaded, or at exit while it is still loaded.
    std::atexit(&shutdownAtUnload);
  }
}

}  // namespace

CGigeManager g_gige;

CGigeManager::CGigeManager() {
  // Opens the discovery and plug-and-play sockets; a failure shows in the
  // first discovery.
  EvLib::init();
}

CGigeManager::~CGigeManager() { shutdown(); }

void CGigeManager::shutdown() {
  if (mShutDown) return;
  mShutDown = true;
  if (mSystems) {
    for (int i = 0; i < mSystemCount; ++i) {
      delete mSystems[i];
      mSystems[i] = nullptr;
    }
    delete[] mSystems;
    mSystems = nullptr;
  }
  EvLib::cleanup();
}

int CGigeManager::count(int* number) {
  if (!number) return KORVA_INVALID_PARAMETER;
  // Refused while discovered devices are listed; a second try as the host
  // expects, its result does not matter.
  try {
    if (SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_BERKELEY) != static_cast<int>(EVLIB_OK))
      SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_BERKELEY);
  } catch (...) {
    // The socket type stays as it was, as when the library refuses.
  }
  *number = mSystemCount;
  return KORVA_OK;
}

int CGigeManager::create(int index, IKUSystem** system) {
  if (index < 0 || index >= mSystemCount) return KORVA_INVALID_INDEX;
  if (!system) return KORVA_INVALID_PARAMETER;
  // Also for hosts that link the module instead of loading it.
  registerShutdown();
  if (!mSystems) {
    mSystems = new (std::nothrow) CGigeSystem*[mSystemCount];
    if (!mSystems) {
      *system = nullptr;
      return KORVA_FAILED;
    }
    for (int i = 0; i < mSystemCount; ++i) mSystems[i] = nullptr;
  }
  if (!mSystems[index]) {
    try {
      mSystems[index] = new CGigeSystem();
    } catch (...) {
      mSystems[index] = nullptr;
      *system = nullptr;
      return KORVA_FAILED;
    }
  }
  *system = mSystems[index];
  return KORVA_OK;
}

int CGigeManager::setSearchPath(const char* directory, int length) {
  if (!directory) {
    mSearchPath = "";
    return KORVA_OK;
  }
  size_t n;
  if (length > 0) {
    n = strnlen(directory, static_cast<size_t>(length));
  } else {
    n = strnlen(directory, GIGE_MAX_SEARCH_PATH + 1);
  }
  if (n > static_cast<size_t>(GIGE_MAX_SEARCH_PATH)) return KORVA_INVALID_PARAMETER;
  CKuString path;
  if (n > 0 && !path.AppendStringEx(directory, n)) return KORVA_FAILED;
  mSearchPath = path;
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Exported entry points

extern "C" __attribute__((visibility("default"))) int DllGetKORVAPluginAPIVersion(char** buffer, int length) {
  if (!buffer || !*buffer || length < 1) return KORVA_INVALID_PARAMETER;
  static const char kVersion[] = KORVA_PLUGIN_API_VERSION;  // 6 bytes with its NUL
  const size_t n = static_cast<size_t>(length) < sizeof kVersion ? static_cast<size_t>(length) : sizeof kVersion;
  std::memcpy(*buffer, kVersion, n);
  (*buffer)[n - 1] = '\0';
  g_called_KORVAPluginVersion = true;
  return KORVA_OK;
}

extern "C" __attribute__((visibility("default"))) int DllGetSysObject(void** object) {
  if (!object) return KORVA_INVALID_PARAMETER;
  if (!g_called_KORVAPluginVersion) {
    *object = nullptr;
    return KORVA_OK;
  }
  registerShutdown();
  *object = static_cast<IKUSysManager*>(&g_gige);
  return KORVA_OK;
}
