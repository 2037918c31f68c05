// The pixel-format table: the one description of the 39 formats pixmill
// knows.  Converters, the image object and the tests all read it from here.
//
// kPixelFormatRows is the static description, in the order the image builds
// its own table from it.  Each image keeps its own CPixelFormatTable because
// a row carries a pointer to that image's converter for the format.
#ifndef PIXMILL_IMAGE_PIXELFORMAT_H
#define PIXMILL_IMAGE_PIXELFORMAT_H

#include <cstddef>
#include <map>
#include <vector>

#include "host/korva_types.h"

class CPixmillConv;

// Which of the image's embedded converters reads a source format.
enum ePixmillConverterKind {
  PIXMILL_CONV_NONE = 0,
  PIXMILL_CONV_MONO,
  PIXMILL_CONV_DEMOSAIC,
  PIXMILL_CONV_RGB,
  PIXMILL_CONV_RGBPLANAR,
  PIXMILL_CONV_YUV,
};

// One row of an image's table.  Copied member-wise.
struct sPixelFormatNode {
  char name[64];                      // the constant's name, stored only
  std::vector<unsigned> destinations;  // formats this one converts into; [0] is itself
  int iSignificantBits;               // per channel: 8, 10, 12, 14 or 16
  int iBitsPerPixel;                  // bits one pixel occupies in the buffer
  double dBytesPerPixel;              // 1.5 for the 12-bit packed formats
  CPixmillConv* pConverter;           // the image's converter for this source, or null

  sPixelFormatNode();
};

// Static description of one format.  further[] lists the destinations after
// the format itself and ends at the first 0.
struct sPixelFormatRow {
  const char* name;
  unsigned code;
  int significantBits;
  int bitsPerPixel;
  double bytesPerPixel;
  ePixmillConverterKind converter;
  unsigned further[10];
};

constexpr std::size_t kPixelFormatCount = 39;
extern const sPixelFormatRow kPixelFormatRows[kPixelFormatCount];

// Row of the static description, or null for a code without one.
const sPixelFormatRow* FindPixelFormatRow(unsigned code);

// An image's row built from the static description: name, destinations (the
// format itself first) and sizes.  The converter is the image's to set.
sPixelFormatNode MakePixelFormatNode(const sPixelFormatRow& row);

// The table an image owns: rows keyed by format code.  A code without a row
// reads as an empty row (no name, no destinations, zero sizes, no converter);
// lookups never insert.
class CPixelFormatTable {
 public:
  void Add(unsigned code, const sPixelFormatNode& node) { mRows[code] = node; }
  const sPixelFormatNode& Lookup(unsigned code) const;
  bool Has(unsigned code) const { return mRows.count(code) != 0; }
  std::size_t Size() const { return mRows.size(); }
  const std::map<unsigned, sPixelFormatNode>& Rows() const { return mRows; }

 private:
  std::map<unsigned, sPixelFormatNode> mRows;
};

// Bytes of a full image of this format (no chunks), from the code alone:
// bits 16..23 choose 1.0, 1.5 (the three 12-bit packed formats), 2.0, 3.0, 4.0
// or 6.0 bytes per pixel; an unknown width gives 0.  Computed exactly in 64
// bits and truncated.  Answers -1 ("no size") for format 0, a negative width
// or height, and a size beyond the int range.
int PixmillCalculateImageSize(int format, int width, int height);

// Largest sample value for a number of significant bits; anything not listed
// (8 included) is treated as 8 bits.  The look-up tables and the demosaic
// driver share this rule.
int MaxForBits(int bits);

#endif  // PIXMILL_IMAGE_PIXELFORMAT_H
