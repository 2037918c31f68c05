// Register read round trip through EvisionCamera::ReadRegister against a
// camera in a network namespace. Run it through the harness, for example (one command line):
//   scripts/netns-run --net a=169.254.1.1/24 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "build/bench/tools/camsim/camsim -i eth0" --wait-udp cam1:3956
//     -- env KORVA_CAM_IP=169.254.1.10 KORVA_HOST_IP=169.254.1.1 build/bench/bench/transport/bench_transport_regread
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/transport/EvisionCamera.h"
#include "tools/common/netns_guard.h"

namespace {

// Returns the fallback when the variable is unset or empty, so an empty export does not blank the
// address.
std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

void BM_ReadRegister(benchmark::State& state) {
  const std::string device = env("KORVA_CAM_IP", "169.254.1.10");
  const std::string local = env("KORVA_HOST_IP", "169.254.1.1");
  int res = 0;
  // res is an out parameter of the constructor; anything but EVLIB_OK skips the benchmark.
  std::unique_ptr<EvisionCamera> cam(new EvisionCamera(device.c_str(), "255.255.255.0", "0.0.0.0", 0, "",
                                                       local.c_str(), "169.254.1.255", 3956, nullptr, &res));
  if (res != EVLIB_OK) {
    state.SkipWithError("no control socket");
    return;
  }
  int v = 0;
  // An untimed read of the same register first, so an absent camera skips the run instead of
  // timing failures.
  if (cam->ReadRegister(0x0934, &v) != EVLIB_OK) {
    state.SkipWithError("the camera does not answer");
    return;
  }
  std::vector<double> us;
  us.reserve(200000);
  uint64_t failures = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (cam->ReadRegister(0x0934, &v) != EVLIB_OK) ++failures;
    auto t1 = std::chrono::steady_clock::now();
    // Samples stop being kept at the reserved 200000, so the vector never reallocates inside the
    // timed loop. Later iterations are still timed by the framework.
    if (us.size() < us.capacity()) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    // Percentiles are taken by index into the sorted samples: with 1000 samples the median is
    // element 500 and p99 element 990.
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
  }
  state.counters["failures"] = static_cast<double>(failures);
}

}  // namespace

BENCHMARK(BM_ReadRegister)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

int main(int argc, char** argv) {
  // Called before benchmark::Initialize, so it acts before any benchmark opens a socket.
  korva_netns::requirePrivateNetworkNamespace("bench_transport_regread");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
