// The converter base: the checks before OnConvert, the histogram reduction
// and the border repair.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "format_node_util.h"
#include "pixmill/image/Pixmill.h"

namespace {

// Owns the bytes behind a view. The vector is 16 bytes longer than the chunk it registers, so each
// test below is decided by the chunk length and the sizes rather than by the vector's end. A chunk
// length of 0 registers no image data at all, which the "without image data" cases rely on.
struct View {
  std::vector<unsigned char> buf;
  CMemoryAccess v{nullptr};
  View(unsigned format, int w, int h, int chunkLength) : buf(static_cast<size_t>(chunkLength) + 16) {
    sPixelFormatNode n = NodeFor(format);
    v.SetPixelFormat(format, &n);
    v.SetSize(w, h);
    v.SetBasePointer(buf.data(), static_cast<int>(buf.size()));
    if (chunkLength > 0) v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, buf.data(), chunkLength, 0, chunkLength);
  }
};

// Records whether it ran and the rectangles it saw; OnAverage records the
// values it is given.
class ProbeConv : public CPixmillConv {
 public:
  // Counts its runs, so a test can tell whether Convert got past its own checks and reached the
  // subclass.
  bool OnConvert() override {
    ++calls;
    return true;
  }
  // Pushes the stored values through RecordValue, bounded by the class limits for the source's
  // significant bits. Average's reduction is therefore tested on a known list. The 0.0 returned
  // here never shows up as an expected mean.
  double OnAverage() override {
    int lo, hi;
    HistogramLimits(mpMemSrc->miSignificantBits, &lo, &hi);
    for (unsigned v : values) RecordValue(v, lo, hi);
    return 0.0;
  }
  int calls = 0;
  std::vector<unsigned> values;
};

// The converter keeps bare pointers to the owning image and to both views. Each View in the loops
// lives for one iteration only, so Wire must run again with every new pair.
struct ConvFixture : ::testing::Test {
  std::unique_ptr<CPixmill> owner = std::make_unique<CPixmill>();
  ProbeConv conv;
  void Wire(CMemoryAccess* src, CMemoryAccess* dst) {
    conv.mpPixmill = owner.get();
    conv.mpMemSrc = src;
    conv.mpMemDst = dst;
  }
};

// Sizes needed per case: mono8 8 x 4 takes 32 bytes, MONO16 takes 64 (63 fails), packed RGB8 takes
// 96 (95 fails), and planar RGB8 takes three planes of 32. A destination of 95 bytes therefore
// leaves its third plane one byte short. A narrower or lower destination fails even when its own
// chunk covers it, and a 0 x 0 region fails despite having data.
TEST_F(ConvFixture, ConvertRunsOnlyWhenBothRegionsFit) {
  struct Case {
    const char* name;
    unsigned srcFormat;
    int sw, sh, sLen;
    unsigned dstFormat;
    int dw, dh, dLen;
    bool ok;
  } cases[] = {
      {"equal mono regions", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_MONO8, 8, 4, 32, true},
      {"destination one pixel narrower", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_MONO8, 7, 4, 28, false},
      {"destination one row lower", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_MONO8, 8, 3, 24, false},
      {"source without image data", KORVA_PIXTYPE_MONO8, 8, 4, 0, KORVA_PIXTYPE_MONO8, 8, 4, 32, false},
      {"destination without image data", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_MONO8, 8, 4, 0, false},
      {"last destination row one byte short", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_RGB8_PACKED, 8, 4,
       95, false},
      {"last source row one byte short", KORVA_PIXTYPE_MONO16, 8, 4, 63, KORVA_PIXTYPE_MONO8, 8, 4, 32, false},
      {"planar destination, whole third plane", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_RGB8_PLANAR, 8, 4,
       96, true},
      {"planar destination, third plane short", KORVA_PIXTYPE_MONO8, 8, 4, 32, KORVA_PIXTYPE_RGB8_PLANAR, 8, 4,
       95, false},
      {"empty regions", KORVA_PIXTYPE_MONO8, 0, 0, 32, KORVA_PIXTYPE_MONO8, 0, 0, 32, false},
  };
  for (const Case& c : cases) {
    View src(c.srcFormat, c.sw, c.sh, c.sLen);
    View dst(c.dstFormat, c.dw, c.dh, c.dLen);
    Wire(&src.v, &dst.v);
    // Resets the counter, because the fixture's one converter is reused across cases.
    conv.calls = 0;
    EXPECT_EQ(conv.Convert(), c.ok) << c.name;
    EXPECT_EQ(conv.calls, c.ok ? 1 : 0) << c.name;
    // On success the rectangles cover the whole regions from the origin, and are set before
    // OnConvert runs.
    if (c.ok) {
      EXPECT_EQ(conv.mSrcRect.left, 0);
      EXPECT_EQ(conv.mSrcRect.Width(), c.sw) << c.name;
      EXPECT_EQ(conv.mDstRect.Height(), c.dh) << c.name;
    }
  }
}

// A null destination fails the sanity check, and Convert returns false without calling OnConvert.
TEST_F(ConvFixture, ConvertWithoutViewsAnswersFalse) {
  View v(KORVA_PIXTYPE_MONO8, 4, 4, 16);
  Wire(&v.v, nullptr);
  EXPECT_FALSE(conv.Sanity());
  EXPECT_FALSE(conv.Convert());
  EXPECT_EQ(conv.calls, 0);
}

// The limits are a static function of the bit depth alone, so no converter or view is needed.
TEST(ConvHistogram, ClassLimitsPerBitDepth) {
  struct Case {
    int bits, lo, hi;
  } cases[] = {{8, 239, 254}, {10, 959, 1019}, {12, 3839, 4079}, {14, 15359, 16319}, {16, 61439, 65279}};
  for (const Case& c : cases) {
    int lo = 0, hi = 0;
    CPixmillConv::HistogramLimits(c.bits, &lo, &hi);
    EXPECT_EQ(lo, c.lo) << c.bits;
    EXPECT_EQ(hi, c.hi) << c.bits;
  }
}

// Means are truncated to whole numbers. 50 zeros and 50 values of 255 give 12750 / 100 = 127.5,
// which reads as 127. The values 238, 239 and 254 sum to 731, and 731 / 3 gives 243. With nine
// values, dark and bright fall back to the mean, and with no values all three are 0.
TEST_F(ConvFixture, AverageReducesTheHistogram) {
  struct Case {
    const char* name;
    unsigned format;
    std::vector<unsigned> values;
    double mean, dark, bright;
  } cases[] = {
      {"flat 100, twelve values", KORVA_PIXTYPE_MONO8, std::vector<unsigned>(12, 100), 100, 100, 100},
      {"half black half white", KORVA_PIXTYPE_MONO8, [] {
         // Builds 50 zeros followed by 50 values of 255.
         std::vector<unsigned> v(50, 0);
         v.insert(v.end(), 50, 255);
         return v;
       }(), 127, 0, 255},
      {"16-bit all at the top level", KORVA_PIXTYPE_MONO16, std::vector<unsigned>(20, 65535), 65535, 65535,
       65535},
      {"nine values: no tail", KORVA_PIXTYPE_MONO8, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5, 5, 5},
      {"nothing recorded", KORVA_PIXTYPE_MONO8, {}, 0, 0, 0},
      {"classes mixed: 238, 239, 254", KORVA_PIXTYPE_MONO8, {238, 239, 254}, 243, 243, 243},
  };
  for (const Case& c : cases) {
    // 512 bytes is exactly 16 x 16 pixels of two bytes, so the same views also serve the MONO16
    // case.
    View src(c.format, 16, 16, 512);
    View dst(c.format, 16, 16, 512);
    Wire(&src.v, &dst.v);
    conv.values = c.values;
    double mean = -1, dark = -1, bright = -1;
    ASSERT_TRUE(conv.Average(1, 0, 0, 16, 16, &mean, &dark, &bright)) << c.name;
    EXPECT_EQ(mean, c.mean) << c.name;
    EXPECT_EQ(dark, c.dark) << c.name;
    EXPECT_EQ(bright, c.bright) << c.name;
  }
  // 238 normal, 239 near-saturated, 254 saturated.
  EXPECT_EQ(conv.mpHistogram->normalCount, 1);
  // These are the counts of the last case alone. Earlier cases recorded many more values, so the
  // expected ones hold only if each Average call starts from an empty histogram.
  EXPECT_EQ(conv.mpHistogram->nearSaturatedCount, 1);
  EXPECT_EQ(conv.mpHistogram->saturatedCount, 1);
}

// Right and bottom may equal the width and height (16, 8 is accepted below) but may not exceed
// them. Left and top may not be negative.
TEST_F(ConvFixture, AverageRefusesRectanglesOutsideTheSource) {
  View src(KORVA_PIXTYPE_MONO8, 16, 8, 128);
  View dst(KORVA_PIXTYPE_MONO8, 16, 8, 128);
  Wire(&src.v, &dst.v);
  conv.values = {7};
  struct Case {
    const char* name;
    int l, t, r, b;
  } cases[] = {{"right one past the width", 0, 0, 17, 8}, {"negative left", -1, 0, 4, 4},
               {"bottom one past the height", 0, 0, 16, 9}, {"negative top", 0, -1, 4, 4}};
  for (const Case& c : cases) {
    double mean = 42, dark = 42, bright = 42;
    EXPECT_FALSE(conv.Average(1, c.l, c.t, c.r, c.b, &mean, &dark, &bright)) << c.name;
    // A refused rectangle leaves the outputs as they were.
    EXPECT_EQ(mean, 42) << c.name;
  }
  // The base converter itself records nothing.
  CPixmillConvCopy copy;
  copy.mpPixmill = owner.get();
  copy.mpMemSrc = &src.v;
  copy.mpMemDst = &dst.v;
  double mean = 42, dark = 42, bright = 42;
  // With nothing recorded the mean is 0 and the total count 0, the same as the "nothing recorded"
  // case above.
  EXPECT_TRUE(copy.Average(1, 0, 0, 16, 8, &mean, &dark, &bright));
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(copy.mpHistogram->totalCount, 0u);
}

// The border mirror as the rule states it, on a model grid of pixels.
std::vector<unsigned> MirrorModel(std::vector<unsigned> g, int W, int H, int h) {
  // Row-major access to the grid, W values a row.
  auto at = [&](int x, int y) -> unsigned& { return g[static_cast<size_t>(y * W + x)]; };
  // Border row i takes row 2h - i, mirrored about row h. For h = 1 on four rows, row 0 comes from
  // row 2 and row 3 from row 1.
  for (int i = 0; i < h; ++i)
    for (int x = h; x < W; ++x) {
      at(x, i) = at(x, 2 * h - i);
      at(x, H - 1 - i) = at(x, H - 1 - 2 * h + i);
    }
  // Runs after the row pass over every row. The corner pixels thus take values that the row pass
  // has already mirrored.
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < h; ++c) {
      at(c, r) = at(2 * h - c, r);
      at(W - 1 - c, r) = at(W - 1 - 2 * h + c, r);
    }
  return g;
}

// Packed destination, n bytes a pixel: pixel value k is written into every
// byte as k + byte index, so whole-pixel moves are visible.
std::vector<unsigned> ReadPixels(const View& v, int W, int H, int n, int plane = 0) {
  std::vector<unsigned> out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char* p = v.v.GetImagePointer(x, y, plane);
      unsigned px = 0;
      // Joins a pixel's bytes with the first byte highest. Bytes 7, 8, 9 give 7 * 65536 + 8 * 256
      // + 9, so a pixel moved whole keeps its value.
      for (int b = 0; b < n; ++b) px = px * 256 + p[b];
      out.push_back(px);
    }
  return out;
}

void FillPixels(View& v, int W, int H, int n, int plane = 0) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      unsigned char* p = v.v.GetImagePointer(x, y, plane);
      // Planes are 64 apart. On the 6 x 5 planar grid the largest byte is 2 * 64 + 29 = 157, so no
      // byte wraps.
      for (int b = 0; b < n; ++b) p[b] = static_cast<unsigned char>(plane * 64 + y * W + x + b);
    }
}

TEST_F(ConvFixture, RepairDstBorderMirrorsWholePixels) {
  // The worked example: kernel 3 on a 5 x 4 packed 8-bit colour destination.
  View src(KORVA_PIXTYPE_MONO8, 5, 4, 20);
  View dst(KORVA_PIXTYPE_RGB8_PACKED, 5, 4, 60);
  Wire(&src.v, &dst.v);
  FillPixels(dst, 5, 4, 3);
  const std::vector<unsigned> before = ReadPixels(dst, 5, 4, 3);
  // The first argument equals the bytes a pixel takes in each of these tests. A kernel of 3 gives
  // a border h of 3 / 2 = 1.
  ASSERT_TRUE(conv.RepairDstBorder(3, 3));
  const std::vector<unsigned> after = ReadPixels(dst, 5, 4, 3);
  EXPECT_EQ(after, MirrorModel(before, 5, 4, 1));
  EXPECT_EQ(after[0 * 5 + 1], before[2 * 5 + 1]);  // row 0 from row 2
  EXPECT_EQ(after[3 * 5 + 3], before[1 * 5 + 3]);  // row 3 from row 1
  EXPECT_EQ(after[1 * 5 + 4], before[1 * 5 + 2]);  // column 4 from column 2

  // Kernels 0 and 1 give h = 0, so the destination must come back unchanged.
  for (int k : {0, 1}) {
    FillPixels(dst, 5, 4, 3);
    ASSERT_TRUE(conv.RepairDstBorder(3, k));
    EXPECT_EQ(ReadPixels(dst, 5, 4, 3), before) << "kernel " << k;
  }
}

TEST_F(ConvFixture, RepairDstBorderLeavesSmallDestinationsAlone) {
  struct Case {
    const char* name;
    int W, H, kernel;
  } cases[] = {{"4 wide for a 5x5 kernel", 4, 10, 5}, {"2 high for a 3x3 kernel", 9, 2, 3},
               {"1 x 1", 1, 1, 3}, {"exactly 2h + 1", 5, 5, 5}};
  for (const Case& c : cases) {
    View src(KORVA_PIXTYPE_MONO8, c.W, c.H, c.W * c.H);
    View dst(KORVA_PIXTYPE_MONO16, c.W, c.H, 2 * c.W * c.H);
    Wire(&src.v, &dst.v);
    FillPixels(dst, c.W, c.H, 2);
    const std::vector<unsigned> before = ReadPixels(dst, c.W, c.H, 2);
    EXPECT_TRUE(conv.RepairDstBorder(2, c.kernel)) << c.name;
    // A destination is mirrored only when both sides are at least 2h + 1. A 5 x 5 kernel needs 5,
    // so 4 wide is left alone while exactly 5 x 5 is repaired. The call succeeds either way.
    const bool fits = c.W >= 2 * (c.kernel / 2) + 1 && c.H >= 2 * (c.kernel / 2) + 1;
    EXPECT_EQ(ReadPixels(dst, c.W, c.H, 2), fits ? MirrorModel(before, c.W, c.H, c.kernel / 2) : before)
        << c.name;
  }
}

TEST_F(ConvFixture, RepairDstPlanarBorderMirrorsEachPlane) {
  View src(KORVA_PIXTYPE_MONO8, 6, 5, 30);
  View dst(KORVA_PIXTYPE_RGB8_PLANAR, 6, 5, 90);
  Wire(&src.v, &dst.v);
  std::vector<unsigned> before[3];
  for (int p = 0; p < 3; ++p) {
    // Each plane is filled with its own offset, so a pixel taken from the wrong plane would change
    // the result.
    FillPixels(dst, 6, 5, 1, p);
    before[p] = ReadPixels(dst, 6, 5, 1, p);
  }
  ASSERT_TRUE(conv.RepairDstPlanarBorder(1, 3));
  for (int p = 0; p < 3; ++p) EXPECT_EQ(ReadPixels(dst, 6, 5, 1, p), MirrorModel(before[p], 6, 5, 1)) << p;
}

TEST_F(ConvFixture, RepairStaysInsideARegionOfALargerImage) {
  View src(KORVA_PIXTYPE_MONO8, 5, 5, 49);
  View dst(KORVA_PIXTYPE_MONO8, 7, 7, 49);
  // Marks every byte of the 7 x 7 image, so any write outside the region shows.
  for (size_t i = 0; i < 49; ++i) dst.buf[i] = static_cast<unsigned char>(100 + i);
  // The region starts at (1, 1) and is 5 x 5, which leaves a one-pixel ring of the 7 x 7 image
  // outside it.
  ASSERT_TRUE(dst.v.SetROI(1, 1, 5, 5));
  src.v.SetSize(5, 5);
  Wire(&src.v, &dst.v);
  const std::vector<unsigned char> before(dst.buf.begin(), dst.buf.begin() + 49);
  ASSERT_TRUE(conv.RepairDstBorder(1, 3));
  // Only the outer ring is checked: the repair may change pixels inside the region, but none
  // outside it.
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x)
      if (x == 0 || y == 0 || x == 6 || y == 6) {
        EXPECT_EQ(dst.buf[static_cast<size_t>(y * 7 + x)], before[static_cast<size_t>(y * 7 + x)]) << x << "," << y;
      }
}

}  // namespace
