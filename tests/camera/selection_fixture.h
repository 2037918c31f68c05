// Selection features on a small hand-written enumeration: entry nodes named
// freely (so that their text order can differ from the description order),
// entries that are unavailable, and the enumeration's own flags.  The
// enumeration's register sits at 0x1000 in the in-memory port; the current
// entry is the one whose value that register holds.
#pragma once

#include <string>
#include <vector>

#include "ethcam/features/FeatureSelection.h"
#include "tests/camera/translation_fixture.h"

namespace camtest {

struct EnumEntry {
  const char* node;      // entry node name
  const char* symbolic;  // the name the camera reports
  int value;             // register value
  bool available = true;
};

constexpr uint32_t kSelectionRegister = 0x1000;

class SelectionTest : public TranslationTest {
 public:

  // One enumeration `name` with its entries; `extra` goes into the body and
  // `extraRoot` into Root.  The enumeration itself may be unavailable or
  // unimplemented.
  static std::string enumXml(const std::string& name, const std::vector<EnumEntry>& entries, bool available = true,
                             bool implemented = true, const std::string& extra = "",
                             const std::string& extraRoot = "") {
    std::string body = "<Enumeration Name=\"" + name + "\">";
    if (!implemented) body += "<pIsImplemented>Zero</pIsImplemented>";
    if (!available) body += "<pIsAvailable>Zero</pIsAvailable>";
    for (const EnumEntry& e : entries) body += std::string("<pEnumEntry>") + e.node + "</pEnumEntry>";
    body += "<pValue>" + name + "Reg</pValue></Enumeration>\n";
    for (const EnumEntry& e : entries) {
      body += std::string("<EnumEntry Name=\"") + e.node + "\">";
      if (!e.available) body += "<pIsAvailable>Zero</pIsAvailable>";
      body += "<Value>" + std::to_string(e.value) + "</Value><Symbolic>" + e.symbolic + "</Symbolic></EnumEntry>\n";
    }
    body += "<IntReg Name=\"" + name +
            "Reg\"><Address>0x1000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
            "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
    return withRoot("<pFeature>" + name + "</pFeature>" + extraRoot, body + extra);
  }
  static std::string withRoot(const std::string& root, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Built\" VendorName=\"Korva\">\n"
           "<Category Name=\"Root\">" +
           root +
           "</Category>\n<Port Name=\"Device\"/>\n" + body +
           "<Integer Name=\"Zero\"><Value>0</Value></Integer>\n</RegisterDescription>\n";
  }


 protected:
  void SetUp() override {
    TranslationTest::SetUp();
    korvahost::EnableNotices::clear();
  }

  // The camera with this description over the in-memory port.
  CGigeCamera_QKT* install(const std::string& xml, uint32_t current = 0) {
    onWire(description());
    nodes.reset(new gentest::NodeMap);
    nodes->poke32(kSelectionRegister, current);
    nodes->parser.reset(new CGenICamParser(xml, &nodes->port));
    delete camera->mGenICamParser;
    camera->mGenICamParser = nodes->parser.release();
    camera->setDevice(&recorder);
    return camera.get();
  }
  uint32_t selected() const { return nodes->peek32(kSelectionRegister); }

  // A selection feature as the catalogue builds it: an int carrying a
  // parameter list whose list value is an int array; value 77 and the list
  // {99} until something writes them.
  IKUFeature* selectionFeature(KORVA_FeatureId id) {
    IKUFeature* f = make(id, Shape::kInt);
    carryList(first(f));
    first(f)->setInt(77);
    return f;
  }
  // Gives `v` the parameter list a selection feature carries, holding {99}.
  static void carryList(IKUValue* v) {
    IKUValue* params = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_LIST, "list", "");
    IKUValue* list = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "entries", "");
    params->setListValue(list);
    v->setParameterList(params);
    const int old[] = {99};
    list->setArrayInt(old, 1);
  }
  static std::vector<int> listOf(IKUFeature* f) { return listOf(first(f)); }
  // The codes in the parameter list `v` carries.
  static std::vector<int> listOf(IKUValue* v) {
    IKUValue* params = nullptr;
    IKUValue* list = nullptr;
    v->getParameterList(&params);
    params->getListValue(&list);
    int count = 0;
    list->getArrayCount(&count);
    std::vector<int> codes(static_cast<size_t>(count) + 1, -999);
    int got = count + 1;
    list->getArrayInt(codes.data(), &got);
    codes.resize(static_cast<size_t>(got));
    return codes;
  }
  // The enabled notifications of this camera for `id`, in order.
  std::vector<bool> notices(KORVA_FeatureId id) const {
    std::vector<bool> out;
    for (const auto& n : korvahost::EnableNotices::listOf(camera.get()))
      if (n.id == id) out.push_back(n.enabled);
    return out;
  }

  int write(const featuretr::Selection& s, IKUFeature* f, int v) {
    first(f)->setInt(v);
    return featuretr::process(*camera, f, &featuretr::selectionRow(s));
  }
  bool refresh(const featuretr::Selection& s, IKUFeature* f) {
    return featuretr::refresh(*camera, f, &featuretr::selectionRow(s));
  }
};

}  // namespace camtest
