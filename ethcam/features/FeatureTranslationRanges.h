// Small pieces shared by the hand-written cases of the feature groups: the
// next value of a chain, the first error of a run of node operations, and the
// ranged reads of one node into one host value.
#pragma once

#include <cstdint>

#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace ranges {

inline IKUValue* next(IKUValue* v) {
  IKUValue* n = nullptr;
  if (v) v->getNext(&n);
  return n;
}

// Does the value carry its four range sub-values?
inline bool ranged(IKUValue* v) { return v && v->getMin() && v->getMax() && v->getNextData() && v->getPrevData(); }
inline bool bounded(IKUValue* v) { return v && v->getMin() && v->getMax(); }

// Keeps the first error of a run of node operations in the call, so that a
// later success does not hide it.
struct FirstError {
  Call& c;
  const char* operator()(const char* e) {
    if (e && !c.error) c.error = e;
    return e;
  }
};

// Walks over a range the camera gives (a table's index, the responder
// selector) stop at the first node operation that ran into a limit of the
// node map (link depth, operation budget, port transactions): every further
// entry would pay the whole limit again, and behind a fan-out that is a full
// budget of reads per entry, hours over the entries a range may hold.  True
// when `e` is such a limit; its text becomes the call's error, which the
// frame traces.
inline bool endsWalk(Call& c, const char* e) {
  if (!genicamLimitError(e)) return false;
  c.error = e;
  return true;
}

// Keeps each read's error; the first failure of a group of reads stays kept
// even when a later read succeeds, so that a failed value read is traced.
struct KeptReads {
  Call& c;
  const char* failed = nullptr;
  void operator()(const char* e) {
    c.error = e;
    if (e && !failed) failed = e;
  }
  ~KeptReads() {
    if (failed) c.error = failed;
  }
};

// The ranged float read: value, limits, next and previous at 0.01 in double
// precision, then narrowed (with `singleStep`: the step and the compare in
// single precision).  Every read's error is noted.
template <class Note>
void rangedFloat(CGenicamNode* n, IKUValue* out, Note& note, bool singleStep = false) {
  double v = 0.0, lo = 0.0, hi = 0.0;
  note(n->getValueDouble(&v));
  note(n->getMinDouble(&lo));
  note(n->getMaxDouble(&hi));
  out->setFloat(toFloat(v));
  out->getMin()->setFloat(toFloat(lo));
  out->getMax()->setFloat(toFloat(hi));
  if (singleStep) {
    const double step = static_cast<double>(0.01f);
    const float up = toFloat(v + step), top = toFloat(hi);
    const float down = toFloat(v - step), bottom = toFloat(lo);
    out->getNextData()->setFloat(up < top ? up : top);
    out->getPrevData()->setFloat(down > bottom ? down : bottom);
  } else {
    const double up = v + 0.01, down = v - 0.01;
    out->getNextData()->setFloat(toFloat(up < hi ? up : hi));
    out->getPrevData()->setFloat(toFloat(down > lo ? down : lo));
  }
}

// The ranged int read with the node's increment, the maximum capped at
// 2147483647 (raised by `extra` first: one beyond the last, for example);
// with `capValue` the value is capped there too.
template <class Note>
void rangedInt(CGenicamNode* n, IKUValue* out, Note& note, int64_t extra = 0, bool capValue = false) {
  long v = 0, inc = 0, lo = 0, hi = 0;
  note(n->getValueInt(&v));
  note(n->getIncInt(&inc));
  note(n->getMinInt(&lo));
  note(n->getMaxInt(&hi));
  const int64_t top = addClamped(hi, extra);
  const int64_t cap = top <= 2147483647 ? top : 2147483647;
  out->setInt(lowBits(capValue && v > 2147483647 ? 2147483647 : v));
  out->getMin()->setInt(lowBits(lo));
  out->getMax()->setInt(lowBits(cap));
  const int64_t down = subClamped(v, inc);
  out->getPrevData()->setInt(lowBits(down > lo ? down : lo));
  const int64_t up = addClamped(v, inc);
  out->getNextData()->setInt(lowBits(up < cap ? up : cap));
}

// An index range the camera gives: from the minimum to the maximum in steps
// of the increment.  The walk counts an unsigned offset from the minimum, so
// neither the span nor a step can overflow whatever three values the camera
// reports (a range over all of int64, a maximum of 2^63 - 1, an increment of
// 2^62); each walk caps its entries before it starts.
struct IndexSteps {
  long min = 0, max = 0, inc = 0;
  // An increment of at least 1 and a maximum not below the minimum.
  bool walkable() const { return inc >= 1 && max >= min; }
  // max - min, exact for every walkable range.
  uint64_t span() const { return static_cast<uint64_t>(max) - static_cast<uint64_t>(min); }
  // The entries after the first (entries - 1, which cannot overflow).
  uint64_t steps() const { return span() / static_cast<uint64_t>(inc); }
  // The index `offset` past the minimum (offset <= span()).
  long at(uint64_t offset) const { return static_cast<long>(static_cast<uint64_t>(min) + offset); }
  // Calls visit(offset) for the offsets 0, inc, 2 inc ... up to the span, in
  // order; a visit answering false ends the walk.  Walkable ranges only.
  template <class Visit>
  void each(Visit visit) const {
    const uint64_t last = span(), step = static_cast<uint64_t>(inc);
    for (uint64_t k = 0;; k += step) {
      if (!visit(k) || last - k < step) return;
    }
  }
};

// The four state flags of a node, enabled = available; errors noted.
inline void stateOf(CGenicamNode* n, KORVA_FeatureState& s, FirstError& note) {
  bool f = false;
  note(n->getImplemented(&f));
  s.implemented = f;
  f = false;
  note(n->getAvailable(&f));
  s.available = f;
  f = false;
  note(n->getLocked(&f));
  s.locked = f;
  s.enabled = s.available;
}

// The write of a feature that lacks a value its case reads: -2, traced.
inline int lacking(Call& c) {
  c.ownCode = true;
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
  return KORVA_INVALID_PARAMETER;
}

// The same without ending the write: the frame's common ending follows.
inline int lacksValueOnWrite(Call& c) {
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
  return KORVA_INVALID_PARAMETER;
}

// The refresh of a feature that lacks a value its case reads: -2, traced
// with the id's number.
int lacksValueOnRefresh(Call& c);

// "refresh_feature[<id name>]" and the text, on the stream trace.
void traceRefresh(Call& c, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The start of a write that acts only when the host value is 1: false when
// the write ends there, with its result in `r` (the lacking-value ending, or
// the getter's result when the value is not 1).
inline bool commandAtOne(Call& c, int* r) {
  if (!c.value) {
    *r = lacking(c);
    return false;
  }
  int v = 0;
  *r = c.value->getInt(&v);
  return v == 1;
}

inline void allFalse(KORVA_FeatureState& s) { s.implemented = s.available = s.locked = s.enabled = false; }

// A refresh whose nodes are missing: all four flags false, stored.
inline void storeAllFalse(Call& c) {
  allFalse(c.state);
  c.storeState();
}

}  // namespace ranges
}  // namespace featuretr
