// Description parser and node maps: text pass, element walk, kind readers,
// link resolution, user map and placeholders.
#include "ethcam/genicam/GenICamXmlParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "framework/CKuString.h"
#include "framework/XML.h"

using KUFramework::System::CXML;

namespace {

std::string toStd(const CKuString& s) {
  const char* p = s.GetString();
  return p != nullptr ? std::string(p) : std::string();
}

// Appends every occurrence of `tag` (through the next '>') to `out` wrapped
// in a comment, and the text between them unchanged.  One sweep.
std::string commentOutTags(const std::string& text, const char* tag) {
  std::string out;
  out.reserve(text.size() + 64);
  size_t pos = 0;
  while (true) {
    size_t start = text.find(tag, pos);
    if (start == std::string::npos) break;
    out.append(text, pos, start - pos);
    out += "<!--";
    size_t close = text.find('>', start);
    if (close == std::string::npos) {  // an unterminated tag: the rest stays inside the comment
      pos = start;
      break;
    }
    out.append(text, start, close + 1 - start);
    out += "-->";
    pos = close + 1;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// The first `what` at or after `from` that ends at or before `limit`, npos
// when there is none.  Searches inside one StructReg never look past its end
// tag: a search that ran on to the end of the text once per entry would make
// the sweep quadratic in the text.
size_t findBefore(const std::string& text, const char* what, size_t from, size_t limit) {
  return std::string_view(text.data(), std::min(limit, text.size())).find(what, from);
}

// Text from `from` through the end of `endTag` (searched from `from`), when
// both lie inside [from, limit).
bool sliceThrough(const std::string& text, size_t from, size_t limit, const char* startTag, const char* endTag,
                  std::string* out) {
  size_t s = findBefore(text, startTag, from, limit);
  if (s == std::string::npos) return false;
  size_t e = findBefore(text, endTag, s, limit);
  if (e == std::string::npos) return false;
  size_t stop = e + std::char_traits<char>::length(endTag);
  out->assign(text, s, stop - s);
  return true;
}

// Where the expanded text goes: into `out`, or, with no `out`, only counted.
// A StructReg repeats its common part once per entry, so a small description
// can expand to gigabytes; the first sweep counts what the StructRegs expand
// to, and only an expansion within `limit` is then written (in a second
// sweep, into storage reserved once).  Counting stops as soon as the limit is
// passed.  The text around the StructRegs is copied as it is and not counted
// against the limit: the download cap already bounds it, and a description
// without StructRegs is read whatever its size.
struct ExpandedText {
  std::string* out = nullptr;
  size_t limit = 0;
  size_t size = 0;      // the whole text
  size_t expanded = 0;  // what the StructRegs expand to
  bool over() const { return expanded > limit; }
  void copy(const std::string& text, size_t from, size_t n) {
    size += n;
    if (out) out->append(text, from, n);
  }
  void expand(const std::string& text, size_t from, size_t n) {
    expanded += n;
    copy(text, from, n);
  }
  void expand(const std::string& s) { expand(s, 0, s.size()); }
};

// One StructReg (from its start tag at `s` to its end tag at `e`) as one
// MaskedIntReg per StructEntry, each with the StructReg's common elements
// and the entry's own bit position.
void expandStructReg(const std::string& text, size_t s, size_t e, ExpandedText& out) {
  static const char kEntry[] = "<StructEntry";
  const size_t entryLen = sizeof kEntry - 1;
  size_t g = findBefore(text, ">", s, e);
  if (g == std::string::npos) return;
  // Searched from the end of the start tag: an entry inside a broken start
  // tag would otherwise make the common part the whole rest of the text,
  // copied once per entry.
  size_t firstEntry = findBefore(text, kEntry, g, e);
  if (firstEntry == std::string::npos) return;  // no entries, nothing to emit
  const std::string common(text, g, firstEntry - g);

  size_t at = firstEntry;
  while (at != std::string::npos && !out.over()) {
    const size_t a = at + entryLen;
    // The entry's own extent: its bit position is searched there only, so an
    // entry given by LSB and MSB does not take the Bit of the entry after it.
    // Every search stops at the next entry: an entry without its end tag, or
    // with a start tag that never closes, must not send every search on to
    // the StructReg's end (such an entry holds no bit position: skipped).
    const size_t next = findBefore(text, kEntry, a, e);
    size_t entryEnd = next == std::string::npos ? e : next;
    const size_t attrEnd = findBefore(text, ">", a, entryEnd);
    if (attrEnd == std::string::npos) {
      at = next;
      continue;
    }
    const size_t close = findBefore(text, "</StructEntry", a, entryEnd);
    if (close != std::string::npos) entryEnd = close;

    std::string bits, lsb, msb;
    bool haveBits = sliceThrough(text, a, entryEnd, "<Bit>", "</Bit>", &bits);
    if (!haveBits && sliceThrough(text, a, entryEnd, "<LSB>", "</LSB>", &lsb) &&
        sliceThrough(text, a, entryEnd, "<MSB>", "</MSB>", &msb)) {
      bits = lsb + msb;
      haveBits = true;
    }
    // An entry without a bit position cannot become a bit field: skipped.
    if (haveBits) {
      out.expand("<MaskedIntReg ");
      out.expand(text, a, attrEnd - a);
      out.expand(common);
      out.expand(bits);
      out.expand("</MaskedIntReg>");
    }
    at = next;
  }
}

void expandStructRegs(const std::string& text, ExpandedText& out) {
  static const char kStart[] = "<StructReg";
  static const char kEnd[] = "</StructReg";
  size_t pos = 0;
  while (!out.over()) {
    size_t s = text.find(kStart, pos);
    if (s == std::string::npos) break;
    out.copy(text, pos, s - pos);
    size_t e = text.find(kEnd, s);
    if (e == std::string::npos) {  // unterminated: the rest is dropped and the document will not parse
      pos = text.size();
      break;
    }
    expandStructReg(text, s, e, out);
    size_t close = text.find('>', e);
    pos = close == std::string::npos ? text.size() : close + 1;
  }
  out.copy(text, pos, text.size() - pos);
}

// The text with its StructRegs expanded; false (nothing made) when what the
// StructRegs expand to would pass `limit` bytes.
bool expandStructRegs(const std::string& text, size_t limit, std::string* result) {
  ExpandedText counted;
  counted.limit = limit;
  expandStructRegs(text, counted);
  if (counted.over()) return false;
  result->clear();
  result->reserve(counted.size);
  ExpandedText written;
  written.out = result;
  written.limit = limit;
  expandStructRegs(text, written);
  return true;
}

bool isCategory(CGenicamNode* n) { return n != nullptr && n->mInterface == "ICategory"; }

}  // namespace

// ---------------------------------------------------------------- construction

CGenICamParser::CGenICamParser(std::string text, CGenicamPort* port) : xmlText(std::move(text)), xmlDoc(nullptr) {
  // Memory exhaustion while reading a description leaves an empty parser
  // instead of an exception in the camera object's constructor.
  try {
    if (!preprocessGenICamXML(nullptr)) return;
    xmlDoc = new CXML(CKuString(xmlText.c_str()));
    if (!xmlDoc->IsWellFormed()) return;
    if (!xmlDoc->FindElem(nullptr) || toStd(xmlDoc->GetTagName()) != "RegisterDescription") return;
    if (!xmlDoc->IntoElem() || !xmlDoc->FindElem(nullptr)) return;
    if (toStd(xmlDoc->GetTagName()) != "Category" ||
        toStd(xmlDoc->x_GetAttrib(xmlDoc->mCurrentPos, "Name")) != "Root")
      return;
    parseGenICamXMLfull_Feature("Root");
    UpdateNodeConnections();
    if (port == nullptr || fullNodemap.find(port->getName()) == fullNodemap.end()) {
      deleteAllNodes();
      return;
    }
    for (auto& entry : fullNodemap)
      if (entry.second.second != nullptr) entry.second.second->addPort(port);
    fillUserNodemap("Root");
    fillNodemapFlat();
  } catch (const std::exception&) {
    for (CGenicamNode* p : mPlaceholders) delete p;
    mPlaceholders.clear();
    userNodemap.clear();
    deleteAllNodes();
  }
}

CGenICamParser::~CGenICamParser() {
  for (CGenicamNode* p : mPlaceholders) delete p;
  mPlaceholders.clear();
  userNodemap.clear();
  deleteAllNodes();
  delete xmlDoc;
}

void CGenICamParser::deleteAllNodes() {
  for (auto& entry : fullNodemap) {
    delete entry.second.second;
    entry.second.second = nullptr;
  }
  fullNodemap.clear();
}

// ---------------------------------------------------------------- text pass

bool CGenICamParser::preprocessGenICamXML(void*) {
  xmlText = commentOutTags(xmlText, "<Group");
  xmlText = commentOutTags(xmlText, "</Group");
  std::string expanded;
  if (!expandStructRegs(xmlText, kMaxExpandedDescriptionBytes, &expanded)) {
    // Refused: the description would grow past what a camera may serve.
    std::string().swap(xmlText);
    return false;
  }
  xmlText = std::move(expanded);
  return true;
}

// ---------------------------------------------------------------- helpers

CGenicamNode* CGenICamParser::node(const std::string& name) {
  auto it = fullNodemap.find(name);
  return it == fullNodemap.end() ? nullptr : it->second.second;
}

CGenicamNode* CGenICamParser::createNode(const std::string& name, const std::string& type) {
  auto& entry = fullNodemap[name];
  if (entry.second == nullptr) {
    entry.first = static_cast<int64_t>(fullNodemap.size()) - 1;
    entry.second = new CGenicamNode(name, type);
  }
  return entry.second;
}

std::string CGenICamParser::childTag() { return toStd(xmlDoc->x_GetTagName(xmlDoc->mChildPos)); }
std::string CGenICamParser::childText() { return toStd(xmlDoc->GetChildData()); }
std::string CGenICamParser::childAttrib(const char* attrib) {
  return toStd(xmlDoc->x_GetAttrib(xmlDoc->mChildPos, attrib));
}

// "0x" anywhere: hexadecimal, else signed decimal; 0 when nothing converts.
long CGenICamParser::childInt64() {
  long v = 0;
  xmlDoc->GetChildData(v);
  return v;
}

// 32 bits, sign-extended.
long CGenICamParser::childInt32() {
  int v = 0;
  xmlDoc->GetChildData(v);
  return v;
}

// Read as a single-precision float, then widened.
double CGenICamParser::childFloat32() {
  float v = 0.0f;
  xmlDoc->GetChildData(v);
  return v;
}

void CGenICamParser::resetChildPos() { xmlDoc->mChildPos = 0; }

// The common part stops at the first child it does not know, which stays
// current; the kind reader starts with that child.
template <class Handler>
void CGenICamParser::readChildren(const std::string& name, Handler handle) {
  parseGenICamXMLfull_Node(name);
  if (xmlDoc->mChildPos != 0) handle(childTag());
  while (xmlDoc->FindChildElem(nullptr)) handle(childTag());
}

// ---------------------------------------------------------------- element walk

bool CGenICamParser::parseGenICamXMLfull_Feature(std::string) {
  do {
    const std::string name = toStd(xmlDoc->x_GetAttrib(xmlDoc->mCurrentPos, "Name"));
    const std::string tag = toStd(xmlDoc->GetTagName());
    createNode(name, tag);
    if (tag == "Node") {
      parseGenICamXMLfull_Node(name);
    } else if (tag == "Category") {
      parseGenICamXMLfull_Category(name);
    } else if (tag == "Register") {
      parseGenICamXMLfull_Register(name);
    } else if (tag == "Integer") {
      parseGenICamXMLfull_Integer(name);
    } else if (tag == "IntReg") {
      parseGenICamXMLfull_IntReg(name);
    } else if (tag == "MaskedIntReg") {
      parseGenICamXMLfull_MaskedIntReg(name);
    } else if (tag == "Boolean") {
      parseGenICamXMLfull_Boolean(name);
    } else if (tag == "Command") {
      parseGenICamXMLfull_Command(name);
    } else if (tag == "Enumeration") {
      parseGenICamXMLfull_Enumeration(name);
    } else if (tag == "EnumEntry") {
      parseGenICamXMLfull_EnumEntry(name);
    } else if (tag == "Float") {
      parseGenICamXMLfull_Float(name);
    } else if (tag == "FloatReg") {
      parseGenICamXMLfull_FloatReg(name);
    } else if (tag == "StringReg") {
      parseGenICamXMLfull_StringReg(name);
    } else if (tag == "IntSwissKnife") {
      parseGenICamXMLfull_IntSwissKinfe(name);
    } else if (tag == "SwissKnife") {
      parseGenICamXMLfull_SwissKinfe(name);
    } else if (tag == "Converter") {
      parseGenICamXMLfull_Converter(name);
    } else if (tag == "IntConverter") {
      parseGenICamXMLfull_IntConverter(name);
    } else if (tag == "Port") {
      parseGenICamXMLfull_Port(name);
    }
  } while (xmlDoc->FindElem(nullptr));
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Node(std::string name) {
  CGenicamNode* n = node(name);
  resetChildPos();
  while (xmlDoc->FindChildElem(nullptr)) {
    const std::string tag = childTag();
    if (tag == "Extension") {
      n->setExtension(childText());
    } else if (tag == "ToolTip") {
      n->setToolTip(childText());
    } else if (tag == "Description") {
      n->setDescription(childText());
    } else if (tag == "DisplayName") {
      n->setDisplayname(childText());
    } else if (tag == "Visibility") {
      n->setVisibility(childText());
    } else if (tag == "EventID") {
      // Decimal only, truncated to 32 bits.
      const std::string text = childText();
      n->setEventID(static_cast<int32_t>(static_cast<uint32_t>(std::strtol(text.c_str(), nullptr, 10))));
    } else if (tag == "pIsImplemented") {
      n->setImplementedNode(childText(), nullptr);
    } else if (tag == "pIsAvailable") {
      n->setAvailableNode(childText(), nullptr);
    } else if (tag == "pIsLocked") {
      n->setLockedNode(childText(), nullptr);
    } else if (tag == "ImposedAccessMode") {
      n->setImposedAccessMode(childText());
    } else if (tag == "pAlias") {
      n->setAlias(childText(), nullptr);
    } else {
      return true;
    }
  }
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Category(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "pFeature") n->setNode(childText(), nullptr);
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Integer(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "Value") {
      n->setCurInt(childInt64());
    } else if (tag == "Min") {
      n->setMinInt(childInt64());
    } else if (tag == "Max") {
      n->setMaxInt(childInt64());
    } else if (tag == "Inc") {
      n->setIncInt(childInt64());
    } else if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    } else if (tag == "pMin") {
      n->setMinNode(childText(), nullptr);
    } else if (tag == "pMax") {
      n->setMaxNode(childText(), nullptr);
    } else if (tag == "pInc") {
      n->setIncNode(childText(), nullptr);
    } else if (tag == "Representation") {
      n->setRepresentation(childText());
    } else if (tag == "pSelected") {
      n->addSelectedNode(childText(), nullptr);
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Float(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "Value") {
      n->setCurDouble(childFloat32());
    } else if (tag == "Min") {
      n->setMinDouble(childFloat32());
    } else if (tag == "Max") {
      n->setMaxDouble(childFloat32());
    } else if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    } else if (tag == "pMin") {
      n->setMinNode(childText(), nullptr);
    } else if (tag == "pMax") {
      n->setMaxNode(childText(), nullptr);
    } else if (tag == "Unit") {
      n->setUnit(childText());
    } else if (tag == "Representation") {
      n->setRepresentation(childText());
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Boolean(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "Value") {
      n->setCurInt(childInt32());
    } else if (tag == "OnValue") {
      n->setOnValue(childInt32());
    } else if (tag == "OffValue") {
      n->setOffValue(childInt32());
    } else if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Command(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    } else if (tag == "CommandValue") {
      n->setCommandValue(childInt32());
    } else if (tag == "pCommandValue") {
      n->setOnValueNode(childText(), nullptr);
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Enumeration(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "EnumEntry") {
      // An inline entry is named after its enumeration; its symbolic is
      // always its own Name.
      const std::string plain = childAttrib("Name");
      const std::string entryName = name + "_" + plain;
      xmlDoc->IntoElem();
      auto& entry = fullNodemap[entryName];
      if (entry.second == nullptr) {
        entry.first = static_cast<int64_t>(fullNodemap.size());
        entry.second = new CGenicamNode(entryName, "EnumEntry");
      }
      parseGenICamXMLfull_EnumEntry(entryName);
      entry.second->setValueString(plain);
      n->setEnumNode(entryName, nullptr);
      xmlDoc->OutOfElem();
    } else if (tag == "pEnumEntry") {
      n->setEnumNode(childText(), nullptr);
    } else if (tag == "Value") {
      n->setCurInt(childInt32());
    } else if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    } else if (tag == "pSelected") {
      n->addSelectedNode(childText(), nullptr);
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_EnumEntry(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "Value") {
      n->setCurInt(childInt64());
    } else if (tag == "Symbolic") {
      n->setValueString(childText());
    }
  });
  return true;
}

void CGenICamParser::readFormulaChild(CGenicamNode* n, const std::string& tag) {
  if (tag == "pVariable") {
    n->addVariable(childAttrib("Name"), childText(), nullptr);
  } else if (tag == "Formula") {
    n->setFormulaFrom(childText());
  }
}

bool CGenICamParser::parseGenICamXMLfull_IntSwissKinfe(std::string name) {
  CGenicamNode* n = node(name);
  parseGenICamXMLfull_Node(name);
  // A SwissKnife only computes; it has nothing to write to.
  n->setImposedAccessMode("RO");
  if (xmlDoc->mChildPos != 0) readFormulaChild(n, childTag());
  while (xmlDoc->FindChildElem(nullptr)) readFormulaChild(n, childTag());
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_SwissKinfe(std::string name) {
  return parseGenICamXMLfull_IntSwissKinfe(name);
}

bool CGenICamParser::parseGenICamXMLfull_Converter(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) {
    if (tag == "pVariable") {
      n->addVariable(childAttrib("Name"), childText(), nullptr);
    } else if (tag == "FormulaTo") {
      n->setFormulaTo(childText());
    } else if (tag == "FormulaFrom") {
      n->setFormulaFrom(childText());
    } else if (tag == "pValue") {
      n->setValueNode(childText(), nullptr);
    } else if (tag == "Slope") {
      n->setSlope(childText());
    }
  });
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_IntConverter(std::string name) {
  return parseGenICamXMLfull_Converter(name);
}

bool CGenICamParser::parseGenICamXMLfull_Port(std::string name) {
  readChildren(name, [](const std::string&) {});
  return true;
}

// ---------------------------------------------------------------- registers

void CGenICamParser::readInlineSwissKnife(const std::string& registerName) {
  const std::string childName = registerName + "_" + childAttrib("Name");
  xmlDoc->IntoElem();
  auto& entry = fullNodemap[childName];
  if (entry.second == nullptr) {
    entry.first = static_cast<int64_t>(fullNodemap.size());
    entry.second = new CGenicamNode(childName, "IntSwissKnife");
  }
  parseGenICamXMLfull_IntSwissKinfe(childName);
  node(registerName)->setAddressNode(childName, nullptr);
  xmlDoc->OutOfElem();
}

bool CGenICamParser::readRegisterChild(const std::string& name, CGenicamNode* n, const std::string& tag) {
  if (tag == "Address") {
    n->setAddress(static_cast<long>(static_cast<uint32_t>(childInt32())));
  } else if (tag == "IntSwissKnife") {
    readInlineSwissKnife(name);
  } else if (tag == "pAddress") {
    n->setAddressNode(childText(), nullptr);
  } else if (tag == "Length") {
    n->setLength(childInt32());
  } else if (tag == "AccessMode") {
    n->setImposedAccessMode(childText());
  } else if (tag == "pPort") {
    n->setPortNode(childText(), nullptr);
  } else if (tag == "Cachable") {
    n->setCachable(childText());
  } else if (tag == "pInvalidator") {
    n->addInvalidator(childText(), nullptr);
  } else if (tag == "Sign") {
    n->setSign(childText());
  } else if (tag == "Endianess") {
    n->setEndianess(childText());
  } else if (tag == "Representation") {
    n->setRepresentation(childText());
  } else if (tag == "pSelected") {
    n->addSelectedNode(childText(), nullptr);
  } else {
    return false;
  }
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_Register(std::string name) {
  CGenicamNode* n = node(name);
  readChildren(name, [&](const std::string& tag) { readRegisterChild(name, n, tag); });
  resetChildPos();
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_IntReg(std::string name) {
  CGenicamNode* n = node(name);
  parseGenICamXMLfull_Register(name);
  while (xmlDoc->FindChildElem(nullptr)) {
    const std::string tag = childTag();
    if (tag == "Sign") {
      n->setSign(childText());
    } else if (tag == "Endianess") {
      n->setEndianess(childText());
    } else if (tag == "pSelected") {
      n->addSelectedNode(childText(), nullptr);
    }
  }
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_MaskedIntReg(std::string name) {
  CGenicamNode* n = node(name);
  parseGenICamXMLfull_Register(name);
  while (xmlDoc->FindChildElem(nullptr)) {
    const std::string tag = childTag();
    if (tag == "Bit") {
      long bit = childInt32();
      n->setMSB(bit);
      n->setLSB(bit);
    } else if (tag == "LSB") {
      n->setLSB(childInt32());
    } else if (tag == "MSB") {
      n->setMSB(childInt32());
    } else if (tag == "Sign") {
      n->setSign(childText());
    } else if (tag == "Endianess") {
      n->setEndianess(childText());
    } else if (tag == "pSelected") {
      n->addSelectedNode(childText(), nullptr);
    }
  }
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_FloatReg(std::string name) {
  CGenicamNode* n = node(name);
  parseGenICamXMLfull_Register(name);
  while (xmlDoc->FindChildElem(nullptr)) {
    if (childTag() == "Endianess") n->setEndianess(childText());
  }
  return true;
}

bool CGenICamParser::parseGenICamXMLfull_StringReg(std::string name) {
  return parseGenICamXMLfull_Register(name);
}

// ---------------------------------------------------------------- link resolution

bool CGenICamParser::UpdateNodeConnections() {
  // The walk also reaches entries that lookups below add, when they sort
  // after the current one; std::map iterators stay valid on insertion.
  for (auto it = fullNodemap.begin(); it != fullNodemap.end(); ++it) {
    CGenicamNode* n = it->second.second;
    if (n == nullptr) {
      std::printf("Error in XML - unresolved Link[%s] detected!", it->first.c_str());
      continue;
    }
    GenicamNodeMap* map = nullptr;
    if (n->mInterface == "ICategory" && n->getNodeMap(&map) == nullptr) {
      int64_t index = 0;
      for (auto& entry : *map) {
        entry.second.first = index++;
        entry.second.second = fullNodemap[entry.first].second;
      }
    }
    if (n->mInterface == "IEnumeration" && n->getEnumNodeMap(&map) == nullptr) {
      for (auto& entry : *map) entry.second.second = fullNodemap[entry.first].second;
    }
    // pInvalidator names become dependents of the nodes they name.
    if (n->getDependendFeatures(&map) == nullptr) {
      std::vector<std::string> pending;
      for (auto& d : *map)
        if (d.second.second == nullptr) pending.push_back(d.first);
      for (const std::string& name : pending) {
        auto target = fullNodemap.find(name);
        if (target != fullNodemap.end() && target->second.second != nullptr)
          target->second.second->addInvalidator(n->mName, n);
        map->erase(name);
      }
    }
    if (n->getSelectedFeatures(&map) == nullptr) {
      int64_t index = 0;
      for (auto& entry : *map) {
        entry.second.first = index++;
        entry.second.second = fullNodemap[entry.first].second;
        n->addInvalidator(entry.first, entry.second.second);
      }
    }
    struct LinkRef {
      const char* (CGenicamNode::*get)(std::string*);
      const char* (CGenicamNode::*set)(std::string, CGenicamNode*);
    };
    static const LinkRef links[] = {
        {&CGenicamNode::getImplementedNode, &CGenicamNode::setImplementedNode},
        {&CGenicamNode::getAvailableNode, &CGenicamNode::setAvailableNode},
        {&CGenicamNode::getLockedNode, &CGenicamNode::setLockedNode},
        {&CGenicamNode::getPortNode, &CGenicamNode::setPortNode},
        {&CGenicamNode::getValueNode, &CGenicamNode::setValueNode},
        {&CGenicamNode::getOnValueNode, &CGenicamNode::setOnValueNode},
        {&CGenicamNode::getMinNode, &CGenicamNode::setMinNode},
        {&CGenicamNode::getMaxNode, &CGenicamNode::setMaxNode},
        {&CGenicamNode::getIncNode, &CGenicamNode::setIncNode},
        {&CGenicamNode::getAddressNode, &CGenicamNode::setAddressNode},
    };
    for (const LinkRef& link : links) {
      std::string target;
      if ((n->*link.get)(&target) != nullptr) continue;
      auto found = fullNodemap.find(target);
      if (found != fullNodemap.end()) (n->*link.set)(target, found->second.second);
    }
    GenicamVariableMap* vars = nullptr;
    if (n->getVariableMap(&vars) == nullptr) {
      for (auto& entry : *vars) entry.second.second = fullNodemap[entry.second.first].second;
    }
  }
  return true;
}

// ---------------------------------------------------------------- user map

// Depth first over the category tree with an explicit stack: category
// nesting comes from the camera, and each category is entered once, so
// rings and shared sub-categories end.
bool CGenICamParser::fillUserNodemap(std::string category) {
  struct Frame {
    GenicamNodeMap* features;
    GenicamNodeMap::iterator next;
  };
  std::vector<Frame> stack;

  auto enter = [&](const std::string& name) {
    CGenicamNode* cat = node(name);
    auto existing = userNodemap.find(name);
    if (existing != userNodemap.end() && existing->second.second != nullptr) return;
    auto& entry = userNodemap[name];
    entry.first = static_cast<int64_t>(userNodemap.size()) - 1;
    entry.second = cat;
    GenicamNodeMap* features = nullptr;
    if (isCategory(cat) && cat->getNodeMap(&features) == nullptr) stack.push_back({features, features->begin()});
  };

  enter(category);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.features->end()) {
      stack.pop_back();
      continue;
    }
    const std::string name = top.next->first;
    CGenicamNode* feature = top.next->second.second;
    ++top.next;
    if (isCategory(feature)) {
      enter(name);  // may grow the stack: `top` is not used after this
    } else {
      auto existing = userNodemap.find(name);
      if (existing == userNodemap.end() || existing->second.second == nullptr) {
        auto& entry = userNodemap[name];
        entry.first = static_cast<int64_t>(userNodemap.size()) - 1;
        entry.second = node(name);
      }
    }
  }
  return true;
}

bool CGenICamParser::fillNodemapFlat() {
  auto root = userNodemap.find("Root");
  CGenicamNode* rootNode = root == userNodemap.end() ? nullptr : root->second.second;
  for (auto& entry : userNodemap) {
    if (entry.second.second == nullptr) {
      entry.second.second = new CGenicamNode(entry.first, "Undef");
      mPlaceholders.push_back(entry.second.second);
    }
    const std::string& type = entry.second.second->mNodeType;
    if (rootNode != nullptr && (type == "Integer" || type == "Boolean" || type == "Command" || type == "Float" ||
                                type == "Enumeration" || type == "StringReg"))
      rootNode->setNodeFlat(entry.first, entry.second.second);
  }
  return true;
}
