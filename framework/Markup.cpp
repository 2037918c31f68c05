// CMarkup: XML document parsed into a table of element positions.
#include "framework/Markup.h"

#include <cstdio>
#include <cstring>

namespace KUFramework {
namespace System {

namespace {

const char kTokenEnd[] = " \t\n\r<>=\\/?!";

// Indexes into the text are ints; longer documents are not parsed.
const unsigned long kMaxDocLength = 0x7FFFFF00UL;

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Index of the first occurrence of marker at or after from, -1 when the text
// ends first.  A plain loop instead of strstr: it reads no further than the
// match, whereas sanitizer and fuzzer builds intercept strstr and measure the
// whole rest of the text on every call, which makes a document with many
// comments (the description parser turns every Group tag into one) take
// time in the square of its length.
int findMarker(const char* text, int from, const char* marker) {
  for (int i = from; text[i]; ++i) {
    if (text[i] != marker[0]) continue;
    int k = 1;
    while (marker[k] && text[i + k] == marker[k]) ++k;  // stops at the text's NUL: marker has none
    if (!marker[k]) return i;
  }
  return -1;
}

// Is the unquoted token exactly the single character c?
bool isSingle(const CMarkup::TokenPos& t, char c) {
  return !t.quoted && t.left == t.right && t.doc[t.left] == c;
}

}  // namespace

// The token matches only when its characters equal the start of name and name stops there or goes
// on with ' ', '=', '/' or '['. For example, token "ab" matches "ab" and "ab=x" but not "abc", and
// an empty token never matches.
bool CMarkup::TokenPos::Match(const char* name) const {
  if (!name) return false;
  int len = right - left + 1;
  if (len <= 0) return false;
  if (std::strncmp(doc + left, name, static_cast<size_t>(len)) != 0) return false;
  char after = name[len];  // name has at least len characters: they compared equal
  return after == 0 || after == ' ' || after == '=' || after == '/' || after == '[';
}

// Record 0 stands for the document itself: its firstChild is the top element, so mFreePos starts
// at 1. SetDoc(nullptr) gives the table its first 8 records.
CMarkup::CMarkup() : mParentPos(0), mCurrentPos(0), mChildPos(0), mFreePos(1), mNodeType(0) { SetDoc(nullptr); }

CMarkup::CMarkup(const CMarkup& other) : CMarkup() { *this = other; }

CMarkup::~CMarkup() {}

// Copies the text and the raw bytes of the element table, then the position. If the table cannot
// be sized, this object becomes an empty document instead of a half copy.
CMarkup& CMarkup::operator=(const CMarkup& other) {
  if (this == &other) return *this;
  mDoc = other.mDoc;
  // Shrinking to zero first means a growing SetSize copies no old records before they are
  // overwritten.
  mElements.SetSize(0);
  if (mElements.SetSize(other.mElements.GetSize())) {
    std::memcpy(static_cast<void*>(mElements.mpItems), other.mElements.mpItems,
                sizeof(ElemPos) * static_cast<size_t>(other.mElements.GetSize()));
    mParentPos = other.mParentPos;
    mCurrentPos = other.mCurrentPos;
    mChildPos = other.mChildPos;
    mFreePos = other.mFreePos;
    mNodeType = other.mNodeType;
  } else {
    SetDoc(nullptr);
  }
  return *this;
}

// ---------------------------------------------------------------------------
// Scanning primitives

bool CMarkup::x_FindChar(const char* text, int& index, char c) {
  while (text[index] && text[index] != c) ++index;
  // The index is left on c or on the terminating NUL. Searching for c == 0 reports false even
  // though the index stops on the NUL.
  return c != 0 && text[index] == c;
}

// Skips whitespace. The result is false at the end of the text, and also for a null text, where
// the index is not moved.
bool CMarkup::x_FindAny(const char* text, int& index) {
  if (!text) return false;
  while (text[index] && isWhitespace(text[index])) ++index;
  return text[index] != 0;
}

// Reads one token starting at token.next. For a"x" starting at 0, the first call gives "a" with
// left 0, right 0, next 1. The next call gives "=" as a token of its own. The third gives the
// quoted x with left 3, right 3, next 5.
bool CMarkup::x_FindToken(TokenPos& token) {
  const char* d = token.doc;
  token.quoted = false;
  int n = token.next;
  if (!x_FindAny(d, n)) {
    // At the end of the text, left, right and next all rest on the NUL.
    token.left = token.right = token.next = n;
    return false;
  }
  char c = d[n];
  if (c == '"' || c == '\'') {
    token.quoted = true;
    ++n;
    token.left = n;
    x_FindChar(d, n, c);
    // For an empty quoted string, right is left - 1, so x_GetToken returns an empty string.
    token.right = n - 1;
    if (d[n]) ++n;  // past the closing quote, unless the text ended first
    token.next = n;
    return true;
  }
  token.left = n;
  while (d[n] && !std::strchr(kTokenEnd, d[n])) ++n;
  if (n == token.left) ++n;  // a delimiter is a token of its own
  token.right = n - 1;
  token.next = n;
  return true;
}

CKuString CMarkup::x_GetToken(const TokenPos& token) const {
  // right is clamped to the last character, so a token that runs to the text's end cannot read
  // past it.
  if (token.left > token.right) return CKuString();
  int len = static_cast<int>(mDoc.GetLength());
  int right = token.right < len ? token.right : len - 1;
  if (token.left > right) return CKuString();
  return mDoc.Mid(static_cast<unsigned long>(token.left), static_cast<unsigned long>(right - token.left + 1));
}

// ---------------------------------------------------------------------------
// Parsing

bool CMarkup::SetDoc(const char* text) {
  mFreePos = 1;
  ResetPos();
  mError.Empty();
  if (text)
    mDoc = text;
  else
    mDoc.Empty();

  bool wellFormed = false;
  unsigned long len = mDoc.GetLength();
  // A longer text keeps an empty table, and the result is false.
  if (len <= kMaxDocLength) {
    // One record per 64 characters plus 8 to start with; a 640-character text gets 18.
    // x_GetFreePos grows the table if the parse needs more.
    int need = static_cast<int>(len / 64 + 8);
    if (mElements.GetSize() < need && !mElements.SetSize(need)) need = 0;
    if (mElements.GetSize() > 0) {
      mElements[0].Clear();
      if (len > 0) {
        // The top element is parsed as a child of record 0, at depth 1. The scan starts at record
        // 0's endLeft, which Clear set to 0.
        int root = x_ParseElem(0, 1);
        if (root > 0) {
          mElements[0].firstChild = root;
          wellFormed = true;
        }
      }
    }
  }
  // After a failed parse, record 0 has no child and no records are in use, so ValidIndex rejects
  // every index and IsWellFormed is false.
  if (!wellFormed) {
    if (mElements.GetSize() > 0) mElements[0].Clear();
    mFreePos = 1;
  }
  ResetPos();
  return wellFormed;
}

// Record 0 gets a firstChild only from a successful parse in SetDoc.
bool CMarkup::IsWellFormed() { return mElements.GetSize() > 0 && mElements[0].firstChild != 0; }

// When the table is full, it grows by half its used count: with mFreePos 8 and 8 records,
// SetSize(12). The result is -1 if that fails.
int CMarkup::x_GetFreePos() {
  if (mFreePos >= mElements.GetSize()) {
    if (!mElements.SetSize(mFreePos + mFreePos / 2)) return -1;
  }
  return mFreePos++;
}

// Gives back only the slot taken most recently, so callers must release in the reverse order they
// took slots. Record 0 is never released.
int CMarkup::x_ReleasePos() {
  if (mFreePos > 1) --mFreePos;
  return 0;
}

// Records and prints the message, and frees the slot the failing x_ParseElem took. The -1 result
// makes each caller up the recursion return -1 too.
int CMarkup::x_ParseError(const char* fmt, const char* arg) {
  mError.Format(fmt, arg ? arg : "");
  std::printf("Parser error: %s\n", mError.GetString());
  x_ReleasePos();
  return -1;
}

// Parses the element whose start tag is the next '<' at or after the parent's endLeft, then its
// children and end tag. The result is the new record's index, or 0 if that '<' opens the parent's
// end tag, or -1 on error.
int CMarkup::x_ParseElem(int parent, int depth) {
  const char* doc = mDoc.GetString();
  int pos = x_GetFreePos();
  if (pos < 0) {
    mError = "Out of memory";
    std::printf("Parser error: %s\n", mError.GetString());
    return -1;
  }
  // The slot may hold values from an earlier parse, so it is cleared before use.
  mElements[pos].Clear();
  mElements[pos].parent = parent;

  TokenPos token(doc);
  token.next = mElements[parent].endLeft;
  CKuString name;
  for (;;) {
    if (!x_FindChar(doc, token.next, '<')) return x_ParseError("Element tag not found");
    mElements[pos].startLeft = token.next;
    // The parent's endLeft tracks the '<' just reached. When this call meets "</", the parent
    // resumes its end-tag check from there.
    mElements[parent].endLeft = token.next;
    ++token.next;
    if (!x_FindToken(token)) return x_ParseError("Abrupt end within tag");
    if (token.quoted) return x_ParseError("Tag starts with quote");
    char c = doc[token.left];
    // Processing instructions, comments, CDATA and declarations before the element are skipped by
    // x_ParseNode, and the loop looks for the next '<'.
    if (c == '?' || c == '!') {
      int at = mElements[pos].startLeft;
      token.next = at;
      // A node that does not move the scan forward ('< ?', '< !') is as
      // invalid as one without its closing marker.
      if (x_ParseNode(token) == 0 || token.next <= at) return x_ParseError("Invalid node");
      continue;
    }
    if (c == '/') {
      // The slot taken above is handed back, because no element was found.
      x_ReleasePos();  // the parent's end tag, not an element
      return 0;
    }
    name = x_GetToken(token);
    if (depth > kMaxNestingDepth) return x_ParseError("Element nesting too deep");
    if (!x_FindChar(doc, token.next, '>')) return x_ParseError("End of tag not found");
    mElements[pos].startRight = token.next;
    break;
  }

  int startRight = mElements[pos].startRight;
  // An element ends with "/>" and has no children. For "<a/>" at 0: startRight 3, endLeft 2,
  // endRight 3, which IsEmptyElement recognises.
  if (doc[startRight - 1] == '/') {
    mElements[pos].endLeft = startRight - 1;
    mElements[pos].endRight = startRight;
    return pos;
  }

  // endLeft is the cursor the child parses start from. Each child moves it to just past the
  // child's end tag.
  mElements[pos].endLeft = startRight + 1;
  int prev = 0;
  for (;;) {
    int child = x_ParseElem(pos, depth + 1);
    if (child < 0) return -1;
    // A 0 result means the child call met this element's end tag and left endLeft on its '<'.
    if (child == 0) break;
    if (prev)
      mElements[prev].nextSibling = child;
    else
      mElements[pos].firstChild = child;
    prev = child;
    mElements[pos].endLeft = mElements[child].endRight + 1;
  }

  token.next = mElements[pos].endLeft;
  if (!x_FindChar(doc, token.next, '<')) return x_ParseError("End tag of %s element not found", name.GetString());
  mElements[pos].endLeft = token.next;
  ++token.next;
  int tokens = 0;
  bool closed = false;
  // The end tag's unquoted tokens must be '/', then the element's name, then eventually '>'.
  // Quoted tokens are ignored. For "</a >" the tokens are '/', "a", '>'.
  while (x_FindToken(token)) {
    if (token.quoted) continue;
    ++tokens;
    if (tokens == 1) {
      if (!isSingle(token, '/')) return x_ParseError("Expecting end tag of element %s", name.GetString());
    } else if (tokens == 2) {
      if (!token.Match(name.GetString()))
        return x_ParseError("End tag does not correspond to %s", name.GetString());
    } else if (isSingle(token, '>')) {
      closed = true;
      break;
    }
  }
  if (!closed || tokens < 2) return x_ParseError("End tag not completed for element %s", name.GetString());
  // token.left is the end tag's '>'.
  mElements[pos].endRight = token.left;
  return pos;
}

// The node at token.next is classified by its opening characters. The result is 0 when the node is
// not one of these kinds or its closing marker is missing. For a run of text, whitespace, a "<?"
// node, a CDATA section, a comment or a declaration, token.next is moved past the node. For an
// ordinary start tag, 0x01 is returned and token.next is left on its '<'.
int CMarkup::x_ParseNode(TokenPos& token) {
  const char* d = token.doc;
  int n = token.next;
  if (!d[n]) return 0;
  // Text before a '<' gives 0x04 when it is only whitespace, or 0x02 otherwise. Either way
  // token.next stops at the next '<' or at the end.
  if (d[n] != '<') {
    int m = n;
    while (d[m] && isWhitespace(d[m])) ++m;
    if (!d[m] || d[m] == '<') {
      token.next = m;
      return 0x04;
    }
    x_FindChar(d, m, '<');
    token.next = m;
    return 0x02;
  }
  // A node needs at least two characters after its '<'.
  if (!d[n + 1] || !d[n + 2]) return 0;
  const char* p = d + n + 1;
  if (*p == '?') {
    int end = findMarker(d, static_cast<int>(p + 1 - d), "?>");
    if (end < 0) return 0;
    token.next = end + 2;
    return 0x10;
  }
  if (*p == '/') return 0;
  if (*p != '!') return 0x01;
  ++p;
  if (*p == '[') {
    int end = findMarker(d, static_cast<int>(p + 1 - d), "]]>");
    if (end < 0) return 0;
    token.next = end + 3;
    return 0x08;
  }
  if (*p == '-') {
    // The search starts after the first '-', so "<!--" needs a "-->" after it.
    int end = findMarker(d, static_cast<int>(p + 1 - d), "-->");
    if (end < 0) return 0;
    token.next = end + 3;
    return 0x20;
  }
  // Other declaration (DOCTYPE and the like): up to a '>' outside brackets,
  // so an internal subset with its own markup is skipped whole.
  TokenPos t(d);
  t.next = static_cast<int>(p - d);
  int depth = 0;
  while (x_FindToken(t)) {
    if (t.quoted) continue;
    if (isSingle(t, '>') && depth == 0) {
      token.next = t.next;
      return 0x40;
    }
    for (int i = t.left; i <= t.right; ++i) {
      if (d[i] == '[') ++depth;
      if (d[i] == ']' && depth > 0) --depth;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Navigation

void CMarkup::x_SetPos(int parent, int current, int child) {
  mParentPos = parent;
  mCurrentPos = current;
  mChildPos = child;
  // mNodeType is 1 whenever an element is current and 0 otherwise.
  mNodeType = current ? 1 : 0;
}

void CMarkup::ResetPos() { x_SetPos(0, 0, 0); }

// Walks the children of parent, starting after the sibling after, or from the first child when
// after is 0. The result is the first child whose tag name matches, or any child when name is null
// or empty. The result is 0 when none matches.
int CMarkup::x_FindElem(int parent, int after, const char* name) const {
  if (mElements.GetSize() == 0) return 0;
  int i = after ? mElements[after].nextSibling : mElements[parent].firstChild;
  const char* doc = mDoc.GetString();
  while (i) {
    if (!name || !*name) return i;
    TokenPos t(doc);
    t.next = mElements[i].startLeft + 1;
    if (x_FindToken(t) && !t.quoted && t.Match(name)) return i;
    i = mElements[i].nextSibling;
  }
  return 0;
}

bool CMarkup::FindElem(const char* name) {
  if (mElements.GetSize() == 0) return false;
  // The search continues after the current element. With children a, b, a, two calls of
  // FindElem("a") select the first a and then the third child.
  int i = x_FindElem(mParentPos, mCurrentPos, name);
  if (!i) return false;
  x_SetPos(mParentPos, i, 0);
  return true;
}

bool CMarkup::FindChildElem(const char* name) {
  // Without a current element, the first element at this level is selected first.
  if (!mCurrentPos) FindElem(nullptr);
  if (!mCurrentPos) return false;
  int i = x_FindElem(mCurrentPos, mChildPos, name);
  if (!i) return false;
  int current = mElements[i].parent;
  // The parent of i is the current element, so this keeps the current element and sets i as the
  // child.
  x_SetPos(mElements[current].parent, current, i);
  return true;
}

bool CMarkup::IntoElem() {
  if (!mCurrentPos) return false;
  // The child becomes current. With no child, current is 0, so the next FindElem starts at the
  // first child.
  x_SetPos(mCurrentPos, mChildPos, 0);
  return true;
}

bool CMarkup::OutOfElem() {
  if (!mParentPos) return false;
  // The old current element becomes the child, so FindChildElem goes on after it.
  x_SetPos(mElements[mParentPos].parent, mParentPos, mCurrentPos);
  return true;
}

// ---------------------------------------------------------------------------
// Reading

CKuString CMarkup::GetTagName() const { return x_GetTagName(mCurrentPos); }
CKuString CMarkup::GetData() { return x_GetData(mCurrentPos); }
CKuString CMarkup::GetChildData() { return x_GetData(mChildPos); }

CKuString CMarkup::x_GetTagName(int index) const {
  if (!ValidIndex(index)) return CKuString();
  TokenPos t(mDoc.GetString());
  t.next = mElements[index].startLeft + 1;
  if (!x_FindToken(t)) return CKuString();
  return x_GetToken(t);
}

// Starting from the '<' of a start tag, finds the attribute name. An empty name matches the first
// attribute. On success, token covers the value without its quotes. For <cam id="7" on='1'> and
// name "on", the tokens "id", "=" and the quoted 7 are passed, then "on" matches and the quoted 1
// is returned. The scan stops at '>', '/' or '?'.
bool CMarkup::x_FindAttrib(TokenPos& token, const char* name) const {
  if (!x_FindToken(token)) return false;  // the tag name
  while (x_FindToken(token)) {
    if (token.quoted) continue;
    if (isSingle(token, '>') || isSingle(token, '/') || isSingle(token, '?')) return false;
    if (isSingle(token, '=')) continue;
    if (*name && !token.Match(name)) continue;
    // The value is the quoted token after the '='; unquoted values are not found.
    if (!x_FindToken(token) || !isSingle(token, '=')) return false;
    return x_FindToken(token) && token.quoted;
  }
  return false;
}

CKuString CMarkup::x_GetAttrib(int index, const char* name) const {
  if (!ValidIndex(index) || !mCurrentPos || !name) return CKuString();
  TokenPos t(mDoc.GetString());
  t.next = mElements[index].startLeft + 1;
  if (!x_FindAttrib(t, name)) return CKuString();
  return x_TextFromDoc(t.left, t.right);
}

CKuString CMarkup::x_GetData(int index) {
  if (!ValidIndex(index)) return CKuString();
  const ElemPos& e = mElements[index];
  // Only an element with text and no child elements has data.
  if (e.firstChild || e.IsEmptyElement()) return CKuString();
  const char* doc = mDoc.GetString();
  int left = e.startRight + 1;
  int end = e.endLeft;  // the end tag's '<'
  int i = left;
  while (i < end && isWhitespace(doc[i])) ++i;
  static const char kCData[] = "<![CDATA[";
  const int cdataLen = static_cast<int>(sizeof kCData - 1);
  // If the content starts with a CDATA section, after any whitespace, the characters up to the
  // first "]]>" are returned undecoded. For "<a> <![CDATA[x<y]]></a>" the result is "x<y". Without
  // a "]]>", the whole content is decoded instead.
  if (end - i >= cdataLen && std::memcmp(doc + i, kCData, cdataLen) == 0) {
    int from = i + cdataLen;
    const void* close = memmem(doc + from, static_cast<size_t>(end - from), "]]>", 3);
    if (close) {
      int to = static_cast<int>(static_cast<const char*>(close) - doc);
      return mDoc.Mid(static_cast<unsigned long>(from), static_cast<unsigned long>(to - from));
    }
  }
  return x_TextFromDoc(left, end - 1);
}

// Copies doc[left..right] while turning the five named entities back into characters. An '&' that
// starts none of them is kept as it is.
CKuString CMarkup::x_TextFromDoc(int left, int right) const {
  CKuString out;
  if (left > right) return out;
  static const struct {
    const char* text;
    int len;
    char c;
  } kEntities[] = {{"lt;", 3, '<'}, {"amp;", 4, '&'}, {"gt;", 3, '>'}, {"apos;", 5, '\''}, {"quot;", 5, '"'}};
  const char* doc = mDoc.GetString();
  // The output is never longer than the input, so its length plus a NUL is enough.
  char* buf = out.GetBuffer(static_cast<unsigned long>(right - left + 2));
  if (!buf) return CKuString();
  int n = 0;
  for (int i = left; i <= right; ++i) {
    char c = doc[i];
    if (c == '&') {
      for (const auto& ent : kEntities) {
        // The whole entity, its ';' included, must lie inside the range: "&amp;" at i needs i + 4
        // <= right.
        if (i + ent.len <= right && std::memcmp(doc + i + 1, ent.text, static_cast<size_t>(ent.len)) == 0) {
          c = ent.c;
          i += ent.len;
          break;
        }
      }
    }
    buf[n++] = c;
  }
  buf[n] = 0;
  out.ReleaseBuffer(n);
  return out;
}

// ---------------------------------------------------------------------------
// Writing

namespace {
// A name we can write without breaking the markup around it.
bool isPlainName(const char* name) {
  // The name is rejected if it is empty or has whitespace, quotes, '&', brackets or any character
  // that ends or splits a tag.
  if (!name || !*name) return false;
  for (const char* p = name; *p; ++p)
    if (std::strchr(" \t\n\r<>=\\/?!\"'&[]", *p)) return false;
  return true;
}
}  // namespace

// Escapes '<', '&' and '>' always, and both quote characters only for attribute values. "a<b"
// becomes "a&lt;b".
CKuString CMarkup::x_TextToDoc(const char* text, bool attribute) {
  CKuString out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '&': out += "&amp;"; break;
      case '>': out += "&gt;"; break;
      case '\'':
        if (attribute) {
          out += "&apos;";
          break;
        }
        out += *p;
        break;
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        out += *p;
        break;
      default: out += *p; break;
    }
  }
  return out;
}

// Replaces count characters at position with text, after clamping both into the current text.
// Positions in the element table are not changed; callers follow this with x_Adjust. For example,
// with length 10, position 4, count 2 and text "xyz", the result is Left(4) + "xyz" + Mid(6), 11
// characters.
bool CMarkup::x_DocChange(int position, int count, const CKuString& text) {
  int len = static_cast<int>(mDoc.GetLength());
  if (position < 0) position = 0;
  if (position > len) position = len;
  if (count < 0) count = 0;
  if (count > len - position) count = len - position;
  if (static_cast<unsigned long>(len) - count + text.GetLength() > kMaxDocLength) return false;
  CKuString doc = mDoc.Left(static_cast<unsigned long>(position));
  doc += text;
  doc += mDoc.Mid(static_cast<unsigned long>(position + count));
  if (doc.GetLength() != static_cast<unsigned long>(len - count) + text.GetLength()) return false;  // allocation failed
  mDoc = doc;
  return true;
}

// Shifts every recorded position at or after from by delta (record skip aside).
void CMarkup::x_Adjust(int from, int delta, int skip) {
  // Only records in use are shifted. Links between records are indexes, not offsets, so they stay
  // as they are.
  for (int i = 1; i < mFreePos && i < mElements.GetSize(); ++i) {
    if (i == skip) continue;
    ElemPos& e = mElements[i];
    if (e.startLeft >= from) e.startLeft += delta;
    if (e.startRight >= from) e.startRight += delta;
    if (e.endLeft >= from) e.endLeft += delta;
    if (e.endRight >= from) e.endRight += delta;
  }
}

bool CMarkup::AddChildElem(const char* name, const char* data) {
  if (!ValidIndex(mCurrentPos) || !isPlainName(name)) return false;
  int parent = mCurrentPos;

  // The parent is an empty element. Its "/>" is replaced so that a child can go before the end
  // tag. For "<a/>" at 0, with slash 2 and delta 5, the text becomes "<a>\r\n</a>" with startRight
  // 2, endLeft 5 and endRight 8.
  if (mElements[parent].IsEmptyElement()) {
    // "<a/>" becomes "<a>" CR LF "</a>" so that it can hold a child.
    CKuString tag = x_GetTagName(parent);
    int slash = mElements[parent].startRight - 1;
    CKuString open(">\r\n</");
    open += tag;
    open += ">";
    int delta = static_cast<int>(open.GetLength()) - 2;
    if (!x_DocChange(slash, 2, open)) return false;
    // The parent is skipped because its four offsets are set directly below.
    x_Adjust(slash + 2, delta, parent);
    ElemPos& e = mElements[parent];
    e.startRight = slash;
    e.endLeft = slash + 3;
    e.endRight = e.endLeft + static_cast<int>(tag.GetLength()) + 2;
  }

  CKuString open("<");
  open += name;
  open += ">";
  CKuString body = x_TextToDoc(data, false);
  CKuString text = open;
  text += body;
  text += "</";
  text += name;
  text += ">\r\n";

  // The new child goes just before the parent's end tag, after every existing child.
  int at = mElements[parent].endLeft;
  // The slot is taken before the text changes, so running out of memory leaves the text untouched.
  // A failed text change hands the slot back.
  int child = x_GetFreePos();
  if (child < 0) return false;
  if (!x_DocChange(at, 0, text)) {
    x_ReleasePos();
    return false;
  }
  // The parent's end tag sits at at, so it moves right with everything after it. The new slot is
  // skipped because its values are set next. For name "b" and data "1" at 5, the child gets
  // startLeft 5, startRight 7, endLeft 9 and endRight 12.
  x_Adjust(at, static_cast<int>(text.GetLength()), child);
  ElemPos& e = mElements[child];
  e.Clear();
  e.parent = parent;
  e.startLeft = at;
  e.startRight = at + static_cast<int>(open.GetLength()) - 1;
  e.endLeft = e.startRight + 1 + static_cast<int>(body.GetLength());
  e.endRight = e.endLeft + static_cast<int>(std::strlen(name)) + 2;

  int last = mElements[parent].firstChild;
  if (!last) {
    mElements[parent].firstChild = child;
  } else {
    while (mElements[last].nextSibling) last = mElements[last].nextSibling;
    mElements[last].nextSibling = child;
  }
  // The parent becomes the current element and the new element its child. mParentPos is unchanged.
  x_SetPos(mParentPos, parent, child);
  return true;
}

bool CMarkup::x_SetAttrib(int index, const char* name, const char* value) {
  if (!ValidIndex(index) || !isPlainName(name)) return false;
  CKuString escaped = x_TextToDoc(value, true);
  TokenPos t(mDoc.GetString());
  t.next = mElements[index].startLeft + 1;
  // An existing value is replaced between its quotes. Replacing 7 with 12 shifts every position
  // after the old value by 1.
  if (x_FindAttrib(t, name)) {
    int from = t.left;
    int count = t.right - t.left + 1;
    if (!x_DocChange(from, count, escaped)) return false;
    x_Adjust(from + count, static_cast<int>(escaped.GetLength()) - count, 0);
    return true;
  }
  // Before the end of the start tag, and before the '/' of an empty element.
  int at = mElements[index].startRight;
  if (mElements[index].IsEmptyElement()) at = mElements[index].startRight - 1;
  CKuString text(" ");
  text += name;
  text += "=\"";
  text += escaped;
  text += "\"";
  if (!x_DocChange(at, 0, text)) return false;
  // Positions at or after at move. For an empty element these include startRight, endLeft and
  // endRight.
  x_Adjust(at, static_cast<int>(text.GetLength()), 0);
  return true;
}

// Each "<!--...-->" is removed together with whatever follows it up to the next '<'. For "<a><!--
// x -->\r\n<b/>" the result is "<a><b/>". Removal stops at the first comment without a "-->".
CKuString CMarkup::StripComments(CKuString text) {
  for (;;) {
    int start = text.Find("<!--", 0);
    if (start < 0) break;
    int close = text.Find("-->", start + 4);
    if (close < 0) break;
    int after = close + 3;
    int next = text.Find('<', static_cast<unsigned long>(after));
    int stop = next >= 0 ? next : after;
    text.Delete(start, stop - start);
  }
  return text;
}

}  // namespace System
}  // namespace KUFramework
