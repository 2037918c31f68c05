// Stream recovery under seeded loss, through the camera object, beside
// Debian's Aravis on the same emulated camera. For each image size, packet
// size, loss rate and pacing: the share of complete images, why the others
// were not recovered, packets requested per packet lost (as camsim counts
// them: packets it resent per packet it dropped), and the stream thread's CPU
// time per packet; then arv-camera-test-0.8 --no-packet-socket on the same
// settings: its completed and failed buffers and resend counts.
//
// Not a test: a run takes many minutes. Run it through the harness (one
// command line; the network carries 9000-byte packets):
//   scripts/netns-run --net a=169.254.1.1/24,mtu=9000 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "camsim -i eth0 --max-seconds 86400 --control \$NETNS_RUN_DIR/cam1.sock"
//     --wait-udp cam1:3956 -- bench_stream_recovery [options]
// Options: --images N (per case, default 1000), --sizes 640,2048,4096,
// --packets 1500,9000, --loss 0,10,30,50 (per mille), --pacing paced,unpaced,
// --link-rate BITS (paced rate, default 1000000000), --max-image N (most
// packets requested per image; default: the configuration's),
// --old-defaults (the resend settings before NextResendWaitPackets became 0),
// --no-aravis, --no-ours.
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/system/GigeConfig.h"
#include "ethcam/transport/EvisionCamera.h"
#include "host/ikuimage.h"
#include "host/korvahost.h"
#include "tests/camera/feature_write.h"
#include "tools/common/netns_guard.h"

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// One side-channel command to camsim; its answer ("" when it did not say ok).
std::string camsim(const std::string& line) {
  // The socket lives under NETNS_RUN_DIR, or under /tmp when that variable is unset or empty.
  const std::string path = env("NETNS_RUN_DIR", "/tmp") + "/cam1.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // a was zero-initialised and the copy stops one byte short, so even a truncated path stays
  // terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string out = line + "\n";
    // A short or failed write leaves answer empty, which callers read as a refusal.
    if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
      char buf[4096];
      // Reads until the peer closes or fails, the answer ends in "ok\n", or any "error:" shows up.
      for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
        if (answer.size() >= 3 && (answer.compare(answer.size() - 3, 3, "ok\n") == 0 ||
                                   answer.find("error:") != std::string::npos))
          break;
      }
    }
  }
  ::close(fd);
  // Any answer containing "error:" is discarded, as is the empty result of a failed socket or
  // connect; if the peer closes without either marker, whatever text arrived is returned.
  return answer.find("error:") == std::string::npos ? answer : "";
}

// "name=value" (camsim) or "name = value" (Aravis) lines as numbers.
std::map<std::string, double> numbers(const std::string& text) {
  std::map<std::string, double> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Lines without '=' are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    // Trims spaces on both sides of the name, so "n_failures = 3" and "dropped=3" both yield bare
    // keys.
    name.erase(name.find_last_not_of(' ') + 1);
    name.erase(0, name.find_first_not_of(' '));
    char* end = nullptr;
    // strtod skips the blanks after '=' on its own.
    const double v = std::strtod(line.c_str() + eq + 1, &end);
    // A value is stored only when strtod consumed something, so "name = text" lines are left out;
    // a repeated name keeps its last value.
    if (end != line.c_str() + eq + 1) m[name] = v;
  }
  return m;
}

// Datagrams this network namespace's UDP dropped for a full receive buffer.
double receiveBufferErrors() {
  // /proc/net/snmp belongs to the current network namespace and holds, per protocol, a header line
  // followed by a value line.
  FILE* f = std::fopen("/proc/net/snmp", "r");
  // An unreadable file reads as zero, which makes every overflow difference zero.
  if (!f) return 0;
  char names[1024] = {}, values[1024] = {};
  double result = 0;
  // Reads two lines at a time, the names then the values of the same protocol.
  while (std::fgets(names, sizeof names, f) && std::fgets(values, sizeof values, f)) {
    if (std::strncmp(names, "Udp:", 4) != 0) continue;
    std::istringstream n(names), v(values);
    std::string name, value;
    // Walks header and value tokens in step and keeps the value under RcvbufErrors.
    while (n >> name && v >> value)
      if (name == "RcvbufErrors") result = std::strtod(value.c_str(), nullptr);
  }
  std::fclose(f);
  return result;
}

// Splits a comma list into numbers, mapping "paced" to 1 and "unpaced" to 0: "640,2048" gives
// {640, 2048}, and "paced,unpaced" gives {1, 0}; any other non-number becomes 0.
std::vector<long> list(const char* text) {
  std::vector<long> v;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ','))
    v.push_back(item == "paced" ? 1 : item == "unpaced" ? 0 : std::strtol(item.c_str(), nullptr, 10));
  return v;
}

// One measured configuration; main fills the size fields per size and overwrites packet, loss and
// paced on each inner loop.
struct Case {
  int width, height;
  uint32_t pixelFormat;
  double fps;
  int packet;
  int loss;  // per mille
  bool paced;
};

// Narrows to float and copies its four bytes into an integer, so the frame-rate register receives
// the float's bit pattern rather than a rounded integer.
uint32_t floatBits(double f) {
  float x = static_cast<float>(f);
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  return bits;
}

// Writes width, height, pixel format and frame rate to camsim's registers, then sets loss and link
// rate, stopping at the first refused command; an unpaced case sends link rate 0.
bool configureCamsim(const Case& c, uint64_t linkRate) {
  char line[96];
  const std::pair<uint32_t, uint32_t> writes[] = {
      {0x10000, uint32_t(c.width)}, {0x10004, uint32_t(c.height)}, {0x10010, c.pixelFormat},
      {0x10024, floatBits(c.fps)}};
  for (const auto& w : writes) {
    // Produces commands such as "write 0x10000 2048".
    std::snprintf(line, sizeof line, "write 0x%X %u", w.first, w.second);
    if (camsim(line).empty()) return false;
  }
  return !camsim("stream loss " + std::to_string(c.loss)).empty() &&
         !camsim("stream link-rate " + std::to_string(c.paced ? linkRate : 0)).empty();
}

// Like the stream benchmark's counter but counting only good images; the callback also requeues
// each image.
struct Counter {
  CGigeCamera_QKT* camera = nullptr;
  std::atomic<int> images{0}, good{0};
  static int onImage(IKUImage* image, void* user) {
    auto* c = static_cast<Counter*>(user);
    KORVA_ImageStatus s = KORVA_IMAGESTATUS_TIMEOUT;
    image->getState(&s);
    if (s == KORVA_IMAGESTATUS_GOOD) ++c->good;
    ++c->images;
    c->camera->setImage(image);
    return 0;
  }
};

// Ours: the camera object, one run of the case. Prints one line.
void runOurs(const Case& c, int images, IKUImgManager* manager) {
  const std::string device = env("KORVA_CAM_IP", "169.254.1.10");
  const std::string local = env("KORVA_HOST_IP", "169.254.1.1");
  // Set before the record is built, so the case's packet size applies to it.
  EvLib::mGlobalMTU = c.packet;
  int res = 0;
  auto* record = new EvisionCamera(device.c_str(), "255.255.255.0", "0.0.0.0", 0, "", local.c_str(),
                                   "169.254.1.255", 3956, nullptr, &res);
  std::unique_ptr<CGigeCamera_QKT> cam(new CGigeCamera_QKT(0, record));
  record->releaseRef();
  if (res != EVLIB_OK || cam->open() != KORVA_OK) {
    std::printf("  ours: camera not usable\n");
    return;
  }
  Counter counter;
  counter.camera = cam.get();
  const int buffers = 8;
  // Eight queued buffers, matched by the eight images created below.
  camtest::writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, buffers});
  cam->registerCallback(&Counter::onImage, &counter);
  std::vector<IKUImage*> list(buffers);
  for (IKUImage*& i : list) {
    manager->create(&i);
    cam->setImage(i);
  }
  // camsim's counters before the start; the after-minus-before differences below isolate this
  // case.
  const auto before = numbers(camsim("stats"));
  // The namespace's overflow count before the run, subtracted from the count after it at print
  // time.
  const double overflows = receiveBufferErrors();
  if (camtest::writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_START, {1}) != KORVA_OK) {
    std::printf("  ours: stream did not start\n");
    return;
  }
  int asked = 0, granted = 0;
  // The receive buffer size requested and the size obtained, printed as "rcvbuf granted of asked".
  record->getStreamReceiveBuffer(0, &asked, &granted);
  clockid_t tid{};
  pthread_getcpuclockid(record->mStreams[0]->mReceiveThread.native_handle(), &tid);
  timespec ts0{}, ts1{};
  clock_gettime(tid, &ts0);
  const auto t0 = std::chrono::steady_clock::now();
  // Allows three times the nominal streaming time plus 20 s: 1000 images at 20 images/s give 1000
  // / 20 * 3 + 20 = 170 s.
  const double limit = images / c.fps * 3 + 20;
  while (counter.images < images &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clock_gettime(tid, &ts1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Copied before the stream is stopped, together with the failed checks and statistics just
  // below.
  const StreamCounters s = cam->mBlockHandler.counters();
  const uint64_t failedChecks = cam->mBlockHandler.mFailedChecks;
  int stats[32];
  // Slot 0 counts complete images, slot 1 the other images handed over and slot 2 the lost blocks,
  // as the line printed below uses them.
  for (int i = 0; i < 32; ++i) stats[i] = cam->mStatistics[i];
  camtest::writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_START, {0});
  const auto after = numbers(camsim("stats"));
  const double cpu = (ts1.tv_sec - ts0.tv_sec) + (ts1.tv_nsec - ts0.tv_nsec) / 1e9;
  const double dropped = after.at("dropped") - before.at("dropped");
  const double resent = after.at("resent_packets") - before.at("resent_packets");
  // Completion is stats[0] over handed: 950 complete and 50 others give 95.0%.
  const int handed = stats[0] + stats[1];
  // Requested per lost is camsim's resent over dropped: 120 resent for 100 dropped prints 1.200.
  std::printf(
      "  ours:   %5.1f%% complete (%d of %d, %.1f/s); timeout %llu superseded %llu flushed %llu checks %llu lost blocks "
      "%d | why: unavailable %llu image-budget %llu packet-budget %llu unrequested %llu waiting %llu | "
      "%.3f requested per lost (%.0f/%.0f) | %.3f us CPU/packet | rcvbuf %d of %d, %.0f datagrams overflowed\n",
      handed ? 100.0 * stats[0] / handed : 0.0, stats[0], handed, handed / seconds,
      static_cast<unsigned long long>(s.blocksTimeout), static_cast<unsigned long long>(s.blocksSuperseded),
      static_cast<unsigned long long>(s.blocksFlushed), static_cast<unsigned long long>(failedChecks), stats[2],
      static_cast<unsigned long long>(s.badUnavailable), static_cast<unsigned long long>(s.badImageBudget),
      static_cast<unsigned long long>(s.badPacketBudget), static_cast<unsigned long long>(s.badUnrequested),
      static_cast<unsigned long long>(s.badWaiting), dropped > 0 ? resent / dropped : 0.0, resent, dropped,
      s.packets ? cpu * 1e6 / double(s.packets) : 0.0, granted, asked, receiveBufferErrors() - overflows);
  std::fflush(stdout);
  // The camera goes first, then the images it was given.
  cam.reset();
  for (IKUImage* i : list) manager->destroy(i);
}

// Aravis beside it: arv-camera-test-0.8 for as long as our images take.
void runAravis(const Case& c, int images) {
  const std::string device = env("KORVA_CAM_IP", "169.254.1.10");
  // The tool runs for the nominal streaming time rounded, at least 2 s: 1000 images at 5 images/s
  // give 200 s.
  const double duration = std::max(2.0, std::round(images / c.fps));
  char command[512];
  // timeout allows 30 s beyond the run, and 2>&1 merges stderr so numbers() sees everything the
  // tool prints.
  std::snprintf(command, sizeof command,
                "timeout %d arv-camera-test-0.8 -n %s -w %d -h %d -i %d -j never -f %g --duration %g "
                "--no-packet-socket -a 2>&1",
                static_cast<int>(duration) + 30, device.c_str(), c.width, c.height, c.packet, c.fps, duration);
  const auto before = numbers(camsim("stats"));
  const double overflows = receiveBufferErrors();
  std::string out;
  // If popen fails, out stays empty and every get() below returns -1.
  if (FILE* p = popen(command, "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  const auto after = numbers(camsim("stats"));
  const auto arv = numbers(out);
  // A counter the tool did not print shows as -1.
  auto get = [&](const char* name) { return arv.count(name) ? arv.at(name) : -1.0; };
  const double dropped = after.at("dropped") - before.at("dropped");
  const double resent = after.at("resent_packets") - before.at("resent_packets");
  const double done = get("n_completed_buffers"), failed = get("n_failures");
  // Completion is completed over completed plus failed, or 0% when both are zero or missing.
  std::printf("  aravis: %5.1f%% complete (%.0f completed, %.0f failed, %.0f timeouts) | resend requests %.0f, "
              "resent %.0f, missing %.0f | %.3f requested per lost (%.0f/%.0f) | %.0f datagrams overflowed\n",
              done + failed > 0 ? 100.0 * done / (done + failed) : 0.0, done, failed, get("n_timeouts"),
              get("n_resend_requests"), get("n_resent_packets"), get("n_missing_packets"),
              dropped > 0 ? resent / dropped : 0.0, resent, dropped, receiveBufferErrors() - overflows);
  std::fflush(stdout);
  // The tool leaves the camera acquiring when its time is up.
  camsim("write 0x10020 1");
}

}  // namespace

int main(int argc, char** argv) {
  korva_netns::requirePrivateNetworkNamespace("bench_stream_recovery");
  int images = 1000;
  // Default case lists; pacing {1, 0} runs paced before unpaced.
  std::vector<long> sizes = {640, 2048, 4096}, packets = {1500, 9000}, losses = {0, 10, 30, 50}, pacing = {1, 0};
  uint64_t linkRate = 1000000000;
  int maxImage = 0;
  bool oldDefaults = false, aravis = true, ours = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // After the last argument v is "", which atoi and strtoull read as 0; ++i skips the value an
    // option has consumed.
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--images") images = std::atoi(v), ++i;
    else if (a == "--sizes") sizes = list(v), ++i;
    else if (a == "--packets") packets = list(v), ++i;
    else if (a == "--loss") losses = list(v), ++i;
    else if (a == "--pacing") pacing = list(v), ++i;
    else if (a == "--link-rate") linkRate = std::strtoull(v, nullptr, 10), ++i;
    else if (a == "--max-image") maxImage = std::atoi(v), ++i;
    else if (a == "--old-defaults") oldDefaults = true;
    else if (a == "--no-aravis") aravis = false;
    else if (a == "--no-ours") ours = false;
    else {
      // Exit status 2 marks a usage error, 1 the setup failures below.
      std::fprintf(stderr, "bench_stream_recovery: unknown argument %s (see the source's head)\n", a.c_str());
      return 2;
    }
  }
  // The transport settings as an open system applies them without a file.
  GigeConfigValues settings;
  // --old-defaults sets NextResendWaitPackets to 20.
  if (oldDefaults) settings.nextResendWaitPackets = 20;
  // Only a positive --max-image replaces the configured limit.
  if (maxImage > 0) settings.maxResendsPerImage = maxImage;
  // Applied before any camera record is built, so every case uses these settings.
  ApplyTransportSettings(settings);

  korvahost::PluginLibrary lib;
  std::string error, version;
  if (!lib.load(KORVA_PIXMILL_PATH, &error)) {
    std::fprintf(stderr, "bench_stream_recovery: %s\n", error.c_str());
    return 1;
  }
  lib.queryVersion(&version);
  IKUImgManager* manager = nullptr;
  lib.getImgObject(&manager);
  // The side channel is checked once up front, since every case depends on its stats.
  if (camsim("stats").empty()) {
    std::fprintf(stderr, "bench_stream_recovery: no camsim side channel at $NETNS_RUN_DIR/cam1.sock\n");
    return 1;
  }
  // The header echoes the resend settings in force, including any overrides from the options.
  std::printf("%d images per case; MaxResendsPerImage %d, MaxResendsPerPacket %d, FirstResendWaitPackets %d, "
              "FirstResendWaitTime %d, NextResendWaitPackets %d, NextResendWaitTime %d; paced at %llu bit/s\n",
              images, settings.maxResendsPerImage, settings.maxResendsPerPacket, settings.firstResendWaitPackets,
              settings.firstResendWaitTime, settings.nextResendWaitPackets, settings.nextResendWaitTime,
              static_cast<unsigned long long>(linkRate));
  for (long size : sizes) {
    // 640x480 BayerRG8 at 100 images/s; the square Mono8 sizes at about 670 Mbit/s.
    Case c{};
    // 640 runs 640x480 BayerRG8 at 100 images/s; other sizes are square Mono8 at 20 images/s, or 5
    // from 4096 up (2048 * 2048 * 8 bits * 20 = 671088640 bit/s).
    if (size == 640) c = {640, 480, 0x01080009u, 100.0, 0, 0, false};
    else c = {int(size), int(size), 0x01080001u, size >= 4096 ? 5.0 : 20.0, 0, 0, false};
    for (long packet : packets)
      for (long loss : losses)
        for (long paced : pacing) {
          // Only these three fields change per inner iteration; the size fields set above stay.
          c.packet = int(packet);
          c.loss = int(loss);
          c.paced = paced != 0;
          // Loss is printed in percent: 30 per mille shows as 3.0%.
          std::printf("%dx%d %s, %d-byte packets, %.1f%% loss, %s, %g images/s\n", c.width, c.height,
                      size == 640 ? "BayerRG8" : "Mono8", c.packet, c.loss / 10.0, c.paced ? "paced" : "unpaced",
                      c.fps);
          std::fflush(stdout);
          // A refused case runs on neither side.
          if (!configureCamsim(c, linkRate)) {
            std::printf("  camsim refused the settings\n");
            continue;
          }
          if (ours) runOurs(c, images, manager);
          if (aravis) runAravis(c, images);
        }
  }
  // Leaves camsim lossless and unpaced after the last case.
  camsim("stream loss 0");
  camsim("stream link-rate 0");
  return 0;
}
