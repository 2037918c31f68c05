// Fuzz target: any byte string as a formula for both evaluators, with two
// integer and two double variables.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mathparser/MathParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string formula(reinterpret_cast<const char*>(data), size);
  {
    CInt64MathParser p(nullptr);
    CStrMap vars(8, 0);
    int64_t a = INT64_MIN, b = -1;
    vars.AddString("A", &a);
    vars.AddString("B", &b);
    p.VarTable = &vars;
    long result = 0;
    p.Parse(formula.c_str(), &result, false);
  }
  {
    CMathParser p(nullptr);
    CStrMap vars(8, 0);
    double a = 1e300, b = -0.0;
    vars.AddString("A", &a);
    vars.AddString("B", &b);
    p.VarTable = &vars;
    double result = 0;
    p.Parse(formula.c_str(), &result, true);
  }
  return 0;
}
