// Formula evaluator: a lexer into a bounded token list and a recursive-descent
// evaluator that works either on 64-bit integers or on doubles.
//
// Formulas come from camera descriptions, so nothing here may trap: integer
// arithmetic wraps in two's complement (computed unsigned), the two quotients
// that have no 64-bit result and out-of-range shift counts are errors, and
// text length and nesting are capped so the recursion stays shallow.
#include "mathparser/MathParser.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mathparser {
// Every failure is reported by returning one of these pointers, and a null return means success,
// so callers can compare the result against these constants.
const char* const kErrNoFormula = "MathParser: no formula";
const char* const kErrSyntax = "MathParser: syntax error in formula";
const char* const kErrUnknownName = "MathParser: unknown name in formula";
const char* const kErrDivisionByZero = "MathParser: division by zero";
const char* const kErrOverflow = "MathParser: integer quotient out of range";
const char* const kErrShiftCount = "MathParser: shift count out of range";
const char* const kErrDomain = "MathParser: function result out of range";
}  // namespace mathparser

using namespace mathparser;

// ---------------------------------------------------------------- CStrMap

CStrMap::CStrMap(int, int) {}
CStrMap::~CStrMap() = default;

// Copies exactly 8 bytes from `value`, which must point to at least that many. The evaluator later
// reads them as an int64_t or a double, depending on the parser. A null name or value is ignored,
// and a name already present has its bytes overwritten in place.
void CStrMap::AddString(const char* name, void* value) {
  if (name == nullptr || value == nullptr) return;
  std::array<unsigned char, 8> bytes;
  std::memcpy(bytes.data(), value, bytes.size());
  auto at = mIndex.find(std::string_view(name));
  if (at != mIndex.end()) {
    mEntries[at->second].second = bytes;
    return;
  }
  mEntries.emplace_back(name, bytes);
  // The index key is a view of the name stored in the entry, not of the caller's text, so the
  // caller's string may go away after the call.
  mIndex.emplace(std::string_view(mEntries.back().first), mEntries.size() - 1);
}

// The name is given as pointer and length, so the lexer can look up a token straight inside the
// formula without a terminated copy. The returned pointer addresses the 8 stored bytes.
const unsigned char* CStrMap::Find(const char* name, size_t len) const {
  auto at = mIndex.find(std::string_view(name, len));
  return at == mIndex.end() ? nullptr : mEntries[at->second].second.data();
}

// ---------------------------------------------------------------- lexer

namespace {

// `text` points into the formula and owns nothing, so the formula must outlive the token list.
// `evaluate` keeps both alive for the whole run.
struct Token {
  enum Kind { Number, Name, Op, End } kind;
  const char* text;  // into the formula
  size_t len;
  int64_t intValue;    // Number
  double doubleValue;  // Number
  bool isFloat;        // Number written with a fraction or exponent
};

// The two-character operators are tried before the single ones, so "<=" becomes one token rather
// than "<" followed by "=".
const char* const kOps2[] = {"**", "<<", ">>", "<=", ">=", "<>", "&&", "||"};
const char kOps1[] = "+-*/%()?:<>=&|^~";

bool isNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the text into tokens; null or kErrSyntax.
const char* lex(const char* p, const char* end, std::vector<Token>& out) {
  while (true) {
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (p == end) break;
    Token t{Token::Op, p, 0, 0, 0.0, false};
    // Hex is checked before decimal so that "0x1F" is not read as 0 followed by the name x1F. Up
    // to 16 digits are taken as raw bits, so 0xFFFFFFFFFFFFFFFF is -1. "0x" with no digits is a
    // syntax error.
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
      const char* q = p + 2;
      uint64_t v = 0;
      int digits = 0;
      while (q < end && hexDigit(*q) >= 0) {
        if (++digits > 16) return kErrSyntax;
        v = (v << 4) | static_cast<uint64_t>(hexDigit(*q));
        ++q;
      }
      if (digits == 0) return kErrSyntax;
      t.kind = Token::Number;
      t.intValue = static_cast<int64_t>(v);
      t.doubleValue = static_cast<double>(t.intValue);
      t.len = static_cast<size_t>(q - p);
    } else if (isDigit(*p) || (*p == '.' && p + 1 < end && isDigit(p[1]))) {
      const char* q = p;
      uint64_t v = 0;
      bool tooBig = false;
      while (q < end && isDigit(*q)) {
        uint64_t d = static_cast<uint64_t>(*q - '0');
        // The overflow is only flagged here. It matters only if the literal turns out to be an
        // integer, because a fraction or exponent makes strtod's double the value instead.
        if (v > (UINT64_MAX - d) / 10) tooBig = true;
        v = v * 10 + d;
        ++q;
      }
      if (q < end && *q == '.') {
        t.isFloat = true;
        ++q;
        while (q < end && isDigit(*q)) ++q;
      }
      // The exponent is consumed only when a digit follows. "2e" lexes as the number 2 and the
      // name e, and the evaluator then rejects the leftover name as a syntax error.
      if (q < end && (*q == 'e' || *q == 'E')) {
        const char* r = q + 1;
        if (r < end && (*r == '+' || *r == '-')) ++r;
        if (r < end && isDigit(*r)) {
          t.isFloat = true;
          q = r;
          while (q < end && isDigit(*q)) ++q;
        }
      }
      t.kind = Token::Number;
      t.len = static_cast<size_t>(q - p);
      std::string copy(p, t.len);  // strtod needs a terminated text
      t.doubleValue = std::strtod(copy.c_str(), nullptr);
      if (t.isFloat) {
        t.intValue = 0;  // converted when the integer evaluator uses it
      } else {
        // Up to 2^63 so that "-9223372036854775808" works; beyond is an error.
        if (tooBig || v > (UINT64_C(1) << 63)) return kErrSyntax;
        t.intValue = static_cast<int64_t>(v);
      }
    } else if (isNameStart(*p)) {
      const char* q = p + 1;
      while (q < end && isNameChar(*q)) ++q;
      t.kind = Token::Name;
      t.len = static_cast<size_t>(q - p);
    } else {
      // The loop scans every entry in kOps2, and any match sets the length to 2.
      for (const char* op : kOps2) {
        if (p + 1 < end && p[0] == op[0] && p[1] == op[1]) t.len = 2;
      }
      if (t.len == 0 && std::strchr(kOps1, *p) != nullptr) t.len = 1;
      if (t.len == 0) return kErrSyntax;
    }
    p += t.len;
    out.push_back(t);
  }
  // The End token is never consumed by `accept` or `primary`, so `mTok[mPos]` always stays inside
  // the vector.
  out.push_back(Token{Token::End, end, 0, 0, 0.0, false});
  return nullptr;
}

// ---------------------------------------------------------------- arithmetic

int64_t toInt64(double d) {
  // Saturates instead of trapping: NaN gives 0, 1e30 gives INT64_MAX and -1e30 gives INT64_MIN.
  // Double mode uses it for bitwise and shift operands.
  if (std::isnan(d)) return 0;
  if (d >= 9223372036854775808.0) return INT64_MAX;
  if (d < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(d);
}

// Exact conversion or false (NaN, infinite, out of range).
bool fitsInt64(double d, int64_t* out) {
  // The negated comparison also rejects NaN, because every comparison with NaN is false.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
  *out = static_cast<int64_t>(d);
  return true;
}

// IntOps is the integer policy that Evaluator is instantiated with. Add, sub, mul and neg go
// through uint64_t so they wrap; for example, INT64_MAX + 1 gives INT64_MIN.
struct IntOps {
  typedef int64_t T;
  static T fromInt(int64_t v) { return v; }
  static T fromDouble(double d, const char** err) {
    int64_t v = 0;
    // Truncates before the range check, so 2.9 gives 2, while 1e19 gives kErrDomain and returns 0.
    if (!fitsInt64(std::trunc(d), &v)) *err = kErrDomain;
    return v;
  }
  static T literal(const Token& t, const char** err) {
    return t.isFloat ? fromDouble(t.doubleValue, err) : t.intValue;
  }
  static T fromBytes(const unsigned char* b) {
    int64_t v;
    std::memcpy(&v, b, 8);
    return v;
  }
  static int64_t asInt(T v) { return v; }
  static double asDouble(T v) { return static_cast<double>(v); }
  static bool truth(T v) { return v != 0; }
  static T add(T a, T b) { return static_cast<T>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
  static T sub(T a, T b) { return static_cast<T>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
  static T mul(T a, T b) { return static_cast<T>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }
  static T neg(T a) { return static_cast<T>(UINT64_C(0) - static_cast<uint64_t>(a)); }
  static T div(T a, T b, const char** err) {
    if (b == 0) return *err = kErrDivisionByZero, 0;
    // INT64_MIN / -1 has no int64 result, so it is reported as an error instead of being computed.
    if (a == INT64_MIN && b == -1) return *err = kErrOverflow, 0;
    return a / b;
  }
  static T mod(T a, T b, const char** err) {
    if (b == 0) return *err = kErrDivisionByZero, 0;
    if (a == INT64_MIN && b == -1) return *err = kErrOverflow, 0;
    return a % b;
  }
  // A negative exponent means 1 / base^|exp| truncated: 2**-1 is 0, (-1)**-3 is -1 and 0**-1 is
  // division by zero. A non-negative exponent uses square-and-multiply with wrapping. For 3**5 (e
  // = 101 in binary): result becomes 3 and b becomes 9; then b becomes 81; then result becomes
  // 3*81 = 243. 0**0 gives 1.
  static T pow(T base, T exp, const char** err) {
    if (exp < 0) {
      if (base == 0) return *err = kErrDivisionByZero, 0;
      if (base == 1) return 1;
      if (base == -1) return (exp % 2 == 0) ? 1 : -1;
      return 0;  // |base| > 1: the quotient truncates to 0
    }
    uint64_t result = 1, b = static_cast<uint64_t>(base);
    uint64_t e = static_cast<uint64_t>(exp);
    while (e != 0) {
      if (e & 1) result *= b;
      b *= b;
      e >>= 1;
    }
    return static_cast<T>(result);
  }
  static T func(const std::string& name, T x, const char** err, bool* known);
};

// DoubleOps is the double policy. Unlike IEEE arithmetic, it treats a zero divisor in / and % as
// an error rather than producing an infinity or NaN.
struct DoubleOps {
  typedef double T;
  static T fromInt(int64_t v) { return static_cast<double>(v); }
  static T fromDouble(double d, const char**) { return d; }
  static T literal(const Token& t, const char**) { return t.doubleValue; }
  static T fromBytes(const unsigned char* b) {
    double v;
    std::memcpy(&v, b, 8);
    return v;
  }
  static int64_t asInt(T v) { return toInt64(v); }
  static double asDouble(T v) { return v; }
  static bool truth(T v) { return v != 0.0; }
  static T add(T a, T b) { return a + b; }
  static T sub(T a, T b) { return a - b; }
  static T mul(T a, T b) { return a * b; }
  static T neg(T a) { return -a; }
  static T div(T a, T b, const char** err) {
    if (b == 0.0) return *err = kErrDivisionByZero, 0.0;
    return a / b;
  }
  static T mod(T a, T b, const char** err) {
    if (b == 0.0) return *err = kErrDivisionByZero, 0.0;
    return std::fmod(a, b);
  }
  // No error is reported here, so (-8)**0.5 simply yields NaN.
  static T pow(T a, T b, const char**) { return std::pow(a, b); }
  static T func(const std::string& name, T x, const char** err, bool* known);
};

// The double functions; `known` reports whether the name is one.
double doubleFunc(const std::string& n, double x, bool* known) {
  *known = true;
  // Names arrive upper-cased from `primary`. Domain problems such as SQRT(-1) or LN(0) return NaN
  // or an infinity here, with no error in double mode.
  if (n == "SGN") return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
  if (n == "NEG") return -x;
  if (n == "ABS") return std::fabs(x);
  if (n == "SQRT") return std::sqrt(x);
  if (n == "EXP") return std::exp(x);
  if (n == "LN") return std::log(x);
  if (n == "LG") return std::log10(x);
  if (n == "SIN") return std::sin(x);
  if (n == "COS") return std::cos(x);
  if (n == "TAN") return std::tan(x);
  if (n == "ASIN") return std::asin(x);
  if (n == "ACOS") return std::acos(x);
  if (n == "ATAN") return std::atan(x);
  if (n == "TRUNC") return std::trunc(x);
  if (n == "FLOOR") return std::floor(x);
  if (n == "CEIL") return std::ceil(x);
  if (n == "ROUND") return std::round(x);
  *known = false;
  return 0.0;
}

double DoubleOps::func(const std::string& name, double x, const char**, bool* known) {
  return doubleFunc(name, x, known);
}

// The rounding functions are the identity on integers, and ABS(INT64_MIN) wraps to INT64_MIN.
// Every other function runs in double and is truncated back: SQRT(10) gives 3. LN(0) gives -inf,
// and that turns into kErrDomain.
int64_t IntOps::func(const std::string& name, int64_t x, const char** err, bool* known) {
  *known = true;
  if (name == "SGN") return x > 0 ? 1 : (x < 0 ? -1 : 0);
  if (name == "NEG") return neg(x);
  if (name == "ABS") return x < 0 ? neg(x) : x;
  if (name == "TRUNC" || name == "FLOOR" || name == "CEIL" || name == "ROUND") return x;
  double d = doubleFunc(name, static_cast<double>(x), known);
  if (!*known) return 0;
  return fromDouble(d, err);
}

// ---------------------------------------------------------------- evaluator

template <class Ops>
class Evaluator {
 public:
  typedef typename Ops::T T;

  Evaluator(const std::vector<Token>& tokens, const CStrMap* vars) : mTok(tokens), mVars(vars) {}

  // The whole token list must be used up, so "1 2" is a syntax error. On error `*out` is left
  // untouched.
  const char* run(T* out) {
    T v = expr(true);
    if (mErr == nullptr && mTok[mPos].kind != Token::End) mErr = kErrSyntax;
    if (mErr != nullptr) return mErr;
    *out = v;
    return nullptr;
  }

 private:
  // Nesting guard for the recursive rules.
  struct Depth {
    // Only `expr` and `unary` take a guard, and these are the rules every nesting passes through.
    // Exceeding kMaxNesting records an error, and those two rules then return at once, unwinding
    // the recursion.
    explicit Depth(Evaluator* e) : ev(e) {
      if (++ev->mDepth > kMaxNesting && ev->mErr == nullptr) ev->mErr = kErrSyntax;
    }
    ~Depth() { --ev->mDepth; }
    Evaluator* ev;
  };

  // Comparing the length as well keeps "<" from matching a "<=" token.
  bool isOp(const char* op) const {
    const Token& t = mTok[mPos];
    return t.kind == Token::Op && t.len == std::strlen(op) && std::memcmp(t.text, op, t.len) == 0;
  }
  // Once an error is recorded nothing more is consumed, so every loop ends and the parse unwinds.
  bool accept(const char* op) {
    if (mErr != nullptr || !isOp(op)) return false;
    ++mPos;
    return true;
  }
  void expect(const char* op) {
    if (!accept(op) && mErr == nullptr) mErr = kErrSyntax;
  }
  // Errors of arithmetic count only where the value is used.
  void fail(bool live, const char* err) {
    if (live && mErr == nullptr && err != nullptr) mErr = err;
  }
  static T boolean(bool b) { return Ops::fromInt(b ? 1 : 0); }

  // Both branches are always parsed so that the token position moves past them, but only the
  // chosen branch is live. The recursion on each branch makes the operator right-associative.
  T expr(bool live) {
    Depth guard(this);
    if (mErr != nullptr) return T();
    T cond = logicalOr(live);
    if (!accept("?")) return cond;
    bool c = Ops::truth(cond);
    T a = expr(live && c);
    expect(":");
    T b = expr(live && !c);
    return c ? a : b;
  }

  // The right operand is parsed even when the left already decides the result, to consume its
  // tokens. The result is normalised to 0 or 1.
  T logicalOr(bool live) {
    T v = logicalAnd(live);
    while (accept("||")) {
      bool left = Ops::truth(v);
      T r = logicalAnd(live && !left);
      v = boolean(left || Ops::truth(r));
    }
    return v;
  }

  T logicalAnd(bool live) {
    T v = bitOr(live);
    while (accept("&&")) {
      bool left = Ops::truth(v);
      T r = bitOr(live && left);
      v = boolean(left && Ops::truth(r));
    }
    return v;
  }

  // Bitwise operands pass through `asInt`, so in double mode 2.7 | 0 gives 2, and values beyond
  // int64 saturate first.
  T bitOr(bool live) {
    T v = bitXor(live);
    while (accept("|")) v = Ops::fromInt(Ops::asInt(v) | Ops::asInt(bitXor(live)));
    return v;
  }

  T bitXor(bool live) {
    T v = bitAnd(live);
    while (accept("^")) v = Ops::fromInt(Ops::asInt(v) ^ Ops::asInt(bitAnd(live)));
    return v;
  }

  T bitAnd(bool live) {
    T v = equality(live);
    while (accept("&")) v = Ops::fromInt(Ops::asInt(v) & Ops::asInt(equality(live)));
    return v;
  }

  T equality(bool live) {
    T v = relation(live);
    while (true) {
      if (accept("=")) {
        // "=" compares for equality, exactly, in double mode too.
        v = boolean(v == relation(live));
      } else if (accept("<>")) {
        v = boolean(v != relation(live));
      } else {
        return v;
      }
    }
  }

  // Relations chain left to right: "1<2<3" is (1<2)<3, which is 1<3, giving 1.
  T relation(bool live) {
    T v = shift(live);
    while (true) {
      if (accept("<=")) {
        v = boolean(v <= shift(live));
      } else if (accept(">=")) {
        v = boolean(v >= shift(live));
      } else if (accept("<")) {
        v = boolean(v < shift(live));
      } else if (accept(">")) {
        v = boolean(v > shift(live));
      } else {
        return v;
      }
    }
  }

  // A count outside 0..63 gives an error when live, and a zero result otherwise. Parsing carries
  // on either way so the tokens are consumed. The left shift goes through uint64_t to wrap, so
  // 1<<63 gives INT64_MIN.
  T shift(bool live) {
    T v = additive(live);
    while (true) {
      bool left = false;
      if (accept("<<")) {
        left = true;
      } else if (!accept(">>")) {
        return v;
      }
      int64_t a = Ops::asInt(v);
      int64_t n = Ops::asInt(additive(live));
      if (n < 0 || n > 63) {
        fail(live, kErrShiftCount);
        v = T();
        continue;
      }
      v = Ops::fromInt(left ? static_cast<int64_t>(static_cast<uint64_t>(a) << n) : (a >> n));
    }
  }

  T additive(bool live) {
    T v = multiplicative(live);
    while (true) {
      if (accept("+")) {
        v = Ops::add(v, multiplicative(live));
      } else if (accept("-")) {
        v = Ops::sub(v, multiplicative(live));
      } else {
        return v;
      }
    }
  }

  T multiplicative(bool live) {
    T v = unary(live);
    while (true) {
      // `err` is reset on each pass, so a fault from an earlier operator is not reported again.
      const char* err = nullptr;
      if (accept("*")) {
        v = Ops::mul(v, unary(live));
      } else if (accept("/")) {
        v = Ops::div(v, unary(live), &err);
      } else if (accept("%")) {
        v = Ops::mod(v, unary(live), &err);
      } else {
        return v;
      }
      fail(live, err);
    }
  }

  // Unary minus binds looser than **, so -2**2 is -(2**2) = -4.
  T unary(bool live) {
    Depth guard(this);
    if (mErr != nullptr) return T();
    if (accept("-")) return Ops::neg(unary(live));
    if (accept("+")) return unary(live);
    if (accept("~")) return Ops::fromInt(~Ops::asInt(unary(live)));
    return power(live);
  }

  T power(bool live) {
    T base = primary(live);
    if (!accept("**")) return base;
    // The exponent is parsed by `unary`, so 2**-1 works and 2**3**2 groups as 2**(3**2) = 512.
    T exp = unary(live);
    const char* err = nullptr;
    T v = Ops::pow(base, exp, &err);
    fail(live, err);
    return v;
  }

  // Variables are looked up first, case-sensitively. Functions and constants are then matched
  // without regard to case, so "sqrt(4)" works. A variable followed by "(" returns the variable
  // and leaves "(" over, which `run` rejects.
  T primary(bool live) {
    if (mErr != nullptr) return T();
    const Token& t = mTok[mPos];
    if (t.kind == Token::Number) {
      ++mPos;
      const char* err = nullptr;
      T v = Ops::literal(t, &err);
      // Only IntOps can fail here: a literal such as 1e30 gives kErrDomain even inside a dead
      // branch.
      fail(true, err);  // a literal no integer holds is a fault of the text
      return v;
    }
    if (t.kind == Token::Name) {
      ++mPos;
      if (mVars != nullptr) {
        if (const unsigned char* bytes = mVars->Find(t.text, t.len)) return Ops::fromBytes(bytes);
      }
      std::string upper(t.text, t.len);
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (isOp("(")) {
        ++mPos;
        T arg = expr(live);
        expect(")");
        // A bad argument or a missing ")" stops the evaluation before the function is called.
        if (mErr != nullptr) return T();
        const char* err = nullptr;
        bool known = false;
        T v = Ops::func(upper, arg, &err, &known);
        if (!known) mErr = kErrUnknownName;
        fail(live, err);
        return v;
      }
      const char* err = nullptr;
      // In integer mode these truncate, so PI gives 3 and E gives 2.
      if (upper == "PI") return Ops::fromDouble(3.14159265358979323846, &err);
      if (upper == "E") return Ops::fromDouble(2.71828182845904523536, &err);
      mErr = kErrUnknownName;
      return T();
    }
    if (accept("(")) {
      T v = expr(live);
      expect(")");
      return v;
    }
    mErr = kErrSyntax;
    return T();
  }

  // `mTok` is a reference, so the token vector must outlive the evaluator.
  const std::vector<Token>& mTok;
  const CStrMap* mVars;
  size_t mPos = 0;
  int mDepth = 0;
  const char* mErr = nullptr;
};

// strnlen reads at most kMaxFormulaLength + 1 bytes, so a longer or unterminated text is refused
// as a syntax error without scanning it to its end.
template <class Ops>
const char* evaluate(const char* formula, const CStrMap* vars, typename Ops::T* result) {
  if (formula == nullptr || result == nullptr) return kErrNoFormula;
  size_t len = strnlen(formula, kMaxFormulaLength + 1);
  if (len > kMaxFormulaLength) return kErrSyntax;
  std::vector<Token> tokens;
  if (const char* err = lex(formula, formula + len, tokens)) return err;
  Evaluator<Ops> ev(tokens, vars);
  return ev.run(result);
}

}  // namespace

// ---------------------------------------------------------------- evaluators

CMathParser::CMathParser(const char*) : VarTable(nullptr) {}
CMathParser::~CMathParser() = default;

// The bool argument is ignored, and names resolve through VarTable when it is set.
const char* CMathParser::Parse(const char* formula, double* result, bool) {
  return evaluate<DoubleOps>(formula, VarTable, result);
}

CInt64MathParser::CInt64MathParser(const char*) : VarTable(nullptr) {}
CInt64MathParser::~CInt64MathParser() = default;

// Evaluates in int64_t and writes `*result` only on success.
const char* CInt64MathParser::Parse(const char* formula, long* result, bool) {
  int64_t v = 0;
  const char* err = evaluate<IntOps>(formula, VarTable, &v);
  if (err == nullptr) *result = v;
  return err;
}
