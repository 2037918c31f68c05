// Feeds the input, cut into datagrams, to the block reassembly: the first
// two bytes of each chunk give its length. Containers are small so that
// offsets past the buffer are common; the clock advances with the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ethcam/transport/StreamHandler.h"

namespace {
class Sink : public EvisionBlockHandler {
public:
  int handleBlock(int, int index, int, EvisionCamera*) override {
    SubmitBuffer(index);
    return 0;
  }
};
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
  return 0;
}
