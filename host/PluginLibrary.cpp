// Loading a plug-in library and reaching its exported entry points.
#include <dlfcn.h>

#include "framework/ikusystem.h"
#include "host/ikuimage.h"
#include "host/korvahost.h"

namespace korvahost {

PluginLibrary::~PluginLibrary() { unload(); }

bool PluginLibrary::load(const std::string& path, std::string* error) {
  // A library held before is closed first, so one object holds at most one handle. RTLD_NOW
  // resolves every symbol at load, so missing ones fail here.
  unload();
  // Local binding keeps the plug-ins' symbols apart: both export entry points
  // with the same names.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (mHandle == nullptr) {
    if (error) {
      const char* text = dlerror();
      *error = text ? text : "dlopen failed";
    }
    return false;
  }
  return true;
}

void PluginLibrary::unload() {
  if (mHandle) {
    dlclose(mHandle);
    // Clearing the handle makes a second unload do nothing and makes symbol answer null.
    mHandle = nullptr;
  }
}

void* PluginLibrary::symbol(const char* name) const {
  if (mHandle == nullptr || name == nullptr) return nullptr;
  return dlsym(mHandle, name);
}

int PluginLibrary::queryVersion(std::string* version) {
  auto fn = reinterpret_cast<KORVA_GetPluginAPIVersionFn>(symbol("DllGetKORVAPluginAPIVersion"));
  if (fn == nullptr) return KORVA_NOT_SUPPORTED;
  // The plug-in gets the address of a pointer to this zeroed buffer; the last byte is forced to
  // NUL afterwards, so at most 63 characters are read, and *version is written whatever the
  // plug-in answers.
  char text[64] = {};
  char* buffer = text;
  int result = fn(&buffer, static_cast<int>(sizeof text));
  text[sizeof text - 1] = '\0';
  if (version) *version = text;
  return result;
}

int PluginLibrary::getSysObject(IKUSysManager** manager) {
  if (manager == nullptr) return KORVA_INVALID_PARAMETER;
  *manager = nullptr;
  auto fn = reinterpret_cast<KORVA_GetSysObjectFn>(symbol("DllGetSysObject"));
  // *manager was nulled first, so a missing export leaves null with KORVA_NOT_SUPPORTED.
  if (fn == nullptr) return KORVA_NOT_SUPPORTED;
  void* object = nullptr;
  int result = fn(&object);
  *manager = static_cast<IKUSysManager*>(object);
  return result;
}

int PluginLibrary::getImgObject(IKUImgManager** manager) {
  if (manager == nullptr) return KORVA_INVALID_PARAMETER;
  *manager = nullptr;
  auto fn = reinterpret_cast<KORVA_GetImgObjectFn>(symbol("DllGetImgObject"));
  if (fn == nullptr) return KORVA_NOT_SUPPORTED;
  return fn(manager);
}

}  // namespace korvahost
