// Node data model: construction, setters and getters, links, maps, imposed
// access mode, cache invalidation and traces.
#include "ethcam/genicam/GenicamNode.h"

#include <set>
#include <vector>

#include "ethcam/genicam/GenicamNodeInternal.h"

const char* const eNodeNotImplemented = "The node is not implemented!";
const char* const eAccessMode = "Wrong access mode for current node!";
const char* const eNodeNotAvailable = "The node is currently not available!";
const char* const eNodeLocked = "The node is currently locked!";
const char* const eValueOutOfRange = "#Value is out of range!";
const char* const eNoValue = "This node does not have the requested value!";
const char* const eMethodeNotSupprted = "#Methode not supproted for this Node!";
const char* const eParserError =
    "#An internal Error occured while while processing a command. Maybe xml is corrupted!";
const char* const eInvalidObject = "An object is invalid or not corectly initialized!";
const char* const eCamAccessError = "The Access to the device failed!";
// These last three are the limit answers tied to kGenicamMaxLinkDepth, kGenicamAccessBudget and
// kGenicamMaxPortTransactions, and genicamLimitError recognises them only by their address.
const char* const eLinkDepth = "#Node links nest too deep. Maybe xml has a circular link!";
const char* const eAccessBudget = "#Too many node operations for one access. Maybe xml links fan out!";
const char* const ePortTransactions = "#Too many port transactions for one access. Maybe xml links fan out!";

CGenicamPort::~CGenicamPort() = default;

// Compares pointers, not text, so only these three constants count; a text passed up from the port
// or formula library that reads the same is not a limit error, and null never is.
bool genicamLimitError(const char* error) {
  return error != nullptr && (error == eLinkDepth || error == eAccessBudget || error == ePortTransactions);
}

namespace genicam_detail {
// Being thread_local, each thread has its own copy, starting at zero and with no stop text, so
// counts made on one thread never reach another's.
thread_local int tLinkDepth = 0;
thread_local int64_t tOperations = 0;
thread_local int64_t tPortTransactions = 0;
thread_local const char* tStopped = nullptr;
}

namespace {
struct TypeRow {
  const char* type;
  const char* interface;
  const char* access;
};
// Types missing from this table, such as the placeholder type "Undef", keep the constructor
// defaults "INode" and "RW". Several types share an interface: IntReg, MaskedIntReg, IntSwissKnife
// and IntConverter all report "IInteger". Of the listed types, only Category starts "RO" and only
// Command starts "WO".
const TypeRow kTypeTable[] = {
    {"Category", "ICategory", "RO"},     {"Register", "IRegister", "RW"},
    {"Integer", "IInteger", "RW"},       {"IntReg", "IInteger", "RW"},
    {"MaskedIntReg", "IInteger", "RW"},  {"IntSwissKnife", "IInteger", "RW"},
    {"IntConverter", "IInteger", "RW"},  {"Boolean", "IBoolean", "RW"},
    {"Command", "ICommand", "WO"},       {"Float", "IFloat", "RW"},
    {"FloatReg", "IFloat", "RW"},        {"SwissKnife", "IFloat", "RW"},
    {"Converter", "IFloat", "RW"},       {"Enumeration", "IEnumeration", "RW"},
    {"EnumEntry", "IEnumeration", "RW"}, {"StringReg", "IString", "RW"},
    {"Port", "IPort", "RW"},
};

// Entry for `name` gets the map's size before insertion as its index.
void setEntry(GenicamNodeMap& map, const std::string& name, CGenicamNode* node) {
  // The count is taken before map[name] may insert. A new name in a 2-entry map gets index 2. A
  // name already present keeps its place but gets the current size: re-setting one of 3 entries
  // gives it index 3, which the next new name also gets, so indices stay unique only while no name
  // repeats.
  int64_t count = static_cast<int64_t>(map.size());
  auto& entry = map[name];
  entry.first = count;
  entry.second = node;
}

// Only the stored name is reported. A link whose node was never resolved still succeeds, and only
// an empty name counts as absent.
const char* getLinkName(const CGenicamNode::Link& link, std::string* out) {
  if (link.first.empty()) return eMethodeNotSupprted;
  *out = link.first;
  return nullptr;
}
}  // namespace

// Tooltip, description and display name start as the node name. They read mName, not the
// moved-from parameter, which works only because mName is declared before them. Both maxima
// default to INT64_MAX; as a double this rounds to 2^63.
CGenicamNode::CGenicamNode(std::string name, std::string nodeType)
    : mName(std::move(name)),
      mInterface("INode"),
      mNodeType(std::move(nodeType)),
      mToolTip(mName),
      mDescription(mName),
      mDisplayName(mName),
      mVisibility("Beginner"),
      mImposedAccessMode("RW"),
      mRepresentation("Linear"),
      mCachable("WriteAround"),
      mEventID(0),
      mMinInt(0),
      mMaxInt(INT64_MAX),
      mIncInt(1),
      mCurInt(0),
      mAddress(0),
      mLength(0),
      mOnValue(1),
      mOffValue(0),
      mMSB(0),
      mLSB(0),
      mMinDouble(0.0),
      mMaxDouble(static_cast<double>(INT64_MAX)),
      mCurDouble(0.0),
      mIsDone(true),
      mBigEndian(false),
      mSigned(false),
      mCacheValid(false),
      mPort(nullptr) {
  // The first row whose type matches exactly (case-sensitive) overrides the interface and access
  // mode set above.
  for (const TypeRow& row : kTypeTable) {
    if (mNodeType == row.type) {
      mInterface = row.interface;
      mImposedAccessMode = row.access;
      break;
    }
  }
}

CGenicamNode::~CGenicamNode() = default;

// ---- plain setters ----
const char* CGenicamNode::setExtension(std::string v) { mExtension = std::move(v); return nullptr; }
const char* CGenicamNode::setToolTip(std::string v) { mToolTip = std::move(v); return nullptr; }
const char* CGenicamNode::setDescription(std::string v) { mDescription = std::move(v); return nullptr; }
const char* CGenicamNode::setDisplayname(std::string v) { mDisplayName = std::move(v); return nullptr; }
const char* CGenicamNode::setVisibility(std::string v) { mVisibility = std::move(v); return nullptr; }
const char* CGenicamNode::setImposedAccessMode(std::string v) { mImposedAccessMode = std::move(v); return nullptr; }
const char* CGenicamNode::setRepresentation(std::string v) { mRepresentation = std::move(v); return nullptr; }
const char* CGenicamNode::setUnit(std::string v) { mUnit = std::move(v); return nullptr; }
const char* CGenicamNode::setFormulaFrom(std::string v) { mFormulaFrom = std::move(v); return nullptr; }
const char* CGenicamNode::setFormulaTo(std::string v) { mFormulaTo = std::move(v); return nullptr; }
const char* CGenicamNode::setSlope(std::string v) { mSlope = std::move(v); return nullptr; }
const char* CGenicamNode::setCachable(std::string v) { mCachable = std::move(v); return nullptr; }
// Any text other than exactly "Unsigned", the empty one included, makes the node signed.
const char* CGenicamNode::setSign(std::string v) { mSigned = (v != "Unsigned"); return nullptr; }
// Only the exact text "BigEndian" sets the flag; any other text clears it.
const char* CGenicamNode::setEndianess(std::string v) { mBigEndian = (v == "BigEndian"); return nullptr; }
const char* CGenicamNode::setEventID(long v) { mEventID = v; return nullptr; }
const char* CGenicamNode::setMinInt(long v) { mMinInt = v; return nullptr; }
const char* CGenicamNode::setMaxInt(long v) { mMaxInt = v; return nullptr; }
const char* CGenicamNode::setIncInt(long v) { mIncInt = v; return nullptr; }
const char* CGenicamNode::setCurInt(long v) { mCurInt = v; return nullptr; }
const char* CGenicamNode::setMinDouble(double v) { mMinDouble = v; return nullptr; }
const char* CGenicamNode::setMaxDouble(double v) { mMaxDouble = v; return nullptr; }
const char* CGenicamNode::setCurDouble(double v) { mCurDouble = v; return nullptr; }
const char* CGenicamNode::setOnValue(long v) { mOnValue = v; return nullptr; }
// The command value shares the on value's field, so whichever of setOnValue and setCommandValue
// runs last wins.
const char* CGenicamNode::setCommandValue(long v) { mOnValue = v; return nullptr; }
const char* CGenicamNode::setOffValue(long v) { mOffValue = v; return nullptr; }
const char* CGenicamNode::setAddress(long v) { mAddress = v; return nullptr; }
const char* CGenicamNode::setLength(long v) { mLength = v; return nullptr; }
const char* CGenicamNode::setMSB(long v) { mMSB = v; return nullptr; }
const char* CGenicamNode::setLSB(long v) { mLSB = v; return nullptr; }

// ---- links ----
#define GENICAM_LINK_SETTER(fn, field)                                 \
  const char* CGenicamNode::fn(std::string name, CGenicamNode* node) { \
    field.first = std::move(name);                                     \
    field.second = node;                                               \
    return nullptr;                                                    \
  }
// Each link setter stores the name and the node pointer together. The parser can pass a null node
// here, and link resolution fills in the pointer later.
GENICAM_LINK_SETTER(setAvailableNode, mAvailableNode)
GENICAM_LINK_SETTER(setLockedNode, mLockedNode)
GENICAM_LINK_SETTER(setImplementedNode, mImplementedNode)
GENICAM_LINK_SETTER(setValueNode, mValueNode)
GENICAM_LINK_SETTER(setAddressNode, mAddressNode)
GENICAM_LINK_SETTER(setPortNode, mPortNode)
GENICAM_LINK_SETTER(setMinNode, mMinNode)
GENICAM_LINK_SETTER(setMaxNode, mMaxNode)
GENICAM_LINK_SETTER(setIncNode, mIncNode)
GENICAM_LINK_SETTER(setAlias, mAliasNode)
GENICAM_LINK_SETTER(setOnValueNode, mOnValueNode)
#undef GENICAM_LINK_SETTER

const char* CGenicamNode::getAvailableNode(std::string* n) { return getLinkName(mAvailableNode, n); }
const char* CGenicamNode::getLockedNode(std::string* n) { return getLinkName(mLockedNode, n); }
const char* CGenicamNode::getImplementedNode(std::string* n) { return getLinkName(mImplementedNode, n); }
const char* CGenicamNode::getValueNode(std::string* n) { return getLinkName(mValueNode, n); }
const char* CGenicamNode::getAddressNode(std::string* n) { return getLinkName(mAddressNode, n); }
const char* CGenicamNode::getPortNode(std::string* n) { return getLinkName(mPortNode, n); }
const char* CGenicamNode::getMinNode(std::string* n) { return getLinkName(mMinNode, n); }
const char* CGenicamNode::getMaxNode(std::string* n) { return getLinkName(mMaxNode, n); }
const char* CGenicamNode::getIncNode(std::string* n) { return getLinkName(mIncNode, n); }
const char* CGenicamNode::getOnValueNode(std::string* n) { return getLinkName(mOnValueNode, n); }

// The alias is recorded by name only and never linked to a node, so there is
// nothing to hand out.
const char* CGenicamNode::getAlias(std::string* n) {
  if (mAliasNode.second == nullptr) return eMethodeNotSupprted;
  *n = mAliasNode.first;
  return nullptr;
}

// ---- other getters ----
const char* CGenicamNode::getName(std::string* v) { *v = mName; return nullptr; }
const char* CGenicamNode::getInterface(std::string* v) { *v = mInterface; return nullptr; }
const char* CGenicamNode::getNodeType(std::string* v) { *v = mNodeType; return nullptr; }
const char* CGenicamNode::getDescription(std::string* v) { *v = mDescription; return nullptr; }
const char* CGenicamNode::getDisplayname(std::string* v) { *v = mDisplayName; return nullptr; }
const char* CGenicamNode::getToolTip(std::string* v) { *v = mToolTip; return nullptr; }
const char* CGenicamNode::getVisibility(std::string* v) { *v = mVisibility; return nullptr; }

const char* CGenicamNode::getExtension(std::string* v) {
  // An empty extension counts as none.
  if (mExtension.empty()) return eMethodeNotSupprted;
  *v = mExtension;
  return nullptr;
}

const char* CGenicamNode::getUnit(std::string* v) {
  // Only float nodes carry a unit. Other interfaces trace an error and answer eNodeNotImplemented,
  // while a float node without a unit answers eMethodeNotSupprted and traces nothing.
  if (mInterface != "IFloat") {
    traceOp(GENICAM_TRACE_ERROR, "getUnit", " failed. - Unsupported Interface!");
    return eNodeNotImplemented;
  }
  if (mUnit.empty()) return eMethodeNotSupprted;
  *v = mUnit;
  return nullptr;
}

// An "RW" node takes the mode of its pValue chain; "RO" and "WO" keep their
// own.  The walk stops at a node it has already seen, so a ring of pValue
// links in a faulty description ends.
const char* CGenicamNode::getImposedAccessMode(std::string* v) {
  std::set<const CGenicamNode*> seen;
  const CGenicamNode* node = this;
  // Example: A "RW" with pValue B "RW" with pValue C "RO" yields "RO". In a ring A to B to A of
  // "RW" nodes, the walk moves to B, finds A already seen and answers B's "RW".
  while (node->mImposedAccessMode == "RW" && node->mValueNode.second != nullptr) {
    seen.insert(node);
    const CGenicamNode* next = node->mValueNode.second;
    if (seen.count(next) != 0) break;
    node = next;
  }
  *v = node->mImposedAccessMode;
  return nullptr;
}

const char* CGenicamNode::getLength(long* v) { *v = mLength; return nullptr; }

const char* CGenicamNode::getEventID(long* v) {
  // An event ID of 0, the constructor default, is read as no event.
  if (mEventID == 0) return eMethodeNotSupprted;
  *v = mEventID;
  return nullptr;
}

const char* CGenicamNode::getAddress(long* v) {
  // Only these five register types report an address; any other type answers eMethodeNotSupprted
  // even if an address was set.
  if (mNodeType != "Register" && mNodeType != "IntReg" && mNodeType != "MaskedIntReg" &&
      mNodeType != "StringReg" && mNodeType != "FloatReg")
    return eMethodeNotSupprted;
  *v = mAddress;
  return nullptr;
}

// ---- maps ----
const char* CGenicamNode::setNode(std::string name, CGenicamNode* node) {
  setEntry(mNodeMap, name, node);
  return nullptr;
}
const char* CGenicamNode::setNodeFlat(std::string name, CGenicamNode* node) {
  setEntry(mNodeMapFlat, name, node);
  return nullptr;
}
const char* CGenicamNode::setEnumNode(std::string name, CGenicamNode* node) {
  setEntry(mEnumNodeMap, name, node);
  return nullptr;
}
const char* CGenicamNode::addInvalidator(std::string name, CGenicamNode* node) {
  setEntry(mDependendFeatures, name, node);
  return nullptr;
}
// A selector is among its own dependents, so writing it drops its own cache
// together with those of the features it selects.
const char* CGenicamNode::addSelectedNode(std::string name, CGenicamNode* node) {
  setEntry(mSelectedFeatures, name, node);
  // setEntry re-indexes the self entry on every call, so its index rises with each selected
  // feature added.
  setEntry(mDependendFeatures, mName, this);
  return nullptr;
}
const char* CGenicamNode::addVariable(std::string variable, std::string nodeName, CGenicamNode* node) {
  // Variables carry no index, unlike the node maps; a repeated variable name replaces the earlier
  // binding.
  mVariableMap[variable] = std::make_pair(std::move(nodeName), node);
  return nullptr;
}

const char* CGenicamNode::getNodeMap(GenicamNodeMap** map) {
  // Only categories hand out their child maps. The returned pointer points into this node, so it
  // stays valid as long as the node does.
  if (mInterface != "ICategory") {
    traceOp(GENICAM_TRACE_ERROR, "getNodeMap", " failed. - Unsupported Interface!");
    return eNodeNotImplemented;
  }
  *map = &mNodeMap;
  return nullptr;
}
const char* CGenicamNode::getNodeMapFlat(GenicamNodeMap** map) {
  if (mInterface != "ICategory") {
    traceOp(GENICAM_TRACE_ERROR, "getNodeMapFlat", " failed. - Unsupported Interface!");
    return eNodeNotImplemented;
  }
  *map = &mNodeMapFlat;
  return nullptr;
}
const char* CGenicamNode::getSelectedFeatures(GenicamNodeMap** map) {
  // An empty selection answers eMethodeNotSupprted.
  if (mSelectedFeatures.empty()) return eMethodeNotSupprted;
  *map = &mSelectedFeatures;
  return nullptr;
}
const char* CGenicamNode::getDependendFeatures(GenicamNodeMap** map) {
  // An empty dependents map answers eNoValue rather than eMethodeNotSupprted as the other empty
  // maps do, so a caller telling "none" from a failure must test for this text.
  if (mDependendFeatures.empty()) return eNoValue;
  *map = &mDependendFeatures;
  return nullptr;
}
const char* CGenicamNode::getVariableMap(GenicamVariableMap** map) {
  if (mVariableMap.empty()) return eMethodeNotSupprted;
  *map = &mVariableMap;
  return nullptr;
}
// True exactly when addSelectedNode has been called on this node at least once.
const char* CGenicamNode::IsSelector(bool* v) {
  *v = !mSelectedFeatures.empty();
  return nullptr;
}
// The selector state follows only from addSelectedNode, so setting it directly is refused whatever
// the flag.
const char* CGenicamNode::setIsSelector(bool) { return eMethodeNotSupprted; }

// ---- port, trace, cache ----
void CGenicamNode::addPort(CGenicamPort* port) { mPort = port; }

void CGenicamNode::trace(int level, std::string text) {
  // Without an attached port the text is dropped.
  if (mPort != nullptr) mPort->Trace(level, std::move(text));
}

void CGenicamNode::traceOp(int level, const char* op, const std::string& ending) {
  if (mPort == nullptr) return;  // nothing to build while parsing
  // The op name follows the prefix directly, giving for example "Node[Gain]::getUnit failed. -
  // Unsupported Interface!".
  trace(level, prefix() + op + ending);
}

// Clears this node's cache, that of its pValue node whatever its flag, and
// those of its dependents whose caches are valid, depth first.  A node is
// visited once: the pValue step follows its link unconditionally, so a ring
// of pValue links would otherwise never end.  An explicit stack keeps a long
// chain of links in a description from exhausting the thread's stack.
void CGenicamNode::invalidateCache() {
  struct Step {
    CGenicamNode* node;
    bool onlyIfValid;  // a dependent is entered only while its cache is valid
  };
  // The root is pushed with onlyIfValid false, so it is cleared, and its links followed, even when
  // its own cache was already invalid.
  std::vector<Step> stack{{this, false}};
  std::map<const CGenicamNode*, bool> visited;
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    CGenicamNode* n = step.node;
    // The validity test comes before the visited mark. A dependent skipped here as invalid is
    // therefore not marked, and can still be entered later through a pValue link, which ignores
    // the flag.
    if (step.onlyIfValid && !n->mCacheValid) continue;
    if (!visited.emplace(n, true).second) continue;
    n->mCacheValid = false;
    // Pushed in reverse so that pValue comes first, then the dependents in
    // map order, as a recursive walk would take them.
    for (auto it = n->mDependendFeatures.rbegin(); it != n->mDependendFeatures.rend(); ++it)
      if (it->second.second != nullptr) stack.push_back({it->second.second, true});
    // Example: A has pValue B and dependents C (valid) and D (invalid). The stack becomes D, C, B,
    // so B is popped and cleared first, then C, and D is skipped without being marked visited.
    if (n->mValueNode.second != nullptr) stack.push_back({n->mValueNode.second, false});
  }
}
