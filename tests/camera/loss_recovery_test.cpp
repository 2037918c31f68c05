// Loss patterns replayed through the reassembly and the camera's block
// handler, with a hand-set clock and an in-process camera that answers every
// packet resend request after a set delay. Every block ends complete, or bad
// for a reason the stream counters name; the camera's statistics agree; and
// the camera is asked for few packets more than it lost.
#include <algorithm>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "ethcam/system/GigeConfig.h"
#include "pixmill_images.h"

using namespace camtest;
using faketest::Bytes;

namespace {

constexpr uint32_t kRowBytes = 32;  // one image row per payload packet
constexpr uint32_t kRows = 120;     // payload packets per block
constexpr uint32_t kTrailerId = kRows + 1;
constexpr uint32_t kPeriodUs = 33000;  // 30 blocks per second
constexpr uint32_t kBlockTimeoutMs = 500;

uint64_t key(uint32_t block, uint32_t pid) { return uint64_t(block) << 24 | pid; }

void put(Bytes& b, uint32_t v, int bytes) {
  for (int s = 8 * (bytes - 1); s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
}
Bytes header(uint16_t status, uint32_t block, uint8_t format, uint32_t pid) {
  Bytes b;
  put(b, status, 2);
  put(b, block, 2);
  b.push_back(format);
  put(b, pid, 3);
  return b;
}
unsigned char pixel(uint32_t block, uint32_t pid, uint32_t i) {
  return static_cast<unsigned char>(block * 7 + pid * 13 + i);
}
// The camera's packet of a block: leader (image, Mono8), one row, or trailer.
Bytes packet(uint32_t block, uint32_t pid) {
  if (pid == 0) {
    Bytes b = header(0, block, 1, 0);
    put(b, 1, 4);  // reserved, payload type 1
    put(b, 0, 4);
    put(b, block * 1000, 4);  // time stamp
    put(b, 0x01080001, 4);
    put(b, kRowBytes, 4);
    put(b, kRows, 4);
    put(b, 0, 4);
    put(b, 0, 4);
    put(b, 0, 4);
    return b;
  }
  if (pid == kTrailerId) {
    Bytes b = header(0, block, 2, pid);
    put(b, 1, 4);
    put(b, kRows, 4);
    return b;
  }
  Bytes b = header(0, block, 3, pid);
  for (uint32_t i = 0; i < kRowBytes; ++i) b.push_back(pixel(block, pid, i));
  return b;
}

using Loss = std::pair<uint32_t, uint32_t>;  // (block, packet id)

std::vector<Loss> burst(uint32_t block, uint32_t first, uint32_t n) {
  std::vector<Loss> v;
  for (uint32_t p = first; p < first + n; ++p) v.push_back({block, p});
  return v;
}

// How the blocks ended, as the stream counts them.
struct Outcome {
  uint64_t complete = 0, timeout = 0, superseded = 0, flushed = 0;
  uint64_t unavailable = 0, imageBudget = 0, packetBudget = 0, unrequested = 0, waiting = 0;
  bool operator==(const Outcome& o) const {
    return complete == o.complete && timeout == o.timeout && superseded == o.superseded && flushed == o.flushed &&
           unavailable == o.unavailable && imageBudget == o.imageBudget && packetBudget == o.packetBudget &&
           unrequested == o.unrequested && waiting == o.waiting;
  }
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "complete " << o.complete << ", timeout " << o.timeout << ", superseded " << o.superseded
            << ", flushed " << o.flushed << "; why: unavailable " << o.unavailable << ", image budget "
            << o.imageBudget << ", packet budget " << o.packetBudget << ", unrequested " << o.unrequested
            << ", waiting " << o.waiting;
}
Outcome allComplete(uint64_t n) {
  Outcome o;
  o.complete = n;
  return o;
}

struct Pattern {
  const char* name;
  uint32_t blocks;
  uint32_t spanUs;    // the camera sends a block over this time; 0: all at once, queued ahead of the receiver
  uint32_t answerUs;  // from a request to the resent packets
  std::vector<Loss> lost;         // lost on first send
  std::vector<Loss> lostAgain;    // lost on a resend too (once per listing)
  std::vector<Loss> unavailable;  // answered with status 0x800C
  unsigned seededPermille;        // lost on first send at random besides
  uint32_t maxImage;              // 0: the configured default
  Outcome expect;
  double maxRequestsPerLoss;
};

int deliveredGood = 0, corrupt = 0;
CGigeCamera_QKT* gCamera = nullptr;
int onImage(IKUImage* image, void*) {
  KORVA_ImageStatus s = KORVA_IMAGESTATUS_TIMEOUT;
  image->getState(&s);
  int sw = 0, hw = 0;
  image->getNumber(&sw, &hw);
  unsigned char* data = nullptr;
  int length = 0;
  if (s == KORVA_IMAGESTATUS_GOOD && image->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &data, &length) == KORVA_OK) {
    ++deliveredGood;
    // Every row where its packet id puts it (the time stamp names the block).
    int high = 0, low = 0;
    image->getTimeStamp(&high, &low);
    const uint32_t block = static_cast<uint32_t>(low) / 1000;
    for (uint32_t r = 0; r < kRows && length == int(kRows * kRowBytes); ++r)
      for (uint32_t i = 0; i < kRowBytes; ++i)
        if (data[r * kRowBytes + i] != pixel(block, r + 1, i)) ++corrupt;
  }
  gCamera->setImage(image);
  return 0;
}

class LossRecovery : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    savedCompare = EvLib::mGlobalDiscardImagesWithWrongHeader;
    savedDiscard = EvLib::mGlobalCheckInfoHeader;
    // As configured by default: geometry compared, failed blocks dropped.
    EvLib::mGlobalDiscardImagesWithWrongHeader = 1;
    EvLib::mGlobalCheckInfoHeader = 1;
  }
  void TearDown() override {
    EvLib::mGlobalDiscardImagesWithWrongHeader = savedCompare;
    EvLib::mGlobalCheckInfoHeader = savedDiscard;
    camera.reset();
    CameraTest::TearDown();
  }

  // A fresh camera with four buffers and the configured resend defaults.
  void prepare(uint32_t maxImage) {
    camera.reset();
    cam = build();
    ASSERT_TRUE(cam->mValid);
    gCamera = cam;
    cam->mBlockHandler.mCamera = cam;
    cam->mWidth = kRowBytes;
    cam->mHeight = kRows;
    cam->mPixelFormat = 0x01080001;
    cam->mPacketSize = kRowBytes + 36;
    cam->mInternalBuffers = true;
    cam->mMaxBufferSize = kRowBytes * kRows;
    cam->mBufferTableSize = 4;
    ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
    for (IKUImage* i : pix.create(4)) ASSERT_EQ(cam->setImage(i), KORVA_OK);
    for (int i = 0; i < 4; ++i) {
      cam->mBufferTable[i]->mPayloadPerPacket = kRowBytes;
      cam->mBufferTable[i]->mBlockTimeout = kBlockTimeoutMs;
    }
    cam->mBlockHandler.SetBufferTable(cam->mBufferTable, 4);
    cam->mBlockHandler.mLastBlockId = 0xFFFF;
    cam->mBlockHandler.setClock(&clock);
    cam->mBlockHandler.initialize();
    cam->mOpened = true;
    ASSERT_EQ(cam->registerCallback(&onImage, nullptr), KORVA_OK);
    const GigeConfigValues defaults;
    record->mMaxResendsPerImage = maxImage ? maxImage : static_cast<uint32_t>(defaults.maxResendsPerImage);
    record->mMaxResendsPerPacket = static_cast<uint32_t>(defaults.maxResendsPerPacket);
    record->mFirstResendWaitPackets = static_cast<uint32_t>(defaults.firstResendWaitPackets);
    record->mFirstResendWaitTime = static_cast<uint32_t>(defaults.firstResendWaitTime);
    record->mNextResendWaitPackets = static_cast<uint32_t>(defaults.nextResendWaitPackets);
    record->mNextResendWaitTime = static_cast<uint32_t>(defaults.nextResendWaitTime);
    deliveredGood = corrupt = 0;
    requestsSeen = sock->sent().size();
  }

  // Plays the pattern: the camera sends each block, the receiver takes every
  // datagram as it arrives and ticks after each silence of the first resend
  // wait time, as the stream thread does, and the camera answers requests.
  void play(const Pattern& p) {
    std::set<uint64_t> lost;
    for (const Loss& l : p.lost) lost.insert(key(l.first, l.second));
    std::mt19937 rng(7);
    for (uint32_t b = 1; b <= p.blocks; ++b)
      for (uint32_t pid = 0; pid <= kTrailerId; ++pid)
        if (rng() % 1000 < p.seededPermille) lost.insert(key(b, pid));
    std::multiset<uint64_t> lostAgain;
    for (const Loss& l : p.lostAgain) lostAgain.insert(key(l.first, l.second));
    std::set<uint64_t> unavailable;
    for (const Loss& l : p.unavailable) unavailable.insert(key(l.first, l.second));

    arrivals = {};
    seq = 0;
    for (uint32_t b = 1; b <= p.blocks; ++b)
      for (uint32_t pid = 0; pid <= kTrailerId; ++pid) {
        if (lost.count(key(b, pid))) {
          ++dropped;
          continue;
        }
        arrive(uint64_t(b) * kPeriodUs + uint64_t(p.spanUs) * pid / (kTrailerId + 1), packet(b, pid));
      }

    const uint64_t tickUs = uint64_t(record->mFirstResendWaitTime) * 1000;
    const uint64_t endUs = uint64_t(p.blocks + 1) * kPeriodUs + 2000000;
    uint64_t last = kPeriodUs;
    while (true) {
      const uint64_t next = arrivals.empty() ? endUs : arrivals.top().us;
      if (last + tickUs <= next && last + tickUs <= endUs) {
        // A receive that timed out; what the tick asks for may arrive before the next one.
        last += tickUs;
        at(last);
        cam->mBlockHandler.handlePacket(0, nullptr, 0, record);
        answer(last, p, lostAgain, unavailable);
        continue;
      }
      if (arrivals.empty()) break;
      Arrival a = arrivals.top();
      arrivals.pop();
      last = a.us;
      at(a.us);
      cam->mBlockHandler.handlePacket(0, a.bytes.data(), static_cast<int>(a.bytes.size()), record);
      answer(a.us, p, lostAgain, unavailable);
    }
  }

  Outcome outcome() const {
    const StreamCounters& c = cam->mBlockHandler.counters();
    Outcome o;
    o.complete = c.blocksComplete;
    o.timeout = c.blocksTimeout;
    o.superseded = c.blocksSuperseded;
    o.flushed = c.blocksFlushed;
    o.unavailable = c.badUnavailable;
    o.imageBudget = c.badImageBudget;
    o.packetBudget = c.badPacketBudget;
    o.unrequested = c.badUnrequested;
    o.waiting = c.badWaiting;
    return o;
  }

  struct Arrival {
    uint64_t us, seq;
    Bytes bytes;
    bool operator<(const Arrival& o) const { return us != o.us ? us > o.us : seq > o.seq; }
  };
  void arrive(uint64_t us, Bytes bytes) { arrivals.push({us, seq++, std::move(bytes)}); }
  void at(uint64_t us) { clock.set(static_cast<uint32_t>(100000 + us / 1000)); }

  // The camera's side of every PACKETRESEND sent since the last call.
  void answer(uint64_t now, const Pattern& p, std::multiset<uint64_t>& lostAgain, const std::set<uint64_t>& unavailable) {
    const auto& sent = sock->sent();
    for (; requestsSeen < sent.size(); ++requestsSeen) {
      const Bytes& c = sent[requestsSeen];
      if (c.size() != 20 || faketest::be16(c, 2) != 0x0040) continue;
      const uint32_t block = faketest::be16(c, 10);
      const uint32_t first = faketest::be32(c, 12) & 0xFFFFFF;
      const uint32_t lastId = std::min<uint32_t>(faketest::be32(c, 16) & 0xFFFFFF, kTrailerId);
      for (uint32_t pid = first; pid <= lastId; ++pid) {
        ++resent;
        auto again = lostAgain.find(key(block, pid));
        if (again != lostAgain.end()) {
          lostAgain.erase(again);
          continue;
        }
        if (unavailable.count(key(block, pid)))
          arrive(now + p.answerUs, header(0x800C, block, 3, pid));
        else
          arrive(now + p.answerUs, packet(block, pid));
      }
    }
  }

  PixmillImages pix;
  CGigeCamera_QKT* cam = nullptr;
  ManualTransportClock clock{100000};
  std::priority_queue<Arrival> arrivals;
  uint64_t seq = 0;
  size_t requestsSeen = 0;
  uint64_t dropped = 0, resent = 0;
  int savedCompare = 0, savedDiscard = 0;
};

}  // namespace

TEST_F(LossRecovery, EachBlockCompleteOrBadForANamedReason) {
  // A camera on a paced link sends a block over 10 ms of its 33 ms period and
  // answers a request within 0.3 ms; "at once" queues a whole block ahead of
  // the receiver before it sees the first packet.
  const uint32_t paced = 10000, answer = 300;
  auto bad = [](uint64_t complete, uint64_t Outcome::*how, uint64_t Outcome::*why) {
    Outcome o = allComplete(complete);
    o.*how = 1;
    o.*why = 1;
    return o;
  };
  std::vector<Loss> threeGaps = burst(3, 10, 2);
  for (const Loss& l : burst(3, 40, 2)) threeGaps.push_back(l);
  for (const Loss& l : burst(3, 70, 2)) threeGaps.push_back(l);
  const std::vector<Pattern> patterns = {
      {"last payload packets lost", 6, paced, answer, burst(3, kRows - 2, 3), {}, {}, 0, 0, allComplete(6), 1.0},
      {"trailer lost", 6, paced, answer, {{3, kTrailerId}}, {}, {}, 0, 0, allComplete(6), 1.0},
      {"leader lost", 6, paced, answer, {{3, 0}}, {}, {}, 0, 0, allComplete(6), 1.0},
      {"leader of the first block lost", 6, paced, answer, {{1, 0}}, {}, {}, 0, 0, allComplete(6), 1.0},
      {"a burst of 50", 6, paced, answer, burst(3, 30, 50), {}, {}, 0, 0, allComplete(6), 1.0},
      {"a burst of 50 sent at once", 6, 0, answer, burst(3, 30, 50), {}, {}, 0, 0, allComplete(6), 1.0},
      // Asked again after the repeat time, and found.
      {"a resent packet lost again", 4, paced, answer, {{4, 40}}, {{4, 40}}, {}, 0, 0, allComplete(4), 2.0},
      // The block after it completes before the repeat time: the two-block
      // rule hands it out.
      {"a resent packet lost again, blocks after it", 6, paced, answer, {{3, 40}}, {{3, 40}}, {}, 0, 0,
       bad(5, &Outcome::flushed, &Outcome::waiting), 1.0},
      {"a resend arriving after the next block began", 6, paced, 30000, {{3, 60}}, {}, {}, 0, 0, allComplete(6), 1.0},
      {"a resend arriving after the next block completed", 6, paced, 40000, {{3, 60}}, {}, {}, 0, 0,
       bad(5, &Outcome::flushed, &Outcome::waiting), 1.0},
      // The last block: asked for three times, then its time-out.
      {"a resend arriving after the block's time-out", 4, paced, 700000, {{4, 60}}, {}, {}, 0, 0,
       bad(3, &Outcome::timeout, &Outcome::packetBudget), 3.0},
      {"every request for a packet lost again", 4, paced, answer, {{4, 60}}, {{4, 60}, {4, 60}, {4, 60}}, {}, 0, 0,
       bad(3, &Outcome::timeout, &Outcome::packetBudget), 3.0},
      {"the camera no longer holds the packet", 6, paced, answer, {{3, 60}}, {}, {{3, 60}}, 0, 0,
       bad(5, &Outcome::flushed, &Outcome::unavailable), 1.0},
      // Two gaps of two take the budget of four; the third is not asked for.
      {"more packets lost than MaxResendsPerImage", 6, paced, answer, threeGaps, {}, {}, 0, 4,
       bad(5, &Outcome::flushed, &Outcome::imageBudget), 1.0},
      {"a gap larger than MaxResendsPerImage", 6, paced, answer, burst(3, 10, 6), {}, {}, 0, 4,
       bad(5, &Outcome::flushed, &Outcome::unrequested), 1.0},
      {"1% seeded, paced", 40, paced, answer, {}, {}, {}, 10, 0, allComplete(40), 1.2},
      {"3% seeded, paced", 40, paced, answer, {}, {}, {}, 30, 0, allComplete(40), 1.2},
      {"5% seeded, paced", 40, paced, answer, {}, {}, {}, 50, 0, allComplete(40), 1.2},
      {"3% seeded, slow answers", 40, paced, 5000, {}, {}, {}, 30, 0, allComplete(40), 1.2},
      // Each block queued whole ahead of the answers: the gaps of a block are
      // asked for when its trailer arrives, before the next block is sent.
      {"3% seeded, sent at once", 40, 0, answer, {}, {}, {}, 30, 0, allComplete(40), 1.2},
      // Without its trailer a block's loss shows only when the next one
      // begins; queued whole, that one completes first.
      {"trailer lost, the next block sent at once", 6, 0, answer, {{3, kTrailerId}}, {}, {}, 0, 0,
       bad(5, &Outcome::flushed, &Outcome::waiting), 1.0},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.name);
    prepare(p.maxImage);
    dropped = resent = 0;
    play(p);
    const Outcome got = outcome();
    EXPECT_EQ(got, p.expect);
    const StreamCounters& c = cam->mBlockHandler.counters();
    // Every block handed out once, none lost for want of a buffer.
    EXPECT_EQ(c.blocksDelivered, p.blocks);
    EXPECT_EQ(c.droppedBlocks, 0u);
    EXPECT_EQ(cam->mBlockHandler.mFailedChecks, 0u);
    // The camera's statistics say the same.
    EXPECT_EQ(cam->mStatistics[0], static_cast<int>(got.complete));
    EXPECT_EQ(cam->mStatistics[1], static_cast<int>(p.blocks - got.complete));
    EXPECT_EQ(cam->mStatistics[2], 0);
    EXPECT_EQ(deliveredGood, static_cast<int>(got.complete));
    EXPECT_EQ(corrupt, 0);
    // Requested packets as the camera counts them: what it resent per packet lost.
    ASSERT_GT(dropped, 0u);
    EXPECT_LE(double(resent) / double(dropped), p.maxRequestsPerLoss) << resent << " resent for " << dropped;
    EXPECT_GE(cam->mStatistics[3], cam->mStatistics[4]);
    if (got.complete == p.blocks) {
      EXPECT_EQ(cam->mStatistics[5], 0);
    }
  }
}
