// The pixel-format table: every row checked against the rules the converters
// and the size functions rely on, and the image's own copy of it.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>

#include "pixmill/image/Pixmill.h"

namespace {

TEST(PixelFormatTable, EveryRowIsConsistent) {
  std::set<unsigned> codes;
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(codes.insert(row.code).second) << "duplicate code";
    // Bits 16..23 of the code are the bits a pixel occupies.
    EXPECT_EQ(static_cast<int>((row.code >> 16) & 0xFF), row.bitsPerPixel);
    EXPECT_DOUBLE_EQ(row.bytesPerPixel, row.bitsPerPixel / 8.0);
    const unsigned colour = row.code & 0x0F000000u;
    EXPECT_TRUE(colour == 0x01000000u || colour == 0x02000000u);
    EXPECT_TRUE(row.significantBits == 8 || row.significantBits == 10 || row.significantBits == 12 ||
                row.significantBits == 14 || row.significantBits == 16);
    EXPECT_LE(row.significantBits, row.bitsPerPixel);
    // Size from the code alone agrees with the row's bytes per pixel.
    EXPECT_EQ(PixmillCalculateImageSize(static_cast<int>(row.code), 64, 10),
              static_cast<int>(64 * row.bytesPerPixel * 10));
    // Every destination is itself a format with a row.
    for (unsigned f : row.further) {
      if (f == 0) break;
      EXPECT_NE(FindPixelFormatRow(f), nullptr) << std::hex << f;
      EXPECT_NE(f, row.code);
    }
    EXPECT_EQ(FindPixelFormatRow(row.code), &row);
  }
  EXPECT_EQ(codes.size(), kPixelFormatCount);
}

TEST(PixelFormatTable, ImageTableWiresEachRowToItsConverter) {
  auto img = std::make_unique<CPixmill>();
  const CPixelFormatTable& table = img->PixelFormatTable();
  ASSERT_EQ(table.Size(), kPixelFormatCount);
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    SCOPED_TRACE(row.name);
    const sPixelFormatNode& node = table.Lookup(row.code);
    EXPECT_STREQ(node.name, row.name);
    ASSERT_FALSE(node.destinations.empty());
    EXPECT_EQ(node.destinations[0], row.code);
    std::size_t further = 0;
    while (further < 10 && row.further[further]) ++further;
    EXPECT_EQ(node.destinations.size(), further + 1);
    EXPECT_EQ(node.iSignificantBits, row.significantBits);
    EXPECT_EQ(node.iBitsPerPixel, row.bitsPerPixel);
    EXPECT_DOUBLE_EQ(node.dBytesPerPixel, row.bytesPerPixel);
    CPixmillConv* expected = nullptr;
    switch (row.converter) {
      case PIXMILL_CONV_MONO: expected = &img->mConvMono; break;
      case PIXMILL_CONV_DEMOSAIC: expected = &img->mConvDemosaic; break;
      case PIXMILL_CONV_RGB: expected = &img->mConvRGB; break;
      case PIXMILL_CONV_RGBPLANAR: expected = &img->mConvRGBPlanar; break;
      case PIXMILL_CONV_YUV: expected = &img->mConvYUV; break;
      case PIXMILL_CONV_NONE: break;
    }
    EXPECT_EQ(node.pConverter, expected);
  }
}

TEST(PixelFormatTable, RowsThatDifferFromTheirNeighboursOnPurpose) {
  auto img = std::make_unique<CPixmill>();
  const CPixelFormatTable& t = img->PixelFormatTable();
  using V = std::vector<unsigned>;
  struct Case {
    const char* name;
    unsigned code;
    V destinations;
  } cases[] = {
      {"BG Bayer 8 offers only itself", KORVA_PIXTYPE_BAYBG8, V{KORVA_PIXTYPE_BAYBG8}},
      {"BG Bayer 12 offers only itself", KORVA_PIXTYPE_BAYBG12, V{KORVA_PIXTYPE_BAYBG12}},
      {"MONO16 offers neither MONO12 nor MONO14", KORVA_PIXTYPE_MONO16,
       V{KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO10}},
      {"MONO10_PACKED offers MONO10", KORVA_PIXTYPE_MONO10_PACKED,
       V{KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO10}},
      {"BGR8 does not offer RGB8", KORVA_PIXTYPE_BGR8_PACKED,
       V{KORVA_PIXTYPE_BGR8_PACKED, KORVA_PIXTYPE_RGBA8_PACKED, KORVA_PIXTYPE_BGRA8_PACKED, KORVA_PIXTYPE_MONO8}},
      {"longest list: Bayer GR 12", KORVA_PIXTYPE_BAYGR12,
       V{KORVA_PIXTYPE_BAYGR12, KORVA_PIXTYPE_BAYGR8, KORVA_PIXTYPE_BAYGR10, KORVA_PIXTYPE_RGB8_PACKED,
         KORVA_PIXTYPE_RGB10_PACKED, KORVA_PIXTYPE_RGB12_PACKED, KORVA_PIXTYPE_RGB8_PLANAR,
         KORVA_PIXTYPE_RGB10_PLANAR, KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_BGR8_PACKED}},
      {"RGB16 planar: destinations but no converter", KORVA_PIXTYPE_RGB16_PLANAR,
       V{KORVA_PIXTYPE_RGB16_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, KORVA_PIXTYPE_RGB10_PLANAR,
         KORVA_PIXTYPE_RGB12_PLANAR}},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Lookup(c.code).destinations, c.destinations) << c.name;
  EXPECT_EQ(t.Lookup(KORVA_PIXTYPE_RGB16_PLANAR).pConverter, nullptr);
  EXPECT_EQ(t.Lookup(KORVA_PIXTYPE_RGB10V1_PACKED).pConverter, nullptr);
}

TEST(PixelFormatTable, SupportedDestinationsInFirstSeenOrder) {
  auto img = std::make_unique<CPixmill>();
  const std::list<unsigned> expected = {
      KORVA_PIXTYPE_MONO8,         KORVA_PIXTYPE_MONO8_LUT,     KORVA_PIXTYPE_MONO8_SIGNED,
      KORVA_PIXTYPE_MONO10,        KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO12,
      KORVA_PIXTYPE_MONO12_LUT,    KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO16,
      KORVA_PIXTYPE_BAYGR8,        KORVA_PIXTYPE_RGB8_PACKED,   KORVA_PIXTYPE_RGB8_PLANAR,
      KORVA_PIXTYPE_BGR8_PACKED,   KORVA_PIXTYPE_BAYRG8,        KORVA_PIXTYPE_BAYGB8,
      KORVA_PIXTYPE_BAYBG8,        KORVA_PIXTYPE_BAYGR10,       KORVA_PIXTYPE_RGB10_PACKED,
      KORVA_PIXTYPE_RGB10_PLANAR,  KORVA_PIXTYPE_BAYRG10,       KORVA_PIXTYPE_BAYGB10,
      KORVA_PIXTYPE_BAYBG10,       KORVA_PIXTYPE_BAYGR12,       KORVA_PIXTYPE_RGB12_PACKED,
      KORVA_PIXTYPE_RGB12_PLANAR,  KORVA_PIXTYPE_BAYRG12,       KORVA_PIXTYPE_BAYGB12,
      KORVA_PIXTYPE_BAYBG12,       KORVA_PIXTYPE_RGBA8_PACKED,  KORVA_PIXTYPE_BGRA8_PACKED,
      KORVA_PIXTYPE_BGR10_PACKED,  KORVA_PIXTYPE_BGR12_PACKED,  KORVA_PIXTYPE_RGB10V1_PACKED,
      KORVA_PIXTYPE_RGB10V2_PACKED, KORVA_PIXTYPE_YUV411_PACKED, KORVA_PIXTYPE_YUV422_PACKED,
      KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_RGB16_PLANAR,  KORVA_PIXTYPE_MONO14};
  EXPECT_EQ(img->SupportedFormats(), expected);

  // Codes already present, or none at all, change nothing.
  const std::vector<unsigned> present = {KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO14};
  const std::vector<unsigned> none;
  img->AddSupportedPixelFormats(&present);
  img->AddSupportedPixelFormats(&none);
  EXPECT_EQ(img->SupportedFormats(), expected);
}

TEST(PixelFormatTable, UnknownCodeReadsAsEmptyRowAndInsertsNothing) {
  auto img = std::make_unique<CPixmill>();
  const CPixelFormatTable& t = img->PixelFormatTable();
  for (int i = 0; i < 2; ++i) {
    const sPixelFormatNode& row = t.Lookup(0x01080099u);
    EXPECT_TRUE(row.destinations.empty());
    EXPECT_EQ(row.pConverter, nullptr);
    EXPECT_EQ(row.iSignificantBits, 0);
    EXPECT_EQ(row.dBytesPerPixel, 0.0);
    EXPECT_STREQ(row.name, "");
  }
  EXPECT_EQ(t.Size(), kPixelFormatCount);
}

TEST(CalculateImageSize, Cases) {
  struct Case {
    const char* name;
    unsigned format;
    int w, h;
    int expected;
  } cases[] = {
      {"mono8 VGA", KORVA_PIXTYPE_MONO8, 640, 480, 307200},
      {"mono12 packed VGA", KORVA_PIXTYPE_MONO12_PACKED, 640, 480, 460800},
      {"yuv411 VGA", KORVA_PIXTYPE_YUV411_PACKED, 640, 480, 460800},
      {"rgb10 100x100", KORVA_PIXTYPE_RGB10_PACKED, 100, 100, 60000},
      {"odd width of a 1.5-byte format truncates", KORVA_PIXTYPE_MONO10_PACKED, 3, 1, 4},
      {"1.5 bytes, 3x3 truncates once", KORVA_PIXTYPE_MONO10_PACKED, 3, 3, 13},
      {"no bits in the code", 0x01000001u, 640, 480, 0},
      {"unknown width 40 bits", 0x02280001u, 10, 10, 0},
      {"20 bits", 0x02140001u, 10, 10, 300},
      {"36 bits", 0x02240001u, 10, 10, 600},
      {"format 0 has no size", 0, 640, 480, -1},
      {"zero width", KORVA_PIXTYPE_MONO8, 0, 480, 0},
      {"negative width has no size", KORVA_PIXTYPE_MONO8, -1, 1, -1},
      {"negative height has no size", KORVA_PIXTYPE_MONO16, 10, -5, -1},
      {"largest int fits", KORVA_PIXTYPE_MONO8, INT_MAX, 1, INT_MAX},
      {"just past the int range", KORVA_PIXTYPE_MONO16, INT_MAX / 2 + 1, 1, -1},
      {"64k squared mono8", KORVA_PIXTYPE_MONO8, 65536, 65536, -1},
      {"product of both sides beyond int", KORVA_PIXTYPE_RGB12_PACKED, 30000, 30000, -1},
      {"huge sides would wrap 32 bits", KORVA_PIXTYPE_MONO8, INT_MAX, INT_MAX, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CPixmill::CalculateImageSize(static_cast<int>(c.format), c.w, c.h), c.expected) << c.name;
}

TEST(NumberOfCanals, CountsAsTheClassDoes) {
  struct Case {
    unsigned format;
    int canals;
  } cases[] = {
      {KORVA_PIXTYPE_YUV422_PACKED, 2}, {KORVA_PIXTYPE_MONO8, 1},        {KORVA_PIXTYPE_MONO12_PACKED, 1},
      {KORVA_PIXTYPE_BAYBG12, 1},       {KORVA_PIXTYPE_RGB16_PLANAR, 1}, {KORVA_PIXTYPE_RGB8_PACKED, 3},
      {KORVA_PIXTYPE_RGB10V2_PACKED, 3}, {KORVA_PIXTYPE_YUV444_PACKED, 3}, {KORVA_PIXTYPE_MONO8_LUT, 0},
      {KORVA_PIXTYPE_MONO12_LUT, 0},    {KORVA_PIXTYPE_MONO14, 0},       {KORVA_PIXTYPE_YUV411_PACKED, 0},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CPixmill::NumberOfCanals(static_cast<int>(c.format)), c.canals) << std::hex << c.format;
}

}  // namespace
