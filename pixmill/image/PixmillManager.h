// CPixmillManager: the image manager the host reaches through DllGetImgObject.
// It creates and destroys image objects for the host and deletes every image
// still alive when the library is unloaded.
#ifndef PIXMILL_IMAGE_PIXMILLMANAGER_H
#define PIXMILL_IMAGE_PIXMILLMANAGER_H

#include <list>

#include "host/ikuimage.h"

class CPixmill;

class CPixmillManager : public IKUImgManager {
 public:
  CPixmillManager() = default;
  ~CPixmillManager() override;
  CPixmillManager(const CPixmillManager&) = delete;
  CPixmillManager& operator=(const CPixmillManager&) = delete;

  // 1 and a new image; 0 (out unchanged) when it cannot be built.
  int create(IKUImage** image) override;
  // 1 after deleting an image this manager created; -2 for any other.
  int destroy(IKUImage* image) override;
  int Add(CPixmill* image);
  std::size_t Count() const { return mImages.size(); }

 private:
  std::list<CPixmill*> mImages;  // in creation order
};

extern bool g_called_KORVAPluginVersion;
extern CPixmillManager g_pixmillm;

#endif  // PIXMILL_IMAGE_PIXMILLMANAGER_H
