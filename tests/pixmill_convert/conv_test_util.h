// Small helpers for the converter tests: synthetic images of any format in
// the table, run through an image object's doTransform, and a model of what
// each conversion writes, derived from the pixel layouts themselves.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "pixmill/image/Pixmill.h"

namespace convtest {

constexpr unsigned kFill = 0xCD;  // destination bytes before a conversion

inline long imageBytes(unsigned fmt, int w, int h) { return CPixmill::CalculateImageSize(fmt, w, h); }

// Byte offset of pixel (x, y) in plane 0 of a full-frame image, as the view
// addresses it (packed formats truncate).
inline double bytesPerPlanePixel(unsigned fmt) {
  if (fmt == KORVA_PIXTYPE_RGB8_PLANAR) return 1.0;
  if (fmt == KORVA_PIXTYPE_RGB10_PLANAR || fmt == KORVA_PIXTYPE_RGB12_PLANAR || fmt == KORVA_PIXTYPE_RGB16_PLANAR)
    return 2.0;
  const sPixelFormatRow* row = FindPixelFormatRow(fmt);
  return row ? row->bytesPerPixel : 0.0;
}
inline long pixelOffset(unsigned fmt, int w, int x, int y) {
  return static_cast<long>((static_cast<long>(y) * w + x) * bytesPerPlanePixel(fmt));
}

// An image object holding a copy of the given bytes as its image data.
inline std::unique_ptr<CPixmill> makeImage(unsigned fmt, int w, int h, const std::vector<uint8_t>& bytes) {
  auto img = std::make_unique<CPixmill>();
  img->setSize(w, h);
  img->setPixelFormat(static_cast<int>(fmt));
  const int n = static_cast<int>(bytes.size());
  img->allocateBuffer(n);
  unsigned char* p = nullptr;
  img->getBuffer(&p);
  if (p && n > 0) {
    std::memcpy(p, bytes.data(), bytes.size());
    img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, n, 0, n);
  }
  img->setState(KORVA_IMAGESTATUS_GOOD);
  return img;
}

// Converts through doTransform into a destination prefilled with kFill;
// returns doTransform's result.
inline int transform(CPixmill& img, unsigned dst, int w, int h, std::vector<uint8_t>* out) {
  out->assign(static_cast<size_t>(imageBytes(dst, w, h)), static_cast<uint8_t>(kFill));
  if (img.setDestinationPixelFormat(static_cast<int>(dst)) != 1) return -100;
  return img.doTransform(out->data(), static_cast<int>(out->size()));
}

inline int convert(unsigned src, unsigned dst, int w, int h, const std::vector<uint8_t>& bytes,
                   std::vector<uint8_t>* out) {
  auto img = makeImage(src, w, h, bytes);
  return transform(*img, dst, w, h, out);
}

inline void putWord(std::vector<uint8_t>& b, long off, unsigned v) {
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline unsigned getWord(const std::vector<uint8_t>& b, long off) { return b[off] | (unsigned(b[off + 1]) << 8); }

}  // namespace convtest
