// Converter throughput at three frame sizes (640 x 480, 2448 x 2048,
// 4096 x 3000: the benchmark's two arguments), single thread.  Each figure is
// reported as items (pixels) per second; the OpenCV rows, when built, run the
// equivalent OpenCV call on the same frame with cv::setNumThreads(1).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pixmill/convert/ConvKernels.h"
#include "pixmill/image/Pixmill.h"

#ifdef PIXMILL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

using namespace pixconv;

namespace {

// Registers the three frame sizes as width and height pairs. Every converter benchmark below
// applies it, so their rows line up size for size.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({2448, 2048})->Args({4096, 3000})->Unit(benchmark::kMillisecond);
}

// The frame size of a run.
struct Size {
  int kW, kH;
  long long kPix;
  // The pixel count is widened before the multiply: 4096 x 3000 gives 12288000, and the buffers
  // below are sized as multiples of it, up to six times for 12-bit planar.
  explicit Size(const benchmark::State& st)
      : kW(static_cast<int>(st.range(0))), kH(static_cast<int>(st.range(1))), kPix(static_cast<long long>(kW) * kH) {}
};

// Builds a 65536-entry table mapping each srcBits value linearly onto the dstBits range with
// rounding; the exponent 1.0 keeps it a straight line. For 12 to 8 bits, 4095 maps to 255 and 2048
// to 128 (0.50012 * 255 + 0.5 = 128.03). Entries above srcMax stay zero, so any 16-bit word
// indexes the table. For 8 to 8 bits every entry maps to itself.
std::vector<uint16_t> unitTable(int srcBits, int dstBits) {
  std::vector<uint16_t> t(65536, 0);
  const int srcMax = (1 << srcBits) - 1, dstMax = (1 << dstBits) - 1;
  for (int i = 0; i <= srcMax; ++i)
    t[i] = static_cast<uint16_t>(static_cast<int>(std::pow(double(i) / srcMax, 1.0) * dstMax + 0.5));
  return t;
}

// Fills n bytes from a generator seeded with 1, so every run and every benchmark gets the same
// frame content.
std::vector<uint8_t> randomBytes(size_t n, unsigned mask16 = 0) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(1);
  // With a mask, the bytes are written as masked 16-bit words in host byte order, so 0x0FFF keeps
  // every sample within 12 bits. An odd last byte stays zero.
  if (mask16) {
    for (size_t i = 0; i + 1 < n; i += 2) {
      uint16_t w = static_cast<uint16_t>(rng() & mask16);
      std::memcpy(&v[i], &w, 2);
    }
  } else {
    for (auto& b : v) b = static_cast<uint8_t>(rng());
  }
  return v;
}

// Reports pixels, not bytes. Items are iterations times the frame's pixel count. The
// iteration-invariant Gpix/s counter is the per-frame count in billions, times iterations, over
// elapsed time; a 640 x 480 frame adds 0.0003072 per iteration.
void finish(benchmark::State& st) {
  const Size z(st);
  st.SetItemsProcessed(st.iterations() * z.kPix);
  st.counters["Gpix/s"] =
      benchmark::Counter(static_cast<double>(z.kPix) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------- Mono12 -> Mono8
void BM_Mono12ToMono8_Table(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto lut = unitTable(12, 8);
  // Two bytes per pixel, so row y starts at byte 2 * y * kW of the source and at byte y * kW of
  // the output.
  auto src = randomBytes(2 * kPix, 0x0FFF);
  std::vector<uint8_t> dst(kPix);
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y) lutWordsToBytes(&src[2 * size_t(y) * kW], &dst[size_t(y) * kW], kW, lut.data());
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Mono12ToMono8_Table)->Apply(Sizes);

void BM_Mono12ToMono8_Fast(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto lut = unitTable(12, 8);
  auto src = randomBytes(2 * kPix, 0x0FFF);
  std::vector<uint8_t> dst(kPix);
  for (auto _ : st) {
    WordsToBytesPlan plan = wordsToBytesPlan(lut.data(), 12);  // once per conversion, as the converter does
    for (int y = 0; y < kH; ++y)
      lutWordsToBytesFast(&src[2 * size_t(y) * kW], &dst[size_t(y) * kW], kW, lut.data(), plan);
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Mono12ToMono8_Fast)->Apply(Sizes);

// ---------------------------------------------------------------- RGB8 -> BGR8
void BM_Rgb8ToBgr8_Table(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  // For 8 to 8 bits the table is the identity, so the table path here only reorders channels and
  // stays comparable with the shuffle below.
  auto lut = unitTable(8, 8);
  auto src = randomBytes(3 * kPix);
  std::vector<uint8_t> dst(3 * kPix);
  // The two layouts differ only in the order of the values 0 and 2.
  const RgbLayout rgb{3, 0, 1, 2, -1, false}, bgr{3, 2, 1, 0, -1, false};
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y)
      rgbToPacked(&src[3 * size_t(y) * kW], rgb, &dst[3 * size_t(y) * kW], bgr, kW, lut.data(), lut.data(), lut.data());
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Rgb8ToBgr8_Table)->Apply(Sizes);

void BM_Rgb8ToBgr8_Fast(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto src = randomBytes(3 * kPix);
  std::vector<uint8_t> dst(3 * kPix);
  for (auto _ : st) {
    for (int y = 0; y < kH; ++y) rgb8Shuffle(&src[3 * size_t(y) * kW], &dst[3 * size_t(y) * kW], kW, true);
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Rgb8ToBgr8_Fast)->Apply(Sizes);

// ---------------------------------------------------------------- RGB12 planar -> RGB8 planar
void planarRun(benchmark::State& st, bool fast) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto lut = unitTable(12, 8);
  // Three planes of 2-byte samples back to back, 6 * kPix bytes; the output has three planes of
  // one byte per sample.
  auto src = randomBytes(6 * kPix, 0x0FFF);
  std::vector<uint8_t> dst(3 * kPix);
  for (auto _ : st) {
    WordsToBytesPlan plan = wordsToBytesPlan(lut.data(), 12);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < kH; ++y) {
        // Plane p starts at sample p * kPix. For 640 x 480, plane 1 row 0 begins at source byte
        // 614400 and output byte 307200.
        const uint8_t* s = &src[2 * (size_t(p) * kPix + size_t(y) * kW)];
        uint8_t* d = &dst[size_t(p) * kPix + size_t(y) * kW];
        if (fast)
          lutWordsToBytesFast(s, d, kW, lut.data(), plan);
        else
          lutWordsToBytes(s, d, kW, lut.data());
      }
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
void BM_Rgb12PlanarToRgb8Planar_Table(benchmark::State& st) { planarRun(st, false); }
void BM_Rgb12PlanarToRgb8Planar_Fast(benchmark::State& st) { planarRun(st, true); }
BENCHMARK(BM_Rgb12PlanarToRgb8Planar_Table)->Apply(Sizes);
BENCHMARK(BM_Rgb12PlanarToRgb8Planar_Fast)->Apply(Sizes);

// ---------------------------------------------------------------- UYVY -> RGB8
void uyvyRun(benchmark::State& st, bool fast) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto lut = unitTable(8, 8);
  auto src = randomBytes(2 * kPix);
  std::vector<uint8_t> dst(3 * kPix);
  const RgbLayout rgb{3, 0, 1, 2, -1, false};
  for (auto _ : st) {
    // Evaluated once per frame inside the timed loop, so its cost is counted in each frame.
    bool identity = isIdentityLut8(lut.data());
    for (int y = 0; y < kH; ++y) {
      const uint8_t* s = &src[2 * size_t(y) * kW];
      uint8_t* d = &dst[3 * size_t(y) * kW];
      // Both paths are given half the row width, 320 for a 640-wide row: one unit per four bytes
      // of the 2 * kW-byte source row.
      if (fast)
        yuv422ToRgb8Fast(s, d, kW / 2, false, lut.data(), identity);
      else
        yuvToRgb(s, Yuv::k422, d, rgb, kW / 2, lut.data());
    }
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
void BM_Uyvy422ToRgb8_Scalar(benchmark::State& st) { uyvyRun(st, false); }
void BM_Uyvy422ToRgb8_Fast(benchmark::State& st) { uyvyRun(st, true); }
BENCHMARK(BM_Uyvy422ToRgb8_Scalar)->Apply(Sizes);
BENCHMARK(BM_Uyvy422ToRgb8_Fast)->Apply(Sizes);

// ---------------------------------------------------------------- memcpy of a Mono8 frame
void BM_Mono8_Memcpy(benchmark::State& st) {
  // A plain copy with no per-pixel work, as a reference for the one-byte-per-pixel conversions.
  const long long kPix = Size(st).kPix;
  auto src = randomBytes(kPix);
  std::vector<uint8_t> dst(kPix);
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), kPix);
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Mono8_Memcpy)->Apply(Sizes);

// The ceiling of a conversion into three-byte pixels: memcpy of such a frame.
void BM_Rgb8_Memcpy(benchmark::State& st) {
  const long long kPix = Size(st).kPix;
  auto src = randomBytes(3 * kPix);
  std::vector<uint8_t> dst(3 * kPix);
  for (auto _ : st) {
    std::memcpy(dst.data(), src.data(), 3 * kPix);
    benchmark::DoNotOptimize(dst.data());
  }
  finish(st);
}
BENCHMARK(BM_Rgb8_Memcpy)->Apply(Sizes);

// ---------------------------------------------------------------- through the image object
// The same conversions as an application runs them: doTransform into a
// caller's buffer (the converter builds or reuses its tables, runs its checks
// and the rows), and doCopy.
struct ImageFrame {
  // The image object is held by pointer and owns the source frame; out is the caller's destination
  // buffer.
  std::unique_ptr<CPixmill> img = std::make_unique<CPixmill>();
  std::vector<uint8_t> out;
  ImageFrame(const Size& z, unsigned src, unsigned dst, unsigned mask16 = 0) {
    const int kW = z.kW, kH = z.kH;
    // The source byte count comes from the pixel format and size. The same n drives the random
    // fill, the allocation and the chunk, so all three agree.
    const int n = CPixmill::CalculateImageSize(static_cast<int>(src), kW, kH);
    auto bytes = randomBytes(static_cast<size_t>(n), mask16);
    img->setSize(kW, kH);
    img->setPixelFormat(static_cast<int>(src));
    img->allocateBuffer(n);
    unsigned char* p = nullptr;
    img->getBuffer(&p);
    std::memcpy(p, bytes.data(), bytes.size());
    // Registers the whole buffer, offset 0 to n, as the image data chunk and marks the image good
    // before the destination format is set.
    img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, n, 0, n);
    img->setState(KORVA_IMAGESTATUS_GOOD);
    img->setDestinationPixelFormat(static_cast<int>(dst));
    // Sized from the destination format rather than the source, since several cases below change
    // the bytes per pixel.
    out.resize(static_cast<size_t>(CPixmill::CalculateImageSize(static_cast<int>(dst), kW, kH)));
  }
  int transform() { return img->doTransform(out.data(), static_cast<int>(out.size())); }
};

void transformRun(benchmark::State& st, unsigned src, unsigned dst, unsigned mask16 = 0) {
  ImageFrame f(Size(st), src, dst, mask16);
  // One untimed transform first, so a failing setup is reported as an error instead of a timing.
  // It also means any table the converter builds on first use is already in place when timing
  // starts.
  if (f.transform() != 1) {
    st.SkipWithError("doTransform failed");
    return;
  }
  for (auto _ : st) {
    benchmark::DoNotOptimize(f.transform());
    benchmark::ClobberMemory();
  }
  finish(st);
}

void BM_Image_Mono8_DoTransform(benchmark::State& st) { transformRun(st, KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO8); }
void BM_Image_Mono8_DoCopy(benchmark::State& st) {
  ImageFrame f(Size(st), KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO8);
  if (f.transform() != 1) {  // the copy reuses the layout of the last transform
    st.SkipWithError("doTransform failed");
    return;
  }
  for (auto _ : st) {
    benchmark::DoNotOptimize(f.img->doCopy(f.out.data(), static_cast<int>(f.out.size())));
    benchmark::ClobberMemory();
  }
  finish(st);
}
void BM_Image_Mono12ToMono8(benchmark::State& st) {
  transformRun(st, KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8, 0x0FFF);
}
void BM_Image_Rgb8ToBgr8(benchmark::State& st) {
  transformRun(st, KORVA_PIXTYPE_RGB8_PACKED, KORVA_PIXTYPE_BGR8_PACKED);
}
void BM_Image_Rgb12PlanarToRgb8Planar(benchmark::State& st) {
  transformRun(st, KORVA_PIXTYPE_RGB12_PLANAR, KORVA_PIXTYPE_RGB8_PLANAR, 0x0FFF);
}
void BM_Image_Uyvy422ToRgb8(benchmark::State& st) {
  transformRun(st, KORVA_PIXTYPE_YUV422_PACKED, KORVA_PIXTYPE_RGB8_PACKED);
}
BENCHMARK(BM_Image_Mono8_DoTransform)->Apply(Sizes);
BENCHMARK(BM_Image_Mono8_DoCopy)->Apply(Sizes);
BENCHMARK(BM_Image_Mono12ToMono8)->Apply(Sizes);
BENCHMARK(BM_Image_Rgb8ToBgr8)->Apply(Sizes);
BENCHMARK(BM_Image_Rgb12PlanarToRgb8Planar)->Apply(Sizes);
BENCHMARK(BM_Image_Uyvy422ToRgb8)->Apply(Sizes);

#ifdef PIXMILL_BENCH_OPENCV
// ---------------------------------------------------------------- OpenCV, same frames
struct OneThread {
  // A namespace-scope object, so its constructor runs during static initialization, before main
  // and before any OpenCV row.
  OneThread() { cv::setNumThreads(1); }
} gOneThread;

void BM_OpenCV_Mono12ToMono8_ConvertTo(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto bytes = randomBytes(2 * kPix, 0x0FFF);
  // These Mat headers wrap the vector's memory without copying it, so bytes must outlive src. dst
  // is allocated up front, so the timed call writes into existing storage.
  cv::Mat src(kH, kW, CV_16UC1, bytes.data()), dst(kH, kW, CV_8UC1);
  for (auto _ : st) {
    // The scale 255 / 4095 is the same linear map as unitTable(12, 8); convertTo rounds and
    // saturates to 8 bits.
    src.convertTo(dst, CV_8U, 255.0 / 4095.0);
    benchmark::DoNotOptimize(dst.data);
  }
  finish(st);
}
BENCHMARK(BM_OpenCV_Mono12ToMono8_ConvertTo)->Apply(Sizes);

void BM_OpenCV_Rgb8ToBgr8_CvtColor(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto bytes = randomBytes(3 * kPix);
  cv::Mat src(kH, kW, CV_8UC3, bytes.data()), dst(kH, kW, CV_8UC3);
  for (auto _ : st) {
    cv::cvtColor(src, dst, cv::COLOR_RGB2BGR);
    benchmark::DoNotOptimize(dst.data);
  }
  finish(st);
}
BENCHMARK(BM_OpenCV_Rgb8ToBgr8_CvtColor)->Apply(Sizes);

void BM_OpenCV_Rgb12PlanarToRgb8Planar_ConvertTo(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto bytes = randomBytes(6 * kPix, 0x0FFF);
  // The three planes are treated as one matrix of 3 * kH rows, so a single convertTo covers all of
  // them.
  cv::Mat src(3 * kH, kW, CV_16UC1, bytes.data()), dst(3 * kH, kW, CV_8UC1);
  for (auto _ : st) {
    src.convertTo(dst, CV_8U, 255.0 / 4095.0);
    benchmark::DoNotOptimize(dst.data);
  }
  finish(st);
}
BENCHMARK(BM_OpenCV_Rgb12PlanarToRgb8Planar_ConvertTo)->Apply(Sizes);

void BM_OpenCV_Uyvy422ToRgb8_CvtColor(benchmark::State& st) {
  const Size z(st);
  const int kW = z.kW, kH = z.kH;
  const long long kPix = z.kPix;
  auto bytes = randomBytes(2 * kPix);
  // Two 8-bit channels hold the two bytes per pixel of the packed source.
  cv::Mat src(kH, kW, CV_8UC2, bytes.data()), dst(kH, kW, CV_8UC3);
  for (auto _ : st) {
    cv::cvtColor(src, dst, cv::COLOR_YUV2RGB_UYVY);
    benchmark::DoNotOptimize(dst.data);
  }
  finish(st);
}
BENCHMARK(BM_OpenCV_Uyvy422ToRgb8_CvtColor)->Apply(Sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
