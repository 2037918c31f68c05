// CGenICamParser: owner of all nodes of one GenICam description.
//
// The constructor does everything: a text pass that turns Group tags into
// comments and expands StructReg elements, the element walk that makes one
// node per top-level element, link resolution, the check for the port node,
// attaching the port, and the two maps through which nodes are found:
//   userNodemap  the category "Root" and every feature reachable from it, by
//                name; a placeholder node (type "Undef") stands in for a
//                listed feature that the description lacks;
//   fullNodemap  every node by node name, plus entries without node for
//                names that lists named and no element defined.
// A description that cannot be used, or whose StructRegs would expand to
// more than kMaxExpandedDescriptionBytes, leaves both maps empty.  The parser
// deletes its nodes; the port must outlive it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ethcam/genicam/GenicamNode.h"

namespace KUFramework {
namespace System {
class CXML;
}
}  // namespace KUFramework

class CGenICamParser {
 public:
  // The most text the StructRegs of a description may expand to: the size of
  // the largest description a camera may serve (64 MiB).  A description whose
  // StructRegs would expand to more is refused like an unusable one; the text
  // around them is not counted, so every description without StructRegs is
  // read, whatever its size.
  static constexpr size_t kMaxExpandedDescriptionBytes = 64u * 1024 * 1024;

  CGenICamParser(std::string text, CGenicamPort* port);
  ~CGenICamParser();
  CGenICamParser(const CGenICamParser&) = delete;
  CGenICamParser& operator=(const CGenICamParser&) = delete;

  bool UpdateNodeConnections();
  bool fillUserNodemap(std::string category);
  bool fillNodemapFlat();

  // Text pass and element readers, each reading the current element of
  // xmlDoc into the node of the given name.
  bool preprocessGenICamXML(void* unused);
  bool parseGenICamXMLfull_Feature(std::string name);
  bool parseGenICamXMLfull_Node(std::string name);
  bool parseGenICamXMLfull_Category(std::string name);
  bool parseGenICamXMLfull_Register(std::string name);
  bool parseGenICamXMLfull_Integer(std::string name);
  bool parseGenICamXMLfull_IntReg(std::string name);
  bool parseGenICamXMLfull_MaskedIntReg(std::string name);
  bool parseGenICamXMLfull_Boolean(std::string name);
  bool parseGenICamXMLfull_Command(std::string name);
  bool parseGenICamXMLfull_Enumeration(std::string name);
  bool parseGenICamXMLfull_EnumEntry(std::string name);
  bool parseGenICamXMLfull_Float(std::string name);
  bool parseGenICamXMLfull_FloatReg(std::string name);
  bool parseGenICamXMLfull_StringReg(std::string name);
  bool parseGenICamXMLfull_IntSwissKinfe(std::string name);
  bool parseGenICamXMLfull_SwissKinfe(std::string name);
  bool parseGenICamXMLfull_Converter(std::string name);
  bool parseGenICamXMLfull_IntConverter(std::string name);
  bool parseGenICamXMLfull_Port(std::string name);

  GenicamNodeMap userNodemap;
  GenicamNodeMap fullNodemap;
  std::string xmlText;
  KUFramework::System::CXML* xmlDoc;

 private:
  CGenicamNode* node(const std::string& name);
  CGenicamNode* createNode(const std::string& name, const std::string& type);
  std::string childTag();
  std::string childText();
  std::string childAttrib(const char* attrib);
  long childInt64();
  long childInt32();
  double childFloat32();
  // Runs the common part, then hands every remaining child to `handle`.
  template <class Handler>
  void readChildren(const std::string& name, Handler handle);
  void readFormulaChild(CGenicamNode* n, const std::string& tag);
  bool readRegisterChild(const std::string& name, CGenicamNode* n, const std::string& tag);
  void readInlineSwissKnife(const std::string& registerName);
  void resetChildPos();
  void deleteAllNodes();

  std::vector<CGenicamNode*> mPlaceholders;
};
