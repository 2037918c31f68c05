// CKuString and the character buffer functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/CKuString.h"
#include "framework/KuStringFunc.h"

namespace {

// Builds the std::string from GetLength, so embedded NUL bytes take part in the comparisons.
std::string S(const CKuString& s) { return std::string(s.GetString(), s.GetLength()); }

// ---------------------------------------------------------------------------
// Copy-on-write

TEST(CKuStringShare, CopySharesUntilWrite) {
  CKuString s("hello");
  CKuString t = s;
  // Copying only shares the block: both handles count as two references to the same text.
  EXPECT_EQ(s.GetRefCount(), 2u);
  EXPECT_EQ(s.GetString(), t.GetString());  // same block, no copy
  // MakeUpper on the shared t makes a private copy first, which drops both counts back to 1.
  EXPECT_TRUE(t.MakeUpper());
  EXPECT_EQ(S(s), "hello");
  EXPECT_EQ(S(t), "HELLO");
  EXPECT_EQ(s.GetRefCount(), 1u);
  EXPECT_EQ(t.GetRefCount(), 1u);
}

TEST(CKuStringShare, GetBufferZeroMakesPrivateCopyOfSameSize) {
  CKuString s(64UL);
  // The assignment keeps the 64-byte buffer, as the size check after GetBuffer shows.
  s = "abc";
  CKuString t = s;
  // GetBuffer(0) on a shared string copies into a private buffer of the current size rather than a
  // minimal one.
  char* p = s.GetBuffer(0);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, t.GetString());
  EXPECT_EQ(s.GetBufferSize(), 64u);
  EXPECT_EQ(S(s), "abc");
  p[0] = 'X';
  EXPECT_EQ(S(t), "abc");
}

TEST(CKuStringShare, EmptyOnSharedLeavesOtherIntact) {
  CKuString s("text");
  CKuString t(s);
  // Empty on a shared handle detaches it instead of clearing the common block.
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.GetLength(), 0u);
  EXPECT_STREQ(t.GetString(), "");
  EXPECT_EQ(S(s), "text");
  EXPECT_EQ(s.GetRefCount(), 1u);
}

// Every mutator run on one handle of a shared pair must leave the other as it was.
TEST(CKuStringShare, EveryMutatorIsolatesTheOtherHandle) {
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so each converts to this plain function pointer.
    void (*op)(CKuString&);
  };
  const Case cases[] = {
      {"SetAt", [](CKuString& s) { s.SetAt(0, 'z'); }},
      {"MakeLower", [](CKuString& s) { s.MakeLower(); }},
      {"MakeReverse", [](CKuString& s) { s.MakeReverse(); }},
      {"SwitchCase", [](CKuString& s) { s.SwitchCase(); }},
      {"AppendString", [](CKuString& s) { s.AppendString("++"); }},
      {"PrependChar", [](CKuString& s) { s.PrependChar('<'); }},
      {"InsertString", [](CKuString& s) { s.InsertString("mid", 2); }},
      {"RemoveIndex", [](CKuString& s) { s.RemoveIndex(1); }},
      {"Delete", [](CKuString& s) { s.Delete(0, 3); }},
      {"RemoveString", [](CKuString& s) { s.RemoveString("B"); }},
      {"ReplaceChar", [](CKuString& s) { s.Replace('A', 'q'); }},
      {"ReplaceText", [](CKuString& s) { s.Replace("Bc", "long text"); }},
      {"TrimLeft", [](CKuString& s) { s.TrimLeft('A'); }},
      {"TrimRight", [](CKuString& s) { s.TrimRight('d'); }},
      {"Format", [](CKuString& s) { s.Format("%d", 42); }},
      {"AssignText", [](CKuString& s) { s = "other"; }},
      {"PlusEqualsChar", [](CKuString& s) { s += 'x'; }},
      {"GetBufferSetLength", [](CKuString& s) { s.GetBufferSetLength(3); }},
      {"ToIntHex", [](CKuString& s) { s.ToInt(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text holds something for every operation to act on: 'A', "B", "Bc", 'd' and a
    // hexadecimal part.
    CKuString a("ABcd 0x1");
    CKuString b = a;
    c.op(b);
    EXPECT_EQ(S(a), "ABcd 0x1");
    EXPECT_EQ(a.GetLength(), 8u);
  }
}

TEST(CKuStringShare, SelfAssignmentAndSelfAppend) {
  CKuString s("ab");
  // Self-assignment must neither lose the text nor leave an extra reference.
  s = s;
  EXPECT_EQ(S(s), "ab");
  EXPECT_EQ(s.GetRefCount(), 1u);
  // The source of the append is the same buffer that grows.
  s += s;
  EXPECT_EQ(S(s), "abab");
  s.AppendString(s.GetString() + 1);  // argument points into the buffer that grows
  EXPECT_EQ(S(s), "ababbab");
  // Assigning from the tail of its own buffer: "ababbab" from index 2 is "abbab".
  s = s.GetString() + 2;
  EXPECT_EQ(S(s), "abbab");
  // Both arguments point into the buffer that Format rewrites; the result still holds two copies
  // of the old text.
  s.Format("%s-%s", s.GetString(), s.GetString());
  EXPECT_EQ(S(s), "abbab-abbab");
}

TEST(CKuStringShare, HeapHandleIsMallocBacked) {
  CKuString* p = new CKuString("heap");
  ASSERT_NE(p, nullptr);
  CKuString copy = *p;
  // After delete the copy is the only holder, so its count is 1.
  delete p;
  EXPECT_EQ(S(copy), "heap");
  EXPECT_EQ(copy.GetRefCount(), 1u);
  CKuString* arr = new CKuString[3];
  arr[1] = "x";
  delete[] arr;
}

// ---------------------------------------------------------------------------
// Construction and raw buffer

TEST(CKuStringBuffer, Constructors) {
  CKuString fromNull(static_cast<const char*>(nullptr));
  EXPECT_STREQ(fromNull.GetString(), "");
  EXPECT_EQ(fromNull.GetLength(), 0u);

  // The size counts the terminator: 5 bytes hold 4 'x' characters.
  CKuString fill('x', 5UL);
  EXPECT_EQ(S(fill), "xxxx");
  EXPECT_EQ(fill.GetBufferSize(), 5u);

  // A NUL fill ends the text at once, so the length is 0.
  CKuString nulFill('\0', 4UL);
  EXPECT_EQ(nulFill.GetLength(), 0u);

  CKuString zero(0UL);  // still a terminated, one-byte buffer
  EXPECT_EQ(zero.GetBufferSize(), 1u);
  EXPECT_STREQ(zero.GetString(), "");
  CKuString zeroFill('y', 0UL);
  EXPECT_EQ(zeroFill.GetBufferSize(), 1u);
  EXPECT_STREQ(zeroFill.GetString(), "");
}

TEST(CKuStringBuffer, ReleaseBufferClampsCount) {
  struct Case {
    const char* name;
    int n;
    const char* want;
  };
  // The buffer holds 8 bytes, so at most 7 characters are kept: 8 and 1000 both give "abcdefg",
  // and a negative count is treated as 0.
  const Case cases[] = {
      {"within", 3, "abc"},
      {"atSize", 8, "abcdefg"},
      {"aboveSize", 1000, "abcdefg"},
      {"negative", -5, ""},
      {"zero", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(8UL);
    char* p = s.GetBuffer(0);
    std::memcpy(p, "abcdefgh", 8);  // fills the whole buffer, no terminator
    s.ReleaseBuffer(c.n);
    EXPECT_EQ(S(s), c.want);
    EXPECT_EQ(s.GetLength(), std::strlen(c.want));
  }
}

TEST(CKuStringBuffer, GetBufferSetLength) {
  CKuString s("abcdef");
  // GetBufferSetLength sets the exact size and does not keep the old text: the length is 0
  // afterwards.
  char* p = s.GetBufferSetLength(4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.GetBufferSize(), 4u);
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_EQ(s.GetBufferSetLength(4), p);  // same size: unchanged
  // Size 0 still yields a one-byte buffer for the terminator.
  EXPECT_NE(s.GetBufferSetLength(0), nullptr);
  EXPECT_EQ(s.GetBufferSize(), 1u);

  CKuString a("shared");
  CKuString b = a;
  // On a shared string the call detaches, leaving a untouched with a count of 1.
  ASSERT_NE(b.GetBufferSetLength(10), nullptr);
  EXPECT_EQ(S(a), "shared");
  EXPECT_EQ(a.GetRefCount(), 1u);
}

TEST(CKuStringBuffer, GetBufferGrowsExactlyAndKeepsText) {
  CKuString s("abc");
  char* p = s.GetBuffer(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s.GetBufferSize(), 100u);
  EXPECT_EQ(S(s), "abc");
  s.AppendString("d");
  EXPECT_EQ(s.GetBufferSize(), 100u);  // never shrinks, no reserve beyond need
  CKuString t("xy");
  t.AppendString("z");
  // "xy" sits in 3 bytes; one more character needs exactly 4, with nothing reserved beyond that.
  EXPECT_EQ(t.GetBufferSize(), 4u);
}

// ---------------------------------------------------------------------------
// Access and searches

TEST(CKuStringAccess, IndexesOutsideTheTextGiveZero) {
  CKuString s("ab");
  EXPECT_EQ(s.GetAt(1), 'b');
  EXPECT_EQ(s.GetAt(2), 0);
  EXPECT_EQ(s[5], 0);
  // A negative index gives 0 as well.
  EXPECT_EQ(s[-1], 0);
  CKuString e;
  EXPECT_EQ(e.GetAt(0), 0);
  // Index 2 equals the length, so SetAt and RemoveIndex refuse it.
  EXPECT_FALSE(s.SetAt(2, 'x'));
  EXPECT_FALSE(s.RemoveIndex(2));
}

TEST(CKuStringSearch, Table) {
  struct Case {
    const char* name;
    const char* text;
    int (*op)(const CKuString&);
    int want;
  };
  // Searches starting at or past the end, or at a negative index, give -1, as do empty, null and
  // NUL targets. SubStringCount counts overlapping matches: "aa" occurs in "aaaa" at 0, 1 and 2.
  const Case cases[] = {
      {"findChar", "hello", [](const CKuString& s) { return s.Find('l'); }, 2},
      {"findCharAbsent", "hello", [](const CKuString& s) { return s.Find('z'); }, -1},
      {"findNul", "hello", [](const CKuString& s) { return s.Find('\0'); }, -1},
      {"findCharEmpty", "", [](const CKuString& s) { return s.Find('a'); }, -1},
      {"findCharFrom", "hello", [](const CKuString& s) { return s.Find('l', 3UL); }, 3},
      {"findCharFromEnd", "hello", [](const CKuString& s) { return s.Find('o', 5UL); }, -1},
      {"reverseFind", "hello", [](const CKuString& s) { return s.ReverseFind('l'); }, 3},
      {"reverseFindNul", "hello", [](const CKuString& s) { return s.ReverseFind('\0'); }, -1},
      {"findText", "abcabc", [](const CKuString& s) { return s.Find("bc", 0); }, 1},
      {"findTextFrom", "abcabc", [](const CKuString& s) { return s.Find("bc", 2); }, 4},
      {"findTextEmpty", "abc", [](const CKuString& s) { return s.Find("", 0); }, -1},
      {"findTextNull", "abc", [](const CKuString& s) { return s.Find(static_cast<const char*>(nullptr), 0); }, -1},
      {"findTextStartPastEnd", "abc", [](const CKuString& s) { return s.Find("c", 3); }, -1},
      {"findTextNegative", "abc", [](const CKuString& s) { return s.Find("a", -1); }, -1},
      {"findTextLongerThanRest", "abc", [](const CKuString& s) { return s.Find("cde", 2); }, -1},
      {"charCount", "banana", [](const CKuString& s) { return s.CharCount('a'); }, 3},
      {"charCountEmpty", "", [](const CKuString& s) { return s.CharCount('a'); }, 0},
      {"subStringOverlap", "aaaa", [](const CKuString& s) { return s.SubStringCount("aa"); }, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    EXPECT_EQ(c.op(s), c.want);
  }
}

// ---------------------------------------------------------------------------
// Changes in place

TEST(CKuStringEdit, ReplaceTextTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* from;
    const char* to;
    const char* want;
    int count;
  };
  // For "aaaa" the two pairs each become "a", giving "aa" after 2 replacements; an empty old or
  // new text is refused with a count of 0.
  const Case cases[] = {
      // A replacement creates a new match with the following character: the
      // result is longer than the count in the original text predicts.
      {"growCreatesNewMatch", "abb", "ab", "xxa", "xxxxa", 2},
      {"shrinkRescans", "aaaa", "aa", "a", "aa", 2},
      {"sameLength", "a-b-c", "-", "+", "a+b+c", 2},
      {"grow", "x.y.z", ".", "::", "x::y::z", 2},
      {"none", "abc", "zz", "y", "abc", 0},
      {"whole", "abc", "abc", "", "abc", 0},  // an empty replacement is refused
      {"emptyOld", "abc", "", "y", "abc", 0},
      {"growAtEnd", "ab", "b", "bbbb", "abbbb", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count);
    EXPECT_EQ(S(s), c.want);
    EXPECT_EQ(s.GetLength(), std::strlen(c.want));
    // The buffer always keeps room for the terminator after the text.
    EXPECT_LT(s.GetLength(), s.GetBufferSize());
  }
  // Many lengthening replacements: the buffer grows step by step.
  std::string many(300, 'a');
  std::string grown;
  for (int i = 0; i < 300; ++i) grown += "bcd";
  CKuString m(many.c_str());
  // 300 replacements make 900 characters in a buffer of exactly 901 bytes.
  EXPECT_EQ(m.Replace("a", "bcd"), 300);
  EXPECT_EQ(S(m), grown);
  EXPECT_EQ(m.GetBufferSize(), grown.size() + 1);

  CKuString empty;
  EXPECT_EQ(empty.Replace("a", "b"), 0);
  CKuString nul("abc");
  EXPECT_EQ(nul.Replace(static_cast<const char*>(nullptr), "b"), 0);
  // Replacing with '\0' is refused and counts nothing.
  EXPECT_EQ(nul.Replace('a', '\0'), 0);
  EXPECT_EQ(nul.Replace('b', 'x'), 1);
  EXPECT_EQ(S(nul), "axc");
}

TEST(CKuStringEdit, RemoveTable) {
  struct Case {
    const char* name;
    const char* text;
    const char* sub;
    const char* want;
    int count;
  };
  // Removing "ab" from "aabb" leaves "ab", which is removed too: 2 removals and an empty result.
  const Case cases[] = {
      {"cascade", "aabb", "ab", "", 2},
      {"simple", "a-b-c", "-", "abc", 2},
      {"absent", "abc", "x", "abc", 0},
      {"empty", "abc", "", "abc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    EXPECT_EQ(s.RemoveString(c.sub), c.count);
    EXPECT_EQ(S(s), c.want);
  }
  CKuString s("a.b.c");
  EXPECT_EQ(s.RemoveChar('.'), 2);
  EXPECT_EQ(s.RemoveChar('\0'), 0);
  EXPECT_EQ(S(s), "abc");
  s.Delete(1, 10);  // fewer removed at the end of the text
  EXPECT_EQ(S(s), "a");
  // A negative start removes nothing.
  s.Delete(-1, 1);
  EXPECT_EQ(S(s), "a");
}

TEST(CKuStringEdit, InsertAppendPrepend) {
  CKuString s("ace");
  EXPECT_TRUE(s.InsertChar('b', 1));
  // "ace" becomes "abce" after the char insert, then "d" goes to index 3, giving "abcde".
  EXPECT_TRUE(s.InsertString("d", 3));
  EXPECT_EQ(S(s), "abcde");
  EXPECT_TRUE(s.InsertString("!", 5));  // at the end: appends
  // Index 7 lies past the length of 6, so the insert fails.
  EXPECT_FALSE(s.InsertString("?", 7));
  // A zero count, an empty text, a NUL character and a null pointer are each refused and change
  // nothing.
  EXPECT_FALSE(s.InsertStringEx("x", 0, 0));
  EXPECT_FALSE(s.InsertString("", 0));
  EXPECT_FALSE(s.AppendChar('\0'));
  EXPECT_FALSE(s.AppendString(nullptr));
  EXPECT_EQ(S(s), "abcde!");
  // Only the first 2 characters "xy" are appended and the first 1 character "1" is prepended.
  EXPECT_TRUE(s.AppendStringEx("xyz", 2));
  EXPECT_TRUE(s.PrependStringEx("123", 1));
  EXPECT_EQ(S(s), "1abcde!xy");
  CKuString r("_");
  // "_" plus "abc" reversed gives "_cba"; "xy" reversed in front gives "yx_cba"; the first two
  // characters of "123", reversed to "21", go in at index 1: "y21x_cba".
  EXPECT_TRUE(r.ReverseAppendString("abc"));
  EXPECT_TRUE(r.ReversePrependString("xy"));
  EXPECT_TRUE(r.ReverseInsertStringEx("123", 1, 2));
  EXPECT_EQ(S(r), "y21x_cba");
  // A limited count never reads past an unterminated source.
  const char raw[3] = {'p', 'q', 'r'};
  CKuString u("");
  EXPECT_TRUE(u.AppendStringEx(raw, 3));
  EXPECT_EQ(S(u), "pqr");
}

TEST(CKuStringEdit, PlusEqualsNulCountsAsCharacter) {
  CKuString s("ab");
  // Unlike AppendChar, which refuses '\0', += stores it and counts it in the length.
  s += '\0';
  EXPECT_EQ(s.GetLength(), 3u);
  CKuString e;
  e += '\0';
  EXPECT_EQ(e.GetLength(), 1u);
  CKuString t;
  t += CKuString("shared");
  EXPECT_EQ(S(t), "shared");
  // Chained + accepts CKuString, text and char operands in any mix.
  CKuString u = CKuString("a") + "b" + 'c' + CKuString("d");
  EXPECT_EQ(S(u), "abcd");
}

TEST(CKuStringEdit, Trim) {
  struct Case {
    const char* name;
    const char* text;
    bool right;
    const char* want;
    bool result;
  };
  // TrimRight returns false when nothing is left and true otherwise; TrimLeft also removes tabs
  // and line ends.
  const Case cases[] = {
      {"rightCrLf", "  x\r\n", true, "  x", true},
      {"rightAll", "   ", true, "", false},
      {"rightEmpty", "", true, "", false},
      {"leftOne", " x ", false, "x ", true},
      {"leftAll", " \t\r\n", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    if (c.right)
      EXPECT_EQ(s.TrimRight(), c.result);
    else
      s.TrimLeft();
    EXPECT_EQ(S(s), c.want);
  }
  CKuString s("xxaxx");
  s.TrimLeft('x');
  EXPECT_TRUE(s.TrimRight('x'));
  EXPECT_EQ(S(s), "a");
  // Trimming '\0' leaves the text as it is.
  s.TrimLeft('\0');
  EXPECT_EQ(S(s), "a");
}

// ---------------------------------------------------------------------------
// Extraction

TEST(CKuStringExtract, MidLeftRight) {
  CKuString s("abcdef");
  EXPECT_EQ(S(s.Mid(2, 10)), "");  // beyond the end: nothing
  EXPECT_EQ(S(s.Mid(2)), "cdef");
  EXPECT_EQ(S(s.Mid(2, 2)), "cd");
  EXPECT_EQ(S(s.Mid(6, 1)), "");
  EXPECT_EQ(S(s.Mid(1, 0)), "");
  // This count gives the whole text, while Mid(2, 10) above gives nothing.
  EXPECT_EQ(S(s.Mid(0, 0xFFFFFFFFUL)), "abcdef");
  CKuString abc("abc");
  CKuString left = abc.Left(10);
  EXPECT_EQ(left.GetString(), abc.GetString());  // whole string: shared block
  EXPECT_EQ(S(abc.Mid(3, 1)), "");
  EXPECT_EQ(S(abc.Left(2)), "ab");
  EXPECT_EQ(S(abc.Right(2)), "bc");
  // A zero count gives an empty result.
  EXPECT_EQ(S(abc.Right(0)), "");
}

TEST(CKuStringExtract, Tokenize) {
  struct Step {
    const char* token;
    int pos;
  };
  struct Case {
    const char* name;
    const char* text;
    const char* delims;
    std::vector<Step> steps;
  };
  // After each call pos is one past the end of the token: in "a,,b", "a" ends at 1, so pos is 2;
  // "b" ends at 4, so pos is 5. No further token gives "" and pos -1.
  const Case cases[] = {
      {"doubleDelimiter", "a,,b", ",", {{"a", 2}, {"b", 5}, {"", -1}}},
      {"leadingDelims", ",,x", ",", {{"x", 4}, {"", -1}}},
      {"onlyDelims", ",,,", ",", {{"", -1}}},
      {"emptyDelims", "abc", "", {{"", -1}}},
      {"emptyText", "", ",", {{"", -1}}},
      {"twoDelims", "a b;c", " ;", {{"a", 2}, {"b", 4}, {"c", 6}, {"", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    CKuString d(c.delims);
    int pos = 0;
    for (const Step& step : c.steps) {
      CKuString tok = s.Tokenize(d, pos);
      EXPECT_EQ(S(tok), step.token);
      EXPECT_EQ(pos, step.pos);
    }
  }
  CKuString s("abc");
  // A negative start or one past the text gives an empty token and sets pos to -1.
  int pos = -3;
  EXPECT_EQ(S(s.Tokenize(CKuString(","), pos)), "");
  EXPECT_EQ(pos, -1);
  pos = 100;
  EXPECT_EQ(S(s.Tokenize(CKuString(","), pos)), "");
  EXPECT_EQ(pos, -1);
}

// ---------------------------------------------------------------------------
// Formatting and conversion

TEST(CKuStringFormat, Table) {
  CKuString s("old");
  // Format with an empty result returns false yet still empties the string, while a null format
  // keeps the old text.
  EXPECT_FALSE(s.Format("%s", ""));
  EXPECT_EQ(s.GetLength(), 0u);
  EXPECT_STREQ(s.GetString(), "");

  CKuString u("keep");
  EXPECT_FALSE(u.Format(nullptr));
  EXPECT_EQ(S(u), "keep");

  CKuString n;
  EXPECT_TRUE(n.Format("%d-%s-%.2f", 7, "x", 1.5));
  EXPECT_EQ(S(n), "7-x-1.50");

  std::string big(5000, 'q');
  CKuString b;
  EXPECT_TRUE(b.Format("<%s>", big.c_str()));  // no length limit
  // 5000 characters plus the two angle brackets.
  EXPECT_EQ(b.GetLength(), 5002u);

  CKuString a("mid");
  EXPECT_TRUE(a.FormatAppend("%d", 1));
  EXPECT_TRUE(a.FormatPrepend("%c", '>'));
  // An empty result is refused and leaves ">mid1" unchanged.
  EXPECT_FALSE(a.FormatAppend("%s", ""));
  EXPECT_EQ(S(a), ">mid1");
}

TEST(CKuStringConvert, ToIntTable) {
  struct Case {
    const char* name;
    const char* text;
    int want;
    const char* after;  // ToInt() upper-cases a hexadecimal text in place
  };
  // 0xFFFFFFFF has every bit set, so as an int it reads -1; "12abc" stops at the first non-digit.
  const Case cases[] = {
      {"hex", "0x1f", 31, "0X1F"},
      {"hexUpper", "0XFF", 255, "0XFF"},
      {"negative", " -7", -7, " -7"},
      {"trailing", "12abc", 12, "12abc"},
      {"badHex", "0xZZ", 0, "0XZZ"},
      {"empty", "", 0, ""},
      {"word", "abc", 0, "abc"},
      {"fullHex", "0xFFFFFFFF", -1, "0XFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CKuString s(c.text);
    CKuString keep = s;
    EXPECT_EQ(s.ToInt(), c.want);
    EXPECT_EQ(S(s), c.after);
    EXPECT_EQ(S(keep), c.text);  // the upper-casing does not reach a shared copy
    bool failed = true;
    CKuString t(c.text);
    EXPECT_EQ(t.ToInt(failed), c.want);
    // The flag is cleared for every case but badHex, even for "" and "abc", which also give 0.
    EXPECT_EQ(failed, std::string(c.name) == "badHex");
    // The overload with the flag leaves the text as it was, hexadecimal or not.
    EXPECT_EQ(S(t), c.text);
  }
}

TEST(CKuStringConvert, ToDouble) {
  EXPECT_DOUBLE_EQ(CKuString("2.5e3").ToDouble(), 2500.0);
  // Leading spaces are skipped and conversion stops at the first character that is not part of the
  // number.
  EXPECT_DOUBLE_EQ(CKuString(" -0.25x").ToDouble(), -0.25);
  EXPECT_DOUBLE_EQ(CKuString("x").ToDouble(), 0.0);
}

// ---------------------------------------------------------------------------
// Comparison

TEST(CKuStringCompare, Table) {
  CKuString empty;
  EXPECT_TRUE(empty == "");
  // A null pointer compares equal to the empty string.
  EXPECT_TRUE(empty == static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty == CKuString(""));
  EXPECT_FALSE(empty == 'a');
  // Comparing with a char needs the text to be exactly that one character.
  EXPECT_FALSE(CKuString("ab") == 'a');
  EXPECT_TRUE(CKuString("a") == 'a');
  EXPECT_TRUE(CKuString("abc") == "abc");
  EXPECT_FALSE(CKuString("abc") == "ABC");
  EXPECT_FALSE(CKuString("abc") == "abcd");
  EXPECT_TRUE(CKuString("abc") != CKuString("abd"));
  EXPECT_TRUE(CKuString("x") != 'y');
}

// ---------------------------------------------------------------------------
// RC4

TEST(CKuStringCrypt, KnownVectorAndRoundTrip) {
  // RC4 test vector: key "Key", plaintext "Plaintext".
  const unsigned char want[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
  CKuString s("Plaintext");
  ASSERT_TRUE(s.Encrypt(CKuString("Key")));
  // The ciphertext has the same length as the plaintext.
  ASSERT_EQ(s.GetLength(), sizeof want);
  EXPECT_EQ(std::memcmp(s.GetString(), want, sizeof want), 0);
  // Decrypting with the same key restores the plaintext.
  EXPECT_TRUE(s.Decrypt(CKuString("Key")));
  EXPECT_EQ(S(s), "Plaintext");

  // Longer than the 256-byte table the keystream was once held in.
  std::string longText(1000, 'L');
  CKuString l(longText.c_str());
  ASSERT_TRUE(l.Encrypt(CKuString("secret")));
  EXPECT_EQ(l.GetLength(), 1000u);
  ASSERT_TRUE(l.Decrypt(CKuString("secret")));
  EXPECT_EQ(S(l), longText);

  CKuString out("x");
  // With an empty key EncryptDecrypt fails and leaves out empty.
  EXPECT_FALSE(CKuString::EncryptDecrypt(out, CKuString("t"), CKuString("")));
  EXPECT_EQ(out.GetLength(), 0u);
  CKuString keep("keep");
  EXPECT_FALSE(keep.Encrypt(CKuString("")));
  // A failed Encrypt leaves the text as it was.
  EXPECT_EQ(S(keep), "keep");
}

// ---------------------------------------------------------------------------
// Character buffer functions

TEST(KuStringFunc, CopyAndInsert) {
  char buf[16] = "zzzz";
  // A zero count writes only the terminator and reports failure; a null source leaves the buffer
  // untouched.
  EXPECT_FALSE(CKuStringCopy(buf, "abc", 0));
  EXPECT_STREQ(buf, "");
  std::memcpy(buf, "zzzz", 5);
  EXPECT_FALSE(CKuStringCopy(buf, nullptr, 2));
  EXPECT_STREQ(buf, "zzzz");
  // Only the first 3 characters are copied, then the buffer is terminated.
  EXPECT_TRUE(CKuStringCopy(buf, "abcdef", 3));
  EXPECT_STREQ(buf, "abc");
  EXPECT_TRUE(CKuStringCopyRev(buf, "xyz", 3));
  EXPECT_STREQ(buf, "zyx");
  EXPECT_TRUE(CKuStringCopyRev(buf, buf, 2));  // the same buffer: "zy" reversed in place
  EXPECT_STREQ(buf, "yz");
  EXPECT_FALSE(CKuStringCopyRev(buf, "xyz", 0));  // terminator only
  EXPECT_STREQ(buf, "");

  char ins[16] = "ace";
  EXPECT_TRUE(CKuStringInsert(ins, 3, 3, "gh", 2, false));  // pos == len appends
  EXPECT_STREQ(ins, "acegh");
  // Position 6 lies past the length of 5, so the insert fails and the buffer keeps its text.
  EXPECT_FALSE(CKuStringInsert(ins, 5, 6, "x", 1, false));
  EXPECT_STREQ(ins, "acegh");
  // With the last argument true the inserted text is reversed: "db" becomes "bd" at index 1,
  // giving "abdcegh".
  EXPECT_TRUE(CKuStringInsert(ins, 5, 1, "db", 2, true));
  EXPECT_STREQ(ins, "abdcegh");
  EXPECT_FALSE(CKuCharInsert(ins, 0, 'x'));
  // Removes index 2 of the 7-character text, the 'd', leaving "abcegh".
  EXPECT_TRUE(CKuRemoveIndex(ins, 7, 2));
  EXPECT_STREQ(ins, "abcegh");
  // Index 6 equals the length of 6, so nothing is removed.
  EXPECT_FALSE(CKuRemoveIndex(ins, 6, 6));
}

TEST(KuStringFunc, FindAndCount) {
  unsigned long pos = 7;
  // A null text leaves pos untouched, an absent target sets it to ~0UL, and a match sets it to the
  // match's index.
  EXPECT_FALSE(CKuFindString(nullptr, "a", pos));
  EXPECT_EQ(pos, 7u);
  EXPECT_FALSE(CKuFindString("abc", "z", pos));
  EXPECT_EQ(pos, ~0UL);
  EXPECT_TRUE(CKuFindString("abcabc", "ca", pos));
  EXPECT_EQ(pos, 2u);
  EXPECT_TRUE(CKuFindChar("hello", 'l', pos));
  EXPECT_EQ(pos, 2u);
  EXPECT_FALSE(CKuFindChar("hello", '\0', pos));
  // With a length argument only that many leading characters are searched: "he" holds no 'l', and
  // "ban" holds one 'a'.
  EXPECT_FALSE(CKuFindChar("hello", 2, 'l', pos));
  EXPECT_EQ(CKuSubStringCount("aaaa", "aa"), 3u);
  EXPECT_EQ(CKuCharCount("banana", 3, 'a'), 1u);
}

TEST(KuStringFunc, ReplaceAndRemove) {
  char buf[32] = "abb";
  // The same case as growCreatesNewMatch for CKuString: 2 replacements turn "abb" into "xxxxa".
  EXPECT_EQ(CKuStringReplace(buf, 3, "ab", 2, "xxa", 3), 2u);
  EXPECT_STREQ(buf, "xxxxa");
  char rem[16] = "aabb";
  EXPECT_EQ(CKuStringRemove(rem, 4, "ab", 2), 2u);
  EXPECT_STREQ(rem, "");
  char cr[16] = "a.b.c";
  EXPECT_EQ(CKuCharReplace(cr, 5, '.', '/'), 2u);
  // The last argument limits the replacements: only the first '/' becomes '-'.
  EXPECT_EQ(CKuCharReplace(cr, '/', '-', 1), 1u);
  EXPECT_STREQ(cr, "a-b/c");
}

TEST(KuStringFunc, CharacterClasses) {
  EXPECT_TRUE(CKuIsCharSpace(' '));
  // Only the space character counts; tab and line ends do not.
  EXPECT_FALSE(CKuIsCharSpace('\t'));
  EXPECT_FALSE(CKuIsCharSpace('\n'));
  EXPECT_FALSE(CKuIsCharSpace('\r'));
  EXPECT_TRUE(CKuIsCharAlpha('q'));
  EXPECT_FALSE(CKuIsCharAlpha('1'));
  EXPECT_TRUE(CKuIsCharAlphaNumeric('7'));
  EXPECT_FALSE(CKuIsCharInString('\0', "abc"));
  EXPECT_FALSE(CKuIsCharInString('a', ""));
  EXPECT_TRUE(CKuIsCharInString('b', "abc"));
  EXPECT_EQ(CKuSwitchCharCase('a'), 'A');
  EXPECT_EQ(CKuSwitchCharCase('Z'), 'z');
  EXPECT_EQ(CKuUpperChar('1'), '1');
  // "aab" starts with 2 characters from "a" and has 2 characters before its first 'b'.
  EXPECT_EQ(CKuStringSpanIncluding("aab", "a"), 2u);
  EXPECT_EQ(CKuStringSpanExcluding("aab", "b"), 2u);
  EXPECT_TRUE(CKuStringEquality("ab", 2, "abc", 2));
  // The lengths are compared as well: 2 against 3 is unequal although the first two characters
  // match.
  EXPECT_FALSE(CKuStringEquality("ab", 2, "abc", 3));
  // A null pointer has length 0.
  EXPECT_EQ(CKuStringLen(nullptr), 0u);
}

}  // namespace
