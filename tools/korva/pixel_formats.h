// The camera pixel formats korva knows by name, and what it can do with each
// without the image plug-in: its kind (grey, raw Bayer mosaic, colour), its
// significant bits, and whether its samples can be written as they are.
#pragma once

#include <cstdint>
#include <string>

namespace korvatool {

enum class PixelKind { Mono, Bayer, Colour };

struct PixelFormatInfo {
  uint32_t code;
  const char* name;        // the GenICam name
  PixelKind kind;
  int bits;                // significant bits per sample
  int rawBytes;            // bytes per sample when one sample per pixel (1 or 2), 0 when not
};

// The row for a code, null for a code korva does not know.
const PixelFormatInfo* pixelFormatInfo(uint32_t code);
// The GenICam name, or the code in hex for an unknown one.
std::string pixelFormatName(uint32_t code);

}  // namespace korvatool
