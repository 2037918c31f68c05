// The dormant filter and scale converters: their settings, the image's
// configuration of them, and their conversions on hand-made buffer views.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pixmill/convert/PixmillConvFilter.h"
#include "pixmill/convert/PixmillConvScale.h"
#include "pixmill/image/Pixmill.h"

namespace {

// A view over a buffer exactly as long as its image data, so a read or a
// write past it shows under the address sanitizer.
struct View {
  // The node lives beside the view, which is handed its address by SetPixelFormat.
  sPixelFormatNode node;
  std::vector<unsigned char> buf;
  CMemoryAccess v{nullptr};
  // The buffer is exactly CalculateImageSize bytes and filled with `fill` (0xCD by default), so
  // bytes a converter never writes keep that value; withData false gives a view with no image-data
  // chunk.
  View(unsigned format, int w, int h, bool withData = true, unsigned char fill = 0xCD) {
    const sPixelFormatRow* row = FindPixelFormatRow(format);
    node = MakePixelFormatNode(*row);
    v.SetPixelFormat(format, &node);
    v.SetSize(w, h);
    const int n = CPixmill::CalculateImageSize(static_cast<int>(format), w, h);
    buf.assign(static_cast<size_t>(n), fill);
    v.SetBasePointer(buf.data(), n);
    if (withData) v.setChunkOfData(KORVA_CHUNKID_IMAGEDATA, buf.data(), n, 0, n);
  }
  // Samples with more than 8 significant bits take two bytes, stored low byte first by get and
  // set.
  int bytes() const { return v.miSignificantBits > 8 ? 2 : 1; }
  unsigned get(int x, int y) const {
    const size_t i = static_cast<size_t>(y * v.miFullWidth + x) * static_cast<size_t>(bytes());
    return bytes() == 1 ? buf[i] : buf[i] | (unsigned(buf[i + 1]) << 8);
  }
  void set(int x, int y, unsigned value) {
    const size_t i = static_cast<size_t>(y * v.miFullWidth + x) * static_cast<size_t>(bytes());
    buf[i] = static_cast<unsigned char>(value);
    if (bytes() == 2) buf[i + 1] = static_cast<unsigned char>(value >> 8);
  }
};

// Wire points the converter straight at the two views, with no image in between.
template <class Conv>
void Wire(Conv& c, View& src, View& dst) {
  c.mpMemSrc = &src.v;
  c.mpMemDst = &dst.v;
}

// The filter type numbers map to their presets: 1 box 3x3, 2 box 5x5, 3 Laplace 3x3; any other
// number, 4 included, gives Laplace 5x5.
const int32_t* PresetKernel(int type) {
  switch (type) {
    case 1: return Box3x3;
    case 2: return Box5x5;
    case 3: return Laplace3x3;
    default: return Laplace5x5;
  }
}

// ---------------------------------------------------------------- settings

TEST(PixmillFilter, PresetsTakeTheirKernel) {
  struct Case {
    const char* name;
    KORVA_ImageFilter type;
    int size, divisor;
  } cases[] = {
      {"box 3x3", KORVA_IMAGEFILTER_BOX3X3, 3, 9},
      {"box 5x5", KORVA_IMAGEFILTER_BOX5X5, 5, 25},
      {"laplace 3x3", KORVA_IMAGEFILTER_LAPLACE3X3, 3, 1},
      {"laplace 5x5", KORVA_IMAGEFILTER_LAPLACE5X5, 5, 1},
  };
  for (const Case& c : cases) {
    // Over another preset, whose arrays are released (the sanitizer's leak
    // check sees one that is not).
    CPixmillConvFilter f;
    // A different preset is set first (Laplace 5x5 when the case is box 5x5, which is type 2, else
    // box 5x5), so the second call has to replace arrays that are already allocated.
    ASSERT_TRUE(f.SetParameter(c.type == 2 ? KORVA_IMAGEFILTER_LAPLACE5X5 : KORVA_IMAGEFILTER_BOX5X5, nullptr, 0,
                               0, 0));
    ASSERT_TRUE(f.SetParameter(c.type, nullptr, 0, 0, 0)) << c.name;
    EXPECT_EQ(f.miFilterType, static_cast<int>(c.type)) << c.name;
    EXPECT_EQ(f.miKernelWidth, c.size) << c.name;
    EXPECT_EQ(f.miKernelHeight, c.size) << c.name;
    EXPECT_EQ(f.miDivisor, c.divisor) << c.name;
    ASSERT_NE(f.mpKernel, nullptr);
    EXPECT_NE(f.mppRows, nullptr);
    EXPECT_NE(f.mpWork, nullptr);
    // The kernel is compared entry by entry over all size x size values.
    EXPECT_EQ(std::memcmp(f.mpKernel, PresetKernel(c.type), sizeof(int32_t) * c.size * c.size), 0) << c.name;
  }
  // Index 12 is the centre of the 5x5 grid (row 2, column 2), and 7, 11, 13 and 17 are its four
  // direct neighbours; their weights sum to 4, cancelling the centre, so a flat image filters to
  // 0.
  EXPECT_EQ(Laplace5x5[12], -4);
  EXPECT_EQ(Laplace5x5[7] + Laplace5x5[11] + Laplace5x5[13] + Laplace5x5[17], 4);
}

TEST(PixmillFilter, RefusedSettingsChangeNothing) {
  struct Case {
    const char* name;
    int type;
    int width, height;
    int keptWidth, keptHeight;  // the custom type stores its size alone
  } cases[] = {
      {"type 0", 0, 7, 7, 3, 3},
      {"type 6", 6, 7, 7, 3, 3},
      {"negative type", -1, 7, 7, 3, 3},
      {"custom 7x7", KORVA_IMAGEFILTER_CUSTOM, 7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    CPixmillConvFilter f;
    ASSERT_TRUE(f.SetParameter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0));
    const int32_t* kernel = f.mpKernel;
    int custom[49] = {};
    // Each call is refused: types 0, 6 and -1 are outside the known filter types, and the custom
    // 7x7 call is refused as well, though it still stores its size.
    EXPECT_FALSE(f.SetParameter(static_cast<KORVA_ImageFilter>(c.type), custom, 49, c.width, c.height)) << c.name;
    EXPECT_EQ(f.mpKernel, kernel) << c.name;
    // 1 is box 3x3's type number, kept from the setting made before the refused call.
    EXPECT_EQ(f.miFilterType, 1) << c.name;
    EXPECT_EQ(f.miDivisor, 9) << c.name;
    EXPECT_EQ(f.miKernelWidth, c.keptWidth) << c.name;
    EXPECT_EQ(f.miKernelHeight, c.keptHeight) << c.name;
  }
  // A new filter asked for a custom kernel allocates nothing.
  CPixmillConvFilter fresh;
  EXPECT_FALSE(fresh.SetParameter(KORVA_IMAGEFILTER_CUSTOM, nullptr, 0, 7, 7));
  EXPECT_EQ(fresh.mpKernel, nullptr);
  EXPECT_EQ(fresh.mppRows, nullptr);
  EXPECT_EQ(fresh.mpWork, nullptr);
  EXPECT_EQ(fresh.miFilterType, -1);

  CPixmillConvFilter freed;
  ASSERT_TRUE(freed.SetParameter(KORVA_IMAGEFILTER_BOX5X5, nullptr, 0, 0, 0));
  freed.Free();
  EXPECT_EQ(freed.mpKernel, nullptr);
  EXPECT_EQ(freed.miKernelWidth, 0);
  EXPECT_EQ(freed.miKernelHeight, 0);
}

TEST(PixmillScale, ModesOneToSix) {
  struct Case {
    int mode;
    bool ok;
    int stored;
  } cases[] = {{1, true, 1}, {6, true, 6}, {3, true, 3}, {0, false, -1}, {7, false, -1}, {-3, false, -1}};
  for (const Case& c : cases) {
    CPixmillConvScale s;
    EXPECT_EQ(s.SetParameter(c.mode), c.ok) << c.mode;
    EXPECT_EQ(s.miScaleMode, c.stored) << c.mode;
  }
}

// The image builds its filter as box 3x3 and its scale as mode 3, yet no format row uses either,
// and setFilter and setScale answer KORVA_NOT_IMPLEMENTED without touching them.
TEST(PixmillFilterScale, ImageConfiguresBoth) {
  CPixmill img;
  EXPECT_EQ(img.mConvFilter.miFilterType, KORVA_IMAGEFILTER_BOX3X3);
  EXPECT_EQ(img.mConvFilter.miKernelWidth, 3);
  EXPECT_EQ(img.mConvFilter.miDivisor, 9);
  ASSERT_NE(img.mConvFilter.mpKernel, nullptr);
  EXPECT_EQ(std::memcmp(img.mConvFilter.mpKernel, Box3x3, sizeof(Box3x3)), 0);
  EXPECT_EQ(img.mConvScale.miScaleMode, 3);
  // No format row names them.
  for (const auto& row : img.PixelFormatTable().Rows()) {
    EXPECT_NE(row.second.pConverter, &img.mConvFilter) << row.first;
    EXPECT_NE(row.second.pConverter, static_cast<CPixmillConv*>(&img.mConvScale)) << row.first;
  }
  // The image's settings stay unavailable.
  EXPECT_EQ(img.setFilter(KORVA_IMAGEFILTER_BOX5X5, nullptr, 0, 5, 5), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img.mConvFilter.miFilterType, KORVA_IMAGEFILTER_BOX3X3);
  EXPECT_EQ(img.setScale(1), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img.mConvScale.miScaleMode, 3);
}

// ---------------------------------------------------------------- filtering

// What the filter writes, from the definition: every window inside the image,
// its weighted sum divided (toward zero) by the divisor, its low bits at the
// (flipped) centre; everything else keeps its fill.
std::vector<unsigned char> Model(const View& src, View dst, int type, bool flipX, bool flipY) {
  // k is the kernel size, 5 for types 2 and 4, and h is its half width; the divisor is 9 for box
  // 3x3, 25 for box 5x5 and 1 for both Laplace kernels.
  const int k = (type == 2 || type == 4) ? 5 : 3, h = k / 2;
  const int div = type == 1 ? 9 : type == 2 ? 25 : 1;
  const int32_t* kernel = PresetKernel(type);
  const int W = src.v.miFullWidth, H = src.v.miFullHeight;
  // t and c are the window's top-left corner, so only windows fully inside the image are visited;
  // with W = 9 and k = 3, c runs from 0 to 6 and the centres from 1 to 7.
  for (int t = 0; t + k <= H; ++t) {
    for (int c = 0; c + k <= W; ++c) {
      int acc = 0;
      for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) acc += kernel[j * k + i] * static_cast<int>(src.get(c + i, t + j));
      // A flip mirrors the centre's position; with W = 9, centre 1 lands on column 7.
      const int x = flipX ? W - 1 - (c + h) : c + h;
      const int y = flipY ? H - 1 - (t + h) : t + h;
      // Integer division truncates toward zero, and a negative sum keeps only its low 8 or 16
      // bits; a sum of -40 in 8 bits is stored as 0xD8.
      dst.set(x, y, static_cast<unsigned>(acc / div) & (dst.bytes() == 1 ? 0xFFu : 0xFFFFu));
    }
  }
  // dst is taken by value, so the caller's destination buffer stays as it was and this copy is the
  // expected result.
  return dst.buf;
}

TEST(PixmillFilter, ConvolvesEveryWindowInsideTheImage) {
  // A fixed-seed linear congruential generator makes each run draw the same pixels; the shift
  // drops its weakest low bits.
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  struct Geometry {
    unsigned fmt;
    int w, h;
  } geometries[] = {
      {KORVA_PIXTYPE_MONO8, 9, 11},   // the ring of rows wraps several times
      {KORVA_PIXTYPE_MONO16, 7, 6},
      {KORVA_PIXTYPE_MONO8, 5, 5},    // a 5x5 kernel writes one pixel
      {KORVA_PIXTYPE_BAYGB8, 12, 3},  // a 3x3 kernel writes one row
  };
  for (const Geometry& g : geometries) {
    for (int type = 1; type <= 4; ++type) {
      for (int flips = 0; flips < 4; ++flips) {
        // The four values of flips cover no flip, X only, Y only and both.
        const bool flipX = flips & 1, flipY = (flips & 2) != 0;
        View src(g.fmt, g.w, g.h);
        const unsigned max = src.bytes() == 1 ? 255 : 65535;
        for (int y = 0; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x) src.set(x, y, next() % (max + 1));
        View dst(g.fmt, g.w, g.h);
        CPixmillConvFilter f;
        ASSERT_TRUE(f.SetParameter(static_cast<KORVA_ImageFilter>(type), nullptr, 0, 0, 0));
        Wire(f, src, dst);
        f.mbFlipX = flipX;
        f.mbFlipY = flipY;
        // For the presets the height equals the size; a 5x5 kernel on the 12x3 image does not fit,
        // so Convert must fail and the destination must keep its fill.
        const int k = f.miKernelHeight;
        const bool fits = g.w >= k && g.h >= k;
        const std::vector<unsigned char> want =
            fits ? Model(src, dst, type, flipX, flipY) : std::vector<unsigned char>(dst.buf);
        EXPECT_EQ(f.Convert(), fits) << g.fmt << " " << g.w << "x" << g.h << " type " << type << " flips " << flips;
        EXPECT_EQ(dst.buf, want) << g.fmt << " " << g.w << "x" << g.h << " type " << type << " flips " << flips;
        EXPECT_EQ(f.mSrcRect.Width(), g.w);
        EXPECT_EQ(f.mDstRect.Height(), g.h);
      }
    }
  }
}

TEST(PixmillFilter, HandComputedCases) {
  // Box 3x3 over a flat level: the level inside, the outer ring untouched.
  {
    // The source is flat at 100, so each 3x3 sum is 900 and 900 / 9 = 100 on columns 1 to 4 and
    // rows 1 to 3; the one-pixel ring keeps 0xCD.
    View src(KORVA_PIXTYPE_MONO8, 6, 5, true, 100), dst(KORVA_PIXTYPE_MONO8, 6, 5);
    CPixmillConvFilter f;
    f.SetParameter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0);
    Wire(f, src, dst);
    ASSERT_TRUE(f.Convert());
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 3;
        EXPECT_EQ(dst.get(x, y), inside ? 100u : 0xCDu) << x << "," << y;
      }
  }
  // Laplace 3x3: 0 over a flat level; a spike of excess e gives -4e at its
  // centre and e beside it, stored as low bits without clamping.
  struct Spike {
    unsigned fmt;
    unsigned level, excess;
    unsigned centre, side;
  } spikes[] = {
      {KORVA_PIXTYPE_MONO8, 100, 10, 0xD8, 10},      // -40 & 0xFF
      {KORVA_PIXTYPE_MONO16, 1000, 300, 0xFB50, 300},  // -1200 & 0xFFFF
  };
  for (const Spike& s : spikes) {
    View src(s.fmt, 5, 5), dst(s.fmt, 5, 5);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x) src.set(x, y, s.level);
    src.set(2, 2, s.level + s.excess);
    CPixmillConvFilter f;
    f.SetParameter(KORVA_IMAGEFILTER_LAPLACE3X3, nullptr, 0, 0, 0);
    Wire(f, src, dst);
    ASSERT_TRUE(f.Convert());
    EXPECT_EQ(dst.get(2, 2), s.centre);
    EXPECT_EQ(dst.get(1, 2), s.side);
    EXPECT_EQ(dst.get(2, 3), s.side);
    EXPECT_EQ(dst.get(1, 1), 0u);
  }
  // Flipped rows: the first filtered source row (row 1) lands on row H - 2.
  {
    // Row y holds 10 x y, so the box average centred on row r is 10 x r; row 1 (10) lands on 6 - 1
    // - 1 = 4 and row 4 (40) on row 1, while row 0 mirrors row 5, which has no full window, and
    // keeps 0xCD.
    View src(KORVA_PIXTYPE_MONO8, 4, 6), dst(KORVA_PIXTYPE_MONO8, 4, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 4; ++x) src.set(x, y, static_cast<unsigned>(10 * y));
    CPixmillConvFilter f;
    f.SetParameter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0);
    Wire(f, src, dst);
    f.mbFlipY = true;
    ASSERT_TRUE(f.Convert());
    EXPECT_EQ(dst.get(1, 4), 10u);
    EXPECT_EQ(dst.get(1, 1), 40u);
    EXPECT_EQ(dst.get(1, 0), 0xCDu);
  }
}

TEST(PixmillFilter, RefusesWhatItCannotFilter) {
  struct Case {
    const char* name;
    unsigned srcFmt;
    int sw, sh;
    bool srcData;
    unsigned dstFmt;
    int dw, dh;
    bool dstData;
    int type;  // 0: no kernel set; 5: custom 3x3 size over box 5x5
  } cases[] = {
      {"destination of another format", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO16, 6, 6, true, 1},
      {"destination one column narrower", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO8, 5, 6, true, 1},
      {"destination one row lower", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO8, 6, 5, true, 1},
      {"source without image data", KORVA_PIXTYPE_MONO8, 6, 6, false, KORVA_PIXTYPE_MONO8, 6, 6, true, 1},
      {"destination without image data", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO8, 6, 6, false, 1},
      {"image narrower than the kernel", KORVA_PIXTYPE_MONO8, 4, 8, true, KORVA_PIXTYPE_MONO8, 4, 8, true, 2},
      {"image lower than the kernel", KORVA_PIXTYPE_MONO8, 8, 2, true, KORVA_PIXTYPE_MONO8, 8, 2, true, 1},
      {"no kernel", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO8, 6, 6, true, 0},
      {"custom size without its kernel", KORVA_PIXTYPE_MONO8, 6, 6, true, KORVA_PIXTYPE_MONO8, 6, 6, true, 5},
      // 1.5 bytes a pixel: a row holds fewer bytes than its width in words.
      {"12-bit packed rows", KORVA_PIXTYPE_MONO12_PACKED, 8, 6, true, KORVA_PIXTYPE_MONO12_PACKED, 8, 6, true,
       1},
  };
  for (const Case& c : cases) {
    View src(c.srcFmt, c.sw, c.sh, c.srcData, 50), dst(c.dstFmt, c.dw, c.dh, c.dstData);
    // A refused conversion must leave every destination byte as it was.
    const std::vector<unsigned char> before = dst.buf;
    CPixmillConvFilter f;
    if (c.type == 5) {
      f.SetParameter(KORVA_IMAGEFILTER_BOX5X5, nullptr, 0, 0, 0);
      // Box 5x5 is set first; the custom call without a kernel then stores only the 3x3 size,
      // leaving a size that does not match the kernel, and Convert must refuse it.
      f.SetParameter(KORVA_IMAGEFILTER_CUSTOM, nullptr, 0, 3, 3);
    } else if (c.type != 0) {
      f.SetParameter(static_cast<KORVA_ImageFilter>(c.type), nullptr, 0, 0, 0);
    }
    Wire(f, src, dst);
    EXPECT_FALSE(f.Convert()) << c.name;
    EXPECT_EQ(dst.buf, before) << c.name;
  }
  // Without views.
  CPixmillConvFilter unwired;
  unwired.SetParameter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 0, 0);
  EXPECT_FALSE(unwired.Convert());
  EXPECT_FALSE(OnConvert());
}

// ---------------------------------------------------------------- scaling

TEST(PixmillScale, NeverConverts) {
  // The scale converter returns false for each of these cases, even when the formats and sizes
  // match.
  struct Case {
    const char* name;
    unsigned srcFmt;
    bool srcData;
    unsigned dstFmt;
    int dw, dh;
  } cases[] = {
      {"same format and size", KORVA_PIXTYPE_MONO8, true, KORVA_PIXTYPE_MONO8, 8, 6},
      {"a larger destination", KORVA_PIXTYPE_MONO16, true, KORVA_PIXTYPE_MONO16, 16, 12},
      {"another format", KORVA_PIXTYPE_MONO8, true, KORVA_PIXTYPE_MONO16, 8, 6},
      {"source without image data", KORVA_PIXTYPE_MONO8, false, KORVA_PIXTYPE_MONO8, 8, 6},
  };
  for (const Case& c : cases) {
    View src(c.srcFmt, 8, 6, c.srcData, 50), dst(c.dstFmt, c.dw, c.dh);
    const std::vector<unsigned char> before = dst.buf;
    CPixmillConvScale s;
    // Mode 3 is the mode the image itself sets on its scale converter.
    s.SetParameter(3);
    Wire(s, src, dst);
    EXPECT_FALSE(s.Convert()) << c.name;
    EXPECT_EQ(dst.buf, before) << c.name;
  }
  CPixmillConvScale unwired;
  EXPECT_FALSE(unwired.Convert());
}

}  // namespace
