// CMarkup: an XML document held as one text plus a table of element positions.
//
// The text is parsed once, by SetDoc, into records that say where each
// element's start and end tags lie and how the elements are linked; names,
// data and attributes are read straight out of the text on demand.  Callers
// navigate with a current position (parent, element, child).  The description
// parser reads mCurrentPos and mChildPos and calls x_GetTagName/x_GetAttrib
// with them, so those stay public.
#ifndef KUFRAMEWORK_MARKUP_H
#define KUFRAMEWORK_MARKUP_H

#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/CKuString.h"

namespace KUFramework {
namespace System {

// Growable array of plain records (copied with their bytes).  Allocation
// failures are reported by SetSize's result; nothing throws.
template <class TYPE, class ARG_TYPE>
class NewQValArray {
 public:
  NewQValArray() : mpItems(nullptr), mSize(0), mMaxSize(0), mGrowBy(0) {}
  ~NewQValArray() { std::free(mpItems); }
  NewQValArray(const NewQValArray&) = delete;
  NewQValArray& operator=(const NewQValArray&) = delete;

  int GetSize() const { return mSize; }
  TYPE GetAt(int i) const { return mpItems[i]; }
  TYPE& ElementAt(int i) { return mpItems[i]; }
  TYPE& operator[](int i) { return mpItems[i]; }
  const TYPE& operator[](int i) const { return mpItems[i]; }
  void RemoveAll() { SetSize(0); }

  bool SetSize(int n, int growBy = -1) {
    if (growBy != -1) mGrowBy = growBy;
    if (n < 0) return false;
    if (n == 0) {
      mSize = 0;
      return true;
    }
    if (!mpItems) {
      int cap = mGrowBy > n ? mGrowBy : n;
      mpItems = static_cast<TYPE*>(std::malloc(sizeof(TYPE) * static_cast<size_t>(cap)));
      if (!mpItems) return false;
      Construct(0, n);
      mSize = n;
      mMaxSize = cap;
      return true;
    }
    if (n <= mMaxSize) {
      if (n > mSize) Construct(mSize, n);
      mSize = n;
      return true;
    }
    int step = mGrowBy;
    if (step == 0) {
      step = mSize / 8;
      if (step < 4) step = 4;
      if (step > 1024) step = 1024;
    }
    long want = static_cast<long>(mMaxSize) + step;
    int cap = want > n ? static_cast<int>(want > 0x7FFFFFFF ? 0x7FFFFFFF : want) : n;
    TYPE* items = static_cast<TYPE*>(std::malloc(sizeof(TYPE) * static_cast<size_t>(cap)));
    if (!items) return false;
    std::memcpy(static_cast<void*>(items), mpItems, sizeof(TYPE) * static_cast<size_t>(mSize));
    std::free(mpItems);
    mpItems = items;
    Construct(mSize, n);
    mSize = n;
    mMaxSize = cap;
    return true;
  }

  bool InsertAt(int index, ARG_TYPE item, int count = 1) {
    if (index < 0 || count <= 0) return false;
    TYPE copy = item;  // item may live inside the array that moves
    int old = mSize;
    if (index >= old) {
      if (!SetSize(index + count)) return false;
    } else {
      if (!SetSize(old + count)) return false;
      std::memmove(static_cast<void*>(mpItems + index + count), mpItems + index,
                   sizeof(TYPE) * static_cast<size_t>(old - index));
    }
    for (int i = 0; i < count; ++i) mpItems[index + i] = copy;
    return true;
  }

  bool Append(const NewQValArray& other) {
    int old = mSize;
    int n = other.mSize;
    if (n == 0) return true;
    if (!SetSize(old + n)) return false;
    std::memmove(static_cast<void*>(mpItems + old), other.mpItems, sizeof(TYPE) * static_cast<size_t>(n));
    return true;
  }

  TYPE* mpItems;
  int mSize;
  int mMaxSize;
  int mGrowBy;

 private:
  void Construct(int from, int to) {
    std::memset(static_cast<void*>(mpItems + from), 0, sizeof(TYPE) * static_cast<size_t>(to - from));
    for (int i = from; i < to; ++i) new (static_cast<void*>(mpItems + i)) TYPE();
  }
};

class CMarkup {
 public:
  // Deeper nesting ends the parse with "Element nesting too deep": the parser
  // recurses once per level, and documents come from cameras and files.
  static const int kMaxNestingDepth = 256;

  struct ElemPos {
    int startLeft;    // '<' of the start tag
    int startRight;   // '>' of the start tag
    int endLeft;      // '<' of the end tag (startRight - 1 for an empty element)
    int endRight;     // '>' of the end tag (startRight for an empty element)
    int reserved;
    int parent;
    int firstChild;
    int nextSibling;

    ElemPos() { Clear(); }
    void Clear() { startLeft = startRight = endLeft = endRight = reserved = parent = firstChild = nextSibling = 0; }
    void AdjustStart(int n) {
      startLeft += n;
      startRight += n;
    }
    void AdjustEnd(int n) {
      endLeft += n;
      endRight += n;
    }
    bool IsEmptyElement() const { return startRight == endLeft + 1; }
  };

  struct TokenPos {
    int left;    // first character of the token
    int right;   // last character of the token
    int next;    // where the next scan starts
    const char* doc;
    bool quoted;  // a quoted string; left/right exclude the quotes

    explicit TokenPos(const char* text) : left(0), right(-1), next(0), doc(text), quoted(false) {}
    // The token equals the start of name, and name ends there or goes on with
    // ' ', '=', '/' or '['.
    bool Match(const char* name) const;
  };

  CMarkup();
  CMarkup(const CMarkup& other);
  virtual ~CMarkup();
  CMarkup& operator=(const CMarkup& other);

  bool SetDoc(const char* text);
  bool IsWellFormed();

  void ResetPos();
  bool FindElem(const char* name = nullptr);
  bool FindChildElem(const char* name = nullptr);
  bool IntoElem();
  bool OutOfElem();

  CKuString GetTagName() const;
  CKuString GetData();
  CKuString GetChildData();
  CKuString x_GetTagName(int index) const;
  CKuString x_GetAttrib(int index, const char* name) const;
  CKuString x_GetData(int index);

  // Writing: a child element "<name>data</name>" CR LF as the last child of
  // the current element (it becomes the current child), and an attribute of
  // the element at index set or added.  Both keep the element table in step
  // with the text; false for a missing element or a name that is not a plain
  // tag or attribute name.
  bool AddChildElem(const char* name, const char* data);
  bool x_SetAttrib(int index, const char* name, const char* value);

  CKuString StripComments(CKuString text);

  CKuString mDoc;
  CKuString mError;
  NewQValArray<ElemPos, ElemPos&> mElements;
  int mParentPos;
  int mCurrentPos;
  int mChildPos;
  int mFreePos;
  int mNodeType;

 protected:
  static bool x_FindChar(const char* text, int& index, char c);
  static bool x_FindAny(const char* text, int& index);
  static bool x_FindToken(TokenPos& token);
  CKuString x_GetToken(const TokenPos& token) const;
  int x_ParseElem(int parent, int depth);
  int x_ParseNode(TokenPos& token);
  int x_ParseError(const char* fmt, const char* arg = nullptr);
  int x_GetFreePos();
  int x_ReleasePos();
  int x_FindElem(int parent, int after, const char* name) const;
  void x_SetPos(int parent, int current, int child);
  bool x_FindAttrib(TokenPos& token, const char* name) const;
  CKuString x_TextFromDoc(int left, int right) const;
  static CKuString x_TextToDoc(const char* text, bool attribute);
  bool x_DocChange(int position, int count, const CKuString& text);
  void x_Adjust(int from, int delta, int skip);
  bool ValidIndex(int index) const { return index > 0 && index < mFreePos && index < mElements.GetSize(); }
};

}  // namespace System
}  // namespace KUFramework

#endif
