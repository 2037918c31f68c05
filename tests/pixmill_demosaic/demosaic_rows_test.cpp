// Row kernels of the demosaicing converter, tested on plain arrays.
#include "pixmill/convert/DemosaicRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "demosaic_test_util.h"

using namespace demosaic;
using namespace demosaic_test;

namespace {

// ---------------------------------------------------------------------------
// Nearest neighbour
// ---------------------------------------------------------------------------

struct NearestCase {
  const char* name;
  std::vector<uint8_t> upper, lower;
  int parity, redCol;
  std::vector<int> r, g, b;
};

TEST(NearestRow, HandDerivedRows) {
  const std::vector<NearestCase> cases = {
      // R G R G over G B G B: red repeats in pairs, blue is 0 left of column 0.
      {"rg_row0", {10, 11, 12, 13}, {30, 31, 32, 33}, 0, 0,
       {10, 10, 12, 12}, {15, 20, 21, 22}, {0, 31, 31, 33}},
      // The same rows as a blue row over a red row: red from the lower row's
      // even columns, blue from the upper row's odd columns.
      {"rg_row1", {30, 31, 32, 33}, {10, 11, 12, 13}, 1, 0,
       {10, 10, 12, 12}, {15, 20, 21, 22}, {0, 31, 31, 33}},
      // G R G R over B G B G (BAYGR): pixel 1 takes red from row 0 column 1,
      // blue from row 1 column 0, green from (0,0) and (1,1); pixel 0 has no red.
      {"gr_phase1", {40, 41, 42, 43}, {50, 51, 52, 53}, 0, 1,
       {0, 41, 41, 43}, {20, 45, 46, 47}, {50, 50, 52, 52}},
  };
  const std::vector<uint16_t> id = IdentityLut();
  const Luts luts{id.data(), id.data(), id.data()};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> dst(3 * c.upper.size(), 0xEE);
    NearestRow<uint8_t, uint8_t>(c.upper.data(), c.lower.data(), int(c.upper.size()), c.parity, c.redCol, luts,
                                 PackedRGB(dst.data()));
    for (size_t x = 0; x < c.upper.size(); ++x) {
      EXPECT_EQ(dst[3 * x + 0], c.r[x]) << "x=" << x;
      EXPECT_EQ(dst[3 * x + 1], c.g[x]) << "x=" << x;
      EXPECT_EQ(dst[3 * x + 2], c.b[x]) << "x=" << x;
    }
  }
}

TEST(NearestRow, OddWidthWritesExactlyWidthPixels) {
  // Exact-size buffers: a write past the row is an AddressSanitizer error, and
  // the canary pixel after the row in the padded case must stay.
  const std::vector<uint16_t> id = IdentityLut();
  const Luts luts{id.data(), id.data(), id.data()};
  std::vector<uint16_t> up = {100, 200, 300, 400, 500}, lo = {600, 700, 800, 900, 1000};
  std::vector<uint16_t> dst(3 * 6, 0xBEEF);
  NearestRow<uint16_t, uint16_t>(up.data(), lo.data(), 5, 0, 0, luts, PackedRGB(dst.data()));
  EXPECT_EQ(dst[3 * 4 + 0], 500);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dst[3 * 5 + k], 0xBEEF);
  // Width 0 writes nothing.
  std::vector<uint16_t> none(3, 0xBEEF);
  NearestRow<uint16_t, uint16_t>(up.data(), lo.data(), 0, 0, 0, luts, PackedRGB(none.data()));
  EXPECT_EQ(none[0], 0xBEEF);
}

TEST(NearestRow, TablesApplyPerColourAndLayoutsAgree) {
  // Gains 2 / 1 / 0.5 as the image builds them for 8 bits into 8 bits.
  const std::vector<uint16_t> lr = GainLut(255, 255, 2.0), lg = GainLut(255, 255, 1.0), lb = GainLut(255, 255, 0.5);
  const Luts luts{lr.data(), lg.data(), lb.data()};
  const std::vector<uint8_t> up = {100, 60, 140, 60}, lo = {60, 80, 60, 90};
  std::vector<uint8_t> rgb(12), bgr(12), pr(4), pg(4), pb(4);
  NearestRow<uint8_t, uint8_t>(up.data(), lo.data(), 4, 0, 0, luts, PackedRGB(rgb.data()));
  NearestRow<uint8_t, uint8_t>(up.data(), lo.data(), 4, 0, 0, luts, PackedBGR(bgr.data()));
  NearestRow<uint8_t, uint8_t>(up.data(), lo.data(), 4, 0, 0, luts, Planar(pr.data(), pg.data(), pb.data()));
  EXPECT_EQ(rgb[3 * 1 + 0], 200);  // red 100 doubled
  EXPECT_EQ(rgb[3 * 2 + 0], 255);  // red 140 doubled, clipped
  EXPECT_EQ(rgb[3 * 1 + 2], 40);   // blue 80 halved
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(bgr[3 * x + 2], rgb[3 * x + 0]);
    EXPECT_EQ(bgr[3 * x + 1], rgb[3 * x + 1]);
    EXPECT_EQ(bgr[3 * x + 0], rgb[3 * x + 2]);
    EXPECT_EQ(pr[x], rgb[3 * x + 0]);
    EXPECT_EQ(pg[x], rgb[3 * x + 1]);
    EXPECT_EQ(pb[x], rgb[3 * x + 2]);
  }
}

// ---------------------------------------------------------------------------
// Bilinear and 5x5 on whole mosaics, all four phases
// ---------------------------------------------------------------------------

TEST(DemosaicRows, FlatColoursComeBackExactInEveryPhaseAndMethod) {
  // 200 at red sites, 100 at green, 50 at blue: every written pixel of every
  // method is (200, 100, 50), whatever the phase.
  for (const Phase& ph : kPhases) {
    for (Method m : {Method::Nearest, Method::Bilinear, Method::Kernel5x5, Method::Kernel5x5Lut}) {
      SCOPED_TRACE(std::string(ph.name) + " " + MethodName(m));
      const int W = 11, H = 9;
      const Image<uint8_t> bayer = Mosaic<uint8_t>(FlatRgb(W, H, {200, 100, 50}), ph);
      const RgbImage out = RunRows(m, bayer, ph, 8);
      int written = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const Rgb& p = out.at(x, y);
          if (p.r < 0) continue;
          // Nearest neighbour's column 0 takes one colour from outside the row.
          if (m == Method::Nearest && x == 0) continue;
          ++written;
          ASSERT_EQ(p, (Rgb{200, 100, 50})) << "x=" << x << " y=" << y;
        }
      EXPECT_GT(written, 0);
    }
  }
}

TEST(DemosaicRows, SmoothImagesComeBackCloseInEveryPhase) {
  // A gentle diagonal ramp in each colour: the linear methods reproduce a
  // linear field up to their truncation, the 5x5 kernels too; nearest
  // neighbour lags by up to one pixel of slope.
  for (const Phase& ph : kPhases) {
    const int W = 16, H = 12;
    RgbImage rgb(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) rgb.at(x, y) = {40 + 4 * x + 2 * y, 60 + 3 * x + 3 * y, 200 - 2 * x - 4 * y};
    const Image<uint8_t> bayer = Mosaic<uint8_t>(rgb, ph);
    struct Tol {
      Method m;
      int tol;
    };
    for (const Tol& t : {Tol{Method::Nearest, 8}, Tol{Method::Bilinear, 1}, Tol{Method::Kernel5x5, 2},
                         Tol{Method::Kernel5x5Lut, 2}}) {
      SCOPED_TRACE(std::string(ph.name) + " " + MethodName(t.m));
      const RgbImage out = RunRows(t.m, bayer, ph, 8);
      for (int y = 0; y < H; ++y)
        for (int x = 1; x < W; ++x) {
          const Rgb& p = out.at(x, y);
          if (p.r < 0) continue;
          const Rgb& e = rgb.at(x, y);
          ASSERT_LE(std::abs(p.r - e.r), t.tol) << "x=" << x << " y=" << y;
          ASSERT_LE(std::abs(p.g - e.g), t.tol) << "x=" << x << " y=" << y;
          ASSERT_LE(std::abs(p.b - e.b), t.tol) << "x=" << x << " y=" << y;
        }
    }
  }
}

TEST(DemosaicRows, SharpEdgeStaysWithinTolerance) {
  // A vertical black/white edge: away from the two columns at the edge every
  // method gives the plain colours back; at the edge the interpolated values
  // lie between the two sides (the 5x5 kernels may overshoot and clamp).
  for (const Phase& ph : kPhases) {
    const int W = 14, H = 10;
    RgbImage rgb(W, H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) rgb.at(x, y) = x < 7 ? Rgb{30, 30, 30} : Rgb{220, 220, 220};
    const Image<uint8_t> bayer = Mosaic<uint8_t>(rgb, ph);
    for (Method m : {Method::Bilinear, Method::Kernel5x5, Method::Kernel5x5Lut}) {
      SCOPED_TRACE(std::string(ph.name) + " " + MethodName(m));
      const RgbImage out = RunRows(m, bayer, ph, 8);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const Rgb& p = out.at(x, y);
          if (p.r < 0) continue;
          if (x <= 4 || x >= 9) {
            ASSERT_EQ(p, rgb.at(x, y)) << "x=" << x << " y=" << y;
          } else {
            for (int v : {p.r, p.g, p.b}) {
              ASSERT_GE(v, 0);
              ASSERT_LE(v, 255);
            }
          }
        }
    }
  }
}

TEST(BilinearRow, NarrowRowsAndGain) {
  const std::vector<uint16_t> id = IdentityLut();
  const Luts luts{id.data(), id.data(), id.data()};
  const std::vector<uint8_t> r0 = {9, 9, 9, 9}, r1 = {9, 9, 9, 9}, r2 = {9, 9, 9, 9};
  std::vector<uint8_t> dst(12, 0);
  BilinearRow<uint8_t, uint8_t>(r0.data(), r1.data(), r2.data(), 3, 0, 0, luts, PackedRGB(dst.data()));
  EXPECT_EQ(dst, std::vector<uint8_t>(12, 0)) << "3 pixels wide: no output";
  BilinearRow<uint8_t, uint8_t>(r0.data(), r1.data(), r2.data(), 4, 0, 0, luts, PackedRGB(dst.data()));
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 0, 9, 9, 9, 9, 9, 9, 0, 0, 0})) << "4 wide: columns 1 and 2";

  // Red gain 2 through the table: red doubles (clipped at 255), the others stay.
  const std::vector<uint16_t> lr = GainLut(255, 255, 2.0);
  const Luts gain{lr.data(), id.data(), id.data()};
  for (int v : {60, 200}) {
    const Image<uint8_t> bayer = Mosaic<uint8_t>(FlatRgb(6, 5, {v, 100, 50}), kPhases[0]);
    const RgbImage out = RunRows(Method::Bilinear, bayer, kPhases[0], 8, &gain);
    EXPECT_EQ(out.at(2, 2), (Rgb{std::min(2 * v, 255), 100, 50}));
  }
}

// ---------------------------------------------------------------------------
// 5x5 kernels
// ---------------------------------------------------------------------------

struct FlatCase {
  const char* name;
  int bits, level, expect;
};

TEST(Kernel5x5Row, FlatFieldsShiftToEightBits) {
  const std::vector<FlatCase> cases = {
      {"12bit_1000", 12, 1000, 62},  {"12bit_1024", 12, 1024, 64}, {"12bit_4095", 12, 4095, 255},
      {"10bit_1000", 10, 1000, 250}, {"10bit_1100", 10, 1100, 255}, {"8bit_77", 8, 77, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int W = 7;
    std::vector<uint16_t> row(W, uint16_t(c.level));
    const uint16_t* w[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
    for (int parity : {0, 1}) {
      std::vector<uint16_t> dst(3 * W, 0xBEEF);
      Kernel5x5Row<uint16_t, uint16_t>(w, W, parity, 0, c.bits - 8, PackedRGB(dst.data()));
      for (int x = 2; x <= W - 3; ++x)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dst[3 * x + k], c.expect) << "x=" << x;
      for (int k = 0; k < 6; ++k) EXPECT_EQ(dst[k], 0xBEEF) << "columns 0 and 1 untouched";
    }
  }
}

TEST(Kernel5x5Row, WritesColumnsTwoToWidthMinusThree) {
  const int W = 10;
  std::vector<uint8_t> row(W, 80);
  const uint8_t* w[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
  std::vector<uint8_t> dst(W, 0);
  Kernel5x5Row<uint8_t, uint8_t>(w, W, 0, 0, 0, {dst.data(), dst.data(), dst.data(), 1});
  EXPECT_EQ(dst, (std::vector<uint8_t>{0, 0, 80, 80, 80, 80, 80, 80, 0, 0}));
  std::vector<uint8_t> four(4, 0);
  Kernel5x5Row<uint8_t, uint8_t>(w, 4, 0, 0, 0, {four.data(), four.data(), four.data(), 1});
  EXPECT_EQ(four, std::vector<uint8_t>(4, 0)) << "narrower than 5: nothing";
  std::vector<uint8_t> five(5, 0);
  Kernel5x5Row<uint8_t, uint8_t>(w, 5, 0, 0, 0, {five.data(), five.data(), five.data(), 1});
  EXPECT_EQ(five, (std::vector<uint8_t>{0, 0, 80, 0, 0})) << "5 wide: column 2 only";
}

TEST(Kernel5x5Row, SingleBrightRedSample) {
  // 12-bit flat field of 800, one red sample of 1200 at (6, 4) (BAYRG: red at
  // even rows and columns).  Red at that site: (3200 + 16 x 400) / 4 = 2400,
  // >> 4 = 150.  Red at the red sites two columns away: (3200 - 2 x 400) / 4 =
  // 600, >> 4 = 37.  Red far from it: 800 >> 4 = 50.
  const int W = 13, H = 9;
  Image<uint16_t> bayer(W, H, 800);
  bayer.at(6, 4) = 1200;
  const RgbImage out = RunRows(Method::Kernel5x5, bayer, kPhases[0], 12);
  EXPECT_EQ(out.at(6, 4).r, 150);
  EXPECT_EQ(out.at(4, 4).r, 37);
  EXPECT_EQ(out.at(8, 4).r, 37);
  EXPECT_EQ(out.at(2, 2).r, 50);
  EXPECT_EQ(out.at(10, 6).r, 50);
}

TEST(Kernel5x5Row, NegativeSumsGiveZeroAndLargeOnesClampTo255) {
  // A dark red site among bright neighbours sharpens below 0; a bright one
  // among dark neighbours above 255.
  for (int centre : {0, 255}) {
    SCOPED_TRACE(centre);
    const int W = 9, H = 9;
    Image<uint8_t> bayer(W, H, uint8_t(255 - centre));
    bayer.at(4, 4) = uint8_t(centre);
    const RgbImage out = RunRows(Method::Kernel5x5, bayer, kPhases[0], 8);
    EXPECT_EQ(out.at(4, 4).r, centre);
  }
}

TEST(Kernel5x5LutRow, ClampsToSourceRangeAndUsesTables) {
  // Type 102 passes quotients through the tables: a flat 12-bit field into a
  // 12-bit identity table keeps its level; into an 8-bit table it scales as
  // the bilinear rows do (1000 / 4095 x 255 + 0.5 = 62.77 -> 62), and a
  // sharpened value above 4095 reads the table's last entry.
  const std::vector<uint16_t> id12 = GainLut(4095, 4095, 1.0), to8 = GainLut(4095, 255, 1.0);
  const int W = 9, H = 9;
  Image<uint16_t> bayer(W, H, 1000);
  {
    const Luts luts{id12.data(), id12.data(), id12.data()};
    const RgbImage out = RunRows(Method::Kernel5x5Lut, bayer, kPhases[0], 12, &luts);
    EXPECT_EQ(out.at(4, 4), (Rgb{1000, 1000, 1000}));
  }
  {
    const Luts luts{to8.data(), to8.data(), to8.data()};
    const RgbImage out = RunRows(Method::Kernel5x5Lut, bayer, kPhases[0], 12, &luts);
    EXPECT_EQ(out.at(4, 4), (Rgb{62, 62, 62}));
  }
  bayer.at(4, 4) = 4095;
  Image<uint16_t> dark(W, H, 3000);
  dark.at(4, 4) = 4095;
  const Luts luts{id12.data(), id12.data(), id12.data()};
  const RgbImage out = RunRows(Method::Kernel5x5Lut, dark, kPhases[0], 12, &luts);
  EXPECT_EQ(out.at(4, 4).r, 4095);  // (4 x 4095 ... ) far above 4095, clamped
}

// ---------------------------------------------------------------------------
// Bayer to mono and Bayer to Bayer
// ---------------------------------------------------------------------------

TEST(MonoRow, FlatFieldsMapToDestinationDepth) {
  struct Case {
    const char* name;
    int srcMax, dstMax, level, expect;
  };
  const std::vector<Case> cases = {
      {"8_to_8", 255, 255, 123, 123},
      {"12_to_8", 4095, 255, 300, 19},  // 300 / 4095 x 255 + 0.5 = 19.18
      {"12_to_12", 4095, 4095, 300, 300},
      {"10_to_8", 1023, 255, 1023, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> unit(c.srcMax + 1);
    BuildUnitLut(c.srcMax, c.dstMax, unit.data());
    const int W = 8;
    std::vector<uint16_t> row(W, uint16_t(c.level));
    const uint16_t* w[5] = {row.data(), row.data(), row.data(), row.data(), row.data()};
    std::vector<uint16_t> dst(W, 0xBEEF);
    MonoRow<uint16_t, uint16_t>(w, W, c.srcMax, unit.data(), dst.data(), 1);
    EXPECT_EQ(dst, (std::vector<uint16_t>{0xBEEF, 0xBEEF, uint16_t(c.expect), uint16_t(c.expect),
                                          uint16_t(c.expect), uint16_t(c.expect), 0xBEEF, 0xBEEF}));
  }
}

TEST(MonoRow, ClampsSharpenedValuesToSourceRange) {
  std::vector<uint16_t> unit(256);
  BuildUnitLut(255, 255, unit.data());
  std::vector<uint8_t> dark(5, 0), bright(5, 0);
  bright[2] = 255;
  const uint8_t* w[5] = {dark.data(), dark.data(), bright.data(), dark.data(), dark.data()};
  uint8_t out[5] = {1, 1, 1, 1, 1};
  MonoRow<uint8_t, uint8_t>(w, 5, 255, unit.data(), out, 1);
  EXPECT_EQ(out[2], 127);  // 16 x 255 / 32
  // Bright on every positive tap, dark on every negative one: 48 x 255 / 32
  // lies above 255.
  const std::vector<uint8_t> mid = {0, 255, 255, 255, 0};
  const uint8_t* w2[5] = {dark.data(), mid.data(), mid.data(), mid.data(), dark.data()};
  MonoRow<uint8_t, uint8_t>(w2, 5, 255, unit.data(), out, 1);
  EXPECT_EQ(out[2], 255);
  // Bright only in the outer rows (taps -1 -2 -1 each): the sum is negative.
  const std::vector<uint8_t> full(5, 255);
  const uint8_t* w3[5] = {full.data(), dark.data(), dark.data(), dark.data(), full.data()};
  MonoRow<uint8_t, uint8_t>(w3, 5, 255, unit.data(), out, 1);
  EXPECT_EQ(out[2], 0);
}

TEST(BayerCopyRow, EachSampleThroughItsOwnColoursTable) {
  // Tables that tag the colour: red +1, green +2, blue +3.
  std::vector<uint16_t> lr(256), lg(256), lb(256);
  for (int i = 0; i < 256; ++i) lr[i] = uint16_t(i + 1), lg[i] = uint16_t(i + 2), lb[i] = uint16_t(i + 3);
  const Luts luts{lr.data(), lg.data(), lb.data()};
  const std::vector<uint8_t> src = {10, 10, 10, 10};
  struct Case {
    const char* name;
    int parity, redCol;
    std::vector<int> expect;
  };
  const std::vector<Case> cases = {
      {"red_row_red_even", 0, 0, {11, 12, 11, 12}},
      {"red_row_red_odd", 0, 1, {12, 11, 12, 11}},
      {"blue_row_red_even", 1, 0, {12, 13, 12, 13}},
      {"blue_row_red_odd", 1, 1, {13, 12, 13, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> dst(4);
    BayerCopyRow<uint8_t, uint16_t>(src.data(), 4, c.parity, c.redCol, luts, dst.data(), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst[x], c.expect[x]) << "x=" << x;
  }
}

}  // namespace
