// Discovery and streaming against Debian's fake GigE Vision camera, inside a
// network namespace made by scripts/netns-run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ethcam/transport/StreamHandler.h"
#include "net_common.h"

KORVA_NETNS_GUARD("transport_interop_aravis_stream_test");

using namespace nettest;

namespace {

const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");

// Registers of the fake camera's own description.
constexpr int kWidth = 0x100, kHeight = 0x104, kAcquisition = 0x124, kPixelFormat = 0x128;

// One record per handed-out block, copied inside handleBlock before SubmitBuffer gives the
// container back, so the checks below never read a buffer that is being refilled.
struct Seen {
  uint32_t status, received, blockId;
  bool leader, trailer;
};

// The test thread polls count() while blocks are being handed out, so every access to seen from
// either side goes through m.
class Collector : public EvisionBlockHandler {
public:
  std::mutex m;
  std::vector<Seen> seen;
  int handleBlock(int, int index, int, EvisionCamera*) override {
    BufferContainer* b = mContainerTable[index];
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back({b->mBlockStatus, b->mReceivedBytes, b->mBlockId, b->mLeaderReceived != 0,
                      b->mTrailerReceived != 0});
    }
    // The buffer goes back at once so that the four containers keep cycling; the loop below waits
    // for six blocks, more than there are containers.
    SubmitBuffer(index);
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m);
    return seen.size();
  }
};

}  // namespace

TEST(AravisFakeCameraDiscovery, GlobalModeFindsItPnPPassesOverIt) {
  // A short timeout with two retries keeps discovery quick, and the camera answers every attempt,
  // which is what the single-entry check below relies on.
  EvLib::m_globalDiscMode = true;
  EvLib::mDiscoveryTimeOut = 200;
  EvLib::mDiscoveryRetrys = 2;
  ASSERT_EQ(EvLib::init(), EVLIB_OK);
  std::vector<int> ips;
  ASSERT_EQ(EvLib::getConnectedIPs(&ips, 2), EVLIB_OK);
  bool found = false;
  for (int a : ips) found = found || static_cast<unsigned int>(a) == EvLib::ipStringToInt(kCamera.c_str(), nullptr);
  EXPECT_TRUE(found);
  EXPECT_EQ(ips.size(), 1u);  // listed once although it answered twice
  std::vector<EvisionCamera*> records;
  EXPECT_EQ(EvLib::EnumerateDevicesPnP(&records), EVLIB_OK);
  EXPECT_TRUE(records.empty());  // its answer is read in the short form
  unsigned int count = 99;
  EXPECT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  EXPECT_EQ(count, 0u);  // short form and a foreign MAC: no record
  // Cleanup and the reset of the static mode keep later tests in the process from inheriting
  // global discovery.
  EvLib::cleanup();
  EvLib::m_globalDiscMode = false;
}

TEST(AravisFakeCameraStream, BlocksReassembleComplete) {
  EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
  ASSERT_NE(ack, nullptr);
  int res = 0;
  std::unique_ptr<EvisionCamera> cam(makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res));
  ASSERT_EQ(res, EVLIB_OK);
  // Privilege value 2 is taken before any register write, so the writes that follow are accepted.
  ASSERT_EQ(cam->WriteCCP(2), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kWidth, 256, nullptr), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kHeight, 128, nullptr), EVLIB_OK);
  int w = 0, h = 0, pf = 0;
  ASSERT_EQ(cam->ReadRegister(kWidth, &w), EVLIB_OK);
  ASSERT_EQ(cam->ReadRegister(kHeight, &h), EVLIB_OK);
  ASSERT_EQ(cam->ReadRegister(kPixelFormat, &pf), EVLIB_OK);
  // Bits 16 to 23 of a GigE Vision pixel format give bits per pixel: Mono8 (0x01080001) gives 8 /
  // 8 = 1, so 256 x 128 gives a payload of 32768; formats below 8 bits give 0 and fall back to 1.
  const uint32_t bytesPerPixel = ((static_cast<unsigned int>(pf) >> 16) & 0xFF) / 8;
  const uint32_t payload = static_cast<uint32_t>(w * h) * (bytesPerPixel ? bytesPerPixel : 1);
  ASSERT_GT(payload, 0u);
  // Packet size 1500 for stream channel 0, the same value passed to OpenStream below.
  ASSERT_EQ(cam->WriteRegister(GEV_REG_SCPS0, 1500, nullptr), EVLIB_OK);

  std::vector<std::vector<unsigned char>> data(4, std::vector<unsigned char>(payload));
  BufferContainer containers[4];
  BufferContainer* table[4];
  for (int i = 0; i < 4; ++i) {
    containers[i].mData = data[i].data();
    containers[i].mDataSize = payload;
    table[i] = &containers[i];
  }
  Collector handler;
  ASSERT_EQ(handler.SetBufferTable(table, 4), EVLIB_OK);
  // Its block ids start just below the wrap (65401 here), far from the 1
  // a fresh channel expects: take blocks from their leaders instead.
  handler.mWaitForLeader = true;
  ASSERT_EQ(cam->OpenStream(0, table, 4, 1500, 1000), EVLIB_OK);
  ASSERT_EQ(cam->AddStreamHandler(0, &handler), EVLIB_OK);
  ASSERT_EQ(cam->WriteRegister(kAcquisition, 1, nullptr), EVLIB_OK);
  // Polls for at most 100 x 50 ms, about five seconds, until six blocks arrive; each pass also
  // reads CCP so the camera keeps the control privilege.
  for (int i = 0; i < 100 && handler.count() < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cam->SendReadCCP();  // heartbeat
  }
  EXPECT_EQ(cam->WriteRegister(kAcquisition, 0, nullptr), EVLIB_OK);
  // Checks that stream channel 0 took datagrams from no other sender.
  EXPECT_EQ(cam->getForeignDatagrams(0), 0u);
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  ASSERT_GE(handler.count(), 6u);
  // The first block may have started before the channel listened.
  for (size_t i = 1; i < handler.seen.size(); ++i) {
    const Seen& s = handler.seen[i];
    EXPECT_EQ(s.status, BUFFER_STATE_OK) << "block " << s.blockId;
    EXPECT_EQ(s.received, payload) << "block " << s.blockId;
    EXPECT_TRUE(s.leader && s.trailer) << "block " << s.blockId;
  }
  cam->Release();
}
