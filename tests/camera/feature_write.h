// Writes values into a camera feature, in chain order, and applies it.
#pragma once

#include <initializer_list>

#include "ethcam/camera/GigeCamera.h"

namespace camtest {

// Bool values take x != 0, the others the int.  -1000 when the camera's tree
// holds no such feature.
inline int writeFeature(CGigeCamera_QKT* camera, KORVA_FeatureId id, std::initializer_list<int> values) {
  IKUFeature* f = nullptr;
  camera->getFeature(id, &f);
  if (!f) return -1000;
  IKUValue* v = nullptr;
  f->getValue(&v);
  for (int x : values) {
    if (v->getType() == KORVA_TYPE_BOOL)
      v->setBool(x != 0);
    else
      v->setInt(x);
    IKUValue* n = nullptr;
    v->getNext(&n);
    v = n;
  }
  return camera->process_feature(f);
}

}  // namespace camtest
