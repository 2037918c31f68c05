// CKuString: a handle to a shared, reference-counted text block with
// copy-on-write.
//
// The host library takes strings by value across the plug-in boundary and
// pixmill binds to the exported members by name, so the handle layout (vtable
// pointer + block pointer), the block layout (four 64-bit fields) and the
// allocation functions (malloc/free for handles and blocks, new[]/delete[] for
// text buffers) are fixed and must not change.
//
// The reference count is a plain integer: a string and every handle sharing
// its block belong to one thread at a time.  No member throws; a failed
// allocation makes the operation report failure and leaves the string as it was.
#ifndef KUFRAMEWORK_CKUSTRING_H
#define KUFRAMEWORK_CKUSTRING_H

#include <cstdarg>
#include <cstddef>

#include "framework/KuStringFunc.h"

// The shared text block.  Never copied as a value: the copy constructor yields
// a block without buffer and assignment does nothing.
struct KU_STRING_API CKuStringData {
  char* mpBuffer;               // new[]-allocated text, null for a block made without buffer
  unsigned long mRefCount;      // handles sharing this block
  unsigned long mBufferSize;    // bytes in mpBuffer, terminator included
  unsigned long mLength;        // characters before the terminator

  CKuStringData();
  CKuStringData(const CKuStringData&);
  CKuStringData& operator=(const CKuStringData&);
  ~CKuStringData();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;

  // Each factory returns a block with count 1, or null when the block itself
  // (or its buffer) cannot be allocated.
  static CKuStringData* CreateObject();
  static CKuStringData* CreateObject(unsigned long size);
  static CKuStringData* CreateObject(const char* text);
  static CKuStringData* CreateObject(const char* text, unsigned long n);
};

class KU_STRING_API CKuString {
 public:
  CKuString();
  CKuString(const char* text);
  explicit CKuString(unsigned long size);
  CKuString(char c, unsigned long size);
  CKuString(const CKuString& other);
  virtual ~CKuString();

  CKuString& operator=(const CKuString& other);
  CKuString& operator=(const char* text);
  CKuString& operator=(const char& c);

  // Handles are malloc'ed so that one library can delete a handle another made.
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete[](void* p) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  // Access (never copies).
  const char* GetString() const;
  operator char const*() const;
  unsigned long GetLength() const;
  unsigned long GetBufferSize() const;
  unsigned long GetRefCount() const;
  bool IsEmpty() const;
  bool operator!() const;
  char GetAt(unsigned long i) const;
  char operator[](int i) const;

  // Raw buffer.  GetBuffer always makes the block private.
  char* GetBuffer(unsigned long n);
  void ReleaseBuffer(int n);
  char* GetBufferSetLength(unsigned long n);

  // Searches: -1 means not found.
  int Find(char c) const;
  int Find(char c, unsigned long start) const;
  int ReverseFind(char c) const;
  int Find(const char* text, int start = 0) const;
  int CharCount(char c) const;
  int SubStringCount(const char* text) const;

  // Changes in place.
  bool Empty();
  bool SetAt(unsigned long i, char c);
  bool MakeUpper();
  bool MakeLower();
  bool MakeReverse();
  bool SwitchCase();

  bool InsertStringEx(const char* text, unsigned long pos, unsigned long n);
  bool InsertString(const char* text, unsigned long pos);
  bool InsertChar(char c, unsigned long pos);
  bool AppendStringEx(const char* text, unsigned long n);
  bool AppendString(const char* text);
  bool AppendChar(char c);
  bool PrependStringEx(const char* text, unsigned long n);
  bool PrependString(const char* text);
  bool PrependChar(char c);
  bool ReverseInsertStringEx(const char* text, unsigned long pos, unsigned long n);
  bool ReverseInsertString(const char* text, unsigned long pos);
  bool ReverseAppendStringEx(const char* text, unsigned long n);
  bool ReverseAppendString(const char* text);
  bool ReversePrependStringEx(const char* text, unsigned long n);
  bool ReversePrependString(const char* text);

  bool RemoveIndex(unsigned long i);
  void Delete(int index, int count);
  int RemoveString(const char* text);
  int RemoveChar(char c);
  int Replace(char oldChar, char newChar);
  int Replace(const char* oldText, const char* newText);

  void TrimLeft(const char* set);
  void TrimLeft();
  void TrimLeft(char c);
  bool TrimRight(const char* set);
  bool TrimRight();
  bool TrimRight(char c);

  // Extraction: new strings, the source unchanged.
  CKuString Mid(unsigned long start, unsigned long count) const;
  CKuString Mid(unsigned long start) const;
  CKuString Left(unsigned long n) const;
  CKuString Right(unsigned long n) const;
  CKuString Tokenize(const CKuString& delimiters, int& pos) const;

  // Formatting and conversion.
  bool Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool FormatV(const char* fmt, va_list args) __attribute__((format(printf, 2, 0)));
  bool FormatAppend(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool FormatPrepend(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int ToInt();
  int ToInt(bool& failed) const;
  double ToDouble() const;

  // Comparison and concatenation.
  bool operator==(const CKuString& other) const;
  bool operator==(const char* text) const;
  bool operator==(const char& c) const;
  bool operator!=(const CKuString& other) const;
  bool operator!=(const char* text) const;
  bool operator!=(const char& c) const;
  CKuString& operator+=(const CKuString& other);
  CKuString& operator+=(const char* text);
  CKuString& operator+=(const char& c);
  CKuString operator+(const CKuString& other) const;
  CKuString operator+(const char* text) const;
  CKuString operator+(const char& c) const;

  // RC4 with the key's characters as key; Decrypt is the same operation.
  bool Encrypt(CKuString key);
  bool Decrypt(CKuString key);
  static bool EncryptDecrypt(CKuString& out, CKuString text, CKuString key);

 protected:
  // Releases the block (count - 1, or frees it at count 1); leaves the handle
  // without block until it gets a new one.
  void SureEmpty();

 private:
  // Inserts n characters at pos after making room; text may point into this
  // string's own buffer.
  bool InsertRaw(const char* text, unsigned long pos, unsigned long n, bool reverse);
  // Makes the block private without changing the text; false when that fails.
  bool MakePrivate();

  CKuStringData* mpData;
};

#endif
