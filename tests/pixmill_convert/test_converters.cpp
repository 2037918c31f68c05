// The mono, copy, colour and YUV converters through an image object's
// doTransform: every source/destination pair the pixel-format table lists,
// at odd widths, one-row and one-pixel images, against a model written from
// the pixel layouts; then hand-derived values, refusals, round trips and the
// histogram samplers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "conv_test_util.h"

using namespace convtest;

namespace {

// ---------------------------------------------------------------- the model

enum class Kind { kMono, kMonoPacked, kRgb, kPlanar, kYuv, kOther };

// The model's view of one pixel format. r, g, b and a are sample indices inside a packed colour
// pixel (a = -1 when there is no alpha), group and groupBytes give the pixels and bytes of one YUV
// group, and shift is how far a packed-mono high byte moves left to make room for the low bits
// kept in the shared middle byte.
struct Fmt {
  Kind kind = Kind::kOther;
  bool plainMono = false;  // MONO8..MONO16 (not the LUT, signed or Bayer codes)
  int bits = 0;
  bool words = false;
  int step = 0;                 // samples per pixel (packed colour)
  int r = 0, g = 1, b = 2, a = -1;
  int group = 0, groupBytes = 0;  // YUV
  int shift = 0;                // packed mono
};

// bits comes from the table's significantBits, 0 for a code the table lacks; any code not named in
// the switch keeps Kind::kOther, which model refuses as a source.
Fmt describe(unsigned f) {
  Fmt d;
  const sPixelFormatRow* row = FindPixelFormatRow(f);
  d.bits = row ? row->significantBits : 0;
  switch (f) {
    case KORVA_PIXTYPE_MONO8: case KORVA_PIXTYPE_MONO10: case KORVA_PIXTYPE_MONO12:
    case KORVA_PIXTYPE_MONO14: case KORVA_PIXTYPE_MONO16:
      d.kind = Kind::kMono;
      d.plainMono = true;
      // MONO8 is the only plain mono held in bytes; MONO10 through MONO16 take one little-endian
      // word per pixel.
      d.words = f != KORVA_PIXTYPE_MONO8;
      break;
    case KORVA_PIXTYPE_MONO8_LUT: case KORVA_PIXTYPE_MONO8_SIGNED: case KORVA_PIXTYPE_MONO12_LUT:
    case KORVA_PIXTYPE_BAYGR8: case KORVA_PIXTYPE_BAYRG8: case KORVA_PIXTYPE_BAYGB8: case KORVA_PIXTYPE_BAYBG8:
    case KORVA_PIXTYPE_BAYGR10: case KORVA_PIXTYPE_BAYRG10: case KORVA_PIXTYPE_BAYGB10: case KORVA_PIXTYPE_BAYBG10:
    case KORVA_PIXTYPE_BAYGR12: case KORVA_PIXTYPE_BAYRG12: case KORVA_PIXTYPE_BAYGB12: case KORVA_PIXTYPE_BAYBG12:
      // one sample per pixel: a mono converter's destination, not a colour one's
      d.kind = Kind::kMono;
      // The word/byte choice follows the significant bits, so BAYGR8 reads bytes and BAYGR10 or
      // MONO12_LUT read words.
      d.words = d.bits > 8;
      break;
    // Two pixels share three bytes: each pixel's high bits fill a byte of its own and its low 2
    // (MONO10) or 4 (MONO12) bits sit in the middle byte.
    case KORVA_PIXTYPE_MONO10_PACKED: d.kind = Kind::kMonoPacked; d.shift = 2; break;
    case KORVA_PIXTYPE_MONO12_PACKED: d.kind = Kind::kMonoPacked; d.shift = 4; break;
    case KORVA_PIXTYPE_RGB8_PACKED: d.kind = Kind::kRgb; d.step = 3; break;
    case KORVA_PIXTYPE_BGR8_PACKED: d.kind = Kind::kRgb; d.step = 3; d.r = 2; d.b = 0; break;
    case KORVA_PIXTYPE_RGBA8_PACKED: d.kind = Kind::kRgb; d.step = 4; d.a = 3; break;
    case KORVA_PIXTYPE_BGRA8_PACKED: d.kind = Kind::kRgb; d.step = 4; d.r = 2; d.b = 0; d.a = 3; break;
    case KORVA_PIXTYPE_RGB10_PACKED: case KORVA_PIXTYPE_RGB12_PACKED:
      d.kind = Kind::kRgb; d.step = 3; d.words = true; break;
    case KORVA_PIXTYPE_BGR10_PACKED: case KORVA_PIXTYPE_BGR12_PACKED:
      d.kind = Kind::kRgb; d.step = 3; d.words = true; d.r = 2; d.b = 0; break;
    case KORVA_PIXTYPE_RGB8_PLANAR: d.kind = Kind::kPlanar; break;
    case KORVA_PIXTYPE_RGB10_PLANAR: case KORVA_PIXTYPE_RGB12_PLANAR: case KORVA_PIXTYPE_RGB16_PLANAR:
      d.kind = Kind::kPlanar; d.words = true; break;
    case KORVA_PIXTYPE_YUV411_PACKED: d.kind = Kind::kYuv; d.group = 4; d.groupBytes = 6; break;
    case KORVA_PIXTYPE_YUV422_PACKED: d.kind = Kind::kYuv; d.group = 2; d.groupBytes = 4; break;
    case KORVA_PIXTYPE_YUV444_PACKED: d.kind = Kind::kYuv; d.group = 1; d.groupBytes = 3; break;
    default: break;
  }
  return d;
}

// The unit table: round(v * dstMax / srcMax) in exact integers (no tie can
// occur: srcMax is odd).
unsigned unit(unsigned v, int sb, int db) {
  // Computes floor(v * dmax / smax + 1/2) without floating point. For v = 2048, 12 to 8 bits:
  // (2*2048*255 + 4095) / 8190 = 1048575 / 8190 = 128; v = 9 gives 8685 / 8190 = 1 and v = 8 gives
  // 8175 / 8190 = 0. With sb == db the result is v itself.
  const unsigned long long smax = (1ull << sb) - 1, dmax = (1ull << db) - 1;
  return static_cast<unsigned>((2 * v * dmax + smax) / (2 * smax));
}

int clamp8(int v) { return std::max(0, std::min(255, v)); }

// Floor division by 65536 that does not depend on how >> treats negatives.
int floorDiv16(long long v) { return static_cast<int>(v >= 0 ? v / 65536 : -((-v + 65535) / 65536)); }

// Fixed-point YUV to RGB with coefficients scaled by 65536 and chroma centred on 127. For Y 0, U
// 127, V 255: R = floor(91947 * 128 / 65536) = 179 and G = -floor(46791 * 128 / 65536) = -91,
// clamped to 0.
void yuvToRgbModel(int y, int u, int v, int* r, int* g, int* b) {
  *r = clamp8(y + floorDiv16(91947LL * (v - 127)));
  *g = clamp8(y - floorDiv16(22544LL * (u - 127) + 46791LL * (v - 127)));
  *b = clamp8(y + floorDiv16(116195LL * (u - 127)));
}

// c[3] starts at 255; readPixel puts 256 there for a colour source without alpha so model can tell
// a missing alpha from a stored one.
struct Sample {
  unsigned c[4] = {0, 0, 0, 255};  // R G B A, or Y in c[0] for mono
};

// Reads pixel (x, y) as channel values; false when the pixel is not part of
// a whole group (packed mono, YUV).
bool readPixel(unsigned f, const Fmt& d, int w, const std::vector<uint8_t>& in, int x, int y, Sample* s, int h) {
  // Each case returns the pixel's raw samples; scaling to the destination depth happens in model.
  switch (d.kind) {
    case Kind::kMono: {
      long o = pixelOffset(f, w, x, y);
      s->c[0] = d.words ? getWord(in, o) : in[o];
      return true;
    }
    case Kind::kMonoPacked: {
      // A trailing odd pixel is not part of a whole pair: for w = 3, (3 / 2) * 2 = 2, so x = 2
      // returns false and model leaves that pixel's destination at kFill.
      if (x >= (w / 2) * 2) return false;
      // Pair x / 2 starts three bytes after the previous one, counted from the row start that
      // pixelOffset gives for column 0.
      long o = pixelOffset(f, w, 0, y) + 3 * (x / 2);
      unsigned lowMask = d.shift == 2 ? 3 : 15;
      // Worked from the hand cases: MONO12 bytes AB CD EF give 0xAB << 4 | 0xD = 0xABD and 0xEF <<
      // 4 | 0xC = 0xEFC; MONO10 bytes 80 31 40 give 512 | 1 = 513 and 256 | 3 = 259.
      s->c[0] = x % 2 == 0 ? (unsigned(in[o]) << d.shift) | (in[o + 1] & lowMask)
                           : (unsigned(in[o + 2]) << d.shift) | ((in[o + 1] >> 4) & lowMask);
      return true;
    }
    case Kind::kRgb: {
      long o = pixelOffset(f, w, x, y);
      auto at = [&](int i) { return d.words ? getWord(in, o + 2 * i) : unsigned(in[o + i]); };
      s->c[0] = at(d.r);
      s->c[1] = at(d.g);
      s->c[2] = at(d.b);
      s->c[3] = d.a >= 0 ? at(d.a) : 256;  // 256: no alpha in the source
      return true;
    }
    case Kind::kPlanar: {
      for (int k = 0; k < 3; ++k) {
        // Planes follow each other, each holding w * h samples, so channel k begins k * w * h
        // samples (bytes or words) after channel 0.
        long o = pixelOffset(f, w, x, y) + static_cast<long>(k) * w * h * (d.words ? 2 : 1);
        s->c[k] = d.words ? getWord(in, o) : in[o];
      }
      return true;
    }
    case Kind::kYuv: {
      // Group layouts: 444 is U Y V, 422 is U Y0 V Y1, 411 is U Y0 Y1 V Y2 Y3; only pixels in
      // whole groups are read, so width 6 in 411 reads pixels 0 to 3.
      if (x >= (w / d.group) * d.group) return false;
      long o = pixelOffset(f, w, 0, y) + static_cast<long>(x / d.group) * d.groupBytes;
      int j = x % d.group;
      static const int y411[4] = {1, 2, 4, 5};
      int yo = d.group == 4 ? y411[j] : (d.group == 2 ? (j == 0 ? 1 : 3) : 1);
      int vo = d.group == 4 ? 3 : 2;
      s->c[0] = in[o + yo];  // Y
      s->c[1] = in[o];       // U
      s->c[2] = in[o + vo];  // V
      return true;
    }
    default:
      return false;
  }
}

// What the converter writes, or false when it must refuse and write nothing.
bool model(unsigned sf, unsigned df, int w, int h, const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
  // Returns false with out left all kFill on a refusal, so a caller can compare the converter's
  // buffer to out in either case.
  const Fmt s = describe(sf), d = describe(df);
  out->assign(static_cast<size_t>(imageBytes(df, w, h)), static_cast<uint8_t>(kFill));
  // Which pairs are produced at all.
  bool ok = false;
  // Decides which source/destination pairs are produced before any pixel is written; anything not
  // accepted here is a refusal.
  switch (s.kind) {
    case Kind::kMono:
      ok = d.kind == Kind::kMono;
      break;
    case Kind::kMonoPacked:
      // Packed mono also needs one whole pair per row: width 1 is refused, as the "mono10 packed
      // width 1" hand case expects.
      ok = (d.kind == Kind::kMono || df == sf) && w / 2 > 0;
      break;
    case Kind::kRgb:
      ok = (d.plainMono && (s.words || !d.words)) ||
           (d.kind == Kind::kRgb && (s.words || !d.words)) || df == KORVA_PIXTYPE_RGB8_PLANAR;
      break;
    case Kind::kPlanar:
      ok = df == KORVA_PIXTYPE_RGB8_PLANAR;
      break;
    case Kind::kYuv:
      // YUV goes only to 8-bit packed RGB, MONO8 or its own format, with at least one whole group
      // per row, so YUV422 to MONO10 or YUV444 is refused.
      ok = ((d.kind == Kind::kRgb && !d.words) || df == KORVA_PIXTYPE_MONO8 || df == sf) && w / s.group > 0;
      break;
    default:
      break;
  }
  if (!ok) return false;

  for (int y = 0; y < h; ++y) {
    // Packed mono into itself reads each whole pair, sends both samples through the equal-depth
    // unit table (which returns them unchanged) and repacks them three bytes per pair.
    if (s.kind == Kind::kMonoPacked && df == sf) {
      for (int i = 0; i < w / 2; ++i) {
        Sample p0, p1;
        readPixel(sf, s, w, in, 2 * i, y, &p0, h);
        readPixel(sf, s, w, in, 2 * i + 1, y, &p1, h);
        unsigned a = unit(p0.c[0], s.bits, s.bits), b = unit(p1.c[0], s.bits, s.bits);
        long o = pixelOffset(df, w, 0, y) + 3 * i;
        (*out)[o] = static_cast<uint8_t>(a >> s.shift);
        (*out)[o + 1] = static_cast<uint8_t>(((b << 4) | (a & 0x0F)) & 0xFF);
        (*out)[o + 2] = static_cast<uint8_t>(b >> s.shift);
      }
      continue;
    }
    // YUV into itself copies whole groups byte for byte; the bytes of a partial last group stay
    // kFill.
    if (s.kind == Kind::kYuv && df == sf) {
      for (int gi = 0; gi < w / s.group; ++gi) {
        long o = pixelOffset(sf, w, 0, y) + static_cast<long>(gi) * s.groupBytes;
        for (int k = 0; k < s.groupBytes; ++k) (*out)[o + k] = in[o + k];  // unit 8-bit table
      }
      continue;
    }
    for (int x = 0; x < w; ++x) {
      Sample p;
      // Pixels outside a whole pair or group are skipped, so their destination bytes keep kFill.
      if (!readPixel(sf, s, w, in, x, y, &p, h)) continue;
      unsigned ch[4];
      if (s.kind == Kind::kYuv) {
        int r, g, b;
        yuvToRgbModel(static_cast<int>(p.c[0]), static_cast<int>(p.c[1]), static_cast<int>(p.c[2]), &r, &g, &b);
        // YUV sources give alpha 0: the "yuv444 to bgra8" hand case expects 255, 156, 200, 0.
        ch[0] = r; ch[1] = g; ch[2] = b; ch[3] = 0;
        // A mono destination from YUV takes Y itself, not the converted RGB; only MONO8 reaches
        // here.
        if (d.kind == Kind::kMono) ch[0] = p.c[0];
      } else if (s.kind == Kind::kMono || s.kind == Kind::kMonoPacked) {
        // Mono depth changes use the unit table, e.g. MONO8 255 to MONO16 gives 65535 and 1 gives
        // 257.
        ch[0] = unit(p.c[0], s.bits, d.bits);
      } else {
        for (int k = 0; k < 3; ++k) ch[k] = unit(p.c[k], s.bits, d.bits);
        // A stored alpha passes through unscaled; 256 (no source alpha) becomes 255.
        ch[3] = p.c[3] == 256 ? 255 : p.c[3];
        // Grey from RGB is (30R + 60G + 10B) / 100 truncated: 10, 20, 30 gives 1800 / 100 = 18.
        if (d.kind == Kind::kMono) ch[0] = (30 * ch[0] + 60 * ch[1] + 10 * ch[2]) / 100;
      }
      long o = pixelOffset(df, w, x, y);
      if (d.kind == Kind::kMono) {
        if (d.words) putWord(*out, o, ch[0]); else (*out)[o] = static_cast<uint8_t>(ch[0]);
      } else if (d.kind == Kind::kRgb) {
        const int idx[4] = {d.r, d.g, d.b, d.a};
        // Alpha is written only when the destination has a slot for it, so RGBA to RGB drops it
        // and rows shrink to 3w samples.
        for (int k = 0; k < (d.a >= 0 ? 4 : 3); ++k) {
          if (d.words) putWord(*out, o + 2 * idx[k], ch[k]); else (*out)[o + idx[k]] = static_cast<uint8_t>(ch[k]);
        }
      } else {  // RGB8 planar
        // The planar destination is RGB8 only, so its planes are w * h bytes apart.
        for (int k = 0; k < 3; ++k) (*out)[o + static_cast<long>(k) * w * h] = static_cast<uint8_t>(ch[k]);
      }
    }
  }
  return true;
}

// Random samples within the format's significant bits; the first sample of
// the first row is 0 and the last sample of the last row the maximum.
std::vector<uint8_t> synth(unsigned f, int w, int h, unsigned seed) {
  // Word formats get one little-endian word per pair of bytes, masked to the format's significant
  // bits.
  const Fmt d = describe(f);
  std::vector<uint8_t> b(static_cast<size_t>(imageBytes(f, w, h)));
  std::mt19937 rng(seed);
  if (d.words) {
    const unsigned max = (1u << d.bits) - 1;
    // Masking keeps every word in range, e.g. at most 4095 for MONO12.
    for (size_t i = 0; i + 1 < b.size(); i += 2) putWord(b, static_cast<long>(i), rng() & max);
    // The extremes are pinned only when the buffer holds at least two words, so both pinned words
    // are distinct.
    if (b.size() >= 4) {
      putWord(b, 0, 0);
      putWord(b, static_cast<long>(b.size()) - 2, max);
    }
  } else {
    for (auto& v : b) v = static_cast<uint8_t>(rng());
    if (!b.empty()) {
      b.front() = 0;
      b.back() = 255;
    }
  }
  return b;
}

const char* name(unsigned f) {
  const sPixelFormatRow* r = FindPixelFormatRow(f);
  return r ? r->name + 14 : "?";  // without "KORVA_PIXTYPE_"
}

// The four converter kinds the pair tests cover; rows handled by other converters are skipped.
bool convertedHere(ePixmillConverterKind k) {
  return k == PIXMILL_CONV_MONO || k == PIXMILL_CONV_RGB || k == PIXMILL_CONV_RGBPLANAR || k == PIXMILL_CONV_YUV;
}

}  // namespace

// ---------------------------------------------------------------- every listed pair

TEST(Converters, EveryListedPairMatchesTheModel) {
  // Widths 1, 2, 3 and 6 hit the pair and group limits (width 1 refuses packed mono and YUV422,
  // width 3 refuses YUV411), and 77 leaves odd tails.
  const struct {
    int w, h;
  } sizes[] = {{77, 3}, {1, 1}, {2, 1}, {3, 2}, {6, 1}, {8, 2}, {16, 1}, {33, 2}};
  int pairs = 0;
  // Each row's own code plus its further list, which ends at the first 0, are the listed
  // destinations.
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    if (!convertedHere(row.converter)) continue;
    std::vector<unsigned> dsts{row.code};
    for (unsigned f : row.further) {
      if (f == 0) break;
      dsts.push_back(f);
    }
    for (unsigned df : dsts) {
      ++pairs;
      for (auto sz : sizes) {
        SCOPED_TRACE(std::string(name(row.code)) + " -> " + name(df) + " " + std::to_string(sz.w) + "x" +
                     std::to_string(sz.h));
        // The seed mixes source, destination and width so each combination sees different samples.
        auto in = synth(row.code, sz.w, sz.h, static_cast<unsigned>(row.code ^ df ^ sz.w));
        std::vector<uint8_t> want, got;
        const bool ok = model(row.code, df, sz.w, sz.h, in, &want);
        // The LUT and signed mono variants have no conversion of their own.
        const bool lutVariant = row.code == KORVA_PIXTYPE_MONO8_LUT || row.code == KORVA_PIXTYPE_MONO8_SIGNED ||
                                row.code == KORVA_PIXTYPE_MONO12_LUT;
        int rc = convert(row.code, df, sz.w, sz.h, in, &got);
        // A refusal must return 0 and leave the whole destination at kFill.
        if (lutVariant || !ok) {
          EXPECT_EQ(rc, 0);
          EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t v) { return v == kFill; }))
              << "a refused conversion wrote";
          continue;
        }
        EXPECT_EQ(rc, 1);
        ASSERT_EQ(got, want);
      }
    }
  }
  // Guards against the table scan quietly visiting only a few pairs.
  EXPECT_GT(pairs, 50);
}

// Pairs every converted source with every table format; model's kFill-only output doubles as the
// expected bytes of a refusal.
TEST(Converters, EveryOtherDestinationIsWrittenSoundlyOrRefused) {
  // A caller's buffer (doTransform) can name any format as destination: each
  // converter either writes the layout it produces or refuses without writing.
  const struct {
    int w, h;
  } sizes[] = {{77, 3}, {1, 1}, {4, 2}};
  for (const sPixelFormatRow& row : kPixelFormatRows) {
    if (!convertedHere(row.converter)) continue;
    if (row.code == KORVA_PIXTYPE_MONO8_LUT || row.code == KORVA_PIXTYPE_MONO8_SIGNED ||
        row.code == KORVA_PIXTYPE_MONO12_LUT)
      continue;  // refused for every destination (listed-pair test)
    for (const sPixelFormatRow& dst : kPixelFormatRows) {
      for (auto sz : sizes) {
        SCOPED_TRACE(std::string(name(row.code)) + " -> " + name(dst.code) + " " + std::to_string(sz.w) + "x" +
                     std::to_string(sz.h));
        auto in = synth(row.code, sz.w, sz.h, static_cast<unsigned>(row.code + 7 * dst.code));
        std::vector<uint8_t> want, got;
        const bool ok = model(row.code, dst.code, sz.w, sz.h, in, &want);
        const int rc = convert(row.code, dst.code, sz.w, sz.h, in, &got);
        EXPECT_EQ(rc, ok ? 1 : 0);
        ASSERT_EQ(got, want);
      }
    }
  }
}

// ---------------------------------------------------------------- hand-derived values

namespace {
// out lists only a prefix: HandDerivedValues compares the first out.size() bytes of the
// destination.
struct HandCase {
  const char* name;
  unsigned src, dst;
  int w, h;
  std::vector<uint8_t> in;
  int result;
  std::vector<uint8_t> out;  // expected bytes (kFill where nothing is written)
};

// Little-endian 16-bit words, the layout getWord and putWord use.
std::vector<uint8_t> words(std::initializer_list<unsigned> v) {
  std::vector<uint8_t> b;
  for (unsigned x : v) {
    b.push_back(static_cast<uint8_t>(x));
    b.push_back(static_cast<uint8_t>(x >> 8));
  }
  return b;
}
// Short name for the untouched fill byte in expected outputs.
constexpr uint8_t F = kFill;
}  // namespace

TEST(Converters, HandDerivedValues) {
  const HandCase cases[] = {
      // 12 -> 8 unit table: 4095 -> 255, 0 -> 0, 2048 -> 128, 8 -> 0, 9 -> 1.
      {"mono12 to mono8", KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8, 5, 1, words({4095, 0, 2048, 8, 9}), 1,
       {255, 0, 128, 0, 1}},
      {"mono12 packed to mono12", KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO12, 2, 1, {0xAB, 0xCD, 0xEF}, 1,
       words({0xABD, 0xEFC})},
      {"mono10 packed to mono10", KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO10, 2, 1, {0x80, 0x31, 0x40}, 1,
       words({513, 259})},
      {"mono10 packed repacked", KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO10_PACKED, 2, 1,
       {0x80, 0x31, 0x40}, 1, {0x80, 0x31, 0x40}},
      // Odd width: the last pixel of the row stays unwritten.
      // Pixels 4095 and 15 (round(15 * 255 / 4095) = 1).
      {"mono12 packed odd width", KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO8, 3, 1, {0xFF, 0xFF, 0x00, 0x77},
       1, {255, 1, F}},
      // 8-bit source into a 16-bit destination: words (255 -> 65535).
      {"mono8 to mono16 words", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO16, 2, 1, {255, 1}, 1, words({65535, 257})},
      {"rgb8 to mono8", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_MONO8, 1, 1, {10, 20, 30}, 1, {18}},
      {"bgr8 to mono8", KORVA_PIXTYPE_BGR8_PACKED, KORVA_PIXTYPE_MONO8, 1, 1, {30, 20, 10}, 1, {18}},
      {"rgb8 to rgba8 alpha 255", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_RGBA8_PACKED, 1, 1, {1, 2, 3}, 1,
       {1, 2, 3, 255}},
      {"rgba8 to bgra8 keeps alpha", KORVA_PIXTYPE_RGBA8_PACKED, KORVA_PIXTYPE_BGRA8_PACKED, 2, 1,
       {1, 2, 3, 4, 5, 6, 7, 8}, 1, {3, 2, 1, 4, 7, 6, 5, 8}},
      {"rgba8 to rgb8 rows of 3w", KORVA_PIXTYPE_RGBA8_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 2, 1,
       {1, 2, 3, 4, 5, 6, 7, 8}, 1, {1, 2, 3, 5, 6, 7}},
      {"rgb12 to rgb8", KORVA_PIXTYPE_RGB12_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 1, 1, words({4095, 0, 2048}), 1,
       {255, 0, 128}},
      // (30 * 255 + 60 * 0 + 10 * 128) / 100 = 89
      {"rgb12 to mono8", KORVA_PIXTYPE_RGB12_PACKED, KORVA_PIXTYPE_MONO8, 1, 1, words({4095, 0, 2048}), 1, {89}},
      // 12 -> 10: 4095 -> 1023, 2048 -> 512, 100 -> 25
      {"bgr12 to rgb10", KORVA_PIXTYPE_BGR12_PACKED, KORVA_PIXTYPE_RGB10_PACKED, 1, 1, words({100, 2048, 4095}), 1,
       words({1023, 512, 25})},
      {"rgb10 planar to rgb8 planar", KORVA_PIXTYPE_RGB10_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, 1, 1,
       words({1023, 0, 512}), 1, {255, 0, 128}},
      {"yuv444 grey", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 1, 1, {127, 100, 127}, 1,
       {100, 100, 100}},
      {"yuv444 grey mono", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_MONO8, 1, 1, {127, 100, 127}, 1, {100}},
      // R = (91947 * 128) >> 16 = 179; G = -91 -> 0
      {"yuv444 red", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 1, 1, {127, 0, 255}, 1, {179, 0, 0}},
      // B = -226 -> 0; G = -((22544 * -127) >> 16) = 44
      {"yuv444 green", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 1, 1, {0, 0, 127}, 1, {0, 44, 0}},
      {"yuv444 to bgra8", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_BGRA8_PACKED, 1, 1, {255, 200, 127}, 1,
       {255, 156, 200, 0}},
      {"yuv422 identity", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_YUV422_PACKED, 2, 1, {9, 8, 7, 6}, 1,
       {9, 8, 7, 6}},
      {"yuv411 width 6 converts 4", KORVA_PIXTYPE_YUV411_PACKED, KORVA_PIXTYPE_MONO8, 6, 1,
       {127, 1, 2, 127, 3, 4, 127, 5, 6}, 1, {1, 2, 3, 4, F, F}},
      // Refusals: nothing written, false.
      {"rgb8 to mono16", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_MONO16, 1, 1, {1, 2, 3}, 0, {F, F}},
      {"rgb8 to rgb10", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_RGB10_PACKED, 1, 1, {1, 2, 3}, 0,
       {F, F, F, F, F, F}},
      {"rgb8 to yuv422", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_YUV422_PACKED, 2, 1, {1, 2, 3, 4, 5, 6}, 0,
       {F, F, F, F}},
      {"rgb12 planar to rgb10 planar", KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB10_PLANAR, 1, 1,
       words({1, 2, 3}), 0, {F, F, F, F, F, F}},
      {"mono8 to mono10 packed", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO10_PACKED, 2, 1, {1, 2}, 0, {F, F, F}},
      {"mono12 packed to mono10 packed", KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO10_PACKED, 2, 1,
       {1, 2, 3}, 0, {F, F, F}},
      {"mono8 to rgb8", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_RGB8_PACKED, 1, 1, {7}, 0, {F, F, F}},
      {"mono10 packed width 1", KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO10, 1, 2, {1, 2, 3}, 0,
       {F, F, F, F}},
      {"yuv422 width 1", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 1, 2, {1, 2, 3, 4}, 0,
       {F, F, F, F, F, F}},
      {"yuv411 width 3", KORVA_PIXTYPE_YUV411_PACKED, KORVA_PIXTYPE_MONO8, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0,
       {F, F, F, F, F, F}},
      {"yuv422 to yuv444", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_YUV444_PACKED, 2, 1, {1, 2, 3, 4}, 0,
       {F, F, F, F, F, F}},
      {"yuv422 to mono10", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_MONO10, 2, 1, {1, 2, 3, 4}, 0, {F, F, F, F}},
      {"mono8 lut", KORVA_PIXTYPE_MONO8_LUT, KORVA_PIXTYPE_MONO8_LUT, 1, 1, {5}, 0, {F}},
      {"mono8 signed", KORVA_PIXTYPE_MONO8_SIGNED, KORVA_PIXTYPE_MONO8_SIGNED, 1, 1, {5}, 0, {F}},
      {"mono12 lut", KORVA_PIXTYPE_MONO12_LUT, KORVA_PIXTYPE_MONO8, 1, 1, words({5}), 0, {F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> in = c.in;
    // Short inputs are zero-padded to the full image size, so a case lists only the bytes it cares
    // about.
    in.resize(static_cast<size_t>(imageBytes(c.src, c.w, c.h)), 0);
    std::vector<uint8_t> got;
    EXPECT_EQ(convert(c.src, c.dst, c.w, c.h, in, &got), c.result);
    // Compares the leading min(got, out) bytes; any destination bytes past out are not checked.
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + std::min(got.size(), c.out.size())), c.out);
  }
}

// ---------------------------------------------------------------- round trips

TEST(Converters, RoundTripsReturnTheSourceBytes) {
  // Each chain converts its first format through the others and back; the bytes must return
  // unchanged.
  const struct {
    const char* name;
    int w;
    std::vector<unsigned> chain;
  } trips[] = {
      {"rgb8 via bgra8", 77, {KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_BGRA8_PACKED, KORVA_PIXTYPE_RGB8_PACKED}},
      {"rgb8 via bgr8 and rgba8", 77,
       {KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_BGR8_PACKED, KORVA_PIXTYPE_RGBA8_PACKED, KORVA_PIXTYPE_RGB8_PACKED}},
      {"mono8 via mono16", 77, {KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8}},
      {"mono10 via mono16", 77, {KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO10}},
      {"bgr10 via rgb10", 77, {KORVA_PIXTYPE_BGR10_PACKED, KORVA_PIXTYPE_RGB10_PACKED, KORVA_PIXTYPE_BGR10_PACKED}},
      // whole pairs and groups only: an odd row leaves its last pixel unwritten
      {"mono12 packed through itself", 76, {KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO12_PACKED}},
      {"yuv422 through itself", 76, {KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_YUV422_PACKED}},
  };
  for (const auto& t : trips) {
    SCOPED_TRACE(t.name);
    // Width 76 covers whole pairs and groups, since an odd row would leave its last pixel at kFill
    // and break the comparison.
    const int w = t.w, h = 2;
    const auto start = synth(t.chain.front(), w, h, 5);
    std::vector<uint8_t> cur = start;
    for (size_t i = 0; i + 1 < t.chain.size(); ++i) {
      std::vector<uint8_t> next;
      // Every step must succeed; cur then holds that step's output for the next one.
      ASSERT_EQ(convert(t.chain[i], t.chain[i + 1], w, h, cur, &next), 1) << "step " << i;
      cur.swap(next);
    }
    EXPECT_EQ(cur, start);
  }
}

// ---------------------------------------------------------------- fast paths inside the converters

TEST(Converters, FastPathsMatchTheTableLoopThroughTheImage) {
  // Out-of-range words in a MONO12 image take the table, identical to the
  // scalar loop; a gained table turns the fast path off.
  const int w = 77, h = 2;
  std::vector<uint8_t> in(static_cast<size_t>(imageBytes(KORVA_PIXTYPE_MONO12, w, h)));
  // Words i * 97 exceed 4095 once i passes 42, so most samples lie above MONO12's range and must
  // take the table.
  for (size_t i = 0; i + 1 < in.size(); i += 2) putWord(in, static_cast<long>(i), static_cast<unsigned>(i * 97));
  auto img = makeImage(KORVA_PIXTYPE_MONO12, w, h, in);
  std::vector<uint8_t> got;
  ASSERT_EQ(transform(*img, KORVA_PIXTYPE_MONO8, w, h, &got), 1);
  // The expected byte is the low byte of the image's own table entry for each raw word, in range
  // or not.
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(got[i], static_cast<uint8_t>(img->mpLUT[0][getWord(in, 2 * i)])) << i;
}

TEST(Converters, AReusedImageFollowsItsNewSourceDepth) {
  // The converters keep what they derive from the image's tables between
  // conversions; when the source depth changes the tables change, and the
  // next conversion must equal a fresh image's.
  const int w = 70, h = 3;
  struct Case {
    unsigned first, then, dst;
  } cases[] = {
      {KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO8},
      {KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8},
      {KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB10_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.first)) + " then " + name(c.then));
    std::vector<uint8_t> in(static_cast<size_t>(imageBytes(c.first, w, h)));
    // Masking to 10 bits keeps the same bytes valid for every depth the cases switch between.
    for (size_t i = 0; i + 1 < in.size(); i += 2) putWord(in, static_cast<long>(i), static_cast<unsigned>(i * 13) & 0x3FF);
    auto img = makeImage(c.first, w, h, in);
    std::vector<uint8_t> before, again, fresh;
    ASSERT_EQ(transform(*img, c.dst, w, h, &before), 1);
    // Only the source format changes; the same image and data are converted again.
    img->setPixelFormat(static_cast<int>(c.then));
    ASSERT_EQ(transform(*img, c.dst, w, h, &again), 1);
    // A fresh image from the same bytes is the reference the reused image must match.
    ASSERT_EQ(convert(c.then, c.dst, w, h, in, &fresh), 1);
    EXPECT_EQ(again, fresh);
  }
}

// ---------------------------------------------------------------- copy converter

TEST(Converters, CopyMovesWholeRowsAndRefusesOtherRowSizes) {
  const struct {
    const char* name;
    unsigned src, dst;  // dst: the format of the transform before doCopy
    int w, h;
    int result;
  } cases[] = {
      {"mono8 after mono8", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO8, 77, 3, 1},
      {"mono16 after mono16", KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO16, 77, 3, 1},
      {"rgb8 after rgb8", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 5, 2, 1},
      {"yuv422 after itself", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_YUV422_PACKED, 6, 2, 1},
      {"rgb8 planar after itself", KORVA_PIXTYPE_RGB8_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, 7, 3, 1},
      {"rgb12 planar after itself", KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB12_PLANAR, 7, 3, 1},
      // odd width: rows of 115 and 116 bytes alternate; every byte is copied
      {"mono12 packed odd width", KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO12_PACKED, 77, 3, 1},
      {"yuv411 odd width", KORVA_PIXTYPE_YUV411_PACKED, KORVA_PIXTYPE_YUV411_PACKED, 5, 3, 1},
      {"mono16 after mono8", KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8, 8, 2, 0},
      {"rgba8 after rgb8", KORVA_PIXTYPE_RGBA8_PACKED, KORVA_PIXTYPE_RGB8_PACKED, 4, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = synth(c.src, c.w, c.h, 9);
    auto img = makeImage(c.src, c.w, c.h, in);
    std::vector<uint8_t> first;
    // The result is not checked: this transform only sets the destination view's length that
    // doCopy then uses.
    transform(*img, c.dst, c.w, c.h, &first);  // sets the destination view's length
    std::vector<uint8_t> copy(first.size(), static_cast<uint8_t>(kFill));
    // doCopy returns 1 and copies the source bytes exactly when the row sizes agree, otherwise 0
    // with the buffer left at kFill; MONO16 after MONO8 gets a buffer of half the image's size.
    EXPECT_EQ(img->doCopy(copy.data(), static_cast<int>(copy.size())), c.result);
    if (c.result == 1)
      EXPECT_EQ(copy, in);
    else
      EXPECT_TRUE(std::all_of(copy.begin(), copy.end(), [](uint8_t v) { return v == kFill; }));
  }
}

// ---------------------------------------------------------------- histogram samplers

namespace {
// step and the left, top, right, bottom rectangle go straight to Average; count is the histogram's
// expected totalCount.
struct AvgCase {
  const char* name;
  unsigned fmt;
  int w, h;
  int step, left, top, right, bottom;
  unsigned count;  // values recorded
};
// Maps a format's model kind to the image's converter member; kOther gives nullptr, which the
// callers assert against.
CPixmillConv* converterOf(CPixmill& img, unsigned fmt) {
  switch (describe(fmt).kind) {
    case Kind::kMono: case Kind::kMonoPacked: return &img.mConvMono;
    case Kind::kRgb: return &img.mConvRGB;
    case Kind::kPlanar: return &img.mConvRGBPlanar;
    case Kind::kYuv: return &img.mConvYUV;
    default: return nullptr;
  }
}
}  // namespace

TEST(Converters, HistogramSamplersCountAndStayInsideTheImage) {
  // Whole-image rectangles read the last columns and rows: an image buffer of
  // exactly the image's size lets the address sanitizer catch any read past it.
  const AvgCase cases[] = {
      {"mono8 8x4", KORVA_PIXTYPE_MONO8, 8, 4, 1, 0, 0, 8, 4, 16},
      {"mono8 whole odd", KORVA_PIXTYPE_MONO8, 77, 5, 1, 0, 0, 77, 5, 2 * 77},
      {"mono16 whole", KORVA_PIXTYPE_MONO16, 9, 4, 2, 0, 0, 9, 4, 5},
      {"mono12 packed whole", KORVA_PIXTYPE_MONO12_PACKED, 77, 4, 1, 1, 0, 77, 4, 2 * 38},
      {"mono10 packed step 2", KORVA_PIXTYPE_MONO10_PACKED, 16, 4, 2, 0, 0, 16, 4, 4},
      {"rgb8 12x4", KORVA_PIXTYPE_RGB8_PACKED, 12, 4, 1, 0, 0, 12, 4, 8},
      {"rgb12 whole", KORVA_PIXTYPE_RGB12_PACKED, 12, 4, 1, 0, 0, 12, 4, 4},
      {"rgb8 planar whole", KORVA_PIXTYPE_RGB8_PLANAR, 7, 3, 1, 0, 0, 7, 3, 7},
      {"rgb12 planar whole", KORVA_PIXTYPE_RGB12_PLANAR, 7, 3, 1, 0, 0, 7, 3, 7},
      {"yuv422 16x4", KORVA_PIXTYPE_YUV422_PACKED, 16, 4, 1, 0, 0, 16, 4, 8},
      {"yuv422 16x4 step 2", KORVA_PIXTYPE_YUV422_PACKED, 16, 4, 2, 0, 0, 16, 4, 4},
      // left 3: start column 6, then 13 / 4 = 3 groups
      {"yuv422 shifted start", KORVA_PIXTYPE_YUV422_PACKED, 16, 2, 1, 3, 0, 16, 2, 3},
      {"yuv411 whole", KORVA_PIXTYPE_YUV411_PACKED, 12, 2, 1, 0, 0, 12, 2, 2},
      {"yuv444 whole", KORVA_PIXTYPE_YUV444_PACKED, 5, 2, 1, 1, 0, 5, 2, 1},
      {"one row records nothing", KORVA_PIXTYPE_MONO8, 8, 4, 1, 0, 0, 8, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = makeImage(c.fmt, c.w, c.h, synth(c.fmt, c.w, c.h, 3));
    CPixmillConv* conv = converterOf(*img, c.fmt);
    ASSERT_NE(conv, nullptr);
    double mean = -1, dark = -1, bright = -1;
    // Average must succeed and leave a histogram whose totalCount is the number of values
    // recorded.
    ASSERT_TRUE(conv->Average(c.step, c.left, c.top, c.right, c.bottom, &mean, &dark, &bright));
    ASSERT_NE(conv->mpHistogram, nullptr);
    EXPECT_EQ(conv->mpHistogram->totalCount, c.count);
  }
}

TEST(Converters, ARowTheViewCannotGiveEndsTheConversionWithFalse) {
  // Convert checks the first and last rows, so a missing row can only come
  // from a region taller than the image: walk one row past the last one.
  const struct {
    const char* name;
    unsigned src, dst;
  } cases[] = {
      {"mono words to bytes", KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8},
      {"mono bytes to words", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO16},
      {"mono packed unpacked", KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO12},
      {"mono packed repacked", KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO10_PACKED},
      {"rgb8 swap", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_BGR8_PACKED},
      {"rgb12 to mono8", KORVA_PIXTYPE_RGB12_PACKED, KORVA_PIXTYPE_MONO8},
      {"rgb8 to planar", KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_RGB8_PLANAR},
      {"planar", KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR},
      {"yuv422 to rgb8", KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_RGB8_PACKED},
      {"yuv411 to mono8", KORVA_PIXTYPE_YUV411_PACKED, KORVA_PIXTYPE_MONO8},
      {"yuv444 into itself", KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_YUV444_PACKED},
  };
  const int w = 8, h = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto img = makeImage(c.src, w, h, synth(c.src, w, h, 11));
    std::vector<uint8_t> out;
    // The transform runs first so the converter's destination view points at out before OnConvert
    // is called directly.
    ASSERT_EQ(transform(*img, c.dst, w, h, &out), 1);  // wires the destination view to out
    CPixmillConv* conv = converterOf(*img, c.src);
    ASSERT_NE(conv, nullptr);
    // Both rectangles are one row taller than the image, so the last row the walk asks for lies
    // past the image.
    conv->mSrcRect.SetRect(0, 0, w, h + 1);
    conv->mDstRect.SetRect(0, 0, w, h + 1);
    EXPECT_FALSE(conv->OnConvert());
  }
  // The copy converter, after a transform into the same format.
  auto img = makeImage(KORVA_PIXTYPE_MONO16, w, h, synth(KORVA_PIXTYPE_MONO16, w, h, 12));
  std::vector<uint8_t> out;
  ASSERT_EQ(transform(*img, KORVA_PIXTYPE_MONO16, w, h, &out), 1);
  img->mConvCopy.mSrcRect.SetRect(0, 0, w, h + 1);
  img->mConvCopy.mDstRect.SetRect(0, 0, w, h + 1);
  // The copy converter must refuse the extra row the same way.
  EXPECT_FALSE(img->mConvCopy.OnConvert());
}

TEST(Converters, HistogramValues) {
  // RGB: (60 * 200) / 100 + (29 * 100) / 100 + (11 * 50) / 100 = 154.
  {
    std::vector<uint8_t> in(12 * 4 * 3);
    for (size_t i = 0; i < in.size(); i += 3) {
      in[i] = 100;
      in[i + 1] = 200;
      in[i + 2] = 50;
    }
    auto img = makeImage(KORVA_PIXTYPE_RGB8_PACKED, 12, 4, in);
    double mean = 0, dark = 0, bright = 0;
    ASSERT_TRUE(img->mConvRGB.Average(1, 0, 0, 12, 4, &mean, &dark, &bright));
    // All 8 recorded values are 154, so the mean is exactly 154.
    EXPECT_EQ(img->mConvRGB.mpHistogram->bins[154], 8u);
    EXPECT_EQ(mean, 154.0);
  }
  // Mono: each site is the largest of four samples two columns apart, in its
  // row and the next; columns past the last one read the last column.
  {
    std::vector<uint8_t> in(8 * 4, 10);
    in[2] = 90;      // row 0, column 2: sites 0 and 2 of row 0
    in[8 + 7] = 70;  // row 1, column 7: sites 5, 6 (clamped) and 7 of rows 0 and 1
    auto img = makeImage(KORVA_PIXTYPE_MONO8, 8, 4, in);
    double mean = 0, dark = 0, bright = 0;
    // The three bins below add to 2 + 6 + 8 = 16, the same count the "mono8 8x4" sampler case
    // expects.
    ASSERT_TRUE(img->mConvMono.Average(1, 0, 0, 8, 4, &mean, &dark, &bright));
    const auto& hg = *img->mConvMono.mpHistogram;
    EXPECT_EQ(hg.bins[90], 2u);
    // Column 7 reaches sites 5, 6 and 7 in each of the two site rows that read row 1, giving 6.
    EXPECT_EQ(hg.bins[70], 6u);
    EXPECT_EQ(hg.bins[10], 8u);
  }
}
