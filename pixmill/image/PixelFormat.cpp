/*
 * Holds the static description of every pixel format the module handles, and the helpers that turn
 * it into an image's own rows. FindPixelFormatRow searches the array by code. MakePixelFormatNode
 * copies one row into a node whose destination list starts with the format itself.
 * CPixelFormatTable::Lookup answers one shared empty node for codes an image never added.
 * PixmillCalculateImageSize derives a buffer size from the code's bit field alone, without the
 * table, and MaxForBits gives the top sample value used when look-up tables are built.
 */
#include "pixmill/image/PixelFormat.h"

#include <climits>
#include <cstdint>
#include <cstdio>

// PF only shortens the code constants inside the array; it is undefined right after it, so the
// name does not reach later code.
#define PF(x) KORVA_PIXTYPE_##x

// The order is the order the image adds the rows, which also fixes the order
// of its supported-destination list.  Some like rows differ on purpose and
// stand as listed: the BG Bayer rows offer only themselves, MONO16 offers
// neither MONO12 nor MONO14, BGR8 does not offer RGB8.
const sPixelFormatRow kPixelFormatRows[kPixelFormatCount] = {
    {"KORVA_PIXTYPE_MONO8", PF(MONO8), 8, 8, 1.0, PIXMILL_CONV_MONO, {0}},
    {"KORVA_PIXTYPE_MONO8_LUT", PF(MONO8_LUT), 8, 8, 1.0, PIXMILL_CONV_MONO, {0}},
    {"KORVA_PIXTYPE_MONO8_SIGNED", PF(MONO8_SIGNED), 8, 8, 1.0, PIXMILL_CONV_MONO, {0}},
    {"KORVA_PIXTYPE_MONO10", PF(MONO10), 10, 16, 2.0, PIXMILL_CONV_MONO, {PF(MONO8)}},
    {"KORVA_PIXTYPE_MONO10_PACKED", PF(MONO10_PACKED), 10, 12, 1.5, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO10)}},
    {"KORVA_PIXTYPE_MONO12", PF(MONO12), 12, 16, 2.0, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO10)}},
    {"KORVA_PIXTYPE_MONO12_LUT", PF(MONO12_LUT), 12, 16, 2.0, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO10)}},
    {"KORVA_PIXTYPE_MONO12_PACKED", PF(MONO12_PACKED), 12, 12, 1.5, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO12)}},
    {"KORVA_PIXTYPE_MONO16", PF(MONO16), 16, 16, 2.0, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO10)}},
    {"KORVA_PIXTYPE_BAYGR8", PF(BAYGR8), 8, 8, 1.0, PIXMILL_CONV_DEMOSAIC,
     {PF(RGB8_PACKED), PF(RGB8_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYRG8", PF(BAYRG8), 8, 8, 1.0, PIXMILL_CONV_DEMOSAIC,
     {PF(RGB8_PACKED), PF(RGB8_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYGB8", PF(BAYGB8), 8, 8, 1.0, PIXMILL_CONV_DEMOSAIC,
     {PF(RGB8_PACKED), PF(RGB8_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYBG8", PF(BAYBG8), 8, 8, 1.0, PIXMILL_CONV_DEMOSAIC, {0}},
    {"KORVA_PIXTYPE_BAYGR10", PF(BAYGR10), 10, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYGR8), PF(RGB8_PACKED), PF(BGR8_PACKED), PF(RGB10_PACKED), PF(RGB8_PLANAR), PF(RGB10_PLANAR)}},
    {"KORVA_PIXTYPE_BAYRG10", PF(BAYRG10), 10, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYRG8), PF(RGB8_PACKED), PF(BGR8_PACKED), PF(RGB10_PACKED), PF(RGB8_PLANAR), PF(RGB10_PLANAR)}},
    {"KORVA_PIXTYPE_BAYGB10", PF(BAYGB10), 10, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYGB8), PF(RGB8_PACKED), PF(BGR8_PACKED), PF(RGB10_PACKED), PF(RGB8_PLANAR), PF(RGB10_PLANAR)}},
    {"KORVA_PIXTYPE_BAYBG10", PF(BAYBG10), 10, 16, 2.0, PIXMILL_CONV_DEMOSAIC, {0}},
    {"KORVA_PIXTYPE_BAYGR12", PF(BAYGR12), 12, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYGR8), PF(BAYGR10), PF(RGB8_PACKED), PF(RGB10_PACKED), PF(RGB12_PACKED), PF(RGB8_PLANAR),
      PF(RGB10_PLANAR), PF(RGB12_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYRG12", PF(BAYRG12), 12, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYRG8), PF(BAYRG10), PF(RGB8_PACKED), PF(RGB10_PACKED), PF(RGB12_PACKED), PF(RGB8_PLANAR),
      PF(RGB10_PLANAR), PF(RGB12_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYGB12", PF(BAYGB12), 12, 16, 2.0, PIXMILL_CONV_DEMOSAIC,
     {PF(BAYGB8), PF(BAYGB10), PF(RGB8_PACKED), PF(RGB10_PACKED), PF(RGB12_PACKED), PF(RGB8_PLANAR),
      PF(RGB10_PLANAR), PF(RGB12_PLANAR), PF(BGR8_PACKED)}},
    {"KORVA_PIXTYPE_BAYBG12", PF(BAYBG12), 12, 16, 2.0, PIXMILL_CONV_DEMOSAIC, {0}},
    {"KORVA_PIXTYPE_RGB8_PACKED", PF(RGB8_PACKED), 8, 24, 3.0, PIXMILL_CONV_RGB,
     {PF(RGBA8_PACKED), PF(BGR8_PACKED), PF(BGRA8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_BGR8_PACKED", PF(BGR8_PACKED), 8, 24, 3.0, PIXMILL_CONV_RGB,
     {PF(RGBA8_PACKED), PF(BGRA8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_RGBA8_PACKED", PF(RGBA8_PACKED), 8, 32, 4.0, PIXMILL_CONV_RGB,
     {PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_BGRA8_PACKED", PF(BGRA8_PACKED), 8, 32, 4.0, PIXMILL_CONV_RGB,
     {PF(RGB8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_RGB10_PACKED", PF(RGB10_PACKED), 10, 48, 6.0, PIXMILL_CONV_RGB,
     {PF(BGR10_PACKED), PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_BGR10_PACKED", PF(BGR10_PACKED), 10, 48, 6.0, PIXMILL_CONV_RGB,
     {PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_RGB12_PACKED", PF(RGB12_PACKED), 12, 48, 6.0, PIXMILL_CONV_RGB,
     {PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_BGR12_PACKED", PF(BGR12_PACKED), 12, 48, 6.0, PIXMILL_CONV_RGB,
     {PF(RGB10_PACKED), PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_RGB10V1_PACKED", PF(RGB10V1_PACKED), 10, 32, 4.0, PIXMILL_CONV_NONE, {0}},
    {"KORVA_PIXTYPE_RGB10V2_PACKED", PF(RGB10V2_PACKED), 10, 32, 4.0, PIXMILL_CONV_NONE, {0}},
    {"KORVA_PIXTYPE_YUV411_PACKED", PF(YUV411_PACKED), 8, 12, 1.5, PIXMILL_CONV_YUV,
     {PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_YUV422_PACKED", PF(YUV422_PACKED), 8, 16, 2.0, PIXMILL_CONV_YUV,
     {PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_YUV444_PACKED", PF(YUV444_PACKED), 8, 24, 3.0, PIXMILL_CONV_YUV,
     {PF(RGBA8_PACKED), PF(RGB8_PACKED), PF(BGRA8_PACKED), PF(BGR8_PACKED), PF(MONO8)}},
    {"KORVA_PIXTYPE_RGB8_PLANAR", PF(RGB8_PLANAR), 8, 24, 3.0, PIXMILL_CONV_RGBPLANAR, {0}},
    {"KORVA_PIXTYPE_RGB10_PLANAR", PF(RGB10_PLANAR), 10, 48, 6.0, PIXMILL_CONV_RGBPLANAR, {PF(RGB8_PLANAR)}},
    {"KORVA_PIXTYPE_RGB12_PLANAR", PF(RGB12_PLANAR), 12, 48, 6.0, PIXMILL_CONV_RGBPLANAR,
     {PF(RGB8_PLANAR), PF(RGB10_PLANAR)}},
    {"KORVA_PIXTYPE_RGB16_PLANAR", PF(RGB16_PLANAR), 16, 48, 6.0, PIXMILL_CONV_NONE,
     {PF(RGB8_PLANAR), PF(RGB10_PLANAR), PF(RGB12_PLANAR)}},
    {"KORVA_PIXTYPE_MONO14", PF(MONO14), 14, 16, 2.0, PIXMILL_CONV_MONO, {PF(MONO8), PF(MONO10), PF(MONO12)}},
};

#undef PF

// The default node is the empty row that Lookup returns for unknown codes: empty name, no
// destinations, zero sizes and no converter. Callers test destinations.empty() to tell an unknown
// code.
sPixelFormatNode::sPixelFormatNode()
    : name{}, iSignificantBits(0), iBitsPerPixel(0), dBytesPerPixel(0.0), pConverter(nullptr) {}

// Searches linearly in array order and returns the first row whose code matches.
const sPixelFormatRow* FindPixelFormatRow(unsigned code) {
  for (const sPixelFormatRow& row : kPixelFormatRows)
    if (row.code == code) return &row;
  // Null tells the caller that the code has no static description.
  return nullptr;
}

sPixelFormatNode MakePixelFormatNode(const sPixelFormatRow& row) {
  sPixelFormatNode node;
  // snprintf with %s cuts a longer name to 63 characters and always terminates the buffer, so name
  // stays a valid C string.
  std::snprintf(node.name, sizeof(node.name), "%s", row.name);
  // The format itself goes first, so destinations[0] always names the source and a same-format
  // conversion is always offered.
  node.destinations.push_back(row.code);
  // further[] ends at its first 0; a row that filled all ten slots would end at the array bound
  // instead. Example: MONO12_PACKED yields {MONO12_PACKED, MONO8, MONO12}.
  for (unsigned f : row.further) {
    if (f == 0) break;
    node.destinations.push_back(f);
  }
  node.iSignificantBits = row.significantBits;
  node.iBitsPerPixel = row.bitsPerPixel;
  node.dBytesPerPixel = row.bytesPerPixel;
  // pConverter stays null here; the owning image sets it, because each image points at its own
  // converters.
  return node;
}

const sPixelFormatNode& CPixelFormatTable::Lookup(unsigned code) const {
  // A function-local static gives every miss the same default node, so the returned reference
  // stays valid and a lookup never adds a map entry, as operator[] would.
  static const sPixelFormatNode empty;
  auto it = mRows.find(code);
  return it == mRows.end() ? empty : it->second;
}

int PixmillCalculateImageSize(int format, int width, int height) {
  // -1 means "no size". A width or height of 0 is accepted and gives 0 bytes.
  if (format == 0 || width < 0 || height < 0) return -1;
  const unsigned code = static_cast<unsigned>(format);
  // Twice the bytes per pixel, so that 1.5 stays an integer.
  int64_t twice;
  // These three formats take 1.5 bytes per pixel, which the bit-count switch below would not give,
  // so they are matched by code first.
  if (code == KORVA_PIXTYPE_MONO10_PACKED || code == KORVA_PIXTYPE_MONO12_PACKED ||
      code == KORVA_PIXTYPE_YUV411_PACKED) {
    twice = 3;
  } else {
    // Bits 16..23 of the code are read as bits per pixel and rounded up to whole bytes. Example:
    // 10, 12 or 16 bits give twice = 4, which is 2 bytes; 20 or 24 bits give 3 bytes.
    switch ((code >> 16) & 0xFF) {
      case 8: twice = 2; break;
      case 10: case 12: case 16: twice = 4; break;
      case 20: case 24: twice = 6; break;
      case 32: twice = 8; break;
      case 36: case 48: twice = 12; break;
      // An unknown bit count gives size 0, not -1; doTransform treats that as failure through its
      // n <= 0 test.
      default: return 0;
    }
  }
  // Both factors are non-negative ints, so the 64-bit product cannot overflow.
  const int64_t pixels = static_cast<int64_t>(width) * height;  // < 2^62
  // Refusing more than INT_MAX pixels keeps pixels * twice below 2^31 * 12, well inside 64 bits.
  if (pixels > INT_MAX) return -1;
  // Example: a 3 x 3 MONO12_PACKED image has 9 pixels, and 9 * 3 / 2 = 13 bytes, with the half
  // byte dropped.
  const int64_t bytes = pixels * twice / 2;  // truncates like the double product did
  return bytes > INT_MAX ? -1 : static_cast<int>(bytes);
}

// Gives 2^bits - 1 for the listed counts. Any other count, 8 included and also the 0 of an empty
// row, falls back to 255.
int MaxForBits(int bits) {
  switch (bits) {
    case 10: return 1023;
    case 12: return 4095;
    case 14: return 16383;
    case 16: return 65535;
    default: return 255;
  }
}
