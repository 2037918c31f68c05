// The vector bodies of the row kernels against the plain loops: identical
// bytes for every input the fast paths can meet, at every SIMD level.
#include "pixmill/convert/ConvKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace pixconv;

namespace {

// The image's unit table: round(i / srcMax * dstMax), entries above srcMax 0.
std::vector<uint16_t> unitTable(int srcBits, int dstBits, double gain = 1.0) {
  std::vector<uint16_t> t(65536, 0);
  const int srcMax = (1 << srcBits) - 1, dstMax = (1 << dstBits) - 1;
  for (int i = 0; i <= srcMax; ++i) {
    int v = static_cast<int>(i * gain);
    if (v > srcMax) v = srcMax;
    t[i] = static_cast<uint16_t>(static_cast<int>(std::pow(double(v) / srcMax, 1.0) * dstMax + 0.5));
  }
  return t;
}

const Simd kLevels[] = {Simd::kNone, Simd::kSse2, Simd::kSsse3, Simd::kAvx2, Simd::kAvx512};

struct LevelGuard {
  Simd saved = simdLevel();
  ~LevelGuard() { setSimdLevelForTesting(saved); }
};

}  // namespace

TEST(ConvKernels, UnitWordsToBytesFastEqualsTableForEveryWord) {
  LevelGuard guard;
  struct Case {
    const char* name;
    int srcBits;
    double gain;
    bool arithmetic;
  } cases[] = {
      {"mono10", 10, 1.0, true}, {"mono12", 12, 1.0, true},  {"mono14", 14, 1.0, true},
      {"mono16", 16, 1.0, true}, {"gain1.5", 12, 1.5, false}, {"mono8 bits", 8, 1.0, false},
  };
  // Every 16-bit word once, so samples above srcMax take the table inside a
  // vector block as well; the odd length leaves a tail for the scalar loop.
  std::vector<uint8_t> src(2 * 65536 + 2 * 77);
  for (int i = 0; i < 65536 + 77; ++i) {
    uint16_t w = static_cast<uint16_t>(i);
    std::memcpy(&src[2 * i], &w, 2);
  }
  const int n = 65536 + 77;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lut = unitTable(c.srcBits, 8, c.gain);
    // Garbage above srcMax must still be honoured by the fast path.
    for (int i = (1 << c.srcBits); i < 65536; ++i) lut[i] = static_cast<uint16_t>(i * 7 + 3);
    WordsToBytesPlan plan = wordsToBytesPlan(lut.data(), c.srcBits);
    EXPECT_EQ(plan.arithmetic, c.arithmetic);
    std::vector<uint8_t> ref(n), got(n);
    lutWordsToBytes(src.data(), ref.data(), n, lut.data());
    for (Simd level : kLevels) {
      setSimdLevelForTesting(level);
      std::fill(got.begin(), got.end(), 0xCC);
      lutWordsToBytesFast(src.data(), got.data(), n, lut.data(), plan);
      ASSERT_EQ(got, ref) << "level " << int(level);
      // Misaligned source and short rows.
      for (int len : {0, 1, 15, 16, 31, 33, 77}) {
        std::vector<uint8_t> r(len + 1, 0xEE), g(len + 1, 0xEE);
        lutWordsToBytes(src.data() + 2 * 4001 + 1, r.data(), len, lut.data());
        lutWordsToBytesFast(src.data() + 2 * 4001 + 1, g.data(), len, lut.data(), plan);
        ASSERT_EQ(g, r) << "len " << len;
      }
    }
  }
}

TEST(ConvKernels, IdentityByteTableCopies) {
  auto unit = unitTable(8, 8);
  EXPECT_TRUE(isIdentityLut8(unit.data()));
  auto gained = unitTable(8, 8, 1.5);
  EXPECT_FALSE(isIdentityLut8(gained.data()));
  std::vector<uint8_t> src(77), a(77), b(77);
  for (int i = 0; i < 77; ++i) src[i] = static_cast<uint8_t>(i * 37);
  for (auto* t : {&unit, &gained}) {
    lutBytesToBytes(src.data(), a.data(), 77, t->data());
    lutBytesToBytesFast(src.data(), b.data(), 77, t->data(), isIdentityLut8(t->data()));
    EXPECT_EQ(a, b);
  }
}

TEST(ConvKernels, Rgb8SwapEqualsScalarForEveryWidth) {
  LevelGuard guard;
  auto unit = unitTable(8, 8);
  std::mt19937 rng(7);
  std::vector<uint8_t> src(3 * 200);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  const RgbLayout rgb{3, 0, 1, 2, -1, false}, bgr{3, 2, 1, 0, -1, false};
  for (Simd level : kLevels) {
    setSimdLevelForTesting(level);
    for (int w = 0; w <= 200; ++w) {
      std::vector<uint8_t> ref(3 * w + 4, 0xAA), got(3 * w + 4, 0xAA);
      rgbToPacked(src.data(), rgb, ref.data(), bgr, w, unit.data(), unit.data(), unit.data());
      rgb8Shuffle(src.data(), got.data(), w, true);
      ASSERT_EQ(got, ref) << "width " << w << " level " << int(level);
      rgbToPacked(src.data(), rgb, ref.data(), rgb, w, unit.data(), unit.data(), unit.data());
      rgb8Shuffle(src.data(), got.data(), w, false);
      ASSERT_EQ(got, ref) << "copy width " << w;
    }
  }
}

// The vector swap aligns its stores to the destination's 64-byte lines, so
// every offset of the destination in a line gives a different head.
TEST(ConvKernels, Rgb8SwapEqualsScalarAtEveryDestinationOffset) {
  LevelGuard guard;
  auto unit = unitTable(8, 8);
  std::mt19937 rng(8);
  std::vector<uint8_t> src(3 * 200);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  const RgbLayout rgb{3, 0, 1, 2, -1, false}, bgr{3, 2, 1, 0, -1, false};
  alignas(64) static uint8_t ref[64 + 3 * 200 + 64], got[64 + 3 * 200 + 64];
  for (Simd level : kLevels) {
    setSimdLevelForTesting(level);
    for (int off = 0; off < 64; ++off)
      for (int w : {1, 2, 21, 22, 43, 63, 64, 65, 107, 128, 150, 200}) {
        std::memset(ref, 0xAA, sizeof ref);
        std::memset(got, 0xAA, sizeof got);
        rgbToPacked(src.data(), rgb, ref + off, bgr, w, unit.data(), unit.data(), unit.data());
        rgb8Shuffle(src.data(), got + off, w, true);
        ASSERT_EQ(0, std::memcmp(got, ref, sizeof ref)) << "offset " << off << " width " << w << " level " << int(level);
      }
  }
}

TEST(ConvKernels, Yuv422VectorEqualsScalarForEveryChroma) {
  LevelGuard guard;
  auto unit = unitTable(8, 8);
  // All 65,536 (U, V) pairs, each group with two different lumas.
  const int groups = 65536 + 5;  // a tail the vector loop leaves
  std::vector<uint8_t> src(4 * groups);
  std::mt19937 rng(11);
  for (int g = 0; g < groups; ++g) {
    src[4 * g] = static_cast<uint8_t>(g & 0xFF);
    src[4 * g + 2] = static_cast<uint8_t>((g >> 8) & 0xFF);
    src[4 * g + 1] = static_cast<uint8_t>(rng());
    src[4 * g + 3] = static_cast<uint8_t>(g % 3 == 0 ? 255 : (g % 3 == 1 ? 0 : rng()));
  }
  for (bool bgr : {false, true}) {
    const RgbLayout dl = bgr ? RgbLayout{3, 2, 1, 0, -1, false} : RgbLayout{3, 0, 1, 2, -1, false};
    std::vector<uint8_t> ref(6 * groups), got(6 * groups);
    yuvToRgb(src.data(), Yuv::k422, ref.data(), dl, groups, unit.data());
    for (Simd level : kLevels) {
      setSimdLevelForTesting(level);
      std::fill(got.begin(), got.end(), 0x55);
      yuv422ToRgb8Fast(src.data(), got.data(), groups, bgr, unit.data(), true);
      ASSERT_EQ(got, ref) << "bgr " << bgr << " level " << int(level);
    }
  }
}

TEST(ConvKernels, WordTableLoopKeepsTheLowByteOfEachEntry) {
  // The table loop reads samples several at a time; every sample must still
  // give the low byte of its own entry, whatever the entry's high byte, at
  // every length and source alignment.
  std::vector<uint16_t> lut(65536);
  for (int i = 0; i < 65536; ++i) lut[i] = static_cast<uint16_t>(i * 40503u + 17u);
  std::vector<uint8_t> src(2 * 1000 + 1);
  std::mt19937 rng(3);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  for (int offset : {0, 1})
    for (int n : {0, 1, 7, 8, 9, 15, 16, 17, 999}) {
      std::vector<uint8_t> got(n + 1, 0xEE), want(n + 1, 0xEE);
      for (int i = 0; i < n; ++i) {
        uint16_t w;
        std::memcpy(&w, src.data() + offset + 2 * i, 2);
        want[i] = static_cast<uint8_t>(lut[w]);
      }
      lutWordsToBytes(src.data() + offset, got.data(), n, lut.data());
      ASSERT_EQ(got, want) << "offset " << offset << " n " << n;
    }
}
