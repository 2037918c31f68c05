// Node data model: interface table, defaults, setters, maps, imposed access
// modes and cache invalidation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/genicam/NodeGraph.h"

namespace {

TEST(NodeModel, TypeGivesInterfaceAndAccess) {
  struct Row {
    const char* type;
    const char* interface;
    const char* access;
  };
  // Matching is by the exact type string: lowercase "integer", "Undef" and "StructReg" all fall
  // back to INode. Command is the only type here whose default mode is WO and Category the only
  // RO; every other row defaults to RW.
  const Row rows[] = {
      {"Category", "ICategory", "RO"},      {"Register", "IRegister", "RW"},
      {"Integer", "IInteger", "RW"},        {"IntReg", "IInteger", "RW"},
      {"MaskedIntReg", "IInteger", "RW"},   {"IntSwissKnife", "IInteger", "RW"},
      {"IntConverter", "IInteger", "RW"},   {"Boolean", "IBoolean", "RW"},
      {"Command", "ICommand", "WO"},        {"Float", "IFloat", "RW"},
      {"FloatReg", "IFloat", "RW"},         {"SwissKnife", "IFloat", "RW"},
      {"Converter", "IFloat", "RW"},        {"Enumeration", "IEnumeration", "RW"},
      {"EnumEntry", "IEnumeration", "RW"},  {"StringReg", "IString", "RW"},
      {"Port", "IPort", "RW"},              {"Node", "INode", "RW"},
      {"Undef", "INode", "RW"},             {"integer", "INode", "RW"},
      {"StructReg", "INode", "RW"},
  };
  for (const Row& r : rows) {
    CGenicamNode n("X", r.type);
    std::string interface, access;
    n.getInterface(&interface);
    n.getImposedAccessMode(&access);
    EXPECT_EQ(interface, r.interface) << r.type;
    EXPECT_EQ(access, r.access) << r.type;
  }
}

TEST(NodeModel, Defaults) {
  CGenicamNode n("Gain", "Float");
  // With no texts set, tooltip, description and display name all fall back to the node's own name.
  EXPECT_EQ(n.mToolTip, "Gain");
  EXPECT_EQ(n.mDescription, "Gain");
  EXPECT_EQ(n.mDisplayName, "Gain");
  EXPECT_EQ(n.mVisibility, "Beginner");
  EXPECT_EQ(n.mRepresentation, "Linear");
  EXPECT_EQ(n.mCachable, "WriteAround");
  EXPECT_EQ(n.mMaxInt, INT64_MAX);
  EXPECT_EQ(n.mIncInt, 1);
  EXPECT_EQ(n.mOnValue, 1);
  EXPECT_TRUE(n.mIsDone);
  EXPECT_FALSE(n.mCacheValid);
  EXPECT_EQ(n.mPort, nullptr);
  n.trace(GENICAM_TRACE_ERROR, "dropped");  // no port: nothing happens
}

TEST(NodeModel, SignEndianessAndSharedCommandValue) {
  struct Row {
    const char* text;
    bool isSigned;
    bool bigEndian;
  };
  // Each text goes to both setters. Only the exact "Unsigned" clears the sign flag and only the
  // exact "BigEndian" sets big-endian, so "unsigned" reads as signed, "bigendian" as
  // little-endian, and "Signed" gives signed little-endian.
  const Row rows[] = {{"Unsigned", false, false}, {"Signed", true, false}, {"unsigned", true, false},
                      {"BigEndian", true, true},  {"bigendian", true, false}};
  for (const Row& r : rows) {
    CGenicamNode n("R", "IntReg");
    n.setSign(r.text);
    n.setEndianess(r.text);
    EXPECT_EQ(n.mSigned, r.isSigned) << r.text;
    EXPECT_EQ(n.mBigEndian, r.bigEndian) << r.text;
  }
  CGenicamNode c("C", "Command");
  // After setCommandValue(5) and then setOnValue(7), mOnValue must hold 7.
  c.setCommandValue(5);
  c.setOnValue(7);
  EXPECT_EQ(c.mOnValue, 7);
}

TEST(NodeModel, MapEntriesAndSelectors) {
  CGenicamNode cat("Root", "Category"), a("A", "Integer"), b("B", "Integer"), a2("A", "Integer");
  cat.setNode("A", &a);
  cat.setNode("B", &b);
  // Setting A a second time replaces its pointer with a2 and its .first becomes 2, while B keeps
  // 1.
  cat.setNode("A", &a2);
  GenicamNodeMap* map = nullptr;
  ASSERT_EQ(cat.getNodeMap(&map), nullptr);
  EXPECT_EQ((*map)["A"].first, 2);
  EXPECT_EQ((*map)["A"].second, &a2);
  EXPECT_EQ((*map)["B"].first, 1);

  CGenicamNode sel("Sel", "Enumeration");
  // Before any node is selected, the enumeration answers eNoValue for dependents and refuses
  // selected features; it has no variable map at all.
  EXPECT_EQ(sel.getDependendFeatures(&map), eNoValue);
  EXPECT_EQ(sel.getSelectedFeatures(&map), eMethodeNotSupprted);
  GenicamVariableMap* vars = nullptr;
  EXPECT_EQ(sel.getVariableMap(&vars), eMethodeNotSupprted);
  // One addSelectedNode makes the node a selector: A appears among its selected features, and the
  // selector lists itself under "Sel" as a dependent.
  sel.addSelectedNode("A", &a);
  bool isSel = false;
  sel.IsSelector(&isSel);
  EXPECT_TRUE(isSel);
  ASSERT_EQ(sel.getSelectedFeatures(&map), nullptr);
  EXPECT_EQ(map->count("A"), 1u);
  ASSERT_EQ(sel.getDependendFeatures(&map), nullptr);
  EXPECT_EQ((*map)["Sel"].second, &sel);
  EXPECT_EQ(sel.setIsSelector(false), eMethodeNotSupprted);
}

TEST(NodeModel, GettersRefuseWhatTheNodeLacks) {
  NodeGraph g;
  CGenicamNode* i = g.integer("I", 0);
  std::string s = "untouched";
  long v = 42;
  // Getters for links or fields an Integer does not have refuse with eMethodeNotSupprted and leave
  // the outputs as they were, as checked below.
  EXPECT_EQ(i->getValueNode(&s), eMethodeNotSupprted);
  EXPECT_EQ(i->getExtension(&s), eMethodeNotSupprted);
  EXPECT_EQ(i->getEventID(&v), eMethodeNotSupprted);
  EXPECT_EQ(i->getAddress(&v), eMethodeNotSupprted);
  EXPECT_EQ(i->getAlias(&s), eMethodeNotSupprted);
  EXPECT_EQ(s, "untouched");
  EXPECT_EQ(v, 42);
  GenicamNodeMap* map = nullptr;
  // Asking a non-category for its node map is refused with eNodeNotImplemented and traced as an
  // error; getUnit refuses the same way.
  EXPECT_EQ(i->getNodeMap(&map), eNodeNotImplemented);
  EXPECT_TRUE(g.port.traced(GENICAM_TRACE_ERROR, "Node[I]::getNodeMap failed. - Unsupported Interface!"));
  EXPECT_EQ(i->getUnit(&s), eNodeNotImplemented);

  CGenicamNode* r = g.reg("R", "IntReg", 0x1000, 4);
  r->setAddressNode("Off", i);
  ASSERT_EQ(r->getAddress(&v), nullptr);
  EXPECT_EQ(v, 0x1000);  // without the pAddress offset

  CGenicamNode* c = g.add("C", "Command");
  // The on-value link name is refused until set; once set, the name is returned even though its
  // node pointer is null.
  EXPECT_EQ(c->getOnValueNode(&s), eMethodeNotSupprted);
  c->setOnValueNode("CV", nullptr);
  ASSERT_EQ(c->getOnValueNode(&s), nullptr);
  EXPECT_EQ(s, "CV");
}

TEST(NodeModel, ImposedAccessModeFollowsPValue) {
  struct Row {
    const char* outer;
    const char* inner;
    const char* expected;
  };
  // An RW node takes its pValue's mode (RW over RO gives RO); any other outer mode stands, e.g. WO
  // over RO stays WO and RO over WO stays RO.
  const Row rows[] = {{"RW", "RO", "RO"}, {"WO", "RO", "WO"}, {"RO", "WO", "RO"}, {"RW", "RW", "RW"}};
  for (const Row& r : rows) {
    CGenicamNode outer("O", "Integer"), inner("I", "IntReg");
    outer.setImposedAccessMode(r.outer);
    inner.setImposedAccessMode(r.inner);
    outer.setValueNode("I", &inner);
    std::string mode;
    outer.getImposedAccessMode(&mode);
    EXPECT_EQ(mode, r.expected) << r.outer << "/" << r.inner;
  }
}

TEST(NodeModel, ImposedAccessModeEndsOnPValueRing) {
  CGenicamNode a("A", "Integer"), b("B", "Integer");
  // A two-node pValue ring and a node whose pValue is itself must both end with the default RW and
  // no error.
  a.setValueNode("B", &b);
  b.setValueNode("A", &a);
  std::string mode;
  ASSERT_EQ(a.getImposedAccessMode(&mode), nullptr);
  EXPECT_EQ(mode, "RW");
  CGenicamNode self("S", "Integer");
  self.setValueNode("S", &self);
  ASSERT_EQ(self.getImposedAccessMode(&mode), nullptr);
  EXPECT_EQ(mode, "RW");
}

// A small graph: W's pValue is R (flag already clear), R has dependents D1
// (valid) and D2 (clear, with a valid dependent D3 that is not reached);
// D1 and W form a ring of dependents, and R and W a ring of pValue links.
TEST(NodeModel, InvalidateCacheOverGraphWithRings) {
  CGenicamNode w("W", "Integer"), r("R", "IntReg"), d1("D1", "IntReg"), d2("D2", "IntReg"), d3("D3", "IntReg");
  w.setValueNode("R", &r);
  r.setValueNode("W", &w);
  r.addInvalidator("D1", &d1);
  r.addInvalidator("D2", &d2);
  // A dependent entry without a node sits among R's invalidators; the walk must pass over it.
  r.addInvalidator("Missing", nullptr);
  d1.addInvalidator("W", &w);
  d2.addInvalidator("D3", &d3);
  w.mCacheValid = true;
  // D1 must end cleared although its only path is through R, whose flag starts clear; D3 must stay
  // valid because its only path is through D2, also clear at the start.
  r.mCacheValid = false;
  d1.mCacheValid = true;
  d2.mCacheValid = false;
  d3.mCacheValid = true;
  w.invalidateCache();
  EXPECT_FALSE(w.mCacheValid);
  EXPECT_FALSE(r.mCacheValid);
  EXPECT_FALSE(d1.mCacheValid);
  EXPECT_TRUE(d3.mCacheValid);  // behind a dependent whose flag was already clear
}

// Link chains come from the camera's description; walking one must not
// recurse once per link.
TEST(NodeModel, LongChainsEnd) {
  const int n = 100000;
  std::vector<std::unique_ptr<CGenicamNode>> chain;
  // Node i's pValue is node i+1 and node i+1 lists node i as a dependent, so the same 100,000-node
  // chain runs forward by value links and backward by invalidators.
  for (int i = 0; i < n; ++i) chain.emplace_back(new CGenicamNode("N" + std::to_string(i), "Integer"));
  for (int i = 0; i + 1 < n; ++i) {
    chain[i]->setValueNode(chain[i + 1]->mName, chain[i + 1].get());
    chain[i + 1]->addInvalidator(chain[i]->mName, chain[i].get());
    chain[i]->mCacheValid = true;
  }
  chain[0]->invalidateCache();
  EXPECT_FALSE(chain[n - 1]->mCacheValid);
  chain[n - 1]->mCacheValid = true;
  chain[n - 2]->mCacheValid = true;
  chain[n - 1]->invalidateCache();  // back up the dependents
  EXPECT_FALSE(chain[n - 2]->mCacheValid);
  std::string mode;
  // Only the two ends get modes; the middle nodes keep their default RW and so pass the tail's RO
  // up to the head.
  chain[0]->setImposedAccessMode("RW");
  chain[n - 1]->setImposedAccessMode("RO");
  ASSERT_EQ(chain[0]->getImposedAccessMode(&mode), nullptr);
  EXPECT_EQ(mode, "RO");
  long v = 0;
  // A value read down the same chain must stop with eLinkDepth instead of nesting 100,000 reads;
  // the message prints the error or "null".
  const char* err = chain[0]->getValueInt(&v);
  EXPECT_EQ(err, eLinkDepth) << (err ? err : "null");
}

}  // namespace
