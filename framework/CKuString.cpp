// CKuString: reference-counted copy-on-write text.
#include "framework/CKuString.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Both sizes are checked at compile time, so adding, removing or resizing a member of the block or
// the handle stops the build instead of shifting the layout.
static_assert(sizeof(CKuStringData) == 32, "the shared block layout is part of the host interface");
static_assert(sizeof(CKuString) == 16, "the handle layout is part of the host interface");

namespace {

// GetString returns this shared, always terminated empty text whenever there is no block or no
// buffer, so a caller never receives null.
const char kEmptyText[1] = {0};

// Lengths with all lower 32 bits set mean "everything".
bool meansAll(unsigned long n) { return (n & 0xFFFFFFFFUL) == 0xFFFFFFFFUL; }

// Uses nothrow new, so a failed allocation yields null rather than an exception; every caller
// checks for null and reports failure instead.
char* allocBuffer(unsigned long size) { return new (std::nothrow) char[size]; }

// A text argument that points into the buffer the operation is about to
// change (s.AppendString(s.GetString()), s.Replace(s.GetString(), ...)) would
// be read after it moved or was freed; such arguments are copied first.
class ArgCopy {
 public:
  // Copies only when the text's address lies inside the block's current buffer; text from anywhere
  // else is used directly with no allocation. The copy holds n bytes plus a terminator.
  ArgCopy(const char* text, unsigned long n, const CKuStringData* d) : mUse(text) {
    if (!text || !d || !d->mpBuffer) return;
    auto t = reinterpret_cast<std::uintptr_t>(text);
    auto b = reinterpret_cast<std::uintptr_t>(d->mpBuffer);
    if (t >= b && t < b + d->mBufferSize) {
      mOwned = allocBuffer(n + 1);
      if (mOwned) {
        std::memcpy(mOwned, text, n);
        mOwned[n] = 0;
      }
      // When the copy could not be allocated mUse becomes null, and callers give up with false or
      // 0 before touching the buffer.
      mUse = mOwned;
    }
  }
  ~ArgCopy() { delete[] mOwned; }
  ArgCopy(const ArgCopy&) = delete;
  ArgCopy& operator=(const ArgCopy&) = delete;
  const char* get() const { return mUse; }  // null when the copy failed

 private:
  const char* mUse;
  char* mOwned = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// CKuStringData

CKuStringData::CKuStringData() : mpBuffer(nullptr), mRefCount(0), mBufferSize(0), mLength(0) {}
// Copying a block yields an empty block with no buffer, and assignment leaves the target
// unchanged, so two blocks never end up holding the same buffer pointer.
CKuStringData::CKuStringData(const CKuStringData&) : CKuStringData() {}
CKuStringData& CKuStringData::operator=(const CKuStringData&) { return *this; }

// Runs when the last handle lets go (SureEmpty); it also frees the text buffer the block owns.
CKuStringData::~CKuStringData() {
  delete[] mpBuffer;
  mpBuffer = nullptr;
  mRefCount = 0;
  mBufferSize = 0;
  mLength = 0;
}

// Blocks come from malloc through a noexcept operator new, so a failed allocation makes the
// new-expression yield null without running the constructor; CreateObject checks for that.
void* CKuStringData::operator new(std::size_t size) noexcept { return std::malloc(size); }
void CKuStringData::operator delete(void* p) noexcept { std::free(p); }

// A new block starts with one reference, the handle that asked for it.
CKuStringData* CKuStringData::CreateObject() {
  CKuStringData* d = new CKuStringData;
  if (d) d->mRefCount = 1;
  return d;
}

CKuStringData* CKuStringData::CreateObject(unsigned long size) {
  CKuStringData* d = CreateObject();
  // A size of 0 gives a block with no buffer; GetString then falls back to the shared empty text.
  if (!d || size == 0) return d;
  d->mpBuffer = allocBuffer(size);
  if (!d->mpBuffer) {
    // If the buffer cannot be had the block is freed too, so callers see a single null for either
    // failure.
    delete d;
    return nullptr;
  }
  d->mpBuffer[0] = 0;
  d->mBufferSize = size;
  return d;
}

CKuStringData* CKuStringData::CreateObject(const char* text) {
  unsigned long n = CKuStringLen(text);
  // One byte more than the text for the terminator: a 3-character text gets a 4-byte buffer.
  CKuStringData* d = CreateObject(n + 1);
  if (!d) return nullptr;
  if (n) std::memcpy(d->mpBuffer, text, n);
  d->mpBuffer[n] = 0;
  d->mLength = n;
  return d;
}

CKuStringData* CKuStringData::CreateObject(const char* text, unsigned long n) {
  // A count of 0 gives a block without a buffer, not a one-byte buffer.
  if (n == 0) return CreateObject();
  CKuStringData* d = CreateObject(n + 1);
  if (!d) return nullptr;
  std::memcpy(d->mpBuffer, text, n);
  d->mpBuffer[n] = 0;
  d->mLength = n;
  return d;
}

// ---------------------------------------------------------------------------
// Construction, destruction, assignment

CKuString::CKuString() : mpData(CKuStringData::CreateObject(kEmptyText)) {}

CKuString::CKuString(const char* text) : mpData(CKuStringData::CreateObject(text)) {}

// A size of 0 still gets one byte so that the text is always terminated.
CKuString::CKuString(unsigned long size) : mpData(CKuStringData::CreateObject(size ? size : 1UL)) {}

// The buffer has size bytes, so size-1 characters fill it: ('a', 5) gives "aaaa" with length 4,
// and size 0 becomes 1 byte holding an empty text. A NUL character gives length 0, since the text
// then ends at once.
CKuString::CKuString(char c, unsigned long size) : mpData(CKuStringData::CreateObject(size ? size : 1UL)) {
  if (!mpData) return;
  unsigned long n = mpData->mBufferSize - 1;
  std::memset(mpData->mpBuffer, c, n);
  mpData->mpBuffer[n] = 0;
  mpData->mLength = c ? n : 0;
}

// Copying shares the other handle's block and only raises its count; text is copied when one of
// the handles later writes through GetBuffer. A source without a block gets a fresh empty one.
CKuString::CKuString(const CKuString& other) : mpData(other.mpData) {
  if (mpData)
    ++mpData->mRefCount;
  else
    mpData = CKuStringData::CreateObject(kEmptyText);
}

CKuString::~CKuString() { SureEmpty(); }

void* CKuString::operator new(std::size_t size) noexcept { return std::malloc(size); }
void* CKuString::operator new[](std::size_t size) noexcept { return std::malloc(size); }
void CKuString::operator delete(void* p) noexcept { std::free(p); }
void CKuString::operator delete[](void* p) noexcept { std::free(p); }

// The last reference deletes the block together with its buffer; otherwise only the count drops.
// The handle is left without a block in either case.
void CKuString::SureEmpty() {
  if (!mpData) return;
  if (mpData->mRefCount <= 1)
    delete mpData;
  else
    --mpData->mRefCount;
  mpData = nullptr;
}

CKuString& CKuString::operator=(const CKuString& other) {
  // Sharing a block already makes the two handles equal, so the count is left alone.
  if (this == &other || (mpData && mpData == other.mpData)) return *this;
  if (other.mpData) {
    // The new reference is taken before the old one is released.
    ++other.mpData->mRefCount;
    SureEmpty();
    mpData = other.mpData;
  } else {
    // A source without a block gives this handle a fresh empty block; if that cannot be made, the
    // handle keeps its old text.
    CKuStringData* d = CKuStringData::CreateObject(kEmptyText);
    if (d) {
      SureEmpty();
      mpData = d;
    }
  }
  return *this;
}

CKuString& CKuString::operator=(const char* text) {
  // A null text leaves the string as it was.
  if (!text) return *this;
  unsigned long n = std::strlen(text);
  // A text inside our own buffer stays valid: a shared block survives in its
  // other handle, and a private one is already large enough not to move.
  char* buf = GetBuffer(n + 1);
  if (!buf) return *this;
  // memmove, because the text may overlap the destination when it points into this string's own
  // buffer.
  std::memmove(buf, text, n);
  buf[n] = 0;
  mpData->mLength = n;
  return *this;
}

CKuString& CKuString::operator=(const char& c) {
  // The value is read before GetBuffer, which may detach or regrow the buffer that c refers into.
  char value = c;  // c may refer into our own buffer
  char* buf = GetBuffer(2);
  if (!buf) return *this;
  buf[0] = value;
  buf[1] = 0;
  mpData->mLength = 1;
  return *this;
}

// ---------------------------------------------------------------------------
// Access

const char* CKuString::GetString() const { return (mpData && mpData->mpBuffer) ? mpData->mpBuffer : kEmptyText; }
CKuString::operator char const*() const { return GetString(); }
unsigned long CKuString::GetLength() const { return mpData ? mpData->mLength : 0; }
unsigned long CKuString::GetBufferSize() const { return mpData ? mpData->mBufferSize : 0; }
unsigned long CKuString::GetRefCount() const { return mpData ? mpData->mRefCount : 0; }
bool CKuString::IsEmpty() const { return GetLength() == 0; }
bool CKuString::operator!() const { return IsEmpty(); }

// Out-of-range positions, including any position in an empty string, read as 0 instead of touching
// the buffer.
char CKuString::GetAt(unsigned long i) const { return i < GetLength() ? mpData->mpBuffer[i] : 0; }

char CKuString::operator[](int i) const {
  return (i >= 0 && static_cast<unsigned long>(i) < GetLength()) ? mpData->mpBuffer[i] : 0;
}

// ---------------------------------------------------------------------------
// Raw buffer

char* CKuString::GetBuffer(unsigned long n) {
  // Makes the buffer private and at least n bytes long, keeping the text. A handle without a block
  // gets a new n-byte block (at least 1), with no text.
  if (!mpData) {
    mpData = CKuStringData::CreateObject(n ? n : 1UL);
    return mpData ? mpData->mpBuffer : nullptr;
  }
  unsigned long len = mpData->mLength;
  // Copy on write: a shared block is left to its other handles and this handle takes a copy. The
  // copy is the larger of the old size and n, and at least length+1, so the text always fits.
  // Example: shared, size 10, length 5, n 3 gives a new 10-byte private copy.
  if (mpData->mRefCount > 1) {
    unsigned long size = mpData->mBufferSize > n ? mpData->mBufferSize : n;
    if (size < len + 1) size = len + 1;
    CKuStringData* d = CKuStringData::CreateObject(size);
    if (!d) return nullptr;
    if (mpData->mpBuffer) std::memcpy(d->mpBuffer, mpData->mpBuffer, len);
    d->mpBuffer[len] = 0;
    d->mLength = len;
    --mpData->mRefCount;
    mpData = d;
  } else if (!mpData->mpBuffer || mpData->mBufferSize < n) {
    unsigned long size = n;
    if (size < len + 1) size = len + 1;
    char* buf = allocBuffer(size);
    if (!buf) return nullptr;
    if (mpData->mpBuffer) std::memcpy(buf, mpData->mpBuffer, len);
    buf[len] = 0;
    delete[] mpData->mpBuffer;
    mpData->mpBuffer = buf;
    mpData->mBufferSize = size;
  }
  return mpData->mpBuffer;
}

// After the caller wrote through GetBuffer, the length is found again by scanning for the first
// NUL.
void CKuString::ReleaseBuffer(int n) {
  if (!MakePrivate()) return;
  // A negative count would index before the buffer; take it as "nothing written".
  unsigned long end = n < 0 ? 0 : static_cast<unsigned long>(n);
  unsigned long size = mpData->mBufferSize;
  // The end is clamped to the buffer: with a size of 8 and n = 20 the terminator goes to index 7.
  if (end > size - 1) end = size - 1;
  mpData->mpBuffer[end] = 0;
  mpData->mLength = strnlen(mpData->mpBuffer, size);
}

// Unlike GetBuffer this keeps no text: the result is an empty text in a buffer of exactly n bytes
// (at least 1), reused when a private buffer already has that size.
char* CKuString::GetBufferSetLength(unsigned long n) {
  if (n == 0) n = 1;
  if (mpData && mpData->mRefCount <= 1) {
    if (mpData->mpBuffer && mpData->mBufferSize == n) return mpData->mpBuffer;
    char* buf = allocBuffer(n);
    if (!buf) return nullptr;
    delete[] mpData->mpBuffer;
    mpData->mpBuffer = buf;
    mpData->mBufferSize = n;
  } else {
    // A shared block is left to its other handles; only this handle moves to the new one.
    CKuStringData* d = CKuStringData::CreateObject(n);
    if (!d) return nullptr;
    SureEmpty();
    mpData = d;
  }
  mpData->mpBuffer[0] = 0;
  mpData->mLength = 0;
  return mpData->mpBuffer;
}

// GetBuffer(0) never grows a private buffer, so this only detaches a shared block; false means the
// copy could not be allocated.
bool CKuString::MakePrivate() { return GetBuffer(0) != nullptr; }

// ---------------------------------------------------------------------------
// Searches

int CKuString::Find(char c) const { return Find(c, 0UL); }

// The search is bounded by the length, not by a terminator, and a NUL or a start at or past the
// end finds nothing (-1).
int CKuString::Find(char c, unsigned long start) const {
  unsigned long len = GetLength();
  if (c == 0 || start >= len) return -1;
  const void* hit = std::memchr(mpData->mpBuffer + start, c, len - start);
  return hit ? static_cast<int>(static_cast<const char*>(hit) - mpData->mpBuffer) : -1;
}

int CKuString::ReverseFind(char c) const {
  unsigned long len = GetLength();
  if (c == 0 || len == 0) return -1;
  const void* hit = memrchr(mpData->mpBuffer, c, len);
  return hit ? static_cast<int>(static_cast<const char*>(hit) - mpData->mpBuffer) : -1;
}

int CKuString::Find(const char* text, int start) const {
  unsigned long len = GetLength();
  // An empty or null pattern and a start outside the text give -1, as does a pattern longer than
  // the rest of the text.
  if (!text || !*text || start < 0 || static_cast<unsigned long>(start) >= len) return -1;
  unsigned long n = std::strlen(text);
  if (n > len - start) return -1;
  const void* hit = memmem(mpData->mpBuffer + start, len - start, text, n);
  return hit ? static_cast<int>(static_cast<const char*>(hit) - mpData->mpBuffer) : -1;
}

int CKuString::CharCount(char c) const {
  return IsEmpty() ? 0 : static_cast<int>(CKuCharCount(mpData->mpBuffer, mpData->mLength, c));
}

int CKuString::SubStringCount(const char* text) const {
  return IsEmpty() ? 0 : static_cast<int>(CKuSubStringCount(mpData->mpBuffer, text));
}

// ---------------------------------------------------------------------------
// Changes in place

bool CKuString::Empty() {
  // A private block keeps its buffer and capacity and is only cut to length 0. A shared block is
  // left with its text for the other handles while this handle takes a new empty block.
  if (mpData && mpData->mRefCount <= 1 && mpData->mpBuffer) {
    mpData->mpBuffer[0] = 0;
    mpData->mLength = 0;
    return true;
  }
  CKuStringData* d = CKuStringData::CreateObject(kEmptyText);
  if (!d) return false;
  SureEmpty();
  mpData = d;
  return true;
}

bool CKuString::SetAt(unsigned long i, char c) {
  // MakePrivate comes first so the write does not show through the other handles sharing the
  // block.
  if (i >= GetLength() || !MakePrivate()) return false;
  mpData->mpBuffer[i] = c;
  return true;
}

// Empty text gives false without detaching; otherwise the result is what the helper returns for
// the private copy.
bool CKuString::MakeUpper() { return !IsEmpty() && MakePrivate() && CKuUpperString(mpData->mpBuffer, mpData->mLength); }
bool CKuString::MakeLower() { return !IsEmpty() && MakePrivate() && CKuLowerString(mpData->mpBuffer, mpData->mLength); }
bool CKuString::MakeReverse() {
  return !IsEmpty() && MakePrivate() && CKuStringReverse(mpData->mpBuffer, mpData->mLength);
}
bool CKuString::SwitchCase() {
  return !IsEmpty() && MakePrivate() && CKuSwitchStringCase(mpData->mpBuffer, mpData->mLength);
}

bool CKuString::InsertRaw(const char* text, unsigned long pos, unsigned long n, bool reverse) {
  if (!text || n == 0 || pos > GetLength()) return false;
  // The argument is copied before GetBuffer, because growing or detaching may free the buffer the
  // text points into.
  ArgCopy arg(text, n, mpData);
  if (!arg.get()) return false;
  unsigned long len = GetLength();
  // One call both detaches a shared block and makes room for the n new characters and the
  // terminator.
  char* buf = GetBuffer(len + n + 1);
  if (!buf) return false;
  CKuStringInsert(buf, len, pos, arg.get(), n, reverse);
  mpData->mLength = len + n;
  return true;
}

namespace {
// Characters to insert: the text's length, limited to n unless n means all.
// strnlen keeps a limited count from reading past an unterminated text.
unsigned long countToInsert(const char* text, unsigned long n) {
  if (!text) return 0;
  return meansAll(n) ? std::strlen(text) : strnlen(text, n);
}
}  // namespace

bool CKuString::InsertStringEx(const char* text, unsigned long pos, unsigned long n) {
  return InsertRaw(text, pos, countToInsert(text, n), false);
}
bool CKuString::InsertString(const char* text, unsigned long pos) { return InsertStringEx(text, pos, ~0UL); }
// A NUL character is refused here, as in AppendChar and PrependChar; operator+= appends one.
bool CKuString::InsertChar(char c, unsigned long pos) { return c != 0 && InsertRaw(&c, pos, 1, false); }
bool CKuString::AppendStringEx(const char* text, unsigned long n) {
  return InsertRaw(text, GetLength(), countToInsert(text, n), false);
}
bool CKuString::AppendString(const char* text) { return AppendStringEx(text, ~0UL); }
bool CKuString::AppendChar(char c) { return c != 0 && InsertRaw(&c, GetLength(), 1, false); }
bool CKuString::PrependStringEx(const char* text, unsigned long n) {
  return InsertRaw(text, 0, countToInsert(text, n), false);
}
bool CKuString::PrependString(const char* text) { return PrependStringEx(text, ~0UL); }
bool CKuString::PrependChar(char c) { return c != 0 && InsertRaw(&c, 0, 1, false); }
bool CKuString::ReverseInsertStringEx(const char* text, unsigned long pos, unsigned long n) {
  return InsertRaw(text, pos, countToInsert(text, n), true);
}
bool CKuString::ReverseInsertString(const char* text, unsigned long pos) {
  return ReverseInsertStringEx(text, pos, ~0UL);
}
bool CKuString::ReverseAppendStringEx(const char* text, unsigned long n) {
  return InsertRaw(text, GetLength(), countToInsert(text, n), true);
}
bool CKuString::ReverseAppendString(const char* text) { return ReverseAppendStringEx(text, ~0UL); }
bool CKuString::ReversePrependStringEx(const char* text, unsigned long n) {
  return InsertRaw(text, 0, countToInsert(text, n), true);
}
bool CKuString::ReversePrependString(const char* text) { return ReversePrependStringEx(text, ~0UL); }

bool CKuString::RemoveIndex(unsigned long i) {
  if (i >= GetLength() || !MakePrivate()) return false;
  CKuRemoveIndex(mpData->mpBuffer, mpData->mLength, i);
  --mpData->mLength;
  return true;
}

void CKuString::Delete(int index, int count) {
  unsigned long len = GetLength();
  // Negative or zero arguments and an index past the end leave the text unchanged.
  if (index < 0 || count <= 0 || static_cast<unsigned long>(index) >= len || !MakePrivate()) return;
  unsigned long at = static_cast<unsigned long>(index);
  unsigned long n = static_cast<unsigned long>(count);
  if (n > len - at) n = len - at;  // fewer are removed at the end of the text
  // The move includes the terminator: "abcdef" with Delete(4, 5) removes 2 characters, moves just
  // the NUL and leaves "abcd".
  std::memmove(mpData->mpBuffer + at, mpData->mpBuffer + at + n, len - at - n + 1);
  mpData->mLength = len - n;
}

int CKuString::RemoveString(const char* text) {
  if (!text || !*text || IsEmpty()) return 0;
  unsigned long n = std::strlen(text);
  ArgCopy arg(text, n, mpData);
  if (!arg.get() || !MakePrivate()) return 0;
  unsigned long removed = CKuStringRemove(mpData->mpBuffer, mpData->mLength, arg.get(), n);
  // The length drops by the pattern length for each removal the helper reports.
  mpData->mLength -= removed * n;
  return static_cast<int>(removed);
}

int CKuString::RemoveChar(char c) {
  if (c == 0) return 0;
  char text[2] = {c, 0};
  return RemoveString(text);
}

int CKuString::Replace(char oldChar, char newChar) {
  // A NUL as either character is refused and 0 returned; as the new character it would end the
  // text before its recorded length.
  if (IsEmpty() || oldChar == 0 || newChar == 0 || !MakePrivate()) return 0;
  return static_cast<int>(CKuCharReplace(mpData->mpBuffer, mpData->mLength, oldChar, newChar));
}

int CKuString::Replace(const char* oldText, const char* newText) {
  if (IsEmpty() || !oldText || !*oldText || !newText || !*newText) return 0;
  unsigned long oldLen = std::strlen(oldText);
  unsigned long newLen = std::strlen(newText);
  ArgCopy oldArg(oldText, oldLen, mpData);
  ArgCopy newArg(newText, newLen, mpData);
  // Both arguments are copied before MakePrivate, since either may point into the buffer about to
  // be detached or grown.
  if (!oldArg.get() || !newArg.get() || !MakePrivate()) return 0;
  const char* from = oldArg.get();
  const char* to = newArg.get();
  // The scan resumes inside text a replacement just wrote, so a replacement can
  // create a further match ('abb', 'ab' -> 'xxa' gives 'xxxxa').  The final
  // length is therefore not known from the original text: the buffer is grown
  // before each lengthening replacement instead of once up front.
  int count = 0;
  // pos is an offset, not a pointer, so it stays valid after GetBuffer moves the buffer.
  unsigned long pos = 0;
  for (;;) {
    unsigned long len = mpData->mLength;
    if (pos > len || len - pos < oldLen) break;
    const void* hit = memmem(mpData->mpBuffer + pos, len - pos, from, oldLen);
    if (!hit) break;
    unsigned long m = static_cast<unsigned long>(static_cast<const char*>(hit) - mpData->mpBuffer);
    // A replacement no longer than the pattern fits in place: "aaa" with "aa" -> "b" writes "ba",
    // moves the tail and goes on at offset 1, where the single remaining 'a' is too short to
    // match, so the count is 1.
    if (newLen <= oldLen) {
      char* buf = mpData->mpBuffer;
      std::memcpy(buf + m, to, newLen);
      if (newLen < oldLen) std::memmove(buf + m + newLen, buf + m + oldLen, len - (m + oldLen) + 1);
      mpData->mLength = len - (oldLen - newLen);
      pos = m + 1;
    } else {
      unsigned long grow = newLen - oldLen;
      char* buf = GetBuffer(len + grow + 1);
      if (!buf) break;
      // The first oldLen bytes of the replacement overwrite the match and the remaining grow bytes
      // are inserted after them.
      std::memcpy(buf + m, to, oldLen);
      CKuStringInsert(buf, len, m + oldLen, to + oldLen, grow, false);
      mpData->mLength = len + grow;
      // If growing fails the loop stops and returns the replacements made so far, leaving a
      // consistent, partly replaced text.
      pos = m + grow + 1;
    }
    ++count;
  }
  return count;
}

void CKuString::TrimLeft(const char* set) {
  if (!set || !*set || IsEmpty()) return;
  unsigned long n = 0;
  while (n < mpData->mLength && CKuIsCharInString(mpData->mpBuffer[n], set)) ++n;
  // Leading set characters are counted before detaching, so a text with nothing to trim is not
  // copied.
  if (n == 0 || !MakePrivate()) return;
  // The move takes the terminator along, one byte past the kept characters.
  std::memmove(mpData->mpBuffer, mpData->mpBuffer + n, mpData->mLength - n + 1);
  mpData->mLength -= n;
}

void CKuString::TrimLeft() { TrimLeft("\r\n\t "); }

void CKuString::TrimLeft(char c) {
  char set[2] = {c, 0};
  TrimLeft(set);
}

bool CKuString::TrimRight(const char* set) {
  // The result reports whether any text is left; with no set nothing is trimmed.
  if (!set || !*set || IsEmpty()) return !IsEmpty();
  unsigned long len = mpData->mLength;
  unsigned long keep = len;
  while (keep > 0 && CKuIsCharInString(mpData->mpBuffer[keep - 1], set)) --keep;
  if (keep != len && MakePrivate()) {
    mpData->mpBuffer[keep] = 0;
    mpData->mLength = keep;
  }
  return !IsEmpty();
}

bool CKuString::TrimRight() { return TrimRight("\r\n\t "); }

bool CKuString::TrimRight(char c) {
  char set[2] = {c, 0};
  return TrimRight(set);
}

// ---------------------------------------------------------------------------
// Extraction

CKuString CKuString::Mid(unsigned long start, unsigned long count) const {
  CKuString out;
  unsigned long len = GetLength();
  // An empty text, a start at or past the end, or a count of 0 gives an empty result.
  if (len == 0 || start >= len || count == 0) return out;
  if (meansAll(count)) count = len - start;
  if (count > len - start) return out;  // a count beyond the end gives nothing
  // InsertRaw copies the range into the fresh result; the source is this string, not the result,
  // so no argument copy is needed.
  out.InsertRaw(mpData->mpBuffer + start, 0, count, false);
  return out;
}

CKuString CKuString::Mid(unsigned long start) const { return Mid(start, ~0UL); }

CKuString CKuString::Left(unsigned long n) const {
  // Asking for the whole text or more returns a copy that shares this block.
  if (n >= GetLength()) return *this;
  return Mid(0, n);
}

CKuString CKuString::Right(unsigned long n) const {
  unsigned long len = GetLength();
  if (n >= len) return *this;
  return Mid(len - n, n);
}

// pos is left just past the delimiter ending the token, or -1 when no token remains. With "a,,b"
// and "," pos 0 gives "a" and pos 2; pos 2 skips the comma and gives "b" and pos 5; pos 5 is past
// the end and gives -1.
CKuString CKuString::Tokenize(const CKuString& delimiters, int& pos) const {
  unsigned long len = GetLength();
  if (pos < 0 || delimiters.IsEmpty() || static_cast<unsigned long>(pos) >= len) {
    pos = -1;
    return CKuString();
  }
  const char* buf = mpData->mpBuffer;
  unsigned long p = static_cast<unsigned long>(pos);
  unsigned long skip = std::strspn(buf + p, delimiters.GetString());
  if (p + skip >= len) {
    pos = -1;
    return CKuString();
  }
  unsigned long run = std::strcspn(buf + p + skip, delimiters.GetString());
  pos = static_cast<int>(p + skip + run + 1);
  return Mid(p + skip, run);
}

// ---------------------------------------------------------------------------
// Formatting and conversion

bool CKuString::Format(const char* fmt, ...) {
  // Formats into this string, replacing its text; the result is FormatV's.
  va_list args;
  va_start(args, fmt);
  bool ok = FormatV(fmt, args);
  va_end(args);
  return ok;
}

bool CKuString::FormatV(const char* fmt, va_list args) {
  if (!fmt) return false;
  // The size is measured first and the text written into scratch of that size plus the terminator.
  unsigned long n = format_size(fmt, args);
  // Format into scratch first: an argument may be this string's own text,
  // which must not be overwritten (or freed by growth) while it is read.
  char* scratch = allocBuffer(n + 1);
  if (!scratch) return false;
  int written = std::vsnprintf(scratch, n + 1, fmt, args);
  // On an encoding error the result becomes the empty text.
  if (written < 0) scratch[0] = 0, n = 0;
  char* buf = GetBuffer(n + 1);
  if (!buf) {
    delete[] scratch;
    return false;
  }
  std::memcpy(buf, scratch, n + 1);
  buf[n] = 0;
  mpData->mLength = n;
  delete[] scratch;
  // An empty result counts as failure even when formatting succeeded.
  return n > 0;
}

bool CKuString::FormatAppend(const char* fmt, ...) {
  CKuString part;
  va_list args;
  va_start(args, fmt);
  bool ok = part.FormatV(fmt, args);
  va_end(args);
  // The formatted text is built in its own string and then inserted, so an argument pointing into
  // this string is read before the buffer changes; an empty result appends nothing and returns
  // false.
  if (ok) ok = InsertRaw(part.GetString(), GetLength(), part.GetLength(), false);
  return ok;
}

bool CKuString::FormatPrepend(const char* fmt, ...) {
  CKuString part;
  va_list args;
  va_start(args, fmt);
  bool ok = part.FormatV(fmt, args);
  va_end(args);
  if (ok) ok = InsertRaw(part.GetString(), 0, part.GetLength(), false);
  return ok;
}

namespace {
// Reads a hexadecimal number the way "%X" does (blanks, sign, optional 0x
// prefix, digits); false when no digit follows, so "0xZZ" converts nothing.
bool readHex(const char* text, int& out) {
  // The checks only decide whether a digit follows; strtoul then reads the whole text again from
  // the start, taking blanks, sign and prefix itself. "0x1F" gives 31.
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  out = static_cast<int>(static_cast<unsigned int>(std::strtoul(text, nullptr, 16)));
  return true;
}
}  // namespace

int CKuString::ToInt() {
  // "0x" or "0X" anywhere in the text selects hexadecimal; anything else is read as decimal by
  // strtol.
  if (std::strstr(GetString(), "0x") || std::strstr(GetString(), "0X")) {
    // This upper-cases the string's own text before reading it, so the call changes the string.
    MakeUpper();
    int v = 0;
    return readHex(GetString(), v) ? v : 0;
  }
  return static_cast<int>(std::strtol(GetString(), nullptr, 10));
}

int CKuString::ToInt(bool& failed) const {
  const char* text = GetString();
  failed = false;
  if (std::strstr(text, "0x") || std::strstr(text, "0X")) {
    int v = 0;
    // failed is set only when a hexadecimal prefix is followed by no digit; a decimal text that is
    // not a number gives 0 with failed false.
    failed = !readHex(text, v);
    return failed ? 0 : v;
  }
  return static_cast<int>(std::strtol(text, nullptr, 10));
}

double CKuString::ToDouble() const { return std::strtod(GetString(), nullptr); }

// ---------------------------------------------------------------------------
// Comparison and concatenation

bool CKuString::operator==(const CKuString& other) const {
  // Handles sharing one block are equal without comparing text.
  if (this == &other || (mpData && mpData == other.mpData)) return true;
  return CKuStringEquality(GetString(), GetLength(), other.GetString(), other.GetLength());
}

bool CKuString::operator==(const char* text) const {
  // A null text compares like the empty text.
  if (!text) text = kEmptyText;
  return CKuStringEquality(GetString(), GetLength(), text, std::strlen(text));
}

// Only a one-character string can equal a character.
bool CKuString::operator==(const char& c) const { return GetLength() == 1 && mpData->mpBuffer[0] == c; }

bool CKuString::operator!=(const CKuString& other) const { return !(*this == other); }
bool CKuString::operator!=(const char* text) const { return !(*this == text); }
bool CKuString::operator!=(const char& c) const { return !(*this == c); }

CKuString& CKuString::operator+=(const CKuString& other) {
  // An empty target takes the other string by assignment, sharing its block instead of copying.
  if (IsEmpty()) return *this = other;
  InsertRaw(other.GetString(), GetLength(), other.GetLength(), false);
  return *this;
}

CKuString& CKuString::operator+=(const char* text) {
  if (IsEmpty()) return *this = text;
  AppendString(text);
  return *this;
}

CKuString& CKuString::operator+=(const char& c) {
  if (IsEmpty()) return *this = c;
  char value = c;
  InsertRaw(&value, GetLength(), 1, false);  // NUL too: it counts as a character
  return *this;
}

CKuString CKuString::operator+(const CKuString& other) const {
  // The result starts out sharing this block; the append then detaches it, so this string is not
  // changed.
  CKuString out(*this);
  out += other;
  return out;
}

CKuString CKuString::operator+(const char* text) const {
  CKuString out(*this);
  out += text;
  return out;
}

CKuString CKuString::operator+(const char& c) const {
  CKuString out(*this);
  out += c;
  return out;
}

// ---------------------------------------------------------------------------
// RC4

bool CKuString::Encrypt(CKuString key) {
  CKuString out;
  // The work goes into a separate string, and this one is replaced only on success, so a failure
  // leaves the text as it was.
  if (!EncryptDecrypt(out, *this, key)) return false;
  *this = out;
  return true;
}

// RC4 XORs the text with a keystream that depends only on the key, so applying it twice with the
// same key gives back the text.
bool CKuString::Decrypt(CKuString key) { return Encrypt(key); }

bool CKuString::EncryptDecrypt(CKuString& out, CKuString text, CKuString key) {
  // out is emptied first, so each failure leaves it empty: an empty key or text returns false.
  out.Empty();
  if (key.IsEmpty() || text.IsEmpty()) return false;
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key.GetString());
  unsigned long klen = key.GetLength();
  unsigned j = 0;
  for (unsigned i = 0; i < 256; ++i) {
    // The key is repeated as needed across the 256 scheduling steps, so a key of any nonzero
    // length works.
    j = (j + s[i] + k[i % klen]) & 0xFF;
    unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  unsigned long len = text.GetLength();
  // One byte more than the text for the terminator; the buffer starts out private and empty.
  char* dst = out.GetBufferSetLength(len + 1);
  if (!dst) return false;
  const char* src = text.GetString();
  // The keystream is generated as it is consumed, so any length works.
  unsigned i = 0;
  j = 0;
  for (unsigned long n = 0; n < len; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
    // Each output byte may be NUL, so the text is not terminated at the first one.
    dst[n] = static_cast<char>(src[n] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  dst[len] = 0;
  // The length is set directly rather than scanned, so it covers output bytes after any NUL.
  out.mpData->mLength = len;
  return true;
}
