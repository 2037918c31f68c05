#include "pixmill/image/PixmillManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/korva_plugin.h"
#include "pixmill/image/Pixmill.h"

bool g_called_KORVAPluginVersion = false;
CPixmillManager g_pixmillm;

CPixmillManager::~CPixmillManager() {
  for (CPixmill* image : mImages) delete image;
  mImages.clear();
}

int CPixmillManager::create(IKUImage** image) {
  if (!image) return KORVA_INVALID_PARAMETER;
  // Nothing may throw across the plug-in boundary: a failed construction
  // (memory) is a result.
  CPixmill* created = nullptr;
  try {
    created = new CPixmill;
    mImages.push_back(created);
  } catch (...) {
    delete created;
    return KORVA_FAILED;
  }
  *image = created;
  return KORVA_OK;
}

int CPixmillManager::destroy(IKUImage* image) {
  if (mImages.empty()) return KORVA_INVALID_PARAMETER;
  auto it = std::find_if(mImages.begin(), mImages.end(),
                         [image](CPixmill* p) { return static_cast<IKUImage*>(p) == image; });
  if (it == mImages.end()) return KORVA_INVALID_PARAMETER;
  CPixmill* victim = *it;
  mImages.remove(victim);
  delete victim;
  return KORVA_OK;
}

int CPixmillManager::Add(CPixmill* image) {
  mImages.push_back(image);
  return KORVA_OK;
}

extern "C" __attribute__((visibility("default"))) int DllGetKORVAPluginAPIVersion(char** buf, int len) {
  if (!buf || !*buf) return KORVA_INVALID_PARAMETER;
  // len is the caller's buffer size; below 1 there is no room even for the NUL.
  if (len < 1) return KORVA_INVALID_PARAMETER;
  static const char kVersion[] = KORVA_PLUGIN_API_VERSION;  // 6 bytes with its NUL
  const int n = std::min(len, static_cast<int>(sizeof(kVersion)));
  std::memcpy(*buf, kVersion, static_cast<size_t>(n));
  (*buf)[len > 5 ? 5 : len - 1] = '\0';
  g_called_KORVAPluginVersion = true;
  return KORVA_OK;
}

extern "C" __attribute__((visibility("default"))) int DllGetImgObject(IKUImgManager** out) {
  if (!out) return KORVA_INVALID_PARAMETER;
  // The manager is handed out only after the version call.
  *out = g_called_KORVAPluginVersion ? &g_pixmillm : nullptr;
  return KORVA_OK;
}
