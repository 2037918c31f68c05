// Typed value access over hand-built nodes: opening checks and their traces,
// grid adjustment, enumerations, Boolean, Command, ranges, state queries,
// invalidation after writes and link rings.
#include <gtest/gtest.h>

#include <functional>

#include "tests/genicam/NodeGraph.h"

namespace {

// One case of the opening checks: the builder makes a fresh setup and one call, whose error code
// must equal result, and the port must have seen trace at level; the row names treat 1 as error
// level and 10 as warning level.
struct CheckRow {
  const char* name;
  std::function<const char*(NodeGraph&)> run;
  const char* result;
  int level;
  const char* trace;
};

// Each row sets up two faults at once, so the expected code shows which check answers first:
// interface before access mode, access mode before implemented, implemented before available. A
// failed check traces its own text, and the rows pin down that text's letter case and level for
// each method.
TEST(NodeValue, OpeningChecksInOrder) {
  // Link targets are Integer nodes: 0 means not implemented or not available, and 1 means locked.
  // Each helper creates its node under a fixed name, so a row uses each helper at most once.
  auto notImpl = [](NodeGraph& g, CGenicamNode* n) { n->setImplementedNode("Zero", g.integer("Zero", 0)); };
  auto notAvail = [](NodeGraph& g, CGenicamNode* n) { n->setAvailableNode("Zero", g.integer("Zero", 0)); };
  auto locked = [](NodeGraph& g, CGenicamNode* n) { n->setLockedNode("One", g.integer("One", 1)); };
  const CheckRow rows[] = {
      {"interface before everything",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.add("N", "Float");
         // A Float is asked for an integer. The unsupported interface is reported even though WO
         // would also refuse the read.
         n->setImposedAccessMode("WO");
         long v;
         return n->getValueInt(&v);
       },
       eNodeNotImplemented, 1, "Node[N]::getValueInt failed. - Unsupported Interface!"},
      {"access before implemented",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         // WO refuses the read before the failing pIsImplemented link is looked at.
         n->setImposedAccessMode("WO");
         notImpl(g, n);
         long v;
         return n->getValueInt(&v);
       },
       eAccessMode, 1, "Node[N]::getValueInt failed. - Read access not possible!"},
      {"NA mode refuses reads",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         // NA refuses reads through the imposed mode alone, with no link set.
         n->setImposedAccessMode("NA");
         long v;
         return n->getValueInt(&v);
       },
       eAccessMode, 1, "Node[N]::getValueInt failed. - Read access not possible!"},
      {"write to RO",
       [&](NodeGraph& g) { return g.add("N", "Float")->setImposedAccessMode("RO"), g["N"]->setValueDouble(1); },
       eAccessMode, 1, "Node[N]::setValueDouble failed. - Write access not possible!"},
      {"implemented before available",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         notImpl(g, n);
         // The availability link reuses the Zero node created by notImpl, so both flags are 0 and
         // the implemented check answers.
         n->setAvailableNode("Zero", g["Zero"]);
         long v;
         return n->getValueInt(&v);
       },
       eNodeNotImplemented, 1, "Node[N]::getValueInt failed. - Node not implemented!"},
      {"float read not available at warning level",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.add("N", "Float");
         // This is the same fault as an integer read, but getValueDouble traces at level 10
         // instead of 1.
         notAvail(g, n);
         double v;
         return n->getValueDouble(&v);
       },
       eNodeNotAvailable, 10, "Node[N]::getValueDouble failed. - Node not available!"},
      {"getMaxDouble lower-case ending",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.add("N", "Float");
         // Only the text differs here: getMaxDouble ends its trace with lower-case "node not
         // available" at level 1.
         notAvail(g, n);
         double v;
         return n->getMaxDouble(&v);
       },
       eNodeNotAvailable, 1, "Node[N]::getMaxDouble failed. - node not available!"},
      {"setValueInt locked at error level",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         // With lock value 1, setValueInt traces "Node locked!" at level 1, while setValueDouble
         // in the next row uses level 10 and lower case.
         locked(g, n);
         return n->setValueInt(1);
       },
       eNodeLocked, 1, "Node[N]::setValueInt failed. - Node locked!"},
      {"setValueDouble locked at warning level",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.add("N", "Float");
         locked(g, n);
         return n->setValueDouble(1);
       },
       eNodeLocked, 10, "Node[N]::setValueDouble failed. - node locked!"},
      {"failed availability read makes the node unavailable",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         // F is a Float without a value. Read as an integer through the link it fails, and that
         // failure makes N count as not available.
         n->setAvailableNode("F", g.add("F", "Float"));
         long v;
         return n->getValueInt(&v);
       },
       eNodeNotAvailable, 1, "Node[N]::getValueInt failed. - Node not available!"},
      {"Register node has no value operations",
       [&](NodeGraph& g) {
         long v;
         // A Register of length 4 at address 0 refuses typed integer reads by interface.
         return g.reg("N", "Register", 0, 4)->getValueInt(&v);
       },
       eNodeNotImplemented, 1, "Node[N]::getValueInt failed. - Unsupported Interface!"},
  };
  // A fresh graph per row keeps the nodes and traces of one row out of the next row's checks.
  for (const CheckRow& r : rows) {
    NodeGraph g;
    EXPECT_EQ(r.run(g), r.result) << r.name;
    EXPECT_TRUE(g.port.traced(r.level, r.trace)) << r.name;
  }
}

// getAvailable hands back the code of the failed link read (the Float read as an integer) and
// clears the flag. getCurrentAccessMode swallows the same failure and reports NA.
TEST(NodeValue, AvailabilityQueryReturnsReadFailure) {
  NodeGraph g;
  CGenicamNode* n = g.integer("N", 0);
  n->setAvailableNode("F", g.add("F", "Float"));
  // The flag starts true so the test can see getAvailable clear it.
  bool flag = true;
  EXPECT_EQ(n->getAvailable(&flag), eNodeNotImplemented);
  EXPECT_FALSE(flag);
  std::string mode;
  ASSERT_EQ(n->getCurrentAccessMode(&mode), nullptr);
  EXPECT_EQ(mode, "NA");
}

TEST(NodeValue, CurrentAccessMode) {
  struct Row {
    const char* name;
    const char* imposed;
    // These are the values of the Integer nodes behind pIsImplemented, pIsAvailable and pIsLocked;
    // 0 is false and 1 is true.
    long implemented, available, locked;
    const char* mode;  // null: eParserError
  };
  // Not implemented wins even over locked. A lock turns RW into RO and WO into NA. Imposed text
  // that is not a mode gives eParserError.
  const Row rows[] = {
      {"plain", "RW", 1, 1, 0, "RW"},       {"not implemented", "RW", 0, 0, 1, "NI"},
      {"not available", "RO", 1, 0, 0, "NA"}, {"imposed NA", "NA", 1, 1, 0, "NA"},
      {"locked RW", "RW", 1, 1, 1, "RO"},   {"locked WO", "WO", 1, 1, 1, "NA"},
      {"odd text", "XX", 1, 1, 0, nullptr},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.integer("N", 0);
    n->setImposedAccessMode(r.imposed);
    n->setImplementedNode("I", g.integer("I", r.implemented));
    n->setAvailableNode("A", g.integer("A", r.available));
    n->setLockedNode("L", g.integer("L", r.locked));
    // The sentinel shows that a failed query leaves the output string untouched.
    std::string mode = "unchanged";
    const char* err = n->getCurrentAccessMode(&mode);
    if (r.mode == nullptr) {
      EXPECT_EQ(err, eParserError) << r.name;
      EXPECT_EQ(mode, "unchanged") << r.name;
    } else {
      EXPECT_EQ(err, nullptr) << r.name;
      EXPECT_EQ(mode, r.mode) << r.name;
    }
  }
}

// A write is moved onto the grid min + k*inc before the range check. With r = (v - min) % inc not
// 0, v becomes v + inc - r when v is above the current value, else v - r. Example: min 0, inc 4,
// current 2, write 5 gives r = 1; 5 > 2, so 5 + 4 - 1 = 8. With min 10, inc 5, write 7 gives r =
// -3, so the result is 10 or 15. Both are in range although 7 itself was below min.
TEST(NodeValue, GridAdjustment) {
  struct Row {
    const char* name;
    long min, max, inc, cur, write;
    const char* result;
    long stored;
  };
  // Overflow rows: min INT64_MIN to v INT64_MAX spans 2^64 - 1, a multiple of 3, so the value is
  // on the grid and kept. INT64_MAX - 1 with inc 10 has r = 6, and moving up by 4 would pass
  // INT64_MAX, so the write is refused. Moving up from 99 lands on max 100, but moving up from 101
  // would give 110 and is refused.
  const Row rows[] = {
      {"up to next grid point", 0, 1000, 4, 2, 5, nullptr, 8},
      {"down when not above current", 0, 1000, 4, 2, 1, nullptr, 0},
      {"on the grid", 0, 1000, 4, 2, 12, nullptr, 12},
      {"negative remainder taken off", 10, 1000, 5, 20, 7, nullptr, 10},
      {"negative remainder moves up", 10, 1000, 5, 0, 7, nullptr, 15},
      {"moves up onto max", 0, 100, 10, 95, 99, nullptr, 100},
      {"moves up past max", 0, 100, 10, 95, 101, eValueOutOfRange, 95},
      {"below min", 10, 100, 1, 20, 9, eValueOutOfRange, 20},
      {"increment 0 skips the grid", 0, 100, 0, 0, 7, nullptr, 7},
      {"increment -1 with v - min = INT64_MIN", 0, INT64_MAX, -1, 0, INT64_MIN, eValueOutOfRange, 0},
      {"v - min beyond 64 bits", INT64_MIN, INT64_MAX, 3, 0, INT64_MAX, nullptr, INT64_MAX},
      {"v + inc - r beyond 64 bits", 0, INT64_MAX, 10, 0, INT64_MAX - 1, eValueOutOfRange, 0},
      {"full range, unit step", INT64_MIN, INT64_MAX, 1, 0, INT64_MIN, nullptr, INT64_MIN},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    // The current value decides between moving up and down. It stays in place when the write
    // fails, as stored shows.
    CGenicamNode* n = g.integer("N", r.cur);
    n->setMinInt(r.min);
    n->setMaxInt(r.max);
    n->setIncInt(r.inc);
    EXPECT_EQ(n->setValueInt(r.write), r.result) << r.name;
    EXPECT_EQ(n->mCurInt, r.stored) << r.name;
  }
}

// A WO node cannot read its current value. The failed read is traced and 0 is used instead, so 5
// moves up to 8 although mCurInt holds 100.
TEST(NodeValue, WriteOnlyIntegerTakesZeroAsCurrent) {
  NodeGraph g;
  CGenicamNode* n = g.integer("N", 100);
  n->setImposedAccessMode("WO");
  n->setIncInt(4);
  ASSERT_EQ(n->setValueInt(5), nullptr);
  EXPECT_EQ(n->mCurInt, 8);  // 5 > 0, so up
  EXPECT_TRUE(g.port.traced(1, "Node[N]::getValueInt failed. - Read access not possible!"));
  EXPECT_TRUE(g.port.traced(20, "Node[N]::setValueInt(8) successful."));
}

// With pValue pointing at an RO register, the Integer reports RO. A write fails inside the
// register, both nodes trace a failure, and nothing reaches the port.
TEST(NodeValue, IntegerOverReadOnlyRegister) {
  NodeGraph g;
  CGenicamNode* r = g.reg("R", "IntReg", 0x10, 4);
  r->setImposedAccessMode("RO");
  CGenicamNode* n = g.add("N", "Integer");
  n->setValueNode("R", r);
  std::string mode;
  n->getCurrentAccessMode(&mode);
  EXPECT_EQ(mode, "RO");
  EXPECT_EQ(n->setValueInt(5), eAccessMode);
  EXPECT_TRUE(g.port.traced(1, "Node[R]::setValueInt failed. - Write access not possible!"));
  EXPECT_TRUE(g.port.traced(1, "Node[N]::setValueInt(5) failed."));
  EXPECT_EQ(g.port.writes(), 0u);
}

// Entry nodes are named from the enumeration and entry names, as E_Hidden shows. String writes
// must match an entry name exactly, including letter case.
TEST(NodeValue, Enumerations) {
  NodeGraph g;
  CGenicamNode* e = g.enumeration("E", {{"Mono8", 1}, {"Mono16", 2}, {"Hidden", 3}});
  // The Float read as an integer fails, so entry Hidden's availability check fails and value 3
  // cannot be chosen.
  g["E_Hidden"]->setAvailableNode("F", g.add("F", "Float"));  // its reads fail
  std::string s;

  ASSERT_EQ(e->setValueString("Mono16"), nullptr);
  EXPECT_EQ(e->mCurInt, 2);
  ASSERT_EQ(e->getValueString(&s), nullptr);
  EXPECT_EQ(s, "Mono16");
  ASSERT_EQ(e->setValueInt(1), nullptr);
  ASSERT_EQ(e->getValueString(&s), nullptr);
  EXPECT_EQ(s, "Mono8");

  struct Row {
    const char* name;
    std::function<const char*()> run;
  };
  const Row refused[] = {
      {"letter case differs", [&] { return e->setValueString("mono8"); }},
      {"no such value", [&] { return e->setValueInt(7); }},
      {"entry unreadable", [&] { return e->setValueInt(3); }},
  };
  // Each refusal returns eNoValue and keeps the earlier value 1.
  for (const Row& r : refused) EXPECT_EQ(r.run(), eNoValue) << r.name;
  EXPECT_EQ(e->mCurInt, 1);

  // setCurInt stores 9 without checks. The integer read returns it, but no entry has that value,
  // so the string read fails.
  e->setCurInt(9);  // matches no entry
  long v = 0;
  ASSERT_EQ(e->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(e->getValueString(&s), eNoValue);
}

TEST(NodeValue, EnumerationOverRegister) {
  NodeGraph g;
  // Entry values reach the register as four big-endian bytes: 0x01100007 becomes 01 10 00 07.
  CGenicamNode* e = g.enumeration("PF", {{"Mono8", 0x01080001}, {"Mono16", 0x01100007}});
  CGenicamNode* r = g.reg("PFReg", "IntReg", 0x20, 4);
  r->setEndianess("BigEndian");
  e->setValueNode("PFReg", r);
  ASSERT_EQ(e->setValueString("Mono16"), nullptr);
  EXPECT_EQ(g.port.peek(0x20, 4), (std::vector<unsigned char>{0x01, 0x10, 0x00, 0x07}));
  // Memory changes behind the node, so the following string read must go to the port to see Mono8.
  g.port.poke(0x20, {0x01, 0x08, 0x00, 0x01});
  std::string s;
  ASSERT_EQ(e->getValueString(&s), nullptr);  // the write left the cache invalid
  EXPECT_EQ(s, "Mono8");
}

// A Boolean whose current value equals neither its on nor its off value reads as false and as
// integer 0. Once pValue is set, setValueBool(true) writes OnValue 5 into the target, and the next
// read sees true.
TEST(NodeValue, BooleanAndCommand) {
  NodeGraph g;
  CGenicamNode* b = g.add("B", "Boolean");
  b->setOnValue(5);
  b->setOffValue(3);
  b->setCurInt(4);  // neither on nor off
  bool flag = true;
  long v = 7;
  ASSERT_EQ(b->getValueBool(&flag), nullptr);
  EXPECT_FALSE(flag);
  ASSERT_EQ(b->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 0);
  CGenicamNode* target = g.integer("T", 0);
  b->setValueNode("T", target);
  ASSERT_EQ(b->setValueBool(true), nullptr);
  EXPECT_EQ(target->mCurInt, 5);
  ASSERT_EQ(b->getValueBool(&flag), nullptr);
  EXPECT_TRUE(flag);
  EXPECT_TRUE(g.port.traced(20, "Node[B]::setValueBool(true) successful."));

  // A Command without pValue stores its command value 6 in its own current value and reports done.
  CGenicamNode* c = g.add("C", "Command");
  c->setCommandValue(6);
  ASSERT_EQ(c->Execute(), nullptr);
  EXPECT_EQ(c->mCurInt, 6);
  bool done = false;
  c->IsDone(&done);
  EXPECT_TRUE(done);
  EXPECT_TRUE(g.port.traced(20, "Node[C]:Execute successful."));

  CGenicamNode* cv = g.integer("CV", 9);
  CGenicamNode* ro = g.integer("RO", 0);
  ro->setImposedAccessMode("RO");
  // With pCommandValue, the value 9 is read into mOnValue before the write to the RO target is
  // refused. The failed Execute leaves IsDone false.
  c->setOnValueNode("CV", cv);
  c->setValueNode("RO", ro);
  EXPECT_EQ(c->Execute(), eAccessMode);
  EXPECT_EQ(c->mOnValue, 9);
  c->IsDone(&done);
  EXPECT_FALSE(done);
}

// Over a 2-byte unsigned register, the maximum returned is the register's 65535, not the Max of
// 1000000. After that, a pMax link's value 100 is returned and also stored in mMaxInt.
TEST(NodeValue, Ranges) {
  NodeGraph g;
  CGenicamNode* r = g.reg("R", "IntReg", 0, 2);  // unsigned: 65535
  CGenicamNode* n = g.add("N", "Integer");
  n->setMaxInt(1000000);
  n->setValueNode("R", r);
  long v = 0;
  ASSERT_EQ(n->getMaxInt(&v), nullptr);
  EXPECT_EQ(v, 65535);
  n->setMaxNode("M", g.integer("M", 100));
  ASSERT_EQ(n->getMaxInt(&v), nullptr);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(n->mMaxInt, 100);

  CGenicamNode* f = g.add("F", "Float");
  // A pMin link to an Integer cannot be read as a double, so getMinDouble fails with
  // eNodeNotImplemented and traces.
  f->setMinNode("I", g.integer("I", 1));
  double d = 0;
  EXPECT_EQ(f->getMinDouble(&d), eNodeNotImplemented);
  EXPECT_TRUE(g.port.traced(1, "Node[F]::getMinDouble failed."));

  f->setMinDouble(-1.0);
  // An empty name with a null node removes the pMin link, so the fixed minimum -1.0 applies.
  f->setMinNode("", nullptr);
  f->setMaxDouble(2.5);
  EXPECT_EQ(f->setValueDouble(3.0), eValueOutOfRange);
  // 1.5 lies within -1.0 to 2.5. The trace prints a double such as 1e6 as 1e+06.
  ASSERT_EQ(f->setValueDouble(1e6 / 1e6 * 1.5), nullptr);
  f->setMaxDouble(2e6);
  ASSERT_EQ(f->setValueDouble(1e6), nullptr);
  EXPECT_TRUE(g.port.traced(20, "Node[F]::setValueDouble(1e+06) successful."));

  // A 16-byte StringReg allows strings of at most 15 characters, its length minus one.
  CGenicamNode* s = g.reg("S", "StringReg", 0, 16);
  ASSERT_EQ(s->getMaxStringLength(&v), nullptr);
  EXPECT_EQ(v, 15);
}

// The selector lists R as both selected and invalidated. R's second read is served from cache, and
// a selector write drops that cache, so the next read reaches the port.
TEST(NodeValue, SelectorWriteInvalidatesSelectedCaches) {
  NodeGraph g;
  CGenicamNode* sel = g.integer("Sel", 0);
  CGenicamNode* r = g.reg("R", "IntReg", 0x40, 4);
  sel->addSelectedNode("R", r);
  sel->addInvalidator("R", r);
  long v = 0;
  r->getValueInt(&v);
  r->getValueInt(&v);
  EXPECT_EQ(g.port.reads(), 1u);
  ASSERT_EQ(sel->setValueInt(1), nullptr);
  r->getValueInt(&v);
  EXPECT_EQ(g.port.reads(), 2u);
}

// Rings of links in a faulty description end with an error instead of
// exhausting the stack.
TEST(NodeValue, LinkRingsEnd) {
  struct Row {
    const char* name;
    std::function<const char*(NodeGraph&)> run;
  };
  const Row rows[] = {
      {"pValue ring",
       [](NodeGraph& g) {
         // A reads its value through B, and B reads through A.
         CGenicamNode *a = g.integer("A", 0), *b = g.integer("B", 0);
         a->setValueNode("B", b);
         b->setValueNode("A", a);
         long v;
         return a->getValueInt(&v);
       }},
      {"pIsAvailable and pValue ring",
       [](NodeGraph& g) {
         CGenicamNode *a = g.integer("A", 0), *b = g.integer("B", 0);
         a->setAvailableNode("B", b);
         b->setValueNode("A", a);
         long v;
         return a->getValueInt(&v);
       }},
      {"pIsImplemented of itself",
       [](NodeGraph& g) {
         CGenicamNode* a = g.integer("A", 0);
         // The node is its own pIsImplemented.
         a->setImplementedNode("A", a);
         return a->setValueInt(1);
       }},
      {"pAddress of itself",
       [](NodeGraph& g) {
         CGenicamNode* r = g.reg("R", "IntReg", 0, 4);
         // The register takes its address from its own value.
         r->setAddressNode("R", r);
         long v;
         return r->getValueInt(&v);
       }},
      {"pCommandValue ring",
       [](NodeGraph& g) {
         CGenicamNode* c = g.add("C", "Command");
         CGenicamNode* i = g.integer("I", 0);
         c->setOnValueNode("I", i);
         i->setValueNode("I", i);
         c->setValueNode("I", i);
         return c->Execute();
       }},
  };
  // Any non-null error passes; the call only has to return.
  for (const Row& r : rows) {
    NodeGraph g;
    EXPECT_NE(r.run(g), nullptr) << r.name;
  }
}

// Operations that pass over a failed link read (the lock flag, the range
// and grid reads of a write, the command value, the state flags of the
// access mode, the pValue maximum) still answer the depth limit when that
// read ran into a ring, instead of succeeding with a value built from
// defaults.
TEST(NodeValue, RingsBehindIgnoredReadsAnswerTheDepthLimit) {
  // An Integer whose pValue is itself, so every read of it hits the depth limit.
  auto ring = [](NodeGraph& g) {
    CGenicamNode* r = g.integer("Ring", 0);
    r->setValueNode("Ring", r);
    return r;
  };
  struct Row {
    const char* name;
    std::function<const char*(NodeGraph&)> run;
  };
  const Row rows[] = {
      {"pIsLocked ring on a Boolean write",
       [&](NodeGraph& g) {
         CGenicamNode* b = g.add("B", "Boolean");
         b->setLockedNode("Ring", ring(g));
         // Only the lock flag is read from the ring. Without that link the same write succeeds, as
         // the end of the test shows.
         return b->setValueBool(true);
       }},
      {"pMin ring on getMinInt",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setMinNode("Ring", ring(g));
         long v;
         return n->getMinInt(&v);
       }},
      {"pMax ring on getMaxInt",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setMaxNode("Ring", ring(g));
         long v;
         return n->getMaxInt(&v);
       }},
      {"pInc ring on getIncInt",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setIncNode("Ring", ring(g));
         long v;
         return n->getIncInt(&v);
       }},
      {"pMin ring on an Integer write of 0",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setMinNode("Ring", ring(g));
         // The failed pMin read must not fall back to a value that lets a write of 0 pass.
         return n->setValueInt(0);
       }},
      {"pInc ring on an Integer write on the grid",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setMaxInt(100);
         n->setIncNode("Ring", ring(g));
         return n->setValueInt(0);
       }},
      {"pMin ring on a Float write of 0",
       [&](NodeGraph& g) {
         CGenicamNode* f = g.add("F", "Float");
         CGenicamNode* m = g.add("M", "Float");
         // The Float M reads through itself, and F takes its minimum from M.
         m->setValueNode("M", m);
         f->setMinNode("M", m);
         return f->setValueDouble(0.0);
       }},
      {"pValue maximum ring",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setValueNode("Ring", ring(g));
         long v;
         // N's maximum comes from its pValue node, which is the ring.
         return n->getMaxInt(&v);
       }},
      {"pCommandValue ring without pValue",
       [&](NodeGraph& g) {
         CGenicamNode* c = g.add("C", "Command");
         c->setOnValueNode("Ring", ring(g));
         return c->Execute();
       }},
      {"pIsImplemented ring in the access mode",
       [&](NodeGraph& g) {
         CGenicamNode* n = g.integer("N", 0);
         n->setImplementedNode("Ring", ring(g));
         std::string mode;
         return n->getCurrentAccessMode(&mode);
       }},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    // Every row expects exactly eLinkDepth, not just some error as in LinkRingsEnd.
    EXPECT_EQ(r.run(g), eLinkDepth) << r.name;
  }
  // The limit holds for one outermost call only: the next one starts afresh.
  NodeGraph g;
  CGenicamNode* b = g.add("B", "Boolean");
  b->setLockedNode("Ring", ring(g));
  EXPECT_EQ(b->setValueBool(true), eLinkDepth);
  // Removing the link leaves no depth count behind, so the next outermost call succeeds.
  b->setLockedNode("", nullptr);
  EXPECT_EQ(b->setValueBool(true), nullptr);
}

}  // namespace
