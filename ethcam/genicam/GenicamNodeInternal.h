// Helpers shared by the node's source files; not part of the node's interface.
#pragma once

#include <sstream>
#include <string>

#include "ethcam/genicam/GenicamNode.h"

namespace genicam_detail {

// Nesting depth of node operations on this thread.  Node operations call
// each other through links; a ring of links in a description would recurse
// until the stack runs out, so every linked operation counts itself here.
extern thread_local int tLinkDepth;

class LinkDepthGuard {
 public:
  LinkDepthGuard() { ++tLinkDepth; }
  ~LinkDepthGuard() { --tLinkDepth; }
  LinkDepthGuard(const LinkDepthGuard&) = delete;
  LinkDepthGuard& operator=(const LinkDepthGuard&) = delete;
  bool tooDeep() const { return tLinkDepth > kGenicamMaxLinkDepth; }
};

// Values in trace texts: integers in decimal, doubles as a default stream
// writes them (1.5, 1e+06).
inline std::string valueText(long v) { return std::to_string(v); }
inline std::string valueText(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

}  // namespace genicam_detail
