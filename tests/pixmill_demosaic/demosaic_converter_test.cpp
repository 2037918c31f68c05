// The Bayer converter end to end, through an image object's doTransform.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "demosaic_image_util.h"
#include "pixmill/convert/DemosaicRowsFast.h"
#include "pixmill/convert/PixmillConvDemosaic.h"
#include "pixmill/image/Pixmill.h"

using namespace demosaic_test;

namespace {

int BitsOf(unsigned fmt) { return FindPixelFormatRow(fmt)->significantBits; }

// Samples per pixel of a packed destination (three for colour, else one).
int SamplesPerPixel(unsigned fmt) {
  return fmt == KORVA_PIXTYPE_RGB8_PACKED || fmt == KORVA_PIXTYPE_BGR8_PACKED || fmt == KORVA_PIXTYPE_RGB10_PACKED ||
                 fmt == KORVA_PIXTYPE_RGB12_PACKED || fmt == KORVA_PIXTYPE_BGR10_PACKED ||
                 fmt == KORVA_PIXTYPE_BGR12_PACKED
             ? 3
             : 1;
}

// Calls SetType on the image's converter directly, so that type 3 can also be chosen. ASSERT_TRUE
// inside a void helper returns only from this helper. A refused type therefore fails the test, but
// the caller keeps running with the previous method.
void SetMethod(CPixmill& img, int type) {
  // 3 is reachable only through the converter; the image passes 0, 1, 2, 102.
  ASSERT_TRUE(img.mConvDemosaic.SetType(KORVA_Demosaic(type)));
}

// ---------------------------------------------------------------- settings

TEST(DemosaicSettings, SetTypeTable) {
  // One SetType input, the value SetType should return, and the type and matrix size the converter
  // should hold afterwards.
  struct Case {
    int type;
    bool ok;
    int expectType, expectMatrix;
  };
  // Refused inputs (0, 4, -1, 103) leave the defaults of type 1 with matrix 2. Each accepted type
  // sets its own matrix size: 1 gives 2, 2 gives 3, 3 and 102 give 5, and 100 and 101 give 0.
  const Case cases[] = {{0, false, 1, 2},   {4, false, 1, 2},     {-1, false, 1, 2}, {1, true, 1, 2},
                        {2, true, 2, 3},    {3, true, 3, 5},      {100, true, 100, 0}, {101, true, 101, 0},
                        {102, true, 102, 5}, {103, false, 1, 2}};
  // Each case gets a fresh converter, so a refused value is compared with the constructor defaults
  // rather than with the state left by the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CPixmillConvDemosaic conv;
    // The defaults are checked before every SetType call, so the expected values after a refusal
    // are known to be these.
    EXPECT_EQ(conv.miDemosaicType, 1);
    EXPECT_EQ(conv.miMatrixSize, 2);
    EXPECT_EQ(conv.SetType(KORVA_Demosaic(c.type)), c.ok);
    EXPECT_EQ(conv.miDemosaicType, c.expectType);
    EXPECT_EQ(conv.miMatrixSize, c.expectMatrix);
  }
}

// For each format in the table, BayerPhase must report the red row and column of the matching
// Bayer pattern at any of its three depths. A non-Bayer format must report 0, 0, because er and ec
// start at 0 and no Bayer entry matches it.
TEST(DemosaicSettings, PhaseFlagsOfEveryFormatInTheTable) {
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    // Both outputs start at -1, so an output that BayerPhase never writes shows up as -1 in the
    // comparison.
    int r = -1, c = -1;
    CPixmillConvDemosaic::BayerPhase(row.code, &r, &c);
    int er = 0, ec = 0;
    for (const BayerFormat& f : kBayerFormats)
      if (row.code == f.code8 || row.code == f.code10 || row.code == f.code12) er = f.phase.redRow, ec = f.phase.redCol;
    EXPECT_EQ(r, er) << row.name;
    EXPECT_EQ(c, ec) << row.name;
  }
}

// ---------------------------------------------------------------- colour

struct ColourCase {
  // bits is the depth of the Bayer source and dst is the destination format.
  int bits;
  unsigned dst;
};

// Picks the code of a Bayer pattern at the given depth. Any depth other than 8 or 10 falls through
// to the 12-bit code.
unsigned CodeFor(const BayerFormat& f, int bits) { return bits == 8 ? f.code8 : bits == 10 ? f.code10 : f.code12; }

// A flat colour mosaicked in each phase must come back as one colour at every pixel, borders
// included. This is checked for every method and every destination depth and layout.
TEST(DemosaicConvert, FlatColoursFillTheWholeImageInEveryPhaseMethodAndLayout) {
  const ColourCase cases[] = {
      {8, KORVA_PIXTYPE_RGB8_PACKED},   {8, KORVA_PIXTYPE_BGR8_PACKED},   {8, KORVA_PIXTYPE_RGB8_PLANAR},
      {12, KORVA_PIXTYPE_RGB8_PACKED},  {12, KORVA_PIXTYPE_BGR8_PACKED},  {12, KORVA_PIXTYPE_RGB8_PLANAR},
      {12, KORVA_PIXTYPE_RGB12_PACKED}, {12, KORVA_PIXTYPE_BGR12_PACKED}, {12, KORVA_PIXTYPE_RGB12_PLANAR},
      {10, KORVA_PIXTYPE_RGB10_PACKED}, {10, KORVA_PIXTYPE_BGR10_PACKED}, {10, KORVA_PIXTYPE_RGB10_PLANAR},
  };
  const int W = 12, H = 10;
  for (const ColourCase& c : cases)
    for (const BayerFormat& f : kBayerFormats)
      for (int type : {1, 2, 3, 102}) {
        SCOPED_TRACE(std::string(f.name) + std::to_string(c.bits) + " -> " + FindPixelFormatRow(c.dst)->name +
                     " type " + std::to_string(type));
        // k scales the 8-bit levels to the source depth. At 8 bits k = 1, at 10 bits k = 4 and at
        // 12 bits k = 16, so red 200 becomes 800 or 3200, which stays below each depth's maximum.
        const int k = 1 << (c.bits - 8);
        const Rgb level{200 * k, 100 * k, 50 * k};
        // The 16-bit mosaic is built for every case but only used for 10- and 12-bit sources.
        // 8-bit sources get their own 8-bit mosaic on the next line.
        const Image<uint16_t> m16 = Mosaic<uint16_t>(FlatRgb(W, H, level), f.phase);
        std::unique_ptr<CPixmill> img =
            c.bits == 8 ? MakeBayer(f.code8, Mosaic<uint8_t>(FlatRgb(W, H, level), f.phase))
                        : MakeBayer(CodeFor(f, c.bits), m16);
        SetMethod(*img, type);
        std::vector<uint8_t> out;
        ASSERT_EQ(Transform(*img, c.dst, &out), 1);
        // Maximum levels at each end. For example, a 12-bit source into an 8-bit destination gives
        // srcMax 4095 and dstMax 255.
        const int srcMax = (1 << c.bits) - 1, dstMax = (1 << BitsOf(c.dst)) - 1;
        // The expected colour depends on whether the method goes through the gain tables.
        Rgb expect;
        if (type == 3) {  // shifted to 8 bits, no table, whatever the destination depth
          expect = {200, 100, 50};
        } else {
          // For the tabled methods, each flat channel is looked up in a unit-gain table that maps
          // the source range onto the destination range. A 12-bit red of 3200 is read from entry
          // 3200.
          const std::vector<uint16_t> t = GainLut(srcMax, dstMax, 1.0);
          expect = {t[level.r], t[level.g], t[level.b]};
        }
        // Every pixel is compared, including the border, because a flat field stays flat whatever
        // rows the border is mirrored from.
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) ASSERT_EQ(ColourAt(out, c.dst, W, H, x, y), expect) << x << "," << y;
      }
}

TEST(DemosaicConvert, NewImageConvertsByNearestNeighbour) {
  // Rows 0 .. H-2 come from the nearest-neighbour rows; then row 0 mirrors
  // row 2, the last row row H-3, column 0 column 2 and the last column W-3.
  std::mt19937 rng(3);
  // Random samples make every interior pixel differ, so a wrong mirror row or column shows up.
  const int W = 9, H = 7;
  Image<uint8_t> bayer(W, H);
  for (auto& v : bayer.px) v = uint8_t(rng() % 256);
  auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, bayer);
  // A new image starts on method 1, so nearest neighbour is used without any SetMethod call.
  EXPECT_EQ(img->mConvDemosaic.miDemosaicType, 1);
  std::vector<uint8_t> out;
  ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_RGB8_PACKED, &out), 1);
  // The reference applies the nearest-neighbour row function directly to the same mosaic with
  // kPhases[0], the phase this file pairs with BAYRG8.
  const RgbImage rows = RunRows(Method::Nearest, bayer, kPhases[0], 8);
  // Only pixels one in from every edge are compared with the reference. The edge rows and columns
  // are checked through mirroring below.
  for (int y = 1; y <= H - 2; ++y)
    for (int x = 1; x <= W - 2; ++x) EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, x, y), rows.at(x, y));
  // Row 0 must equal row 2, and the last row must equal row H-3. With H = 7, row 6 matches row 4.
  for (int x = 1; x < W; ++x) {
    EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, x, 0), ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, x, 2));
    EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, x, H - 1),
              ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, x, H - 3));
  }
  // Columns are compared over every row, corners included. With W = 9, column 0 matches column 2
  // and column 8 matches column 6.
  for (int y = 0; y < H; ++y) {
    EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, 0, y), ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, 2, y));
    EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, W - 1, y),
              ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, W - 3, y));
  }
}

TEST(DemosaicConvert, BorderRowsMirrorTheInterior) {
  // Bilinear (h = 1) and the 5x5 methods (h = 2): the first h rows and
  // columns mirror about row/column h, the last ones about H-1-h / W-1-h.
  std::mt19937 rng(8);
  const int W = 13, H = 11;
  Image<uint8_t> bayer(W, H);
  for (auto& v : bayer.px) v = uint8_t(rng() % 256);
  for (int type : {2, 3, 102}) {
    SCOPED_TRACE(type);
    auto img = MakeBayer(KORVA_PIXTYPE_BAYGB8, bayer);
    SetMethod(*img, type);
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_RGB8_PLANAR, &out), 1);
    // h is the half-width of the neighbourhood: 1 for bilinear and 2 for the two 5x5 methods. This
    // matches the matrix sizes 3 and 5 that SetType gives those types.
    const int h = type == 2 ? 1 : 2;
    auto at = [&](int x, int y) { return ColourAt(out, KORVA_PIXTYPE_RGB8_PLANAR, W, H, x, y); };
    // The reference runs the matching row method with kPhases[2], the phase this test pairs with
    // BAYGB8.
    const RgbImage rows = RunRows(type == 2 ? Method::Bilinear : type == 3 ? Method::Kernel5x5 : Method::Kernel5x5Lut,
                                  bayer, kPhases[2], 8);
    // The interior from h to size-1-h in each direction must match the reference exactly.
    for (int y = h; y < H - h; ++y)
      for (int x = h; x < W - h; ++x) ASSERT_EQ(at(x, y), rows.at(x, y));
    // With h = 2 and W = 13, columns 0 and 1 must equal columns 4 and 3, and columns 12 and 11
    // must equal columns 8 and 9.
    for (int y = 0; y < H; ++y)
      for (int c = 0; c < h; ++c) {
        EXPECT_EQ(at(c, y), at(2 * h - c, y));
        EXPECT_EQ(at(W - 1 - c, y), at(W - 1 - 2 * h + c, y));
      }
    // Rows are compared only over interior columns, because the border columns were already tied
    // to their mirrors above. With h = 1 and H = 11, row 0 matches row 2 and row 10 matches row 8.
    for (int x = h; x < W - h; ++x)
      for (int i = 0; i < h; ++i) {
        EXPECT_EQ(at(x, i), at(x, 2 * h - i));
        EXPECT_EQ(at(x, H - 1 - i), at(x, H - 1 - 2 * h + i));
      }
  }
}

TEST(DemosaicConvert, BalanceActsThroughTablesExceptForThePlainKernel) {
  // Red gain 2.0: nearest, bilinear and type 102 double red (clipped at 255);
  // type 3 shifts without tables and keeps it.
  const int W = 10, H = 8;
  for (int type : {1, 2, 3, 102}) {
    SCOPED_TRACE(type);
    // A flat 90/100/50 field in phase 0, so every interior pixel should carry the same colour.
    auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, Mosaic<uint8_t>(FlatRgb(W, H, {90, 100, 50}), kPhases[0]));
    SetMethod(*img, type);
    // The balance is set after the method, and this conversion uses it.
    ASSERT_EQ(img->setDemosaicColorBalance(2.0, 1.0, 1.0), 1);
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_RGB8_PACKED, &out), 1);
    // Pixel (4, 4) is interior for every method. Red 90 doubled is 180, which stays under 255, so
    // no clipping occurs in this case.
    EXPECT_EQ(ColourAt(out, KORVA_PIXTYPE_RGB8_PACKED, W, H, 4, 4), (Rgb{type == 3 ? 90 : 180, 100, 50}));
  }
}

TEST(DemosaicConvert, SmoothImagesComeBackCloseThroughTheDriver) {
  // The driver's phase flags, ring and layouts on a non-flat image: interior
  // pixels of a linear ramp within the rows' truncation.
  const int W = 20, H = 14;
  RgbImage rgb(W, H);
  // A linear ramp in each channel. Red runs 30 to 182, green at most 40 + 95 + 78 = 213, and blue
  // at least 220 - 76 - 91 = 53, so the 8-bit mosaic holds every value unclipped.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) rgb.at(x, y) = {30 + 8 * x, 40 + 5 * x + 6 * y, 220 - 4 * x - 7 * y};
  for (const BayerFormat& f : kBayerFormats)
    for (int type : {2, 3, 102})
      for (unsigned dst : {KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_BGR8_PACKED, KORVA_PIXTYPE_RGB8_PLANAR}) {
        SCOPED_TRACE(std::string(f.name) + " type " + std::to_string(type) + " " + FindPixelFormatRow(dst)->name);
        auto img = MakeBayer(f.code8, Mosaic<uint8_t>(rgb, f.phase));
        SetMethod(*img, type);
        std::vector<uint8_t> out;
        ASSERT_EQ(Transform(*img, dst, &out), 1);
        // Only pixels two in from each edge are checked, so 5x5 neighbourhoods never rely on the
        // mirrored border. Each channel may differ by up to 2 levels.
        for (int y = 2; y < H - 2; ++y)
          for (int x = 2; x < W - 2; ++x) {
            const Rgb p = ColourAt(out, dst, W, H, x, y), e = rgb.at(x, y);
            ASSERT_LE(std::abs(p.r - e.r), 2) << x << "," << y;
            ASSERT_LE(std::abs(p.g - e.g), 2) << x << "," << y;
            ASSERT_LE(std::abs(p.b - e.b), 2) << x << "," << y;
          }
      }
}

TEST(DemosaicConvert, SmallestImagesOfEachMethodAreFullyWritten) {
  // At the minimum size the mirrored border would copy rows nobody wrote;
  // every byte must come from the image.
  struct Case {
    const char* name;
    int type, w, h;
    unsigned dst;
  };
  // Each size sits at or above a size that RefusedConversionsWriteNothing expects to be refused.
  // For example, nearest at 3x3 against 2 wide, bilinear at 4 wide against 3 wide, and 5x5 at 5
  // rows against 4.
  const Case cases[] = {
      {"nearest_3x3", 1, 3, 3, KORVA_PIXTYPE_RGB8_PACKED}, {"bilinear_4x3", 2, 4, 3, KORVA_PIXTYPE_RGB8_PLANAR},
      {"bilinear_5x4", 2, 5, 4, KORVA_PIXTYPE_BGR8_PACKED}, {"5x5_5x5", 3, 5, 5, KORVA_PIXTYPE_RGB8_PACKED},
      {"102_6x6", 102, 6, 6, KORVA_PIXTYPE_RGB8_PLANAR},   {"mono_5x5", 1, 5, 5, KORVA_PIXTYPE_MONO8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A grey of 60 in every channel gives 60 in every colour layout and in mono, so each output
    // byte must be exactly 60.
    auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, Mosaic<uint8_t>(FlatRgb(c.w, c.h, {60, 60, 60}), kPhases[0]));
    SetMethod(*img, c.type);
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, c.dst, &out), 1);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 60) << "byte " << i;
  }
}

TEST(DemosaicConvert, RefusedConversionsWriteNothing) {
  struct Case {
    const char* name;
    unsigned src;
    int w, h, type;
    unsigned dst;
  };
  // Cases that are too small for their method, types 100 and 101, destinations such as alpha,
  // 16-bit planar, 14-bit mono or YUV, and 8-bit sources into deeper formats.
  const Case cases[] = {
      {"two_rows", KORVA_PIXTYPE_BAYRG8, 8, 2, 1, KORVA_PIXTYPE_RGB8_PACKED},
      {"two_rows_bayer", KORVA_PIXTYPE_BAYRG12, 8, 2, 1, KORVA_PIXTYPE_BAYRG8},
      {"nearest_2_wide", KORVA_PIXTYPE_BAYRG8, 2, 6, 1, KORVA_PIXTYPE_RGB8_PACKED},
      {"bilinear_3_wide", KORVA_PIXTYPE_BAYRG8, 3, 6, 2, KORVA_PIXTYPE_RGB8_PACKED},
      {"5x5_4_rows", KORVA_PIXTYPE_BAYRG8, 8, 4, 3, KORVA_PIXTYPE_RGB8_PACKED},
      {"102_4_wide", KORVA_PIXTYPE_BAYRG8, 4, 8, 102, KORVA_PIXTYPE_RGB8_PACKED},
      {"mono_4_rows", KORVA_PIXTYPE_BAYRG8, 8, 4, 1, KORVA_PIXTYPE_MONO8},
      {"type_100", KORVA_PIXTYPE_BAYRG8, 8, 8, 100, KORVA_PIXTYPE_RGB8_PACKED},
      {"type_101", KORVA_PIXTYPE_BAYRG8, 8, 8, 101, KORVA_PIXTYPE_RGB8_PACKED},
      {"rgba", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_RGBA8_PACKED},
      {"bgra", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_BGRA8_PACKED},
      {"rgb16_planar", KORVA_PIXTYPE_BAYRG12, 8, 8, 2, KORVA_PIXTYPE_RGB16_PLANAR},
      {"mono14", KORVA_PIXTYPE_BAYRG12, 8, 8, 2, KORVA_PIXTYPE_MONO14},
      {"yuv", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_YUV422_PACKED},
      {"8bit_into_mono12", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_MONO12},
      {"8bit_into_rgb12", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_RGB12_PACKED},
      {"8bit_into_bayer12", KORVA_PIXTYPE_BAYRG8, 8, 8, 2, KORVA_PIXTYPE_BAYRG12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source takes two bytes per pixel when the format table says 2.0. This sizes the raw
    // buffer given to MakeImage.
    const bool wide = FindPixelFormatRow(c.src)->bytesPerPixel == 2.0;
    std::vector<uint8_t> bytes(size_t(c.w) * c.h * (wide ? 2 : 1), 77);
    auto img = MakeImage(c.src, c.w, c.h, bytes);
    // SetType accepts 100 and 101, as the settings table shows, so for those cases the refusal
    // comes from the conversion itself.
    SetMethod(*img, c.type);
    std::vector<uint8_t> out;
    // A refused conversion must return 0 and leave every prefilled byte at kFill.
    EXPECT_EQ(Transform(*img, c.dst, &out), 0);
    for (uint8_t v : out) ASSERT_EQ(v, kFill);
  }
}

TEST(DemosaicConvert, PlanarSubRegionAddressesEachPlaneThroughTheView) {
  // Region (2, 2, 8 x 6) of a 12 x 10 image: each plane's rows lie inside
  // that plane of the full image, and nothing outside the region is touched.
  const int W = 12, H = 10, RX = 2, RY = 2, RW = 8, RH = 6;
  for (int type : {1, 2, 102}) {
    SCOPED_TRACE(type);
    auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, Mosaic<uint8_t>(FlatRgb(W, H, {200, 100, 50}), kPhases[0]));
    SetMethod(*img, type);
    // Source and destination get the same region, so region pixel (x, y) reads and writes the same
    // place in both images.
    ASSERT_TRUE(img->mMemSrc.SetROI(RX, RY, RW, RH));
    ASSERT_TRUE(img->mMemDst.SetROI(RX, RY, RW, RH));
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_RGB8_PLANAR, &out), 1);
    const int level[3] = {200, 100, 50};
    // Each plane takes W*H bytes, starting at p*W*H. For plane 1, pixel (2, 2) sits at 120 + 24 +
    // 2 = 146.
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const bool inside = x >= RX && x < RX + RW && y >= RY && y < RY + RH;
          // Inside the region, the planes hold red, green and blue in that order. Outside it,
          // every byte must still be the fill.
          ASSERT_EQ(out[size_t(p) * W * H + size_t(y) * W + x], inside ? level[p] : kFill)
              << "plane " << p << " " << x << "," << y;
        }
  }
}

TEST(DemosaicConvert, SubRegionRowsStepByTheFullImageRow) {
  // Region (2, 2, 8 x 6) of a 12 x 10 image whose samples are 120 inside the
  // region and 10 outside: rows stepped by the region's width would reach the
  // dark part.  Every destination byte inside the region is the grey level,
  // every one outside keeps the fill.
  const int W = 12, H = 10, RX = 2, RY = 2, RW = 8, RH = 6;
  struct Case {
    unsigned src, dst;
    int type;
    int expect;  // every sample of the region
  };
  // The cases cover mono, packed colour and Bayer-to-Bayer destinations, 8- and 12-bit sources,
  // and methods 1, 2 and 102. Every region sample should come out as 120.
  const Case cases[] = {
      {KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_MONO8, 1, 120},
      {KORVA_PIXTYPE_BAYGB12, KORVA_PIXTYPE_MONO12, 2, 120},
      {KORVA_PIXTYPE_BAYBG8, KORVA_PIXTYPE_RGB8_PACKED, 2, 120},
      {KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_RGB12_PACKED, 102, 120},
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_BAYRG12, 1, 120},
  };
  for (const Case& c : cases) {
    // Destinations above 8 bits are read as two-byte words.
    const int dstBytes = BitsOf(c.dst) > 8 ? 2 : 1;
    const int samples = SamplesPerPixel(c.dst);
    SCOPED_TRACE(std::string(FindPixelFormatRow(c.src)->name) + " -> " + FindPixelFormatRow(c.dst)->name);
    // A 16-bit mosaic, 10 outside the region and 120 inside. Both values fit in 8 bits, so the
    // same numbers serve the 8-bit sources.
    Image<uint16_t> m(W, H, 10);
    for (int y = RY; y < RY + RH; ++y)
      for (int x = RX; x < RX + RW; ++x) m.at(x, y) = 120;
    std::unique_ptr<CPixmill> img;
    if (BitsOf(c.src) > 8) {
      img = MakeBayer(c.src, m);
    } else {
      Image<uint8_t> m8(W, H);
      // This narrowing copy is exact, because no value exceeds 120.
      for (size_t i = 0; i < m.px.size(); ++i) m8.px[i] = uint8_t(m.px[i]);
      img = MakeBayer(c.src, m8);
    }
    SetMethod(*img, c.type);
    ASSERT_TRUE(img->mMemSrc.SetROI(RX, RY, RW, RH));
    ASSERT_TRUE(img->mMemDst.SetROI(RX, RY, RW, RH));
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, c.dst, &out), 1);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int k = 0; k < samples; ++k) {
          // Index for packed and single-sample layouts. For RGB8_PACKED, pixel (2, 2) with k = 1
          // sits at (24 + 2) * 3 + 1 = 79.
          const size_t i = (size_t(y) * W + x) * samples + k;
          const bool inside = x >= RX && x < RX + RW && y >= RY && y < RY + RH;
          const int v = dstBytes == 2 ? int(Word(out, i)) : int(out[i]);
          // Outside the region, a two-byte destination word holds kFill in both bytes, which reads
          // as kFill * 257.
          ASSERT_EQ(v, inside ? c.expect : (dstBytes == 2 ? kFill * 257 : kFill)) << x << "," << y << " sample " << k;
        }
  }
}

TEST(DemosaicConvert, EveryDestinationEitherFullyWrittenOrUntouched) {
  // Every Bayer source into every format of the table with every method and
  // a few sizes around the minimums: a conversion that answers 1 leaves no
  // byte of the prefilled destination, one that answers 0 changes nothing.
  // Samples stay below 150 so that no written byte can equal the fill.
  // Destinations the source format's own list offers convert at 6 x 6.
  const int sizes[][2] = {{2, 2}, {3, 3}, {4, 3}, {5, 5}, {6, 6}, {7, 4}};
  std::mt19937 rng(5);
  for (const sPixelFormatRow& srcRow : kPixelFormatRows) {
    // Only formats whose converter is the demosaic converter are used as sources.
    if (srcRow.converter != PIXMILL_CONV_DEMOSAIC) continue;
    const bool wide = srcRow.bytesPerPixel == 2.0;
    for (const auto& sz : sizes) {
      std::vector<uint8_t> bytes(size_t(sz[0]) * sz[1] * (wide ? 2 : 1), 0);
      // Only even-offset bytes get random values below 150. In two-byte formats that is the low
      // byte, as this file lays out 16-bit samples, and the high byte stays 0.
      for (size_t i = 0; i < bytes.size(); i += wide ? 2 : 1) bytes[i] = uint8_t(rng() % 150);
      // One image serves every destination and type. SetMethod changes its converter before each
      // conversion.
      auto img = MakeImage(srcRow.code, sz[0], sz[1], bytes);
      for (const sPixelFormatRow& dstRow : kPixelFormatRows)
        for (int type : {1, 2, 3, 100, 101, 102}) {
          SCOPED_TRACE(std::string(srcRow.name) + " -> " + dstRow.name + " type " + std::to_string(type) + " " +
                       std::to_string(sz[0]) + "x" + std::to_string(sz[1]));
          SetMethod(*img, type);
          std::vector<uint8_t> out;
          const int rc = Transform(*img, dstRow.code, &out);
          // Any return value other than 0 or 1 fails outright.
          ASSERT_TRUE(rc == 0 || rc == 1) << rc;
          size_t fill = 0;
          // Counts the bytes still equal to kFill. A success must have none, and a refusal must
          // have all of them.
          for (uint8_t v : out) fill += v == kFill;
          if (rc == 1) {
            ASSERT_EQ(fill, 0u);
          } else {
            ASSERT_EQ(fill, out.size());
          }
          bool offered = false;
          // further lists the destinations the source format offers. Zero entries are skipped.
          for (unsigned f : srcRow.further) offered = offered || (f != 0 && f == dstRow.code);
          // Offered destinations must convert at 6x6 with every method except 100 and 101. Other
          // sizes and types are only held to the all-or-nothing rule.
          if (offered && sz[0] == 6 && sz[1] == 6 && type != 100 && type != 101) {
            EXPECT_EQ(rc, 1);
          }
        }
    }
  }
}

// ---------------------------------------------------------------- mono

TEST(DemosaicMono, FlatFieldsAndTheMethodStays) {
  struct Case {
    const char* name;
    unsigned src, dst;
    int level, expect;
  };
  // 12_to_mono16 maps the full-scale 4095 to the full-scale 65535.
  const Case cases[] = {
      {"8_to_mono8", KORVA_PIXTYPE_BAYGR8, KORVA_PIXTYPE_MONO8, 123, 123},
      {"12_to_mono8", KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_MONO8, 300, 19},  // 300 / 4095 x 255 + 0.5
      {"12_to_mono12", KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_MONO12, 300, 300},
      {"12_to_mono16", KORVA_PIXTYPE_BAYBG12, KORVA_PIXTYPE_MONO16, 4095, 65535},
      {"10_to_mono10", KORVA_PIXTYPE_BAYGB10, KORVA_PIXTYPE_MONO10, 1000, 1000},
  };
  const int W = 8, H = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool wide = BitsOf(c.src) > 8;
    // Image<T>(W, H, v) gives every site the same level, so the mono output must be that level
    // mapped to the destination depth.
    std::unique_ptr<CPixmill> img = wide ? MakeBayer(c.src, Image<uint16_t>(W, H, uint16_t(c.level)))
                                         : MakeBayer(c.src, Image<uint8_t>(W, H, uint8_t(c.level)));
    // The method is set through the image, so getDemosaic afterwards reports what the image holds.
    ASSERT_EQ(img->setDemosaic(KORVA_DEMOSAIC_BILINEAR), 1);
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, c.dst, &out), 1);
    const bool words = BitsOf(c.dst) > 8;
    // The output is read as words when the destination is deeper than 8 bits.
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(words ? int(Word(out, i)) : int(out[i]), c.expect) << "pixel " << i;
    // The mono conversion used its own neighbourhood for that call only.
    EXPECT_EQ(img->mConvDemosaic.miDemosaicType, 2);
    EXPECT_EQ(img->mConvDemosaic.miMatrixSize, 3);
    // getDemosaic reports a list with a current index. The value at that index must still be 2
    // after the mono conversion.
    KORVA_FeatureState state{};
    KORVAX_TypeListINT list{};
    ASSERT_EQ(img->getDemosaic(&state, &list), 1);
    EXPECT_EQ(list.values[list.current], 2);
  }
}

// The interior of the mono output must equal the 5x5 MonoLuma weighted sum of the mosaic, divided
// by 32 and clamped to 0..255.
TEST(DemosaicMono, InteriorIsTheLuminanceKernel) {
  std::mt19937 rng(11);
  const int W = 11, H = 9;
  Image<uint8_t> bayer(W, H);
  for (auto& v : bayer.px) v = uint8_t(rng() % 256);
  // The image stays on the default method 1, yet the mono result is still checked against the 5x5
  // luminance kernel.
  auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, bayer);
  std::vector<uint8_t> out;
  ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_MONO8, &out), 1);
  // Pixels two in from every edge keep the 5x5 window inside the image.
  for (int y = 2; y < H - 2; ++y)
    for (int x = 2; x < W - 2; ++x) {
      int s = 0;
      // i % 5 gives the column offset and i / 5 the row offset. For example, i = 7 reads (x, y -
      // 1).
      for (int i = 0; i < 25; ++i) s += demosaic::MonoLuma[i] * bayer.at(x - 2 + i % 5, y - 2 + i / 5);
      // Integer division comes before the clamp, so a sum of 4000 gives 125 and 8192 gives 256,
      // which clamps to 255.
      const int v = std::min(255, std::max(0, s / 32));
      ASSERT_EQ(out[size_t(y) * W + x], v) << x << "," << y;
    }
}

// ---------------------------------------------------------------- Bayer to Bayer

TEST(DemosaicBayer, EachSampleThroughItsOwnColoursTable) {
  const int W = 6, H = 4;
  // 4095 everywhere, red gain 2.0 and blue gain 0.5: red sites stay at the
  // top (4095 -> 1023), green sites too, blue sites halve (2047 -> 511).
  auto img = MakeBayer(KORVA_PIXTYPE_BAYGR12, Image<uint16_t>(W, H, 2000));
  // Red is doubled and blue halved, while green keeps unit gain.
  ASSERT_EQ(img->setDemosaicColorBalance(2.0, 1.0, 0.5), 1);
  std::vector<uint8_t> out;
  ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_BAYGR10, &out), 1);
  // One 12-bit to 10-bit table per gain. Each site must read entry 2000 from the table of its own
  // colour.
  const std::vector<uint16_t> tr = GainLut(4095, 1023, 2.0), tg = GainLut(4095, 1023, 1.0),
                              tb = GainLut(4095, 1023, 0.5);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // kPhases[1] is the phase this test pairs with BAYGR12, so SiteAt gives the colour at (x,
      // y).
      const Site s = SiteAt(kPhases[1], x, y);
      const int expect = s == Site::Red ? tr[2000] : s == Site::Green ? tg[2000] : tb[2000];
      ASSERT_EQ(int(Word(out, size_t(y) * W + x)), expect) << x << "," << y;
    }
  // Unit balance: 4095 -> 1023, and into 8 bits.
  auto full = MakeBayer(KORVA_PIXTYPE_BAYRG12, Image<uint16_t>(W, H, 4095));
  ASSERT_EQ(Transform(*full, KORVA_PIXTYPE_BAYRG10, &out), 1);
  // At unit gain, full scale maps to full scale: 4095 becomes 1023 in 10 bits and 255 in 8 bits.
  for (int i = 0; i < W * H; ++i) ASSERT_EQ(Word(out, i), 1023u);
  ASSERT_EQ(Transform(*full, KORVA_PIXTYPE_BAYRG8, &out), 1);
  for (uint8_t v : out) ASSERT_EQ(v, 255);
}

// ---------------------------------------------------------------- fast paths

TEST(DemosaicConvert, VectorPathsGiveTheScalarOutput) {
  // Whole conversions forced scalar, then at each vector level the CPU
  // offers.  150 columns: whole 16-, 32- and 64-pixel blocks and the ends.
  std::mt19937 rng(21);
  // 150 columns hold 9 blocks of 16 with 6 left over, 4 of 32 with 22 left, and 2 of 64 with 22
  // left.
  const int W = 150, H = 9;
  struct Case {
    unsigned src, dst;
    int type;
    double gain[3];
  };
  // The cases mix unit and non-unit gains, every method, and packed, planar, mono and deeper
  // destinations.
  const Case cases[] = {
      {KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_RGB8_PACKED, 1, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYGR8, KORVA_PIXTYPE_BGR8_PACKED, 1, {1.5, 1, 2}},
      {KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_RGB8_PACKED, 2, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYBG8, KORVA_PIXTYPE_RGB8_PLANAR, 2, {1.5, 1, 2}},
      {KORVA_PIXTYPE_BAYGB8, KORVA_PIXTYPE_RGB8_PACKED, 3, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_BGR8_PACKED, 102, {1.5, 1, 2}},
      {KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_MONO8, 1, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_RGB12_PACKED, 2, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYGR10, KORVA_PIXTYPE_RGB10_PLANAR, 2, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_RGB8_PACKED, 102, {1.5, 1, 2}},
      {KORVA_PIXTYPE_BAYGB12, KORVA_PIXTYPE_RGB12_PLANAR, 3, {1, 1, 1}},
      {KORVA_PIXTYPE_BAYBG10, KORVA_PIXTYPE_BGR10_PACKED, 102, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FindPixelFormatRow(c.src)->name) + " -> " + FindPixelFormatRow(c.dst)->name +
                 " type " + std::to_string(c.type));
    const bool wide = BitsOf(c.src) > 8;
    std::vector<uint8_t> bytes(size_t(W) * H * (wide ? 2 : 1));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(rng());
    if (wide)
      for (size_t i = 1; i < bytes.size(); i += 2) bytes[i] &= (BitsOf(c.src) == 12 ? 0x0F : 0x03);
    // The level the CPU offers. Levels above it are skipped, and every forced conversion restores
    // it.
    const demosaic::FastLevel before = demosaic::GetFastLevel();
    auto convert = [&](demosaic::FastLevel level, std::vector<uint8_t>* out) {
      demosaic::SetFastLevelForTesting(level);
      // A fresh image for each conversion, so nothing one conversion derives carries into the
      // next.
      auto img = MakeImage(c.src, W, H, bytes);
      SetMethod(*img, c.type);
      img->setDemosaicColorBalance(c.gain[0], c.gain[1], c.gain[2]);
      const int r = Transform(*img, c.dst, out);
      // The level is restored before the result is asserted, so a failing comparison never leaves
      // a forced level behind for later tests.
      demosaic::SetFastLevelForTesting(before);
      return r;
    };
    std::vector<uint8_t> slow;
    ASSERT_EQ(convert(demosaic::FastLevel::kScalar, &slow), 1);
    for (demosaic::FastLevel level : {demosaic::FastLevel::kAvx2, demosaic::FastLevel::kAvx512}) {
      if (level > before) continue;  // not on this CPU
      std::vector<uint8_t> fast;
      ASSERT_EQ(convert(level, &fast), 1);
      // The vector output must equal the scalar output byte for byte.
      ASSERT_EQ(fast, slow) << "level " << int(level);
    }
  }
}

TEST(DemosaicConvert, NewGainsReachTheVectorRows) {
  // The vector rows keep what they derive from the tables between
  // conversions; a new balance must replace it, in both directions.
  std::mt19937 rng(8);
  const int W = 130, H = 6;
  std::vector<uint8_t> bytes(size_t(W) * H);
  for (auto& b : bytes) b = uint8_t(rng());
  // The last entry returns to unit gain, so both a rise and a return to identity are checked on
  // the reused image.
  const double balances[][3] = {{1, 1, 1}, {1.5, 1, 2}, {0.5, 3, 1.25}, {1, 1, 1}};
  for (int type : {1, 2, 102}) {
    // The reused image goes through every balance in turn. A new image with the same balance
    // serves as the reference each time.
    auto reused = MakeImage(KORVA_PIXTYPE_BAYRG8, W, H, bytes);
    SetMethod(*reused, type);
    for (const auto& g : balances) {
      SCOPED_TRACE("type " + std::to_string(type) + " gains " + std::to_string(g[0]) + "/" + std::to_string(g[2]));
      reused->setDemosaicColorBalance(g[0], g[1], g[2]);
      std::vector<uint8_t> again, fresh;
      ASSERT_EQ(Transform(*reused, KORVA_PIXTYPE_RGB8_PACKED, &again), 1);
      auto img = MakeImage(KORVA_PIXTYPE_BAYRG8, W, H, bytes);
      SetMethod(*img, type);
      img->setDemosaicColorBalance(g[0], g[1], g[2]);
      ASSERT_EQ(Transform(*img, KORVA_PIXTYPE_RGB8_PACKED, &fresh), 1);
      // Any value the reused image kept from an earlier balance would make these differ.
      ASSERT_EQ(again, fresh);
    }
  }
}

TEST(DemosaicConvert, OddChunkAddressesGiveTheEvenAddressOutput) {
  // 16-bit samples read from and written to chunks that start at an odd
  // byte: every method and destination class, with the vector bodies and
  // forced scalar, equals the same conversion at even addresses.
  std::mt19937 rng(31);
  const int W = 37, H = 9;  // vector blocks plus scalar ends in every row
  struct Case {
    unsigned src, dst;
    int type;
  };
  const Case cases[] = {
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_RGB8_PACKED, 1},   {KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_RGB12_PACKED, 1},
      {KORVA_PIXTYPE_BAYGB10, KORVA_PIXTYPE_RGB10_PLANAR, 1},  {KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_RGB8_PACKED, 2},
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_RGB12_PACKED, 2},  {KORVA_PIXTYPE_BAYBG10, KORVA_PIXTYPE_BGR10_PACKED, 2},
      {KORVA_PIXTYPE_BAYGB12, KORVA_PIXTYPE_RGB12_PLANAR, 2},  {KORVA_PIXTYPE_BAYBG12, KORVA_PIXTYPE_BGR8_PACKED, 3},
      {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_RGB12_PACKED, 3},  {KORVA_PIXTYPE_BAYGR10, KORVA_PIXTYPE_RGB10_PLANAR, 3},
      {KORVA_PIXTYPE_BAYGB12, KORVA_PIXTYPE_RGB8_PLANAR, 102}, {KORVA_PIXTYPE_BAYRG10, KORVA_PIXTYPE_BGR10_PACKED, 102},
      {KORVA_PIXTYPE_BAYBG12, KORVA_PIXTYPE_RGB12_PLANAR, 102}, {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_MONO8, 1},
      {KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_MONO12, 1},        {KORVA_PIXTYPE_BAYRG12, KORVA_PIXTYPE_BAYRG8, 1},
      {KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_BAYGR10, 2},
  };
  // The CPU's level is captured once and restored at the end of the test.
  const demosaic::FastLevel before = demosaic::GetFastLevel();
  for (const Case& c : cases) {
    const int srcMax = (1 << BitsOf(c.src)) - 1;
    // Every source here is 10 or 12 bits, so each sample takes two bytes.
    std::vector<uint8_t> bytes(size_t(2) * W * H);
    for (size_t i = 0; i < bytes.size(); i += 2) {
      // Samples are drawn within the source depth and stored low byte first.
      const unsigned v = unsigned(rng()) % (srcMax + 1);
      bytes[i] = uint8_t(v), bytes[i + 1] = uint8_t(v >> 8);
    }
    // Each case runs at the CPU's own level and again forced to scalar.
    for (demosaic::FastLevel level : {before, demosaic::FastLevel::kScalar}) {
      demosaic::SetFastLevelForTesting(level);
      auto convert = [&](int srcOffset, int dstOffset, std::vector<uint8_t>* out) {
        // The offset makes the image data start that many bytes into its chunk.
        auto img = MakeImage(c.src, W, H, bytes, srcOffset);
        SetMethod(*img, c.type);
        img->setDemosaicColorBalance(1.5, 1.0, 2.0);
        return Transform(*img, c.dst, out, dstOffset);
      };
      std::vector<uint8_t> even;
      ASSERT_EQ(convert(0, 0, &even), 1);
      // Offset pairs: odd source only, odd destination only, both odd, and two larger odd offsets.
      for (const auto& off : {std::pair<int, int>{1, 0}, {0, 1}, {1, 1}, {3, 5}}) {
        SCOPED_TRACE(std::string(FindPixelFormatRow(c.src)->name) + " -> " + FindPixelFormatRow(c.dst)->name +
                     " type " + std::to_string(c.type) + " offsets " + std::to_string(off.first) + "/" +
                     std::to_string(off.second) + (level == demosaic::FastLevel::kScalar ? " scalar" : ""));
        std::vector<uint8_t> odd;
        ASSERT_EQ(convert(off.first, off.second, &odd), 1);
        // The output at odd offsets must equal the output at even offsets exactly.
        ASSERT_EQ(odd, even);
      }
    }
  }
  demosaic::SetFastLevelForTesting(before);
}

// ---------------------------------------------------------------- white balance

TEST(DemosaicBalance, TintedFlatFieldInEveryPhase) {
  for (const BayerFormat& f : kBayerFormats) {
    SCOPED_TRACE(f.name);
    // Flat 200/100/50. The expected gains bring green and blue up to red: 100 * 2 = 200 and 50 * 4
    // = 200.
    auto img = MakeBayer(f.code8, Mosaic<uint8_t>(FlatRgb(8, 6, {200, 100, 50}), f.phase));
    double r = 0, g = 0, b = 0;
    ASSERT_EQ(img->getDemosaicColorBalance(&r, &g, &b), 1);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(g, 2.0);
    EXPECT_DOUBLE_EQ(b, 4.0);
  }
  // A grey field gives unit gains.
  auto grey = MakeBayer(KORVA_PIXTYPE_BAYRG8, Image<uint8_t>(6, 6, 120));
  double r = 0, g = 0, b = 0;
  ASSERT_EQ(grey->getDemosaicColorBalance(&r, &g, &b), 1);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(g, 1.0);
  EXPECT_EQ(b, 1.0);
}

TEST(DemosaicBalance, CellSelectionAndRefusals) {
  // Set to -1 so that values the call does not write are visible.
  double r = -1, g = -1, b = -1;
  {
    // 4x4: only the cell at (0, 0) counts; the others are dark and would be
    // left out anyway, so give them a tint that would show.
    Image<uint8_t> m(4, 4, 100);
    m.at(0, 0) = 200;  // red of the one cell
    m.at(2, 2) = 30;   // red of a cell that must not count
    auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, m);
    ASSERT_EQ(img->getDemosaicColorBalance(&r, &g, &b), 1);
    // One cell with red 200 and green and blue 100 gives 1, 2, 2.
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(g, 2.0);
    EXPECT_DOUBLE_EQ(b, 2.0);
  }
  struct Case {
    const char* name;
    int w, h;
    int g1, g2;  // the two greens of every cell
    bool ok;
  };
  // 21 and 249 are accepted, while 20 and 250 are refused. A cell whose greens are 20 and 21 is
  // refused too, as are images only two pixels wide or high.
  const Case cases[] = {
      {"two_wide", 2, 6, 100, 100, false}, {"two_high", 6, 2, 100, 100, false},
      {"green_20", 6, 6, 20, 20, false},   {"green_20_21", 6, 6, 20, 21, false},
      {"green_21", 6, 6, 21, 21, true},    {"green_249", 6, 6, 249, 249, true},
      {"green_250", 6, 6, 250, 250, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image<uint8_t> m(c.w, c.h, 100);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        if (SiteAt(kPhases[0], x, y) == Site::Green) m.at(x, y) = uint8_t((y & 1) ? c.g2 : c.g1);
    auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, m);
    EXPECT_EQ(img->getDemosaicColorBalance(&r, &g, &b), c.ok ? 1 : 0);
  }
  {
    // A destination region larger than the source region: the cells stay
    // inside the source region (here one cell, untinted), never reaching the
    // tinted rest of the buffer.
    Image<uint8_t> m(12, 10, 60);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        if ((x >= 4 || y >= 4) && SiteAt(kPhases[0], x, y) == Site::Red) m.at(x, y) = 240;
    auto tinted = MakeBayer(KORVA_PIXTYPE_BAYRG8, m);
    // Only the source region is narrowed; the destination region stays the whole image.
    ASSERT_TRUE(tinted->mMemSrc.SetROI(0, 0, 4, 4));
    ASSERT_EQ(tinted->getDemosaicColorBalance(&r, &g, &b), 1);
    EXPECT_DOUBLE_EQ(r, 1.0);
    EXPECT_DOUBLE_EQ(g, 1.0);
    EXPECT_DOUBLE_EQ(b, 1.0);
  }
  auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, Image<uint8_t>(6, 6, 100));
  // A null red pointer is refused.
  EXPECT_EQ(img->getDemosaicColorBalance(nullptr, &g, &b), 0);
  auto wide = MakeBayer(KORVA_PIXTYPE_BAYRG12, Image<uint16_t>(6, 6, 1000));
  // A 12-bit source is refused.
  EXPECT_EQ(wide->getDemosaicColorBalance(&r, &g, &b), 0);
}

// ---------------------------------------------------------------- histogram

TEST(DemosaicAverage, SitesAreTheBrightestOfTwoSameColourPairs) {
  // Every site is 10 except the BAYRG red sites, which are 200.
  Image<uint8_t> m(6, 4, 10);
  for (int y = 0; y < 4; y += 2)
    for (int x = 0; x < 6; x += 2) m.at(x, y) = 200;  // BAYRG red sites
  auto img = MakeBayer(KORVA_PIXTYPE_BAYRG8, m);
  double mean, dark, bright;
  CPixmillConvDemosaic& conv = img->mConvDemosaic;
  // Over this 4x4 rectangle, 8 samples are taken: four reds at 200 and four at 10.
  ASSERT_TRUE(conv.Average(1, 0, 0, 4, 4, &mean, &dark, &bright));
  // The histogram from the last Average call stays on the converter, where it can be inspected.
  EXPECT_EQ(conv.mpHistogram->totalCount, 8u);
  EXPECT_EQ(conv.mpHistogram->bins[200], 4u);
  EXPECT_EQ(conv.mpHistogram->bins[10], 4u);
  // A rectangle reaching the right edge stays inside the image.
  ASSERT_TRUE(conv.Average(1, 0, 0, 6, 4, &mean, &dark, &bright));
  // The full six columns give 12 samples.
  EXPECT_EQ(conv.mpHistogram->totalCount, 12u);
  // One row high: nothing sampled.
  ASSERT_TRUE(conv.Average(1, 0, 0, 6, 1, &mean, &dark, &bright));
  EXPECT_EQ(conv.mpHistogram->totalCount, 0u);
  // The bottom-right corner: row 2 with the last row, whose partners two
  // columns on would lie past the end of the pixel data (the buffer is
  // exactly the image, so AddressSanitizer sees such a read).  Columns 4 and 5
  // pair with themselves: red 200 at 0, 2, 4, green/blue 10 at 1, 3, 5.
  ASSERT_TRUE(conv.Average(1, 0, 2, 6, 4, &mean, &dark, &bright));
  EXPECT_EQ(conv.mpHistogram->totalCount, 6u);
  EXPECT_EQ(conv.mpHistogram->bins[200], 3u);
  EXPECT_EQ(conv.mpHistogram->bins[10], 3u);
}

TEST(DemosaicAverage, ClassesByLevel) {
  struct Case {
    int level;
    int normal, near, saturated;
  };
  // In 8 bits, 255 counts as saturated and 239 as near saturated, while 238 is normal. The
  // near-saturated class therefore starts between 238 and 239.
  const Case cases[] = {{255, 0, 0, 8}, {239, 0, 8, 0}, {238, 8, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    auto img = MakeBayer(KORVA_PIXTYPE_BAYGR8, Image<uint8_t>(6, 4, uint8_t(c.level)));
    double mean, dark, bright;
    ASSERT_TRUE(img->mConvDemosaic.Average(1, 0, 0, 4, 4, &mean, &dark, &bright));
    EXPECT_EQ(img->mConvDemosaic.mpHistogram->normalCount, c.normal);
    EXPECT_EQ(img->mConvDemosaic.mpHistogram->nearSaturatedCount, c.near);
    EXPECT_EQ(img->mConvDemosaic.mpHistogram->saturatedCount, c.saturated);
  }
  // 12-bit samples are read as words.
  auto wide = MakeBayer(KORVA_PIXTYPE_BAYRG12, Image<uint16_t>(6, 4, 4000));
  double mean, dark, bright;
  ASSERT_TRUE(wide->mConvDemosaic.Average(1, 0, 0, 4, 4, &mean, &dark, &bright));
  // The bins are indexed by the full 12-bit value, so 4000 lands in bin 4000.
  EXPECT_EQ(wide->mConvDemosaic.mpHistogram->bins[4000], 8u);
  // 4000 in 12 bits falls in the near-saturated class.
  EXPECT_EQ(wide->mConvDemosaic.mpHistogram->nearSaturatedCount, 8);
}

}  // namespace
