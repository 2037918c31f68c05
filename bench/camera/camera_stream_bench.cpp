// End-to-end streaming from camsim through the camera object into host
// images: 2048x2048 8-bit images, 1500- and 9000-byte packets.  Reports
// images per second, the share of complete images (status good) and the
// stream thread's CPU time per packet.  Run it through the harness (one
// command line):
//   scripts/netns-run --net a=169.254.1.1/24,mtu=9000 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "camsim -i eth0 --width 2048 --height 2048 --fps 40 --control $NETNS_RUN_DIR/cam1.sock"
//     --wait-udp cam1:3956 -- bench_camera_stream
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/camera/feature_write.h"

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/GvcpPackets.h"
#include "host/ikuimage.h"
#include "host/korvahost.h"
#include "tools/common/netns_guard.h"

namespace {

// Returns the variable's value, or the fallback when it is unset or set to an empty string, so an
// exported but empty KORVA_CAM_IP still falls back to the default address.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Tallies images by status as the camera's callback hands them over; the fields are atomics
// because the benchmark loop reads images while the callback increments the counts.
struct Counter {
  CGigeCamera_QKT* camera = nullptr;
  std::atomic<int> images{0}, good{0}, timedOut{0}, superseded{0};
  static int onImage(IKUImage* image, void* user) {
    auto* c = static_cast<Counter*>(user);
    // The preset TIMEOUT stands if getState leaves s untouched, so such an image counts as timed
    // out as well as in images.
    KORVA_ImageStatus s = KORVA_IMAGESTATUS_TIMEOUT;
    image->getState(&s);
    if (s == KORVA_IMAGESTATUS_GOOD) ++c->good;
    if (s == KORVA_IMAGESTATUS_TIMEOUT) ++c->timedOut;
    if (s == KORVA_IMAGESTATUS_SUPERSEDED) ++c->superseded;
    ++c->images;
    // Hands the image straight back to the camera, so the same eight buffers keep circulating for
    // the whole run.
    c->camera->setImage(image);
    return 0;
  }
};

using camtest::writeFeature;

void BM_CameraStream(benchmark::State& state) {
  // The packet size comes from the registered arguments, 1500 or 9000.
  const int packetSize = static_cast<int>(state.range(0));
  const int wanted = 100;
  const std::string device = env("KORVA_CAM_IP", "169.254.1.10");
  const std::string local = env("KORVA_HOST_IP", "169.254.1.1");
  korvahost::PluginLibrary lib;
  std::string error, version;
  if (!lib.load(KORVA_PIXMILL_PATH, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  lib.queryVersion(&version);
  IKUImgManager* manager = nullptr;
  lib.getImgObject(&manager);
  // Set before each iteration builds its camera record, so every record of this run sees the
  // benchmark's packet size.
  EvLib::mGlobalMTU = packetSize;
  for (auto _ : state) {
    int res = 0;
    auto* record = new EvisionCamera(device.c_str(), "255.255.255.0", "0.0.0.0", 0, "", local.c_str(),
                                     "169.254.1.255", 3956, nullptr, &res);
    std::unique_ptr<CGigeCamera_QKT> cam(new CGigeCamera_QKT(0, record));
    record->releaseRef();
    if (res != EVLIB_OK || cam->open() != KORVA_OK) {
      state.SkipWithError("camera not usable");
      break;
    }
    Counter counter;
    counter.camera = cam.get();
    const int buffers = 8;
    // Eight internally queued buffers, matched by the eight images created and queued below.
    writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, buffers});
    cam->registerCallback(&Counter::onImage, &counter);
    std::vector<IKUImage*> images(buffers);
    for (IKUImage*& i : images) {
      manager->create(&i);
      cam->setImage(i);
    }
    if (writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_START, {1}) != KORVA_OK) {
      state.SkipWithError("stream did not start");
      break;
    }
    clockid_t tid{};
    // The CPU clock of the stream's receive thread, so threadCpu counts only that thread's time
    // and not the process's.
    pthread_getcpuclockid(record->mStreams[0]->mReceiveThread.native_handle(), &tid);
    timespec ts0{}, ts1{};
    clock_gettime(tid, &ts0);
    auto t0 = std::chrono::steady_clock::now();
    // Polls every 10 ms until 100 images have arrived or 3000 polls (about 30 s) have passed.
    for (int i = 0; i < 3000 && counter.images < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock_gettime(tid, &ts1);
    // A negative nanosecond difference is absorbed by the seconds term: ts0 {1 s, 900000000 ns}
    // and ts1 {2 s, 100000000 ns} give 1 - 0.8 = 0.2 s.
    double threadCpu = (ts1.tv_sec - ts0.tv_sec) + (ts1.tv_nsec - ts0.tv_nsec) / 1e9;
    int got = counter.images, good = counter.good;
    // Read before the stream is stopped, so the packet count covers the same window as threadCpu.
    const StreamCounters& c = cam->mBlockHandler.counters();
    double packets = static_cast<double>(c.packets);
    writeFeature(cam.get(), KORVA_FEATUREID_CAMERA_START, {0});
    state.counters["images_per_s"] = got / seconds;
    // Zero images report 0% rather than dividing by zero.
    state.counters["complete_pct"] = got ? 100.0 * good / got : 0;
    state.counters["images"] = got;
    // For example, 0.05 s of thread CPU over 100000 packets gives 0.5 us per packet.
    state.counters["cpu_us_per_packet"] = packets ? threadCpu * 1e6 / packets : 0;
    state.counters["resend_requests"] = static_cast<double>(c.resendRequests);
    state.counters["timed_out"] = counter.timedOut.load();
    state.counters["superseded"] = counter.superseded.load();
    state.counters["dropped_blocks"] = static_cast<double>(c.droppedBlocks);
    // The camera is destroyed first, then the images that were queued into it.
    cam.reset();
    for (IKUImage* i : images) manager->destroy(i);
  }
}

}  // namespace

// One iteration per packet size, since each one opens a camera and streams up to 100 images; times
// are shown in seconds.
BENCHMARK(BM_CameraStream)->ArgNames({"packet"})->Arg(1500)->Arg(9000)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  // Checked before the benchmark library starts, ahead of any network traffic.
  korva_netns::requirePrivateNetworkNamespace("bench_camera_stream");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
