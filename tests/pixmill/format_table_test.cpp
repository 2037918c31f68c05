// The pixel-format table: every row checked against the rules the converters
// and the size functions rely on, and the image's own copy of it.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pixmill/image/Pixmill.h"

namespace {

// Walks the static table and checks each row's code, sizes, colour group and destination list
// against one another.
TEST(PixelFormatTable, EveryRowIsConsistent) {
  std::set<unsigned> codes;
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    SCOPED_TRACE(row.name);
    // A code seen twice fails here. The count check at the end catches the same fault from the
    // other side.
    EXPECT_TRUE(codes.insert(row.code).second) << "duplicate code";
    // Bits 16..23 of the code are the bits a pixel occupies.
    EXPECT_EQ(static_cast<int>((row.code >> 16) & 0xFF), row.bitsPerPixel);
    EXPECT_DOUBLE_EQ(row.bytesPerPixel, row.bitsPerPixel / 8.0);
    // Bits 24..27 hold the colour group. In the expected table, mono and Bayer rows carry 1 and
    // RGB and YUV rows carry 2. The 8 in the top nibble of the LUT codes lies outside this mask.
    const unsigned colour = row.code & 0x0F000000u;
    EXPECT_TRUE(colour == 0x01000000u || colour == 0x02000000u);
    // The allowed significant bit depths are exactly those that HistogramLimits is tested with.
    EXPECT_TRUE(row.significantBits == 8 || row.significantBits == 10 || row.significantBits == 12 ||
                row.significantBits == 14 || row.significantBits == 16);
    EXPECT_LE(row.significantBits, row.bitsPerPixel);
    // Size from the code alone agrees with the row's bytes per pixel.
    EXPECT_EQ(PixmillCalculateImageSize(static_cast<int>(row.code), 64, 10),
              static_cast<int>(64 * row.bytesPerPixel * 10));
    // Every destination is itself a format with a row.
    for (unsigned f : row.further) {
      // A zero ends the fixed-size destination list early.
      if (f == 0) break;
      EXPECT_NE(FindPixelFormatRow(f), nullptr) << std::hex << f;
      // A row never names itself here. The image's own node adds the format in front of this list,
      // as the test below shows.
      EXPECT_NE(f, row.code);
    }
    // The lookup must return this very row, not an equal copy.
    EXPECT_EQ(FindPixelFormatRow(row.code), &row);
  }
  EXPECT_EQ(codes.size(), kPixelFormatCount);
}

// The 39 rows as the image must hold them, written out in full: name, code,
// significant bits, bits and bytes per pixel, the converter that reads the
// format and the destinations after the format itself (names without the
// "KORVA_PIXTYPE_" prefix, in list order).  Like rows differ on purpose in
// places (the BG Bayer rows offer only themselves, MONO16 offers neither
// MONO12 nor MONO14, BGR8 does not offer RGB8), so every row is compared.
struct ExpectedFormatRow {
  // One row as written out by hand, kept apart from the production constants.
  const char* name;
  unsigned code;
  int significantBits;
  int bitsPerPixel;
  double bytesPerPixel;
  const char* converter;  // "Mono", "Demosaic", "RGB", "RGBPlanar", "YUV" or "none"
  const char* further;    // ", "-separated; empty for none
};

// The order of these rows must match the static table's order, which is checked row by row below.
const ExpectedFormatRow kExpectedRows[] = {
      {"KORVA_PIXTYPE_MONO8", 0x01080001, 8, 8, 1.0, "Mono", ""},
      {"KORVA_PIXTYPE_MONO8_LUT", 0x81080001, 8, 8, 1.0, "Mono", ""},
      {"KORVA_PIXTYPE_MONO8_SIGNED", 0x01080002, 8, 8, 1.0, "Mono", ""},
      {"KORVA_PIXTYPE_MONO10", 0x01100003, 10, 16, 2.0, "Mono", "MONO8"},
      {"KORVA_PIXTYPE_MONO10_PACKED", 0x010C0004, 10, 12, 1.5, "Mono", "MONO8, MONO10"},
      {"KORVA_PIXTYPE_MONO12", 0x01100005, 12, 16, 2.0, "Mono", "MONO8, MONO10"},
      {"KORVA_PIXTYPE_MONO12_LUT", 0x81100005, 12, 16, 2.0, "Mono", "MONO8, MONO10"},
      {"KORVA_PIXTYPE_MONO12_PACKED", 0x010C0006, 12, 12, 1.5, "Mono", "MONO8, MONO12"},
      {"KORVA_PIXTYPE_MONO16", 0x01100007, 16, 16, 2.0, "Mono", "MONO8, MONO10"},
      {"KORVA_PIXTYPE_BAYGR8", 0x01080008, 8, 8, 1.0, "Demosaic", "RGB8_PACKED, RGB8_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYRG8", 0x01080009, 8, 8, 1.0, "Demosaic", "RGB8_PACKED, RGB8_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYGB8", 0x0108000A, 8, 8, 1.0, "Demosaic", "RGB8_PACKED, RGB8_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYBG8", 0x0108000B, 8, 8, 1.0, "Demosaic", ""},
      {"KORVA_PIXTYPE_BAYGR10", 0x0110000C, 10, 16, 2.0, "Demosaic", "BAYGR8, RGB8_PACKED, BGR8_PACKED, RGB10_PACKED, RGB8_PLANAR, RGB10_PLANAR"},
      {"KORVA_PIXTYPE_BAYRG10", 0x0110000D, 10, 16, 2.0, "Demosaic", "BAYRG8, RGB8_PACKED, BGR8_PACKED, RGB10_PACKED, RGB8_PLANAR, RGB10_PLANAR"},
      {"KORVA_PIXTYPE_BAYGB10", 0x0110000E, 10, 16, 2.0, "Demosaic", "BAYGB8, RGB8_PACKED, BGR8_PACKED, RGB10_PACKED, RGB8_PLANAR, RGB10_PLANAR"},
      {"KORVA_PIXTYPE_BAYBG10", 0x0110000F, 10, 16, 2.0, "Demosaic", ""},
      {"KORVA_PIXTYPE_BAYGR12", 0x01100010, 12, 16, 2.0, "Demosaic", "BAYGR8, BAYGR10, RGB8_PACKED, RGB10_PACKED, RGB12_PACKED, RGB8_PLANAR, RGB10_PLANAR, RGB12_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYRG12", 0x01100011, 12, 16, 2.0, "Demosaic", "BAYRG8, BAYRG10, RGB8_PACKED, RGB10_PACKED, RGB12_PACKED, RGB8_PLANAR, RGB10_PLANAR, RGB12_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYGB12", 0x01100012, 12, 16, 2.0, "Demosaic", "BAYGB8, BAYGB10, RGB8_PACKED, RGB10_PACKED, RGB12_PACKED, RGB8_PLANAR, RGB10_PLANAR, RGB12_PLANAR, BGR8_PACKED"},
      {"KORVA_PIXTYPE_BAYBG12", 0x01100013, 12, 16, 2.0, "Demosaic", ""},
      {"KORVA_PIXTYPE_RGB8_PACKED", 0x02180014, 8, 24, 3.0, "RGB", "RGBA8_PACKED, BGR8_PACKED, BGRA8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_BGR8_PACKED", 0x02180015, 8, 24, 3.0, "RGB", "RGBA8_PACKED, BGRA8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_RGBA8_PACKED", 0x02200016, 8, 32, 4.0, "RGB", "RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_BGRA8_PACKED", 0x02200017, 8, 32, 4.0, "RGB", "RGB8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_RGB10_PACKED", 0x02300018, 10, 48, 6.0, "RGB", "BGR10_PACKED, RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_BGR10_PACKED", 0x02300019, 10, 48, 6.0, "RGB", "RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_RGB12_PACKED", 0x0230001A, 12, 48, 6.0, "RGB", "RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_BGR12_PACKED", 0x0230001B, 12, 48, 6.0, "RGB", "RGB10_PACKED, RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_RGB10V1_PACKED", 0x0220001C, 10, 32, 4.0, "none", ""},
      {"KORVA_PIXTYPE_RGB10V2_PACKED", 0x0220001D, 10, 32, 4.0, "none", ""},
      {"KORVA_PIXTYPE_YUV411_PACKED", 0x020C001E, 8, 12, 1.5, "YUV", "RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_YUV422_PACKED", 0x0210001F, 8, 16, 2.0, "YUV", "RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_YUV444_PACKED", 0x02180020, 8, 24, 3.0, "YUV", "RGBA8_PACKED, RGB8_PACKED, BGRA8_PACKED, BGR8_PACKED, MONO8"},
      {"KORVA_PIXTYPE_RGB8_PLANAR", 0x02180021, 8, 24, 3.0, "RGBPlanar", ""},
      {"KORVA_PIXTYPE_RGB10_PLANAR", 0x02300022, 10, 48, 6.0, "RGBPlanar", "RGB8_PLANAR"},
      {"KORVA_PIXTYPE_RGB12_PLANAR", 0x02300023, 12, 48, 6.0, "RGBPlanar", "RGB8_PLANAR, RGB10_PLANAR"},
      {"KORVA_PIXTYPE_RGB16_PLANAR", 0x02300024, 16, 48, 6.0, "none", "RGB8_PLANAR, RGB10_PLANAR, RGB12_PLANAR"},
      {"KORVA_PIXTYPE_MONO14", 0x01100025, 14, 16, 2.0, "Mono", "MONO8, MONO10, MONO12"},
};

// Splits on ", ". An empty text gives no names, and "MONO8, MONO10" gives "MONO8" and "MONO10".
std::vector<std::string> SplitNames(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t comma = text.find(", ", at);
    if (comma == std::string::npos) comma = text.size();
    out.push_back(text.substr(at, comma - at));
    // Steps past the two-character separator. After the last name this lands at or beyond the end
    // and stops the loop.
    at = comma + 2;
  }
  return out;
}

// Code of a destination named in the expected table, looked up in that same
// table so that the production constants are not the source of the answer.
unsigned ExpectedCode(const std::string& shortName) {
  const std::string full = "KORVA_PIXTYPE_" + shortName;
  for (const ExpectedFormatRow& row : kExpectedRows)
    if (full == row.name) return row.code;
  // The failure does not stop the test. The 0 returned then also fails the destination comparison
  // of that row.
  ADD_FAILURE() << "destination not in the table: " << shortName;
  return 0;
}

TEST(PixelFormatTable, EveryRowAsTheImageHoldsIt) {
  auto img = std::make_unique<CPixmill>();
  const CPixelFormatTable& table = img->PixelFormatTable();
  // Maps the converter names used in the table to the image's own converter members; "none" stands
  // for no converter.
  const std::map<std::string, CPixmillConv*> converters = {
      {"Mono", &img->mConvMono}, {"Demosaic", &img->mConvDemosaic},   {"RGB", &img->mConvRGB},
      {"RGBPlanar", &img->mConvRGBPlanar}, {"YUV", &img->mConvYUV}, {"none", nullptr}};

  // Fatal, because the loop indexes the static table with the same positions.
  ASSERT_EQ(std::size(kExpectedRows), 39u);
  EXPECT_EQ(table.Size(), std::size(kExpectedRows));
  for (std::size_t i = 0; i < std::size(kExpectedRows); ++i) {
    const ExpectedFormatRow& want = kExpectedRows[i];
    SCOPED_TRACE(want.name);
    // The static description keeps the order the image adds its rows in.
    EXPECT_EQ(kPixelFormatRows[i].code, want.code) << "row " << i + 1;

    ASSERT_TRUE(table.Has(want.code));
    // Both Has and Lookup must agree before any field is compared.
    const sPixelFormatNode& node = table.Lookup(want.code);
    EXPECT_STREQ(node.name, want.name);
    EXPECT_EQ(node.iSignificantBits, want.significantBits);
    EXPECT_EQ(node.iBitsPerPixel, want.bitsPerPixel);
    EXPECT_DOUBLE_EQ(node.dBytesPerPixel, want.bytesPerPixel);
    ASSERT_EQ(converters.count(want.converter), 1u) << want.converter;
    EXPECT_EQ(node.pConverter, converters.at(want.converter));

    // The image's list starts with the format itself, followed by the static destinations in their
    // order.
    std::vector<unsigned> destinations = {want.code};
    for (const std::string& name : SplitNames(want.further)) destinations.push_back(ExpectedCode(name));
    EXPECT_EQ(node.destinations, destinations);
  }
}

// Each code is added the first time it appears while walking each row's own code and then its
// destinations. BAYGR8 therefore brings RGB8_PACKED, RGB8_PLANAR and BGR8_PACKED in before BAYRG8.
// Destinations already met, such as MONO8 from MONO10, add nothing.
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
  // Duplicates are skipped, so adding codes already present changes neither the content nor the
  // order.
  img->AddSupportedPixelFormats(&present);
  img->AddSupportedPixelFormats(&none);
  EXPECT_EQ(img->SupportedFormats(), expected);
}

TEST(PixelFormatTable, UnknownCodeReadsAsEmptyRowAndInsertsNothing) {
  auto img = std::make_unique<CPixmill>();
  const CPixelFormatTable& t = img->PixelFormatTable();
  // Looks up the unknown code twice. A lookup that inserted a row would show up in the size check
  // below.
  for (int i = 0; i < 2; ++i) {
    const sPixelFormatNode& row = t.Lookup(0x01080099u);
    EXPECT_TRUE(row.destinations.empty());
    EXPECT_EQ(row.pConverter, nullptr);
    EXPECT_EQ(row.iSignificantBits, 0);
    EXPECT_EQ(row.dBytesPerPixel, 0.0);
    EXPECT_STREQ(row.name, "");
  }
  // The table still holds exactly the static rows.
  EXPECT_EQ(t.Size(), kPixelFormatCount);
}

// The size comes from the bit field of the code, even for codes without a row. Rounding happens
// once on the whole area: 3 x 3 at 1.5 bytes is 13.5, giving 13 and not 3 rows of 4. -1 means no
// size (format 0, a negative side, or a product beyond int), which is kept apart from a real 0.
// For example, MONO16 at INT_MAX / 2 + 1 wide needs INT_MAX + 1 bytes.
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
  // The width and height are passed as given; the format is cast to int, as the function takes it.
  for (const Case& c : cases)
    EXPECT_EQ(CPixmill::CalculateImageSize(static_cast<int>(c.format), c.w, c.h), c.expected) << c.name;
}

// Pins the counts the class returns per format, including the formats for which it returns 0.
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
