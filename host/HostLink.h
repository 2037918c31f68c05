// Getters of the feature tree's links share one answer: the linked object, or
// null and KORVA_FAILED at the end of a chain.
#ifndef KORVA_HOST_HOSTLINK_H
#define KORVA_HOST_HOSTLINK_H

#include "host/korva_types.h"

namespace korvahost {

template <typename T>
int answerLink(T* link, T** out) {
  if (out == nullptr) return KORVA_INVALID_PARAMETER;
  *out = link;
  return link ? KORVA_OK : KORVA_FAILED;
}

}  // namespace korvahost

#endif  // KORVA_HOST_HOSTLINK_H
