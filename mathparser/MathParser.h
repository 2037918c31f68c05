// Formula evaluator for GenICam formula nodes (SwissKnife, Converter and
// their integer forms).
//
// Grammar, lowest precedence first:
//   expr    := or ( '?' expr ':' expr )?
//   or      := and ( '||' and )*          and := bitor ( '&&' bitor )*
//   bitor   := xor ( '|' xor )*           xor := bitand ( '^' bitand )*
//   bitand  := eq ( '&' eq )*             eq  := rel ( ('=' | '<>') rel )*
//   rel     := shift ( ('<' | '>' | '<=' | '>=') shift )*
//   shift   := add ( ('<<' | '>>') add )*
//   add     := mul ( ('+' | '-') mul )*   mul := unary ( ('*' | '/' | '%') unary )*
//   unary   := ('-' | '+' | '~') unary | power
//   power   := primary ( '**' unary )?
//   primary := number | 0x-hex | PI | E | variable | FUNC '(' expr ')' | '(' expr ')'
// Functions: SGN NEG ABS SQRT EXP LN LG SIN COS TAN ASIN ACOS ATAN TRUNC
// FLOOR CEIL ROUND.  Only the chosen branch of '?:' is evaluated, so a
// guarded division such as "(A=0) ? 0 : B/A" does not fail.
//
// Every error is one of the static texts below; they stay valid after the
// evaluator is gone.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace mathparser {
extern const char* const kErrNoFormula;      // null formula
extern const char* const kErrSyntax;         // malformed, too long or nested too deep
extern const char* const kErrUnknownName;    // variable or function not known
extern const char* const kErrDivisionByZero;
extern const char* const kErrOverflow;       // INT64_MIN / -1 and INT64_MIN % -1
extern const char* const kErrShiftCount;     // shift count outside 0-63
extern const char* const kErrDomain;         // a function result that no integer holds

// Longest formula text, in bytes, and deepest nesting of sub-expressions.
constexpr size_t kMaxFormulaLength = 16384;
constexpr int kMaxNesting = 64;
}  // namespace mathparser

// Variable table: names with 8 bytes each (a 64-bit integer or a double, as
// the evaluator expects).  AddString copies the 8 bytes at once; adding a
// name that is already there replaces its bytes.
class CStrMap {
 public:
  CStrMap(int extraBytes = 8, int dupLevel = 0);
  ~CStrMap();
  // The index refers to the names held in the list.
  CStrMap(const CStrMap&) = delete;
  CStrMap& operator=(const CStrMap&) = delete;

  void AddString(const char* name, void* value);
  // The 8 bytes of variable `name` (length `len`), or null.
  const unsigned char* Find(const char* name, size_t len) const;
  size_t Count() const { return mEntries.size(); }

 private:
  // The variables in the order they were added.  A deque, so that adding one
  // never moves the names the index refers to.
  std::deque<std::pair<std::string, std::array<unsigned char, 8>>> mEntries;
  // Name -> position in mEntries.  A description may give one formula many
  // thousand variables: a scan of the list per add or look-up made building
  // the table quadratic.  A tree rather than a hash, so that names chosen to
  // collide cannot bring the scan back.
  std::map<std::string_view, size_t> mIndex;
};

class CMathParser {
 public:
  explicit CMathParser(const char* unused = nullptr);
  ~CMathParser();  // leaves VarTable alone: the caller owns it

  // Evaluates `formula` with the variables of VarTable; null and *result on
  // success, else an error text.  `flag` is accepted and not used.
  const char* Parse(const char* formula, double* result, bool flag);

  CStrMap* VarTable;
};

class CInt64MathParser {
 public:
  explicit CInt64MathParser(const char* unused = nullptr);
  ~CInt64MathParser();

  const char* Parse(const char* formula, long* result, bool flag);

  CStrMap* VarTable;
};
