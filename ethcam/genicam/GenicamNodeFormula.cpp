// Formula nodes: SwissKnife and IntSwissKnife compute a value from their
// variables; Converter and IntConverter stand for their pValue node, turned
// by FormulaFrom (variable TO = the pValue value) on reads and by FormulaTo
// (variable FROM = the value written) on writes.
//
// Nothing is kept between accesses: each one builds an evaluator and a
// variable table, reads every variable anew and parses the formula again.
#include <cmath>
#include <memory>
#include <type_traits>

#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/genicam/GenicamNodeInternal.h"
#include "mathparser/MathParser.h"

namespace {

// x + 0.5 truncated toward zero (2.5 gives 3, -2.7 gives -2), held inside
// the 64-bit range; NaN gives 0.
int64_t roundForInt(double x) {
  double r = std::trunc(x + 0.5);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

bool isInteger(CGenicamNode* node) { return node->mInterface == "IInteger"; }

// Enumerations and Booleans have integer values (PayloadSize formulas use
// the pixel format's number); read as doubles they would refuse and count 0.
bool readsAsInteger(CGenicamNode* node) {
  return isInteger(node) || node->mInterface == "IEnumeration" || node->mInterface == "IBoolean";
}

// A variable whose read fails counts as 0.
int64_t readAsInt(CGenicamNode* node) {
  if (readsAsInteger(node)) {
    long v = 0;
    return node->getValueInt(&v) == nullptr ? v : 0;
  }
  double d = 0.0;
  return node->getValueDouble(&d) == nullptr ? roundForInt(d) : 0;
}

double readAsDouble(CGenicamNode* node) {
  if (readsAsInteger(node)) {
    long v = 0;
    return node->getValueInt(&v) == nullptr ? static_cast<double>(v) : 0.0;
  }
  double d = 0.0;
  return node->getValueDouble(&d) == nullptr ? d : 0.0;
}

// A description whose variables name nodes it lacks cannot be evaluated.
bool variablesResolved(const GenicamVariableMap& vars) {
  for (const auto& entry : vars)
    if (entry.second.second == nullptr) return false;
  return true;
}

// Fills a fresh table with the variables in name order, then the extra
// variable (TO or FROM) last; the caller's slot is reused for each, which
// the table copies at once.  Stops (null) as soon as the access has run into
// a limit: every further read would fail at once, and a formula may name
// many thousand variables.
template <class Slot, class Read>
std::unique_ptr<CStrMap> buildTable(const GenicamVariableMap& vars, Read read, const char* extraName,
                                    const Slot* extra) {
  std::unique_ptr<CStrMap> table(new CStrMap(8, 0));
  Slot slot = 0;
  for (const auto& entry : vars) {
    if (genicam_detail::limitHit() != nullptr) return nullptr;
    slot = read(entry.second.second);
    table->AddString(entry.first.c_str(), &slot);
  }
  if (extra != nullptr) {
    slot = *extra;
    table->AddString(extraName, &slot);
  }
  return table;
}

template <class Parser, class Slot, class Read>
const char* evaluate(const std::string& formula, const GenicamVariableMap& vars, Read read,
                     const char* extraName, const Slot* extra, bool flag, Slot* result) {
  std::unique_ptr<CStrMap> table = buildTable<Slot>(vars, read, extraName, extra);
  // A variable read that ran into a limit (the formula leads back to itself,
  // or its links fan out too far) gave 0, which would make the result look
  // valid; the table is then unfinished (null).
  if (const char* stop = genicam_detail::limitHit()) return stop;
  Parser parser(nullptr);
  parser.VarTable = table.get();
  typename std::conditional<std::is_same<Slot, double>::value, double, long>::type out = 0;
  const char* err = parser.Parse(formula.c_str(), &out, flag);
  parser.VarTable = nullptr;
  if (err == nullptr) *result = out;
  return err;
}

}  // namespace

const char* CGenicamNode::formulaReadInt(int64_t* value) {
  const bool converter = mNodeType == "IntConverter";
  if (!variablesResolved(mVariableMap) || (converter && mValueNode.second == nullptr)) return eParserError;
  int64_t to = 0;
  if (converter) {
    long v = 0;
    if (mValueNode.second->getValueInt(&v) == nullptr) to = v;
  }
  return evaluate<CInt64MathParser, int64_t>(mFormulaFrom, mVariableMap, readAsInt, "TO",
                                             converter ? &to : nullptr, converter, value);
}

const char* CGenicamNode::formulaWriteInt(int64_t value, int64_t* written) {
  if (!variablesResolved(mVariableMap) || mValueNode.second == nullptr) return eParserError;
  int64_t converted = 0;
  if (const char* err = evaluate<CInt64MathParser, int64_t>(mFormulaTo, mVariableMap, readAsInt, "FROM",
                                                            &value, true, &converted))
    return err;
  *written = converted;
  return mValueNode.second->setValueInt(converted);
}

const char* CGenicamNode::formulaReadDouble(double* value) {
  const bool converter = mNodeType == "Converter";
  if (!variablesResolved(mVariableMap) || (converter && mValueNode.second == nullptr)) return eParserError;
  double to = converter ? readAsDouble(mValueNode.second) : 0.0;
  return evaluate<CMathParser, double>(mFormulaFrom, mVariableMap, readAsDouble, "TO", converter ? &to : nullptr,
                                       true, value);
}

const char* CGenicamNode::formulaWriteDouble(double value) {
  if (!variablesResolved(mVariableMap) || mValueNode.second == nullptr) return eParserError;
  double converted = 0.0;
  if (const char* err =
          evaluate<CMathParser, double>(mFormulaTo, mVariableMap, readAsDouble, "FROM", &value, true, &converted))
    return err;
  if (isInteger(mValueNode.second)) return mValueNode.second->setValueInt(roundForInt(converted));
  return mValueNode.second->setValueDouble(converted);
}
