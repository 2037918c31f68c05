// Character buffer functions behind CKuString.
#include "framework/KuStringFunc.h"

#include <cstdio>
#include <cstring>

namespace {

// First occurrence of sub[0, subLen) in text[from, len), or -1.  Bounded by the
// recorded length rather than by a terminator, so a text that holds a NUL
// character is never read past its end.
long findBounded(const char* text, unsigned long len, unsigned long from, const char* sub, unsigned long subLen) {
  // Rejects an empty needle and a start past the end; len - from < subLen also rejects a needle
  // longer than what is left, e.g. len 5, from 3, subLen 3 gives 2 < 3 and returns -1.
  if (subLen == 0 || from > len || len - from < subLen) return -1;
  // memmem compares raw bytes, so a NUL inside the range is matched like any other byte.
  const void* hit = memmem(text + from, len - from, sub, subLen);
  return hit ? static_cast<const char*>(hit) - text : -1;
}

}  // namespace

// A null text counts as length 0 rather than being passed to strlen.
unsigned long CKuStringLen(const char* text) { return text ? std::strlen(text) : 0; }

bool CKuStringCopy(char* dst, const char* src, unsigned long n) {
  if (!dst || !src) return false;
  // With n == 0 the destination still becomes an empty string, but the call reports false, which
  // also keeps CKuStringCopyRev from reversing.
  if (n == 0) {
    dst[0] = 0;
    return false;
  }
  // memmove lets src overlap dst; dst needs n + 1 bytes for the terminator.
  std::memmove(dst, src, n);
  dst[n] = 0;
  return true;
}

// Copy first, then reverse in place: correct also when the ranges overlap.
bool CKuStringCopyRev(char* dst, const char* src, unsigned long n) {
  return CKuStringCopy(dst, src, n) && CKuStringReverse(dst, n);
}

bool CKuStringInsert(char* buf, unsigned long len, unsigned long pos, const char* text, unsigned long n,
                     bool reverse) {
  // pos == len is allowed and appends; buf must hold len + n + 1 bytes.
  if (!buf || !text || n == 0 || pos > len) return false;
  // Shifts the tail first so the new bytes land in the gap; the old terminator is not moved but
  // rewritten at len + n below.
  std::memmove(buf + pos + n, buf + pos, len - pos);
  if (reverse) {
    // Reverse writes text back to front: "abc" inserted at pos 0 yields "cba".
    for (unsigned long i = 0; i < n; ++i) buf[pos + i] = text[n - 1 - i];
  } else {
    std::memcpy(buf + pos, text, n);
  }
  buf[len + n] = 0;
  return true;
}

bool CKuCharInsert(char*, unsigned long, char) { return false; }

// Removing index 1 of "abc" (len 3) moves one byte ("c") left and writes the terminator at 2,
// giving "ac".
bool CKuRemoveIndex(char* buf, unsigned long len, unsigned long i) {
  if (!buf || i >= len) return false;
  std::memmove(buf + i, buf + i + 1, len - i - 1);
  buf[len - 1] = 0;
  return true;
}

bool CKuFormatStringV(char* buf, unsigned long size, const char* fmt, va_list args) {
  if (!buf || !fmt) return false;
  // vsnprintf returns the full length it wanted, so a cut result still reports true; only an error
  // or an empty result gives false.
  return std::vsnprintf(buf, size, fmt, args) > 0;
}

unsigned long format_size(const char* fmt, va_list args) {
  if (!fmt) return 0;
  // One byte is enough: vsnprintf writes at most the terminator and still returns the length the
  // full text needs.
  char scratch[1];
  va_list copy;
  // Formats from a copy so that the caller's args stay usable for a later formatting call.
  va_copy(copy, args);
  int n = std::vsnprintf(scratch, sizeof scratch, fmt, copy);
  va_end(copy);
  // Length without terminator; 0 covers both an empty result and a formatting error.
  return n > 0 ? static_cast<unsigned long>(n) : 0;
}

bool CKuFindString(const char* text, const char* sub, unsigned long& pos) {
  if (!text || !sub) return false;
  const char* hit = std::strstr(text, sub);
  if (!hit) {
    // A miss stores ~0UL; a null argument returns false and leaves pos untouched.
    pos = ~0UL;
    return false;
  }
  pos = static_cast<unsigned long>(hit - text);
  return true;
}

bool CKuFindChar(const char* text, char c, unsigned long& pos) {
  // A NUL is never searched for, so the terminator is not reported as a hit.
  if (!text || c == 0) return false;
  return CKuFindChar(text, std::strlen(text), c, pos);
}

bool CKuFindChar(const char* text, unsigned long n, char c, unsigned long& pos) {
  if (!text || c == 0 || n == 0) return false;
  const void* hit = std::memchr(text, c, n);
  if (!hit) return false;
  pos = static_cast<unsigned long>(static_cast<const char*>(hit) - text);
  return true;
}

unsigned long CKuSubStringCount(const char* text, const char* sub) {
  if (!text || !sub || !*sub) return 0;
  unsigned long count = 0;
  // Restarting at p + 1 counts overlapping matches: "aa" in "aaa" counts 2.
  for (const char* p = std::strstr(text, sub); p; p = std::strstr(p + 1, sub)) ++count;
  return count;
}

unsigned long CKuCharCount(const char* text, unsigned long n, char c) {
  if (!text) return 0;
  unsigned long count = 0;
  for (unsigned long i = 0; i < n; ++i)
    if (text[i] == c) ++count;
  return count;
}

unsigned long CKuStringReplace(char* buf, unsigned long len, const char* oldText, unsigned long oldLen,
                               const char* newText, unsigned long newLen) {
  // An empty old or new text is refused, so this never deletes matches; CKuStringRemove does that.
  if (!buf || !oldText || !newText || oldLen == 0 || newLen == 0) return 0;
  unsigned long count = 0;
  unsigned long pos = 0;
  for (;;) {
    // The search stops at len, which shrinks and grows as replacements change the text.
    long hit = findBounded(buf, len, pos, oldText, oldLen);
    if (hit < 0) break;
    unsigned long m = static_cast<unsigned long>(hit);
    if (newLen == oldLen) {
      std::memcpy(buf + m, newText, newLen);
      // Resuming one byte after the match start lets overlapping matches through: replacing "aa"
      // with "ba" in "aaa" hits at 0 giving "baa", then at 1 giving "bba", count 2.
      pos = m + 1;
    } else if (newLen < oldLen) {
      unsigned long shrink = oldLen - newLen;
      std::memcpy(buf + m, newText, newLen);
      // The + 1 moves the terminator with the tail, so buf[len] must be the terminator on entry.
      std::memmove(buf + m + newLen, buf + m + oldLen, len - (m + oldLen) + 1);
      len -= shrink;
      pos = m + 1;
    } else {
      unsigned long grow = newLen - oldLen;
      // Overwrites the match with the first oldLen bytes of newText, then inserts the rest after
      // them: "x" to "xyz" writes "x" and inserts "yz".
      std::memcpy(buf + m, newText, oldLen);
      CKuStringInsert(buf, len, m + oldLen, newText + oldLen, grow, false);
      len += grow;
      // The scan resumes inside the text just written, so a replacement can
      // create a new match; callers must size the buffer for that.
      pos = m + grow + 1;
    }
    ++count;
  }
  return count;
}

unsigned long CKuCharReplace(char* buf, unsigned long n, char oldChar, char newChar) {
  if (!buf || oldChar == 0 || newChar == 0 || n == 0) return 0;
  unsigned long count = 0;
  for (unsigned long i = 0; i < n; ++i) {
    if (buf[i] == oldChar) {
      buf[i] = newChar;
      ++count;
    }
  }
  return count;
}

unsigned long CKuCharReplace(char* buf, char oldChar, char newChar, unsigned long max) {
  if (!buf || oldChar == 0 || newChar == 0) return 0;
  unsigned long count = 0;
  // Stops at the terminator or after max replacements, whichever comes first; max 0 changes
  // nothing.
  for (char* p = buf; *p && count < max; ++p) {
    if (*p == oldChar) {
      *p = newChar;
      ++count;
    }
  }
  return count;
}

unsigned long CKuStringRemove(char* buf, unsigned long len, const char* sub, unsigned long subLen) {
  if (!buf || !sub || len == 0 || subLen == 0) return 0;
  unsigned long count = 0;
  for (;;) {
    // Each search restarts at 0, so a removal that joins a new match removes that too: removing
    // "ab" from "aabb" leaves "ab", then "", counting 2.
    long hit = findBounded(buf, len, 0, sub, subLen);
    if (hit < 0) break;
    unsigned long m = static_cast<unsigned long>(hit);
    // Moves only the bytes after the match; the terminator is written separately at the new
    // length.
    std::memmove(buf + m, buf + m + subLen, len - (m + subLen));
    len -= subLen;
    buf[len] = 0;
    ++count;
  }
  return count;
}

bool CKuStringReverse(char* buf, unsigned long n) {
  if (!buf || n == 0) return false;
  // j starts at n - 1, which the n == 0 check keeps from wrapping; the loop swaps ends inward and
  // stops at the middle.
  for (unsigned long i = 0, j = n - 1; i < j; ++i, --j) {
    char t = buf[i];
    buf[i] = buf[j];
    buf[j] = t;
  }
  // Writes at buf[n], so buf needs n + 1 bytes.
  buf[n] = 0;
  return true;
}

// Only ASCII letters change; every other byte passes through as it is.
char CKuUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char CKuLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char CKuSwitchCharCase(char c) {
  if (c >= 'a' && c <= 'z') return CKuUpperChar(c);
  if (c >= 'A' && c <= 'Z') return CKuLowerChar(c);
  return c;
}

namespace {
// Map is a compile-time argument, so the three string case functions share this loop.
template <char (*Map)(char)>
bool mapString(char* buf, unsigned long n) {
  if (!buf || n == 0) return false;
  for (unsigned long i = 0; i < n; ++i) buf[i] = Map(buf[i]);
  buf[n] = 0;
  return true;
}
}  // namespace

bool CKuUpperString(char* buf, unsigned long n) { return mapString<CKuUpperChar>(buf, n); }
bool CKuLowerString(char* buf, unsigned long n) { return mapString<CKuLowerChar>(buf, n); }
bool CKuSwitchStringCase(char* buf, unsigned long n) { return mapString<CKuSwitchCharCase>(buf, n); }

bool CKuStringEquality(const char* a, unsigned long aLen, const char* b, unsigned long bLen) {
  if (a == b) return true;
  if (aLen != bLen) return false;
  // Two empty strings are equal even if one pointer is null.
  if (aLen == 0) return true;
  if (!a || !b) return false;
  return std::memcmp(a, b, aLen) == 0;
}

bool CKuIsCharInString(char c, const char* set) {
  // The NUL character and an empty set never match, so the set's terminator is never reported as a
  // member.
  return c != 0 && set && *set && std::strchr(set, c) != nullptr;
}

bool CKuIsCharAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool CKuIsCharNumeric(char c) { return c >= '0' && c <= '9'; }
bool CKuIsCharAlphaNumeric(char c) { return CKuIsCharAlpha(c) || CKuIsCharNumeric(c); }
// Only the space byte counts; tabs and newlines do not.
bool CKuIsCharSpace(char c) { return c == ' '; }

unsigned long CKuStringSpanIncluding(const char* text, const char* set) {
  // Length of the leading run made only of characters from set; strcspn below gives the leading
  // run made of none of them.
  return (text && set) ? std::strspn(text, set) : 0;
}
unsigned long CKuStringSpanExcluding(const char* text, const char* set) {
  return (text && set) ? std::strcspn(text, set) : 0;
}
