// Helpers shared by the node's source files; not part of the node's interface.
#pragma once

#include <sstream>
#include <string>

#include "ethcam/genicam/GenicamNode.h"

namespace genicam_detail {

// Nesting depth of node operations on this thread.  Node operations call
// each other through links; a ring of links in a description would recurse
// until the stack runs out, so every linked operation counts itself here.
// Once the limit is hit, every linked operation fails at once until the
// outermost call has returned: callers that pass over a failed read (formula
// variables, state flags) would otherwise walk a ring again for each of
// their links, which grows exponentially with the depth.
extern thread_local int tLinkDepth;
extern thread_local bool tLinkDepthExceeded;

class LinkDepthGuard {
 public:
  LinkDepthGuard() {
    if (++tLinkDepth > kGenicamMaxLinkDepth) tLinkDepthExceeded = true;
  }
  ~LinkDepthGuard() {
    if (--tLinkDepth == 0) tLinkDepthExceeded = false;
  }
  LinkDepthGuard(const LinkDepthGuard&) = delete;
  LinkDepthGuard& operator=(const LinkDepthGuard&) = delete;
  bool tooDeep() const { return tLinkDepthExceeded; }
};

// Whether a link read on this thread ran into the depth limit.  Operations
// that pass over a failed link read (state flags, range reads, the command
// value) check it, so a ring answers eLinkDepth instead of a result built
// from defaults.
inline bool linkDepthHit() { return tLinkDepthExceeded; }

// Values in trace texts: integers in decimal, doubles as a default stream
// writes them (1.5, 1e+06).
inline std::string valueText(long v) { return std::to_string(v); }
inline std::string valueText(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

}  // namespace genicam_detail
