// Services of the host library stand-in that the tools and tests use and the
// plug-ins never see: the trace sink and the plug-in loader.
#ifndef KORVA_HOST_KORVAHOST_H
#define KORVA_HOST_KORVAHOST_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/korva_plugin.h"

class IKUSysManager;
class IKUImgManager;

namespace korvahost {

// One line a plug-in object sent through IKUBasicAPI::traceOutput.
struct TraceLine {
  const IKUBasicAPI* object;
  int level;
  std::string text;
};

// Process-wide sink of trace lines.  It keeps the most recent lines (older
// ones are dropped beyond the capacity) and passes each line to an optional
// listener, on the thread that traced.
class KORVA_HOST_API TraceSink {
 public:
  static constexpr std::size_t kCapacity = 10000;

  static std::vector<TraceLine> lines();
  // Lines of one object only.
  static std::vector<TraceLine> linesOf(const IKUBasicAPI* object);
  static std::size_t count();
  static void clear();
  // Called for every line, outside the sink's lock; an empty function removes it.
  static void setListener(std::function<void(const TraceLine&)> listener);
};

// One call of IKUBasicAPI::update_featurestate_enable.
struct EnableNotice {
  const IKUBasicAPI* object;
  KORVA_FeatureId id;
  bool enabled;
};

// Process-wide record of the enabled-state notifications, for tests.
class KORVA_HOST_API EnableNotices {
 public:
  static constexpr std::size_t kCapacity = 10000;

  static std::vector<EnableNotice> list();
  static void clear();
};

// One loaded plug-in library.  Unloading calls dlclose; the plug-in's objects
// must be released before.
class KORVA_HOST_API PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // dlopen with immediate binding; false and *error set on failure.
  bool load(const std::string& path, std::string* error = nullptr);
  void unload();
  bool isLoaded() const { return mHandle != nullptr; }

  // Calls DllGetKORVAPluginAPIVersion with a buffer of its own and returns
  // its result; the text goes to *version.
  int queryVersion(std::string* version);
  // DllGetSysObject / DllGetImgObject; KORVA_NOT_SUPPORTED when the library
  // lacks the entry point.
  int getSysObject(IKUSysManager** manager);
  int getImgObject(IKUImgManager** manager);
  // Any exported symbol, null when absent.
  void* symbol(const char* name) const;

 private:
  void* mHandle = nullptr;
};

}  // namespace korvahost

#endif  // KORVA_HOST_KORVAHOST_H
