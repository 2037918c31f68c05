// Services of the host library stand-in that the tools and tests use and the
// plug-ins never see: the trace sink, the plug-in loader, a text dump of a
// feature tree and fault injection into the feature tree's objects.
#ifndef KORVA_HOST_KORVAHOST_H
#define KORVA_HOST_KORVAHOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/korva_plugin.h"

class IKUSysManager;
class IKUImgManager;

namespace korvahost {

// One line a plug-in object sent through IKUBasicAPI::traceOutput.
// `serial` is the number the host gave the object when it was made; unlike
// the address, no later object ever has it.
struct TraceLine {
  const IKUBasicAPI* object;
  int level;
  std::string text;
  std::uint64_t serial = 0;
};

// Process-wide sink of trace lines.  It keeps the most recent lines (older
// ones are dropped beyond the capacity) and passes each line to an optional
// listener, on the thread that traced.
class KORVA_HOST_API TraceSink {
 public:
  static constexpr std::size_t kCapacity = 10000;

  static std::vector<TraceLine> lines();
  // Lines of one object only: of the object made last at that address, so a
  // new object never sees the lines of a released one that lived there.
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
  std::uint64_t serial = 0;  // as in TraceLine
};

// Process-wide record of the enabled-state notifications, for tests.
class KORVA_HOST_API EnableNotices {
 public:
  static constexpr std::size_t kCapacity = 10000;

  static std::vector<EnableNotice> list();
  // Notices of one object only, found as TraceSink::linesOf finds lines.
  static std::vector<EnableNotice> listOf(const IKUBasicAPI* object);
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

// Nested text dump of feature trees, as built, without refreshing anything.
// One line per feature:
//   <id> <id name> "<description>" state <size> +implemented +available -locked +enabled
// and, indented below it, one line per value of its chain:
//   <value id> <type> <kind> "<name>" "<unit>" <setter> <value>   (or "unset")
// Below a value come its range sub-values (prefixed min, max, next, prev),
// then its parameter list (prefixed params) with the values chained to it;
// below a parameter list its list value (prefixed list) with the values
// chained to that; to any depth.  Sub features follow their feature, indented.
class KORVA_HOST_API FeatureDump {
 public:
  // The feature, its sub features and every feature after it in the chain.
  static std::string tree(IKUFeature* root);
  // The feature and its sub features only.
  static std::string feature(IKUFeature* feature);
  // The value line without indentation or role prefix (for one value).
  static std::string value(IKUValue* value);
  // The setter that last set the value ("setInt", "setBool", "setData", ...),
  // null while it was never set.
  static const char* setter(IKUValue* value);
};

// Fault injection, for tests.  Arming resets the counts; only calls on the
// arming thread count, until disarm.  With nth 0 nothing fails and the calls
// are only counted, which tells a sweep how far to go.
class KORVA_HOST_API FaultInjection {
 public:
  enum Kind : unsigned {
    kCreate = 1u,  // createMin, createMax, createNextData, createPrevData
    kSet = 2u,     // setInt, setBool, setFloat, setString, setData, the array setters
    kAttach = 4u,  // setValue, setNext (feature and value), setParameterList, setListValue, setState
    kAnyCall = 7u,
  };
  // The nth construction of an IKUFeature or IKUValue (range sub-values
  // included) throws std::bad_alloc.
  static void failConstruction(long nth);
  // The nth host call of the given kinds answers KORVA_ERROR and does nothing.
  static void failCall(unsigned kinds, long nth);
  // The nth value getter (getInt, getBool, getFloat, getString,
  // getStringLength and the array getters) answers `result` (-50, 0, ...)
  // and leaves its out value alone; nth 0 only counts them (calls()).
  static void failGet(long nth, int result);
  static void disarm();
  // Counted since arming.
  static long constructions();
  static long calls();
  // The armed fault happened.
  static bool fired();
};

// Disarms when it goes out of scope.
struct FaultScope {
  FaultScope() = default;
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  ~FaultScope() { FaultInjection::disarm(); }
};

}  // namespace korvahost

#endif  // KORVA_HOST_KORVAHOST_H
