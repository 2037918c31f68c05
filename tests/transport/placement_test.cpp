// Direct placement of stream payloads: every packet sequence is reassembled
// twice, once datagram by datagram (each copied from its own area) and once
// through planned batches whose payloads a stand-in for the kernel scatters
// where the plan says. Both must hand out the same blocks with the same
// counters and the same bytes wherever a payload was kept; a placed receive
// may only leave bytes where nothing was received, and never past mDataSize.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/Sockets.h"
#include "ethcam/transport/StreamHandler.h"
#include "placement_sim.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kPpp = 16;             // payload bytes per packet
constexpr unsigned int kDevice = 0x0A000005;
constexpr unsigned int kStranger = 0x0A000063;
constexpr int kGuard = 64;                // bytes after mDataSize that must stay untouched
constexpr unsigned char kGuardByte = 0xC3;
constexpr int kContainers = 3;

// One step of a row: a datagram (from the device unless `foreign`), or a
// pause of `advanceMs` that also ends the batch.
struct Step {
  Bytes datagram;
  bool foreign = false;
  uint32_t advanceMs = 0;
};

Bytes header(uint16_t status, uint16_t block, uint8_t format, uint32_t pid) {
  return {static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status), static_cast<unsigned char>(block >> 8),
          static_cast<unsigned char>(block),       format,
          static_cast<unsigned char>(pid >> 16),   static_cast<unsigned char>(pid >> 8),
          static_cast<unsigned char>(pid)};
}
Step L(uint16_t block) {
  Bytes b = header(0, block, 1, 0);
  b.insert(b.end(), {0, 0, 0, 1});
  b.resize(44, 0x4C);
  return {b};
}
Step P(uint16_t block, uint32_t pid, size_t bytes = kPpp) {
  Bytes b = header(0, block, 3, pid);
  for (size_t i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(block * 31 + pid * 7 + i * 3 + 1));
  return {b};
}
Step T(uint16_t block, uint32_t pid) {
  Bytes b = header(0, block, 2, pid);
  b.insert(b.end(), {0, 0, 0, 1, 0, 0, 0, 4});
  return {b};
}
Step Status(uint16_t status, uint16_t block, uint32_t pid) { return {header(status, block, 3, pid)}; }
Step Raw(Bytes b) { return {std::move(b)}; }
Step Foreign(Step s) {
  s.foreign = true;
  return s;
}
Step Pause(uint32_t ms) { return {{}, false, ms}; }
// The same header with other payload bytes.
Step Altered(Step s) {
  for (size_t i = 8; i < s.datagram.size(); ++i) s.datagram[i] ^= 0x5A;
  return s;
}

struct Delivery {
  uint32_t blockId, status, missing, resendRequests, resent, received, defective, leader, trailer, payloadType;
  Bytes headers;  // the leader and trailer copies
  Bytes data;     // the buffer as the consumer saw it
};

Bytes headers(const BufferContainer& b) {
  Bytes h(b.mImageLeader, b.mImageLeader + sizeof b.mImageLeader);
  h.insert(h.end(), b.mChunkLeader, b.mChunkLeader + sizeof b.mChunkLeader);
  h.insert(h.end(), b.mImageTrailer, b.mImageTrailer + sizeof b.mImageTrailer);
  h.insert(h.end(), b.mChunkTrailer, b.mChunkTrailer + sizeof b.mChunkTrailer);
  return h;
}

// The consumer: records each block, then writes over the buffer (with the
// run's first fill, so that a later block's bytes still tell what was
// written) and gives it back at once, as an application that reuses its
// image memory may.
class Consumer : public EvisionBlockHandler {
public:
  std::vector<Delivery> out;
  unsigned char fill = 0;
  int handleBlock(int, int index, int, EvisionCamera*) override {
    BufferContainer* b = mContainerTable[index];
    out.push_back({b->mBlockId, b->mBlockStatus, b->mMissingPackets, b->mResendRequests, b->mResentPackets,
                   b->mReceivedBytes, b->mDefective, b->mLeaderReceived, b->mTrailerReceived, b->mPayloadType,
                   headers(*b), Bytes(b->mData, b->mData + b->mDataSize)});
    std::memset(b->mData, fill, b->mDataSize);
    SubmitBuffer(index);
    return 0;
  }
};

struct Row {
  std::string name;
  std::vector<Step> steps;
  uint32_t dataSize = 4 * kPpp;
  int batchLimit = EvisionBlockHandler::kMaxBatch;  // most datagrams the queue holds at one receive
  uint64_t minPlaced = 0;                            // payloads that must land in place
};

// One reassembly of a row with its own buffers, clock and consumer.
struct Run {
  Consumer h;
  ManualTransportClock clock{5000};
  BufferContainer containers[kContainers];
  BufferContainer* table[kContainers];
  std::vector<Bytes> memory;
  std::atomic<uint32_t> foreign{0};

  Run(uint32_t dataSize, unsigned char fill) {
    for (int i = 0; i < kContainers; ++i) {
      memory.emplace_back(dataSize + kGuard, fill);
      std::memset(memory[i].data() + dataSize, kGuardByte, kGuard);
      containers[i].mData = memory[i].data();
      containers[i].mDataSize = dataSize;
      containers[i].mPayloadPerPacket = kPpp;
      containers[i].mBlockTimeout = 1000;
      table[i] = &containers[i];
    }
    h.fill = fill;
    h.SetBufferTable(table, kContainers);
    h.setClock(&clock);
    h.initialize();
  }

  // Datagram by datagram, each whole in its own area.
  void oneByOne(const std::vector<Step>& steps) {
    h.mDirectPlacement = false;
    for (const Step& s : steps) {
      if (s.advanceMs) {
        clock.advance(s.advanceMs);
        continue;
      }
      if (s.foreign) continue;  // the thread drops it before the handler
      Bytes area(s.datagram);
      h.handlePacket(0, area.data(), static_cast<int>(area.size()), nullptr);
    }
  }

  // Planned batches: what the plan asks for, as far as the queue holds,
  // each datagram scattered as recvmmsg scatters it over the slot's parts.
  void placed(const std::vector<Step>& steps, int batchLimit) {
    constexpr int kArea = 256;
    std::vector<unsigned char> areas(EvisionBlockHandler::kMaxBatch * kArea);
    StreamSlot slots[EvisionBlockHandler::kMaxBatch];
    size_t next = 0;
    while (next < steps.size()) {
      if (steps[next].advanceMs) {
        clock.advance(steps[next++].advanceMs);
        continue;
      }
      for (int k = 0; k < EvisionBlockHandler::kMaxBatch; ++k) {
        slots[k] = StreamSlot{};
        slots[k].area = areas.data() + k * kArea;
        slots[k].areaLength = kArea;
      }
      const int count = h.planBatch(slots, EvisionBlockHandler::kMaxBatch);
      ASSERT_GE(count, 1);
      int n = 0;
      while (n < count && n < batchLimit && next < steps.size() && !steps[next].advanceMs) {
        const Step& s = steps[next++];
        placementsim::scatter(slots[n], s.datagram.data(), static_cast<int>(s.datagram.size()));
        slots[n].source = s.foreign ? kStranger : kDevice;
        ++n;
      }
      h.handleBatch(slots, n, kDevice, 0, nullptr, &foreign);
    }
  }

};

void expectSameCounters(const StreamCounters& a, const StreamCounters& b) {
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
  SAME(packets); SAME(shortPackets); SAME(badBlockId); SAME(droppedPackets); SAME(duplicates);
  SAME(missingPackets); SAME(resendRequests); SAME(resentPackets); SAME(unavailable); SAME(statusPackets);
  SAME(blocksDelivered); SAME(blocksComplete); SAME(blocksTimeout); SAME(blocksSuperseded); SAME(blocksFlushed);
  SAME(blocksOverrun); SAME(droppedBlocks); SAME(badUnavailable); SAME(badImageBudget); SAME(badPacketBudget);
  SAME(badUnrequested); SAME(badWaiting);
#undef SAME
}

// Bytes the one-by-one runs with two different fills agree on were written
// (by a payload or by the consumer); the placed run must hold the same
// there. Elsewhere nothing was received and anything may stand.
void expectSameWhereWritten(const Bytes& a, const Bytes& b, const Bytes& got, const std::string& what) {
  ASSERT_EQ(a.size(), got.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) continue;
    ASSERT_EQ(got[i], a[i]) << what << " byte " << i;
  }
}

void check(const Row& row) {
  SCOPED_TRACE(row.name);
  Run refA(row.dataSize, 0x11), refB(row.dataSize, 0xEE), got(row.dataSize, 0x11);
  refA.oneByOne(row.steps);
  refB.oneByOne(row.steps);
  got.placed(row.steps, row.batchLimit);

  ASSERT_EQ(got.h.out.size(), refA.h.out.size());
  for (size_t i = 0; i < refA.h.out.size(); ++i) {
    const Delivery& w = refA.h.out[i];
    const Delivery& g = got.h.out[i];
    const std::string what = "delivery " + std::to_string(i);
    EXPECT_EQ(g.blockId, w.blockId) << what;
    EXPECT_EQ(g.status, w.status) << what;
    EXPECT_EQ(g.missing, w.missing) << what;
    EXPECT_EQ(g.resendRequests, w.resendRequests) << what;
    EXPECT_EQ(g.resent, w.resent) << what;
    EXPECT_EQ(g.received, w.received) << what;
    EXPECT_EQ(g.defective, w.defective) << what;
    EXPECT_EQ(g.leader, w.leader) << what;
    EXPECT_EQ(g.trailer, w.trailer) << what;
    EXPECT_EQ(g.payloadType, w.payloadType) << what;
    EXPECT_EQ(g.headers, w.headers) << what;
    expectSameWhereWritten(w.data, refB.h.out[i].data, g.data, what);
  }
  for (int c = 0; c < kContainers; ++c) {
    const std::string what = "container " + std::to_string(c);
    expectSameWhereWritten(refA.memory[c], refB.memory[c], got.memory[c], what);
    for (int k = 0; k < kGuard; ++k)
      ASSERT_EQ(got.memory[c][row.dataSize + k], kGuardByte) << what << ": written past mDataSize";
  }
  expectSameCounters(got.h.counters(), refA.h.counters());
  EXPECT_EQ(refA.h.counters().placedPayloads, 0u);
  EXPECT_GE(got.h.counters().placedPayloads, row.minPlaced);
  uint32_t foreignSteps = 0;
  for (const Step& s : row.steps) foreignSteps += s.foreign ? 1 : 0;
  EXPECT_EQ(got.foreign.load(), foreignSteps);
}

std::vector<Step> block(uint16_t id, uint32_t payloads = 4) {
  std::vector<Step> s{L(id)};
  for (uint32_t p = 1; p <= payloads; ++p) s.push_back(P(id, p));
  s.push_back(T(id, payloads + 1));
  return s;
}
std::vector<Step> cat(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(DirectPlacement, SameBlocksCountersAndBytesAsCopyingEachDatagram) {
  const std::vector<Row> rows = {
      // Once a trailer told the block length, blocks 2 and 3 land in place whole.
      {"in order", cat({block(1), block(2), block(3)}), 4 * kPpp, 64, 12},
      {"in order, two datagrams queued at a time", cat({block(1), block(2), block(3)}), 4 * kPpp, 2, 12},
      // Wrong guess: packet 2 lost, every later datagram sits one place early.
      {"lost payload", cat({block(1), {L(2), P(2, 1), P(2, 3), P(2, 4), T(2, 5), P(2, 2)}, block(3)}), 4 * kPpp, 64,
       4},
      {"out of order", cat({block(1), {L(2), P(2, 1), P(2, 3), P(2, 2), P(2, 4), T(2, 5)}, block(3)})},
      // The duplicate lands where packet 3 goes; packet 3 then writes over it.
      {"duplicate of a received packet", cat({block(1), {L(2), P(2, 1), P(2, 2), P(2, 2), P(2, 3), P(2, 4), T(2, 5)}})},
      {"duplicate and nothing after it",
       cat({block(1), {L(2), P(2, 1), P(2, 2), P(2, 1), Pause(1200), P(2, 4)}, block(3)})},
      // An oversized packet 2 reaches into packet 3's place; with packet 3
      // lost, the next datagram must not be placed over those bytes.
      {"oversized payload, then the packet after it lost",
       cat({block(1), {Pause(1), L(2), P(2, 1), P(2, 2, 2 * kPpp), Pause(1), P(2, 4), T(2, 5)}}), 8 * kPpp},
      // A second, different packet 3 lands where packet 4 goes: moving it
      // to packet 3's place would write over bytes already received.
      {"duplicate after an oversized payload",
       cat({block(1), {Pause(1), L(2), P(2, 1), P(2, 2, 2 * kPpp), P(2, 3), Pause(1), Altered(P(2, 3)), P(2, 4),
                       T(2, 5)}}),
       8 * kPpp},
      // The last place holds 12 bytes: a 16-byte payload there does not fit.
      {"payload past mDataSize", cat({block(1), block(2)}), 4 * kPpp - 4},
      {"payload past mDataSize, larger than a packet",
       cat({block(1), {L(2), P(2, 1), P(2, 2), P(2, 3), P(2, 4, 3 * kPpp), T(2, 5)}}), 4 * kPpp},
      {"short datagrams",
       cat({block(1),
            {L(2), P(2, 1, 5), P(2, 2, 0), Raw({0, 0, 0}), Raw(header(0, 2, 3, 3)), P(2, 3), P(2, 4), T(2, 5)}})},
      {"block id 0 and an unknown format", cat({block(1), {L(2), P(2, 1), Raw(header(0, 0, 3, 2)),
                                                           Raw(header(0, 2, 9, 2)), P(2, 2), P(2, 3), P(2, 4),
                                                           T(2, 5)}})},
      {"datagram from another sender", cat({block(1), {L(2), P(2, 1), Foreign(P(2, 9)), Foreign(P(2, 2)), P(2, 2),
                                                        P(2, 3), P(2, 4), T(2, 5)}}),
       4 * kPpp, 64, 5},
      // Block 2 waits for packet 3 while block 3 begins; the resend comes in
      // the middle of block 3's batch.
      {"resend inside the next block", cat({block(1), {L(2), P(2, 1), P(2, 2), P(2, 4), T(2, 5), L(3), P(3, 1),
                                                        P(2, 3), P(3, 2), P(3, 3), P(3, 4), T(3, 5)}})},
      {"status packets", cat({block(1), {L(2), P(2, 1), P(2, 3), Status(0x800C, 2, 2), P(2, 4), Status(0x8001, 2, 4),
                                         T(2, 5)}, block(3)})},
      // Block 2 times out while block 3's first datagrams sit in block 2's
      // buffer: they must be out before the consumer writes over it.
      {"block timed out under planned datagrams",
       cat({block(1), {L(2), P(2, 1), P(2, 2), Pause(1500), L(3), P(3, 1), P(3, 2), P(3, 3), P(3, 4), T(3, 5)}})},
      {"no trailer yet known, block longer than the buffer",
       {L(1), P(1, 1), P(1, 2), P(1, 3), P(1, 4), P(1, 5), P(1, 6), T(1, 7), L(2), P(2, 1)}},
      {"blocks grow", cat({block(1, 2), block(2, 4), block(3, 3), block(4, 4)})},
      {"leader lost", cat({block(1), {P(2, 1), P(2, 2), P(2, 3), P(2, 4), T(2, 5)}, block(3)})},
      {"block ids wrap", cat({block(65534), block(65535), block(1)})},
  };
  for (const Row& row : rows) check(row);
}

}  // namespace
