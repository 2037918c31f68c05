// Helpers shared by the node's source files; not part of the node's interface.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "ethcam/genicam/GenicamNode.h"

namespace genicam_detail {

// Nesting depth and count of node operations on this thread.  Node
// operations call each other through links, and every linked operation
// counts itself here:
// - a ring of links in a description would recurse until the stack runs
//   out, so nesting deeper than kGenicamMaxLinkDepth stops with eLinkDepth;
// - links that fan out (a formula naming the next formula twice, state links
//   and pValue naming the same next node) multiply the work at every level
//   without any ring, so one outermost access (the call that finds the depth
//   at 0) may perform kGenicamAccessBudget operations, port transfers
//   included; the next one stops with eAccessBudget;
// - of these operations, kGenicamMaxPortTransactions may be port
//   transactions, each a round trip to the device; the next one stops with
//   ePortTransactions before it reaches the port.
// Once a limit is hit, every operation fails at once with its text until the
// outermost call has returned: callers that pass over a failed read (formula
// variables, state flags) would otherwise go on with the rest of their
// links.  The next outermost access starts afresh.  The counters are per
// thread, so accesses from different threads never share or reset each
// other's count.
extern thread_local int tLinkDepth;
extern thread_local int64_t tOperations;
extern thread_local int64_t tPortTransactions;
extern thread_local const char* tStopped;

class OperationGuard {
 public:
  OperationGuard() {
    if (tLinkDepth++ == 0) {
      tOperations = 0;
      tPortTransactions = 0;
    }
    if (tStopped != nullptr) return;
    if (tLinkDepth > kGenicamMaxLinkDepth)
      tStopped = eLinkDepth;
    else if (++tOperations > kGenicamAccessBudget)
      tStopped = eAccessBudget;
  }
  ~OperationGuard() {
    if (--tLinkDepth == 0) tStopped = nullptr;
  }
  OperationGuard(const OperationGuard&) = delete;
  OperationGuard& operator=(const OperationGuard&) = delete;
  // The limit's text once this access has hit one, else null.
  const char* stopped() const { return tStopped; }
};

// The text of the limit an operation on this thread ran into (eLinkDepth,
// eAccessBudget or ePortTransactions), else null.  Operations that pass over
// a failed link read (state flags, range reads, the command value) check it,
// so a ring or a fan-out answers its limit instead of a result built from
// defaults.
inline const char* limitHit() { return tStopped; }

// Counts one port transaction of the current access, inside an operation
// (its guard decides which access it belongs to); ePortTransactions once the
// access has made its allowed number, and the limit then holds like the
// others until the outermost call returns.
inline const char* countPortTransaction() {
  if (tStopped == nullptr && ++tPortTransactions > kGenicamMaxPortTransactions) tStopped = ePortTransactions;
  return tStopped;
}

// Values in trace texts: integers in decimal, doubles as a default stream
// writes them (1.5, 1e+06).
inline std::string valueText(long v) { return std::to_string(v); }
inline std::string valueText(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}

}  // namespace genicam_detail
