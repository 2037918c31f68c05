// The refresh of the look-up table feature over camsim's 4096 entries: the
// camera walks "LUTIndex" through every entry and reads "LUTValue" at each.
// Reports the time per refresh and per entry and the GVCP commands camsim
// saw per entry (its side channel's counter).  Sends, so it refuses to run
// outside a namespace; run it through the harness (one command line):
//   scripts/netns-run --net a=169.254.1.1/24 --cam cam1:a=169.254.1.10/24
//     --exec cam1 "camsim -i eth0 --control $NETNS_RUN_DIR/cam1.sock"
//     --wait-udp cam1:3956 -- bench_lut_refresh
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "tests/transport/net_common.h"
#include "tools/camsim/camsim_control.h"

KORVA_NETNS_GUARD("bench_lut_refresh");

namespace {

// camsim's count of GVCP commands, -1 when its side channel does not answer.
long gvcpCommands() {
  const char* run = std::getenv("NETNS_RUN_DIR");
  const std::string answer = camsim::control(std::string(run ? run : "/tmp") + "/cam1.sock", "stats");
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("gvcp_commands=", 0) == 0) return std::stol(line.substr(14));
  return -1;
}

void BM_LutRefresh(benchmark::State& state) {
  const std::string device = nettest::env("KORVA_CAM_IP", "169.254.1.10");
  const std::string local = nettest::env("KORVA_HOST_IP", "169.254.1.1");
  EvisionDiscoveryAcknowledge* ack = nettest::discoverUnicast(device);
  int res = 0;
  EvisionCamera* record = ack ? nettest::makeRecord(device, local, "255.255.255.0", ack, &res) : nullptr;
  if (!record || res != EVLIB_OK) {
    state.SkipWithError("no camera");
    return;
  }
  // Opened as a host opens it; its heartbeats add a few commands per second
  // to the count, which the per-entry figure shows as they are.
  std::unique_ptr<CGigeCamera_QKT> camera(new CGigeCamera_QKT(0, record));
  record->releaseRef();
  if (camera->open() != KORVA_OK) {
    state.SkipWithError("open failed");
    return;
  }
  IKUFeature* lut = nullptr;
  camera->getFeature(KORVA_FEATUREID_CAMERA_LUTVALUE, &lut);
  if (!lut) {
    state.SkipWithError("the camera offers no LUTVALUE");
    return;
  }
  long commands = 0;
  int entries = 0;
  for (auto _ : state) {
    const long before = gvcpCommands();
    const auto start = std::chrono::steady_clock::now();
    const bool done = camera->refresh_feature(lut, nullptr);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!done) {
      state.SkipWithError("refresh failed");
      break;
    }
    commands += gvcpCommands() - before;
    IKUValue* table = nullptr;
    lut->getValue(&table);
    table->getArrayCount(&entries);
  }
  const double refreshes = static_cast<double>(state.iterations());
  state.counters["entries"] = entries;
  state.counters["gvcp_per_entry"] = entries ? static_cast<double>(commands) / refreshes / entries : 0.0;
  state.counters["us_per_entry"] = benchmark::Counter(refreshes * entries * 1e-6,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LutRefresh)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
