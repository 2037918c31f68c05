// The converters beside OpenCV on the same pixels:
// - bit-depth tables against Mat::convertTo with scale dstMax / srcMax, exact
//   for every pair the format table lists; OpenCV scales in single precision
//   for the deeper pairs, so those allow +-1;
// - YUV 4:4:4 into RGB against cvtColor(YCrCb2RGB) fed (Y, V + 1, U + 1),
//   because this converter's chroma offset is 127 and OpenCV's 128 (255 stays
//   255: it has no +1 in 8 bits); within +-1 on R, G and B.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <random>
#include <string>

#include "conv_test_util.h"

using namespace convtest;

namespace {

struct OneThread {
  OneThread() { cv::setNumThreads(1); }
} gOneThread;

int bitsOf(unsigned f) { return FindPixelFormatRow(f)->significantBits; }

// Every sample value of the source depth once (wrapping over the image).
std::vector<uint8_t> rampWords(int n, int bits) {
  std::vector<uint8_t> b(2 * static_cast<size_t>(n));
  const unsigned max = (1u << bits) - 1;
  for (int i = 0; i < n; ++i) putWord(b, 2 * i, static_cast<unsigned>(i) & max);
  return b;
}

}  // namespace

TEST(OpenCvCrossCheck, BitDepthTablesMatchConvertTo) {
  const struct {
    unsigned src, dst;
    int tolerance;
  } pairs[] = {
      // listed by the format table: exact
      {KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO8, 0},
      {KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8, 0},
      {KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO10, 0},
      {KORVA_PIXTYPE_MONO14, KORVA_PIXTYPE_MONO8, 0},
      {KORVA_PIXTYPE_MONO14, KORVA_PIXTYPE_MONO10, 0},
      {KORVA_PIXTYPE_MONO14, KORVA_PIXTYPE_MONO12, 0},
      {KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8, 0},
      {KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO10, 0},
      // reachable through a caller's buffer; OpenCV rounds in single precision
      {KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO14, 1},
      {KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO16, 1},
      {KORVA_PIXTYPE_MONO14, KORVA_PIXTYPE_MONO16, 1},
      {KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO12, 1},
      {KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO14, 1},
  };
  for (const auto& p : pairs) {
    const int sb = bitsOf(p.src), db = bitsOf(p.dst);
    SCOPED_TRACE(std::to_string(sb) + " -> " + std::to_string(db));
    const int w = 256, h = (1 << sb) / 256;  // every source value once
    auto in = rampWords(w * h, sb);
    std::vector<uint8_t> got;
    ASSERT_EQ(convert(p.src, p.dst, w, h, in, &got), 1);
    cv::Mat src(h, w, CV_16UC1, in.data()), ref;
    const double scale = double((1 << db) - 1) / double((1 << sb) - 1);
    src.convertTo(ref, db == 8 ? CV_8U : CV_16U, scale);
    int worst = 0;
    for (int i = 0; i < w * h; ++i) {
      const int mine = db == 8 ? got[i] : static_cast<int>(getWord(got, 2 * i));
      const int theirs = db == 8 ? ref.ptr<uint8_t>()[i] : ref.ptr<uint16_t>()[i];
      worst = std::max(worst, std::abs(mine - theirs));
    }
    EXPECT_LE(worst, p.tolerance);
  }
}

TEST(OpenCvCrossCheck, PackedColourDepthsMatchConvertTo) {
  // 10- and 12-bit colour into 8 bits (and BGR12 into RGB10) per channel, exact.
  const struct {
    unsigned src, dst;
    bool swap;  // the channel orders differ
  } pairs[] = {
      {KORVA_PIXTYPE_RGB10_PACKED, KORVA_PIXTYPE_RGB8_PACKED, false},
      {KORVA_PIXTYPE_RGB12_PACKED, KORVA_PIXTYPE_RGB8_PACKED, false},
      {KORVA_PIXTYPE_BGR12_PACKED, KORVA_PIXTYPE_RGB10_PACKED, true},
      {KORVA_PIXTYPE_BGR10_PACKED, KORVA_PIXTYPE_BGR8_PACKED, false},
      {KORVA_PIXTYPE_BGR12_PACKED, KORVA_PIXTYPE_RGB8_PACKED, true},
      {KORVA_PIXTYPE_RGB10_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, false},
      {KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, false},
  };

  for (const auto& p : pairs) {
    const int sb = bitsOf(p.src), db = bitsOf(p.dst);
    SCOPED_TRACE(std::to_string(sb) + " -> " + std::to_string(db));
    const int w = 77, h = 3;
    std::vector<uint8_t> in(static_cast<size_t>(imageBytes(p.src, w, h)));
    std::mt19937 rng(3);
    for (size_t i = 0; i + 1 < in.size(); i += 2) putWord(in, static_cast<long>(i), rng() & ((1u << sb) - 1));
    std::vector<uint8_t> got;
    ASSERT_EQ(convert(p.src, p.dst, w, h, in, &got), 1);
    const bool swap = p.swap;
    const int samples = w * h * 3;
    cv::Mat src(1, samples, CV_16UC1, in.data()), ref;
    src.convertTo(ref, db == 8 ? CV_8U : CV_16U, double((1 << db) - 1) / double((1 << sb) - 1));
    for (int i = 0; i < samples; ++i) {
      int j = swap ? (i / 3) * 3 + (2 - i % 3) : i;
      const int theirs = db == 8 ? ref.ptr<uint8_t>()[j] : ref.ptr<uint16_t>()[j];
      const int mine = db == 8 ? got[i] : static_cast<int>(getWord(got, 2 * i));
      ASSERT_EQ(mine, theirs) << "sample " << i;
    }
  }
}

TEST(OpenCvCrossCheck, Yuv444MatchesYCrCbToRgb) {
  // All (U, V) pairs at a spread of lumas.
  const int w = 256, h = 256;
  for (int luma : {0, 16, 100, 128, 200, 235, 255}) {
    SCOPED_TRACE(luma);
    std::vector<uint8_t> in(static_cast<size_t>(w) * h * 3);
    cv::Mat ycrcb(h, w, CV_8UC3);
    for (int v = 0; v < h; ++v)
      for (int u = 0; u < w; ++u) {
        uint8_t* p = &in[3 * (static_cast<size_t>(v) * w + u)];
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(luma);
        p[2] = static_cast<uint8_t>(v);
        cv::Vec3b& q = ycrcb.at<cv::Vec3b>(v, u);
        q[0] = static_cast<uint8_t>(luma);
        q[1] = static_cast<uint8_t>(v == 255 ? 255 : v + 1);
        q[2] = static_cast<uint8_t>(u == 255 ? 255 : u + 1);
      }
    std::vector<uint8_t> got;
    ASSERT_EQ(convert(KORVA_PIXTYPE_YUV444_PACKED, KORVA_PIXTYPE_RGBA8_PACKED, w, h, in, &got), 1);
    cv::Mat rgb;
    cv::cvtColor(ycrcb, rgb, cv::COLOR_YCrCb2RGB);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c)  // alpha is not compared: this converter writes 0
        worst = std::max(worst, std::abs(int(got[4 * i + c]) - int(rgb.ptr<uint8_t>()[3 * i + c])));
    EXPECT_LE(worst, 1);
  }
}

TEST(OpenCvCrossCheck, PackedMonoDepthsMatchConvertTo) {
  // Two pixels in three bytes, unpacked here into a 16-bit Mat for OpenCV.
  const struct {
    unsigned src, dst;
    int shift;
  } pairs[] = {
      {KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO8, 2},
      {KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO8, 4},
      {KORVA_PIXTYPE_MONO12_PACKED, KORVA_PIXTYPE_MONO12, 4},
      {KORVA_PIXTYPE_MONO10_PACKED, KORVA_PIXTYPE_MONO10, 2},
  };
  for (const auto& p : pairs) {
    const int sb = bitsOf(p.src), db = bitsOf(p.dst);
    SCOPED_TRACE(std::to_string(sb) + " packed -> " + std::to_string(db));
    const int w = 78, h = 3;
    std::vector<uint8_t> in(static_cast<size_t>(imageBytes(p.src, w, h)));
    std::mt19937 rng(4);
    for (auto& b : in) b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> unpacked(static_cast<size_t>(w) * h);
    const unsigned low = p.shift == 2 ? 3 : 15;
    for (int i = 0; i < w * h / 2; ++i) {
      const uint8_t* b = &in[3 * i];
      unpacked[2 * i] = static_cast<uint16_t>((b[0] << p.shift) | (b[1] & low));
      unpacked[2 * i + 1] = static_cast<uint16_t>((b[2] << p.shift) | ((b[1] >> 4) & low));
    }
    std::vector<uint8_t> got;
    ASSERT_EQ(convert(p.src, p.dst, w, h, in, &got), 1);
    cv::Mat src(h, w, CV_16UC1, unpacked.data()), ref;
    src.convertTo(ref, db == 8 ? CV_8U : CV_16U, double((1 << db) - 1) / double((1 << sb) - 1));
    for (int i = 0; i < w * h; ++i) {
      const int theirs = db == 8 ? ref.ptr<uint8_t>()[i] : ref.ptr<uint16_t>()[i];
      const int mine = db == 8 ? got[i] : static_cast<int>(getWord(got, 2 * i));
      ASSERT_EQ(mine, theirs) << "pixel " << i;
    }
  }
}
