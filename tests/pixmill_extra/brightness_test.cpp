// Brightness measurement: how getAverage splits a rectangle into cells and
// which sampling step it passes (seen through a probe converter put into the
// image's format table), and end to end through the real converters.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "pixmill/image/Pixmill.h"

namespace {

struct Call {
  int step, left, top, right, bottom;
};

// Records every Average call; answers the call's index as the mean, and
// fails the calls listed in failAt (writing nothing then).
class ProbeConv : public CPixmillConv {
 public:
  bool OnConvert() override { return false; }
  bool Average(int step, int left, int top, int right, int bottom, double* mean, double* dark,
               double* bright) override {
    // The image holds its transform lock around every call.
    if (owner && owner->mTransformMutex.try_lock()) {
      owner->mTransformMutex.unlock();
      unlocked = true;
    }
    const int index = static_cast<int>(calls.size());
    calls.push_back({step, left, top, right, bottom});
    for (int f : failAt)
      if (f == index) return false;
    *mean = index;
    *dark = 0.0;
    *bright = 0.0;
    return true;
  }
  CPixmill* owner = nullptr;
  std::vector<Call> calls;
  std::vector<int> failAt;
  bool unlocked = false;
};

// An image whose MONO16 row measures through the probe (16 bits: an
// unmeasured value starts at 65535).
struct ProbeImage {
  std::unique_ptr<CPixmill> img = std::make_unique<CPixmill>();
  ProbeConv probe;
  ProbeImage() {
    probe.owner = img.get();
    sPixelFormatNode node = img->PixelFormatTable().Lookup(KORVA_PIXTYPE_MONO16);
    node.pConverter = &probe;
    img->mPixelFormatTable.Add(KORVA_PIXTYPE_MONO16, node);
    img->setPixelFormat(KORVA_PIXTYPE_MONO16);
  }
};

TEST(PixmillBrightness, StepAndPathFollowTheRectangleSize) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    int calls;  // 32 cells, 1 single call, 0 none
    int step;
  } cases[] = {
      {"640x480: 32 cells, step 6", 10, 20, 650, 500, 32, 6},
      {"72x72: 144 samples at step 6, one call", 0, 0, 72, 72, 1, 6},
      {"4000x16: step 2 over 32 cells", 0, 0, 4000, 16, 32, 2},
      {"1000x9: step 1 over 32 cells", 0, 0, 1000, 9, 32, 1},
      {"1000x8: too low for cells, one call with step 4", 0, 0, 1000, 8, 1, 4},
      {"40x40: 64 samples at step 5, one call with step 6", 0, 0, 40, 40, 1, 6},
      {"5x5: one call with step 2", 0, 0, 5, 5, 1, 2},
      {"3x3: step 1 measures nothing", 0, 0, 3, 3, 0, 0},
      {"reversed rectangle", 50, 50, 0, 0, 0, 0},
      {"spanning the whole int range", INT_MIN, INT_MIN, INT_MAX, INT_MAX, 32, 6},
  };
  for (const Case& c : cases) {
    ProbeImage p;
    double out = -7.0;
    const int r = p.img->getAverage(&out, c.left, c.top, c.right, c.bottom);
    ASSERT_EQ(static_cast<int>(p.probe.calls.size()), c.calls) << c.name;
    EXPECT_FALSE(p.probe.unlocked) << c.name;
    if (c.calls == 0) {
      EXPECT_EQ(r, KORVA_FAILED) << c.name;
      EXPECT_EQ(out, -7.0) << c.name;
      continue;
    }
    EXPECT_EQ(r, KORVA_OK) << c.name;
    EXPECT_EQ(p.probe.calls[0].step, c.step) << c.name;
    if (c.calls == 1) {
      const Call& k = p.probe.calls[0];
      EXPECT_EQ(k.left, c.left) << c.name;
      EXPECT_EQ(k.top, c.top) << c.name;
      EXPECT_EQ(k.right, c.right) << c.name;
      EXPECT_EQ(k.bottom, c.bottom) << c.name;
      EXPECT_EQ(out, 0.0) << c.name;  // the probe's first mean
    } else {
      EXPECT_EQ(out, 15.5) << c.name;  // (0 + 1 + ... + 31) / 32
    }
  }
}

TEST(PixmillBrightness, CellsTileTheRectangleBandByBand) {
  ProbeImage p;
  double out = 0.0;
  ASSERT_EQ(p.img->getAverage(&out, 10, 20, 650, 500), KORVA_OK);
  ASSERT_EQ(p.probe.calls.size(), 32u);
  // 80 x 120 cells, bounds inclusive; visited band by band, left to right.
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 8; ++j) {
      const Call& c = p.probe.calls[static_cast<size_t>(k * 8 + j)];
      EXPECT_EQ(c.step, 6);
      EXPECT_EQ(c.left, 10 + 80 * j) << k << "," << j;
      EXPECT_EQ(c.right, 10 + 80 * j + 79) << k << "," << j;
      EXPECT_EQ(c.top, 20 + 120 * k) << k << "," << j;
      EXPECT_EQ(c.bottom, 20 + 120 * k + 119) << k << "," << j;
    }
  }

  // Sizes that do not divide by 4 and 8: cells split at (j * w) / 8.
  ProbeImage q;
  ASSERT_EQ(q.img->getAverage(&out, 0, 0, 1000, 9), KORVA_OK);
  ASSERT_EQ(q.probe.calls.size(), 32u);
  const int tops[4] = {0, 2, 4, 6}, bottoms[4] = {1, 3, 5, 8};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(q.probe.calls[static_cast<size_t>(k * 8)].top, tops[k]);
    EXPECT_EQ(q.probe.calls[static_cast<size_t>(k * 8)].bottom, bottoms[k]);
  }
  EXPECT_EQ(q.probe.calls[1].left, 125);
  EXPECT_EQ(q.probe.calls[7].right, 999);
}

TEST(PixmillBrightness, FailedCellsFailTheMeasurement) {
  struct Case {
    const char* name;
    std::vector<int> failAt;
    int result;
    double out;
  } cases[] = {
      // A failed cell keeps the mean of the cell before it; the first one
      // keeps the start value 65535.
      {"last cell fails", {31}, KORVA_FAILED, (465.0 + 30.0) / 32.0},
      {"first cell fails, the rest measure", {0}, KORVA_FAILED, (65535.0 + 496.0) / 32.0},
      {"a middle cell fails", {9}, KORVA_FAILED, (496.0 - 9.0 + 8.0) / 32.0},
  };
  for (const Case& c : cases) {
    ProbeImage p;
    p.probe.failAt = c.failAt;
    double out = 0.0;
    EXPECT_EQ(p.img->getAverage(&out, 0, 0, 640, 480), c.result) << c.name;
    EXPECT_EQ(p.probe.calls.size(), 32u) << c.name;
    EXPECT_DOUBLE_EQ(out, c.out) << c.name;
  }

  // One call that fails reports the start value, 2^bits - 1.
  ProbeImage single;
  single.probe.failAt = {0};
  double out = 0.0;
  EXPECT_EQ(single.img->getAverage(&out, 0, 0, 72, 72), KORVA_FAILED);
  EXPECT_EQ(out, 65535.0);
}

TEST(PixmillBrightness, RefusalsLeaveTheOutputAlone) {
  ProbeImage p;
  EXPECT_EQ(p.img->getAverage(nullptr, 0, 0, 640, 480), KORVA_INVALID_PARAMETER);
  EXPECT_TRUE(p.probe.calls.empty());

  // Formats without converter, on both paths.
  for (unsigned fmt : {static_cast<unsigned>(KORVA_PIXTYPE_RGB10V1_PACKED), 0u}) {
    auto img = std::make_unique<CPixmill>();
    img->setPixelFormat(static_cast<int>(fmt));
    double out = -7.0;
    EXPECT_EQ(img->getAverage(&out, 0, 0, 640, 480), KORVA_FAILED) << fmt;
    EXPECT_EQ(img->getAverage(&out, 0, 0, 72, 72), KORVA_FAILED) << fmt;
    EXPECT_EQ(out, -7.0) << fmt;
  }
}

// ---------------------------------------------------------------- end to end

void put(std::vector<uint8_t>& b, size_t off, unsigned v, int bytes) {
  b[off] = static_cast<uint8_t>(v);
  if (bytes == 2) b[off + 1] = static_cast<uint8_t>(v >> 8);
}

// A flat image of the format: every sample `level` (RGB: every channel).
std::unique_ptr<CPixmill> FlatImage(unsigned fmt, int w, int h, unsigned level) {
  auto img = std::make_unique<CPixmill>();
  img->setSize(w, h);
  img->setPixelFormat(static_cast<int>(fmt));
  const int n = CPixmill::CalculateImageSize(static_cast<int>(fmt), w, h);
  const sPixelFormatRow* row = FindPixelFormatRow(fmt);
  const int sampleBytes = row->significantBits > 8 ? 2 : 1;
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (size_t i = 0; i + sampleBytes <= bytes.size(); i += static_cast<size_t>(sampleBytes))
    put(bytes, i, level, sampleBytes);
  img->allocateBuffer(n);
  unsigned char* p = nullptr;
  img->getBuffer(&p);
  std::memcpy(p, bytes.data(), bytes.size());
  img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, n, 0, n);
  img->setState(KORVA_IMAGESTATUS_GOOD);
  return img;
}

TEST(PixmillBrightness, FlatImagesMeasureTheirLevel) {
  struct Case {
    const char* name;
    unsigned fmt;
    unsigned level;
    double mean;
  } cases[] = {
      {"mono 8", KORVA_PIXTYPE_MONO8, 100, 100.0},
      {"mono 12", KORVA_PIXTYPE_MONO12, 3000, 3000.0},
      {"mono 16", KORVA_PIXTYPE_MONO16, 65535, 65535.0},
      {"bayer 8", KORVA_PIXTYPE_BAYRG8, 77, 77.0},
      {"rgb 8, luma of a grey", KORVA_PIXTYPE_RGB8_PACKED, 100, 100.0},
  };
  for (const Case& c : cases) {
    auto img = FlatImage(c.fmt, 640, 480, c.level);
    // The 32-cell path over the whole image, the single call on a corner.
    double out = -1.0;
    EXPECT_EQ(img->getAverage(&out, 0, 0, 640, 480), KORVA_OK) << c.name;
    EXPECT_EQ(out, c.mean) << c.name;
    out = -1.0;
    EXPECT_EQ(img->getAverage(&out, 568, 408, 640, 480), KORVA_OK) << c.name;
    EXPECT_EQ(out, c.mean) << c.name;
  }
}

TEST(PixmillBrightness, RectanglesOutsideTheImageFail) {
  auto img = FlatImage(KORVA_PIXTYPE_MONO8, 640, 480, 100);
  struct Case {
    const char* name;
    int left, top, right, bottom;
    double out;  // a failed cell keeps the mean before it, 255 at first
  } cases[] = {
      // The last column of cells reaches past the image; the cell bounds
      // are inclusive, so 641 would still fit.
      {"last cells past the right edge", 0, 0, 648, 480, 100.0},
      // Only the first column fails, the last cell measures.
      {"left of the image, later cells inside", -80, 0, 560, 480, (255.0 + 31 * 100.0) / 32.0},
      {"below the image", 0, 400, 640, 880, 255.0},
      {"single call past the bottom", 0, 440, 72, 512, 255.0},
  };
  for (const Case& c : cases) {
    double out = -1.0;
    EXPECT_EQ(img->getAverage(&out, c.left, c.top, c.right, c.bottom), KORVA_FAILED) << c.name;
    EXPECT_DOUBLE_EQ(out, c.out) << c.name;
  }
  // An image without pixels measures nothing.
  auto empty = std::make_unique<CPixmill>();
  empty->setSize(640, 480);
  empty->setPixelFormat(KORVA_PIXTYPE_MONO8);
  double out = -1.0;
  EXPECT_EQ(empty->getAverage(&out, 0, 0, 640, 480), KORVA_FAILED);
}

TEST(PixmillBrightness, SideFunctions) {
  CPixmill img;
  double a = 3.0, b = 4.0;
  EXPECT_EQ(img.GetDataAverage(0, 0, 0, 10, 10, &a, &b), 128.0);
  EXPECT_EQ(a, 3.0);
  EXPECT_EQ(b, 4.0);

  struct Case {
    double x, e, x0, x1, xm, y0, y1, y;
  } cases[] = {
      {-1.0, 2.0, 0.0, 10.0, 5.0, 1.0, 9.0, 1.0},   // at or below x0: y0
      {10.0, 2.0, 0.0, 10.0, 5.0, 1.0, 9.0, 9.0},   // at or above x1: y1
      // ym = 8 * 5 / 10 + 1 = 5; below xm: 1 + 4 * (2.5 / 5)^2 = 2
      {2.5, 2.0, 0.0, 10.0, 5.0, 1.0, 9.0, 2.0},
      // above xm: 9 - 4 * (2.5 / 5)^2 = 8
      {7.5, 2.0, 0.0, 10.0, 5.0, 1.0, 9.0, 8.0},
      {5.0, 3.0, 0.0, 10.0, 5.0, 1.0, 9.0, 5.0},  // at xm: ym
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(CPixmill::Function_SCurve(c.x, c.e, 123.0, c.x0, c.x1, c.xm, c.y0, c.y1), c.y) << c.x;
}

}  // namespace
