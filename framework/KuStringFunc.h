// Character buffer functions behind CKuString.
//
// They work on buffers whose length the caller passes (or which they measure)
// and allocate nothing: the caller guarantees room for whatever is written.
// libkorva exports them together with the string class, so they carry the
// default-visibility attribute even where the rest of the framework is hidden.
#ifndef KUFRAMEWORK_KUSTRINGFUNC_H
#define KUFRAMEWORK_KUSTRINGFUNC_H

#include <cstdarg>

#ifndef KU_STRING_API
// Guarded so that an includer defining KU_STRING_API first keeps its own attribute.
#define KU_STRING_API __attribute__((visibility("default")))
#endif

KU_STRING_API unsigned long CKuStringLen(const char* text);
// Copies n bytes and writes a terminator at dst[n], so dst needs n + 1 bytes; n == 0 yields an
// empty string and returns false.
KU_STRING_API bool CKuStringCopy(char* dst, const char* src, unsigned long n);
KU_STRING_API bool CKuStringCopyRev(char* dst, const char* src, unsigned long n);
// buf holds len characters and needs room for len + n + 1; pos may equal len to append.
KU_STRING_API bool CKuStringInsert(char* buf, unsigned long len, unsigned long pos, const char* text,
                                   unsigned long n, bool reverse);
KU_STRING_API bool CKuCharInsert(char* buf, unsigned long pos, char c);
KU_STRING_API bool CKuRemoveIndex(char* buf, unsigned long len, unsigned long i);
// Writes at most size bytes, terminator included; returns true whenever the full text would be
// non-empty, even if it was cut.
KU_STRING_API bool CKuFormatStringV(char* buf, unsigned long size, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));
// Characters the formatted text needs, terminator excluded; add 1 before sizing a buffer.
KU_STRING_API unsigned long format_size(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

// pos receives the offset of the first match, or ~0UL on a miss.
KU_STRING_API bool CKuFindString(const char* text, const char* sub, unsigned long& pos);
KU_STRING_API bool CKuFindChar(const char* text, char c, unsigned long& pos);
// Searches only the first n bytes, so it can look past a NUL inside them.
KU_STRING_API bool CKuFindChar(const char* text, unsigned long n, char c, unsigned long& pos);
KU_STRING_API unsigned long CKuSubStringCount(const char* text, const char* sub);
KU_STRING_API unsigned long CKuCharCount(const char* text, unsigned long n, char c);

// Returns the number of replacements; when newLen > oldLen, buf needs room for every growth,
// including matches the replacements create.
KU_STRING_API unsigned long CKuStringReplace(char* buf, unsigned long len, const char* oldText, unsigned long oldLen,
                                             const char* newText, unsigned long newLen);
KU_STRING_API unsigned long CKuCharReplace(char* buf, unsigned long n, char oldChar, char newChar);
// Replaces at most max characters, scanning up to the terminator.
KU_STRING_API unsigned long CKuCharReplace(char* buf, char oldChar, char newChar, unsigned long max);
// Returns the number of removals; buf[len] must be writable, as a terminator goes after each
// removal.
KU_STRING_API unsigned long CKuStringRemove(char* buf, unsigned long len, const char* sub, unsigned long subLen);
KU_STRING_API bool CKuStringReverse(char* buf, unsigned long n);

KU_STRING_API char CKuUpperChar(char c);
KU_STRING_API char CKuLowerChar(char c);
KU_STRING_API char CKuSwitchCharCase(char c);
KU_STRING_API bool CKuUpperString(char* buf, unsigned long n);
KU_STRING_API bool CKuLowerString(char* buf, unsigned long n);
KU_STRING_API bool CKuSwitchStringCase(char* buf, unsigned long n);

KU_STRING_API bool CKuStringEquality(const char* a, unsigned long aLen, const char* b, unsigned long bLen);
KU_STRING_API bool CKuIsCharInString(char c, const char* set);
KU_STRING_API bool CKuIsCharAlpha(char c);
KU_STRING_API bool CKuIsCharNumeric(char c);
KU_STRING_API bool CKuIsCharAlphaNumeric(char c);
KU_STRING_API bool CKuIsCharSpace(char c);
KU_STRING_API unsigned long CKuStringSpanIncluding(const char* text, const char* set);
KU_STRING_API unsigned long CKuStringSpanExcluding(const char* text, const char* set);

#endif
