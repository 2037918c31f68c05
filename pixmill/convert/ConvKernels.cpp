#include "pixmill/convert/ConvKernels.h"

#include <immintrin.h>

#include <cstring>

// Samples are little-endian words; whole 8-byte loads split them in place.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "row kernels assume a little-endian host");

namespace pixconv {

namespace {

inline uint16_t loadWord(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline void storeWord(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

Simd detectSimd() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi"))
    return Simd::kAvx512;
  if (__builtin_cpu_supports("avx2")) return Simd::kAvx2;
  if (__builtin_cpu_supports("ssse3")) return Simd::kSsse3;
  return Simd::kSse2;  // part of the x86-64 baseline
}

const Simd kCpuSimd = detectSimd();
Simd gSimd = kCpuSimd;

}  // namespace

Simd simdLevel() { return gSimd; }

void setSimdLevelForTesting(Simd level) { gSimd = level < kCpuSimd ? level : kCpuSimd; }

// ---------------------------------------------------------------- mono rows

void lutBytesToBytes(const uint8_t* src, uint8_t* dst, int n, Lut lut) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(lut[src[i]]);
}

void lutBytesToWords(const uint8_t* src, uint8_t* dst, int n, Lut lut) {
  for (int i = 0; i < n; ++i) storeWord(dst + 2 * i, lut[src[i]]);
}

void lutWordsToBytes(const uint8_t* src, uint8_t* dst, int n, Lut lut) {
  // A byte destination keeps the low byte of each entry, which on this
  // little-endian host is the entry's first byte: one byte load per pixel.
  // Samples come four to an 8-byte load; results are stored byte by byte,
  // which costs fewer operations than assembling them into one word.
  const uint8_t* low = reinterpret_cast<const uint8_t*>(lut);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w0, w1;
    std::memcpy(&w0, src + 2 * i, 8);
    std::memcpy(&w1, src + 2 * i + 8, 8);
    dst[i] = low[2 * (w0 & 0xFFFF)];
    dst[i + 1] = low[2 * ((w0 >> 16) & 0xFFFF)];
    dst[i + 2] = low[2 * ((w0 >> 32) & 0xFFFF)];
    dst[i + 3] = low[2 * (w0 >> 48)];
    dst[i + 4] = low[2 * (w1 & 0xFFFF)];
    dst[i + 5] = low[2 * ((w1 >> 16) & 0xFFFF)];
    dst[i + 6] = low[2 * ((w1 >> 32) & 0xFFFF)];
    dst[i + 7] = low[2 * (w1 >> 48)];
  }
  for (; i < n; ++i) dst[i] = static_cast<uint8_t>(lut[loadWord(src + 2 * i)]);
}

void lutWordsToWords(const uint8_t* src, uint8_t* dst, int n, Lut lut) {
  for (int i = 0; i < n; ++i) storeWord(dst + 2 * i, lut[loadWord(src + 2 * i)]);
}

void unpackPackedMono(const uint8_t* src, uint8_t* dst, int pairs, int shift, bool words, Lut lut) {
  // The low bits of pixel 1 sit in the high nibble of b1; 10-bit data uses only
  // two bits of each nibble.
  const unsigned lowMask = shift == 2 ? 0x03u : 0x0Fu;
  for (int i = 0; i < pairs; ++i) {
    const uint8_t* s = src + 3 * i;
    unsigned p0 = (unsigned(s[0]) << shift) | (s[1] & lowMask);
    unsigned p1 = (unsigned(s[2]) << shift) | ((s[1] >> 4) & lowMask);
    if (words) {
      storeWord(dst + 4 * i, lut[p0]);
      storeWord(dst + 4 * i + 2, lut[p1]);
    } else {
      dst[2 * i] = static_cast<uint8_t>(lut[p0]);
      dst[2 * i + 1] = static_cast<uint8_t>(lut[p1]);
    }
  }
}

void repackPackedMono(const uint8_t* src, uint8_t* dst, int pairs, int shift, Lut lut) {
  const unsigned mask = shift == 2 ? 0x33u : 0xFFu;
  for (int i = 0; i < pairs; ++i) {
    const uint8_t* s = src + 3 * i;
    uint8_t* d = dst + 3 * i;
    unsigned m = s[1] & mask;
    unsigned a = lut[((unsigned(s[0]) << shift) | (m & 0x0F)) & 0xFFFF];
    unsigned b = lut[((unsigned(s[2]) << shift) | (m >> 4)) & 0xFFFF];
    d[0] = static_cast<uint8_t>(a >> shift);
    d[1] = static_cast<uint8_t>(((b << 4) | (a & 0x0F)) & 0xFF);
    d[2] = static_cast<uint8_t>(b >> shift);
  }
}

bool isIdentityLut8(Lut lut) {
  for (int i = 0; i < 256; ++i)
    if (static_cast<uint8_t>(lut[i]) != i) return false;
  return true;
}

void lutBytesToBytesFast(const uint8_t* src, uint8_t* dst, int n, Lut lut, bool identity) {
  if (identity) {
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
  } else {
    lutBytesToBytes(src, dst, n, lut);
  }
}

// Unit tables round(i * 255 / srcMax) for 10, 12, 14 and 16 significant bits
// equal (mulhi(i << p, M) + c) >> q for every i in 0..srcMax, mulhi being the
// high half of the unsigned 16 x 16 product.  The four sets were found by an
// exhaustive search; wordsToBytesPlan checks them against the table anyway.
namespace {
struct UnitTo8 {
  int bits, p, m, c, q;
};
constexpr UnitTo8 kUnitTo8[] = {
    {10, 6, 1021, 2, 2},
    {12, 4, 4081, 8, 4},
    {14, 2, 16321, 32, 6},
    {16, 0, 65281, 128, 8},
};

const UnitTo8* unitTo8(int bits) {
  for (const auto& u : kUnitTo8)
    if (u.bits == bits) return &u;
  return nullptr;
}

inline unsigned unitTo8Scalar(const UnitTo8& u, unsigned i) {
  unsigned h = ((i << u.p) * static_cast<unsigned>(u.m)) >> 16;
  return (h + u.c) >> u.q;
}

int wordsToBytesSse2(const uint8_t* src, uint8_t* dst, int n, Lut lut, const UnitTo8& u) {
  const __m128i high = _mm_set1_epi16(static_cast<short>(u.bits == 16 ? 0 : (0xFFFF << u.bits) & 0xFFFF));
  const __m128i p = _mm_cvtsi32_si128(u.p), q = _mm_cvtsi32_si128(u.q);
  const __m128i m = _mm_set1_epi16(static_cast<short>(u.m)), c = _mm_set1_epi16(static_cast<short>(u.c));
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16));
    __m128i out = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(out, zero)) != 0xFFFF) {
      lutWordsToBytes(src + 2 * i, dst + i, 16, lut);  // a sample above srcMax: the table decides
      continue;
    }
    a = _mm_srl_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_sll_epi16(a, p), m), c), q);
    b = _mm_srl_epi16(_mm_add_epi16(_mm_mulhi_epu16(_mm_sll_epi16(b, p), m), c), q);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
  }
  return i;
}

__attribute__((target("avx2"))) int wordsToBytesAvx2(const uint8_t* src, uint8_t* dst, int n, Lut lut,
                                                       const UnitTo8& u) {
  const __m256i high = _mm256_set1_epi16(static_cast<short>(u.bits == 16 ? 0 : (0xFFFF << u.bits) & 0xFFFF));
  const __m128i p = _mm_cvtsi32_si128(u.p), q = _mm_cvtsi32_si128(u.q);
  const __m256i m = _mm256_set1_epi16(static_cast<short>(u.m)), c = _mm256_set1_epi16(static_cast<short>(u.c));
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i + 32));
    if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) {
      lutWordsToBytes(src + 2 * i, dst + i, 32, lut);  // a sample above srcMax: the table decides
      continue;
    }
    a = _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_sll_epi16(a, p), m), c), q);
    b = _mm256_srl_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_sll_epi16(b, p), m), c), q);
    // packus interleaves the 128-bit lanes; put the quarters back in order.
    __m256i r = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), r);
  }
  return i;
}
}  // namespace

WordsToBytesPlan wordsToBytesPlan(Lut lut, int srcBits) {
  WordsToBytesPlan plan;
  plan.srcBits = srcBits;
  const UnitTo8* u = unitTo8(srcBits);
  if (!u) return plan;
  const unsigned srcMax = (1u << srcBits) - 1;
  for (unsigned i = 0; i <= srcMax; ++i)
    if (static_cast<uint8_t>(lut[i]) != unitTo8Scalar(*u, i)) return plan;
  plan.arithmetic = true;
  return plan;
}

void lutWordsToBytesFast(const uint8_t* src, uint8_t* dst, int n, Lut lut, const WordsToBytesPlan& plan) {
  const UnitTo8* u = plan.arithmetic ? unitTo8(plan.srcBits) : nullptr;
  int done = 0;
  if (u && gSimd >= Simd::kAvx2) done = wordsToBytesAvx2(src, dst, n, lut, *u);
  if (u && gSimd >= Simd::kSse2) done += wordsToBytesSse2(src + 2 * done, dst + done, n - done, lut, *u);
  lutWordsToBytes(src + 2 * done, dst + done, n - done, lut);
}

// ---------------------------------------------------------------- colour rows

namespace {
inline unsigned readSample(const uint8_t* px, int idx, bool words) {
  return words ? loadWord(px + 2 * idx) : px[idx];
}
inline void writeSample(uint8_t* px, int idx, bool words, unsigned v) {
  if (words)
    storeWord(px + 2 * idx, static_cast<uint16_t>(v));
  else
    px[idx] = static_cast<uint8_t>(v);
}
}  // namespace

void rgbToPacked(const uint8_t* src, const RgbLayout& sl, uint8_t* dst, const RgbLayout& dl, int n, Lut red,
                 Lut green, Lut blue) {
  const int sBytes = sl.step * (sl.words ? 2 : 1);
  const int dBytes = dl.step * (dl.words ? 2 : 1);
  for (int i = 0; i < n; ++i) {
    const uint8_t* s = src + i * sBytes;
    uint8_t* d = dst + i * dBytes;
    writeSample(d, dl.r, dl.words, red[readSample(s, sl.r, sl.words)]);
    writeSample(d, dl.g, dl.words, green[readSample(s, sl.g, sl.words)]);
    writeSample(d, dl.b, dl.words, blue[readSample(s, sl.b, sl.words)]);
    if (dl.a >= 0) writeSample(d, dl.a, dl.words, sl.a >= 0 ? readSample(s, sl.a, sl.words) : 255u);
  }
}

void rgbToMono(const uint8_t* src, const RgbLayout& sl, uint8_t* dst, bool dstWords, int n, Lut red, Lut green,
               Lut blue) {
  const int sBytes = sl.step * (sl.words ? 2 : 1);
  for (int i = 0; i < n; ++i) {
    const uint8_t* s = src + i * sBytes;
    unsigned y = (30u * red[readSample(s, sl.r, sl.words)] + 60u * green[readSample(s, sl.g, sl.words)] +
                  10u * blue[readSample(s, sl.b, sl.words)]) /
                 100u;
    writeSample(dst, i, dstWords, y);
  }
}

void rgbToPlanar8(const uint8_t* src, const RgbLayout& sl, uint8_t* p0, uint8_t* p1, uint8_t* p2, int n, Lut red,
                  Lut green, Lut blue) {
  const int sBytes = sl.step * (sl.words ? 2 : 1);
  for (int i = 0; i < n; ++i) {
    const uint8_t* s = src + i * sBytes;
    p0[i] = static_cast<uint8_t>(red[readSample(s, sl.r, sl.words)]);
    p1[i] = static_cast<uint8_t>(green[readSample(s, sl.g, sl.words)]);
    p2[i] = static_cast<uint8_t>(blue[readSample(s, sl.b, sl.words)]);
  }
}

namespace {
__attribute__((target("ssse3"))) int rgb8SwapSsse3(const uint8_t* src, uint8_t* dst, int n) {
  // Five pixels per 16-byte load; the 16th byte written is the next pixel's
  // first byte in source order, which the next step (or the tail) overwrites.
  const __m128i mask = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  int i = 0;
  for (; i + 6 <= n; i += 5) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), _mm_shuffle_epi8(v, mask));
  }
  return i;
}

// 64 pixels (192 bytes, three registers A B C) per step.  Output byte pos
// holds channel c = pos % 3 of pixel pos / 3, which the swap takes from
// source byte s = pos + 2 - 2c: within two bytes of pos, so each output
// register draws on its own source register and a neighbour.  Byte permutes
// over two registers (index 64 + i reads the second) do it in four
// operations:
//   out0 = perm(A, B)       out1 = perm(B, C), its bytes below 64 from A
//   out2 = perm(B, C)
struct Swap64 {
  uint8_t i0[64], i1[64], i1a[64], i2[64];
  uint64_t fromA;  // bytes of out1 taken from A
  constexpr Swap64() : i0(), i1(), i1a(), i2(), fromA() {
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 64; ++j) {
        const int pos = 64 * k + j, c = pos % 3, s = pos + 2 - 2 * c;
        if (k == 0) i0[j] = uint8_t(s);
        if (k == 1 && s < 64) {
          i1a[j] = uint8_t(s);
          fromA |= uint64_t(1) << j;
        }
        if (k == 1 && s >= 64) i1[j] = uint8_t(s - 64);
        if (k == 2) i2[j] = uint8_t(s - 64);
      }
  }
};
constexpr Swap64 kSwap64{};

inline uint64_t firstBytes(long n) { return n >= 64 ? ~uint64_t(0) : n <= 0 ? 0 : (uint64_t(1) << n) - 1; }

// Pixels [i, i + k) (k <= 64) through byte masks: nothing read or written
// past their 3k bytes.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"))) inline void rgb8SwapMasked(
    const uint8_t* src, uint8_t* dst, int i, int k) {
  const __m512i i0 = _mm512_loadu_si512(kSwap64.i0), i1 = _mm512_loadu_si512(kSwap64.i1);
  const __m512i i1a = _mm512_loadu_si512(kSwap64.i1a), i2 = _mm512_loadu_si512(kSwap64.i2);
  const long bytes = 3L * k;
  const uint8_t* s = src + 3 * i;
  uint8_t* d = dst + 3 * i;
  const uint64_t m0 = firstBytes(bytes), m1 = firstBytes(bytes - 64), m2 = firstBytes(bytes - 128);
  const __m512i a = _mm512_maskz_loadu_epi8(m0, s), b = _mm512_maskz_loadu_epi8(m1, s + 64),
                c = _mm512_maskz_loadu_epi8(m2, s + 128);
  _mm512_mask_storeu_epi8(d, m0, _mm512_permutex2var_epi8(a, i0, b));
  _mm512_mask_storeu_epi8(d + 64, m1,
                          _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, i1, c), kSwap64.fromA, i1a, a));
  _mm512_mask_storeu_epi8(d + 128, m2, _mm512_permutex2var_epi8(b, i2, c));
}

// Every pixel.  A step covers 192 bytes, three whole 64-byte lines when it
// starts on a line: stores that straddle two lines cost the memory system
// nearly half again on frames larger than the caches.  3 is invertible
// modulo 64 (3 x 43 = 129), so a head of h = (-dst x 43) mod 64 pixels
// brings dst + 3h onto a line; head and the last partial step go through
// byte masks, the steps between store whole aligned lines.
__attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"))) int rgb8SwapAvx512(const uint8_t* src,
                                                                                       uint8_t* dst, int n) {
  const __m512i i0 = _mm512_loadu_si512(kSwap64.i0), i1 = _mm512_loadu_si512(kSwap64.i1);
  const __m512i i1a = _mm512_loadu_si512(kSwap64.i1a), i2 = _mm512_loadu_si512(kSwap64.i2);
  const int head = int(((64 - (reinterpret_cast<uintptr_t>(dst) & 63)) * 43) & 63);
  int i = head < n ? head : n;
  if (i > 0) rgb8SwapMasked(src, dst, 0, i);
  for (; i + 64 <= n; i += 64) {
    const uint8_t* s = src + 3 * i;
    uint8_t* d = dst + 3 * i;
    const __m512i a = _mm512_loadu_si512(s), b = _mm512_loadu_si512(s + 64), c = _mm512_loadu_si512(s + 128);
    _mm512_store_si512(d, _mm512_permutex2var_epi8(a, i0, b));
    _mm512_store_si512(d + 64, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b, i1, c), kSwap64.fromA, i1a, a));
    _mm512_store_si512(d + 128, _mm512_permutex2var_epi8(b, i2, c));
  }
  if (i < n) {
    rgb8SwapMasked(src, dst, i, n - i);
    i = n;
  }
  return i;
}
}  // namespace

void rgb8Shuffle(const uint8_t* src, uint8_t* dst, int n, bool swap) {
  if (n <= 0) return;
  if (!swap) {
    std::memcpy(dst, src, static_cast<size_t>(n) * 3);
    return;
  }
  int i = gSimd >= Simd::kAvx512 ? rgb8SwapAvx512(src, dst, n) : gSimd >= Simd::kSsse3 ? rgb8SwapSsse3(src, dst, n) : 0;
  for (; i < n; ++i) {
    dst[3 * i] = src[3 * i + 2];
    dst[3 * i + 1] = src[3 * i + 1];
    dst[3 * i + 2] = src[3 * i];
  }
}

// ---------------------------------------------------------------- YUV rows

int yuvGroupPixels(Yuv f) { return f == Yuv::k411 ? 4 : (f == Yuv::k422 ? 2 : 1); }
int yuvGroupBytes(Yuv f) { return f == Yuv::k411 ? 6 : (f == Yuv::k422 ? 4 : 3); }

namespace {
// Byte offsets of U, V and the Y samples inside one group.
struct YuvGroup {
  int u, v, y[4];
};
YuvGroup yuvGroup(Yuv f) {
  switch (f) {
    case Yuv::k411:
      return {0, 3, {1, 2, 4, 5}};
    case Yuv::k422:
      return {0, 2, {1, 3, 0, 0}};
    default:
      return {0, 2, {1, 0, 0, 0}};
  }
}

inline void yuvPixel(int y, int du, int dv, uint8_t* d, const RgbLayout& dl) {
  // Products fit in 32 bits (|116195 * 128| < 2^24); >> on a negative int is
  // an arithmetic shift with GCC and Clang, as the formula needs.
  int r = y + ((91947 * dv) >> 16);
  int g = y - ((22544 * du + 46791 * dv) >> 16);
  int b = y + ((116195 * du) >> 16);
  d[dl.r] = clamp255(r);
  d[dl.g] = clamp255(g);
  d[dl.b] = clamp255(b);
  if (dl.a >= 0) d[dl.a] = 0;
}
}  // namespace

void yuvToRgb(const uint8_t* src, Yuv f, uint8_t* dst, const RgbLayout& dl, int groups, Lut red) {
  const YuvGroup g = yuvGroup(f);
  const int gp = yuvGroupPixels(f), gb = yuvGroupBytes(f);
  for (int k = 0; k < groups; ++k) {
    const uint8_t* s = src + k * gb;
    const int du = int(s[g.u]) - 127, dv = int(s[g.v]) - 127;
    for (int j = 0; j < gp; ++j) yuvPixel(red[s[g.y[j]]], du, dv, dst + (k * gp + j) * dl.step, dl);
  }
}

void yuvToMono(const uint8_t* src, Yuv f, uint8_t* dst, int groups, Lut red) {
  const YuvGroup g = yuvGroup(f);
  const int gp = yuvGroupPixels(f), gb = yuvGroupBytes(f);
  for (int k = 0; k < groups; ++k)
    for (int j = 0; j < gp; ++j) dst[k * gp + j] = static_cast<uint8_t>(red[src[k * gb + g.y[j]]]);
}

void yuvToSame(const uint8_t* src, Yuv f, uint8_t* dst, int groups, Lut red) {
  const YuvGroup g = yuvGroup(f);
  const int gp = yuvGroupPixels(f), gb = yuvGroupBytes(f);
  for (int k = 0; k < groups; ++k) {
    const uint8_t* s = src + k * gb;
    uint8_t* d = dst + k * gb;
    d[g.u] = s[g.u];
    d[g.v] = s[g.v];
    for (int j = 0; j < gp; ++j) d[g.y[j]] = static_cast<uint8_t>(red[s[g.y[j]]]);
  }
}

namespace {
// Shuffle masks that interleave three 16-byte planes into 48 bytes: output
// byte j of block k takes pixel (16k + j) / 3 of plane (16k + j) % 3 (-128
// yields 0).  Made at compile time, not on every row.
struct PlanesTo3 {
  alignas(16) int8_t m[3][3][16];
  constexpr PlanesTo3() : m() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 16; ++j) {
          const int o = 16 * k + j;
          m[k][c][j] = static_cast<int8_t>(o % 3 == c ? o / 3 : -128);
        }
  }
};
constexpr PlanesTo3 kPlanesTo3{};

// Eight 4:2:2 groups (16 pixels, 32 bytes) per step, in 16-bit lanes.  The
// 16.16 products are split so that they fit signed 16-bit multiplies and stay
// exact (floor(a + k/65536) = a + floor(k/65536) for an integer a):
//   (91947 dv) >> 16  = dv + mulhi(dv, 26411)             91947  = 65536 + 26411
//   (116195 du) >> 16 = 2 du + mulhi(du, -14877)          116195 = 131072 - 14877
//   (22544 du + 46791 dv) >> 16 = dv + ((22544 du - 18745 dv) >> 16)
//                                                          46791  = 65536 - 18745
// the last sum formed in 32 bits by pmaddwd.
__attribute__((target("ssse3"))) int yuv422ToRgb8Ssse3(const uint8_t* src, uint8_t* dst, int groups, bool bgr) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i offset = _mm_set1_epi16(127);
  const __m128i greenCoef = _mm_set1_epi32(static_cast<int>((uint32_t(uint16_t(-18745)) << 16) | 22544u));
  const __m128i redHi = _mm_set1_epi16(26411), blueHi = _mm_set1_epi16(-14877);
  __m128i mk[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) mk[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(kPlanesTo3.m[k][c]));
  int g = 0;
  for (; g + 8 <= groups; g += 8) {
    const uint8_t* s = src + 4 * g;
    __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i y0 = _mm_srli_epi16(s0, 8), y1 = _mm_srli_epi16(s1, 8);  // pixels 0-7, 8-15
    __m128i c0 = _mm_sub_epi16(_mm_and_si128(s0, lowByte), offset);  // du, dv of groups 0-3
    __m128i c1 = _mm_sub_epi16(_mm_and_si128(s1, lowByte), offset);  // groups 4-7
    __m128i dv = _mm_packs_epi32(_mm_srai_epi32(c0, 16), _mm_srai_epi32(c1, 16));
    __m128i du = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(c0, 16), 16), _mm_srai_epi32(_mm_slli_epi32(c1, 16), 16));
    __m128i gs = _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(c0, greenCoef), 16),
                                 _mm_srai_epi32(_mm_madd_epi16(c1, greenCoef), 16));
    __m128i rd = _mm_add_epi16(dv, _mm_mulhi_epi16(dv, redHi));
    __m128i gd = _mm_add_epi16(dv, gs);
    __m128i bd = _mm_add_epi16(_mm_add_epi16(du, du), _mm_mulhi_epi16(du, blueHi));
    __m128i r = _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(rd, rd)),
                                 _mm_add_epi16(y1, _mm_unpackhi_epi16(rd, rd)));
    __m128i gr = _mm_packus_epi16(_mm_sub_epi16(y0, _mm_unpacklo_epi16(gd, gd)),
                                  _mm_sub_epi16(y1, _mm_unpackhi_epi16(gd, gd)));
    __m128i b = _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(bd, bd)),
                                 _mm_add_epi16(y1, _mm_unpackhi_epi16(bd, bd)));
    const __m128i first = bgr ? b : r, last = bgr ? r : b;
    uint8_t* d = dst + 48 * (g / 8);
    for (int k = 0; k < 3; ++k) {
      __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(first, mk[k][0]), _mm_shuffle_epi8(gr, mk[k][1])),
                               _mm_shuffle_epi8(last, mk[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), o);
    }
  }
  return g;
}

// The same arithmetic on sixteen groups (32 pixels) per step.  The 256-bit
// packs work per 128-bit lane, which keeps groups 0-3 beside 4-7 in the low
// halves and lines them up with the lumas; one permute restores pixel order
// before the planes are interleaved half by half.
__attribute__((target("avx2"))) int yuv422ToRgb8Avx2(const uint8_t* src, uint8_t* dst, int groups, bool bgr) {
  const __m256i lowByte = _mm256_set1_epi16(0x00FF);
  const __m256i offset = _mm256_set1_epi16(127);
  const __m256i greenCoef = _mm256_set1_epi32(static_cast<int>((uint32_t(uint16_t(-18745)) << 16) | 22544u));
  const __m256i redHi = _mm256_set1_epi16(26411), blueHi = _mm256_set1_epi16(-14877);
  __m256i mk[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) mk[k][c] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kPlanesTo3.m[k][c])));
  int g = 0;
  for (; g + 16 <= groups; g += 16) {
    const uint8_t* s = src + 4 * g;
    __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    __m256i y0 = _mm256_srli_epi16(s0, 8), y1 = _mm256_srli_epi16(s1, 8);  // pixels 0-15, 16-31
    __m256i c0 = _mm256_sub_epi16(_mm256_and_si256(s0, lowByte), offset);
    __m256i c1 = _mm256_sub_epi16(_mm256_and_si256(s1, lowByte), offset);
    __m256i dv = _mm256_packs_epi32(_mm256_srai_epi32(c0, 16), _mm256_srai_epi32(c1, 16));
    __m256i du = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(c0, 16), 16),
                                    _mm256_srai_epi32(_mm256_slli_epi32(c1, 16), 16));
    __m256i gs = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(c0, greenCoef), 16),
                                    _mm256_srai_epi32(_mm256_madd_epi16(c1, greenCoef), 16));
    __m256i rd = _mm256_add_epi16(dv, _mm256_mulhi_epi16(dv, redHi));
    __m256i gd = _mm256_add_epi16(dv, gs);
    __m256i bd = _mm256_add_epi16(_mm256_add_epi16(du, du), _mm256_mulhi_epi16(du, blueHi));
    __m256i r = _mm256_packus_epi16(_mm256_add_epi16(y0, _mm256_unpacklo_epi16(rd, rd)),
                                    _mm256_add_epi16(y1, _mm256_unpackhi_epi16(rd, rd)));
    __m256i gr = _mm256_packus_epi16(_mm256_sub_epi16(y0, _mm256_unpacklo_epi16(gd, gd)),
                                     _mm256_sub_epi16(y1, _mm256_unpackhi_epi16(gd, gd)));
    __m256i b = _mm256_packus_epi16(_mm256_add_epi16(y0, _mm256_unpacklo_epi16(bd, bd)),
                                    _mm256_add_epi16(y1, _mm256_unpackhi_epi16(bd, bd)));
    // Lanes hold pixels [0-7, 16-23 | 8-15, 24-31]; make them [0-15 | 16-31].
    r = _mm256_permute4x64_epi64(r, 0xD8);
    gr = _mm256_permute4x64_epi64(gr, 0xD8);
    b = _mm256_permute4x64_epi64(b, 0xD8);
    const __m256i first = bgr ? b : r, last = bgr ? r : b;
    uint8_t* d = dst + 6 * g;
    for (int k = 0; k < 3; ++k) {
      __m256i o = _mm256_or_si256(
          _mm256_or_si256(_mm256_shuffle_epi8(first, mk[k][0]), _mm256_shuffle_epi8(gr, mk[k][1])),
          _mm256_shuffle_epi8(last, mk[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm256_castsi256_si128(o));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 48 + 16 * k), _mm256_extracti128_si256(o, 1));
    }
  }
  return g;
}
}  // namespace

void yuv422ToRgb8Fast(const uint8_t* src, uint8_t* dst, int groups, bool bgr, Lut red, bool identity) {
  int done = 0;
  if (identity && gSimd >= Simd::kAvx2) done = yuv422ToRgb8Avx2(src, dst, groups, bgr);
  if (identity && gSimd >= Simd::kSsse3 && groups - done >= 8)
    done += yuv422ToRgb8Ssse3(src + 4 * done, dst + 6 * done, groups - done, bgr);
  const RgbLayout dl = bgr ? RgbLayout{3, 2, 1, 0, -1, false} : RgbLayout{3, 0, 1, 2, -1, false};
  yuvToRgb(src + 4 * done, Yuv::k422, dst + 6 * done, dl, groups - done, red);
}

}  // namespace pixconv
