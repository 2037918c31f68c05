// One node of a camera's GenICam node map.
//
// The description parser creates one node per element, fills its texts,
// numbers and link names through the setters, and link resolution fills in
// the linked node pointers and attaches the register port.  Every operation
// that reports a result returns a const char*: null on success, else one of
// the constant texts of GenicamPort.h or a text passed up from the port or
// the formula library.
//
// A node has no lock; one camera's node map is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ethcam/genicam/GenicamPort.h"

class CGenicamNode;

// Node name (byte-wise order) -> (index, node).  Nodes are not owned.
typedef std::map<std::string, std::pair<int64_t, CGenicamNode*>> GenicamNodeMap;
// Variable name -> (node name, node).  Nodes are not owned.
typedef std::map<std::string, std::pair<std::string, CGenicamNode*>> GenicamVariableMap;

// Longest chain of nested node operations that follow links (pValue, pMin,
// pIsAvailable, formula variables ...).  Deeper chains answer eLinkDepth.
constexpr int kGenicamMaxLinkDepth = 64;
// Node operations (value, range and state reads, writes, port transfers) one
// outermost access may perform, the linked ones included.  More answer
// eAccessBudget.  The busiest access of an ordinary description takes about
// a thousand (an enumeration text over every entry's state links), so this
// leaves a hundredfold margin while a fan-out stops within milliseconds in
// memory; on a camera the port transaction limit below ends it sooner.
constexpr int64_t kGenicamAccessBudget = 100000;
// Port transactions (register reads and writes through the port) one
// outermost access may make, the linked ones included.  More answer
// ePortTransactions.  A port transaction is a round trip to the device (a
// millisecond or more, seconds with pending acknowledges), so the operation
// budget alone would let one access take minutes.  The busiest access of an
// ordinary description makes 7 (the text of a selected enumeration in
// camsim's description, measured over the whole test suite and a get of
// every feature; on the Aravis fake camera's description 2), so this leaves
// a margin of several hundredfold.
constexpr int64_t kGenicamMaxPortTransactions = 4096;
// Largest StringReg a node transfers, in bytes.
constexpr int64_t kGenicamMaxStringRegLength = 64 * 1024;

class CGenicamNode {
 public:
  typedef std::pair<std::string, CGenicamNode*> Link;

  CGenicamNode(std::string name, std::string nodeType);
  ~CGenicamNode();
  CGenicamNode(const CGenicamNode&) = delete;
  CGenicamNode& operator=(const CGenicamNode&) = delete;

  // ---- setters used by the parser ----
  const char* setExtension(std::string v);
  const char* setToolTip(std::string v);
  const char* setDescription(std::string v);
  const char* setDisplayname(std::string v);
  const char* setVisibility(std::string v);
  const char* setImposedAccessMode(std::string v);
  const char* setRepresentation(std::string v);
  const char* setUnit(std::string v);
  const char* setFormulaFrom(std::string v);
  const char* setFormulaTo(std::string v);
  const char* setSlope(std::string v);
  const char* setCachable(std::string v);
  const char* setSign(std::string v);
  const char* setEndianess(std::string v);
  const char* setEventID(long v);
  const char* setMinInt(long v);
  const char* setMaxInt(long v);
  const char* setIncInt(long v);
  const char* setCurInt(long v);
  const char* setMinDouble(double v);
  const char* setMaxDouble(double v);
  const char* setCurDouble(double v);
  const char* setOnValue(long v);
  const char* setCommandValue(long v);
  const char* setOffValue(long v);
  const char* setAddress(long v);
  const char* setLength(long v);
  const char* setMSB(long v);
  const char* setLSB(long v);

  // ---- links: (name, node) ----
  const char* setAvailableNode(std::string name, CGenicamNode* node);
  const char* setLockedNode(std::string name, CGenicamNode* node);
  const char* setImplementedNode(std::string name, CGenicamNode* node);
  const char* setValueNode(std::string name, CGenicamNode* node);
  const char* setAddressNode(std::string name, CGenicamNode* node);
  const char* setPortNode(std::string name, CGenicamNode* node);
  const char* setMinNode(std::string name, CGenicamNode* node);
  const char* setMaxNode(std::string name, CGenicamNode* node);
  const char* setIncNode(std::string name, CGenicamNode* node);
  const char* setAlias(std::string name, CGenicamNode* node);
  const char* setOnValueNode(std::string name, CGenicamNode* node);

  const char* getAvailableNode(std::string* name);
  const char* getLockedNode(std::string* name);
  const char* getImplementedNode(std::string* name);
  const char* getValueNode(std::string* name);
  const char* getAddressNode(std::string* name);
  const char* getPortNode(std::string* name);
  const char* getMinNode(std::string* name);
  const char* getMaxNode(std::string* name);
  const char* getIncNode(std::string* name);
  const char* getOnValueNode(std::string* name);
  const char* getAlias(std::string* name);

  // ---- other getters ----
  const char* getName(std::string* v);
  const char* getInterface(std::string* v);
  const char* getNodeType(std::string* v);
  const char* getDescription(std::string* v);
  const char* getDisplayname(std::string* v);
  const char* getToolTip(std::string* v);
  const char* getVisibility(std::string* v);
  const char* getExtension(std::string* v);
  const char* getUnit(std::string* v);
  const char* getImposedAccessMode(std::string* v);
  const char* getLength(long* v);
  const char* getEventID(long* v);
  const char* getAddress(long* v);

  // ---- maps ----
  const char* setNode(std::string name, CGenicamNode* node);
  const char* setNodeFlat(std::string name, CGenicamNode* node);
  const char* setEnumNode(std::string name, CGenicamNode* node);
  const char* addInvalidator(std::string name, CGenicamNode* node);
  const char* addSelectedNode(std::string name, CGenicamNode* node);
  const char* addVariable(std::string variable, std::string nodeName, CGenicamNode* node);
  const char* getNodeMap(GenicamNodeMap** map);
  const char* getNodeMapFlat(GenicamNodeMap** map);
  const char* getSelectedFeatures(GenicamNodeMap** map);
  const char* getDependendFeatures(GenicamNodeMap** map);
  const char* getVariableMap(GenicamVariableMap** map);
  const char* getEnumNodeMap(GenicamNodeMap** map);
  const char* IsSelector(bool* v);
  const char* setIsSelector(bool v);

  // ---- port, trace, cache ----
  void addPort(CGenicamPort* port);
  void trace(int level, std::string text);
  void invalidateCache();

  // ---- typed value access ----
  const char* getValueInt(long* value);
  const char* getValueDouble(double* value);
  const char* getValueBool(bool* value);
  const char* getValueString(std::string* value);
  const char* setValueInt(long value);
  const char* setValueDouble(double value);
  const char* setValueBool(bool value);
  const char* setValueString(std::string value);
  const char* Execute();
  const char* IsDone(bool* done);
  const char* getMinInt(long* value);
  const char* getMaxInt(long* value);
  const char* getIncInt(long* value);
  const char* getMinDouble(double* value);
  const char* getMaxDouble(double* value);
  const char* getMaxStringLength(long* length);
  const char* getRepresentation(std::string* value);
  const char* getImplemented(bool* flag);
  const char* getAvailable(bool* flag);
  const char* getLocked(bool* flag);
  const char* getCurrentAccessMode(std::string* mode);

  // ---- raw register transfer of `length` bytes ----
  const char* get(unsigned char* buf, long length);
  const char* set(unsigned char* buf, long length);

 private:
  enum class Access { None, Read, Write };
  struct OpLevels {
    int notImplemented;
    int notAvailable;
    int locked;
  };

  std::string prefix() const { return "Node[" + mName + "]::"; }
  void traceOp(int level, const char* op, const std::string& ending);
  const char* openChecks(const char* op, Access access, const OpLevels& levels);
  const char* readStateLink(Link& link, const char* op, bool absent, bool* out);
  void invalidateDependents();
  const char* readIntRange(const char* op, Link& link, int64_t own, long* value);
  const char* readDoubleRange(const char* op, Link& link, double own, double* value);

  // register branch
  const char* registerReadInt(int64_t* value);
  const char* registerWriteInt(int64_t value);
  const char* registerReadDouble(double* value);
  const char* registerWriteDouble(double value);
  const char* registerReadString(std::string* value);
  const char* registerWriteString(const std::string& value);
  const char* registerImplicitMax(int64_t* max);
  const char* maskedBits(int* low, int* high);
  const char* transfer(unsigned char* buf, long length, bool write);

  // formula branch
  const char* formulaReadInt(int64_t* value);
  const char* formulaWriteInt(int64_t value, int64_t* written);
  const char* formulaReadDouble(double* value);
  const char* formulaWriteDouble(double value);

 public:
  // Fields are public: the parser, link resolution and the camera layer read
  // and set them directly where no operation exists.
  std::string mName;
  std::string mInterface;
  std::string mNodeType;
  std::string mExtension;
  std::string mToolTip;
  std::string mDescription;
  std::string mDisplayName;
  std::string mVisibility;
  std::string mImposedAccessMode;
  std::string mRepresentation;
  std::string mUnit;
  std::string mValueString;
  std::string mFormulaFrom;
  std::string mFormulaTo;
  std::string mSlope;
  std::string mCachable;

  Link mAvailableNode;
  Link mLockedNode;
  Link mImplementedNode;
  Link mValueNode;
  Link mAddressNode;
  Link mPortNode;
  Link mMinNode;
  Link mMaxNode;
  Link mIncNode;
  Link mAliasNode;
  Link mOnValueNode;

  int64_t mEventID;
  int64_t mMinInt;
  int64_t mMaxInt;
  int64_t mIncInt;
  int64_t mCurInt;
  int64_t mAddress;
  int64_t mLength;
  int64_t mOnValue;
  int64_t mOffValue;
  int64_t mMSB;
  int64_t mLSB;
  double mMinDouble;
  double mMaxDouble;
  double mCurDouble;
  bool mIsDone;
  bool mBigEndian;
  bool mSigned;
  bool mCacheValid;

  GenicamNodeMap mNodeMap;
  GenicamNodeMap mNodeMapFlat;
  GenicamNodeMap mEnumNodeMap;
  GenicamNodeMap mSelectedFeatures;
  GenicamNodeMap mDependendFeatures;
  GenicamVariableMap mVariableMap;
  CGenicamPort* mPort;
};
