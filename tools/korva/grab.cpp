// korva grab: open the camera, attach image objects, start, convert and
// write each delivered image, give it back, stop and report.
#include "tools/korva/grab.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "tools/korva/png.h"

namespace korvatool {

const char kGrabHelp[] =
    "usage: korva grab N --count K --format FMT --out DIR\n"
    "Opens camera N, streams until K complete images have arrived, converts each with the\n"
    "image plug-in into FMT and writes it to DIR/image_0001.png, image_0002.png, ...\n"
    "A progress line shows images per second, MB/s and the camera's stream statistics\n"
    "(complete, incomplete, lost blocks, packets missing, requested and resent); the same\n"
    "counts and the data rate follow at the end.\n"
    "  --count K     images to write, 1 to 100000 (default 10)\n"
    "  --format FMT  mono8, mono16, rgb8, bgr8, rgba8 or bgra8 (default rgb8)\n"
    "  --out DIR     output directory, made with its parents when missing (required)\n";

namespace {

struct FormatName {
  const char* name;
  KORVA_PixelType type;
  PngLayout layout;
};
const FormatName kFormats[] = {
    {"mono8", KORVA_PIXTYPE_MONO8, PngLayout::Gray8},       {"mono16", KORVA_PIXTYPE_MONO16, PngLayout::Gray16},
    {"rgb8", KORVA_PIXTYPE_RGB8_PACKED, PngLayout::Rgb8},   {"bgr8", KORVA_PIXTYPE_BGR8_PACKED, PngLayout::Bgr8},
    {"rgba8", KORVA_PIXTYPE_RGBA8_PACKED, PngLayout::Rgba8}, {"bgra8", KORVA_PIXTYPE_BGRA8_PACKED, PngLayout::Bgra8},
};

const FormatName* findFormat(const std::string& name) {
  for (const FormatName& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

// Images the camera delivered, handed from its stream thread to the main thread.
struct Delivery {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<IKUImage*> images;
};

int onImage(IKUImage* image, void* user) {
  auto* d = static_cast<Delivery*>(user);
  {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->images.push_back(image);
  }
  d->ready.notify_one();
  return 0;
}

// Makes the directory (and missing parents) and proves it takes a file.
bool prepareOutput(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    mkdir(dir.substr(0, slash).c_str(), 0755);  // errors show at the last step
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "korva: cannot create output directory %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "korva: %s is not a directory\n", dir.c_str());
    return false;
  }
  const std::string probe = dir + "/.korva-write-test";
  FILE* f = std::fopen(probe.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "korva: no write access to %s: %s\n", dir.c_str(), std::strerror(errno));
    return false;
  }
  std::fclose(f);
  std::remove(probe.c_str());
  return true;
}

// The formats of the list that the image plug-in offers for the image's
// own format, as a hint after a failed conversion.
std::string possibleFormats(IKUImage* image) {
  int source = 0;
  KORVA_FeatureState state{8, false, false, false, false};
  KORVAX_TypeListINT list{};
  list.size = sizeof list;
  if (image->getPixelFormat(&source) != KORVA_OK ||
      image->getDestinationPixelFormat(source, &state, &list) != KORVA_OK)
    return "";
  std::string names;
  for (int i = 0; i < list.count && i < 32; ++i)
    for (const FormatName& f : kFormats)
      if (static_cast<uint32_t>(list.values[i]) == static_cast<uint32_t>(f.type))
        names += std::string(names.empty() ? "" : ", ") + f.name;
  if (names.empty()) return " (the camera's pixel format offers none of korva's formats)";
  return " (from the camera's pixel format: " + names + ")";
}

bool setStart(IKUCamera* camera, IKUFeature* start, bool on) {
  IKUValue* v = firstValue(start);
  if (!v) return false;
  v->setBool(on);
  return camera->process_feature(start) == KORVA_OK;
}

// Buffer table size: the number value of the data-access feature.
int bufferCount(IKUCamera* camera) {
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_DATAACCESS);
  for (IKUValue* v = firstValue(f); v; v = nextValue(v)) {
    if (v->getId() == KORVA_VALUEID_NUMBER) {
      int n = 0;
      if (v->getInt(&n) == KORVA_OK && n > 0 && n <= 1000) return n;
    }
  }
  return 10;
}

// The camera's stream statistics (its feature 332): 0 complete images,
// 1 incomplete (handed out bad), 2 lost blocks, 3 packets requested again,
// 4 packets resent, 5 packets missing, 6 data rate. Read while the stream
// runs: stopping sets the data rate to 0. false when the camera offers none.
bool readStatistics(IKUCamera* camera, int (&values)[32]) {
  for (int& v : values) v = 0;
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_STATISTIC);
  if (!f || !camera->refresh_feature(f, nullptr)) return false;
  IKUValue* array = nextValue(firstValue(f));
  int n = 32;
  return array && array->getArrayInt(values, &n) == KORVA_OK && n >= 7;
}

// The progress line and the end statistics name the counts alike.
struct StatisticLine {
  const char* name;
  int index;
};
const StatisticLine kStatisticLines[] = {{"complete", 0},          {"incomplete", 1},
                                         {"lost blocks", 2},       {"packets missing", 5},
                                         {"packets requested", 3}, {"packets resent", 4}};

std::string progressCounts(const int (&values)[32]) {
  std::string text;
  for (const StatisticLine& l : kStatisticLines) text += "  " + std::string(l.name) + " " + std::to_string(values[l.index]);
  return text;
}

// One count per line, the count last.
void printStatistics(bool offered, const int (&values)[32]) {
  if (!offered) {
    std::printf("statistics: not offered by the camera\n");
    return;
  }
  std::printf("statistics:\n");
  for (const StatisticLine& l : kStatisticLines) std::printf("  %-18s %d\n", l.name, values[l.index]);
  std::printf("  %-18s %u\n", "data rate (bit/s)", static_cast<unsigned>(values[6]));
}

}  // namespace

bool parseGrabOptions(int argc, char** argv, GrabOptions* o) {
  bool haveIndex = false, haveOut = false;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "korva grab: %s needs a value\n%s", what, kGrabHelp);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--count") {
      const char* v = value("--count");
      if (!v) return false;
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (!*v || *end || n < 1 || n > 100000) {
        std::fprintf(stderr, "korva grab: --count must be a number from 1 to 100000\n");
        return false;
      }
      o->count = static_cast<int>(n);
    } else if (a == "--format") {
      const char* v = value("--format");
      if (!v) return false;
      if (!findFormat(v)) {
        std::fprintf(stderr, "korva grab: unknown format %s (mono8, mono16, rgb8, bgr8, rgba8, bgra8)\n", v);
        return false;
      }
      o->format = v;
    } else if (a == "--out") {
      const char* v = value("--out");
      if (!v) return false;
      o->outDir = v;
      haveOut = !o->outDir.empty();
    } else if (!haveIndex && !a.empty() && a.find_first_not_of("0123456789") == std::string::npos &&
               a.size() < 7) {
      o->index = std::atoi(a.c_str());
      haveIndex = true;
    } else {
      std::fprintf(stderr, "korva grab: unexpected argument %s\n%s", a.c_str(), kGrabHelp);
      return false;
    }
  }
  if (!haveIndex) {
    std::fprintf(stderr, "korva grab: expected a camera index\n%s", kGrabHelp);
    return false;
  }
  if (!haveOut) {
    std::fprintf(stderr, "korva grab: --out DIR is required\n%s", kGrabHelp);
    return false;
  }
  return true;
}

namespace {

// Everything the grab attached or created, given back in order on every path.
class Grab {
 public:
  Grab(Session& s, IKUCamera* camera) : mSession(s), mCamera(camera) {}
  ~Grab() { finish(); }

  void finish() {
    if (mStarted && mStart) setStart(mCamera, mStart, false);
    mStarted = false;
    if (mCallback) mCamera->registerCallback(nullptr, nullptr);
    mCallback = false;
    if (!mImages.empty()) mCamera->detachImages();
    for (IKUImage* i : mImages) mSession.images()->destroy(i);
    mImages.clear();
    if (mTarget) mSession.images()->destroy(mTarget);
    mTarget = nullptr;
  }

  Session& mSession;
  IKUCamera* mCamera;
  IKUFeature* mStart = nullptr;
  bool mStarted = false;
  bool mCallback = false;
  std::vector<IKUImage*> mImages;
  IKUImage* mTarget = nullptr;
};

}  // namespace

int runGrab(const Paths& paths, const GrabOptions& o) {
  const FormatName* format = findFormat(o.format);
  if (!format) return kExitUsage;
  if (!prepareOutput(o.outDir)) return kExitFailure;

  Session s;
  if (int r = s.start(paths)) return r;
  if (int r = s.loadImages(paths)) return r;
  IKUCamera* camera = nullptr;
  if (int r = s.createCamera(o.index, &camera)) return r;

  int r = camera->open();
  if (r == KORVA_OPENED_NO_CONTROL) {
    std::printf("monitor mode: another application controls camera %d; images as it streams them\n", o.index);
  } else if (r == KORVA_DEVICE_BUSY) {
    std::fprintf(stderr, "korva: no privilege: camera %d is controlled by another application\n", o.index);
    return kExitFailure;
  } else if (r != KORVA_OK) {
    std::fprintf(stderr, "korva: cannot open camera %d (%d)\n", o.index, r);
    return kExitFailure;
  }

  Delivery delivery;
  Grab g(s, camera);
  if ((r = camera->registerCallback(&onImage, &delivery)) != KORVA_OK) {
    std::fprintf(stderr, "korva: cannot register the image callback (%d)\n", r);
    return kExitFailure;
  }
  g.mCallback = true;

  const int buffers = bufferCount(camera);
  for (int i = 0; i < buffers; ++i) {
    IKUImage* image = nullptr;
    if (s.images()->create(&image) != KORVA_OK || !image) {
      std::fprintf(stderr, "korva: cannot create image object %d\n", i);
      return kExitFailure;
    }
    g.mImages.push_back(image);
    if ((r = camera->setImage(image)) != KORVA_OK) {
      std::fprintf(stderr, "korva: the camera refused image object %d (%d)\n", i, r);
      return kExitFailure;
    }
  }
  if (s.images()->create(&g.mTarget) != KORVA_OK || !g.mTarget) {
    std::fprintf(stderr, "korva: cannot create the conversion target\n");
    return kExitFailure;
  }
  if (g.mTarget->setDestinationPixelFormat(static_cast<int>(format->type)) != KORVA_OK) {
    std::fprintf(stderr, "korva: the image plug-in cannot convert into %s\n", format->name);
    return kExitFailure;
  }

  g.mStart = findFeature(camera, KORVA_FEATUREID_CAMERA_START);
  if (!g.mStart || !setStart(camera, g.mStart, true)) {
    std::fprintf(stderr, "korva: cannot start the acquisition of camera %d\n", o.index);
    return kExitFailure;
  }
  g.mStarted = true;

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto lastProgress = begin;
  // An image that takes longer than this ends the grab.
  const auto kSilence = std::chrono::seconds(10);
  int written = 0, incomplete = 0, received = 0;
  long long bytes = 0;
  int statistics[32] = {};
  int failure = kExitOk;
  while (written < o.count) {
    IKUImage* image = nullptr;
    {
      std::unique_lock<std::mutex> lock(delivery.mutex);
      if (!delivery.ready.wait_for(lock, kSilence, [&] { return !delivery.images.empty(); })) {
        std::fprintf(stderr, "\nkorva: no image for %lld s; stopping\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kSilence).count()));
        failure = kExitFailure;
        break;
      }
      image = delivery.images.front();
      delivery.images.pop_front();
    }
    ++received;
    KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
    image->getState(&status);
    int length = 0;
    image->getImageLength(&length);
    bytes += length > 0 ? length : 0;
    if (status != KORVA_IMAGESTATUS_GOOD) {
      ++incomplete;
    } else if (image->doTransformImageObject(g.mTarget) != KORVA_OK) {
      std::fprintf(stderr, "\nkorva: converting image %d into %s failed%s\n", written + 1, format->name,
                   possibleFormats(image).c_str());
      failure = kExitFailure;
    } else {
      unsigned char* pixels = nullptr;
      int w = 0, h = 0, outLength = 0;
      g.mTarget->get(&pixels);
      g.mTarget->getSize(&w, &h);
      g.mTarget->getImageLength(&outLength);
      char name[32];
      std::snprintf(name, sizeof name, "/image_%04d.png", written + 1);
      std::string error;
      size_t stride = h > 0 ? static_cast<size_t>(outLength) / static_cast<size_t>(h) : 0;
      if (!writePng(o.outDir + name, pixels, w, h, stride, format->layout, &error)) {
        std::fprintf(stderr, "\nkorva: cannot write %s%s: %s\n", o.outDir.c_str(), name, error.c_str());
        failure = kExitFailure;
      } else {
        ++written;
      }
    }
    // Give the buffer back to the stream.
    int back = camera->setImage(image);
    if (back != KORVA_OK && failure == kExitOk) {
      std::fprintf(stderr, "\nkorva: the camera did not take image back (%d)\n", back);
      failure = kExitFailure;
    }
    if (failure != kExitOk) break;
    // More incomplete images than asked for in all: the link is too lossy.
    // (The camera counts those it dropped itself too.)
    readStatistics(camera, statistics);
    incomplete = std::max(incomplete, statistics[1]);
    if (incomplete > o.count * 2 + 10) {
      std::fprintf(stderr, "\nkorva: %d incomplete images; stopping\n", incomplete);
      failure = kExitFailure;
      break;
    }
    const auto now = Clock::now();
    if (now - lastProgress > std::chrono::milliseconds(250) || written == o.count) {
      lastProgress = now;
      const double secs = std::chrono::duration<double>(now - begin).count();
      std::printf("\r%d/%d images  %.1f images/s  %.2f MB/s%s   ", written, o.count,
                  secs > 0 ? received / secs : 0.0, secs > 0 ? bytes / secs / 1e6 : 0.0,
                  progressCounts(statistics).c_str());
      std::fflush(stdout);
    }
  }
  std::printf("\n");
  // The statistics before the stop, which clears the measured data rate.
  const bool offered = readStatistics(camera, statistics);
  g.finish();
  printStatistics(offered, statistics);
  if (failure == kExitOk) std::printf("%d images written to %s\n", written, o.outDir.c_str());
  std::fflush(stdout);
  return failure;
}

}  // namespace korvatool
