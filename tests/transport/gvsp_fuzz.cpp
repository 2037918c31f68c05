// Feeds the input, cut into datagrams, to the block reassembly: the first
// two bytes of each chunk give its length. Containers are small so that
// offsets past the buffer are common; the clock advances with the input.
// Then the same datagrams go through placed batch receives and must give
// what handing them over one by one gives: the same blocks, the same
// counters and the same bytes wherever a payload was kept.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ethcam/transport/StreamHandler.h"
#include "placement_sim.h"

namespace {
class Sink : public EvisionBlockHandler {
public:
  struct Out {
    uint32_t block, status, received, missing, payloadType;
    unsigned char headers[44 + 20 + 16 + 16];  // leader and trailer copies
  };
  std::vector<Out> out;
  // A block handed out leaves nothing behind: its buffer gets the run's
  // fill again, so that at the end only the bytes of blocks still in
  // reassembly count as written.
  unsigned char fill = 0;
  int handleBlock(int, int index, int, EvisionCamera*) override {
    const BufferContainer* b = mContainerTable[index];
    Out o{b->mBlockId, b->mBlockStatus, b->mReceivedBytes, b->mMissingPackets, b->mPayloadType, {}};
    std::memcpy(o.headers, b->mImageLeader, 44);
    std::memcpy(o.headers + 44, b->mChunkLeader, 20);
    std::memcpy(o.headers + 64, b->mImageTrailer, 16);
    std::memcpy(o.headers + 80, b->mChunkTrailer, 16);
    out.push_back(o);
    std::memset(b->mData, fill, b->mDataSize);
    SubmitBuffer(index);
    return 0;
  }
};

struct Datagram {
  std::vector<unsigned char> bytes;
  bool endsBatch;  // the queue runs dry after it; 40 ms pass
};

// One reassembly with its own buffers and clock.
struct Run {
  ManualTransportClock clock;
  std::vector<unsigned char> buffers[3];
  BufferContainer containers[3];
  BufferContainer* table[3];
  Sink h;
  explicit Run(unsigned char fill) {
    for (int i = 0; i < 3; ++i) {
      buffers[i].assign(100 + 50 * i, fill);
      containers[i].mData = buffers[i].data();
      containers[i].mDataSize = static_cast<uint32_t>(buffers[i].size());
      containers[i].mPayloadPerPacket = 32;
      containers[i].mBlockTimeout = 50;
      table[i] = &containers[i];
    }
    h.fill = fill;
    h.SetBufferTable(table, 3);
    h.setClock(&clock);
    h.initialize();
  }
  void oneByOne(const std::vector<Datagram>& in) {
    h.mDirectPlacement = false;
    for (const Datagram& d : in) {
      std::vector<unsigned char> copy(d.bytes);
      h.handlePacket(0, copy.empty() ? nullptr : copy.data(), static_cast<int>(copy.size()), nullptr);
      if (d.endsBatch) clock.advance(40);
    }
  }
  void placed(const std::vector<Datagram>& in) {
    constexpr int kArea = 700;
    std::vector<unsigned char> areas(static_cast<size_t>(EvisionBlockHandler::kMaxBatch) * kArea);
    StreamSlot slots[EvisionBlockHandler::kMaxBatch];
    size_t next = 0;
    while (next < in.size()) {
      for (int k = 0; k < EvisionBlockHandler::kMaxBatch; ++k) {
        slots[k] = StreamSlot{};
        slots[k].area = areas.data() + static_cast<size_t>(k) * kArea;
        slots[k].areaLength = kArea;
      }
      const int count = h.planBatch(slots, EvisionBlockHandler::kMaxBatch);
      int n = 0;
      bool end = false;
      while (n < count && next < in.size() && !end) {
        const Datagram& d = in[next++];
        placementsim::scatter(slots[n], d.bytes.data(), static_cast<int>(d.bytes.size()));
        slots[n].source = 1;
        end = d.endsBatch;
        ++n;
      }
      h.handleBatch(slots, n, 1, 0, nullptr, nullptr);
      if (end) clock.advance(40);
    }
  }
};

void same(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ManualTransportClock clock;
  std::vector<unsigned char> buffers[3];
  BufferContainer containers[3];
  BufferContainer* table[3];
  for (int i = 0; i < 3; ++i) {
    buffers[i].assign(100 + 50 * i, 0);
    containers[i].mData = buffers[i].data();
    containers[i].mDataSize = static_cast<uint32_t>(buffers[i].size());
    containers[i].mPayloadPerPacket = 32;
    containers[i].mBlockTimeout = 50;
    table[i] = &containers[i];
  }
  Sink h;
  h.SetBufferTable(table, 3);
  h.setClock(&clock);
  h.initialize();
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t len = (size_t(data[pos]) << 8 | data[pos + 1]) % 600;
    pos += 2;
    if (len > size - pos) len = size - pos;
    // A private copy of exactly len bytes, so the sanitizer sees any over-read.
    std::vector<unsigned char> packet(data + pos, data + pos + len);
    pos += len;
    h.handlePacket(0, packet.empty() ? nullptr : packet.data(), static_cast<int>(len), nullptr);
    clock.advance(len % 7 == 0 ? 40 : 1);
  }
  h.handlePacket(0, nullptr, 0, nullptr);

  std::vector<Datagram> in;
  for (pos = 0; pos + 2 <= size;) {
    size_t len = (size_t(data[pos]) << 8 | data[pos + 1]) % 600;
    pos += 2;
    if (len > size - pos) len = size - pos;
    in.push_back({std::vector<unsigned char>(data + pos, data + pos + len), len % 7 == 0});
    pos += len;
  }
  Run a(0x11), b(0xEE), got(0x11);
  a.oneByOne(in);
  b.oneByOne(in);
  got.placed(in);
  same(got.h.out.size() == a.h.out.size());
  for (size_t i = 0; i < a.h.out.size(); ++i)
    same(std::memcmp(&got.h.out[i], &a.h.out[i], sizeof(Sink::Out)) == 0);
  same(std::memcmp(&got.h.counters(), &a.h.counters(), offsetof(StreamCounters, placedPayloads)) == 0);
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < a.buffers[c].size(); ++i)
      same(a.buffers[c][i] != b.buffers[c][i] || got.buffers[c][i] == a.buffers[c][i]);
  return 0;
}
