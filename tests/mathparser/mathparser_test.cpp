// Formula tables for both evaluators: precedence, literals, integer division
// and modulo, shifts, functions, lazy branches, and the error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "mathparser/MathParser.h"

using namespace mathparser;

namespace {

struct IntResult {
  const char* err;
  int64_t value;
};

// Builds a fresh table for each call and reuses one slot for every variable. Each expected value
// therefore depends on AddString copying the slot's current value: A=10, B=3, N=-7, MIN=INT64_MIN,
// M1=-1, Var_1.x=5 and Z=0.
IntResult evalInt(const char* formula) {
  CInt64MathParser p(nullptr);
  p.VarTable = new CStrMap(8, 0);
  int64_t slot = 10;
  p.VarTable->AddString("A", &slot);
  slot = 3;
  p.VarTable->AddString("B", &slot);
  slot = -7;
  p.VarTable->AddString("N", &slot);
  slot = INT64_MIN;
  p.VarTable->AddString("MIN", &slot);
  slot = -1;
  p.VarTable->AddString("M1", &slot);
  slot = 5;
  p.VarTable->AddString("Var_1.x", &slot);
  slot = 0;
  p.VarTable->AddString("Z", &slot);
  long result = 0;
  const char* err = p.Parse(formula, &result, false);
  // The table goes before the error text is returned and read, so every text Parse returns must
  // outlive both the table and the evaluator.
  delete p.VarTable;
  return {err, result};
}

struct DoubleResult {
  const char* err;
  double value;
};

// Works like evalInt with doubles. X=1.25 lets rows tell a fractional value from a truncated one.
DoubleResult evalDouble(const char* formula) {
  CMathParser p(nullptr);
  p.VarTable = new CStrMap(8, 0);
  double slot = 10;
  p.VarTable->AddString("A", &slot);
  slot = 3;
  p.VarTable->AddString("B", &slot);
  slot = 1.25;
  p.VarTable->AddString("X", &slot);
  slot = 0;
  p.VarTable->AddString("Z", &slot);
  double result = 0;
  const char* err = p.Parse(formula, &result, true);
  delete p.VarTable;
  return {err, result};
}

TEST(MathParser, IntegerValues) {
  struct Row {
    const char* formula;
    int64_t value;
  };
  // Rows fix precedence and associativity. "2**3**2" is 2**9=512, so ** groups from the right.
  // "-2**2" is -4, so unary minus binds looser than **. N/2 with N=-7 gives -3, so division
  // truncates toward zero, and N%3 gives -1, with the sign of the dividend. "MIN-1" wraps to
  // INT64_MAX.
  const Row rows[] = {
      {"1+2*3", 7},           {"(1+2)*3", 9},          {"10-4-3", 3},
      {"2**3**2", 512},       {"-2**2", -4},           {"2**-1", 0},
      {"(-1)**3", -1},        {"7/2", 3},              {"N/2", -3},
      {"N%3", -1},            {"7%-3", 1},             {"0x10", 16},
      {"0XfF", 255},          {"0xFFFFFFFFFFFFFFFF", -1}, {"1<<4", 16},
      {"-16>>2", -4},         {"3+4<<1", 14},          {"1<<63", INT64_MIN},
      {"A>B", 1},             {"A<B", 0},              {"A>=10", 1},
      {"A<=9", 0},            {"A<>B", 1},             {"A=10", 1},
      {"1<2=1", 1},           {"6&3", 2},              {"6|3", 7},
      {"6^3", 5},             {"1|2^3&4", 3},          {"~0", -1},
      {"1||0", 1},            {"1&&0", 0},             {"2&&3", 1},
      {"A>5?1:2", 1},         {"0?1:0?2:3", 3},        {"1?2:3+4", 2},
      {"PI", 3},              {"E", 2},                {"SGN(N)", -1},
      {"ABS(N)", 7},          {"NEG(A)", -10},         {"SQRT(16)", 4},
      {"TRUNC(A)", 10},       {"round(A)", 10},        {"1.9", 1},
      {"2.5e1", 25},          {"(A=0)?0:B/A", 0},      {"(B=3)?1:A/0", 1},
      {"0&&(1/0)", 0},        {"1||(1%0)", 1},         {"-9223372036854775808", INT64_MIN},
      {"MIN-1", INT64_MAX},   {"MIN*M1", INT64_MIN},   {"-MIN", INT64_MIN},
      {"ABS(MIN)", INT64_MIN}, {"Var_1.x*2", 10},      {" \t( A )\n", 10},
      {"--1", 1},             {"+-~1", 2},
      // The branch not taken is not evaluated, the true one as well as the false one.
      {"(Z<>0)?B/Z:0", 0},    {"Z?B%Z:5", 5},          {"(Z<>0)?(B/Z)*2:Z-1", -1},
  };
  // The error text is printed only when non-null, so a failing row shows why it failed.
  for (const Row& r : rows) {
    IntResult res = evalInt(r.formula);
    EXPECT_EQ(res.err, nullptr) << r.formula << ": " << (res.err ? res.err : "");
    EXPECT_EQ(res.value, r.value) << r.formula;
  }
}

TEST(MathParser, IntegerErrors) {
  // Two hundred nesting levels are expected to end as kErrSyntax, both here and with two hundred
  // unary minuses.
  const std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
  const std::string deepUnary = std::string(200, '-') + "1";
  // One character longer than kMaxFormulaLength, yet its only non-space is a valid literal, so the
  // length alone must be rejected.
  const std::string longText = "1" + std::string(kMaxFormulaLength, ' ');
  struct Row {
    std::string formula;
    const char* err;
  };
  const Row rows[] = {
      {"1/0", kErrDivisionByZero},
      {"1%0", kErrDivisionByZero},
      {"0**-1", kErrDivisionByZero},
      {"MIN/M1", kErrOverflow},
      {"MIN%M1", kErrOverflow},
      {"1<<64", kErrShiftCount},
      {"1<<-1", kErrShiftCount},
      {"1>>64", kErrShiftCount},
      {"Unknown+1", kErrUnknownName},
      {"FOO(1)", kErrUnknownName},
      {"a", kErrUnknownName},  // names are case-sensitive
      {"1+", kErrSyntax},
      {"(1", kErrSyntax},
      {"1)", kErrSyntax},
      {"1 2", kErrSyntax},
      {"$", kErrSyntax},
      {"0x", kErrSyntax},
      {"0x11111111111111111", kErrSyntax},
      {"99999999999999999999", kErrSyntax},
      {"9223372036854775809", kErrSyntax},
      {"1?2", kErrSyntax},
      {"", kErrSyntax},
      {"SQRT(N)", kErrDomain},
      {"EXP(1000)", kErrDomain},
      {"1e30", kErrDomain},
      {deep, kErrSyntax},
      {deepUnary, kErrSyntax},
      {longText, kErrSyntax},
  };
  // EXPECT_EQ on const char* compares pointers, so Parse must return these very constants, not
  // equal copies.
  for (const Row& r : rows) EXPECT_EQ(evalInt(r.formula.c_str()).err, r.err) << r.formula;
  // No VarTable is set: a null formula gives kErrNoFormula, and a formula without names still
  // evaluates.
  CInt64MathParser p(nullptr);
  long v = 0;
  EXPECT_EQ(p.Parse(nullptr, &v, false), kErrNoFormula);
  EXPECT_EQ(p.Parse("1+1", &v, false), nullptr);  // no variable table
  EXPECT_EQ(v, 2);
}

// EXPECT_NEAR allows 1e-12. "7%2.5" is 2, so modulo works on fractions. ROUND(-2.5) is -3, so
// halves round away from zero. "(B=3)?1:A/0" is 1 because the untaken A/0 is never evaluated.
TEST(MathParser, DoubleValues) {
  struct Row {
    const char* formula;
    double value;
  };
  const double pi = std::acos(-1.0);
  const Row rows[] = {
      {"1/4", 0.25},     {"7%2.5", 2.0},      {"2**0.5", std::sqrt(2.0)}, {"PI", pi},
      {"SIN(0)", 0.0},   {"COS(0)", 1.0},     {"ROUND(2.5)", 3.0},        {"ROUND(-2.5)", -3.0},
      {"FLOOR(-1.5)", -2}, {"CEIL(1.2)", 2.0}, {"TRUNC(-1.7)", -1.0},     {"LG(1000)", 3.0},
      {"LN(E)", 1.0},    {"1.5e3", 1500.0},   {".5", 0.5},                {"X*2", 2.5},
      {"6&3", 2.0},      {"0x10", 16.0},      {"A>B", 1.0},               {"-X", -1.25},
      {"ATAN(1)*4", pi}, {"SGN(-X)", -1.0},   {"ABS(-X)", 1.25},          {"1<<3", 8.0},
      {"A=10 ? X : 0", 1.25}, {"(B=3)?1:A/0", 1.0}, {"(Z<>0)?B/Z:0", 0.0}, {"Z?B%Z:X", 1.25},
  };
  for (const Row& r : rows) {
    DoubleResult res = evalDouble(r.formula);
    EXPECT_EQ(res.err, nullptr) << r.formula << ": " << (res.err ? res.err : "");
    EXPECT_NEAR(res.value, r.value, 1e-12) << r.formula;
  }
  struct ErrRow {
    const char* formula;
    const char* err;
  };
  // The double evaluator is expected to return the same error constants as the integer one.
  const ErrRow errors[] = {{"1/0", kErrDivisionByZero}, {"1%0", kErrDivisionByZero},
                           {"1<<64", kErrShiftCount},   {"Y", kErrUnknownName},
                           {"1+*2", kErrSyntax}};
  for (const ErrRow& r : errors) EXPECT_EQ(evalDouble(r.formula).err, r.err) << r.formula;
}

// The caller reuses one slot for every variable, so the table must copy the
// bytes at once; the error text outlives the evaluator.
TEST(MathParser, TableCopiesValuesAndTextsOutliveEvaluator) {
  // Declared outside the block so the text can be read after the evaluator and table are
  // destroyed.
  const char* err = nullptr;
  {
    CInt64MathParser p(nullptr);
    CStrMap* table = new CStrMap(8, 0);
    p.VarTable = table;
    int64_t slot = 1;
    table->AddString("A", &slot);
    slot = 2;
    table->AddString("B", &slot);
    // Changing the slot after both adds must not reach the table. A*10+B is 12 only if the values
    // 1 and 2 were copied.
    slot = 99;
    long v = 0;
    ASSERT_EQ(p.Parse("A*10+B", &v, true), nullptr);
    EXPECT_EQ(v, 12);
    err = p.Parse("A/0", &v, true);
    delete table;
  }
  // The text is compared rather than the pointer, since the test checks that it stays readable
  // after the block.
  EXPECT_STREQ(err, kErrDivisionByZero);
}

// A variable is found by its whole name, among names that begin alike and in
// a table of thousands (added in name order, as formula nodes add them, and
// out of it); adding a name again replaces its value.
TEST(MathParser, TableFindsEveryVariableByItsWholeName) {
  // Entries V0 to V4999 hold 3*i and are added in name order. "AB" and "A" come after them, out of
  // order, and "A" is added twice. A count of 5002 shows that the second add replaced the value
  // rather than adding a duplicate.
  CInt64MathParser p(nullptr);
  CStrMap* table = new CStrMap(8, 0);
  p.VarTable = table;
  int64_t slot = 0;
  for (int i = 0; i < 5000; ++i) {
    slot = 3 * i;
    table->AddString(("V" + std::to_string(i)).c_str(), &slot);
  }
  slot = 2;
  table->AddString("AB", &slot);
  slot = 1;
  table->AddString("A", &slot);
  slot = 7;
  table->AddString("A", &slot);
  EXPECT_EQ(table->Count(), 5002u);
  const struct {
    const char* formula;
    const char* err;
    long value;
  } rows[] = {
      {"V0", nullptr, 0},           {"V4999", nullptr, 14997}, {"V10+V100+V1000", nullptr, 3330},
      {"A", nullptr, 7},            {"AB", nullptr, 2},        {"A*10+AB", nullptr, 72},
      {"V5000", kErrUnknownName, 0}, {"ABC", kErrUnknownName, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.formula);
    long v = 0;
    EXPECT_EQ(p.Parse(r.formula, &v, true), r.err);
    // On an error only the returned text is checked; v is not.
    if (r.err == nullptr) {
      EXPECT_EQ(v, r.value);
    }
  }
  delete table;
}

}  // namespace
