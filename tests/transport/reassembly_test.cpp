// Block reassembly and packet resend with synthetic GVSP packets and a
// replaced clock: every loss and time-out case is exact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/StreamHandler.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

constexpr uint32_t kPayload = 16;  // payload bytes per packet in these tests
constexpr int kPackets = 4;        // payload packets of a full block

struct Delivered {
  int index;
  uint32_t blockId, status, missing, resendRequests, resent, received, defective;
  bool leader, trailer;
};

class Recorder : public EvisionBlockHandler {
public:
  std::vector<Delivered> out;
  std::vector<std::string> errors;
  int handleBlock(int, int index, int, EvisionCamera*) override {
    BufferContainer* b = mContainerTable[index];
    EXPECT_EQ(b->getState(), CONTAINER_DELIVERED);
    out.push_back({index, b->mBlockId, b->mBlockStatus, b->mMissingPackets, b->mResendRequests,
                   b->mResentPackets, b->mReceivedBytes, b->mDefective, b->mLeaderReceived != 0,
                   b->mTrailerReceived != 0});
    return 0;
  }
  void RawError(int, EvisionCamera*, const char* text) override { errors.push_back(text); }
};

Bytes header(uint16_t status, uint16_t block, uint8_t format, uint32_t pid) {
  Bytes b;
  put16(b, status);
  put16(b, block);
  b.push_back(format);
  b.push_back(static_cast<unsigned char>(pid >> 16));
  b.push_back(static_cast<unsigned char>(pid >> 8));
  b.push_back(static_cast<unsigned char>(pid));
  return b;
}
Bytes leader(uint16_t block, uint16_t type = 1) {
  Bytes b = header(0, block, 1, 0);
  put16(b, 0);
  put16(b, type);
  b.resize(44, 0x4C);
  return b;
}
Bytes payload(uint16_t block, uint32_t pid, size_t bytes = kPayload) {
  Bytes b = header(0, block, 3, pid);
  for (size_t i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(block * 7 + pid * 13 + i));
  return b;
}
Bytes trailer(uint16_t block, uint32_t pid = kPackets + 1, uint16_t type = 1) {
  Bytes b = header(0, block, 2, pid);
  put16(b, 0);
  put16(b, type);
  put32(b, 0x12345678);
  return b;
}
Bytes statusPacket(uint16_t status, uint16_t block, uint32_t pid) { return header(status, block, 3, pid); }

class Reassembly : public ::testing::Test {
protected:
  void SetUp() override {
    cam.reset(makeRecord());
    sock = created()[0];
    cam->mMaxResendsPerImage = 500;
    cam->mMaxResendsPerPacket = 3;
    cam->mFirstResendWaitPackets = 0;
    cam->mFirstResendWaitTime = 0;
    cam->mNextResendWaitPackets = 20;
    cam->mNextResendWaitTime = 100;
    for (int i = 0; i < 4; ++i) {
      data[i].assign(kPayload * kPackets, 0);
      containers[i].mData = data[i].data();
      containers[i].mDataSize = kPayload * kPackets;
      containers[i].mPayloadPerPacket = kPayload;
      containers[i].mBlockTimeout = 1000;
      table[i] = &containers[i];
    }
    ASSERT_EQ(h.SetBufferTable(table, 4), EVLIB_OK);
    h.setClock(&clock);
    h.initialize();
  }
  void feed(const Bytes& b) { h.handlePacket(0, const_cast<unsigned char*>(b.data()), static_cast<int>(b.size()), cam.get()); }
  void tick() { h.handlePacket(0, nullptr, 0, cam.get()); }
  void fullBlock(uint16_t block) {
    feed(leader(block));
    for (uint32_t p = 1; p <= kPackets; ++p) feed(payload(block, p));
    feed(trailer(block));
  }
  // PACKETRESEND commands sent so far, as (block, first, last).
  std::vector<std::vector<uint32_t>> requests() {
    std::vector<std::vector<uint32_t>> r;
    for (const Bytes& b : sock->sent())
      if (b.size() == 20 && be16(b, 2) == 0x0040) r.push_back({be16(b, 10), be32(b, 12), be32(b, 16)});
    return r;
  }
  bool dataIntact(int index, uint16_t block) {
    for (uint32_t p = 1; p <= kPackets; ++p) {
      Bytes want = payload(block, p);
      if (!std::equal(want.begin() + 8, want.end(), data[index].begin() + (p - 1) * kPayload)) return false;
    }
    return true;
  }

  FakeNetwork net;
  std::unique_ptr<EvisionCamera> cam;
  FakeSocket* sock = nullptr;
  ManualTransportClock clock{5000};
  BufferContainer containers[4];
  BufferContainer* table[4];
  std::vector<unsigned char> data[4];
  Recorder h;
};

using V = std::vector<uint32_t>;

}  // namespace

TEST_F(Reassembly, CompleteBlocksAndIdWrap) {
  h.mNextBlockId = 65534;
  fullBlock(65534);
  fullBlock(65535);
  EXPECT_EQ(h.mNextBlockId, 1u);
  fullBlock(1);
  ASSERT_EQ(h.out.size(), 3u);
  uint32_t ids[] = {65534, 65535, 1};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(h.out[i].blockId, ids[i]);
    EXPECT_EQ(h.out[i].status, BUFFER_STATE_OK);
    EXPECT_EQ(h.out[i].received, kPayload * kPackets);
    EXPECT_TRUE(dataIntact(h.out[i].index, static_cast<uint16_t>(ids[i])));
  }
  EXPECT_EQ(h.out[0].index, 0);
  EXPECT_EQ(h.out[1].index, 1);
  EXPECT_EQ(containers[0].mImageTrailer[12], 0x12);
  EXPECT_EQ(containers[0].mPayloadType, 1u);
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(h.counters().blocksComplete, 3u);
}

TEST_F(Reassembly, WhichPacketsStartABlock) {
  struct Case {
    const char* name;
    bool waitForLeader;
    uint16_t block;
    uint32_t pid;
    bool starts;
  } cases[] = {
      {"expected block", false, 10, 1, true},
      {"32766 ahead", false, 32776, 1, true},
      {"older block 5", false, 5, 1, false},
      {"block 9", false, 9, 1, false},
      {"40000", false, 40000, 1, false},
      {"waiting: payload of block 10", true, 10, 1, false},
      {"waiting: leader of old block 5", true, 5, 0, true},
  };
  for (const Case& c : cases) {
    h.initialize();
    for (BufferContainer& b : containers) b.setState(CONTAINER_FREE);
    h.mNextBlockId = 10;
    h.mWaitForLeader = c.waitForLeader;
    feed(c.pid == 0 ? leader(c.block) : payload(c.block, c.pid));
    EXPECT_EQ(h.mCurrent != nullptr, c.starts) << c.name;
    if (c.starts) {
      EXPECT_EQ(h.mNextBlockId, c.block + 1u) << c.name;
    }
  }
}

TEST_F(Reassembly, GapRequestedAfterPacketsOrTime) {
  cam->mFirstResendWaitPackets = 20;
  cam->mFirstResendWaitTime = 150;
  // Leader, 1, 2, 4: packet 3 is missing.
  feed(leader(7));
  feed(payload(7, 1));
  feed(payload(7, 2));
  feed(payload(7, 4));
  ASSERT_NE(h.mCurrent, nullptr);
  EXPECT_EQ(h.mCurrent->mMissingPackets, 1u);
  EXPECT_EQ(h.mCurrent->mResendTable[0].firstPacketId, 3u);
  EXPECT_EQ(h.mCurrent->mResendTable[0].lastPacketId, 3u);
  EXPECT_TRUE(requests().empty());
  clock.advance(150);
  tick();
  EXPECT_TRUE(requests().empty());  // not above 150 ms yet
  clock.advance(1);
  tick();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (V{7, 3, 3}));
  feed(trailer(7));
  EXPECT_TRUE(h.out.empty());
  feed(payload(7, 3));
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_OK);
  EXPECT_EQ(h.out[0].resent, 1u);
  EXPECT_EQ(h.out[0].missing, 0u);
  EXPECT_EQ(h.out[0].resendRequests, 1u);
  EXPECT_TRUE(dataIntact(0, 7));
}

TEST_F(Reassembly, GapRequestedAfterWaitPackets) {
  cam->mFirstResendWaitPackets = 3;
  cam->mFirstResendWaitTime = 10000;
  // A bigger block so packets keep coming after the gap.
  for (BufferContainer& b : containers) b.mDataSize = kPayload * kPackets;
  feed(leader(2));
  feed(payload(2, 2));  // 1 missing; its wait starts at 3 packets
  feed(payload(2, 3));
  feed(payload(2, 4));
  EXPECT_TRUE(requests().empty());
  feed(trailer(2));  // the third packet after the gap
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (V{2, 1, 1}));
}

TEST_F(Reassembly, ImmediateRequestWithoutWait) {
  feed(leader(3));
  feed(payload(3, 1));
  feed(payload(3, 4));
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (V{3, 2, 3}));
  EXPECT_EQ(h.mCurrent->mResendRequests, 2u);
  // The resend request went out as a 20-byte PACKETRESEND without acknowledge.
  Bytes cmd = sock->sent().back();
  EXPECT_EQ(cmd[0], 0x42);
  EXPECT_EQ(cmd[1], 0x00);
  EXPECT_EQ(be16(cmd, 4), 12);
}

TEST_F(Reassembly, GapSplitByAPacketInside) {
  for (BufferContainer& b : containers) b.mDataSize = kPayload * 12;
  for (auto& d : data) d.assign(kPayload * 12, 0);
  for (int i = 0; i < 4; ++i) containers[i].mData = data[i].data();
  feed(leader(4));
  feed(payload(4, 1));
  feed(payload(4, 2));
  feed(payload(4, 10));  // gap 3..9
  BufferContainer* b = h.mCurrent;
  EXPECT_EQ(b->mMissingPackets, 7u);
  feed(payload(4, 6));
  EXPECT_EQ(b->mMissingPackets, 6u);
  EXPECT_EQ(b->mResendTable[0].firstPacketId, 3u);
  EXPECT_EQ(b->mResendTable[0].lastPacketId, 5u);
  EXPECT_EQ(b->mResendTable[1].firstPacketId, 7u);
  EXPECT_EQ(b->mResendTable[1].lastPacketId, 9u);
  EXPECT_EQ(b->mResendTable[1].requestCount, 1u);
  EXPECT_EQ(b->mResentPackets, 1u);
  // Closing the lower part from its ends keeps entries packed in front.
  feed(payload(4, 3));
  feed(payload(4, 5));
  feed(payload(4, 4));
  EXPECT_EQ(b->mResendTable[0].firstPacketId, 7u);
  EXPECT_EQ(b->mResendTable[1].blockId, 0u);
  EXPECT_EQ(b->mMissingPackets, 3u);
}

TEST_F(Reassembly, LostTrailer) {
  cam->mFirstResendWaitTime = 150;
  cam->mFirstResendWaitPackets = 20;
  feed(leader(5));
  for (uint32_t p = 1; p <= kPackets; ++p) feed(payload(5, p));
  clock.advance(151);
  tick();
  ASSERT_EQ(requests().size(), 0u);  // the open gap waits its own first time
  BufferContainer* b = h.mCurrent;
  EXPECT_EQ(b->mMissingPackets, 1u);
  EXPECT_EQ(b->mNextPacketId, GVSP_OPEN_GAP);
  clock.advance(151);
  tick();
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (V{5, 5, 0xFFFFFF}));
  feed(trailer(5));
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_OK);
  EXPECT_EQ(h.out[0].missing, 0u);
  EXPECT_TRUE(dataIntact(0, 5));
}

TEST_F(Reassembly, TrailerBackWhilePacketsStillMissing) {
  feed(leader(6));
  feed(payload(6, 1));
  clock.advance(1);
  // A newer block opens a gap to the trailer for block 6 at once.
  feed(leader(7));
  BufferContainer* b6 = h.mPrevious;
  ASSERT_EQ(b6->mBlockId, 6u);
  EXPECT_EQ(b6->mResendTable[0].firstPacketId, 2u);
  EXPECT_EQ(b6->mResendTable[0].lastPacketId, GVSP_OPEN_GAP);
  EXPECT_EQ(requests().back(), (V{6, 2, 0xFFFFFF}));
  feed(trailer(6));  // packets 2..4 stay missing
  EXPECT_EQ(b6->mMissingPackets, 3u);
  EXPECT_EQ(b6->mResendTable[0].lastPacketId, 4u);
  feed(payload(6, 2));
  feed(payload(6, 3));
  EXPECT_TRUE(h.out.empty());
  feed(payload(6, 4));
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].blockId, 6u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_OK);
  EXPECT_TRUE(dataIntact(0, 6));
}

TEST_F(Reassembly, SupersededByANewerBlock) {
  feed(leader(1));
  feed(payload(1, 1));
  feed(leader(2));
  EXPECT_TRUE(h.out.empty());  // two blocks may be in reassembly
  feed(leader(3));
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].blockId, 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_SUPERSEDED);
  EXPECT_EQ(h.counters().blocksSuperseded, 1u);
}

TEST_F(Reassembly, PayloadBeyondTheBufferIsNeverCopied) {
  struct Case {
    const char* name;
    uint32_t pid;
    size_t bytes;
  } cases[] = {
      {"one packet past the end", kPackets + 1, kPayload},
      {"last packet too long", kPackets, kPayload + 1},
      {"packet id at the 24-bit limit", 0xFFFFFE, kPayload},
  };
  uint16_t block = 1;
  for (const Case& c : cases) {
    h.out.clear();
    for (auto& d : data) d.assign(d.size(), 0);
    feed(leader(block));
    for (uint32_t p = 1; p <= kPackets; ++p)
      if (p != c.pid) feed(payload(block, p));
    std::vector<unsigned char> before = data[h.mCurrent->mBufferIndex];
    feed(payload(block, c.pid, c.bytes));
    EXPECT_EQ(data[h.mCurrent->mBufferIndex], before) << c.name;
    EXPECT_EQ(h.mCurrent->mDefective, 1u) << c.name;
    // The missing packets stay missing; make the block complete for the hand-out.
    h.mCurrent->mMissingPackets = 0;
    feed(trailer(block, c.pid + 1));
    ASSERT_EQ(h.out.size(), 1u) << c.name;
    EXPECT_EQ(h.out[0].status, BUFFER_STATE_OVERRUN) << c.name;
    EXPECT_EQ(h.out[0].defective, 1u) << c.name;
    EXPECT_LE(h.out[0].received, kPayload * kPackets) << c.name;
    for (BufferContainer& b : containers) b.setFree();
    ++block;
  }
}

TEST_F(Reassembly, UnavailablePacketFreesItsGapButTheBlockTimesOut) {
  feed(leader(9));
  feed(payload(9, 1));
  feed(payload(9, 3));
  EXPECT_EQ(requests().back(), (V{9, 2, 2}));
  feed(statusPacket(0x800C, 9, 2));
  BufferContainer* b = h.mCurrent;
  EXPECT_EQ(b->mResendTable[0].blockId, 0u);
  EXPECT_EQ(b->mMissingPackets, 1u);
  feed(payload(9, 4));
  feed(trailer(9));
  EXPECT_TRUE(h.out.empty());
  clock.advance(1000);
  tick();
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_TIMEOUT);
  EXPECT_EQ(h.counters().unavailable, 1u);
}

TEST_F(Reassembly, OtherStatusStopsAllRequestsForTheBlock) {
  cam->mFirstResendWaitTime = 50;
  cam->mFirstResendWaitPackets = 20;
  feed(leader(9));
  feed(payload(9, 3));
  feed(statusPacket(0x8FFF, 9, 0));
  clock.advance(60);
  tick();
  EXPECT_TRUE(requests().empty());
}

TEST_F(Reassembly, TimeoutOnATick) {
  feed(leader(2));
  feed(payload(2, 1));
  clock.advance(999);
  tick();
  EXPECT_TRUE(h.out.empty());
  clock.advance(1);
  tick();
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_TIMEOUT);
  tick();
  EXPECT_EQ(h.out.size(), 1u);  // handed out once
}

TEST_F(Reassembly, CompletedCurrentFlushesThePreviousFirst) {
  feed(leader(1));
  feed(payload(1, 1));
  fullBlock(2);
  ASSERT_EQ(h.out.size(), 2u);
  EXPECT_EQ(h.out[0].blockId, 1u);
  EXPECT_EQ(h.out[0].status, BUFFER_STATE_TIMEOUT);
  EXPECT_EQ(h.out[1].blockId, 2u);
  EXPECT_EQ(h.out[1].status, BUFFER_STATE_OK);
}

TEST_F(Reassembly, TimedOutCurrentReusedIsHandedOutOnce) {
  feed(leader(1));
  clock.advance(1000);
  tick();
  ASSERT_EQ(h.out.size(), 1u);
  EXPECT_TRUE(h.SubmitBuffer(h.out[0].index));
  fullBlock(2);  // lands in the same container: previous and current at once
  ASSERT_EQ(h.out.size(), 2u);
  EXPECT_EQ(h.out[1].blockId, 2u);
  EXPECT_EQ(h.out[1].status, BUFFER_STATE_OK);
  clock.advance(5000);
  tick();
  EXPECT_EQ(h.out.size(), 2u);
}

TEST_F(Reassembly, NoFreeContainerDropsBlocksUntilSubmitted) {
  for (uint16_t b = 1; b <= 4; ++b) fullBlock(b);
  ASSERT_EQ(h.out.size(), 4u);
  fullBlock(5);
  EXPECT_EQ(h.out.size(), 4u);
  EXPECT_EQ(h.counters().droppedBlocks, 1u);
  EXPECT_TRUE(h.SubmitBuffer(2));
  fullBlock(6);
  ASSERT_EQ(h.out.size(), 5u);
  EXPECT_EQ(h.out[4].index, 2);
  EXPECT_FALSE(h.SubmitBuffer(-1));
  EXPECT_FALSE(h.SubmitBuffer(4));
  feed(leader(7));  // no free container: dropped
  EXPECT_TRUE(h.SubmitBuffer(0));
  feed(leader(8));
  ASSERT_EQ(h.mCurrent, &containers[0]);
  EXPECT_FALSE(h.SubmitBuffer(0));  // filling
  Recorder empty;
  EXPECT_EQ(empty.SetBufferTable(table, 0), EVLIB_ERROR_BUFFER_TABLE_EMPTY);
}

TEST_F(Reassembly, ShortDatagramsAndShortLeaders) {
  Bytes tiny = {0, 0, 0, 1, 1, 0, 0};
  feed(tiny);
  EXPECT_EQ(h.counters().shortPackets, 1u);
  EXPECT_EQ(h.mCurrent, nullptr);
  // A 14-byte leader: the copy takes what arrived and zeroes the rest.
  std::memset(containers[0].mImageLeader, 0x77, sizeof containers[0].mImageLeader);
  Bytes l = leader(1);
  l.resize(14);
  feed(l);
  EXPECT_EQ(containers[0].mImageLeader[13], 0x4C);
  EXPECT_EQ(containers[0].mImageLeader[14], 0);
  EXPECT_EQ(containers[0].mImageLeader[43], 0);
  Bytes zero = payload(0, 1);
  feed(zero);
  EXPECT_EQ(h.counters().badBlockId, 1u);
  // A payload packet with id 0 would land before the buffer: never copied.
  feed(payload(20, 0));
  ASSERT_NE(h.mCurrent, nullptr);
  EXPECT_EQ(h.mCurrent->mBlockId, 20u);
  EXPECT_EQ(h.mCurrent->mDefective, 1u);
  EXPECT_EQ(h.mCurrent->mBlockStatus, BUFFER_STATE_OVERRUN);
}

TEST_F(Reassembly, BackwardClockStepIsReportedAndCountsAsNoTime) {
  feed(leader(1));
  clock.set(clock.nowMs() - 10);
  tick();
  ASSERT_FALSE(h.errors.empty());
  EXPECT_EQ(h.errors[0], "Timedifference is too high!");
  EXPECT_TRUE(h.out.empty());
}

// A gap is asked for only while the block's requested packets stay below
// MaxResendsPerImage, on arrival and when time passes alike: a first gap of
// two packets, asked for at once, brings the count exactly to a budget of
// two, so neither the next gap, nor the gap open to the trailer after a
// silence, nor the first gap again after NextTime is asked for; with a budget
// of three each of them is.
TEST_F(Reassembly, ImageBudgetAtItsExactLimit) {
  struct Row {
    const char* name;
    uint32_t maxImage;
    uint32_t firstTime;  // ms of silence before the trailer counts as lost
    std::vector<uint32_t> packets;  // payload packet ids after the leader
    uint32_t silence;  // ms passed, then a tick (0: no tick)
    std::vector<V> expect;
  };
  const Row rows[] = {
      {"two requested of a budget of two", 2, 0, {3, 5}, 0, {{1, 1, 2}}},
      {"two requested of a budget of three", 3, 0, {3, 5}, 0, {{1, 1, 2}, {1, 4, 4}}},
      // The trailer is late: a gap open to it would be the block's third request.
      {"trailer gap after a silence, budget of two", 2, 50, {3}, 51, {{1, 1, 2}}},
      {"trailer gap after a silence, budget of three", 3, 50, {3}, 51, {{1, 1, 2}, {1, 4, 0xFFFFFF}}},
      // Asked again after NextTime (100 ms), before the trailer counts as lost.
      {"gap asked again after NextTime, budget of two", 2, 500, {3}, 101, {{1, 1, 2}}},
      {"gap asked again after NextTime, budget of three", 3, 500, {3}, 101, {{1, 1, 2}, {1, 1, 2}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    h.initialize();
    for (BufferContainer& b : containers) b.setState(CONTAINER_FREE);
    const size_t before = requests().size();
    cam->mMaxResendsPerImage = r.maxImage;
    cam->mFirstResendWaitTime = r.firstTime;  // FirstPackets 0: a gap is asked for as it arrives
    feed(leader(1));
    for (uint32_t p : r.packets) feed(payload(1, p));
    if (r.silence != 0) {
      clock.advance(r.silence);
      tick();
    }
    const auto all = requests();
    EXPECT_EQ(std::vector<V>(all.begin() + static_cast<long>(before), all.end()), r.expect);
  }
}

TEST_F(Reassembly, PerGapAndPerBlockBudgets) {
  cam->mMaxResendsPerPacket = 2;
  cam->mFirstResendWaitTime = 1000;  // no gap to the trailer during the test
  cam->mNextResendWaitTime = 10;
  cam->mNextResendWaitPackets = 1000;
  feed(leader(1));
  feed(payload(1, 2));  // 1 missing, requested at once
  for (int i = 0; i < 5; ++i) {
    clock.advance(11);
    tick();
  }
  EXPECT_EQ(requests().size(), 2u);  // at most MaxPacket per gap
  h.initialize();
  for (BufferContainer& b : containers) b.setState(CONTAINER_FREE);
  cam->mMaxResendsPerImage = 2;
  cam->mMaxResendsPerPacket = 3;
  size_t before = requests().size();
  feed(leader(2));
  feed(payload(2, 4));  // 1..3 missing: one request of 3 packets
  feed(trailer(2));
  EXPECT_EQ(requests().size(), before + 1);
  clock.advance(11);
  tick();
  EXPECT_EQ(requests().size(), before + 1);  // budget of the block used up
}
