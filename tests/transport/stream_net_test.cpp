// End-to-end streaming from camsim through a stream channel, inside a network
// namespace: every block handed out complete and equal to camsim's pattern,
// also under seeded loss, where packets come back through PACKETRESEND.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ethcam/transport/StreamHandler.h"
#include "net_common.h"

// Runs camsim's stream into a real stream channel at 0, 10 and 50 per thousand loss, set over
// camsim's side channel. Each run configures a device record (CCP, a 512 by 512 region, 1500-byte
// packets in SCPS0), opens channel 0 over four caller-owned buffers and attaches a PatternChecker.
// It then starts acquisition and polls until at least 20 blocks are delivered, reading CCP between
// polls. After stop and close, every recorded block must have OK status and the exact pattern. The
// handler's counters must show resends exactly when loss is above zero.
KORVA_NETNS_GUARD("transport_stream_net_test");

using namespace nettest;

namespace {

const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");
constexpr int kWidth = 512, kHeight = 512;
constexpr int kRegWidth = 0x10000, kRegHeight = 0x10004, kRegStart = 0x1001C, kRegStop = 0x10020;

// One entry per delivered block, copied out inside the callback because the buffer is handed back
// to the channel right after.
struct Result {
  uint32_t blockId, status;
  bool patternOk;
};

// Checks every byte against camsim's Mono8 pattern: (x + 2y + block) mod 256.
class PatternChecker : public EvisionBlockHandler {
public:
  std::mutex m;
  std::vector<Result> results;
  // Runs on the stream's receive thread. The length check comes first, so a short block skips the
  // pixel loop. The byte cast wraps mod 256: x=3, y=2, block 7 expects 14, and x=511, y=0, block 1
  // expects 0.
  int handleBlock(int, int index, int, EvisionCamera*) override {
    BufferContainer* b = mContainerTable[index];
    bool ok = b->mReceivedBytes == static_cast<uint32_t>(kWidth * kHeight);
    for (int y = 0; ok && y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (b->mData[y * kWidth + x] != static_cast<unsigned char>(x + 2 * y + b->mBlockId)) {
          // The break only leaves the inner loop; the `ok &&` in the outer condition ends the
          // scan.
          ok = false;
          break;
        }
    {
      // The main thread reads the size through count() while this thread appends.
      std::lock_guard<std::mutex> lock(m);
      results.push_back({b->mBlockId, b->mBlockStatus, ok});
    }
    // With only four buffers, a block not submitted back would stall the stream.
    SubmitBuffer(index);
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return results.size();
  }
};

class CamsimStream : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(CamsimStream, EveryBlockCompleteWithThePattern) {
  const int loss = GetParam();
  CamsimControl side;
  ASSERT_EQ(side.cmd("stream loss " + std::to_string(loss)), "");
  int res = 0;
  std::unique_ptr<EvisionCamera> cam(makeRecord(kCamera, kLocal, "255.255.255.0", nullptr, &res));
  ASSERT_EQ(res, EVLIB_OK);
  ASSERT_EQ(cam->WriteCCP(2), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kRegWidth, kWidth, nullptr), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kRegHeight, kHeight, nullptr), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(GEV_REG_SCPS0, 1500, nullptr), EVLIB_OK);

  std::vector<std::vector<unsigned char>> data(4, std::vector<unsigned char>(kWidth * kHeight));
  BufferContainer containers[4];
  BufferContainer* table[4];
  for (int i = 0; i < 4; ++i) {
    containers[i].mData = data[i].data();
    containers[i].mDataSize = kWidth * kHeight;
    table[i] = &containers[i];
  }
  PatternChecker h;
  ASSERT_EQ(h.SetBufferTable(table, 4), EVLIB_OK);
  h.mWaitForLeader = true;  // a fresh camsim run may not start at block 1
  ASSERT_EQ(cam->OpenStream(0, table, 4, 1500, 1000), EVLIB_OK);
  ASSERT_EQ(cam->AddStreamHandler(0, &h), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kRegStart, 1, nullptr), EVLIB_OK);
  // Waits at most 200 × 50 ms, about 10 s, for 20 blocks.
  for (int i = 0; i < 200 && h.count() < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cam->SendReadCCP();
  }
  EXPECT_EQ(cam->WriteRegister(kRegStop, 1, nullptr), EVLIB_OK);
  // Gives packets still in flight time to arrive before the channel is closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  cam->Release();

  ASSERT_GE(h.results.size(), 20u);
  for (const Result& r : h.results) {
    EXPECT_EQ(r.status, BUFFER_STATE_OK) << "block " << r.blockId << " loss " << loss;
    EXPECT_TRUE(r.patternOk) << "block " << r.blockId << " loss " << loss;
  }
  const StreamCounters& c = h.counters();
  // Under loss, lost packets must have been asked for and resent. Without loss, no request may be
  // made at all.
  if (loss > 0) {
    EXPECT_GT(c.resendRequests, 0u);
    EXPECT_GT(c.resentPackets, 0u);
  } else {
    EXPECT_EQ(c.resendRequests, 0u);
  }
  std::printf("loss %d permille: blocks %llu complete %llu missing %llu resend requests %llu resent %llu\n", loss,
              static_cast<unsigned long long>(c.blocksDelivered), static_cast<unsigned long long>(c.blocksComplete),
              static_cast<unsigned long long>(c.missingPackets), static_cast<unsigned long long>(c.resendRequests),
              static_cast<unsigned long long>(c.resentPackets));
}

INSTANTIATE_TEST_SUITE_P(Loss, CamsimStream, ::testing::Values(0, 10, 50));
