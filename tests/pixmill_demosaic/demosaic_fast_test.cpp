// The vector rows give exactly what the scalar reference rows give.
#include "pixmill/convert/DemosaicRowsFast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "demosaic_test_util.h"

using namespace demosaic;
using namespace demosaic_test;

namespace {

// Widths around the 16-, 32- and 64-pixel blocks and the scalar ends.
const int kWidths[] = {1, 3, 4, 5, 6, 17, 18, 19, 20, 21, 33, 34, 35, 37, 52, 53, 64, 65, 66, 67, 68, 69, 100, 131, 200};

// Every vector level this CPU offers, each forced in turn; the level in force
// before is restored at the end.
struct LevelGuard {
  // The level in force when the guard is built is captured here, before any test changes it.
  FastLevel saved = GetFastLevel();
  // Restoring on destruction puts the level back even when an ASSERT leaves the test early.
  ~LevelGuard() { SetFastLevelForTesting(saved); }
};
// Collects the vector levels this CPU offers by forcing each one and reading it back. A level is
// kept only if the read-back matches, because the setter may leave a different level in force when
// the CPU lacks it. The guard restores the caller's level afterwards, so this can be called from
// inside a test without side effects.
std::vector<FastLevel> VectorLevels() {
  LevelGuard guard;
  std::vector<FastLevel> levels;
  for (FastLevel l : {FastLevel::kAvx2, FastLevel::kAvx512}) {
    SetFastLevelForTesting(l);
    if (GetFastLevel() == l) levels.push_back(l);
  }
  return levels;
}
// Any level other than kAvx512 is named "avx2", including kScalar; it is only called with levels
// from VectorLevels.
std::string LevelName(FastLevel l) { return l == FastLevel::kAvx512 ? "avx512" : "avx2"; }

enum class Dst { RGB, BGR, Planar };
const Dst kDsts[] = {Dst::RGB, Dst::BGR, Dst::Planar};
const char* DstName(Dst d) { return d == Dst::RGB ? "rgb" : d == Dst::BGR ? "bgr" : "planar"; }

// A destination row with a canary around it; planes follow each other.
template <class D>
struct DstBuf {
  std::vector<D> mem;
  RowOut<D> out;
  // 3*width elements hold the row, with 16 canary elements of 0x5A on each side. Comparing all of
  // mem therefore catches any write outside the row, whether packed or planar.
  DstBuf(Dst d, int width) : mem(size_t(3) * width + 32, D(0x5A)) {
    // For Planar the three planes sit back to back, each width long, so an overrun of one plane
    // lands in the next and shows in the comparison.
    D* p = mem.data() + 16;
    if (d == Dst::RGB) out = PackedRGB(p);
    else if (d == Dst::BGR) out = PackedBGR(p);
    else out = Planar(p, p + width, p + 2 * width);
  }
};

// Owns three 16-bit tables; luts() hands out raw pointers into them, so the LutSet must outlive
// every Luts taken from it.
struct LutSet {
  const char* name;
  std::vector<uint16_t> r, g, b;
  Luts luts() const { return {r.data(), g.data(), b.data()}; }
};

// Tests index this list by position: 0 is identity, 1 is per-channel gains, 3 is the table no gain
// can produce.
std::vector<LutSet> Tables8() {
  std::vector<LutSet> t;
  t.push_back({"identity", GainLut(255, 255, 1.0), GainLut(255, 255, 1.0), GainLut(255, 255, 1.0)});
  t.push_back({"gain_1.5_1_2", GainLut(255, 255, 1.5), GainLut(255, 255, 1.0), GainLut(255, 255, 2.0)});
  t.push_back({"gain_0.5_3_1.25", GainLut(255, 255, 0.5), GainLut(255, 255, 3.0), GainLut(255, 255, 1.25)});
  // A table that no gain gives: the fast rows fall back and must still agree.
  LutSet odd{"gamma_like", GainLut(255, 255, 1.0), GainLut(255, 255, 1.0), GainLut(255, 255, 1.0)};
  // Green becomes i*i/255, for example 128 gives 16384/255 = 64 and 255 gives 255. This curve has
  // no single multiplier.
  for (int i = 0; i < 256; ++i) odd.g[i] = uint16_t((i * i) / 255);
  t.push_back(odd);
  // Entries above 255: a byte destination keeps their low byte.
  LutSet wide{"wide_entries", GainLut(255, 255, 1.0), GainLut(255, 255, 1.0), GainLut(255, 255, 1.0)};
  // Blue becomes 3i+1, so 255 maps to 766, whose low byte is 254.
  for (int i = 0; i < 256; ++i) wide.b[i] = uint16_t(3 * i + 1);
  t.push_back(wide);
  return t;
}

template <class T>
std::vector<T> Noise(std::mt19937& rng, size_t n, int max) {
  std::uniform_int_distribution<int> d(0, max);
  std::vector<T> v(n);
  for (auto& x : v) x = T(d(rng));
  return v;
}

TEST(DemosaicFast, MakePlan8FindsGains) {
  const auto t = Tables8();
  const Plan8 id = MakePlan8(t[0].luts());
  EXPECT_TRUE(id.ok);
  EXPECT_TRUE(id.identity);
  const Plan8 g = MakePlan8(t[1].luts());
  EXPECT_TRUE(g.ok);
  EXPECT_FALSE(g.identity);
  // The gains 1.5 and 2.0 come out as 384 and 512, each being the gain times 256.
  EXPECT_EQ(g.mul[0], 384);
  EXPECT_EQ(g.mul[2], 512);
  // The gamma_like set (index 3) is rejected, so the fast rows must take their fallback for it.
  EXPECT_FALSE(MakePlan8(t[3].luts()).ok);
}

TEST(DemosaicFast, EightBitRowsMatchScalar) {
  // VectorLevels is cheap and restores the level, so calling it here and again in the loop is
  // harmless.
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector body on this CPU";
  LevelGuard guard;
  for (FastLevel level : VectorLevels()) {
  SetFastLevelForTesting(level);
  SCOPED_TRACE(LevelName(level));
  // Reseeded inside the level loop, so every vector level is checked on identical rows.
  std::mt19937 rng(1234);
  for (const LutSet& t : Tables8()) {
    const Luts luts = t.luts();
    const Plan8 plan = MakePlan8(luts);
    for (int width : kWidths) {
      // Noise over the whole range, so the 5x5 kernels clamp at both ends.
      std::vector<std::vector<uint8_t>> rows;
      // Nearest reads rows 0 and 1, bilinear rows 0 to 2, and the 5x5 kernels all five.
      for (int i = 0; i < 5; ++i) rows.push_back(Noise<uint8_t>(rng, width, 255));
      for (int parity : {0, 1})
        for (int redCol : {0, 1})
          for (Dst d : kDsts) {
            SCOPED_TRACE(std::string(t.name) + " w=" + std::to_string(width) + " p=" + std::to_string(parity) +
                         " rc=" + std::to_string(redCol) + " " + DstName(d));
            const uint8_t* w[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
            {
              DstBuf<uint8_t> a(d, width), b(d, width);
              NearestRow(w[0], w[1], width, parity, redCol, luts, a.out);
              NearestRowFast(w[0], w[1], width, parity, redCol, luts, plan, b.out);
              ASSERT_EQ(a.mem, b.mem) << "nearest";
            }
            {
              DstBuf<uint8_t> a(d, width), b(d, width);
              BilinearRow(w[0], w[1], w[2], width, parity, redCol, luts, a.out);
              BilinearRowFast(w[0], w[1], w[2], width, parity, redCol, luts, plan, b.out);
              ASSERT_EQ(a.mem, b.mem) << "bilinear";
            }
            {
              DstBuf<uint8_t> a(d, width), b(d, width);
              // The scalar table row takes the source maximum explicitly, while the fast row takes
              // it from plan.
              Kernel5x5LutRow(w, width, parity, redCol, 255, luts, a.out);
              Kernel5x5LutRowFast(w, width, parity, redCol, luts, plan, b.out);
              ASSERT_EQ(a.mem, b.mem) << "5x5 through tables";
            }
            {
              DstBuf<uint8_t> a(d, width), b(d, width);
              // The scalar 5x5 row gets a shift of 0, the bits-8 value that Check5x5Sixteen
              // passes, for an 8-bit source.
              Kernel5x5Row(w, width, parity, redCol, 0, a.out);
              Kernel5x5RowFast(w, width, parity, redCol, b.out);
              ASSERT_EQ(a.mem, b.mem) << "5x5";
            }
          }
      std::vector<uint16_t> unit(256);
      BuildUnitLut(255, 255, unit.data());
      const uint8_t* w[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
      // As in DstBuf, the row starts 16 bytes in with 0x5A canaries on both sides; comparing all
      // of a and b checks them.
      std::vector<uint8_t> a(width + 32, 0x5A), b(width + 32, 0x5A);
      MonoRow(w, width, 255, unit.data(), a.data() + 16, 1);
      // The fast mono row needs 3*width int16 of scratch.
      std::vector<int16_t> scratch(size_t(3) * width);
      MonoRowFast(w, width, unit.data(), true, b.data() + 16, scratch.data());
      ASSERT_EQ(a, b) << "mono w=" << width;
      // Streamed whole lines, at several offsets of the row inside its line.
      for (int lead = 0; lead < 64; lead += 9) {
        std::vector<uint8_t> c(width + 160, 0x5A);
        // Rounds up to the next 64-byte boundary, then adds lead. For example, an address at 10
        // mod 64 moves 54 bytes; at 0 mod 64 the outer %64 makes the move 0, not 64. The largest
        // offset, 63+63 = 126, stays inside the 160 bytes of slack.
        uint8_t* row = c.data() + (64 - reinterpret_cast<uintptr_t>(c.data()) % 64) % 64 + lead;
        MonoRowFast(w, width, unit.data(), true, row, scratch.data(), true);
        // The reference is the unstreamed scalar row in a, taken from its 16-byte lead.
        ASSERT_TRUE(std::equal(a.begin() + 16, a.begin() + 16 + width, row)) << "streamed mono w=" << width
                                                                              << " lead=" << lead;
        ASSERT_TRUE(std::all_of(c.data(), row, [](uint8_t v) { return v == 0x5A; }));
        ASSERT_TRUE(std::all_of(row + width, c.data() + c.size(), [](uint8_t v) { return v == 0x5A; }));
      }
    }
  }
  }
}

TEST(DemosaicFast, StreamedBilinearRowsMatchScalar) {
  // Rows written as whole aligned lines: every offset of the row inside its
  // line, rows of one block, several blocks and a partial one, with and
  // without gains; nothing outside the row is touched.
  LevelGuard guard;
  // Forcing kAvx512 on a CPU without it leaves another level in force; the read-back below detects
  // that and skips.
  SetFastLevelForTesting(FastLevel::kAvx512);
  if (GetFastLevel() != FastLevel::kAvx512) GTEST_SKIP() << "no AVX-512 body on this CPU";
  std::mt19937 rng(4321);
  const auto tables = Tables8();
  for (int t : {0, 1}) {
    const Luts luts = tables[size_t(t)].luts();
    Plan8 plan = MakePlan8(luts);
    // Setting stream by hand makes BilinearRowFast use its whole-line write path.
    plan.stream = true;
    for (int width : {66, 67, 130, 200, 261})
      for (int lead = 0; lead < 64; lead += 5)
        for (int parity : {0, 1})
          for (int redCol : {0, 1})
            for (bool bgr : {false, true}) {
              SCOPED_TRACE(std::string(tables[size_t(t)].name) + " w=" + std::to_string(width) + " lead=" +
                           std::to_string(lead) + " p=" + std::to_string(parity) + " rc=" + std::to_string(redCol) +
                           (bgr ? " bgr" : " rgb"));
              const auto r0 = Noise<uint8_t>(rng, width, 255), r1 = Noise<uint8_t>(rng, width, 255),
                         r2 = Noise<uint8_t>(rng, width, 255);
              // 64-byte aligned storage, the row starting `lead` bytes in.
              std::vector<uint8_t> a(size_t(3) * width + 192, 0x5A), b(a.size() + 64, 0x5A);
              // b is 64 bytes larger than a, so pb (at most 63 bytes in) still has room for lead,
              // the row and canaries after it.
              uint8_t* pb = b.data() + (64 - reinterpret_cast<uintptr_t>(b.data()) % 64) % 64;
              uint8_t* rowA = a.data() + lead;
              uint8_t* rowB = pb + lead;
              const RowOut<uint8_t> outA = bgr ? PackedBGR(rowA) : PackedRGB(rowA);
              const RowOut<uint8_t> outB = bgr ? PackedBGR(rowB) : PackedRGB(rowB);
              BilinearRow(r0.data(), r1.data(), r2.data(), width, parity, redCol, luts, outA);
              BilinearRowFast(r0.data(), r1.data(), r2.data(), width, parity, redCol, luts, plan, outB);
              // Comparing from a.begin() also checks the first lead bytes of pb, which must still
              // be the canary value that a holds there.
              ASSERT_TRUE(std::equal(a.begin(), a.begin() + lead + 3 * width, pb)) << "row";
              ASSERT_TRUE(std::all_of(b.data(), pb, [](uint8_t v) { return v == 0x5A; })) << "before";
              ASSERT_TRUE(std::all_of(pb + 3 * width + lead, b.data() + b.size(), [](uint8_t v) { return v == 0x5A; }))
                  << "after";
            }
  }
}

TEST(DemosaicFast, SixteenBitBilinearMatchesScalar) {
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector body on this CPU";
  LevelGuard guard;
  // The 16-bit bodies run at kAvx2 here.
  SetFastLevelForTesting(FastLevel::kAvx2);
  std::mt19937 rng(99);
  for (int srcMax : {1023, 4095}) {
    // Identity tables, with distinct values above srcMax so that a block left
    // to the scalar rows shows if it was not.
    std::vector<uint16_t> id(65536);
    // For example, with srcMax 1023, index 1023 maps to 1023 and index 1024 maps to 7.
    for (int i = 0; i < 65536; ++i) id[i] = uint16_t(i <= srcMax ? i : 7);
    const Luts luts{id.data(), id.data(), id.data()};
    for (int width : kWidths)
      for (bool outliers : {false, true}) {
        std::vector<std::vector<uint16_t>> rows;
        for (int i = 0; i < 3; ++i) rows.push_back(Noise<uint16_t>(rng, width, srcMax));
        // The comma runs both writes: 65535 at mid-row in row 1 and srcMax+1 at column 3 of row 0.
        // Both lie above srcMax and hit the 7 entries. The width > 20 limit keeps column 3 away
        // from the row's ends.
        if (outliers && width > 20) rows[1][width / 2] = 65535, rows[0][3] = uint16_t(srcMax + 1);
        for (int parity : {0, 1})
          for (int redCol : {0, 1})
            for (Dst d : kDsts) {
              SCOPED_TRACE("max=" + std::to_string(srcMax) + " w=" + std::to_string(width) + " " + DstName(d));
              DstBuf<uint16_t> a(d, width), b(d, width);
              BilinearRow(rows[0].data(), rows[1].data(), rows[2].data(), width, parity, redCol, luts, a.out);
              BilinearRowFast16(rows[0].data(), rows[1].data(), rows[2].data(), width, parity, redCol, srcMax, luts,
                                IsIdentityLut(id.data(), srcMax), b.out);
              ASSERT_EQ(a.mem, b.mem);
            }
      }
  }
}

template <class D>
void Check5x5Sixteen(std::mt19937& rng, int bits, int dstMax) {
  // For example, 12 bits gives srcMax 4095 and passes 4 as bits-8; 10 bits gives 1023 and passes
  // 2.
  const int srcMax = (1 << bits) - 1;
  const std::vector<uint16_t> tr = GainLut(srcMax, dstMax, 1.3), tg = GainLut(srcMax, dstMax, 1.0),
                              tb = GainLut(srcMax, dstMax, 0.7);
  const Luts luts{tr.data(), tg.data(), tb.data()};
  for (int width : kWidths)
    for (int noiseMax : {srcMax, 65535}) {  // in range, and samples above srcMax
      std::vector<std::vector<uint16_t>> rows;
      for (int i = 0; i < 5; ++i) rows.push_back(Noise<uint16_t>(rng, width, noiseMax));
      const uint16_t* w[5] = {rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data()};
      for (int parity : {0, 1})
        for (int redCol : {0, 1})
          for (Dst d : kDsts) {
            SCOPED_TRACE("bits=" + std::to_string(bits) + " dstMax=" + std::to_string(dstMax) + " w=" +
                         std::to_string(width) + " noise=" + std::to_string(noiseMax) + " p=" + std::to_string(parity) +
                         " rc=" + std::to_string(redCol) + " " + DstName(d));
            {
              DstBuf<D> a(d, width), b(d, width);
              Kernel5x5Row(w, width, parity, redCol, bits - 8, a.out);
              Kernel5x5RowFast16(w, width, parity, redCol, bits - 8, b.out);
              ASSERT_EQ(a.mem, b.mem) << "5x5";
            }
            {
              DstBuf<D> a(d, width), b(d, width);
              Kernel5x5LutRow(w, width, parity, redCol, srcMax, luts, a.out);
              Kernel5x5LutRowFast16(w, width, parity, redCol, srcMax, luts, b.out);
              ASSERT_EQ(a.mem, b.mem) << "5x5 through tables";
            }
          }
    }
}

TEST(DemosaicFast, SixteenBit5x5RowsMatchScalar) {
  if (VectorLevels().empty()) GTEST_SKIP() << "no vector body on this CPU";
  LevelGuard guard;
  SetFastLevelForTesting(FastLevel::kAvx2);
  std::mt19937 rng(77);
  // Covers 12- and 10-bit sources into 8-bit and into 16-bit destinations whose maximum equals
  // srcMax.
  Check5x5Sixteen<uint8_t>(rng, 12, 255);
  Check5x5Sixteen<uint16_t>(rng, 12, 4095);
  Check5x5Sixteen<uint16_t>(rng, 10, 1023);
  Check5x5Sixteen<uint8_t>(rng, 10, 255);
}

TEST(DemosaicFast, ForcedScalarLevelStillAgrees) {
  // The level is saved and restored by hand; the EXPECT below is not fatal, so the restore on the
  // last line still runs.
  const FastLevel before = GetFastLevel();
  SetFastLevelForTesting(FastLevel::kScalar);
  EXPECT_EQ(GetFastLevel(), FastLevel::kScalar);
  const auto t = Tables8();
  std::mt19937 rng(5);
  const int width = 40;
  const auto r0 = Noise<uint8_t>(rng, width, 255), r1 = Noise<uint8_t>(rng, width, 255),
             r2 = Noise<uint8_t>(rng, width, 255);
  DstBuf<uint8_t> a(Dst::RGB, width), b(Dst::RGB, width);
  BilinearRow(r0.data(), r1.data(), r2.data(), width, 0, 0, t[1].luts(), a.out);
  // With the level forced to kScalar, the fast entry point must still produce the same bytes as
  // the scalar row, canaries included.
  BilinearRowFast(r0.data(), r1.data(), r2.data(), width, 0, 0, t[1].luts(), MakePlan8(t[1].luts()), b.out);
  EXPECT_EQ(a.mem, b.mem);
  SetFastLevelForTesting(before);
}

}  // namespace
