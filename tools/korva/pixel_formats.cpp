// Pixel format names and kinds.
#include "tools/korva/pixel_formats.h"

#include <cstdio>

#include "host/korva_types.h"

namespace korvatool {

namespace {
using K = PixelKind;
// The table is searched in order. rawBytes is 1 for 8-bit one-sample formats and 2 for unpacked
// 10- to 16-bit ones; for example, Mono12 keeps 12 significant bits in 2 bytes. Packed, planar,
// YUV and RGB formats, and Mono8Signed, have rawBytes 0, so their samples are not written as they
// are.
const PixelFormatInfo kFormats[] = {
    {KORVA_PIXTYPE_MONO8, "Mono8", K::Mono, 8, 1},
    {KORVA_PIXTYPE_MONO8_LUT, "Mono8 (look-up table)", K::Mono, 8, 1},
    {KORVA_PIXTYPE_MONO8_SIGNED, "Mono8Signed", K::Mono, 8, 0},
    {KORVA_PIXTYPE_MONO10, "Mono10", K::Mono, 10, 2},
    {KORVA_PIXTYPE_MONO10_PACKED, "Mono10Packed", K::Mono, 10, 0},
    {KORVA_PIXTYPE_MONO12, "Mono12", K::Mono, 12, 2},
    {KORVA_PIXTYPE_MONO12_LUT, "Mono12 (look-up table)", K::Mono, 12, 2},
    {KORVA_PIXTYPE_MONO12_PACKED, "Mono12Packed", K::Mono, 12, 0},
    {KORVA_PIXTYPE_MONO14, "Mono14", K::Mono, 14, 2},
    {KORVA_PIXTYPE_MONO16, "Mono16", K::Mono, 16, 2},
    {KORVA_PIXTYPE_BAYGR8, "BayerGR8", K::Bayer, 8, 1},
    {KORVA_PIXTYPE_BAYRG8, "BayerRG8", K::Bayer, 8, 1},
    {KORVA_PIXTYPE_BAYGB8, "BayerGB8", K::Bayer, 8, 1},
    {KORVA_PIXTYPE_BAYBG8, "BayerBG8", K::Bayer, 8, 1},
    {KORVA_PIXTYPE_BAYGR10, "BayerGR10", K::Bayer, 10, 2},
    {KORVA_PIXTYPE_BAYRG10, "BayerRG10", K::Bayer, 10, 2},
    {KORVA_PIXTYPE_BAYGB10, "BayerGB10", K::Bayer, 10, 2},
    {KORVA_PIXTYPE_BAYBG10, "BayerBG10", K::Bayer, 10, 2},
    {KORVA_PIXTYPE_BAYGR12, "BayerGR12", K::Bayer, 12, 2},
    {KORVA_PIXTYPE_BAYRG12, "BayerRG12", K::Bayer, 12, 2},
    {KORVA_PIXTYPE_BAYGB12, "BayerGB12", K::Bayer, 12, 2},
    {KORVA_PIXTYPE_BAYBG12, "BayerBG12", K::Bayer, 12, 2},
    {KORVA_PIXTYPE_RGB8_PACKED, "RGB8Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_BGR8_PACKED, "BGR8Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_RGBA8_PACKED, "RGBA8Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_BGRA8_PACKED, "BGRA8Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_RGB10_PACKED, "RGB10Packed", K::Colour, 10, 0},
    {KORVA_PIXTYPE_BGR10_PACKED, "BGR10Packed", K::Colour, 10, 0},
    {KORVA_PIXTYPE_RGB12_PACKED, "RGB12Packed", K::Colour, 12, 0},
    {KORVA_PIXTYPE_BGR12_PACKED, "BGR12Packed", K::Colour, 12, 0},
    {KORVA_PIXTYPE_RGB10V1_PACKED, "RGB10V1Packed", K::Colour, 10, 0},
    {KORVA_PIXTYPE_RGB10V2_PACKED, "RGB10V2Packed", K::Colour, 10, 0},
    {KORVA_PIXTYPE_YUV411_PACKED, "YUV411Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_YUV422_PACKED, "YUV422Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_YUV444_PACKED, "YUV444Packed", K::Colour, 8, 0},
    {KORVA_PIXTYPE_RGB8_PLANAR, "RGB8Planar", K::Colour, 8, 0},
    {KORVA_PIXTYPE_RGB10_PLANAR, "RGB10Planar", K::Colour, 10, 0},
    {KORVA_PIXTYPE_RGB12_PLANAR, "RGB12Planar", K::Colour, 12, 0},
    {KORVA_PIXTYPE_RGB16_PLANAR, "RGB16Planar", K::Colour, 16, 0},
};
}  // namespace

// Linear scan that returns the first row whose code matches, or null when none does.
const PixelFormatInfo* pixelFormatInfo(uint32_t code) {
  for (const PixelFormatInfo& f : kFormats)
    if (f.code == code) return &f;
  return nullptr;
}

// An unknown code falls back to hex. %08X pads to eight digits, so 0x12345 gives "pixel format
// 0x00012345", 24 bytes with the terminator, well within the 32-byte buffer.
std::string pixelFormatName(uint32_t code) {
  if (const PixelFormatInfo* f = pixelFormatInfo(code)) return f->name;
  char text[32];
  std::snprintf(text, sizeof text, "pixel format 0x%08X", code);
  return text;
}

}  // namespace korvatool
