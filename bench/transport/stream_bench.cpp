// End-to-end streaming from camsim through a stream channel: 2048x2048 8-bit
// blocks with 1500- and 9000-byte packets, with and without seeded loss.
// Reports blocks per second, the share of complete blocks and the receiver's
// CPU time per packet (process CPU time over packets received: the main
// thread only sleeps and sends heartbeats). Run it through the harness (one command line):
//   scripts/netns-run --net a=169.254.1.1/24,mtu=9000 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "camsim -i eth0 --width 2048 --height 2048 --fps 20 --control \$NETNS_RUN_DIR/cam1.sock"
//     --wait-udp cam1:3956 -- bench_transport_stream
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ethcam/system/GigeConfig.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/StreamHandler.h"
#include "tools/common/netns_guard.h"

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// One side-channel command to camsim; true when it answered "ok".
bool camsim(const std::string& line) {
  std::string path = env("NETNS_RUN_DIR", "/tmp") + "/cam1.sock";
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size())) {
      char buf[512];
      ssize_t n = ::read(fd, buf, sizeof buf - 1);
      ok = n > 0 && std::string(buf, static_cast<size_t>(n)).find("ok") != std::string::npos;
    }
  }
  ::close(fd);
  return ok;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Counter : public EvisionBlockHandler {
public:
  std::atomic<int> delivered{0};
  int handleBlock(int, int index, int, EvisionCamera*) override {
    ++delivered;
    SubmitBuffer(index);
    return 0;
  }
};

void BM_Stream(benchmark::State& state) {
  const int packetSize = static_cast<int>(state.range(0));
  const int loss = static_cast<int>(state.range(1));
  // The record copies the resend settings when it is made: the configured
  // defaults, with the NextResendWaitPackets of the case.
  const GigeConfigValues defaults;
  EvLib::mMaxResendsPerImage = defaults.maxResendsPerImage;
  EvLib::mMaxResendsPerPacket = defaults.maxResendsPerPacket;
  EvLib::mFirstResendWaitPackets = defaults.firstResendWaitPackets;
  EvLib::mFirstResendWaitTime = defaults.firstResendWaitTime;
  EvLib::mNextResendWaitPackets = static_cast<int>(state.range(2));
  EvLib::mNextResendWaitTime = defaults.nextResendWaitTime;
  const int blocks = 60;
  const uint32_t payload = 2048u * 2048u;
  const std::string device = env("KORVA_CAM_IP", "169.254.1.10");
  const std::string local = env("KORVA_HOST_IP", "169.254.1.1");
  if (!camsim("stream loss " + std::to_string(loss))) {
    state.SkipWithError("no camsim side channel");
    return;
  }
  int res = 0;
  std::unique_ptr<EvisionCamera> cam(new EvisionCamera(device.c_str(), "255.255.255.0", "0.0.0.0", 0, "",
                                                       local.c_str(), "169.254.1.255", 3956, nullptr, &res));
  if (res != EVLIB_OK || cam->WriteCCP(2) != EVLIB_OK) {
    state.SkipWithError("camera not reachable");
    return;
  }
  cam->WriteRegister(0x10000, 2048, nullptr);
  cam->WriteRegister(0x10004, 2048, nullptr);
  cam->WriteRegister(GEV_REG_SCPS0, packetSize, nullptr);
  std::vector<std::vector<unsigned char>> data(4, std::vector<unsigned char>(payload));
  BufferContainer containers[4];
  BufferContainer* table[4];
  for (int i = 0; i < 4; ++i) {
    containers[i].mData = data[i].data();
    containers[i].mDataSize = payload;
    table[i] = &containers[i];
  }
  for (auto _ : state) {
    Counter h;
    h.SetBufferTable(table, 4);
    h.mWaitForLeader = true;
    cam->OpenStream(0, table, 4, static_cast<unsigned int>(packetSize), 1000);
    cam->AddStreamHandler(0, &h);
    clockid_t tid{};
    pthread_getcpuclockid(cam->mStreams[0]->mReceiveThread.native_handle(), &tid);
    timespec ts0{};
    clock_gettime(tid, &ts0);
    double cpu0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    cam->WriteRegister(0x1001C, 1, nullptr);
    for (int i = 0; i < 1200 && h.delivered < blocks; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (i % 20 == 0) cam->SendReadCCP();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds() - cpu0;
    timespec ts1{};
    clock_gettime(tid, &ts1);
    double threadCpu = (ts1.tv_sec - ts0.tv_sec) + (ts1.tv_nsec - ts0.tv_nsec) / 1e9;
    cam->WriteRegister(0x10020, 1, nullptr);
    cam->CloseStream(0);
    const StreamCounters& c = h.counters();
    state.counters["blocks_per_s"] = c.blocksDelivered / seconds;
    state.counters["complete_pct"] = c.blocksDelivered ? 100.0 * c.blocksComplete / c.blocksDelivered : 0;
    state.counters["blocks"] = static_cast<double>(c.blocksDelivered);
    state.counters["cpu_us_per_packet"] = c.packets ? threadCpu * 1e6 / c.packets : 0;
    state.counters["process_cpu_us_per_packet"] = c.packets ? cpu * 1e6 / c.packets : 0;
    state.counters["resend_requests"] = static_cast<double>(c.resendRequests);
    state.counters["resent"] = static_cast<double>(c.resentPackets);
    state.counters["missing"] = static_cast<double>(c.missingPackets);
  }
  cam->Release();
  camsim("stream loss 0");
}

}  // namespace

BENCHMARK(BM_Stream)
    ->ArgNames({"packet", "loss_permille", "next_wait_packets"})
    ->Args({1500, 0, 0})
    ->Args({1500, 10, 0})
    ->Args({1500, 50, 0})
    ->Args({9000, 0, 0})
    ->Args({9000, 10, 0})
    ->Args({9000, 50, 0})
    // NextResendWaitPackets 0 (the configured default) asks a gap again only
    // after NextResendWaitTime; 20 (the earlier default) asks again after 20
    // packets, sooner than a resend can come back at these rates.
    ->Args({1500, 50, 20})
    ->Args({9000, 50, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  korva_netns::requirePrivateNetworkNamespace("bench_transport_stream");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
