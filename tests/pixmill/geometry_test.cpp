// The geometry values: the four operations the converters rely on, and the
// rest of the set as it has always behaved.
#include <gtest/gtest.h>

#include "pixmill/image/CKuRect.h"
#include "pixmill/image/Stretch.h"

namespace {

// Checks all four fields, in the order left, top, right, bottom.
void ExpectRect(const CKuRect& r, int l, int t, int rt, int b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rt);
  EXPECT_EQ(r.bottom, b);
}

TEST(CKuRect, ConverterOperationsNeverNormalise) {
  CKuRect r(10, 20, 4, 5);
  // Width and height are right minus left and bottom minus top as stored, so 4 - 10 gives -6.
  EXPECT_EQ(r.Width(), -6);
  EXPECT_EQ(r.Height(), -15);
  ExpectRect(r, 10, 20, 4, 5);
  r.SetRect(0, 0, 640, 480);
  EXPECT_EQ(r.Width(), 640);
  EXPECT_EQ(r.Height(), 480);
}

TEST(CKuRect, UnsignedComparisons) {
  CKuRect n(-1, 0, 5, 0);
  n.NormalizeRect();  // -1 compares above 5 as unsigned
  ExpectRect(n, 5, 0, -1, 0);

  CKuPoint c = CKuRect(-4, -4, 0, 0).CenterPoint();
  // The sum -4 + 0 is treated as 0xFFFFFFFC unsigned and then halved, which gives a large positive
  // x instead of -2.
  EXPECT_NE(c.x, -2);
  EXPECT_EQ(c.x, static_cast<int>(0xFFFFFFFCu / 2));
  CKuPoint m = CKuRect(2, 4, 10, 20).CenterPoint();
  EXPECT_EQ(m.x, 6);
  EXPECT_EQ(m.y, 12);

  CKuRect neg(-1, 0, 5, 5);  // -1 >= 5 as unsigned: empty
  EXPECT_TRUE(neg.IsRectEmpty());
  EXPECT_FALSE(CKuRect(0, 0, 5, 5).IsRectEmpty());
  EXPECT_TRUE(CKuRect(0, 0, 0, 0).IsRectNull());
}

TEST(CKuRect, RecordConversionsUseTopBottomLeftRight) {
  RECT rec = {1, 2, 3, 4};  // top 1, bottom 2, left 3, right 4
  CKuRect r(rec);
  ExpectRect(r, 3, 1, 4, 2);
  CKuRect p(&rec);
  ExpectRect(p, 3, 1, 4, 2);

  // The returned record carries left, top, right and bottom in its top, bottom, left and right
  // fields.
  RECT* shared = CKuRect(7, 8, 9, 10).operator RECT*();
  EXPECT_EQ(shared->top, 7);
  EXPECT_EQ(shared->bottom, 8);
  EXPECT_EQ(shared->left, 9);
  EXPECT_EQ(shared->right, 10);

  CKuRect s(1, 2, 3, 4);
  s.SwapLeftRight();  // the RECT's left/right fall on right/bottom
  ExpectRect(s, 1, 2, 4, 3);
}

// These operators and mutators leave the rectangle unchanged. The union and intersection operators
// return an all-zero rectangle, and MulDiv returns all ones.
TEST(CKuRect, OperatorsOnPlaceholderHelpersLeaveTheRectangle) {
  CKuRect r(1, 2, 3, 4);
  SIZE five = {5, 5};
  POINT pt = {1, 1};
  RECT rec = {0, 9, 0, 9};
  ExpectRect(r + five, 1, 2, 3, 4);
  ExpectRect(r - pt, 1, 2, 3, 4);
  ExpectRect(r | rec, 0, 0, 0, 0);
  ExpectRect(r & rec, 0, 0, 0, 0);
  r |= rec;
  r.OffsetRect(3, 3);
  r.SetRectEmpty();
  ExpectRect(r, 1, 2, 3, 4);
  EXPECT_FALSE(r == rec);
  EXPECT_TRUE(r != rec);
  EXPECT_TRUE(r.PtInRect(pt));
  ExpectRect(r.MulDiv(2, 3), 1, 1, 1, 1);
}

TEST(CKuRect, InflateDeflateAndMove) {
  CKuRect r(10, 10, 20, 20);
  // Inflating by (1, 2, 3, 4) moves left and top out by 1 and 2, and right and bottom by 3 and 4.
  // Deflating reverses it.
  r.InflateRect(1, 2, 3, 4);
  ExpectRect(r, 9, 8, 23, 24);
  r.DeflateRect(1, 2, 3, 4);
  ExpectRect(r, 10, 10, 20, 20);
  RECT by = {1, 1, 1, 1};
  // Adding a record's address inflates each side by that record's value, here 1.
  ExpectRect(r + &by, 9, 9, 21, 21);
  r.MoveToXY(100, 200);
  // Moving keeps the 10 x 10 size.
  ExpectRect(r, 100, 200, 110, 210);
  r.TopLeft().x = 50;  // the point views the rectangle's own storage
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.BottomRight().y, 210);
}

TEST(CKuSizeAndPoint, PackedWordsAndArithmetic) {
  // Both fields take the low 16 bits, sign-extended, and the high word is dropped. So 0x00010002
  // gives 2 and 2, and 0xFFFF gives -1.
  CKuSize a(0x00010002ul);
  EXPECT_EQ(a.cx, 2);
  EXPECT_EQ(a.cy, 2);
  CKuSize b(0x0000FFFFul);
  EXPECT_EQ(b.cx, -1);
  EXPECT_EQ(b.cy, -1);
  CKuPoint p(0x00008000ul);
  EXPECT_EQ(p.x, -32768);

  CKuPoint q(5, 7);
  POINT o = {2, 3};
  CKuSize d = q - o;
  EXPECT_EQ(d.cx, 3);
  EXPECT_EQ(d.cy, 4);
  CKuPoint e = CKuSize(1, 1) + o;
  EXPECT_EQ(e.x, 3);
  EXPECT_EQ(e.y, 4);
  RECT rec = {1, 2, 3, 4};
  // Adding a record's address to a size yields the record's own rectangle in record field order;
  // the size is not added.
  ExpectRect(CKuSize(9, 9) + &rec, 3, 1, 4, 2);
  EXPECT_EQ(CKuRect(1, 1, 4, 5).Size().cy, 4);
}

}  // namespace

namespace {

// Every transform returns 0 whatever its arguments.
TEST(CKuImageStretch, EveryOperationFails) {
  CKuImageStretch s;
  char src[16] = {}, dst[16] = {};
  char* out = dst;
  EXPECT_EQ(s.Transform(KUIMGFILTYPE_DEFAULT, 1, 1, src, 4, 4, out, 2, 2), 0);
  EXPECT_EQ(s.TransformFix(KUIMGFILTYPE_DEFAULT, 1, 1, src, 4, 4, dst, 2, 2), 0);
  EXPECT_EQ(s.TransformFixByRoi(KUIMGFILTYPE_DEFAULT, 1, 1.0, src, 4, 4, 0, 0, 4, 4, dst, 2, 2), 0);
}

}  // namespace
