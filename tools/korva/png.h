// PNG output of converted images.
#pragma once

#include <cstdint>
#include <string>

namespace korvatool {

// The PNG layouts korva writes: 8-bit grey, 16-bit grey (samples given in
// host order), 8-bit RGB and RGBA.  BGR input is reordered while writing.
enum class PngLayout { Gray8, Gray16, Rgb8, Bgr8, Rgba8, Bgra8 };

// Writes rows of `stride` bytes; false with *error set on failure.
bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, size_t stride,
              PngLayout layout, std::string* error);

}  // namespace korvatool
