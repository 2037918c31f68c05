// Small images, mosaics and a row-by-row runner shared by the demosaic tests.
#ifndef TESTS_PIXMILL_DEMOSAIC_TEST_UTIL_H
#define TESTS_PIXMILL_DEMOSAIC_TEST_UTIL_H

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "pixmill/convert/DemosaicRows.h"

namespace demosaic_test {

// Channels are plain ints so that -1 can mark a pixel no row wrote; RunRows fills its output with
// (-1, -1, -1) before any row runs.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// Pixels are stored row-major, w * h of them, at index y * w + x computed in size_t; at() and
// row() do not check bounds, so x must be in [0, w) and y in [0, h).
template <class T>
struct Image {
  int w = 0, h = 0;
  std::vector<T> px;
  Image(int w_, int h_, T fill = T()) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
  T& at(int x, int y) { return px[size_t(y) * w + x]; }
  const T& at(int x, int y) const { return px[size_t(y) * w + x]; }
  const T* row(int y) const { return px.data() + size_t(y) * w; }
};
using RgbImage = Image<Rgb>;

// A Bayer phase as the converter sees it: the first row holds no red
// (redRow 1) and/or red lies in the odd columns (redCol 1).
struct Phase {
  const char* name;
  int redRow, redCol;
};
// The name follows the 2x2 tile that starts at (0, 0): BAYRG has red there, BAYGB puts red in row
// 1, column 0.
inline const Phase kPhases[4] = {{"BAYRG", 0, 0}, {"BAYGR", 0, 1}, {"BAYGB", 1, 0}, {"BAYBG", 1, 1}};

enum class Site { Red, Green, Blue };
inline Site SiteAt(const Phase& ph, int x, int y) {
  // For BAYGB (redRow 1, redCol 0): y = 0 gives 1, which is odd, so row 0 holds green and blue; x
  // = 0 matches redCol and gives Green, while x = 1 gives Blue.
  const bool redRow = ((y + ph.redRow) & 1) == 0;
  const bool redColumn = (x & 1) == ph.redCol;
  if (redRow) return redColumn ? Site::Red : Site::Green;
  return redColumn ? Site::Green : Site::Blue;
}

inline RgbImage FlatRgb(int w, int h, Rgb c) { return RgbImage(w, h, c); }

// Each output pixel keeps only the channel that SiteAt picks for it, converted to the sample type
// S.
template <class S>
Image<S> Mosaic(const RgbImage& rgb, const Phase& ph) {
  Image<S> out(rgb.w, rgb.h);
  for (int y = 0; y < rgb.h; ++y)
    for (int x = 0; x < rgb.w; ++x) {
      const Rgb& p = rgb.at(x, y);
      const Site s = SiteAt(ph, x, y);
      out.at(x, y) = S(s == Site::Red ? p.r : s == Site::Green ? p.g : p.b);
    }
  return out;
}

inline std::vector<uint16_t> IdentityLut() {
  // The table has all 65536 entries, so any 16-bit sample can index it.
  std::vector<uint16_t> t(65536);
  for (int i = 0; i < 65536; ++i) t[i] = uint16_t(i);
  return t;
}

// The image's table for one colour: srcMax + 1 entries of
// min(int(i x gain), srcMax) / srcMax x dstMax + 0.5, truncated.
inline std::vector<uint16_t> GainLut(int srcMax, int dstMax, double gain) {
  // Entries above srcMax stay 0 so any 16-bit sample can still index the table; for srcMax 255,
  // dstMax 1023 and gain 1.5, i = 100 gives v = 150 and 150 / 255 x 1023 + 0.5 = 602.26, stored as
  // 602, while i = 200 clamps to 255 and gives 1023.
  std::vector<uint16_t> t(65536, 0);
  for (int i = 0; i <= srcMax; ++i) {
    int v = int(i * gain);
    if (v > srcMax) v = srcMax;
    t[i] = uint16_t(int(double(v) / srcMax * dstMax + 0.5));
  }
  return t;
}

enum class Method { Nearest, Bilinear, Kernel5x5, Kernel5x5Lut };
inline const char* MethodName(Method m) {
  switch (m) {
    case Method::Nearest: return "nearest";
    case Method::Bilinear: return "bilinear";
    case Method::Kernel5x5: return "5x5";
    case Method::Kernel5x5Lut: return "5x5-lut";
  }
  return "?";
}

// Runs one method's rows over a whole mosaic the way the converter does;
// pixels no row writes stay (-1, -1, -1).
template <class S>
RgbImage RunRows(Method m, const Image<S>& bayer, const Phase& ph, int bits, const demosaic::Luts* luts = nullptr) {
  // One identity table is built once and shared by every call; when luts is null it serves all
  // three channels.
  static const std::vector<uint16_t> id = IdentityLut();
  const demosaic::Luts idLuts{id.data(), id.data(), id.data()};
  const demosaic::Luts& L = luts ? *luts : idLuts;
  const int W = bayer.w, H = bayer.h;
  RgbImage out(W, H, Rgb{-1, -1, -1});
  // Three uint16 values are kept per pixel, refilled with 0xFFFF before each row, so take() copies
  // only the pixels the row function wrote.
  std::vector<uint16_t> row(size_t(3) * W);
  auto take = [&](int y) {
    for (int x = 0; x < W; ++x)
      if (row[3 * x] != 0xFFFF) out.at(x, y) = {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  };
  for (int y = 0; y < H; ++y) {
    std::fill(row.begin(), row.end(), uint16_t(0xFFFF));
    // p carries the row's parity in its phase, so the row functions see the same red-row pattern
    // that SiteAt uses.
    const int p = y + ph.redRow;
    switch (m) {
      case Method::Nearest:
        // Nearest needs rows y and y + 1 and writes row y, so the last row stays (-1, -1, -1);
        // Bilinear writes the centre of three rows, and the 5x5 kernels write the centre of five,
        // leaving one or two border rows unwritten on each side.
        if (y + 1 >= H) continue;
        demosaic::NearestRow<S, uint16_t>(bayer.row(y), bayer.row(y + 1), W, p, ph.redCol, L,
                                          demosaic::PackedRGB(row.data()));
        take(y);
        break;
      case Method::Bilinear:
        if (y + 2 >= H) continue;
        demosaic::BilinearRow<S, uint16_t>(bayer.row(y), bayer.row(y + 1), bayer.row(y + 2), W, p, ph.redCol, L,
                                           demosaic::PackedRGB(row.data()));
        take(y + 1);
        break;
      case Method::Kernel5x5:
      case Method::Kernel5x5Lut: {
        if (y + 4 >= H) continue;
        const S* w[5] = {bayer.row(y), bayer.row(y + 1), bayer.row(y + 2), bayer.row(y + 3), bayer.row(y + 4)};
        // The plain kernel gets a shift of bits - 8 (0 at 8 bits or fewer), the LUT kernel gets
        // the sample maximum instead; bits 12 gives shift 4 and maximum 4095.
        if (m == Method::Kernel5x5)
          demosaic::Kernel5x5Row<S, uint16_t>(w, W, p, ph.redCol, bits > 8 ? bits - 8 : 0,
                                              demosaic::PackedRGB(row.data()));
        else
          demosaic::Kernel5x5LutRow<S, uint16_t>(w, W, p, ph.redCol, (1 << bits) - 1, L,
                                                 demosaic::PackedRGB(row.data()));
        take(y + 2);
        break;
      }
    }
  }
  return out;
}

}  // namespace demosaic_test

#endif
