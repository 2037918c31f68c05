// korva grab: open the camera, attach image objects, start, convert and
// write each delivered image, give it back, stop and report.
#include "tools/korva/grab.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/korva/pixel_formats.h"
#include "tools/korva/png.h"

namespace korvatool {

namespace {
const char kGrabHelp[] =
    "usage: korva grab CAMERA --out DIR [--count K] [--format FMT] [--demosaic M] [--timeout S]\n"
    "Opens the camera (an index of `korva list`, a serial number, an IP or MAC address),\n"
    "streams until K complete images have arrived and writes them to DIR/image_0001.png,\n"
    "image_0002.png, ...  A progress line shows images per second, MB/s and the camera's\n"
    "stream statistics (complete, incomplete, lost blocks, packets missing, requested and\n"
    "resent); the same counts and the data rate follow at the end.\n"
    "  --count K      images to write, 1 to 100000 (default 10)\n"
    "  --format FMT   auto (default): grey PNGs from a mono camera (16-bit when deeper than\n"
    "                 8 bits), RGB from a colour camera; raw: the camera's own samples as a\n"
    "                 grey PNG, unconverted (8-bit, or 16-bit for deeper formats); or one of\n"
    "                 mono8, mono16, rgb8, bgr8, rgba8, bgra8, converted by the image plug-in\n"
    "  --demosaic M   nearest, bilinear or 5x5: how a Bayer image becomes colour\n"
    "  --timeout S    seconds to wait for an image (default 10; 0 waits for ever)\n"
    "  --out DIR      output directory, made with its parents when missing (required)\n"
    "Before streaming korva checks that the camera's pixel format converts into FMT and\n"
    "exits with 2 when it does not.  Ctrl-C (SIGINT) or SIGTERM stops cleanly: exit 130 or 143.\n";
}  // namespace

const CommandSpec kGrabCommand = {
    "grab",
    kGrabHelp,
    {{"--count", "K"}, {"--format", "FMT"}, {"--demosaic", "M"}, {"--timeout", "S"}, {"--out", "DIR"}},
    1,
    1,
    "a camera (index, serial number, IP or MAC address)"};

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
const char kFormatList[] = "auto, raw, mono8, mono16, rgb8, bgr8, rgba8, bgra8";

const FormatName* findFormat(const std::string& name) {
  for (const FormatName& f : kFormats)
    if (name == f.name) return &f;
  return nullptr;
}

struct DemosaicName {
  const char* name;
  KORVA_Demosaic method;
};
// The image plug-in takes its 5x5 kernels as the high-quality method.
const DemosaicName kDemosaics[] = {
    {"nearest", KORVA_DEMOSAIC_NEARESTNEIGHBOR},
    {"bilinear", KORVA_DEMOSAIC_BILINEAR},
    {"5x5", KORVA_DEMOSAIC_HQBILINEAR},
};

// ---------------------------------------------------------------------------
// What a grab writes for the camera's pixel format

struct Plan {
  bool raw = false;            // the camera's samples as they are
  uint32_t target = 0;         // else: the image plug-in's destination format
  PngLayout layout = PngLayout::Gray8;
  int stretchBits = 0;         // 16-bit grey of fewer significant bits, stretched to full range
  std::string what;            // for messages
};

// The destination formats the image plug-in offers for a source format.
std::vector<uint32_t> destinations(IKUImage* probe, uint32_t source) {
  KORVA_FeatureState state{8, false, false, false, false};
  KORVAX_TypeListINT list{};
  list.size = sizeof list;
  std::vector<uint32_t> out;
  if (probe->getDestinationPixelFormat(static_cast<int>(source), &state, &list) != KORVA_OK) return out;
  for (int i = 0; i < list.count && i < 32; ++i) out.push_back(static_cast<uint32_t>(list.values[i]));
  return out;
}

bool offered(const std::vector<uint32_t>& list, uint32_t code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

// The formats korva can write from the source, for the refusal message.
std::string writable(const std::vector<uint32_t>& dst, const PixelFormatInfo* info) {
  std::string names;
  auto add = [&](const char* n) { names += std::string(names.empty() ? "" : ", ") + n; };
  for (const FormatName& f : kFormats)
    if (offered(dst, f.type)) add(f.name);
  if (info && info->rawBytes) add("raw");
  return names.empty() ? "none" : names;
}

// Decides how images of the source format become the requested PNGs; false
// with *why set when they cannot.
bool makePlan(IKUImage* probe, uint32_t source, const std::string& format, Plan* plan, std::string* why) {
  const PixelFormatInfo* info = pixelFormatInfo(source);
  const std::vector<uint32_t> dst = destinations(probe, source);
  auto refuse = [&](const std::string& asked) {
    *why = "delivers " + pixelFormatName(source) + ", which korva cannot write as " + asked +
           "; it can write: " + writable(dst, info);
    return false;
  };
  if (format == "raw") {
    if (!info || !info->rawBytes) return refuse("raw (one sample per pixel)");
    plan->raw = true;
    plan->layout = info->rawBytes == 1 ? PngLayout::Gray8 : PngLayout::Gray16;
    plan->what = std::string("raw ") + info->name;
    return true;
  }
  if (const FormatName* f = findFormat(format)) {
    if (!offered(dst, f->type)) return refuse(format);
    plan->target = f->type;
    plan->layout = f->layout;
    plan->what = format;
    return true;
  }
  // auto: grey from a mono camera, as deep as it is; RGB from the rest.
  if (info && info->kind == PixelKind::Mono) {
    if (info->bits > 8) {
      for (uint32_t c : {source, uint32_t(KORVA_PIXTYPE_MONO16), uint32_t(KORVA_PIXTYPE_MONO14),
                         uint32_t(KORVA_PIXTYPE_MONO12), uint32_t(KORVA_PIXTYPE_MONO10)}) {
        const PixelFormatInfo* t = pixelFormatInfo(c);
        if (t && t->kind == PixelKind::Mono && t->rawBytes == 2 && offered(dst, c)) {
          plan->target = c;
          plan->layout = PngLayout::Gray16;
          plan->stretchBits = t->bits < 16 ? t->bits : 0;
          plan->what = "16-bit grey";
          return true;
        }
      }
    }
    if (offered(dst, KORVA_PIXTYPE_MONO8)) {
      plan->target = KORVA_PIXTYPE_MONO8;
      plan->layout = PngLayout::Gray8;
      plan->what = "8-bit grey";
      return true;
    }
    return refuse("grey (auto)");
  }
  if (!offered(dst, KORVA_PIXTYPE_RGB8_PACKED)) return refuse("RGB (auto)");
  plan->target = KORVA_PIXTYPE_RGB8_PACKED;
  plan->layout = PngLayout::Rgb8;
  plan->what = "RGB";
  return true;
}

// ---------------------------------------------------------------------------
// Signals, camera loss and images, as events the main loop waits for

struct Events {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<IKUImage*> images;
  int signal = 0;      // SIGINT or SIGTERM received
  bool lost = false;   // the plug-in reported the camera gone
  std::string serial;  // the camera's serial number, for the loss report
};

int onImage(IKUImage* image, void* user) {
  auto* e = static_cast<Events*>(user);
  {
    std::lock_guard<std::mutex> lock(e->mutex);
    e->images.push_back(image);
  }
  e->ready.notify_one();
  return 0;
}

int onPnp(void* user, KORVA_Pnp* pnp) {
  auto* e = static_cast<Events*>(user);
  if (!pnp || pnp->event != KORVA_PNP_DEVICE_REMOVED) return 0;
  pnp->serialNumber[sizeof pnp->serialNumber - 1] = '\0';
  {
    std::lock_guard<std::mutex> lock(e->mutex);
    if (e->serial != pnp->serialNumber) return 0;
    e->lost = true;
  }
  e->ready.notify_one();
  return 0;
}

// SIGINT and SIGTERM become events: both are blocked in every thread
// (the plug-ins' threads inherit the mask, so they must be blocked before
// the plug-ins start any) and one thread waits for them.  A signal that was
// ignored when korva started (a background job's SIGINT) stays ignored.
class SignalWatch {
 public:
  explicit SignalWatch(Events* events) : mEvents(events) {
    sigemptyset(&mSet);
    for (int s : {SIGINT, SIGTERM}) {
      struct sigaction old {};
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&mSet, s);
    }
    pthread_sigmask(SIG_BLOCK, &mSet, nullptr);
    mThread = std::thread([this] { run(); });
  }
  ~SignalWatch() {
    mStop = true;
    mThread.join();
  }

 private:
  void run() {
    const timespec step{0, 100 * 1000 * 1000};
    while (!mStop) {
      const int s = sigtimedwait(&mSet, nullptr, &step);
      if (s != SIGINT && s != SIGTERM) continue;
      {
        std::lock_guard<std::mutex> lock(mEvents->mutex);
        if (!mEvents->signal) mEvents->signal = s;
      }
      mEvents->ready.notify_one();
    }
  }
  Events* mEvents;
  sigset_t mSet;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// ---------------------------------------------------------------------------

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

// Everything the grab attached or created, given back in order on every path.
class Grab {
 public:
  Grab(Session& s, IKUCamera* camera) : mSession(s), mCamera(camera) {}
  ~Grab() { finish(); }

  void finish() {
    if (mStarted && mStart) setStart(mCamera, mStart, false);
    mStarted = false;
    if (mPnp) mSession.system()->registerPnPCallback(nullptr, nullptr);
    mPnp = false;
    if (mCallback) mCamera->registerCallback(nullptr, nullptr);
    mCallback = false;
    // A camera that keeps the images (its stream would not stop) still
    // holds their buffers: it goes first, then the images.
    if (!mImages.empty() && mCamera->detachImages() != KORVA_OK) {
      mSession.releaseCamera();
      mCamera = nullptr;
    }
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
  bool mPnp = false;
  std::vector<IKUImage*> mImages;
  IKUImage* mTarget = nullptr;
};

// 16-bit samples of `bits` significant bits stretched to the full 16-bit range.
void stretch(unsigned char* pixels, size_t bytes, int bits) {
  const uint32_t max = (1u << bits) - 1;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint32_t v = pixels[i] | (uint32_t(pixels[i + 1]) << 8);
    v = (std::min(v, max) * 65535u + max / 2) / max;
    pixels[i] = static_cast<unsigned char>(v);
    pixels[i + 1] = static_cast<unsigned char>(v >> 8);
  }
}

// Writes one delivered image as the plan says; false with *error set.
bool writeImage(IKUImage* image, IKUImage* target, const Plan& plan, const std::string& path, std::string* error) {
  unsigned char* pixels = nullptr;
  int w = 0, h = 0, length = 0;
  IKUImage* from = image;
  if (!plan.raw) {
    if (image->doTransformImageObject(target) != KORVA_OK) {
      *error = "the image plug-in could not convert it";
      return false;
    }
    from = target;
  }
  from->get(&pixels);
  from->getSize(&w, &h);
  from->getImageLength(&length);
  if (!pixels || w <= 0 || h <= 0 || length <= 0) {
    *error = "the image is empty";
    return false;
  }
  size_t stride = static_cast<size_t>(length) / static_cast<size_t>(h);
  if (plan.raw) {
    const PixelFormatInfo* info = nullptr;
    int format = 0;
    if (image->getPixelFormat(&format) == KORVA_OK) info = pixelFormatInfo(static_cast<uint32_t>(format));
    stride = static_cast<size_t>(w) * static_cast<size_t>(info && info->rawBytes ? info->rawBytes : 1);
    if (stride * static_cast<size_t>(h) > static_cast<size_t>(length)) {
      *error = "the image is shorter than its size";
      return false;
    }
  }
  if (plan.stretchBits) {
    std::vector<unsigned char> copy(pixels, pixels + stride * static_cast<size_t>(h));
    stretch(copy.data(), copy.size(), plan.stretchBits);
    return writePng(path, copy.data(), w, h, stride, plan.layout, error);
  }
  return writePng(path, pixels, w, h, stride, plan.layout, error);
}

}  // namespace

bool parseGrabOptions(const Invocation& in, GrabOptions* o) {
  auto bad = [](const std::string& text) {
    std::fprintf(stderr, "korva grab: %s; see `korva grab --help`\n", text.c_str());
    return false;
  };
  o->camera = in.args.at(0);
  long n = 0;
  if (in.has("--count")) {
    if (!parseNumber(in.value("--count", ""), 1, 100000, &n)) return bad("--count must be a number from 1 to 100000");
    o->count = static_cast<int>(n);
  }
  if (in.has("--timeout")) {
    if (!parseNumber(in.value("--timeout", ""), 0, 1000000, &n))
      return bad("--timeout must be a whole number of seconds (0 waits for ever)");
    o->timeoutSeconds = static_cast<int>(n);
  }
  o->format = in.value("--format", "auto");
  if (o->format != "auto" && o->format != "raw" && !findFormat(o->format))
    return bad("unknown format " + o->format + " (" + kFormatList + ")");
  if (in.has("--demosaic")) {
    const std::string m = in.value("--demosaic", "");
    for (const DemosaicName& d : kDemosaics)
      if (m == d.name) o->demosaic = d.method;
    if (o->demosaic < 0) return bad("unknown demosaicing method " + m + " (nearest, bilinear, 5x5)");
  }
  o->outDir = in.value("--out", "");
  if (o->outDir.empty()) return bad("--out DIR is required");
  return true;
}

int runGrab(const Paths& paths, const GrabOptions& o) {
  if (!prepareOutput(o.outDir)) return kExitFailure;

  Events events;
  SignalWatch signals(&events);
  auto signalled = [&] {
    std::lock_guard<std::mutex> lock(events.mutex);
    return events.signal;
  };

  Session s;
  if (int r = s.start(paths)) return r;
  if (int r = s.loadImages(paths)) return r;
  IKUCamera* camera = nullptr;
  CameraEntry entry;
  if (int r = s.selectCamera(o.camera, &entry, &camera)) return r;
  const std::string who = cameraText(o.camera, entry);
  events.serial = entry.serial;
  if (int sig = signalled()) return 128 + sig;

  int r = camera->open();
  const bool monitor = r == KORVA_OPENED_NO_CONTROL;
  if (r == KORVA_DEVICE_BUSY) {
    std::fprintf(stderr, "korva: no privilege: %s is controlled by another application\n", who.c_str());
    return kExitFailure;
  } else if (r != KORVA_OK && !monitor) {
    std::fprintf(stderr, "korva: cannot open %s (%d)\n", who.c_str(), r);
    return kExitFailure;
  }

  Grab g(s, camera);
  if (monitor) {
    // The primary application's address and whether it streams, where the
    // camera's registers can be read.
    uint32_t primary = 0, port = 0;
    const bool named = readRegister(camera, 0x0A14, &primary) == KORVA_OK && primary != 0;
    const bool known = readRegister(camera, 0x0D00, &port) == KORVA_OK;
    std::printf("monitor mode: %s is controlled by another application%s\n", who.c_str(),
                named ? (" at " + dotted(primary)).c_str() : "");
    if (known && (port & 0xFFFF) == 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "korva: the controlling application is not streaming: there are no images to grab\n");
      return kExitFailure;
    }
    std::fflush(stdout);
  }

  if ((r = camera->registerCallback(&onImage, &events)) != KORVA_OK) {
    std::fprintf(stderr, "korva: cannot register the image callback (%d)\n", r);
    return kExitFailure;
  }
  g.mCallback = true;
  // The plug-in reports a camera that no longer answers.
  g.mPnp = s.system()->registerPnPCallback(&onPnp, &events) == KORVA_OK;

  if (s.images()->create(&g.mTarget) != KORVA_OK || !g.mTarget) {
    std::fprintf(stderr, "korva: cannot create the conversion target\n");
    return kExitFailure;
  }
  // The pixel format, checked before streaming where the camera tells it;
  // otherwise on the first image.
  Plan plan;
  bool planned = false;
  uint32_t source = 0;
  if (cameraPixelFormat(camera, &source)) {
    std::string why;
    if (!makePlan(g.mTarget, source, o.format, &plan, &why)) {
      std::fprintf(stderr, "korva: %s %s\n", who.c_str(), why.c_str());
      return kExitUsage;
    }
    if (!plan.raw) g.mTarget->setDestinationPixelFormat(static_cast<int>(plan.target));
    planned = true;
  }

  const int buffers = bufferCount(camera);
  for (int i = 0; i < buffers; ++i) {
    IKUImage* image = nullptr;
    if (s.images()->create(&image) != KORVA_OK || !image) {
      std::fprintf(stderr, "korva: cannot create image object %d\n", i);
      return kExitFailure;
    }
    g.mImages.push_back(image);
    if (o.demosaic >= 0 && image->setDemosaic(static_cast<KORVA_Demosaic>(o.demosaic)) != KORVA_OK) {
      std::fprintf(stderr, "korva: the image plug-in refused the demosaicing method\n");
      return kExitFailure;
    }
    if ((r = camera->setImage(image)) != KORVA_OK) {
      std::fprintf(stderr, "korva: the camera refused image object %d (%d)\n", i, r);
      return kExitFailure;
    }
  }

  if (int sig = signalled()) return 128 + sig;
  g.mStart = findFeature(camera, KORVA_FEATUREID_CAMERA_START);
  if (!g.mStart || !setStart(camera, g.mStart, true)) {
    if (monitor)
      std::fprintf(stderr, "korva: no images: %s is controlled by another application and its stream cannot be "
                           "received\n", who.c_str());
    else
      std::fprintf(stderr, "korva: cannot start the acquisition of %s\n", who.c_str());
    return kExitFailure;
  }
  if (monitor) {
    std::printf("receiving what the controlling application has the camera stream to this host\n");
    std::fflush(stdout);
  }
  g.mStarted = true;

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto lastProgress = begin;
  auto lastImage = begin;
  // After this much silence korva asks the camera whether it still answers,
  // and again as long as the silence lasts.
  const auto kProbeAfter = std::chrono::seconds(1);
  auto nextProbe = begin + kProbeAfter;
  bool probing = true;
  int written = 0, incomplete = 0, received = 0;
  long long bytes = 0;
  int statistics[32] = {};
  int failure = kExitOk;
  int sig = 0;
  bool lost = false, lostByProbe = false;
  while (written < o.count) {
    IKUImage* image = nullptr;
    {
      std::unique_lock<std::mutex> lock(events.mutex);
      const auto deadline =
          o.timeoutSeconds ? lastImage + std::chrono::seconds(o.timeoutSeconds) : Clock::time_point::max();
      const auto wake = probing ? std::min(deadline, nextProbe) : deadline;
      events.ready.wait_until(lock, wake, [&] { return !events.images.empty() || events.signal || events.lost; });
      sig = events.signal;
      lost = events.lost;
      if (!sig && !lost && !events.images.empty()) {
        image = events.images.front();
        events.images.pop_front();
      }
    }
    if (sig || lost) break;
    const auto now = Clock::now();
    if (!image) {
      if (o.timeoutSeconds && now >= lastImage + std::chrono::seconds(o.timeoutSeconds)) {
        std::fprintf(stderr, "\nkorva: no image from %s for %d s%s; stopping\n", who.c_str(), o.timeoutSeconds,
                     monitor ? ": the controlling application streams none to this host" : "");
        failure = kExitFailure;
        break;
      }
      if (probing && now >= nextProbe) {
        // A register read gives up after the transport's retries when the
        // camera is gone; heartbeats alone never tell.
        uint32_t ccp = 0;
        const int answer = readRegister(camera, 0x0A00, &ccp);
        if (answer == KORVA_OK) {
          nextProbe = Clock::now() + kProbeAfter;
        } else if (answer == KORVA_NOT_SUPPORTED || answer == KORVA_NOT_AVAILABLE || answer == KORVA_NOT_IMPLEMENTED) {
          // The plug-in reads no registers for us: its own loss report remains.
          probing = false;
          std::fprintf(stderr,
                       "\nkorva: note: the transport plug-in offers no register reads, so a camera that stops "
                       "answering is noticed only when the plug-in reports it gone\n");
        } else {
          lost = lostByProbe = true;
          break;
        }
      }
      continue;
    }
    lastImage = now;
    nextProbe = now + kProbeAfter;
    ++received;
    KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
    image->getState(&status);
    int length = 0;
    image->getImageLength(&length);
    bytes += length > 0 ? length : 0;
    if (!planned) {
      int format = 0;
      image->getPixelFormat(&format);
      std::string why;
      if (!makePlan(g.mTarget, static_cast<uint32_t>(format), o.format, &plan, &why)) {
        std::fprintf(stderr, "\nkorva: %s %s\n", who.c_str(), why.c_str());
        camera->setImage(image);
        failure = kExitUsage;
        break;
      }
      if (!plan.raw) g.mTarget->setDestinationPixelFormat(static_cast<int>(plan.target));
      planned = true;
    }
    if (status != KORVA_IMAGESTATUS_GOOD) {
      ++incomplete;
    } else {
      char name[32];
      std::snprintf(name, sizeof name, "/image_%04d.png", written + 1);
      std::string error;
      if (!writeImage(image, g.mTarget, plan, o.outDir + name, &error)) {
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
  std::fflush(stdout);
  if (lost) {
    std::fprintf(stderr, "korva: %s stopped answering (%s)\n", who.c_str(),
                 lostByProbe ? "no answer to a register read" : "reported gone by the transport plug-in");
    failure = kExitFailure;
  } else if (sig) {
    std::fprintf(stderr, "korva: %s: stopping\n", sig == SIGINT ? "interrupted" : "terminated");
    failure = 128 + sig;
  }
  // The statistics before the stop, which clears the measured data rate.
  const bool offered = readStatistics(camera, statistics);
  g.finish();
  printStatistics(offered, statistics);
  if (failure == kExitOk) {
    std::printf("%d images written to %s\n", written, o.outDir.c_str());
  } else if (written > 0) {
    // A grab cut short keeps what it wrote: say how much and where.
    std::printf("%d of %d images written to %s (image_0001.png to image_%04d.png)\n", written, o.count,
                o.outDir.c_str(), written);
  }
  std::fflush(stdout);
  return failure;
}

}  // namespace korvatool
