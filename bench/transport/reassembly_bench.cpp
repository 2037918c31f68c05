// Block reassembly in process: ns per packet for 1500- and 9000-byte stream
// packets, 2048x2048 8-bit blocks, no loss and with 1% of the payload
// packets held back and delivered late (as resent packets arrive).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/StreamHandler.h"

namespace {

class Sink : public EvisionBlockHandler {
public:
  uint64_t complete = 0;
  int handleBlock(int, int index, int, EvisionCamera*) override {
    if (mContainerTable[index]->mBlockStatus == BUFFER_STATE_OK) ++complete;
    SubmitBuffer(index);
    return 0;
  }
};

std::vector<unsigned char> packet(uint8_t format, uint32_t pid, size_t body) {
  std::vector<unsigned char> p(8 + body, 0);
  p[4] = format;
  p[5] = static_cast<unsigned char>(pid >> 16);
  p[6] = static_cast<unsigned char>(pid >> 8);
  p[7] = static_cast<unsigned char>(pid);
  if (format != 3) p[11] = 1;  // payload type image
  for (size_t i = 8; i < p.size() && format == 3; ++i) p[i] = static_cast<unsigned char>(i * 31 + pid);
  return p;
}

void BM_Reassembly(benchmark::State& state) {
  const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
  const int lossPerThousand = static_cast<int>(state.range(1));
  const uint32_t payloadPer = packetSize - 36;
  const uint32_t blockBytes = 2048 * 2048;
  const uint32_t n = (blockBytes + payloadPer - 1) / payloadPer;

  // One block's packets in arrival order: a lost packet arrives after the
  // trailer, as its resend would.
  std::vector<std::vector<unsigned char>> packets;
  std::vector<std::vector<unsigned char>> late;
  packets.push_back(packet(1, 0, 36));
  for (uint32_t p = 1; p <= n; ++p) {
    size_t body = p < n ? payloadPer : blockBytes - (n - 1) * payloadPer;
    auto pk = packet(3, p, body);
    if (lossPerThousand && (p * 7919u) % 1000u < static_cast<uint32_t>(lossPerThousand) && p < n)
      late.push_back(std::move(pk));
    else
      packets.push_back(std::move(pk));
  }
  packets.push_back(packet(2, n + 1, 8));
  for (auto& l : late) packets.push_back(std::move(l));

  std::vector<unsigned char> buffers[2];
  BufferContainer containers[2];
  BufferContainer* table[2];
  for (int i = 0; i < 2; ++i) {
    buffers[i].assign(blockBytes, 0);
    containers[i].mData = buffers[i].data();
    containers[i].mDataSize = blockBytes;
    containers[i].mPayloadPerPacket = payloadPer;
    containers[i].mBlockTimeout = 1000000;
    table[i] = &containers[i];
  }
  Sink h;
  h.SetBufferTable(table, 2);
  ManualTransportClock clock;
  h.setClock(&clock);
  h.initialize();
  // No device record: requests are counted but not sent. Resend waits are long
  // so the late packets close their gaps without a request.
  EvLib::mFirstResendWaitTime = 100000;
  EvLib::mFirstResendWaitPackets = 100000;

  uint32_t block = 1;
  uint64_t total = 0;
  for (auto _ : state) {
    for (auto& p : packets) {
      p[2] = static_cast<unsigned char>(block >> 8);
      p[3] = static_cast<unsigned char>(block);
      h.handlePacket(0, p.data(), static_cast<int>(p.size()), nullptr);
    }
    total += packets.size();
    block = block == 65535 ? 1 : block + 1;
  }
  state.SetItemsProcessed(static_cast<int64_t>(total));
  state.counters["ns_per_packet"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["complete_blocks"] = static_cast<double>(h.complete);
  state.counters["blocks"] = static_cast<double>(h.counters().blocksDelivered);
}

}  // namespace

BENCHMARK(BM_Reassembly)
    ->ArgNames({"packet", "loss_permille"})
    ->Args({1500, 0})
    ->Args({9000, 0})
    ->Args({1500, 10})
    ->Args({9000, 10})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
