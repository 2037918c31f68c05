// PNG writing through libpng.
#include "tools/korva/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korvatool {

namespace {
// The libpng colour type and bit depth for one layout, plus the row shape writePng uses: channels
// times bytesPerSample bytes per pixel, and whether bytes 0 and 2 of each pixel are exchanged.
struct Format {
  int colorType;
  int bitDepth;
  int channels;
  int bytesPerSample;
  bool swapRedBlue;
};

Format formatOf(PngLayout layout) {
  switch (layout) {
    case PngLayout::Gray8: return {PNG_COLOR_TYPE_GRAY, 8, 1, 1, false};
    case PngLayout::Gray16: return {PNG_COLOR_TYPE_GRAY, 16, 1, 2, false};
    case PngLayout::Rgb8: return {PNG_COLOR_TYPE_RGB, 8, 3, 1, false};
    case PngLayout::Bgr8: return {PNG_COLOR_TYPE_RGB, 8, 3, 1, true};
    case PngLayout::Rgba8: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 1, false};
    case PngLayout::Bgra8: return {PNG_COLOR_TYPE_RGB_ALPHA, 8, 4, 1, true};
  }
  // A value outside the enum falls back to 8-bit grey, so writePng then sizes rows at one byte per
  // pixel.
  return {PNG_COLOR_TYPE_GRAY, 8, 1, 1, false};
}

// libpng reports errors by longjmp: everything it must free is set up
// before and released after, so nothing with a destructor lives in between.
bool writeRows(FILE* f, const Format& fmt, int width, int height, std::vector<png_bytep>& rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng jumps back here on any error raised by the calls below, so both structs are freed and
  // the caller gets false, with the FILE still open for it to close.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), fmt.bitDepth,
               fmt.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  // Uses the height given to png_set_IHDR, so rows must hold that many row pointers.
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}
}  // namespace

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, size_t stride,
              PngLayout layout, std::string* error) {
  const Format fmt = formatOf(layout);
  if (!pixels || width <= 0 || height <= 0) {
    if (error) *error = "empty image";
    return false;
  }
  // For example, width 3 in Bgra8 gives 3 × 4 × 1 = 12 bytes; a larger stride is allowed, and the
  // padding past rowBytes is never copied.
  const size_t rowBytes = static_cast<size_t>(width) * fmt.channels * fmt.bytesPerSample;
  if (stride < rowBytes) {
    if (error) *error = "image rows shorter than its width";
    return false;
  }
  // PNG wants samples big-endian and in RGB order: work on a copy.
  std::vector<uint8_t> copy(rowBytes * static_cast<size_t>(height));
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = copy.data() + rowBytes * static_cast<size_t>(y);
    std::memcpy(dst, pixels + stride * static_cast<size_t>(y), rowBytes);
    if (fmt.bytesPerSample == 2)
      for (size_t i = 0; i + 1 < rowBytes; i += 2) std::swap(dst[i], dst[i + 1]);
    if (fmt.swapRedBlue)
      for (size_t i = 0; i + 2 < rowBytes; i += static_cast<size_t>(fmt.channels)) std::swap(dst[i], dst[i + 2]);
    rows[static_cast<size_t>(y)] = dst;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  // The system's reason (a full disk, a quota) is what the user needs to see.
  errno = 0;
  // Short-circuits, so fflush runs only after libpng finished, and ferror catches a write error
  // that fflush did not report.
  bool ok = writeRows(f, fmt, width, height, rows) && std::fflush(f) == 0 && !std::ferror(f);
  int reason = errno;
  // A close failure replaces the reason only when everything before it succeeded, so the first
  // failure is the one reported.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) {
    if (error) *error = reason ? std::strerror(reason) : "the PNG encoder failed";
    // Removes the partial file, so a failed write leaves no truncated PNG.
    std::remove(path.c_str());
  }
  return ok;
}

}  // namespace korvatool
