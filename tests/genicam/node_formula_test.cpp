// Formula nodes over variable nodes: rounding of variables, converters in
// both directions, formula errors, missing links and self-referencing rings.
#include <gtest/gtest.h>

#include <cstring>

#include "mathparser/MathParser.h"
#include "tests/genicam/NodeGraph.h"

namespace {

TEST(NodeFormula, IntSwissKnifeRoundsFloatVariables) {
  struct Row {
    double variable;
    long value;
  };
  const Row rows[] = {{2.5, 3}, {-2.7, -2}, {2.4, 2}, {-0.5, 0}, {1e300, INT64_MAX}};
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* f = g.add("F", "Float");
    f->setMinDouble(-1e308);
    f->setCurDouble(r.variable);
    CGenicamNode* k = g.add("K", "IntSwissKnife");
    k->addVariable("V", "F", f);
    k->setFormulaFrom("V");
    long v = 0;
    ASSERT_EQ(k->getValueInt(&v), nullptr) << r.variable;
    EXPECT_EQ(v, r.value) << r.variable;
  }
}

TEST(NodeFormula, SwissKnifeReadsVariablesAnew) {
  NodeGraph g;
  CGenicamNode* r = g.reg("R", "IntReg", 0x10, 4);
  r->setCachable("NoCache");
  g.port.poke(0x10, {7, 0, 0, 0});
  CGenicamNode* k = g.add("K", "SwissKnife");
  k->addVariable("B", "R", r);
  k->addVariable("A", "R", r);
  k->setFormulaFrom("A / 2 + B");
  double d = 0;
  ASSERT_EQ(k->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 10.5);
  g.port.poke(0x10, {9, 0, 0, 0});
  ASSERT_EQ(k->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 13.5);

  k->setImposedAccessMode("RO");
  EXPECT_EQ(k->setValueDouble(1.0), eAccessMode);
}

// A payload size computed from geometry and the pixel format's number.
TEST(NodeFormula, EnumerationAndBooleanVariablesGiveTheirIntegers) {
  NodeGraph g;
  CGenicamNode* pf = g.enumeration("PixelFormat", {{"Mono8", 0x01080001}, {"Mono16", 0x01100007}});
  pf->setCurInt(0x01100007);
  CGenicamNode* on = g.add("On", "Boolean");
  on->setCurInt(1);
  CGenicamNode* k = g.add("K", "IntSwissKnife");
  k->addVariable("W", "W", g.integer("W", 640));
  k->addVariable("PF", "PixelFormat", pf);
  k->addVariable("B", "On", on);
  k->setFormulaFrom("W * ((PF >> 16) & 0xFF) / 8 + B");
  long v = 0;
  ASSERT_EQ(k->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 1281);
  CGenicamNode* s = g.add("S", "SwissKnife");
  s->addVariable("PF", "PixelFormat", pf);
  s->setFormulaFrom("(PF >> 16) & 0xFF");
  double d = 0;
  ASSERT_EQ(s->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 16.0);
}

TEST(NodeFormula, ConverterOverRegister) {
  NodeGraph g;
  CGenicamNode* r = g.reg("R", "IntReg", 0x20, 4);
  g.port.poke(0x20, {50, 0, 0, 0});
  CGenicamNode* c = g.add("C", "Converter");
  c->setValueNode("R", r);
  c->setFormulaFrom("TO / 10");
  c->setFormulaTo("FROM * 10 - 0.4");
  double d = 0;
  ASSERT_EQ(c->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 5.0);
  ASSERT_EQ(c->setValueDouble(10.0), nullptr);
  EXPECT_EQ(g.port.peek(0x20, 4), (std::vector<unsigned char>{100, 0, 0, 0}));  // 99.6 rounds to 100
  EXPECT_TRUE(g.port.traced(20, "Node[C]::setValueDouble(10) successful."));
}

TEST(NodeFormula, IntConverterBothWays) {
  NodeGraph g;
  CGenicamNode* target = g.integer("T", 4);
  CGenicamNode* scale = g.integer("S", 3);
  CGenicamNode* c = g.add("C", "IntConverter");
  c->setValueNode("T", target);
  c->addVariable("K", "S", scale);
  c->setFormulaFrom("TO * K");
  c->setFormulaTo("FROM / K");
  long v = 0;
  ASSERT_EQ(c->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 12);
  ASSERT_EQ(c->setValueInt(30), nullptr);
  EXPECT_EQ(target->mCurInt, 10);
  EXPECT_TRUE(g.port.traced(20, "Node[C]::setValueInt(10) successful."));

  // A failing formula writes nothing and passes the library's text up.
  c->setFormulaTo("FROM / 0");
  EXPECT_EQ(c->setValueInt(30), mathparser::kErrDivisionByZero);
  EXPECT_EQ(target->mCurInt, 10);
  EXPECT_TRUE(g.port.traced(1, "Node[C]::setValueInt(30) failed."));
}

TEST(NodeFormula, FaultyDescriptionsAnswerErrors) {
  struct Row {
    const char* name;
    const char* type;
    bool withValue;
    bool missingVariable;
    const char* formula;
    const char* err;
  };
  const Row rows[] = {
      {"variable without node", "IntSwissKnife", false, true, "1", eParserError},
      {"IntConverter without pValue", "IntConverter", false, false, "1", eParserError},
      {"Converter without pValue", "Converter", false, false, "1", eParserError},
      {"INT64_MIN / -1", "IntSwissKnife", false, false, "(-9223372036854775807-1) / -1",
       mathparser::kErrOverflow},
      {"shift count 64", "IntSwissKnife", false, false, "1 << 64", mathparser::kErrShiftCount},
      {"unknown variable", "SwissKnife", false, false, "Nope * 2", mathparser::kErrUnknownName},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* k = g.add("K", r.type);
    if (r.missingVariable) k->addVariable("V", "Missing", nullptr);
    k->setFormulaFrom(r.formula);
    k->setFormulaTo(r.formula);
    long v = 0;
    double d = 0;
    const char* err = k->mInterface == "IInteger" ? k->getValueInt(&v) : k->getValueDouble(&d);
    EXPECT_EQ(err, r.err) << r.name;
    if (std::strcmp(r.type, "IntConverter") == 0) {
      EXPECT_EQ(k->setValueInt(1), r.err) << r.name;
    }
    if (std::strcmp(r.type, "Converter") == 0) {
      EXPECT_EQ(k->setValueDouble(1), r.err) << r.name;
    }
  }
}

// A guarded division: with the divisor at 0 the branch that divides is the
// one not taken, so the knife answers the other branch and no error.
TEST(NodeFormula, BranchNotTakenIsNotEvaluated) {
  for (const char* type : {"IntSwissKnife", "SwissKnife"}) {
    NodeGraph g;
    CGenicamNode* k = g.add("K", type);
    k->addVariable("A", "Zero", g.integer("Zero", 0));
    k->addVariable("B", "Three", g.integer("Three", 3));
    k->setFormulaFrom("(A<>0)?B/A:0");
    long v = -1;
    double d = -1;
    EXPECT_EQ(k->mInterface == "IInteger" ? k->getValueInt(&v) : k->getValueDouble(&d), nullptr) << type;
    EXPECT_EQ(k->mInterface == "IInteger" ? double(v) : d, 0.0) << type;
  }
}

// A variable or TO whose read fails counts as 0; the evaluation goes on.
TEST(NodeFormula, FailedVariableReadsCountZero) {
  NodeGraph g;
  CGenicamNode* hidden = g.integer("Hidden", 40);
  hidden->setImposedAccessMode("WO");
  CGenicamNode* k = g.add("K", "IntSwissKnife");
  k->addVariable("A", "Hidden", hidden);
  k->addVariable("B", "Two", g.integer("Two", 2));
  k->setFormulaFrom("A + B + 5");
  long v = 0;
  ASSERT_EQ(k->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 7);

  CGenicamNode* s = g.add("S", "SwissKnife");
  s->addVariable("F", "Cmd", g.add("Cmd", "Command"));  // refuses every read
  s->setFormulaFrom("F + 1.5");
  double d = 0;
  ASSERT_EQ(s->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 1.5);

  CGenicamNode* c = g.add("C", "Converter");
  c->setValueNode("Hidden", hidden);
  c->setFormulaFrom("TO + 3");
  ASSERT_EQ(c->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 3.0);
  CGenicamNode* ic = g.add("IC", "IntConverter");
  ic->setValueNode("Hidden", hidden);
  ic->setFormulaFrom("TO - 4");
  ASSERT_EQ(ic->getValueInt(&v), nullptr);
  EXPECT_EQ(v, -4);
}

// A formula whose variables lead back to itself ends at the link depth
// limit, also when every variable is such a ring (without the limit's early
// exit this would take exponential time and hit the test's time-out).
TEST(NodeFormula, SelfReferenceEnds) {
  NodeGraph g;
  CGenicamNode* k = g.add("K", "IntSwissKnife");
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) k->addVariable(name, "K", k);
  k->setFormulaFrom("A+B+C+D+E+F");
  long v = 0;
  EXPECT_EQ(k->getValueInt(&v), eLinkDepth);

  // Rings through the opening checks of the variables end as well.
  NodeGraph h;
  CGenicamNode* s = h.add("S", "SwissKnife");
  for (const char* name : {"A", "B", "C", "D"}) {
    CGenicamNode* var = h.integer(name, 1);
    var->setImplementedNode("S", s);
    s->addVariable(name, name, var);
  }
  s->setFormulaFrom("A+B+C+D");
  double d = 0;
  s->getValueDouble(&d);  // the result may be a value or an error; it must end
}

}  // namespace
