// Plain geometry values of pixmill: a rectangle, a size and a point, with the
// record forms RECT, POINT and SIZE they convert from and to.
//
// The converters use only the four-int constructor, Width, Height and SetRect.
// The rest keeps the behaviour the image module has always shown to code built
// against it: most global rectangle helpers are placeholders without effect,
// so several operators built on them leave the rectangle unchanged.
#ifndef PIXMILL_IMAGE_CKURECT_H
#define PIXMILL_IMAGE_CKURECT_H

// Note the field order: top, bottom, left, right.  Every RECT operation below
// reads and writes it in this order.
struct RECT {
  int top;
  int bottom;
  int left;
  int right;
};

struct POINT {
  int x;
  int y;
};

struct SIZE {
  int cx;
  int cy;
};

class CKuRect;
class CKuPoint;

class CKuSize {
 public:
  int cx;
  int cy;

  CKuSize() {}  // uninitialised on purpose, like the records
  CKuSize(int x, int y) : cx(x), cy(y) {}
  explicit CKuSize(SIZE s) : cx(s.cx), cy(s.cy) {}
  explicit CKuSize(POINT p) : cx(p.x), cy(p.y) {}
  // Both fields take the low 16 bits of v, sign-extended.
  explicit CKuSize(unsigned long v);

  void SetSize(int x, int y) {
    cx = x;
    cy = y;
  }
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
  void operator+=(SIZE s) {
    cx += s.cx;
    cy += s.cy;
  }
  void operator-=(SIZE s) {
    cx -= s.cx;
    cy -= s.cy;
  }
  CKuSize operator+(SIZE s) const { return CKuSize(cx + s.cx, cy + s.cy); }
  CKuSize operator-(SIZE s) const { return CKuSize(cx - s.cx, cy - s.cy); }
  CKuSize operator-() const { return CKuSize(-cx, -cy); }
  CKuPoint operator+(POINT p) const;
  CKuPoint operator-(POINT p) const;
  CKuRect operator+(const RECT* r) const;
  CKuRect operator-(const RECT* r) const;
};

class CKuPoint {
 public:
  int x;
  int y;

  CKuPoint() {}  // uninitialised
  CKuPoint(int px, int py) : x(px), y(py) {}
  explicit CKuPoint(POINT p) : x(p.x), y(p.y) {}
  explicit CKuPoint(SIZE s) : x(s.cx), y(s.cy) {}
  // Both fields take the low 16 bits of v, sign-extended.
  explicit CKuPoint(unsigned long v);

  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  void Offset(POINT p) { Offset(p.x, p.y); }
  void Offset(SIZE s) { Offset(s.cx, s.cy); }
  void SetPoint(int px, int py) {
    x = px;
    y = py;
  }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  void operator+=(SIZE s) { Offset(s); }
  void operator-=(SIZE s) { Offset(-s.cx, -s.cy); }
  void operator+=(POINT p) { Offset(p); }
  void operator-=(POINT p) { Offset(-p.x, -p.y); }
  CKuPoint operator+(SIZE s) const { return CKuPoint(x + s.cx, y + s.cy); }
  CKuPoint operator-(SIZE s) const { return CKuPoint(x - s.cx, y - s.cy); }
  CKuPoint operator+(POINT p) const { return CKuPoint(x + p.x, y + p.y); }
  CKuSize operator-(POINT p) const { return CKuSize(x - p.x, y - p.y); }
  CKuPoint operator-() const { return CKuPoint(-x, -y); }
  CKuRect operator+(const RECT* r) const;
  CKuRect operator-(const RECT* r) const;
};

class CKuRect {
 public:
  int left;
  int top;
  int right;
  int bottom;

  CKuRect() {}  // uninitialised
  CKuRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  explicit CKuRect(const CKuRect* r) : left(r->left), top(r->top), right(r->right), bottom(r->bottom) {}
  CKuRect(POINT p, SIZE s) : left(p.x), top(p.y), right(p.x + s.cx), bottom(p.y + s.cy) {}
  CKuRect(POINT a, POINT b) : left(a.x), top(a.y), right(b.x), bottom(b.y) {}
  explicit CKuRect(RECT* r);
  explicit CKuRect(const RECT& r);
  CKuRect& operator=(const RECT& r);
  void CopyRect(RECT* r);

  // The converters rely on these exactly: no normalisation, possibly negative.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }

  CKuSize Size() const { return CKuSize(Width(), Height()); }
  CKuPoint& TopLeft();
  CKuPoint& BottomRight();
  CKuPoint CenterPoint() const;
  static void SwapLeftRight(RECT* r);
  // Applies the RECT form to this rectangle's own storage, where the RECT's
  // left and right fall on our right and bottom: it exchanges those two.
  void SwapLeftRight();
  // Fills one RECT shared by every call and returns it.
  operator RECT*() const;
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool IsRectEmpty() const;
  void MoveToX(int x);
  void MoveToY(int y);
  void MoveToXY(int x, int y);
  void MoveToXY(POINT p);
  void NormalizeRect();

  void InflateRect(RECT* r);
  void InflateRect(int l, int t, int r, int b);
  void InflateRect(int x, int y);
  void InflateRect(SIZE s);
  void DeflateRect(RECT* r);
  void DeflateRect(int l, int t, int r, int b);
  void DeflateRect(int x, int y);
  void DeflateRect(SIZE s);
  void operator+=(RECT* r) { InflateRect(r); }
  void operator-=(RECT* r) { DeflateRect(r); }
  CKuRect operator+(RECT* r) const;
  CKuRect operator-(RECT* r) const;

  void OffsetRect(int x, int y);
  void OffsetRect(SIZE s);
  void OffsetRect(POINT p);
  void operator+=(SIZE s) { OffsetRect(s); }
  void operator-=(SIZE s);
  void operator+=(POINT p) { OffsetRect(p); }
  void operator-=(POINT p);
  CKuRect operator+(SIZE s) const;
  CKuRect operator-(SIZE s) const;
  CKuRect operator+(POINT p) const;
  CKuRect operator-(POINT p) const;
  void SetRectEmpty();
  void SetRect(POINT a, POINT b);
  bool UnionRect(RECT* a, RECT* b);
  bool IntersectRect(RECT* a, RECT* b);
  bool SubtractRect(RECT* a, RECT* b);
  CKuRect operator|(const RECT& r) const;
  CKuRect operator&(const RECT& r) const;
  void operator|=(const RECT& r);
  void operator&=(const RECT& r);
  bool operator==(const RECT& r) const;
  bool operator!=(const RECT& r) const;
  bool EqualRect(RECT* r) const;
  bool PtInRect(POINT p) const;
  CKuRect MulDiv(int multiplier, int divisor) const;
};

// Global rectangle helpers.  Only IsRectEmpty and CopyRect do anything; the
// others are placeholders answering 1 (EqualRect 0).
int IsRectEmpty(const CKuRect* r);
int CopyRect(CKuRect* dst, const RECT* src);
int EqualRect(const CKuRect* a, const RECT* b);
int PtInRect(const CKuRect* r, POINT p);
int SetRect(CKuRect* r, int left, int top, int right, int bottom);
int SetRectEmpty(CKuRect* r);
int InflateRect(const CKuRect* r, int x, int y);
int OffsetRect(CKuRect* r, int x, int y);
int IntersectRect(CKuRect* dst, const RECT* a, const RECT* b);
int IntersectRect(CKuRect* dst, const CKuRect* a, const RECT* b);
int UnionRect(CKuRect* dst, const RECT* a, const RECT* b);
int UnionRect(CKuRect* dst, const CKuRect* a, const RECT* b);
int SubtractRect(CKuRect* dst, const RECT* a, const RECT* b);
int MulDiv(int number, int numerator, int denominator);

#endif  // PIXMILL_IMAGE_CKURECT_H
