// Bilinear demosaicing against OpenCV's Bayer to BGR conversion.
//
// Both interpolate linearly from the 3x3 neighbourhood; this system truncates
// where OpenCV rounds, and smooths green at green sites where OpenCV passes
// the sample through.  So on rows and columns 1 .. n-2: the sample at its own
// site is equal, every interpolated value within 1, green at green sites not
// compared.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

#include "demosaic_image_util.h"

using namespace demosaic_test;

namespace {

struct CvCase {
  const BayerFormat* f;
  int code;  // OpenCV names the 2x2 cell by its second row's middle
};

template <class S>
void CrossCheck(int bits) {
  const CvCase cases[] = {{&kBayerFormats[0], cv::COLOR_BayerBG2BGR},
                          {&kBayerFormats[1], cv::COLOR_BayerGB2BGR},
                          {&kBayerFormats[2], cv::COLOR_BayerGR2BGR},
                          {&kBayerFormats[3], cv::COLOR_BayerRG2BGR}};
  const int W = 37, H = 23;
  std::mt19937 rng(bits);
  for (const CvCase& c : cases) {
    SCOPED_TRACE(std::string(c.f->name) + std::to_string(bits));
    Image<S> bayer(W, H);
    for (auto& v : bayer.px) v = S(rng() % (1u << bits));
    const unsigned src = bits == 8 ? c.f->code8 : c.f->code12;
    const unsigned dst = bits == 8 ? KORVA_PIXTYPE_RGB8_PACKED : KORVA_PIXTYPE_RGB12_PACKED;
    auto img = MakeBayer(src, bayer);
    ASSERT_EQ(img->setDemosaic(KORVA_DEMOSAIC_BILINEAR), 1);
    std::vector<uint8_t> out;
    ASSERT_EQ(Transform(*img, dst, &out), 1);

    cv::Mat in(H, W, bits == 8 ? CV_8UC1 : CV_16UC1, bayer.px.data());
    cv::Mat bgr;
    cv::cvtColor(in, bgr, c.code);
    int compared = 0;
    for (int y = 1; y < H - 1; ++y)
      for (int x = 1; x < W - 1; ++x) {
        const Rgb ours = ColourAt(out, dst, W, H, x, y);
        Rgb cvp;
        if (bits == 8) {
          const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
          cvp = {p[2], p[1], p[0]};
        } else {
          const cv::Vec3w p = bgr.at<cv::Vec3w>(y, x);
          cvp = {p[2], p[1], p[0]};
        }
        const Site s = SiteAt(c.f->phase, x, y);
        if (s == Site::Red) {
          ASSERT_EQ(ours.r, cvp.r) << x << "," << y;
          ASSERT_LE(std::abs(ours.g - cvp.g), 1) << x << "," << y;
          ASSERT_LE(std::abs(ours.b - cvp.b), 1) << x << "," << y;
        } else if (s == Site::Blue) {
          ASSERT_EQ(ours.b, cvp.b) << x << "," << y;
          ASSERT_LE(std::abs(ours.g - cvp.g), 1) << x << "," << y;
          ASSERT_LE(std::abs(ours.r - cvp.r), 1) << x << "," << y;
        } else {
          ASSERT_LE(std::abs(ours.r - cvp.r), 1) << x << "," << y;
          ASSERT_LE(std::abs(ours.b - cvp.b), 1) << x << "," << y;
        }
        ++compared;
      }
    EXPECT_EQ(compared, (W - 2) * (H - 2));
  }
}

TEST(DemosaicOpenCV, BilinearMatchesOpenCVEightBit) { CrossCheck<uint8_t>(8); }
TEST(DemosaicOpenCV, BilinearMatchesOpenCVTwelveBit) { CrossCheck<uint16_t>(12); }

}  // namespace
