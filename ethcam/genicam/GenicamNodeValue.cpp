// Typed value access: opening checks, stored values, delegation to pValue,
// ranges and grid adjustment, Boolean, Command and Enumeration semantics,
// state queries, invalidation of dependents after writes.
#include <string>

#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/genicam/GenicamNodeInternal.h"

using genicam_detail::limitHit;
using genicam_detail::OperationGuard;
using genicam_detail::valueText;

// Every operation that may follow a link counts itself first.
#define GENICAM_OPERATION_GUARD()                                     \
  OperationGuard operationGuard;                                  \
  if (const char* stop = operationGuard.stopped()) return stop

namespace {
// Suffixes added after the operation name in trace texts: kFailed for a failed step, kUnsupported
// when the node's interface does not offer the operation.
const char* const kFailed = " failed.";
const char* const kUnsupported = " failed. - Unsupported Interface!";

// Compares s with up to three names; a null b or c is skipped, so isOneOf(s, "X") matches only
// "X".
bool isOneOf(const std::string& s, const char* a, const char* b = nullptr, const char* c = nullptr) {
  return s == a || (b != nullptr && s == b) || (c != nullptr && s == c);
}
}  // namespace

// ---- opening checks and state queries ----

const char* CGenicamNode::openChecks(const char* op, Access access, const OpLevels& levels) {
  // The opening checks run in a fixed order: imposed access mode, implemented, available, then
  // locked for writes only. Access::None, used by the range reads, skips both access-mode tests
  // but still needs the node implemented and available.
  const std::string opName(op);
  // Only the imposed mode is tested here; the state links are read below. A read needs "RO" or
  // "RW", a write "WO" or "RW".
  if (access == Access::Read && !isOneOf(mImposedAccessMode, "RO", "RW")) {
    traceOp(GENICAM_TRACE_ERROR, op, " failed. - Read access not possible!");
    return eAccessMode;
  }
  if (access == Access::Write && !isOneOf(mImposedAccessMode, "WO", "RW")) {
    traceOp(GENICAM_TRACE_ERROR, op, " failed. - Write access not possible!");
    return eAccessMode;
  }
  // The state queries' texts are dropped, except a limit of the access (link
  // depth, operation budget): that names the real cause (a ring, a fan-out)
  // better than "not implemented".
  bool flag = false;
  // A failed read of the implemented link leaves flag false, so the node counts as not
  // implemented; a node without that link counts as implemented, because readStateLink then gives
  // its default true.
  getImplemented(&flag);
  if (!flag) {
    traceOp(levels.notImplemented, op, " failed. - Node not implemented!");
    return limitHit() ? limitHit() : eNodeNotImplemented;
  }
  flag = false;
  getAvailable(&flag);
  if (!flag) {
    // getMaxDouble traces "node not available" in lower case, every other operation "Node not
    // available".
    traceOp(levels.notAvailable, op,
            opName == "getMaxDouble" ? " failed. - node not available!" : " failed. - Node not available!");
    return limitHit() ? limitHit() : eNodeNotAvailable;
  }
  if (access == Access::Write) {
    flag = false;
    // A failed lock read yields "unlocked", as the state query defines it,
    // unless a limit of the access made it fail.
    getLocked(&flag);
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return stop;
    }
    if (flag) {
      // setValueInt and setValueBool trace "Node locked!", the other writes "node locked!".
      bool upper = opName == "setValueInt" || opName == "setValueBool";
      traceOp(levels.locked, op, upper ? " failed. - Node locked!" : " failed. - node locked!");
      return eNodeLocked;
    }
  }
  return nullptr;
}

// Without a link, the state is the given default: true for implemented and available, false for
// locked. With a link, the linked integer is read and any nonzero value means true. A failed read
// gives false, is traced and returns its text.
const char* CGenicamNode::readStateLink(Link& link, const char* op, bool absent, bool* out) {
  if (link.second == nullptr) {
    *out = absent;
    return nullptr;
  }
  long value = 0;
  const char* err = link.second->getValueInt(&value);
  *out = err == nullptr && value != 0;
  if (err != nullptr) traceOp(GENICAM_TRACE_ERROR, op, kFailed);
  return err;
}

const char* CGenicamNode::getImplemented(bool* flag) {
  // Each state query counts as one operation of the access. Once a limit has been hit, it answers
  // false with the limit's text and reads no link.
  OperationGuard guard;
  if (const char* stop = guard.stopped()) {
    *flag = false;
    return stop;
  }
  return readStateLink(mImplementedNode, "getImplemented", true, flag);
}

const char* CGenicamNode::getAvailable(bool* flag) {
  OperationGuard guard;
  if (const char* stop = guard.stopped()) {
    *flag = false;
    return stop;
  }
  return readStateLink(mAvailableNode, "getAvailable", true, flag);
}

const char* CGenicamNode::getLocked(bool* flag) {
  OperationGuard guard;
  if (const char* stop = guard.stopped()) {
    *flag = false;
    return stop;
  }
  return readStateLink(mLockedNode, "getLocked", false, flag);
}

const char* CGenicamNode::getCurrentAccessMode(std::string* mode) {
  GENICAM_OPERATION_GUARD();
  std::string imposed;
  // The three state reads below drop their texts, so a limit they run into is only caught by the
  // limitHit test that follows. The cases are tried in order: not implemented wins over not
  // available. For example, an implemented, available and locked node imposed "RW" reports "RO",
  // and imposed "WO" reports "NA".
  getImposedAccessMode(&imposed);
  bool implemented = false, available = false, locked = false;
  getImplemented(&implemented);
  getAvailable(&available);
  getLocked(&locked);
  if (const char* stop = limitHit()) return stop;
  if (!implemented) {
    *mode = "NI";
  } else if (!available || imposed == "NA") {
    *mode = "NA";
  } else if (locked) {
    *mode = imposed == "WO" ? "NA" : "RO";
  } else if (isOneOf(imposed, "RO", "WO", "RW")) {
    *mode = imposed;
  } else {
    // An imposed mode other than RO, WO, RW or NA gives eParserError, unless an earlier case has
    // already settled the mode.
    return eParserError;
  }
  return nullptr;
}

// Called only after a successful write. Each linked dependent drops its cached value, so its next
// read goes back to its source; entries whose link is null are passed over.
void CGenicamNode::invalidateDependents() {
  for (auto& entry : mDependendFeatures) {
    if (entry.second.second != nullptr) entry.second.second->invalidateCache();
  }
}

// ---- reads ----

const char* CGenicamNode::getValueInt(long* value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "getValueInt";
  if (!isOneOf(mInterface, "IInteger", "IBoolean", "IEnumeration")) {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  // Reads never check the lock, so the third trace level is unused here.
  if (const char* err = openChecks(op, Access::Read, {GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR, 0})) return err;

  int64_t v = 0;
  const char* err = nullptr;
  // An IntConverter also has a pValue node, because formulaReadInt refuses without one. It must be
  // tested before the plain pValue branch, or the raw pValue value would be returned without
  // FormulaFrom. Nodes without pValue, register or formula give their stored mCurInt.
  if (mNodeType == "IntConverter") {
    err = formulaReadInt(&v);
  } else if (mValueNode.second != nullptr) {
    long linked = 0;
    err = mValueNode.second->getValueInt(&linked);
    v = linked;
  } else if (isOneOf(mNodeType, "IntReg", "MaskedIntReg")) {
    err = registerReadInt(&v);
  } else if (mNodeType == "IntSwissKnife") {
    err = formulaReadInt(&v);
  } else {
    v = mCurInt;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, kFailed);
    return err;
  }
  // A Boolean reports 1 only when the source equals mOnValue. With mOnValue 5, a raw 5 gives 1 and
  // a raw 3 gives 0, whatever mOffValue is.
  if (mInterface == "IBoolean") v = (v == mOnValue) ? 1 : 0;
  *value = v;
  return nullptr;
}

const char* CGenicamNode::getValueDouble(double* value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "getValueDouble";
  // Only float nodes answer. This is why the formula helpers read Integer, Enumeration and Boolean
  // variables through getValueInt instead.
  if (mInterface != "IFloat") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err = openChecks(op, Access::Read, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, 0}))
    return err;

  double v = 0.0;
  const char* err = nullptr;
  // Converter is tested before pValue for the same reason as IntConverter in getValueInt.
  if (mNodeType == "Converter") {
    err = formulaReadDouble(&v);
  } else if (mValueNode.second != nullptr) {
    err = mValueNode.second->getValueDouble(&v);
  } else if (mNodeType == "FloatReg") {
    err = registerReadDouble(&v);
  } else if (mNodeType == "SwissKnife") {
    err = formulaReadDouble(&v);
  } else {
    v = mCurDouble;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, kFailed);
    return err;
  }
  *value = v;
  return nullptr;
}

const char* CGenicamNode::getValueBool(bool* value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "getValueBool";
  if (mInterface != "IBoolean") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err = openChecks(op, Access::Read, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, 0}))
    return err;
  if (mValueNode.second != nullptr) {
    long v = 0;
    const char* err = mValueNode.second->getValueInt(&v);
    *value = (err == nullptr ? v : 0) == mOnValue;
    if (err != nullptr) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return err;
    }
    return nullptr;
  }
  *value = mCurInt == mOnValue;
  return nullptr;
}

const char* CGenicamNode::getValueString(std::string* value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "getValueString";
  if (!isOneOf(mInterface, "IEnumeration", "IString")) {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err = openChecks(op, Access::Read, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, 0}))
    return err;

  const char* err = nullptr;
  if (mNodeType == "StringReg") {
    err = registerReadString(value);
  } else if (mNodeType == "Enumeration") {
    err = eNoValue;
    for (auto& entry : mEnumNodeMap) {
      CGenicamNode* node = entry.second.second;
      if (node == nullptr) continue;
      std::string mode;
      if (node->getCurrentAccessMode(&mode) != nullptr || !isOneOf(mode, "RW", "RO")) continue;
      long entryValue = 0, ownValue = 0;
      if (node->getValueInt(&entryValue) != nullptr) continue;
      if (getValueInt(&ownValue) != nullptr) continue;
      if (entryValue != ownValue) continue;
      err = node->getValueString(value);
      break;
    }
    // Entries skipped because the access ran into a limit are no answer.
    if (const char* stop = limitHit()) err = stop;
  } else if (mNodeType == "EnumEntry") {
    *value = mValueString;
  } else {
    err = eNodeNotImplemented;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, kFailed);
    return err;
  }
  return nullptr;
}

// IsDone has no operation guard and no opening checks. It reports mIsDone as Execute last left it:
// true after a successful write of the command value, false if that write failed.
const char* CGenicamNode::IsDone(bool* done) {
  if (mInterface != "ICommand") {
    traceOp(GENICAM_TRACE_ERROR, "IsDone", kUnsupported);
    return eNodeNotImplemented;
  }
  *done = mIsDone;
  return nullptr;
}

const char* CGenicamNode::getRepresentation(std::string* value) {
  if (!isOneOf(mInterface, "IInteger", "IFloat")) {
    traceOp(GENICAM_TRACE_ERROR, "getRepresentation", kUnsupported);
    return eNodeNotImplemented;
  }
  *value = mRepresentation;
  return nullptr;
}

// The caller receives this node's own map, not a copy; it stays valid while the node exists.
const char* CGenicamNode::getEnumNodeMap(GenicamNodeMap** map) {
  if (mInterface != "IEnumeration") {
    traceOp(GENICAM_TRACE_ERROR, "getEnumNodeMap", kUnsupported);
    return eNodeNotImplemented;
  }
  *map = &mEnumNodeMap;
  return nullptr;
}

// ---- ranges ----

// getMinInt and getIncInt: the linked node's integer, else the node's own
// field.
const char* CGenicamNode::readIntRange(const char* op, Link& link, int64_t own, long* value) {
  GENICAM_OPERATION_GUARD();
  if (mInterface != "IInteger") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  // Access::None: the access mode is not checked, but the node must be implemented and available.
  if (const char* err = openChecks(op, Access::None, {GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR, 0})) return err;
  if (link.second == nullptr) {
    *value = own;
    return nullptr;
  }
  long v = 0;
  if (const char* err = link.second->getValueInt(&v)) {
    traceOp(GENICAM_TRACE_ERROR, op, kFailed);
    return err;
  }
  *value = v;
  return nullptr;
}

const char* CGenicamNode::getMinInt(long* value) { return readIntRange("getMinInt", mMinNode, mMinInt, value); }
const char* CGenicamNode::getIncInt(long* value) { return readIntRange("getIncInt", mIncNode, mIncInt, value); }

// The node keeps the last maximum it found in mMaxInt; a pValue node can
// only narrow it.
const char* CGenicamNode::getMaxInt(long* value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "getMaxInt";
  if (mInterface != "IInteger") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  // The maximum comes from the pMax link if there is one, else from the register width for IntReg
  // and MaskedIntReg (a 2-byte signed register gives 32767), else from the stored mMaxInt.
  if (const char* err = openChecks(op, Access::None, {GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR, 0})) return err;
  if (mMaxNode.second != nullptr) {
    long v = 0;
    if (const char* err = mMaxNode.second->getValueInt(&v)) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return err;
    }
    mMaxInt = v;
  } else if (isOneOf(mNodeType, "IntReg", "MaskedIntReg")) {
    int64_t implicit = 0;
    if (const char* err = registerImplicitMax(&implicit)) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return err;
    }
    mMaxInt = implicit;
  }
  int64_t result = mMaxInt;
  if (mValueNode.second != nullptr) {
    long linkedMax = 0;
    // A pValue maximum only narrows the result. With mMaxInt 1000, a linked maximum of 255 gives
    // 255 and one of 4000 gives 1000. A failed linked read is passed over unless it ran into a
    // limit.
    if (mValueNode.second->getMaxInt(&linkedMax) == nullptr && linkedMax < result) result = linkedMax;
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return stop;
    }
  }
  *value = result;
  return nullptr;
}

// A float range link is read as a float, so a link to an integer node
// fails (that node refuses the interface).
const char* CGenicamNode::readDoubleRange(const char* op, Link& link, double own, double* value) {
  GENICAM_OPERATION_GUARD();
  if (mInterface != "IFloat") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err = openChecks(op, Access::None, {GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR, 0})) return err;
  if (link.second == nullptr) {
    *value = own;
    return nullptr;
  }
  double v = 0.0;
  if (const char* err = link.second->getValueDouble(&v)) {
    traceOp(GENICAM_TRACE_ERROR, op, kFailed);
    return err;
  }
  *value = v;
  return nullptr;
}

const char* CGenicamNode::getMinDouble(double* value) {
  return readDoubleRange("getMinDouble", mMinNode, mMinDouble, value);
}
const char* CGenicamNode::getMaxDouble(double* value) {
  return readDoubleRange("getMaxDouble", mMaxNode, mMaxDouble, value);
}

const char* CGenicamNode::getMaxStringLength(long* length) {
  static const char* const op = "getMaxStringLength";
  GENICAM_OPERATION_GUARD();
  if (mInterface != "IString") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err = openChecks(op, Access::None, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, 0}))
    return err;
  *length = mLength - 1;
  return nullptr;
}

// ---- writes ----

const char* CGenicamNode::setValueInt(long value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "setValueInt";
  if (!isOneOf(mInterface, "IInteger", "IEnumeration")) {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err =
          openChecks(op, Access::Write, {GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR, GENICAM_TRACE_ERROR}))
    return err;

  int64_t v = value;
  // Plain Integer nodes snap the value to the grid min + k*inc, toward the larger neighbour when
  // the value rises above the current one and toward the smaller otherwise. With min 0, inc 4 and
  // value 10: current 8 gives 12, current 12 gives 8.
  if (mNodeType == "Integer") {
    // Failed reads keep 0, as a write-only node cannot report its value.
    long min = 0, max = 0, inc = 0, cur = 0;
    long tmp = 0;
    // These calls go through this node's own range and value reads, so they pass the opening
    // checks again and count as operations of this access.
    if (getMinInt(&tmp) == nullptr) min = tmp;
    if (getMaxInt(&tmp) == nullptr) max = tmp;
    if (getIncInt(&tmp) == nullptr) inc = tmp;
    if (getValueInt(&tmp) == nullptr) cur = tmp;
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, "(" + valueText(value) + ") failed.");
      return stop;
    }
    // 128-bit arithmetic: v - min and v + inc - r must not overflow, and a
    // non-positive increment has no grid to snap to (0 would divide by zero).
    __int128 adjusted = v;
    if (inc > 0) {
      __int128 r = (static_cast<__int128>(v) - min) % inc;
      if (r != 0) adjusted = (v > cur) ? static_cast<__int128>(v) + inc - r : static_cast<__int128>(v) - r;
    }
    // The range test comes after snapping, so a snap that overshoots is refused rather than pulled
    // back. With max 10, inc 4 and current 8, the value 10 snaps to 12 and fails. A failed max
    // read leaves max 0, so every positive value is out of range.
    if (adjusted > max || adjusted < min) {
      traceOp(GENICAM_TRACE_ERROR, op, " failed. - Value out of range!");
      return eValueOutOfRange;
    }
    v = static_cast<int64_t>(adjusted);
  } else if (mNodeType == "Enumeration") {
    bool member = false;
    for (auto& entry : mEnumNodeMap) {
      long entryValue = 0;
      if (entry.second.second != nullptr && entry.second.second->getValueInt(&entryValue) == nullptr &&
          entryValue == v) {
        member = true;
        break;
      }
    }
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, "(" + valueText(value) + ") failed.");
      return stop;
    }
    if (!member) {
      traceOp(GENICAM_TRACE_ERROR, op, " failed. - Value is not a member of the enumeration!");
      return eNoValue;
    }
  }

  const char* err = nullptr;
  // IntConverter is tested before pValue, so the value reaches pValue through FormulaTo instead of
  // directly. A value passed on to a pValue node faces that node's own checks.
  if (mNodeType == "IntConverter") {
    // The trace reports the converted value once the formula has produced it.
    int64_t written = v;
    err = formulaWriteInt(v, &written);
    v = written;
  } else if (mValueNode.second != nullptr) {
    err = mValueNode.second->setValueInt(v);
  } else if (isOneOf(mNodeType, "IntReg", "MaskedIntReg")) {
    err = registerWriteInt(v);
  } else if (isOneOf(mNodeType, "Integer", "Enumeration", "EnumEntry")) {
    mCurInt = v;
  } else {
    // Nothing holds the value (a SwissKnife has no write direction).
    err = eMethodeNotSupprted;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, "(" + valueText(static_cast<long>(v)) + ") failed.");
    return err;
  }
  // Only after a successful write, so a failed write keeps the dependents' caches.
  invalidateDependents();
  // Register writes are not traced as successful here.
  if (!isOneOf(mNodeType, "IntReg", "MaskedIntReg"))
    traceOp(GENICAM_TRACE_INFO, op, "(" + valueText(static_cast<long>(v)) + ") successful.");
  return nullptr;
}

const char* CGenicamNode::setValueDouble(double value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "setValueDouble";
  if (mInterface != "IFloat") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err =
          openChecks(op, Access::Write, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING}))
    return err;
  // Float nodes are checked against min and max only; there is no increment grid. Failed reads
  // leave both at 0.
  if (mNodeType == "Float") {
    double min = 0.0, max = 0.0, tmp = 0.0;
    if (getMinDouble(&tmp) == nullptr) min = tmp;
    if (getMaxDouble(&tmp) == nullptr) max = tmp;
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, "(" + valueText(value) + ") failed.");
      return stop;
    }
    if (value > max || value < min) {
      traceOp(GENICAM_TRACE_ERROR, op, " failed. - Value out of range!");
      return eValueOutOfRange;
    }
  }
  const char* err = nullptr;
  // Converter is tested before pValue, as in getValueDouble.
  if (mNodeType == "Converter") {
    err = formulaWriteDouble(value);
  } else if (mValueNode.second != nullptr) {
    err = mValueNode.second->setValueDouble(value);
  } else if (mNodeType == "FloatReg") {
    err = registerWriteDouble(value);
  } else if (mNodeType == "Float") {
    mCurDouble = value;
  } else {
    err = eMethodeNotSupprted;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, "(" + valueText(value) + ") failed.");
    return err;
  }
  invalidateDependents();
  if (mNodeType != "FloatReg") traceOp(GENICAM_TRACE_INFO, op, "(" + valueText(value) + ") successful.");
  return nullptr;
}

const char* CGenicamNode::setValueBool(bool value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "setValueBool";
  if (mInterface != "IBoolean") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err =
          openChecks(op, Access::Write, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING}))
    return err;
  const std::string text = value ? "true" : "false";
  // The Boolean is stored or written as its raw on or off value, for example 1 or 0 when the
  // description sets those.
  int64_t raw = value ? mOnValue : mOffValue;
  if (mValueNode.second != nullptr) {
    if (const char* err = mValueNode.second->setValueInt(raw)) {
      traceOp(GENICAM_TRACE_ERROR, op, "(" + text + ") failed.");
      return err;
    }
  } else {
    mCurInt = raw;
  }
  traceOp(GENICAM_TRACE_INFO, op, "(" + text + ") successful.");
  invalidateDependents();
  return nullptr;
}

const char* CGenicamNode::setValueString(std::string value) {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "setValueString";
  if (!isOneOf(mInterface, "IEnumeration", "IString")) {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err =
          openChecks(op, Access::Write, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING}))
    return err;

  const char* err = nullptr;
  if (mNodeType == "StringReg") {
    err = registerWriteString(value);
  } else if (mNodeType == "Enumeration") {
    // Picks the first entry whose symbolic string equals the text. The entry's access mode is not
    // checked here, and a failed read of its integer leaves 0. With pValue, that integer goes
    // straight to the pValue node; without it, setValueInt runs the opening checks and the
    // membership test again.
    CGenicamNode* chosen = nullptr;
    for (auto& entry : mEnumNodeMap) {
      CGenicamNode* node = entry.second.second;
      std::string symbolic;
      if (node != nullptr && node->getValueString(&symbolic) == nullptr && symbolic == value) {
        chosen = node;
        break;
      }
    }
    if (const char* stop = limitHit()) {
      err = stop;
    } else if (chosen == nullptr) {
      err = eNoValue;
    } else {
      long entryValue = 0;
      chosen->getValueInt(&entryValue);
      err = mValueNode.second != nullptr ? mValueNode.second->setValueInt(entryValue) : setValueInt(entryValue);
    }
  } else if (mNodeType == "EnumEntry") {
    // An EnumEntry stores the new text itself.
    mValueString = value;
  } else {
    err = eNodeNotImplemented;
  }
  if (err != nullptr) {
    traceOp(GENICAM_TRACE_ERROR, op, "(" + value + ") failed.");
    return err;
  }
  invalidateDependents();
  traceOp(GENICAM_TRACE_INFO, op, "(" + value + ") successful.");
  return nullptr;
}

const char* CGenicamNode::Execute() {
  GENICAM_OPERATION_GUARD();
  static const char* const op = "Execute";
  if (mInterface != "ICommand") {
    traceOp(GENICAM_TRACE_ERROR, op, kUnsupported);
    return eNodeNotImplemented;
  }
  if (const char* err =
          openChecks(op, Access::Write, {GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING, GENICAM_TRACE_WARNING}))
    return err;
  // The command value link is read on every Execute and the result stays in mOnValue; a failed
  // read keeps the previous value.
  if (mOnValueNode.second != nullptr) {
    long commandValue = 0;
    if (mOnValueNode.second->getValueInt(&commandValue) == nullptr) mOnValue = commandValue;
    if (const char* stop = limitHit()) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return stop;
    }
  }
  // mIsDone drops before the write, so IsDone reports false after a failed write.
  mIsDone = false;
  if (mValueNode.second != nullptr) {
    if (const char* err = mValueNode.second->setValueInt(mOnValue)) {
      traceOp(GENICAM_TRACE_ERROR, op, kFailed);
      return err;
    }
  } else {
    mCurInt = mOnValue;
  }
  mIsDone = true;
  invalidateDependents();
  // The success trace is only written when mPort is set.
  if (mPort != nullptr) trace(GENICAM_TRACE_INFO, "Node[" + mName + "]:Execute successful.");
  return nullptr;
}
