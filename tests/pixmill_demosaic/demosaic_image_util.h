// Image objects holding Bayer mosaics, converted through doTransform.
#ifndef TESTS_PIXMILL_DEMOSAIC_IMAGE_UTIL_H
#define TESTS_PIXMILL_DEMOSAIC_IMAGE_UTIL_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "demosaic_test_util.h"
#include "pixmill/image/Pixmill.h"

namespace demosaic_test {

constexpr uint8_t kFill = 0xCD;  // destination bytes before a conversion

struct BayerFormat {
  const char* name;
  unsigned code8, code10, code12;
  Phase phase;
};
inline const BayerFormat kBayerFormats[4] = {
    {"RG", KORVA_PIXTYPE_BAYRG8, KORVA_PIXTYPE_BAYRG10, KORVA_PIXTYPE_BAYRG12, kPhases[0]},
    {"GR", KORVA_PIXTYPE_BAYGR8, KORVA_PIXTYPE_BAYGR10, KORVA_PIXTYPE_BAYGR12, kPhases[1]},
    {"GB", KORVA_PIXTYPE_BAYGB8, KORVA_PIXTYPE_BAYGB10, KORVA_PIXTYPE_BAYGB12, kPhases[2]},
    {"BG", KORVA_PIXTYPE_BAYBG8, KORVA_PIXTYPE_BAYBG10, KORVA_PIXTYPE_BAYBG12, kPhases[3]},
};

// Little-endian bytes of an 8- or 16-bit sample image.
template <class S>
std::vector<uint8_t> Bytes(const Image<S>& img) {
  std::vector<uint8_t> b(img.px.size() * sizeof(S));
  std::memcpy(b.data(), img.px.data(), b.size());
  return b;
}

// The image chunk starts `offset` bytes into the image's buffer (a camera
// may put it at any byte).
inline std::unique_ptr<CPixmill> MakeImage(unsigned fmt, int w, int h, const std::vector<uint8_t>& bytes,
                                           int offset = 0) {
  auto img = std::make_unique<CPixmill>();
  img->setSize(w, h);
  img->setPixelFormat(int(fmt));
  const int n = int(bytes.size());
  img->allocateBuffer(n + offset);
  unsigned char* p = nullptr;
  img->getBuffer(&p);
  if (p && n > 0) {
    std::memcpy(p + offset, bytes.data(), bytes.size());
    img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, n + offset, offset, n);
  }
  img->setState(KORVA_IMAGESTATUS_GOOD);
  return img;
}

template <class S>
std::unique_ptr<CPixmill> MakeBayer(unsigned fmt, const Image<S>& mosaic) {
  return MakeImage(fmt, mosaic.w, mosaic.h, Bytes(mosaic));
}

// Converts into a buffer prefilled with kFill; doTransform's result.  The
// destination starts `offset` bytes into the storage behind *out (whose
// result holds only the destination's own bytes).
inline int Transform(CPixmill& img, unsigned dst, std::vector<uint8_t>* out, int offset = 0) {
  int w = 0, h = 0;
  img.getSize(&w, &h);
  const size_t n = size_t(CPixmill::CalculateImageSize(int(dst), w, h));
  std::vector<uint8_t> store(n + offset, kFill);
  const int rc = img.setDestinationPixelFormat(int(dst)) != 1 ? -100 : img.doTransform(store.data() + offset, int(n));
  out->assign(store.begin() + offset, store.end());
  return rc;
}

inline unsigned Word(const std::vector<uint8_t>& b, size_t i) { return b[2 * i] | (unsigned(b[2 * i + 1]) << 8); }

// Reads pixel (x, y) of a converted colour buffer as (r, g, b).
inline Rgb ColourAt(const std::vector<uint8_t>& b, unsigned fmt, int w, int h, int x, int y) {
  const size_t i = size_t(y) * w + x, plane = size_t(w) * h;
  switch (fmt) {
    case KORVA_PIXTYPE_RGB8_PACKED: return {b[3 * i], b[3 * i + 1], b[3 * i + 2]};
    case KORVA_PIXTYPE_BGR8_PACKED: return {b[3 * i + 2], b[3 * i + 1], b[3 * i]};
    case KORVA_PIXTYPE_RGB8_PLANAR: return {b[i], b[plane + i], b[2 * plane + i]};
    case KORVA_PIXTYPE_RGB10_PACKED:
    case KORVA_PIXTYPE_RGB12_PACKED:
      return {int(Word(b, 3 * i)), int(Word(b, 3 * i + 1)), int(Word(b, 3 * i + 2))};
    case KORVA_PIXTYPE_BGR10_PACKED:
    case KORVA_PIXTYPE_BGR12_PACKED:
      return {int(Word(b, 3 * i + 2)), int(Word(b, 3 * i + 1)), int(Word(b, 3 * i))};
    case KORVA_PIXTYPE_RGB10_PLANAR:
    case KORVA_PIXTYPE_RGB12_PLANAR:
      return {int(Word(b, i)), int(Word(b, plane + i)), int(Word(b, 2 * plane + i))};
    default: return {-1, -1, -1};
  }
}

}  // namespace demosaic_test

#endif
