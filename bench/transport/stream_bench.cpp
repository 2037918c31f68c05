// End-to-end streaming from camsim through a stream channel: 2048x2048 8-bit
// blocks with 1500- and 9000-byte packets, with and without seeded loss.
// Reports blocks per second, the share of complete blocks and the receiver's
// CPU time per packet (the stream thread's CPU time over packets received;
// process CPU time beside it: the main thread only sleeps and sends
// heartbeats). Each case runs in three receive modes on the same traffic:
// "direct" (payloads received into the block buffer, one handler lock per
// batch), "copy" (each datagram received into a slot, then copied, one
// handler lock per datagram) and "bare" (a plain recvmmsg loop on its own
// socket that only counts packets, with the stream thread's wake-up rule).
// Run it through the harness (one command line):
//   scripts/netns-run --net a=169.254.1.1/24,mtu=9000 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "camsim -i eth0 --width 2048 --height 2048 --fps 20 --control \$NETNS_RUN_DIR/cam1.sock"
//     --wait-udp cam1:3956 -- bench_transport_stream
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <netinet/in.h>
#include <poll.h>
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

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// A plain recvmmsg loop on its own socket: 64 slots of the stream thread's
// size, the same wait and the same pause after a thin batch; it only counts
// datagrams and trailers. Returns false when the socket cannot be made.
struct BareResult {
  uint64_t packets = 0, trailers = 0;
  double cpu = 0, seconds = 0;
};
bool bareLoop(EvisionCamera* cam, const std::string& local, int blocks, BareResult* out) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The stream socket's receive buffer: two blocks.
  int rcvbuf = 2 * 2048 * 2048;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(EvLib::ipStringToInt(local.c_str(), nullptr));
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return false;
  }
  cam->WriteRegister(GEV_REG_SCDA0, static_cast<int>(EvLib::ipStringToInt(local.c_str(), nullptr)), nullptr);
  cam->WriteRegister(GEV_REG_SCP0, ntohs(a.sin_port), nullptr);
  constexpr int kSlots = 64, kSlot = 16384 - 28;
  std::vector<unsigned char> area(static_cast<size_t>(kSlots) * kSlot);
  std::atomic<bool> done{false};
  std::thread t([&] {
    mmsghdr msgs[kSlots];
    iovec iovs[kSlots];
    const double cpu0 = threadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    while (!done && out->trailers < static_cast<uint64_t>(blocks)) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 150) <= 0) continue;
      for (int i = 0; i < kSlots; ++i) {
        iovs[i] = iovec{area.data() + static_cast<size_t>(i) * kSlot, static_cast<size_t>(kSlot)};
        std::memset(&msgs[i], 0, sizeof msgs[i]);
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      int n = ::recvmmsg(fd, msgs, kSlots, MSG_DONTWAIT, nullptr);
      if (n <= 0) continue;
      out->packets += static_cast<uint64_t>(n);
      for (int i = 0; i < n; ++i)
        if (msgs[i].msg_len >= 8 && area[static_cast<size_t>(i) * kSlot + 4] == 2) ++out->trailers;
      if (n < kSlots / 2) std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    out->cpu = threadCpuSeconds() - cpu0;
    out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  });
  cam->WriteRegister(0x1001C, 1, nullptr);
  for (int i = 0; i < 1200 && out->trailers < static_cast<uint64_t>(blocks); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i % 20 == 0) cam->SendReadCCP();
  }
  done = true;
  t.join();
  cam->WriteRegister(0x10020, 1, nullptr);
  cam->WriteRegister(GEV_REG_SCP0, 0, nullptr);
  ::close(fd);
  return true;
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
  const int mode = static_cast<int>(state.range(3));  // 0 direct, 1 copy, 2 bare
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
    if (mode == 2) {
      BareResult r;
      if (!bareLoop(cam.get(), local, blocks, &r)) {
        state.SkipWithError("no socket for the bare loop");
        break;
      }
      state.counters["blocks_per_s"] = r.seconds > 0 ? r.trailers / r.seconds : 0;
      state.counters["blocks"] = static_cast<double>(r.trailers);
      state.counters["cpu_us_per_packet"] = r.packets ? r.cpu * 1e6 / r.packets : 0;
      state.counters["packets"] = static_cast<double>(r.packets);
      continue;
    }
    Counter h;
    h.SetBufferTable(table, 4);
    h.mWaitForLeader = true;
    h.mDirectPlacement = mode == 0;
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
    state.counters["packets"] = static_cast<double>(c.packets);
    state.counters["placed_pct"] = c.packets ? 100.0 * c.placedPayloads / c.packets : 0;
    state.counters["resend_requests"] = static_cast<double>(c.resendRequests);
    state.counters["resent"] = static_cast<double>(c.resentPackets);
    state.counters["missing"] = static_cast<double>(c.missingPackets);
  }
  cam->Release();
  camsim("stream loss 0");
}

}  // namespace

// Modes side by side on the same traffic: 0 direct, 1 copy, 2 bare loop.
void streamCases(benchmark::internal::Benchmark* b) {
  for (int packet : {1500, 9000}) {
    b->Args({packet, 0, 0, 2});
    for (int loss : {0, 10, 50})
      for (int mode : {1, 0}) b->Args({packet, loss, 0, mode});
  }
  // NextResendWaitPackets 0 (the configured default) asks a gap again only
  // after NextResendWaitTime; 20 (the earlier default) asks again after 20
  // packets, sooner than a resend can come back at these rates.
  b->Args({1500, 50, 20, 0});
  b->Args({9000, 50, 20, 0});
}

BENCHMARK(BM_Stream)
    ->ArgNames({"packet", "loss_permille", "next_wait_packets", "mode"})
    ->Apply(streamCases)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  korva_netns::requirePrivateNetworkNamespace("bench_transport_stream");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
