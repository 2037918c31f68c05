// Row kernels of the Bayer demosaicing converter.
//
// Every routine here makes one destination row from a few source rows given as
// plain pointers (column 0 of each row), so that it can be tested and timed on
// its own; the converter (PixmillConvDemosaic) walks the image and feeds them.
// These scalar loops are the reference: a faster path must give identical
// output (see DemosaicRowsFast.h and its test).
//
// Bayer cells (2x2, repeated from the top-left pixel of the region):
//
//      BAYRG      BAYGR      BAYGB      BAYBG
//      R G        G R        G B        B G
//      G B        B G        R G        G R
//
// The routines describe a phase by two flags: the parity p of a row (the row
// number plus 1 when the first row holds no red) and redCol, 1 when red sits in
// the odd columns.  A row whose p is even is a "red row" (red and green sites),
// one whose p is odd a "blue row" (green and blue sites).
#ifndef PIXMILL_CONVERT_DEMOSAICROWS_H
#define PIXMILL_CONVERT_DEMOSAICROWS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace demosaic {

// ---------------------------------------------------------------------------
// 5x5 kernels, row-major, row 0 at the top of the window and column 0 two
// columns left of the centre.  The seven kernels that fill in a missing colour
// are the gradient-corrected linear interpolation kernels of Malvar, He and
// Cutler (the /16 ones with every coefficient doubled); the three for a
// colour's own site sharpen it.  The coefficients of each kernel add up to its
// divisor, so a flat field keeps its level.  They are compile-time constants on
// purpose: the row loops below unroll over them and drop the zero taps.
// ---------------------------------------------------------------------------
inline constexpr int GreenAtNotGreen[25] = {
     0,  0, -1,  0,  0,
     0,  0,  2,  0,  0,
    -1,  2,  4,  2, -1,
     0,  0,  2,  0,  0,
     0,  0, -1,  0,  0};
inline constexpr int GreenAtNotGreenDiv = 8;

inline constexpr int GreenAtGreen[25] = {
     0,  0,  0,  0,  0,
     0, -1,  0, -1,  0,
     0,  0,  8,  0,  0,
     0, -1,  0, -1,  0,
     0,  0,  0,  0,  0};
inline constexpr int GreenAtGreenDiv = 4;

inline constexpr int RedAtGreenInRed[25] = {
     0,  0,  1,  0,  0,
     0, -2,  0, -2,  0,
    -2,  8, 10,  8, -2,
     0, -2,  0, -2,  0,
     0,  0,  1,  0,  0};
inline constexpr int RedAtGreenInRedDiv = 16;

inline constexpr int RedAtGreenInBlue[25] = {
     0,  0, -2,  0,  0,
     0, -2,  8, -2,  0,
     1,  0, 10,  0,  1,
     0, -2,  8, -2,  0,
     0,  0, -2,  0,  0};
inline constexpr int RedAtGreenInBlueDiv = 16;

inline constexpr int RedAtBlue[25] = {
     0,  0, -3,  0,  0,
     0,  4,  0,  4,  0,
    -3,  0, 12,  0, -3,
     0,  4,  0,  4,  0,
     0,  0, -3,  0,  0};
inline constexpr int RedAtBlueDiv = 16;

inline constexpr int RedAtRed[25] = {
    -1,  0, -2,  0, -1,
     0,  0,  0,  0,  0,
    -2,  0, 16,  0, -2,
     0,  0,  0,  0,  0,
    -1,  0, -2,  0, -1};
inline constexpr int RedAtRedDiv = 4;

// Blue at a green site of a blue row is shaped like red at a green site of a
// red row, and so on: the blue kernels are the red ones with the rows' roles
// exchanged.
inline constexpr const int (&BlueAtGreenInBlue)[25] = RedAtGreenInRed;
inline constexpr int BlueAtGreenInBlueDiv = RedAtGreenInRedDiv;
inline constexpr const int (&BlueAtGreenInRed)[25] = RedAtGreenInBlue;
inline constexpr int BlueAtGreenInRedDiv = RedAtGreenInBlueDiv;
inline constexpr const int (&BlueAtRedInRed)[25] = RedAtBlue;
inline constexpr int BlueAtRedInRedDiv = RedAtBlueDiv;
inline constexpr const int (&BlueAtBlue)[25] = RedAtRed;
inline constexpr int BlueAtBlueDiv = RedAtRedDiv;

// Luminance kernel of the Bayer to mono conversion, divisor 32.  Over any 5x5
// Bayer window it weighs red and blue alike and green as much as both, so a
// grey field keeps its level.
inline constexpr int MonoLuma[25] = {
     0, -1, -2, -1,  0,
    -1,  2,  6,  2, -1,
    -2,  6, 16,  6, -2,
    -1,  2,  6,  2, -1,
     0, -1, -2, -1,  0};
inline constexpr int MonoLumaDiv = 32;

// ---------------------------------------------------------------------------
// Destination of one row: one pointer per colour and the distance in elements
// between consecutive pixels.  Packed RGB is (p, p + 1, p + 2, 3 x step),
// packed BGR (p + 2, p + 1, p, 3 x step), planar the three plane rows.  All
// pointers address column 0 of the destination row.
// ---------------------------------------------------------------------------
template <class D>
struct RowOut {
  D* r;
  D* g;
  D* b;
  std::ptrdiff_t step;
};

template <class D>
inline RowOut<D> PackedRGB(D* row, int pixelStep = 1) {
  return {row, row + 1, row + 2, std::ptrdiff_t(3) * pixelStep};
}
template <class D>
inline RowOut<D> PackedBGR(D* row, int pixelStep = 1) {
  return {row + 2, row + 1, row, std::ptrdiff_t(3) * pixelStep};
}
template <class D>
inline RowOut<D> Planar(D* r, D* g, D* b, int pixelStep = 1) {
  return {r, g, b, std::ptrdiff_t(pixelStep)};
}

// The image's three look-up tables (source level -> destination level, with
// the colour balance as gains).  16-bit entries; a byte destination keeps the
// low byte, which holds the whole value since such tables stop at 255.
struct Luts {
  const uint16_t* r;
  const uint16_t* g;
  const uint16_t* b;
};

// Element i of a row of samples or destination elements.  A row of 16-bit
// elements may start at any byte address (an image chunk lies wherever the
// camera put it), so elements are copied through bytes; the compiler turns
// each copy into one plain, unaligned move.
template <class T>
inline unsigned LoadAt(const T* p, std::ptrdiff_t i) {
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(p) + i * std::ptrdiff_t(sizeof(T)), sizeof v);
  return v;
}
template <class T>
inline void StoreAt(T* p, std::ptrdiff_t i, unsigned v) {
  const T t = T(v);
  std::memcpy(reinterpret_cast<unsigned char*>(p) + i * std::ptrdiff_t(sizeof(T)), &t, sizeof t);
}

template <class D>
inline void Put(const RowOut<D>& o, int x, unsigned r, unsigned g, unsigned b) {
  const std::ptrdiff_t i = o.step * x;
  StoreAt(o.r, i, r);
  StoreAt(o.g, i, g);
  StoreAt(o.b, i, b);
}

// ---------------------------------------------------------------------------
// Nearest neighbour.  Output pixel x comes from the 2x2 block of columns x - 1
// and x of the two rows; neighbouring pixels share one red or blue sample.
//
//      col  x-1   x
//   upper [  .    .  ]     red from the block's red sample, blue from its
//   lower [  .    .  ]     blue sample, green = (G1 + G2) >> 1
//
// Column -1 does not exist: the colour it would give is written as 0 and green
// is half the one green sample of column 0.  Writes columns 0 .. width - 1.
// ---------------------------------------------------------------------------
template <class S, class D>
inline void NearestPixel(const S* red, const S* blue, int x, int rc, const Luts& lut, const RowOut<D>& out) {
  // In the block (x - 1, x) the column of parity rc holds red in the red row
  // and green in the blue row; the other column the reverse.
  const int cr = ((x & 1) == rc) ? x : x - 1;  // red/green column of the block
  const int cb = ((x & 1) == rc) ? x - 1 : x;  // green/blue column of the block
  const unsigned G1 = cb >= 0 ? LoadAt(red, cb) : 0u;
  const unsigned G2 = cr >= 0 ? LoadAt(blue, cr) : 0u;
  const unsigned g = lut.g[(G1 + G2) >> 1];
  const unsigned r = cr >= 0 ? lut.r[LoadAt(red, cr)] : 0u;
  const unsigned b = cb >= 0 ? lut.b[LoadAt(blue, cb)] : 0u;
  Put(out, x, r, g, b);
}

// Columns x0 .. x1 - 1 of a nearest-neighbour row.  Away from column 0 the
// pixels go in pairs starting on a red column: pixel x takes red from its own
// column and pixel x + 1 shares it, so that table entry is read once.
template <class S, class D>
void NearestSpan(const S* upper, const S* lower, int x0, int x1, int parity, int redCol, const Luts& lutIn,
                 const RowOut<D>& outIn) {
  // Local copies: a byte store could alias the caller's records, which would
  // make the compiler reload the table and row pointers after every pixel.
  const Luts lut = lutIn;
  const RowOut<D> out = outIn;
  const S* red = (parity & 1) ? lower : upper;
  const S* blue = (parity & 1) ? upper : lower;
  const int rc = redCol & 1;
  int x = x0;
  while (x < x1 && (x < 1 || (x & 1) != rc)) NearestPixel(red, blue, x++, rc, lut, out);
  for (; x + 1 < x1; x += 2) {
    const unsigned r = lut.r[LoadAt(red, x)];
    const unsigned g2 = LoadAt(blue, x);
    Put(out, x, r, lut.g[(LoadAt(red, x - 1) + g2) >> 1], lut.b[LoadAt(blue, x - 1)]);
    Put(out, x + 1, r, lut.g[(LoadAt(red, x + 1) + g2) >> 1], lut.b[LoadAt(blue, x + 1)]);
  }
  if (x < x1) NearestPixel(red, blue, x, rc, lut, out);
}

template <class S, class D>
void NearestRow(const S* upper, const S* lower, int width, int parity, int redCol, const Luts& lut,
                const RowOut<D>& out) {
  if (width < 1) return;
  NearestSpan(upper, lower, 0, width, parity, redCol, lut, out);
}

// ---------------------------------------------------------------------------
// Bilinear (3x3).  Rows r0, r1, r2 are source rows y, y + 1, y + 2 with parity
// p of row y; the output is row y + 1, columns 1 .. width - 2.
//
//      UL  U  UR        red or blue site:  own = M
//      L   M  R                            green = (U + D + L + R) >> 2
//      DL  D  DR                           other = (UL + UR + DL + DR) >> 2
//                       green site:        colour of its row = (L + R) >> 1
//                                          the other colour  = (U + D) >> 1
//                                          green = (4M + UL + UR + DL + DR) >> 3
//
// Every value goes through its colour's table.  Rows narrower than 4 pixels
// are not written.
// ---------------------------------------------------------------------------
// The four sites of a 3x3 window centred on column x of r1.
template <class S, class D>
inline void BilinearRedSite(const S* r0, const S* r1, const S* r2, int x, const Luts& lut, const RowOut<D>& out) {
  const unsigned cross = LoadAt(r0, x) + LoadAt(r2, x) + LoadAt(r1, x - 1) + LoadAt(r1, x + 1);
  const unsigned diag = LoadAt(r0, x - 1) + LoadAt(r0, x + 1) + LoadAt(r2, x - 1) + LoadAt(r2, x + 1);
  Put(out, x, lut.r[LoadAt(r1, x)], lut.g[cross >> 2], lut.b[diag >> 2]);
}
template <class S, class D>
inline void BilinearBlueSite(const S* r0, const S* r1, const S* r2, int x, const Luts& lut, const RowOut<D>& out) {
  const unsigned cross = LoadAt(r0, x) + LoadAt(r2, x) + LoadAt(r1, x - 1) + LoadAt(r1, x + 1);
  const unsigned diag = LoadAt(r0, x - 1) + LoadAt(r0, x + 1) + LoadAt(r2, x - 1) + LoadAt(r2, x + 1);
  Put(out, x, lut.r[diag >> 2], lut.g[cross >> 2], lut.b[LoadAt(r1, x)]);
}
// Green between reds (redRow) or between blues.
template <class S, class D>
inline void BilinearGreenSite(const S* r0, const S* r1, const S* r2, int x, bool redRow, const Luts& lut,
                              const RowOut<D>& out) {
  const unsigned h = (LoadAt(r1, x - 1) + LoadAt(r1, x + 1)) >> 1;
  const unsigned v = (LoadAt(r0, x) + LoadAt(r2, x)) >> 1;
  const unsigned diag = LoadAt(r0, x - 1) + LoadAt(r0, x + 1) + LoadAt(r2, x - 1) + LoadAt(r2, x + 1);
  const unsigned g = lut.g[(4 * LoadAt(r1, x) + diag) >> 3];
  if (redRow)
    Put(out, x, lut.r[h], g, lut.b[v]);
  else
    Put(out, x, lut.r[v], g, lut.b[h]);
}

template <class S, class D>
inline void BilinearPixel(const S* r0, const S* r1, const S* r2, int x, bool centreRed, int rc, const Luts& lut,
                          const RowOut<D>& out) {
  const bool sameAsRed = ((x & 1) == rc);  // column of red in a red row
  if (centreRed) {
    if (sameAsRed)
      BilinearRedSite(r0, r1, r2, x, lut, out);
    else
      BilinearGreenSite(r0, r1, r2, x, true, lut, out);
  } else {
    if (sameAsRed)
      BilinearGreenSite(r0, r1, r2, x, false, lut, out);
    else
      BilinearBlueSite(r0, r1, r2, x, lut, out);
  }
}

// Columns x0 .. x1 - 1 (inside 1 .. width - 2) of a bilinear row, two pixels
// (one Bayer cell) per step with the row's two site formulas fixed.
template <class S, class D>
void BilinearSpan(const S* r0, const S* r1, const S* r2, int x0, int x1, int parity, int redCol, const Luts& lutIn,
                  const RowOut<D>& outIn) {
  // Local copies: a byte store could alias the caller's records, which would
  // make the compiler reload the table and row pointers after every pixel.
  const Luts lut = lutIn;
  const RowOut<D> out = outIn;
  const bool centreRed = (parity & 1) != 0;  // row y + 1 follows row y
  const int rc = redCol & 1;
  int x = x0;
  if (x < x1 && (x & 1) != rc) BilinearPixel(r0, r1, r2, x++, centreRed, rc, lut, out);
  if (centreRed) {
    for (; x + 1 < x1; x += 2) {
      BilinearRedSite(r0, r1, r2, x, lut, out);
      BilinearGreenSite(r0, r1, r2, x + 1, true, lut, out);
    }
  } else {
    for (; x + 1 < x1; x += 2) {
      BilinearGreenSite(r0, r1, r2, x, false, lut, out);
      BilinearBlueSite(r0, r1, r2, x + 1, lut, out);
    }
  }
  if (x < x1) BilinearPixel(r0, r1, r2, x, centreRed, rc, lut, out);
}

template <class S, class D>
void BilinearRow(const S* r0, const S* r1, const S* r2, int width, int parity, int redCol, const Luts& lut,
                 const RowOut<D>& out) {
  if (width < 4) return;
  BilinearSpan(r0, r1, r2, 1, width - 1, parity, redCol, lut, out);
}

// ---------------------------------------------------------------------------
// 5x5 kernels.  w[0..4] are source rows y .. y + 4, the centre row y + 2 is a
// red row when parity (of row y) is even.  The output is row y + 2, columns
// 2 .. width - 3; rows narrower than 5 pixels are not written.
// ---------------------------------------------------------------------------
template <const int (&K)[25], class S>
inline int Sum5x5(const S* const w[5], int c) {
  int s = 0;
#pragma GCC unroll 25
  for (int k = 0; k < 25; ++k)
    if (K[k] != 0) s += K[k] * int(LoadAt(w[k / 5], c - 2 + k % 5));
  return s;
}

// Quotients of the kernel sums of one site, truncated toward zero.
struct Rgb5 {
  int r, g, b;
};

template <class S>
inline Rgb5 Site5x5(const S* const w[5], int x, bool redRow, bool redColumn) {
  if (redRow) {
    if (redColumn)
      return {Sum5x5<RedAtRed>(w, x) / RedAtRedDiv, Sum5x5<GreenAtNotGreen>(w, x) / GreenAtNotGreenDiv,
              Sum5x5<BlueAtRedInRed>(w, x) / BlueAtRedInRedDiv};
    return {Sum5x5<RedAtGreenInRed>(w, x) / RedAtGreenInRedDiv, Sum5x5<GreenAtGreen>(w, x) / GreenAtGreenDiv,
            Sum5x5<BlueAtGreenInRed>(w, x) / BlueAtGreenInRedDiv};
  }
  if (redColumn)
    return {Sum5x5<RedAtGreenInBlue>(w, x) / RedAtGreenInBlueDiv, Sum5x5<GreenAtGreen>(w, x) / GreenAtGreenDiv,
            Sum5x5<BlueAtGreenInBlue>(w, x) / BlueAtGreenInBlueDiv};
  return {Sum5x5<RedAtBlue>(w, x) / RedAtBlueDiv, Sum5x5<GreenAtNotGreen>(w, x) / GreenAtNotGreenDiv,
          Sum5x5<BlueAtBlue>(w, x) / BlueAtBlueDiv};
}

// Plain 5x5 rows: each quotient shifted right by `shift` (the source's
// significant bits minus 8) and clamped to 0..255, no table.  So the colour
// balance does not act and the output holds 8 significant bits whatever the
// destination element.
inline unsigned Clamp8(int q, int shift) {
  q >>= shift;  // arithmetic: a negative quotient stays negative
  return q < 0 ? 0u : (q > 255 ? 255u : unsigned(q));
}

template <class S, class D>
void Kernel5x5Span(const S* const win[5], int x0, int x1, int parity, int redCol, int shift,
                   const RowOut<D>& outIn) {
  const S* const w[5] = {win[0], win[1], win[2], win[3], win[4]};  // locals: see NearestSpan
  const RowOut<D> out = outIn;
  const bool redRow = (parity & 1) == 0;
  const int rc = redCol & 1;
  for (int x = x0; x < x1; ++x) {
    const Rgb5 q = Site5x5(w, x, redRow, (x & 1) == rc);
    Put(out, x, Clamp8(q.r, shift), Clamp8(q.g, shift), Clamp8(q.b, shift));
  }
}

template <class S, class D>
void Kernel5x5Row(const S* const w[5], int width, int parity, int redCol, int shift, const RowOut<D>& out) {
  if (width < 5) return;
  Kernel5x5Span(w, 2, width - 2, parity, redCol, shift, out);
}

// 5x5 rows through the tables: each quotient clamped to 0..srcMax and looked
// up in its colour's table, as the bilinear rows do, so the colour balance and
// the destination's depth hold.
inline unsigned ClampTo(int q, int hi) { return q < 0 ? 0u : (q > hi ? unsigned(hi) : unsigned(q)); }

template <class S, class D>
void Kernel5x5LutSpan(const S* const win[5], int x0, int x1, int parity, int redCol, int srcMax, const Luts& lutIn,
                      const RowOut<D>& outIn) {
  const S* const w[5] = {win[0], win[1], win[2], win[3], win[4]};  // locals: see NearestSpan
  const Luts lut = lutIn;
  const RowOut<D> out = outIn;
  const bool redRow = (parity & 1) == 0;
  const int rc = redCol & 1;
  for (int x = x0; x < x1; ++x) {
    const Rgb5 q = Site5x5(w, x, redRow, (x & 1) == rc);
    Put(out, x, lut.r[ClampTo(q.r, srcMax)], lut.g[ClampTo(q.g, srcMax)], lut.b[ClampTo(q.b, srcMax)]);
  }
}

template <class S, class D>
void Kernel5x5LutRow(const S* const w[5], int width, int parity, int redCol, int srcMax, const Luts& lut,
                     const RowOut<D>& out) {
  if (width < 5) return;
  Kernel5x5LutSpan(w, 2, width - 2, parity, redCol, srcMax, lut, out);
}

// ---------------------------------------------------------------------------
// Bayer to mono: one luminance value per site from the 5x5 window, clamped to
// 0..srcMax and mapped to the destination depth by `unit` (a table without
// gains).  w[0..4] are source rows y .. y + 4; writes dst[x * step] for
// columns x = 2 .. width - 3 of destination row y + 2.
// ---------------------------------------------------------------------------
template <class S, class D>
void MonoSpan(const S* const win[5], int x0, int x1, int srcMax, const uint16_t* unit, D* dst, std::ptrdiff_t step) {
  const S* const w[5] = {win[0], win[1], win[2], win[3], win[4]};  // locals: see NearestSpan
  for (int x = x0; x < x1; ++x) {
    const int v = Sum5x5<MonoLuma>(w, x) / MonoLumaDiv;
    StoreAt(dst, step * x, unit[ClampTo(v, srcMax)]);
  }
}

template <class S, class D>
void MonoRow(const S* const w[5], int width, int srcMax, const uint16_t* unit, D* dst, std::ptrdiff_t step) {
  if (width < 5) return;
  MonoSpan(w, 2, width - 2, srcMax, unit, dst, step);
}

// A table without gains from srcMax + 1 source levels to 0..dstMax, rounded
// as the image's own tables are (level / srcMax x dstMax + 0.5, truncated).
inline void BuildUnitLut(int srcMax, int dstMax, uint16_t* out) {
  for (int i = 0; i <= srcMax; ++i) out[i] = uint16_t(int(double(i) / srcMax * dstMax + 0.5));
}

// ---------------------------------------------------------------------------
// Bayer to Bayer: sample for sample, each through its own colour's table.
// ---------------------------------------------------------------------------
template <class S, class D>
void BayerCopyRow(const S* src, int width, int parity, int redCol, const Luts& lut, D* dst, std::ptrdiff_t step) {
  const bool redRow = (parity & 1) == 0;
  const int rc = redCol & 1;
  // Even and odd columns of a row each hold one colour.
  const uint16_t* own = redRow ? lut.r : lut.b;  // red or blue site of this row
  const uint16_t* atRc = redRow ? own : lut.g;   // column parity rc
  const uint16_t* other = redRow ? lut.g : own;  // the other parity
  for (int x = 0; x < width; ++x) StoreAt(dst, step * x, ((x & 1) == rc ? atRc : other)[LoadAt(src, x)]);
}

}  // namespace demosaic

#endif
