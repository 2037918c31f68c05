// AVX2 and AVX-512 bodies of the demosaic rows; see DemosaicRowsFast.h.
//
// Every body works on a block of output pixels at a time (16 for most, 32 for
// the 8-bit bilinear row, 8 for the 16-bit 5x5 rows in 32-bit lanes, 64 for
// the AVX-512 rows), from a column whose parity is that of red in a red row,
// so that the even lanes of a vector are always the red-or-blue-column sites
// and the odd lanes the other column.  The columns before the first such
// block go through the scalar reference; an AVX2 row ends with one block that
// overlaps the last whole one, an AVX-512 row with a masked block, so at most
// one column at either end is left to the scalar row.
#include "pixmill/convert/DemosaicRowsFast.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>

namespace demosaic {

namespace {

FastLevel DetectLevel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi"))
    return FastLevel::kAvx512;
  return __builtin_cpu_supports("avx2") ? FastLevel::kAvx2 : FastLevel::kScalar;
}

std::atomic<int>& LevelSlot() {
  static std::atomic<int> level{int(DetectLevel())};
  return level;
}

bool UseAvx2() { return LevelSlot().load(std::memory_order_relaxed) >= int(FastLevel::kAvx2); }
bool UseAvx512() { return LevelSlot().load(std::memory_order_relaxed) >= int(FastLevel::kAvx512); }

// Where a row's three colours go, for the layouts the bodies write.
enum class Layout { kNone, kRGB, kBGR, kPlanar };

template <class D>
Layout LayoutOf(const RowOut<D>& o) {
  if (o.step == 3 && o.g == o.r + 1 && o.b == o.r + 2) return Layout::kRGB;
  if (o.step == 3 && o.g == o.b + 1 && o.r == o.b + 2) return Layout::kBGR;
  if (o.step == 1) return Layout::kPlanar;
  return Layout::kNone;
}

// Byte masks that interleave three 16-lane vectors into 48 bytes of packed
// pixels: output block k (16 bytes) = OR over channel c of
// shuffle(channel c, mask[k][c]).  A mask byte 0x80 yields 0.
struct Interleave3Masks {
  uint8_t bytes[3][3][16];  // 16 one-byte samples per channel
  uint8_t words[3][3][16];  // 8 two-byte samples per channel
  constexpr Interleave3Masks() : bytes(), words() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int pos = 16 * k + j;
          bytes[k][c][j] = (pos % 3 == c) ? uint8_t(pos / 3) : uint8_t(0x80);
          const int word = pos / 2, pix = word / 3;
          words[k][c][j] = (word % 3 == c) ? uint8_t(2 * pix + (pos & 1)) : uint8_t(0x80);
        }
  }
};
constexpr Interleave3Masks kIl3{};

#define PIXMILL_AVX2 __attribute__((target("avx2")))

// Start of one more n-pixel block that ends at `last` (or one column before
// it, to keep the red column's parity; rc < 0: any column), for rows whose
// whole blocks x0 .. x1 - 1 stop short of `last`.  The block lies inside the
// vector span, so it rewrites a few pixels with the values they already hold
// and leaves at most one pixel to the scalar row, instead of up to n - 1:
// on narrow rows those dominate.  x1 itself when no such block is needed or
// the row holds no whole block.
inline int OverlapBlock(int x0, int x1, int last, int rc, int n = 16) {
  if (x1 <= x0 || x1 > last) return x1;
  int xb = last - (n - 1);
  if (rc >= 0 && (xb & 1) != rc) --xb;
  return xb;  // >= x0, since x0 + n - 1 <= last and both share the parity
}

PIXMILL_AVX2 inline __m128i Mask(const uint8_t* m) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m)); }

// Writes three 48-byte groups of packed pixels from channel vectors a, b, c
// (in the order they appear inside a pixel).
PIXMILL_AVX2 inline void Store3(uint8_t* dst, __m128i a, __m128i b, __m128i c, const uint8_t (*m)[3][16]) {
  for (int k = 0; k < 3; ++k) {
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask(m[k][0])), _mm_shuffle_epi8(b, Mask(m[k][1]))),
                                   _mm_shuffle_epi8(c, Mask(m[k][2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), v);
  }
}

// 16 byte pixels at column x of the destination.
PIXMILL_AVX2 inline void StoreBytes(const RowOut<uint8_t>& o, Layout l, int x, __m128i r, __m128i g, __m128i b) {
  switch (l) {
    case Layout::kRGB:
      Store3(o.r + 3 * x, r, g, b, kIl3.bytes);
      break;
    case Layout::kBGR:
      Store3(o.b + 3 * x, b, g, r, kIl3.bytes);
      break;
    default:
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o.r + x), r);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o.g + x), g);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o.b + x), b);
      break;
  }
}

// 16 word pixels at column x of the destination.
PIXMILL_AVX2 inline void StoreWords(const RowOut<uint16_t>& o, Layout l, int x, __m256i r, __m256i g, __m256i b) {
  if (l == Layout::kPlanar) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.r + x), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.g + x), g);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.b + x), b);
    return;
  }
  const bool rgb = l == Layout::kRGB;
  uint8_t* base = reinterpret_cast<uint8_t*>(rgb ? o.r : o.b) + 6 * std::ptrdiff_t(x);
  const __m256i first = rgb ? r : b, last = rgb ? b : r;
  Store3(base, _mm256_castsi256_si128(first), _mm256_castsi256_si128(g), _mm256_castsi256_si128(last), kIl3.words);
  Store3(base + 48, _mm256_extracti128_si256(first, 1), _mm256_extracti128_si256(g, 1),
         _mm256_extracti128_si256(last, 1), kIl3.words);
}

// 16 bytes widened to 16 words.
PIXMILL_AVX2 inline __m256i Load16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// 16 words (each 0..255) narrowed to 16 bytes, in order.
PIXMILL_AVX2 inline __m128i Narrow(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// The table of a plan on words 0..255: min(255, (v x mul) >> 8), computed as
// the high half of (v << 8) x mul, which is exact for v < 256.
PIXMILL_AVX2 inline __m256i Gain(__m256i v, uint16_t mul) {
  const __m256i t = _mm256_mulhi_epu16(_mm256_slli_epi16(v, 8), _mm256_set1_epi16(short(mul)));
  return _mm256_min_epu16(t, _mm256_set1_epi16(255));
}

// Even lanes from a, odd lanes from b.
PIXMILL_AVX2 inline __m256i EvenOdd(__m256i a, __m256i b) { return _mm256_blend_epi16(a, b, 0xAA); }

// ---------------------------------------------------------------- nearest
// x .. x + 15 with (x & 1) == red column and x >= 1.  In the 2x2 block of
// columns (x - 1, x):
//   even lane (x on the red column):  R = red[x],     B = blue[x - 1],
//                                     G = (red[x - 1] + blue[x]) >> 1
//   odd lane:                         R = red[x - 1], B = blue[x],
//                                     G = (red[x] + blue[x - 1]) >> 1
PIXMILL_AVX2 void NearestAvx2(const uint8_t* red, const uint8_t* blue, int x, int xEnd, const Plan8& plan,
                              const RowOut<uint8_t>& out, Layout l) {
  const __m128i odd = _mm_set1_epi16(short(0xFF00));
  const __m128i low7 = _mm_set1_epi8(0x7F);
  for (; x < xEnd; x += 16) {
    const __m128i am = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x - 1));
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    const __m128i bm = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x - 1));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    __m128i r = _mm_blendv_epi8(a0, am, odd);
    __m128i b = _mm_blendv_epi8(bm, b0, odd);
    const __m128i ga = _mm_blendv_epi8(am, a0, odd);
    const __m128i gb = _mm_blendv_epi8(b0, bm, odd);
    // floor((ga + gb) / 2) without widening: common bits plus half the others.
    __m128i g = _mm_add_epi8(_mm_and_si128(ga, gb), _mm_and_si128(_mm_srli_epi16(_mm_xor_si128(ga, gb), 1), low7));
    if (!plan.identity) {
      r = Narrow(Gain(_mm256_cvtepu8_epi16(r), plan.mul[0]));
      g = Narrow(Gain(_mm256_cvtepu8_epi16(g), plan.mul[1]));
      b = Narrow(Gain(_mm256_cvtepu8_epi16(b), plan.mul[2]));
    }
    StoreBytes(out, l, x, r, g, b);
  }
}

// ---------------------------------------------------------------- bilinear
//      UL  U  UR
//      L   M  R      h = L + R, v = U + D, d = UL + UR + DL + DR
//      DL  D  DR
// Red row, even lanes (red):    R = M,      G = (h + v) >> 2,   B = d >> 2
// Red row, odd lanes (green):   R = h >> 1, G = (4M + d) >> 3,  B = v >> 1
// Blue row, even lanes (green): R = v >> 1, G = (4M + d) >> 3,  B = h >> 1
// Blue row, odd lanes (blue):   R = d >> 2, G = (h + v) >> 2,   B = M
// Words hold at most 8 x 255, so 16-bit lanes cannot overflow.
PIXMILL_AVX2 void BilinearAvx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, int xEnd,
                               bool centreRed, const Plan8& plan, const RowOut<uint8_t>& out, Layout l) {
  for (; x < xEnd; x += 16) {
    const __m256i M = Load16(r1 + x);
    const __m256i h = _mm256_add_epi16(Load16(r1 + x - 1), Load16(r1 + x + 1));
    const __m256i v = _mm256_add_epi16(Load16(r0 + x), Load16(r2 + x));
    const __m256i d = _mm256_add_epi16(_mm256_add_epi16(Load16(r0 + x - 1), Load16(r0 + x + 1)),
                                       _mm256_add_epi16(Load16(r2 + x - 1), Load16(r2 + x + 1)));
    const __m256i cross = _mm256_srli_epi16(_mm256_add_epi16(h, v), 2);
    const __m256i diag = _mm256_srli_epi16(d, 2);
    const __m256i hh = _mm256_srli_epi16(h, 1);
    const __m256i vv = _mm256_srli_epi16(v, 1);
    const __m256i gg = _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(M, 2), d), 3);
    __m256i r, g, b;
    if (centreRed) {
      r = EvenOdd(M, hh);
      g = EvenOdd(cross, gg);
      b = EvenOdd(diag, vv);
    } else {
      r = EvenOdd(vv, diag);
      g = EvenOdd(gg, cross);
      b = EvenOdd(hh, M);
    }
    if (!plan.identity) {
      r = Gain(r, plan.mul[0]);
      g = Gain(g, plan.mul[1]);
      b = Gain(b, plan.mul[2]);
    }
    StoreBytes(out, l, x, Narrow(r), Narrow(g), Narrow(b));
  }
}

// The same values computed on 32 bytes at a time without widening.  With
// favg(a, b) = floor((a + b) / 2) = avg(a, b) - ((a ^ b) & 1):
//   h >> 1 = favg(L, R), v >> 1 = favg(U, D)
//   (h + v) >> 2 = favg(h >> 1, v >> 1), or the rounded-up average when both
//     h and v are odd (the two dropped halves make one more unit)
//   d >> 2 likewise from the pairs (UL, UR) and (DL, DR)
//   (4M + d) >> 3 = favg(M, d >> 2): the part of d below 4 adds at most 3/8
//     to a value whose fraction is 0 or 1/2, so it never reaches the next unit
PIXMILL_AVX2 inline __m256i Lsb(__m256i a, __m256i b) {
  return _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1));
}
PIXMILL_AVX2 inline __m256i FloorAvg(__m256i a, __m256i b) { return _mm256_sub_epi8(_mm256_avg_epu8(a, b), Lsb(a, b)); }
// floor((a + b + carry) / 2) for carry bytes of 0 or 1.
PIXMILL_AVX2 inline __m256i AvgCarry(__m256i a, __m256i b, __m256i carry) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_andnot_si256(carry, Lsb(a, b)));
}
PIXMILL_AVX2 inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// The plan's gain on 32 bytes: widened in two halves, packed back in order
// (the in-lane pack leaves the quarters as 0, 2, 1, 3).
PIXMILL_AVX2 inline __m256i Gain32(__m256i v, uint16_t mul) {
  const __m256i lo = Gain(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)), mul);
  const __m256i hi = Gain(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)), mul);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

// 32 byte pixels at column x.  For packed pixels each 128-bit lane is
// interleaved on its own (lane 0: pixels x .. x + 15, output bytes 0 .. 47;
// lane 1: pixels x + 16 .. x + 31, bytes 48 .. 95), then the six 16-byte
// blocks are put in order.
PIXMILL_AVX2 inline void StoreBytes32(const RowOut<uint8_t>& o, Layout l, int x, __m256i r, __m256i g, __m256i b) {
  if (l == Layout::kPlanar) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.r + x), r);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.g + x), g);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.b + x), b);
    return;
  }
  const bool rgb = l == Layout::kRGB;
  const __m256i ch[3] = {rgb ? r : b, g, rgb ? b : r};
  uint8_t* dst = (rgb ? o.r : o.b) + 3 * std::ptrdiff_t(x);
  __m256i blk[3];
  for (int k = 0; k < 3; ++k) {
    __m256i v = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c)
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(ch[c], _mm256_broadcastsi128_si256(Mask(kIl3.bytes[k][c]))));
    blk[k] = v;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(blk[0], blk[1], 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(blk[2], blk[0], 0x30));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(blk[1], blk[2], 0x31));
}

PIXMILL_AVX2 void BilinearBytesAvx2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, int xEnd,
                                    bool centreRed, const Plan8& plan, const RowOut<uint8_t>& out, Layout l) {
  const __m256i odd = _mm256_set1_epi16(short(0xFF00));
  for (; x < xEnd; x += 32) {
    const __m256i ul = Load32(r0 + x - 1), u = Load32(r0 + x), ur = Load32(r0 + x + 1);
    const __m256i le = Load32(r1 + x - 1), M = Load32(r1 + x), ri = Load32(r1 + x + 1);
    const __m256i dl = Load32(r2 + x - 1), dn = Load32(r2 + x), dr = Load32(r2 + x + 1);
    const __m256i hh = FloorAvg(le, ri);
    const __m256i vv = FloorAvg(u, dn);
    const __m256i cross = AvgCarry(hh, vv, _mm256_and_si256(Lsb(le, ri), Lsb(u, dn)));
    const __m256i top = FloorAvg(ul, ur), bottom = FloorAvg(dl, dr);
    const __m256i diag = AvgCarry(top, bottom, _mm256_and_si256(Lsb(ul, ur), Lsb(dl, dr)));
    const __m256i gg = FloorAvg(M, diag);
    __m256i r, g, b;
    if (centreRed) {
      r = _mm256_blendv_epi8(M, hh, odd);
      g = _mm256_blendv_epi8(cross, gg, odd);
      b = _mm256_blendv_epi8(diag, vv, odd);
    } else {
      r = _mm256_blendv_epi8(vv, diag, odd);
      g = _mm256_blendv_epi8(gg, cross, odd);
      b = _mm256_blendv_epi8(hh, M, odd);
    }
    if (!plan.identity) {
      r = Gain32(r, plan.mul[0]);
      g = Gain32(g, plan.mul[1]);
      b = Gain32(b, plan.mul[2]);
    }
    StoreBytes32(out, l, x, r, g, b);
  }
}

PIXMILL_AVX2 inline __m256i Load16w(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The same formulas on 16-bit samples of at most 4095 (8 x 4095 fits a word).
// A block holding a larger sample is left to the scalar rows, whose tables
// decide what such a value gives.
PIXMILL_AVX2 void Bilinear16Avx2(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2, int x, int xEnd,
                                 bool centreRed, int rc, int srcMax, const Luts& lut, const RowOut<uint16_t>& out,
                                 Layout l) {
  const __m256i lim = _mm256_set1_epi16(short(srcMax));
  for (; x < xEnd; x += 16) {
    const __m256i ul = Load16w(r0 + x - 1), u = Load16w(r0 + x), ur = Load16w(r0 + x + 1);
    const __m256i le = Load16w(r1 + x - 1), M = Load16w(r1 + x), ri = Load16w(r1 + x + 1);
    const __m256i dl = Load16w(r2 + x - 1), dn = Load16w(r2 + x), dr = Load16w(r2 + x + 1);
    __m256i mx = _mm256_max_epu16(_mm256_max_epu16(_mm256_max_epu16(ul, u), _mm256_max_epu16(ur, le)),
                                  _mm256_max_epu16(_mm256_max_epu16(M, ri), _mm256_max_epu16(dl, dn)));
    mx = _mm256_max_epu16(mx, dr);
    // Every lane of max(mx, lim) equal to lim: no sample above srcMax.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(_mm256_max_epu16(mx, lim), lim)) != -1) {
      BilinearSpan(r0, r1, r2, x, x + 16, centreRed ? 1 : 0, rc, lut, out);
      continue;
    }
    const __m256i h = _mm256_add_epi16(le, ri);
    const __m256i v = _mm256_add_epi16(u, dn);
    const __m256i d = _mm256_add_epi16(_mm256_add_epi16(ul, ur), _mm256_add_epi16(dl, dr));
    const __m256i cross = _mm256_srli_epi16(_mm256_add_epi16(h, v), 2);
    const __m256i diag = _mm256_srli_epi16(d, 2);
    const __m256i hh = _mm256_srli_epi16(h, 1);
    const __m256i vv = _mm256_srli_epi16(v, 1);
    const __m256i gg = _mm256_srli_epi16(_mm256_add_epi16(_mm256_slli_epi16(M, 2), d), 3);
    if (centreRed)
      StoreWords(out, l, x, EvenOdd(M, hh), EvenOdd(cross, gg), EvenOdd(diag, vv));
    else
      StoreWords(out, l, x, EvenOdd(vv, diag), EvenOdd(gg, cross), EvenOdd(hh, M));
  }
}

// ---------------------------------------------------------------- 5x5
// Every kernel is symmetric left-right and top-bottom, so each is a sum of a
// few partial sums of the window (row i, column offset from the centre):
//   c0 = w(0,0) + w(4,0)          c1 = w(1,0) + w(3,0)        c2 = w(2,0)
//   n11 = w(1,+-1) + w(3,+-1)     n12 = w(2,+-1)
//   n20 = w(0,+-2) + w(4,+-2)     n22 = w(2,+-2)
//   n10 = w(0,+-1) + w(4,+-1)     n21 = w(1,+-2) + w(3,+-2)   (luminance only)
// With 8-bit samples every sum stays within +-42 x 255, a signed word.
struct Partials {
  __m256i c0, c1, c2, n11, n12, n20, n22;
};

PIXMILL_AVX2 inline Partials LoadPartials(const uint8_t* const w[5], int x) {
  Partials p;
  p.c0 = _mm256_add_epi16(Load16(w[0] + x), Load16(w[4] + x));
  p.c1 = _mm256_add_epi16(Load16(w[1] + x), Load16(w[3] + x));
  p.c2 = Load16(w[2] + x);
  p.n11 = _mm256_add_epi16(_mm256_add_epi16(Load16(w[1] + x - 1), Load16(w[1] + x + 1)),
                           _mm256_add_epi16(Load16(w[3] + x - 1), Load16(w[3] + x + 1)));
  p.n12 = _mm256_add_epi16(Load16(w[2] + x - 1), Load16(w[2] + x + 1));
  p.n20 = _mm256_add_epi16(_mm256_add_epi16(Load16(w[0] + x - 2), Load16(w[0] + x + 2)),
                           _mm256_add_epi16(Load16(w[4] + x - 2), Load16(w[4] + x + 2)));
  p.n22 = _mm256_add_epi16(Load16(w[2] + x - 2), Load16(w[2] + x + 2));
  return p;
}

PIXMILL_AVX2 inline __m256i Mul(__m256i v, short k) { return _mm256_mullo_epi16(v, _mm256_set1_epi16(k)); }
PIXMILL_AVX2 inline __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
PIXMILL_AVX2 inline __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }

// A kernel sum divided by its divisor 2^shift with the quotient clamped to
// 0..255.  A negative sum gives 0 either way, so truncation toward zero and
// the shift of the non-negative sum agree.
PIXMILL_AVX2 inline __m256i Quot(__m256i s, int shift) {
  s = _mm256_max_epi16(s, _mm256_setzero_si256());
  s = _mm256_srl_epi16(s, _mm_cvtsi32_si128(shift));
  return _mm256_min_epi16(s, _mm256_set1_epi16(255));
}

PIXMILL_AVX2 void Kernel5x5Avx2(const uint8_t* const w[5], int x, int xEnd, bool redRow, const Plan8& plan,
                                const RowOut<uint8_t>& out, Layout l) {
  for (; x < xEnd; x += 16) {
    const Partials p = LoadPartials(w, x);
    // GreenAtNotGreen (/8):  -c0 + 2c1 + 4c2 + 2n12 - n22
    const __m256i gang = Quot(Sub(Add(Add(Mul(p.c1, 2), Mul(p.c2, 4)), Mul(p.n12, 2)), Add(p.c0, p.n22)), 3);
    // GreenAtGreen (/4):     8c2 - n11
    const __m256i gag = Quot(Sub(Mul(p.c2, 8), p.n11), 2);
    // RedAtGreenInRed (/16): c0 + 10c2 - 2n11 + 8n12 - 2n22
    const __m256i ragir =
        Quot(Add(Add(p.c0, Mul(p.c2, 10)), Sub(Mul(p.n12, 8), Mul(Add(p.n11, p.n22), 2))), 4);
    // RedAtGreenInBlue (/16): -2c0 + 8c1 + 10c2 - 2n11 + n22
    const __m256i ragib =
        Quot(Add(Sub(Add(Mul(p.c1, 8), Mul(p.c2, 10)), Mul(Add(p.c0, p.n11), 2)), p.n22), 4);
    // RedAtBlue (/16):       -3c0 + 12c2 + 4n11 - 3n22
    const __m256i rab = Quot(Add(Sub(Mul(p.c2, 12), Mul(Add(p.c0, p.n22), 3)), Mul(p.n11, 4)), 4);
    // RedAtRed (/4):         -2c0 + 16c2 - n20 - 2n22
    const __m256i rar = Quot(Sub(Sub(Mul(p.c2, 16), Mul(Add(p.c0, p.n22), 2)), p.n20), 2);
    __m256i r, g, b;
    if (redRow) {  // even lanes red sites, odd lanes greens between reds
      r = EvenOdd(rar, ragir);
      g = EvenOdd(gang, gag);
      b = EvenOdd(rab, ragib);
    } else {  // even lanes greens between blues, odd lanes blue sites
      r = EvenOdd(ragib, rab);
      g = EvenOdd(gag, gang);
      b = EvenOdd(ragir, rar);
    }
    if (!plan.identity) {
      r = Gain(r, plan.mul[0]);
      g = Gain(g, plan.mul[1]);
      b = Gain(b, plan.mul[2]);
    }
    StoreBytes(out, l, x, Narrow(r), Narrow(g), Narrow(b));
  }
}

// Luminance (/32), column by column: with c0 = w(0) + w(4), c1 = w(1) + w(3)
// and c2 = w(2) at each column, the kernel's columns are
//   V0 = 16c2 + 6c1 - 2c0   (centre)    V1 = 6c2 + 2c1 - c0   (offset 1)
//   V2 = -2c2 - c1          (offset 2)
// and the value at x is V0(x) + V1(x - 1) + V1(x + 1) + V2(x - 2) + V2(x + 2).
// The first pass stores V0, V1, V2 of every column (words: |V| <= 7140),
// the second adds them up, so each sample is loaded once.
inline void MonoColumns(const uint8_t* const w[5], int x, int16_t* v0, int16_t* v1, int16_t* v2) {
  const int c0 = w[0][x] + w[4][x], c1 = w[1][x] + w[3][x], c2 = w[2][x];
  v0[x] = int16_t(16 * c2 + 6 * c1 - 2 * c0);
  v1[x] = int16_t(6 * c2 + 2 * c1 - c0);
  v2[x] = int16_t(-2 * c2 - c1);
}

PIXMILL_AVX2 inline __m256i Load16s(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PIXMILL_AVX2 inline void Store16s(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Writes columns 2 .. last: whole blocks up to xEnd, then one block ending at
// `last` (see OverlapBlock).
PIXMILL_AVX2 void MonoAvx2(const uint8_t* const w[5], int width, int xEnd, int last, uint8_t* dst, int16_t* scratch) {
  int16_t* v0 = scratch;
  int16_t* v1 = scratch + width;
  int16_t* v2 = scratch + 2 * width;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m256i c0 = Add(Load16(w[0] + x), Load16(w[4] + x));
    const __m256i c1 = Add(Load16(w[1] + x), Load16(w[3] + x));
    const __m256i c2 = Load16(w[2] + x);
    Store16s(v0 + x, Sub(Add(Mul(c2, 16), Mul(c1, 6)), Add(c0, c0)));
    Store16s(v1 + x, Sub(Add(Mul(c2, 6), Add(c1, c1)), c0));
    Store16s(v2 + x, Sub(_mm256_setzero_si256(), Add(Add(c2, c2), c1)));
  }
  for (; x < width; ++x) MonoColumns(w, x, v0, v1, v2);
  const int xb = OverlapBlock(2, xEnd, last, -1);
  for (x = 2; x < xEnd + 16; x += 16) {
    const int at = x < xEnd ? x : xb;  // the extra block last
    if (at >= xEnd) break;
    const __m256i s = Add(Add(Load16s(v0 + at), Add(Load16s(v1 + at - 1), Load16s(v1 + at + 1))),
                          Add(Load16s(v2 + at - 2), Load16s(v2 + at + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), Narrow(Quot(s, 5)));
  }
}

// ---------------------------------------------------------------- 5x5, 16-bit
// The same partial sums on 8 samples of up to 16 bits in 32-bit lanes (a
// kernel sum reaches at most 42 x 65535).  The coefficients are shifts:
//   GreenAtNotGreen /8   2c1 + 4c2 + 2n12 - c0 - n22
//   GreenAtGreen /4      8c2 - n11
//   RedAtGreenInRed /16  c0 + 10c2 + 8n12 - 2(n11 + n22)
//   RedAtGreenInBlue /16 8c1 + 10c2 + n22 - 2(c0 + n11)
//   RedAtBlue /16        12c2 + 4n11 - 3(c0 + n22)
//   RedAtRed /4          16c2 - 2(c0 + n22) - n20
// A quotient is the non-negative sum shifted by log2(divisor) (+ the plain
// row's shift to 8 bits) and clamped to `hi`: 255 for the plain rows, srcMax
// for the rows through the tables, which then gather their table entries.
PIXMILL_AVX2 inline __m256i Load8w(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
PIXMILL_AVX2 inline __m256i A32(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
PIXMILL_AVX2 inline __m256i S32(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
PIXMILL_AVX2 inline __m256i L32(__m256i a, int n) { return _mm256_slli_epi32(a, n); }
PIXMILL_AVX2 inline __m256i Q32(__m256i s, int shift, __m256i hi) {
  s = _mm256_max_epi32(s, _mm256_setzero_si256());
  return _mm256_min_epi32(_mm256_srl_epi32(s, _mm_cvtsi32_si128(shift)), hi);
}
PIXMILL_AVX2 inline __m256i Lookup(const uint16_t* lut, __m256i idx) {
  // Indices are at most srcMax (< 65535), so the 4-byte read of entry i stays
  // inside the 65,536-entry table; the upper half is dropped.
  return _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(lut), idx, 2),
                          _mm256_set1_epi32(0xFFFF));
}

template <class D>
PIXMILL_AVX2 void Kernel5x5Avx2w(const uint16_t* const w[5], int x, int xEnd, bool redRow, int extraShift, int hiValue,
                                 const Luts* lut, const RowOut<D>& outIn) {
  // A local copy: the element stores go through bytes and could alias the
  // caller's record, which would reload its pointers after every pixel.
  const RowOut<D> out = outIn;
  const __m256i hi = _mm256_set1_epi32(hiValue);
  alignas(32) int32_t v[3][8];
  for (; x < xEnd; x += 8) {
    const __m256i c0 = A32(Load8w(w[0] + x), Load8w(w[4] + x));
    const __m256i c1 = A32(Load8w(w[1] + x), Load8w(w[3] + x));
    const __m256i c2 = Load8w(w[2] + x);
    const __m256i n11 = A32(A32(Load8w(w[1] + x - 1), Load8w(w[1] + x + 1)), A32(Load8w(w[3] + x - 1), Load8w(w[3] + x + 1)));
    const __m256i n12 = A32(Load8w(w[2] + x - 1), Load8w(w[2] + x + 1));
    const __m256i n20 = A32(A32(Load8w(w[0] + x - 2), Load8w(w[0] + x + 2)), A32(Load8w(w[4] + x - 2), Load8w(w[4] + x + 2)));
    const __m256i n22 = A32(Load8w(w[2] + x - 2), Load8w(w[2] + x + 2));
    const __m256i c0n22 = A32(c0, n22);
    const __m256i gang = Q32(S32(A32(A32(L32(c1, 1), L32(c2, 2)), L32(n12, 1)), c0n22), 3 + extraShift, hi);
    const __m256i gag = Q32(S32(L32(c2, 3), n11), 2 + extraShift, hi);
    const __m256i c2x10 = A32(L32(c2, 3), L32(c2, 1));
    const __m256i ragir = Q32(S32(A32(A32(c0, c2x10), L32(n12, 3)), L32(A32(n11, n22), 1)), 4 + extraShift, hi);
    const __m256i ragib = Q32(S32(A32(A32(L32(c1, 3), c2x10), n22), L32(A32(c0, n11), 1)), 4 + extraShift, hi);
    const __m256i rab =
        Q32(S32(A32(A32(L32(c2, 3), L32(c2, 2)), L32(n11, 2)), A32(c0n22, L32(c0n22, 1))), 4 + extraShift, hi);
    const __m256i rar = Q32(S32(S32(L32(c2, 4), L32(c0n22, 1)), n20), 2 + extraShift, hi);
    __m256i r, g, b;
    if (redRow) {
      r = _mm256_blend_epi32(rar, ragir, 0xAA);
      g = _mm256_blend_epi32(gang, gag, 0xAA);
      b = _mm256_blend_epi32(rab, ragib, 0xAA);
    } else {
      r = _mm256_blend_epi32(ragib, rab, 0xAA);
      g = _mm256_blend_epi32(gag, gang, 0xAA);
      b = _mm256_blend_epi32(ragir, rar, 0xAA);
    }
    if (lut) {
      r = Lookup(lut->r, r);
      g = Lookup(lut->g, g);
      b = Lookup(lut->b, b);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[0]), r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[1]), g);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v[2]), b);
    for (int k = 0; k < 8; ++k) Put(out, x + k, unsigned(v[0][k]), unsigned(v[1][k]), unsigned(v[2][k]));
  }
}

// ---------------------------------------------------------------- AVX-512
// 64 byte pixels per step.  The byte permutes of VBMI do two jobs the AVX2
// bodies pay dearly for: they interleave three channel vectors into packed
// pixels in two permutes per 64 output bytes, and they look any 8-bit table
// up in four operations per 64 values (so gains cost no widening).  Masked
// loads and stores let the last, partial block of a row run here too, so no
// column but the first goes through the scalar row.
#define PIXMILL_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))

// Indices that interleave three 64-byte channel vectors a, b, c (in the order
// they appear in a pixel) into 192 bytes: output byte j of block k is byte
// pos = 64k + j, pixel pos / 3, channel pos % 3.  ab[k] picks channels 0 and
// 1 from the pair (a, b) (64 + p addresses b), then c[k] overwrites the bytes
// of channel 2 (cMask[k]) from c.
struct Interleave64 {
  uint8_t ab[3][64];
  uint8_t c[3][64];
  uint64_t cMask[3];
  uint8_t iota[64];  // 0, 1, .., 63
  constexpr Interleave64() : ab(), c(), cMask(), iota() {
    for (int j = 0; j < 64; ++j) iota[j] = uint8_t(j);
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 64; ++j) {
        const int pos = 64 * k + j, p = pos / 3, ch = pos % 3;
        ab[k][j] = uint8_t(ch == 1 ? 64 + p : p);
        c[k][j] = uint8_t(p);
        if (ch == 2) cMask[k] |= uint64_t(1) << j;
      }
  }
};
constexpr Interleave64 kIl64{};

// Bytes [0, n) of a 64-byte block as a mask.
inline uint64_t FirstBytes(int n) { return n >= 64 ? ~uint64_t(0) : n <= 0 ? 0 : (uint64_t(1) << n) - 1; }

PIXMILL_AVX512 inline __m512i Load64(const uint8_t* p) { return _mm512_loadu_si512(p); }
// 64 bytes from column col of a row of `width` bytes; bytes past the row read
// as 0 and are never touched in memory.
PIXMILL_AVX512 inline __m512i Load64Masked(const uint8_t* row, int col, int width) {
  return _mm512_maskz_loadu_epi8(FirstBytes(width - col), row + col);
}

// A 256-entry byte table in four registers, and its look-up: the two-source
// permutes use the low 7 bits of each index, the top bit picks the half.
struct Table256 {
  __m512i q[4];
};
PIXMILL_AVX512 inline Table256 LoadTable(const uint8_t* t) {
  return {{_mm512_loadu_si512(t), _mm512_loadu_si512(t + 64), _mm512_loadu_si512(t + 128),
           _mm512_loadu_si512(t + 192)}};
}
PIXMILL_AVX512 inline __m512i Lookup256(__m512i v, const Table256& t) {
  const __m512i lo = _mm512_permutex2var_epi8(t.q[0], v, t.q[1]);
  const __m512i hi = _mm512_permutex2var_epi8(t.q[2], v, t.q[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lo, hi);
}

// Pixels x .. x + n - 1 (n <= 64) of channel vectors r, g, b.
PIXMILL_AVX512 inline void StoreBytes64(const RowOut<uint8_t>& o, Layout l, int x, int n, __m512i r, __m512i g,
                                        __m512i b) {
  if (l == Layout::kPlanar && n >= 64) {
    _mm512_storeu_si512(o.r + x, r);
    _mm512_storeu_si512(o.g + x, g);
    _mm512_storeu_si512(o.b + x, b);
    return;
  }
  if (l == Layout::kPlanar) {
    const uint64_t m = FirstBytes(n);
    _mm512_mask_storeu_epi8(o.r + x, m, r);
    _mm512_mask_storeu_epi8(o.g + x, m, g);
    _mm512_mask_storeu_epi8(o.b + x, m, b);
    return;
  }
  const bool rgb = l == Layout::kRGB;
  const __m512i first = rgb ? r : b, last = rgb ? b : r;
  uint8_t* dst = (rgb ? o.r : o.b) + 3 * std::ptrdiff_t(x);
  for (int k = 0; k < 3; ++k) {
    __m512i v = _mm512_permutex2var_epi8(first, _mm512_loadu_si512(kIl64.ab[k]), g);
    v = _mm512_mask_permutexvar_epi8(v, kIl64.cMask[k], _mm512_loadu_si512(kIl64.c[k]), last);
    if (n >= 64)
      _mm512_storeu_si512(dst + 64 * k, v);
    else
      _mm512_mask_storeu_epi8(dst + 64 * k, FirstBytes(3 * n - 64 * k), v);
  }
}

// The bilinear values of BilinearBytesAvx2 (same identities) on 64 bytes.
// The bit logic is one three-input operation each: immediate 0x28 is
// (A ^ B) & C, 0x08 is ~A & B & C (bit (A << 2 | B << 1 | C) of the
// immediate is the result for those input bits).
PIXMILL_AVX512 inline __m512i Lsb(__m512i a, __m512i b) {
  return _mm512_ternarylogic_epi32(a, b, _mm512_set1_epi8(1), 0x28);
}
PIXMILL_AVX512 inline __m512i FloorAvg(__m512i a, __m512i b) { return _mm512_sub_epi8(_mm512_avg_epu8(a, b), Lsb(a, b)); }
PIXMILL_AVX512 inline __m512i AvgCarry(__m512i a, __m512i b, __m512i carry) {
  const __m512i drop = _mm512_ternarylogic_epi32(carry, _mm512_xor_si512(a, b), _mm512_set1_epi8(1), 0x08);
  return _mm512_sub_epi8(_mm512_avg_epu8(a, b), drop);
}

// The hardware prefetchers lose a row stream at every page boundary, and a
// frame much larger than the caches then waits for each new row: the
// whole-block bilinear loop asks for the bytes kRowsAhead rows further on,
// assuming the rows lie as far apart as the last two (a hint only: a
// prefetch never faults, and where the rows lie elsewhere it merely fetches
// useless bytes).
struct RowsAhead {
  static constexpr int kRowsAhead = 4;
  uintptr_t base;
  PIXMILL_AVX512 RowsAhead(const uint8_t* prev, const uint8_t* last)
      : base(reinterpret_cast<uintptr_t>(last) +
             kRowsAhead * (reinterpret_cast<uintptr_t>(last) - reinterpret_cast<uintptr_t>(prev))) {}
  PIXMILL_AVX512 void Touch(int col) const {
    _mm_prefetch(reinterpret_cast<const char*>(base + uintptr_t(col)), _MM_HINT_T0);
  }
};

// The nine neighbours of 64 output pixels: row above, own row, row below,
// each at columns x - 1, x, x + 1.
struct Window64 {
  __m512i ul, u, ur, le, M, ri, dl, dn, dr;
};

struct Rgb64 {
  __m512i r, g, b;
};

// Packed output bytes 64k .. 64k + 63 of 64 pixels (k = 0, 1, 2).
template <Layout L>
PIXMILL_AVX512 inline __m512i Packed64(const Rgb64& c, int k) {
  const __m512i first = L == Layout::kRGB ? c.r : c.b, last = L == Layout::kRGB ? c.b : c.r;
  const __m512i v = _mm512_permutex2var_epi8(first, _mm512_loadu_si512(kIl64.ab[k]), c.g);
  return _mm512_mask_permutexvar_epi8(v, kIl64.cMask[k], _mm512_loadu_si512(kIl64.c[k]), last);
}

// Writes one packed row's bytes, pushed 64 at a time from `start`, as whole
// aligned 64-byte lines with non-temporal stores, so that a frame larger than
// the caches is not first read into them line by line before it is
// overwritten.  Each line combines the end of the previous push with the
// start of the next (two-register byte permute); the partial lines at both
// ends get plain masked stores.  Finish writes what the last push left.
struct LineWriter {
  uint8_t* line;  // the aligned line the next push completes
  unsigned a;     // start's offset inside its line
  __m512i idx, prev;
  bool first;
  PIXMILL_AVX512 explicit LineWriter(uint8_t* start)
      : line(start - (reinterpret_cast<uintptr_t>(start) & 63)),
        a(unsigned(reinterpret_cast<uintptr_t>(start) & 63)),
        idx(_mm512_add_epi8(_mm512_loadu_si512(kIl64.iota), _mm512_set1_epi8(char(64 - a)))),
        prev(_mm512_setzero_si512()),
        first(true) {}
  PIXMILL_AVX512 void Push(__m512i v) {
    const __m512i chunk = _mm512_permutex2var_epi8(prev, idx, v);
    if (first)
      _mm512_mask_storeu_epi8(line, ~FirstBytes(int(a)), chunk);
    else
      _mm512_stream_si512(reinterpret_cast<__m512i*>(line), chunk);
    line += 64;
    prev = v;
    first = false;
  }
  PIXMILL_AVX512 void Finish() {
    if (!first && a) _mm512_mask_storeu_epi8(line, FirstBytes(int(a)), _mm512_permutex2var_epi8(prev, idx, prev));
  }
};

template <Layout L, bool kGains>
PIXMILL_AVX512 inline Rgb64 BilinearValues64(const Window64& w, bool centreRed, const Table256* t) {
  const __mmask64 odd = 0xAAAAAAAAAAAAAAAAull;
  const __m512i hh = FloorAvg(w.le, w.ri);
  const __m512i vv = FloorAvg(w.u, w.dn);
  const __m512i cross = AvgCarry(hh, vv, _mm512_and_si512(Lsb(w.le, w.ri), Lsb(w.u, w.dn)));
  const __m512i top = FloorAvg(w.ul, w.ur), bottom = FloorAvg(w.dl, w.dr);
  const __m512i diag = AvgCarry(top, bottom, _mm512_and_si512(Lsb(w.ul, w.ur), Lsb(w.dl, w.dr)));
  const __m512i gg = FloorAvg(w.M, diag);
  __m512i r, g, b;
  if (centreRed) {
    r = _mm512_mask_blend_epi8(odd, w.M, hh);
    g = _mm512_mask_blend_epi8(odd, cross, gg);
    b = _mm512_mask_blend_epi8(odd, diag, vv);
  } else {
    r = _mm512_mask_blend_epi8(odd, vv, diag);
    g = _mm512_mask_blend_epi8(odd, gg, cross);
    b = _mm512_mask_blend_epi8(odd, hh, w.M);
  }
  if (kGains) {
    r = Lookup256(r, t[0]);
    g = Lookup256(g, t[1]);
    b = Lookup256(b, t[2]);
  }
  return {r, g, b};
}

// Output columns x .. last (x on the red column), rows of `width` samples.
// Whole blocks load plainly; the last block loads through masks, so its reads
// stop at the row's end, and stores only the columns up to `last`.  Layout
// and gains are template arguments so that the block loop tests neither.
template <Layout L, bool kGains, bool kStream>
PIXMILL_AVX512 void BilinearAvx512T(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, int last,
                                    int width, bool centreRed, const Plan8& plan, const RowOut<uint8_t>& out) {
  Table256 t[3];
  if (kGains)
    for (int c = 0; c < 3; ++c) t[c] = LoadTable(plan.bytes[c]);
  LineWriter lines((L == Layout::kRGB ? out.r : out.b) + 3 * std::ptrdiff_t(x));
  const RowsAhead ahead(r1, r2);
  // Whole blocks: their loads reach column x + 64 <= last + 1 = width - 1.
  for (; x + 63 <= last; x += 64) {
    ahead.Touch(x);
    const Window64 w{Load64(r0 + x - 1), Load64(r0 + x), Load64(r0 + x + 1),
                     Load64(r1 + x - 1), Load64(r1 + x), Load64(r1 + x + 1),
                     Load64(r2 + x - 1), Load64(r2 + x), Load64(r2 + x + 1)};
    const Rgb64 c = BilinearValues64<L, kGains>(w, centreRed, t);
    if (kStream && L != Layout::kPlanar) {
      for (int k = 0; k < 3; ++k) lines.Push(Packed64<L>(c, k));
    } else {
      StoreBytes64(out, L, x, 64, c.r, c.g, c.b);
    }
  }
  if (kStream && L != Layout::kPlanar) lines.Finish();  // StreamFence orders the lines for other threads
  if (x <= last) {
    const Window64 w{Load64Masked(r0, x - 1, width), Load64Masked(r0, x, width), Load64Masked(r0, x + 1, width),
                     Load64Masked(r1, x - 1, width), Load64Masked(r1, x, width), Load64Masked(r1, x + 1, width),
                     Load64Masked(r2, x - 1, width), Load64Masked(r2, x, width), Load64Masked(r2, x + 1, width)};
    const Rgb64 c = BilinearValues64<L, kGains>(w, centreRed, t);
    StoreBytes64(out, L, x, last - x + 1, c.r, c.g, c.b);
  }
}

template <Layout L, bool kGains>
void BilinearAvx512L(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, int last, int width,
                     bool centreRed, const Plan8& plan, const RowOut<uint8_t>& out) {
  if (plan.stream)
    BilinearAvx512T<L, kGains, true>(r0, r1, r2, x, last, width, centreRed, plan, out);
  else
    BilinearAvx512T<L, kGains, false>(r0, r1, r2, x, last, width, centreRed, plan, out);
}

void BilinearAvx512(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int x, int last, int width,
                    bool centreRed, const Plan8& plan, const RowOut<uint8_t>& out, Layout l) {
  const bool gains = !plan.bytesIdentity;
  switch (l) {
    case Layout::kRGB:
      return gains ? BilinearAvx512L<Layout::kRGB, true>(r0, r1, r2, x, last, width, centreRed, plan, out)
                   : BilinearAvx512L<Layout::kRGB, false>(r0, r1, r2, x, last, width, centreRed, plan, out);
    case Layout::kBGR:
      return gains ? BilinearAvx512L<Layout::kBGR, true>(r0, r1, r2, x, last, width, centreRed, plan, out)
                   : BilinearAvx512L<Layout::kBGR, false>(r0, r1, r2, x, last, width, centreRed, plan, out);
    default:
      return gains ? BilinearAvx512L<Layout::kPlanar, true>(r0, r1, r2, x, last, width, centreRed, plan, out)
                   : BilinearAvx512L<Layout::kPlanar, false>(r0, r1, r2, x, last, width, centreRed, plan, out);
  }
}

// Nearest neighbour on 64 pixels from column x (on the red column), the
// formulas of NearestAvx2; columns x .. last, the last block through masks.
template <Layout L, bool kGains>
PIXMILL_AVX512 void NearestAvx512T(const uint8_t* red, const uint8_t* blue, int x, int last, int width,
                                   const Plan8& plan, const RowOut<uint8_t>& out) {
  const __mmask64 odd = 0xAAAAAAAAAAAAAAAAull;
  Table256 t[3];
  if (kGains)
    for (int c = 0; c < 3; ++c) t[c] = LoadTable(plan.bytes[c]);
  for (; x <= last; x += 64) {
    const bool whole = x + 63 <= last;  // loads reach column x + 63
    const __m512i am = whole ? Load64(red + x - 1) : Load64Masked(red, x - 1, width);
    const __m512i a0 = whole ? Load64(red + x) : Load64Masked(red, x, width);
    const __m512i bm = whole ? Load64(blue + x - 1) : Load64Masked(blue, x - 1, width);
    const __m512i b0 = whole ? Load64(blue + x) : Load64Masked(blue, x, width);
    __m512i r = _mm512_mask_blend_epi8(odd, a0, am);
    __m512i b = _mm512_mask_blend_epi8(odd, bm, b0);
    __m512i g = FloorAvg(_mm512_mask_blend_epi8(odd, am, a0), _mm512_mask_blend_epi8(odd, b0, bm));
    if (kGains) {
      r = Lookup256(r, t[0]);
      g = Lookup256(g, t[1]);
      b = Lookup256(b, t[2]);
    }
    StoreBytes64(out, L, x, whole ? 64 : last - x + 1, r, g, b);
  }
}

void NearestAvx512(const uint8_t* red, const uint8_t* blue, int x, int last, int width, const Plan8& plan,
                   const RowOut<uint8_t>& out, Layout l) {
  const bool gains = !plan.bytesIdentity;
  switch (l) {
    case Layout::kRGB:
      return gains ? NearestAvx512T<Layout::kRGB, true>(red, blue, x, last, width, plan, out)
                   : NearestAvx512T<Layout::kRGB, false>(red, blue, x, last, width, plan, out);
    case Layout::kBGR:
      return gains ? NearestAvx512T<Layout::kBGR, true>(red, blue, x, last, width, plan, out)
                   : NearestAvx512T<Layout::kBGR, false>(red, blue, x, last, width, plan, out);
    default:
      return gains ? NearestAvx512T<Layout::kPlanar, true>(red, blue, x, last, width, plan, out)
                   : NearestAvx512T<Layout::kPlanar, false>(red, blue, x, last, width, plan, out);
  }
}

// Bayer to mono on 32 columns per step in words.  With c0, c1, c2 the column
// sums of MonoColumns, t = 2c2 + c1 and s = c0 + c1, the kernel's columns are
//   V0 = 16c2 + 6c1 - 2c0 = 8t - 2s,   V1 = 6c2 + 2c1 - c0 = 3t - s,   V2 = -t
// and the value at x is V0(x) + V1(x - 1) + V1(x + 1) - t(x - 2) - t(x + 2).
// Block j holds columns 32j .. 32j + 31; the neighbours at +-1 and +-2 come
// from the blocks before and after by two-register word permutes, so each
// sample is loaded and widened once.  The sum lies in -16 x 255 .. 48 x 255;
// max(0), >> 5 and the unsigned saturating narrowing give the scalar row's
// truncated quotient clamped to 0..255.
struct MonoCols {
  __m512i v0, v1, t;
};
PIXMILL_AVX512 inline MonoCols MonoBlock(const uint8_t* const w[5], int col, int width) {
  const int n = width - col;
  const __mmask32 m = n >= 32 ? ~__mmask32(0) : n <= 0 ? 0 : (__mmask32(1) << n) - 1;
  // Plain loads inside the row (the prefetchers follow them), masked ones at
  // its end.
  __m512i row[5];
  for (int i = 0; i < 5; ++i)
    row[i] = _mm512_cvtepu8_epi16(n >= 32 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[i] + col))
                                          : _mm256_maskz_loadu_epi8(m, w[i] + col));
  const __m512i c0 = _mm512_add_epi16(row[0], row[4]);
  const __m512i c1 = _mm512_add_epi16(row[1], row[3]);
  const __m512i c2 = row[2];
  const __m512i t = _mm512_add_epi16(_mm512_add_epi16(c2, c2), c1);
  const __m512i s = _mm512_add_epi16(c0, c1);
  MonoCols v;
  v.v0 = _mm512_sub_epi16(_mm512_slli_epi16(t, 3), _mm512_add_epi16(s, s));
  v.v1 = _mm512_sub_epi16(_mm512_add_epi16(_mm512_add_epi16(t, t), t), s);
  v.t = t;
  return v;
}

// Lane i of the pair (a, b) shifted: idx i + k (k = -2 .. 2) with a as lanes
// 0..31 and b as 32..63.
struct WordShifts {
  uint16_t m2[32], m1[32], p1[32], p2[32];
  constexpr WordShifts() : m2(), m1(), p1(), p2() {
    for (int i = 0; i < 32; ++i) {
      m2[i] = uint16_t(i + 30);  // (prev, cur): lane i - 2 of cur
      m1[i] = uint16_t(i + 31);
      p1[i] = uint16_t(i + 1);  // (cur, next): lane i + 1 of cur
      p2[i] = uint16_t(i + 2);
    }
  }
};
constexpr WordShifts kShift{};

// The kernel sum of the 32 columns of `cur`, shifted by 5 (not yet clamped).
PIXMILL_AVX512 inline __m512i MonoSum(const MonoCols& prev, const MonoCols& cur, const MonoCols& next) {
  __m512i s = _mm512_add_epi16(cur.v0, _mm512_permutex2var_epi16(prev.v1, _mm512_loadu_si512(kShift.m1), cur.v1));
  s = _mm512_add_epi16(s, _mm512_permutex2var_epi16(cur.v1, _mm512_loadu_si512(kShift.p1), next.v1));
  s = _mm512_sub_epi16(s, _mm512_permutex2var_epi16(prev.t, _mm512_loadu_si512(kShift.m2), cur.t));
  s = _mm512_sub_epi16(s, _mm512_permutex2var_epi16(cur.t, _mm512_loadu_si512(kShift.p2), next.t));
  return _mm512_srai_epi16(s, 5);
}

template <bool kStream>
PIXMILL_AVX512 void MonoAvx512T(const uint8_t* const w[5], int width, uint8_t* dst) {
  const int last = width - 3;  // columns 2 .. last are written
  // The in-lane pack leaves the 8-byte groups as a0 b0 a1 b1 a2 b2 a3 b3.
  const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
  const __m512i zero = _mm512_setzero_si512();
  MonoCols prev{zero, zero, zero};
  MonoCols cur = MonoBlock(w, 0, width);
  // 64 columns per step: two blocks, packed with unsigned saturation (a
  // negative quotient gives 0, one above 255 gives 255).  A plain store
  // where the step lies inside columns 2 .. last, a masked one at the ends.
  // Streamed rows push every whole step as it is, its columns 0 and 1 first
  // given back the bytes the destination holds there, and end with the
  // masked step.
  LineWriter lines(dst);
  for (int col = 0; col <= last; col += 64) {
    const MonoCols next = MonoBlock(w, col + 32, width);
    const MonoCols after = MonoBlock(w, col + 64, width);
    __m512i q = _mm512_maskz_permutexvar_epi64(
        0xFF, order, _mm512_packus_epi16(MonoSum(prev, cur, next), MonoSum(cur, next, after)));
    const bool whole = col + 63 <= last;
    if (kStream && whole) {
      if (col == 0) q = _mm512_mask_loadu_epi8(q, 3, dst);
      lines.Push(q);
    } else if (col >= 2 && whole) {
      _mm512_storeu_si512(dst + col, q);
    } else {
      if (kStream) lines.Finish();
      const int lo = col < 2 ? 2 - col : 0, hi = last - col < 63 ? last - col : 63;
      _mm512_mask_storeu_epi8(dst + col, FirstBytes(hi + 1) & ~FirstBytes(lo), q);
    }
    prev = next;
    cur = after;
  }
  if (kStream && (last + 1) % 64 == 0) lines.Finish();  // no partial step came
}

void MonoAvx512(const uint8_t* const w[5], int width, uint8_t* dst, bool stream) {
  if (stream)
    MonoAvx512T<true>(w, width, dst);
  else
    MonoAvx512T<false>(w, width, dst);
}

// First column at or after `from` whose parity is the red column's.
inline int Aligned(int from, int rc) { return from + ((from & 1) != rc ? 1 : 0); }

// End of the whole 16-pixel blocks from x0 that stay inside [x0, last].
inline int BlockEnd(int x0, int last, int n = 16) { return last < x0 ? x0 : x0 + ((last - x0 + 1) / n) * n; }


}  // namespace

FastLevel GetFastLevel() { return FastLevel(LevelSlot().load()); }

void SetFastLevelForTesting(FastLevel level) {
  const FastLevel cpu = DetectLevel();
  LevelSlot().store(int(level > cpu ? cpu : level));
}

Plan8 MakePlan8(const Luts& lut) {
  Plan8 plan;
  const uint16_t* t[3] = {lut.r, lut.g, lut.b};
  plan.bytesReady = plan.bytesIdentity = true;
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      plan.bytes[c][i] = uint8_t(t[c][i]);
      plan.bytesIdentity = plan.bytesIdentity && plan.bytes[c][i] == i;
    }
  bool identity = true;
  for (int c = 0; c < 3; ++c) {
    // Bounds on mul from every entry: t = (i x mul) >> 8 below 255, at least
    // 255 where the table saturates.
    if (t[c][0] != 0) return plan;
    long lo = 0, hi = 65535;
    for (int i = 1; i < 256; ++i) {
      const long v = t[c][i];
      if (v > 255) return plan;
      if (v < 255) {
        lo = std::max(lo, (256 * v + i - 1) / i);
        hi = std::min(hi, (256 * (v + 1) - 1) / i);
      } else {
        lo = std::max(lo, long((256 * 255 + i - 1) / i));
      }
    }
    if (lo > hi) return plan;
    const long mul = (lo <= 256 && 256 <= hi) ? 256 : lo;
    for (int i = 0; i < 256; ++i)
      if (std::min<long>(255, (i * mul) >> 8) != t[c][i]) return plan;
    plan.mul[c] = uint16_t(mul);
    identity = identity && mul == 256;
  }
  plan.ok = true;
  plan.identity = identity;
  return plan;
}

void StreamFence() { _mm_sfence(); }

bool IsIdentityLut(const uint16_t* lut, int max) {
  for (int i = 0; i <= max; ++i)
    if (lut[i] != i) return false;
  return true;
}

void NearestRowFast(const uint8_t* upper, const uint8_t* lower, int width, int parity, int redCol, const Luts& lut,
                    const Plan8& plan, const RowOut<uint8_t>& out) {
  const Layout l = LayoutOf(out);
  if (UseAvx512() && plan.bytesReady && l != Layout::kNone && width >= 1) {
    const int rc = redCol & 1;
    const int x0 = Aligned(1, rc);
    NearestSpan(upper, lower, 0, x0 < width ? x0 : width, parity, rc, lut, out);
    if (x0 < width)
      NearestAvx512((parity & 1) ? lower : upper, (parity & 1) ? upper : lower, x0, width - 1, width, plan, out, l);
    return;
  }
  if (!UseAvx2() || !plan.ok || l == Layout::kNone || width < 1) {
    NearestRow(upper, lower, width, parity, redCol, lut, out);
    return;
  }
  const int rc = redCol & 1;
  const int x0 = Aligned(1, rc);
  const int x1 = BlockEnd(x0, width - 1);  // loads reach column x + 15
  NearestSpan(upper, lower, 0, x0 < width ? x0 : width, parity, rc, lut, out);
  const uint8_t* red = (parity & 1) ? lower : upper;
  const uint8_t* blue = (parity & 1) ? upper : lower;
  if (x1 > x0) NearestAvx2(red, blue, x0, x1, plan, out, l);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, width - 1, rc);
  if (xb < x1) NearestAvx2(red, blue, xb, xb + 16, plan, out, l), end = xb + 16;
  NearestSpan(upper, lower, x1 > x0 ? end : (x0 < width ? x0 : width), width, parity, rc, lut, out);
}

void BilinearRowFast(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int width, int parity, int redCol,
                     const Luts& lut, const Plan8& plan, const RowOut<uint8_t>& out) {
  const Layout l = LayoutOf(out);
  if (UseAvx512() && plan.bytesReady && l != Layout::kNone && width >= 4) {
    const int rc = redCol & 1;
    const int last = width - 2;
    const int x0 = Aligned(1, rc);
    BilinearSpan(r0, r1, r2, 1, x0 <= last ? x0 : last + 1, parity, rc, lut, out);
    if (x0 <= last) BilinearAvx512(r0, r1, r2, x0, last, width, (parity & 1) != 0, plan, out, l);
    return;
  }
  if (!UseAvx2() || !plan.ok || l == Layout::kNone || width < 4) {
    BilinearRow(r0, r1, r2, width, parity, redCol, lut, out);
    return;
  }
  const int rc = redCol & 1;
  const int last = width - 2;  // last output column
  const int x0 = Aligned(1, rc);
  const int x1 = BlockEnd(x0, last);  // loads reach column x + 16 = last + 1
  // 32-pixel blocks, then at most one 16-pixel block, then the scalar tail.
  const int x32 = last < x0 ? x0 : x0 + ((last - x0 + 1) / 32) * 32;
  BilinearSpan(r0, r1, r2, 1, x0 <= last ? x0 : last + 1, parity, rc, lut, out);
  if (x32 > x0) BilinearBytesAvx2(r0, r1, r2, x0, x32, (parity & 1) != 0, plan, out, l);
  if (x1 > x32) BilinearAvx2(r0, r1, r2, x32, x1, (parity & 1) != 0, plan, out, l);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, last, rc);
  if (xb < x1) BilinearAvx2(r0, r1, r2, xb, xb + 16, (parity & 1) != 0, plan, out, l), end = xb + 16;
  BilinearSpan(r0, r1, r2, x1 > x0 ? end : (x0 <= last ? x0 : last + 1), last + 1, parity, rc, lut, out);
}

void BilinearRowFast16(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2, int width, int parity,
                       int redCol, int srcMax, const Luts& lut, bool identity, const RowOut<uint16_t>& out) {
  const Layout l = LayoutOf(out);
  if (!UseAvx2() || !identity || srcMax > 4095 || l == Layout::kNone || width < 4) {
    BilinearRow(r0, r1, r2, width, parity, redCol, lut, out);
    return;
  }
  const int rc = redCol & 1;
  const int last = width - 2;
  const int x0 = Aligned(1, rc);
  const int x1 = BlockEnd(x0, last);
  BilinearSpan(r0, r1, r2, 1, x0 <= last ? x0 : last + 1, parity, rc, lut, out);
  if (x1 > x0) Bilinear16Avx2(r0, r1, r2, x0, x1, (parity & 1) != 0, rc, srcMax, lut, out, l);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, last, rc);
  if (xb < x1) Bilinear16Avx2(r0, r1, r2, xb, xb + 16, (parity & 1) != 0, rc, srcMax, lut, out, l), end = xb + 16;
  BilinearSpan(r0, r1, r2, x1 > x0 ? end : (x0 <= last ? x0 : last + 1), last + 1, parity, rc, lut, out);
}

namespace {

// Shared frame of the two 8-bit 5x5 rows: vector blocks between scalar ends.
template <class Scalar>
void Kernel5x5Frame(const uint8_t* const w[5], int width, int parity, int redCol, const Plan8& plan,
                    const RowOut<uint8_t>& out, Layout l, Scalar scalar) {
  const int rc = redCol & 1;
  const int last = width - 3;
  const int x0 = Aligned(2, rc);
  const int x1 = BlockEnd(x0, last);  // loads reach column x + 17 = last + 2
  scalar(2, x0 <= last ? x0 : last + 1);
  if (x1 > x0) Kernel5x5Avx2(w, x0, x1, (parity & 1) == 0, plan, out, l);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, last, rc);
  if (xb < x1) Kernel5x5Avx2(w, xb, xb + 16, (parity & 1) == 0, plan, out, l), end = xb + 16;
  scalar(x1 > x0 ? end : (x0 <= last ? x0 : last + 1), last + 1);
}

}  // namespace

void Kernel5x5RowFast(const uint8_t* const w[5], int width, int parity, int redCol, const RowOut<uint8_t>& out) {
  const Layout l = LayoutOf(out);
  if (!UseAvx2() || l == Layout::kNone || width < 5) {
    Kernel5x5Row(w, width, parity, redCol, 0, out);
    return;
  }
  Plan8 identity;
  identity.ok = identity.identity = true;
  Kernel5x5Frame(w, width, parity, redCol, identity, out, l,
                 [&](int a, int b) { Kernel5x5Span(w, a, b, parity, redCol, 0, out); });
}

void Kernel5x5LutRowFast(const uint8_t* const w[5], int width, int parity, int redCol, const Luts& lut,
                         const Plan8& plan, const RowOut<uint8_t>& out) {
  const Layout l = LayoutOf(out);
  if (!UseAvx2() || !plan.ok || l == Layout::kNone || width < 5) {
    Kernel5x5LutRow(w, width, parity, redCol, 255, lut, out);
    return;
  }
  Kernel5x5Frame(w, width, parity, redCol, plan, out, l,
                 [&](int a, int b) { Kernel5x5LutSpan(w, a, b, parity, redCol, 255, lut, out); });
}

void MonoRowFast(const uint8_t* const w[5], int width, const uint16_t* unit, bool identity, uint8_t* dst,
                 int16_t* scratch, bool stream) {
  if (UseAvx512() && width >= 5 && identity) {
    MonoAvx512(w, width, dst, stream);
    return;
  }
  if (!UseAvx2() || width < 5 || !scratch || !identity) {
    MonoRow(w, width, 255, unit, dst, 1);
    return;
  }
  const int last = width - 3;
  const int x1 = BlockEnd(2, last);  // second pass reads columns up to x + 17 = last + 2
  if (x1 > 2) MonoAvx2(w, width, x1, last, dst, scratch);
  MonoSpan(w, x1 > 2 ? last + 1 : 2, last + 1, 255, unit, dst, 1);
}

template <class D>
void Kernel5x5RowFast16(const uint16_t* const w[5], int width, int parity, int redCol, int shift,
                        const RowOut<D>& out) {
  if (!UseAvx2() || width < 5 || shift < 0 || shift > 8) {
    Kernel5x5Row(w, width, parity, redCol, shift, out);
    return;
  }
  const int rc = redCol & 1, last = width - 3;
  const int x0 = Aligned(2, rc);
  const int x1 = BlockEnd(x0, last, 8);  // loads reach column x + 9 = last + 2
  Kernel5x5Span(w, 2, x0 <= last ? x0 : last + 1, parity, rc, shift, out);
  if (x1 > x0) Kernel5x5Avx2w(w, x0, x1, (parity & 1) == 0, shift, 255, nullptr, out);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, last, rc, 8);
  if (xb < x1) Kernel5x5Avx2w(w, xb, xb + 8, (parity & 1) == 0, shift, 255, nullptr, out), end = xb + 8;
  Kernel5x5Span(w, x1 > x0 ? end : (x0 <= last ? x0 : last + 1), last + 1, parity, rc, shift, out);
}

template <class D>
void Kernel5x5LutRowFast16(const uint16_t* const w[5], int width, int parity, int redCol, int srcMax, const Luts& lut,
                           const RowOut<D>& out) {
  if (!UseAvx2() || width < 5 || srcMax < 0 || srcMax > 65534) {
    Kernel5x5LutRow(w, width, parity, redCol, srcMax, lut, out);
    return;
  }
  const int rc = redCol & 1, last = width - 3;
  const int x0 = Aligned(2, rc);
  const int x1 = BlockEnd(x0, last, 8);
  Kernel5x5LutSpan(w, 2, x0 <= last ? x0 : last + 1, parity, rc, srcMax, lut, out);
  if (x1 > x0) Kernel5x5Avx2w(w, x0, x1, (parity & 1) == 0, 0, srcMax, &lut, out);
  int end = x1;
  const int xb = OverlapBlock(x0, x1, last, rc, 8);
  if (xb < x1) Kernel5x5Avx2w(w, xb, xb + 8, (parity & 1) == 0, 0, srcMax, &lut, out), end = xb + 8;
  Kernel5x5LutSpan(w, x1 > x0 ? end : (x0 <= last ? x0 : last + 1), last + 1, parity, rc, srcMax, lut, out);
}

template void Kernel5x5RowFast16<uint8_t>(const uint16_t* const[5], int, int, int, int, const RowOut<uint8_t>&);
template void Kernel5x5RowFast16<uint16_t>(const uint16_t* const[5], int, int, int, int, const RowOut<uint16_t>&);
template void Kernel5x5LutRowFast16<uint8_t>(const uint16_t* const[5], int, int, int, int, const Luts&,
                                             const RowOut<uint8_t>&);
template void Kernel5x5LutRowFast16<uint16_t>(const uint16_t* const[5], int, int, int, int, const Luts&,
                                              const RowOut<uint16_t>&);

}  // namespace demosaic
