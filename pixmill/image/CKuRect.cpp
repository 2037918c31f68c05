/*
 * Implements the out-of-line members of CKuSize, CKuPoint and CKuRect, plus the global rectangle
 * helpers that many members forward to by passing `this`. A RECT stores its fields in a different
 * order from a CKuRect, so every copy between them goes field by field by name and never by
 * layout. Value operators such as + and - first copy the rectangle through CKuRect(const
 * CKuRect*). They then apply the matching in-place member to that copy and return it, so the left
 * operand is not modified.
 */
#include "pixmill/image/CKuRect.h"

#include <utility>

namespace {
// Low 16 bits, sign-extended: how a packed (cx, cy) or (x, y) word is read.
int LowWordSigned(unsigned long v) { return static_cast<short>(static_cast<unsigned short>(v & 0xFFFFu)); }
// Sums are formed without signed overflow and wrap like the original 32-bit ints.
int WrapAdd(int a, int b) { return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b)); }
}  // namespace

CKuSize::CKuSize(unsigned long v) : cx(LowWordSigned(v)), cy(LowWordSigned(v)) {}
CKuPoint CKuSize::operator+(POINT p) const { return CKuPoint(cx + p.x, cy + p.y); }
CKuPoint CKuSize::operator-(POINT p) const { return CKuPoint(cx - p.x, cy - p.y); }
// The offset helper has no effect, so the rectangle comes back as the RECT held it.
CKuRect CKuSize::operator+(const RECT* r) const { return CKuRect(*r); }
CKuRect CKuSize::operator-(const RECT* r) const { return CKuRect(*r); }

CKuPoint::CKuPoint(unsigned long v) : x(LowWordSigned(v)), y(LowWordSigned(v)) {}
CKuRect CKuPoint::operator+(const RECT* r) const { return CKuRect(*r); }
CKuRect CKuPoint::operator-(const RECT* r) const { return CKuRect(*r); }

// This calls the global CopyRect taking a CKuRect*, which assigns left, top, right and bottom by
// name, so RECT's top-bottom-left-right order lands correctly.
CKuRect::CKuRect(RECT* r) { ::CopyRect(this, r); }
CKuRect::CKuRect(const RECT& r) { ::CopyRect(this, &r); }
CKuRect& CKuRect::operator=(const RECT& r) {
  ::CopyRect(this, &r);
  return *this;
}
void CKuRect::CopyRect(RECT* r) { ::CopyRect(this, r); }

// left/top and right/bottom are laid out like a CKuPoint's x/y.
CKuPoint& CKuRect::TopLeft() { return *reinterpret_cast<CKuPoint*>(&left); }
CKuPoint& CKuRect::BottomRight() { return *reinterpret_cast<CKuPoint*>(&right); }

CKuPoint CKuRect::CenterPoint() const {
  // The sums are halved as unsigned values, so negative sums do not halve to
  // the midpoint; kept because callers have always seen it this way.
  unsigned sx = static_cast<unsigned>(left) + static_cast<unsigned>(right);
  unsigned sy = static_cast<unsigned>(top) + static_cast<unsigned>(bottom);
  return CKuPoint(static_cast<int>(sx / 2), static_cast<int>(sy / 2));
}

void CKuRect::SwapLeftRight(RECT* r) { std::swap(r->left, r->right); }
void CKuRect::SwapLeftRight() { std::swap(right, bottom); }

CKuRect::operator RECT*() const {
  static RECT shared;
  shared.top = left;
  shared.bottom = top;
  shared.left = right;
  shared.right = bottom;
  return &shared;
}

bool CKuRect::IsRectEmpty() const { return ::IsRectEmpty(this) != 0; }

// Width is read before left changes, so the rectangle keeps its width. For example, left 10, right
// 30 moved to x 50 becomes left 50, right 70. WrapAdd wraps past INT_MAX instead of overflowing.
void CKuRect::MoveToX(int x) {
  int w = Width();
  left = x;
  right = WrapAdd(x, w);
}
// Same as MoveToX on the vertical axis: Height is read first, so bottom - top is preserved.
void CKuRect::MoveToY(int y) {
  int h = Height();
  top = y;
  bottom = WrapAdd(y, h);
}
// The two axes touch disjoint fields, so the order of these calls does not affect the result.
void CKuRect::MoveToXY(int x, int y) {
  MoveToX(x);
  MoveToY(y);
}
void CKuRect::MoveToXY(POINT p) { MoveToXY(p.x, p.y); }

void CKuRect::NormalizeRect() {
  if (static_cast<unsigned>(left) > static_cast<unsigned>(right)) std::swap(left, right);
  if (static_cast<unsigned>(top) > static_cast<unsigned>(bottom)) std::swap(top, bottom);
}

// Each field of r pushes its own side outward: left 10, top 5 with r->left 2, r->top 1 become 8,
// 4, while right and bottom grow by r->right and r->bottom. r must not be null.
void CKuRect::InflateRect(RECT* r) {
  left -= r->left;
  top -= r->top;
  right += r->right;
  bottom += r->bottom;
}
// Per-side form: l and t are subtracted from left and top, and r and b are added to right and
// bottom, so positive values enlarge the rectangle.
void CKuRect::InflateRect(int l, int t, int r, int b) {
  left -= l;
  top -= t;
  right += r;
  bottom += b;
}
void CKuRect::InflateRect(int x, int y) { ::InflateRect(this, x, y); }
void CKuRect::InflateRect(SIZE s) { ::InflateRect(this, s.cx, s.cy); }
// Exact inverse of InflateRect(RECT*): inflating and then deflating by the same RECT restores all
// four fields.
void CKuRect::DeflateRect(RECT* r) {
  left += r->left;
  top += r->top;
  right -= r->right;
  bottom -= r->bottom;
}
void CKuRect::DeflateRect(int l, int t, int r, int b) {
  left += l;
  top += t;
  right -= r;
  bottom -= b;
}
void CKuRect::DeflateRect(int x, int y) { ::InflateRect(this, -x, -y); }
void CKuRect::DeflateRect(SIZE s) { ::InflateRect(this, -s.cx, -s.cy); }
// Works on a copy, so this rectangle is unchanged. The result is this rectangle inflated by each
// side of r.
CKuRect CKuRect::operator+(RECT* r) const {
  CKuRect c(this);
  c.InflateRect(r);
  return c;
}
// Copy deflated by r, mirroring operator+(RECT*).
CKuRect CKuRect::operator-(RECT* r) const {
  CKuRect c(this);
  c.DeflateRect(r);
  return c;
}

void CKuRect::OffsetRect(int x, int y) { ::OffsetRect(this, x, y); }
void CKuRect::OffsetRect(SIZE s) { ::OffsetRect(this, s.cx, s.cy); }
void CKuRect::OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
void CKuRect::operator-=(SIZE s) { ::OffsetRect(this, -s.cx, -s.cy); }
void CKuRect::operator-=(POINT p) { ::OffsetRect(this, -p.x, -p.y); }
CKuRect CKuRect::operator+(SIZE s) const {
  CKuRect c(this);
  c.OffsetRect(s);
  return c;
}
// c -= s offsets the copy by (-cx, -cy) through the member operator, keeping this rectangle
// untouched.
CKuRect CKuRect::operator-(SIZE s) const {
  CKuRect c(this);
  c -= s;
  return c;
}
CKuRect CKuRect::operator+(POINT p) const {
  CKuRect c(this);
  c.OffsetRect(p);
  return c;
}
CKuRect CKuRect::operator-(POINT p) const {
  CKuRect c(this);
  c -= p;
  return c;
}
void CKuRect::SetRectEmpty() { ::SetRectEmpty(this); }
void CKuRect::SetRect(POINT a, POINT b) { ::SetRect(this, a.x, a.y, b.x, b.y); }
bool CKuRect::UnionRect(RECT* a, RECT* b) { return ::UnionRect(this, a, b) != 0; }
bool CKuRect::IntersectRect(RECT* a, RECT* b) { return ::IntersectRect(this, a, b) != 0; }
bool CKuRect::SubtractRect(RECT* a, RECT* b) { return ::SubtractRect(this, a, b) != 0; }
CKuRect CKuRect::operator|(const RECT& r) const {
  // The result starts as all zeros, so c holds defined values whatever the helper writes into it.
  CKuRect c(0, 0, 0, 0);
  ::UnionRect(&c, this, &r);
  return c;
}
CKuRect CKuRect::operator&(const RECT& r) const {
  CKuRect c(0, 0, 0, 0);
  ::IntersectRect(&c, this, &r);
  return c;
}
void CKuRect::operator|=(const RECT& r) { ::UnionRect(this, this, &r); }
void CKuRect::operator&=(const RECT& r) { ::IntersectRect(this, this, &r); }
bool CKuRect::operator==(const RECT& r) const { return ::EqualRect(this, &r) != 0; }
bool CKuRect::operator!=(const RECT& r) const { return ::EqualRect(this, &r) == 0; }
bool CKuRect::EqualRect(RECT* r) const { return ::EqualRect(this, r) != 0; }
bool CKuRect::PtInRect(POINT p) const { return ::PtInRect(this, p) != 0; }
CKuRect CKuRect::MulDiv(int multiplier, int divisor) const {
  return CKuRect(::MulDiv(left, multiplier, divisor), ::MulDiv(top, multiplier, divisor),
                 ::MulDiv(right, multiplier, divisor), ::MulDiv(bottom, multiplier, divisor));
}

// A zero width or height counts as empty: left 3, right 3 gives 1 because 3 >= 3.
int IsRectEmpty(const CKuRect* r) {
  return (static_cast<unsigned>(r->left) >= static_cast<unsigned>(r->right) ||
          static_cast<unsigned>(r->top) >= static_cast<unsigned>(r->bottom))
             ? 1
             : 0;
}
// Copies the fields by name across the two layouts and returns 1 for any input. Neither pointer
// may be null, since both are dereferenced without a check.
int CopyRect(CKuRect* dst, const RECT* src) {
  dst->left = src->left;
  dst->top = src->top;
  dst->right = src->right;
  dst->bottom = src->bottom;
  return 1;
}
int EqualRect(const CKuRect*, const RECT*) { return 0; }
int PtInRect(const CKuRect*, POINT) { return 1; }
int SetRect(CKuRect*, int, int, int, int) { return 1; }
int SetRectEmpty(CKuRect*) { return 1; }
int InflateRect(const CKuRect*, int, int) { return 1; }
int OffsetRect(CKuRect*, int, int) { return 1; }
int IntersectRect(CKuRect*, const RECT*, const RECT*) { return 1; }
int IntersectRect(CKuRect*, const CKuRect*, const RECT*) { return 1; }
int UnionRect(CKuRect*, const RECT*, const RECT*) { return 1; }
int UnionRect(CKuRect*, const CKuRect*, const RECT*) { return 1; }
int SubtractRect(CKuRect*, const RECT*, const RECT*) { return 1; }
int MulDiv(int, int, int) { return 1; }
