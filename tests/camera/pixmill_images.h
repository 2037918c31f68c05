// Host images from the image plug-in, loaded as the host loads it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ikuimage.h"
#include "host/korvahost.h"

namespace camtest {

class PixmillImages {
 public:
  PixmillImages() {
    std::string error;
    if (!mLib.load(KORVA_PIXMILL_PATH, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    std::string version;
    mLib.queryVersion(&version);
    mLib.getImgObject(&mManager);
    EXPECT_NE(mManager, nullptr);
  }
  ~PixmillImages() { destroyAll(); }
  // Gives every image back to the plug-in, as a host does when it is done.
  void destroyAll() {
    for (IKUImage* i : mImages) mManager->destroy(i);
    mImages.clear();
  }
  IKUImage* create() {
    IKUImage* i = nullptr;
    if (!mManager || mManager->create(&i) != KORVA_OK) return nullptr;
    mImages.push_back(i);
    return i;
  }
  std::vector<IKUImage*> create(int n) {
    std::vector<IKUImage*> v;
    for (int k = 0; k < n; ++k) v.push_back(create());
    return v;
  }

 private:
  korvahost::PluginLibrary mLib;
  IKUImgManager* mManager = nullptr;
  std::vector<IKUImage*> mImages;
};

}  // namespace camtest
