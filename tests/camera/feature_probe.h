// What a camera's feature list holds and what the list builder asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/korvahost.h"

#include "feature_steps.h"

namespace camtest {

inline std::vector<int> ids(IKUFeature* root) {
  std::vector<int> out;
  for (IKUFeature* f = root; f;) {
    KORVA_FeatureId id;
    f->getId(&id);
    out.push_back(id);
    IKUFeature* n = nullptr;
    f->getNext(&n);
    f = n;
  }
  return out;
}

// A feature's values in chain order.
inline std::vector<IKUValue*> values(IKUFeature* f) {
  std::vector<IKUValue*> out;
  IKUValue* v = nullptr;
  if (f) f->getValue(&v);
  while (v) {
    out.push_back(v);
    IKUValue* n = nullptr;
    v->getNext(&n);
    v = n;
  }
  return out;
}

// The ids the list builder asked for, in step order: the features built
// (the chain) merged with those refused as having no case (their warning
// traces), each list in its own order.
inline std::vector<int> askedIds(IKUBasicAPI* cam) {
  IKUFeature* root = nullptr;
  cam->getRootFeature(&root);
  std::vector<int> built = ids(root);
  std::vector<int> refused;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam)) {
    int id = 0;
    if (line.level == KORVA_TRACE_CAMERA_WARNING &&
        std::sscanf(line.text.c_str(), "KORVA_FEATUREID %d currently not supported!", &id) == 1)
      refused.push_back(id);
  }
  // Merged by the step order; each list must keep its own order, which the
  // comparison with the expected list then shows.
  std::vector<int> merged;
  size_t b = 0, f = 0;
  while (b < built.size() || f < refused.size()) {
    if (f == refused.size() || (b < built.size() && stepOf(built[b]) < stepOf(refused[f])))
      merged.push_back(built[b++]);
    else
      merged.push_back(refused[f++]);
  }
  return merged;
}

inline IKUFeature* find(IKUBasicAPI* cam, KORVA_FeatureId id) {
  IKUFeature* f = nullptr;
  cam->getFeature(id, &f);
  return f;
}

// The ids of the list of a camera with an empty node map, no capability
// bits 31, 30, 29 and 6, GigE Vision 2.0 and no marker: steps 1 to 4 and 7
// to 29.
inline std::vector<int> baseSteps() {
  return {1445, 501, 1407, 339, 500, 1412, 503, 504, 505, 530, 1418, 1409, 1428, 1449,
          300,  1446, 1497, 1010, 332, 264, 266, 1448, 1198, 251, 263, 1432, 1444};
}

// The base list with more ids, all in step order.
inline std::vector<int> baseStepsWith(std::vector<int> more) {
  std::vector<int> all = baseSteps();
  all.insert(all.end(), more.begin(), more.end());
  std::vector<int> sorted;
  for (std::size_t i = 0; i < kFeatureStepCount; ++i)
    for (int id : all)
      if (id == kFeatureStepOrder[i]) sorted.push_back(id);
  return sorted;
}

// Ids as text, so that a failed comparison shows whole lists.
inline std::string joined(const std::vector<int>& ids) {
  std::string out;
  for (int id : ids) out += (out.empty() ? "" : " ") + std::to_string(id);
  return out;
}

}  // namespace camtest
