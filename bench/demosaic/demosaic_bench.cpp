// Bayer conversions through the image object, one thread, at three frame
// sizes (640 x 480, 2448 x 2048, 4096 x 3000; the benchmark's two arguments).
// Rates are pixels per second (items_per_second).  Each pixmill case also runs
// with the vector bodies switched off ("_scalar"), and OpenCV's Bayer
// conversions of the same frames run beside them (cv::setNumThreads(1)).
//
// Two ways in, as a host calls them: doTransform into the caller's buffer, and
// doTransformImageObject into a target image that is reused frame after frame
// ("_image_object").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "pixmill/convert/DemosaicRowsFast.h"
#include "pixmill/image/Pixmill.h"

#ifdef PIXMILL_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Registers each benchmark with three (width, height) pairs, read back through range(0) and
// range(1).
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({2448, 2048})->Args({4096, 3000});
}

// The fixed seed gives every case the same frame for a given size; wide samples are masked to bits
// and stored low byte first, so with 12 bits each sample lies in 0..4095.
std::vector<uint8_t> Frame(int w, int h, int bytesPerSample, int bits) {
  std::mt19937 rng(7);
  std::vector<uint8_t> b(size_t(w) * h * bytesPerSample);
  if (bytesPerSample == 1) {
    for (auto& v : b) v = uint8_t(rng());
  } else {
    for (size_t i = 0; i < b.size(); i += 2) {
      const unsigned v = rng() & ((1u << bits) - 1);
      b[i] = uint8_t(v);
      b[i + 1] = uint8_t(v >> 8);
    }
  }
  return b;
}

// Builds a GOOD image holding a copy of the bytes, with its image-data chunk covering the whole
// buffer.
std::unique_ptr<CPixmill> MakeImage(unsigned fmt, int w, int h, const std::vector<uint8_t>& bytes) {
  auto img = std::make_unique<CPixmill>();
  img->setSize(w, h);
  img->setPixelFormat(int(fmt));
  img->allocateBuffer(int(bytes.size()));
  unsigned char* p = nullptr;
  img->getBuffer(&p);
  std::memcpy(p, bytes.data(), bytes.size());
  img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, int(bytes.size()), 0, int(bytes.size()));
  img->setState(KORVA_IMAGESTATUS_GOOD);
  return img;
}

enum class Path { kBuffer, kImageObject };

void Run(benchmark::State& st, unsigned src, int bits, unsigned dst, int type, double r, double g, double b,
         bool scalar, Path path = Path::kBuffer) {
  const int w = int(st.range(0)), h = int(st.range(1));
  // More than 8 bits means two bytes per sample.
  const auto bytes = Frame(w, h, bits > 8 ? 2 : 1, bits);
  auto img = MakeImage(src, w, h, bytes);
  // The demosaic type arrives as a plain number from the case list and is cast here.
  img->mConvDemosaic.SetType(KORVA_Demosaic(type));
  img->setDemosaicColorBalance(r, g, b);
  img->setDestinationPixelFormat(int(dst));
  // Sized for the destination format; the buffer path writes into it, and DoNotOptimize keeps it
  // live.
  std::vector<uint8_t> out(size_t(CPixmill::CalculateImageSize(int(dst), w, h)));
  CPixmill target;
  // Only the image-object path configures the target.
  if (path == Path::kImageObject && target.setDestinationPixelFormat(int(dst)) != KORVA_OK) {
    st.SkipWithError("target refuses the format");
    return;
  }
  auto convert = [&] {
    return path == Path::kBuffer ? img->doTransform(out.data(), int(out.size())) : img->doTransformImageObject(&target);
  };
  // The current level is saved so a _scalar case does not leave later cases running scalar.
  const demosaic::FastLevel before = demosaic::GetFastLevel();
  if (scalar) demosaic::SetFastLevelForTesting(demosaic::FastLevel::kScalar);
  // Runs outside the timed loop and after the scalar switch, so the warm-up takes the same path as
  // the measured frames.
  if (convert() != KORVA_OK) st.SkipWithError("conversion failed");  // also sizes the target once
  for (auto _ : st) {
    if (convert() != KORVA_OK) st.SkipWithError("conversion failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Restored even when a conversion failed.
  demosaic::SetFastLevelForTesting(before);
  // Items are pixels: 100 iterations at 640 x 480 give 30720000 items, so items_per_second reads
  // as pixels per second.
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
}

// Defines a vector case and a _scalar twin with the same arguments and registers both over the
// three sizes.
#define PIXMILL_CASE(name, ...)                                                                      \
  void name(benchmark::State& st) { Run(st, __VA_ARGS__, false); }                                \
  void name##_scalar(benchmark::State& st) { Run(st, __VA_ARGS__, true); }                        \
  BENCHMARK(name)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();                   \
  BENCHMARK(name##_scalar)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime()

PIXMILL_CASE(BAYRG8_RGB8_nearest, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 1, 1.0, 1.0, 1.0);
PIXMILL_CASE(BAYRG8_RGB8_bilinear, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 2, 1.0, 1.0, 1.0);
PIXMILL_CASE(BAYRG8_RGB8_bilinear_balance_1_5_1_2, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 2, 1.5, 1.0,
             2.0);
PIXMILL_CASE(BAYRG8_RGB8_type102, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 102, 1.0, 1.0, 1.0);
PIXMILL_CASE(BAYRG8_RGB8_type3, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 3, 1.0, 1.0, 1.0);
PIXMILL_CASE(BAYRG12_RGB12_PACKED_bilinear, KORVA_PIXTYPE_BAYRG12, 12, KORVA_PIXTYPE_RGB12_PACKED, 2, 1.0, 1.0,
             1.0);
PIXMILL_CASE(BAYRG12_RGB8_type102, KORVA_PIXTYPE_BAYRG12, 12, KORVA_PIXTYPE_RGB8_PACKED, 102, 1.0, 1.0, 1.0);
// Bayer input reduced to one 8-bit channel.
PIXMILL_CASE(BAYRG8_MONO8, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_MONO8, 1, 1.0, 1.0, 1.0);

// The bilinear conversion as a host runs it on a stream: into a target image
// object that keeps its buffer from frame to frame.
void BAYRG8_RGB8_bilinear_image_object(benchmark::State& st) {
  // The same conversion as BAYRG8_RGB8_bilinear, into a reused target image instead of the
  // caller's buffer.
  Run(st, KORVA_PIXTYPE_BAYRG8, 8, KORVA_PIXTYPE_RGB8_PACKED, 2, 1.0, 1.0, 1.0, false, Path::kImageObject);
}
BENCHMARK(BAYRG8_RGB8_bilinear_image_object)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef PIXMILL_BENCH_OPENCV
// BAYRG (R G / G B) is OpenCV's BayerBG.
void OpenCV(benchmark::State& st, int bits, int code, int outType) {
  // One thread, for comparison with the single-threaded pixmill cases.
  cv::setNumThreads(1);
  const int w = int(st.range(0)), h = int(st.range(1));
  const auto bytes = Frame(w, h, bits > 8 ? 2 : 1, bits);
  // The Mat wraps the frame's bytes without copying them; cvtColor only reads them.
  cv::Mat in(h, w, bits > 8 ? CV_16UC1 : CV_8UC1, const_cast<uint8_t*>(bytes.data()));
  cv::Mat out(h, w, outType);
  for (auto _ : st) {
    cv::cvtColor(in, out, code);
    benchmark::DoNotOptimize(out.data);
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * w * h);
}
void OpenCV_BayerBG8_BGR_bilinear(benchmark::State& st) { OpenCV(st, 8, cv::COLOR_BayerBG2BGR, CV_8UC3); }
void OpenCV_BayerBG8_BGR_edge_aware(benchmark::State& st) { OpenCV(st, 8, cv::COLOR_BayerBG2BGR_EA, CV_8UC3); }
void OpenCV_BayerBG8_BGR_VNG(benchmark::State& st) { OpenCV(st, 8, cv::COLOR_BayerBG2BGR_VNG, CV_8UC3); }
// 12-bit samples in 16-bit storage, converted as 16-bit data.
void OpenCV_BayerBG16_BGR_bilinear(benchmark::State& st) { OpenCV(st, 12, cv::COLOR_BayerBG2BGR, CV_16UC3); }
void OpenCV_BayerBG8_GRAY(benchmark::State& st) { OpenCV(st, 8, cv::COLOR_BayerBG2GRAY, CV_8UC1); }
BENCHMARK(OpenCV_BayerBG8_BGR_bilinear)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_BayerBG8_BGR_edge_aware)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_BayerBG8_BGR_VNG)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_BayerBG16_BGR_bilinear)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenCV_BayerBG8_GRAY)->Apply(Sizes)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
