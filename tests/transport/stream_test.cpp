// Stream channels of a device record over scripted sockets: opening,
// handlers, the receive thread and closing, also from the stream's own
// callback. No network.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/StreamHandler.h"
#include "ethcam/transport/TransportClock.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

// Counts callbacks and forwards packets to the base class, so reassembly still runs. Calls with a
// null packet pointer count as ticks, and calls with data count as packets.
class CountingHandler : public EvisionBlockHandler {
public:
  std::atomic<int> ticks{0}, packets{0}, blocks{0}, starts{0}, inits{0};
  std::atomic<int> closeResult{0};
  int mtu = 0;
  // When set, handleBlock closes channel 0 from inside the receive thread and stores the result in
  // closeResult.
  EvisionCamera* closeFromCallback = nullptr;
  void handlePacket(int ch, unsigned char* p, int len, EvisionCamera* cam) override {
    (p ? packets : ticks)++;
    EvisionBlockHandler::handlePacket(ch, p, len, cam);
  }
  int handleBlock(int, int index, int, EvisionCamera*) override {
    if (closeFromCallback) closeResult = closeFromCallback->CloseStream(0);
    ++blocks;
    SubmitBuffer(index);
    return 0;
  }
  void StreamStart(int, EvisionCamera*) override { ++starts; }
  void initialize() override {
    ++inits;
    EvisionBlockHandler::initialize();
  }
  void setMtu(int size) override { mtu = size; }
};

// Builds a GVSP datagram: an 8-byte header (zero status, 16-bit block id, format byte, 24-bit
// packet id), then a body of exactly `extra` bytes. The body starts 00 00 00 01 and is padded with
// 0x5A, so extra=100 gives 108 bytes. `extra` must be at least 4, or the resize wraps.
Bytes gvsp(uint16_t block, uint8_t format, uint32_t pid, size_t extra) {
  Bytes b;
  put16(b, 0);
  put16(b, block);
  b.push_back(format);
  b.push_back(static_cast<unsigned char>(pid >> 16));
  b.push_back(static_cast<unsigned char>(pid >> 8));
  b.push_back(static_cast<unsigned char>(pid));
  put16(b, 0);
  put16(b, 1);
  b.resize(b.size() + extra - 4, 0x5A);
  return b;
}

class StreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedBind = EvLib::mWithBind;
    EvLib::mWithBind = 0;
    cam.reset(makeRecord());
    // The record's first created socket is its control socket, which the fake device answers on.
    // The stream socket is the next one created.
    control = created()[0];
    dev.attach(*control);
    cam->mFirstResendWaitTime = 20;
    for (int i = 0; i < 3; ++i) {
      // Three 8192-byte buffers, enough for every block these tests send.
      data[i].assign(8192, 0);
      containers[i].mData = data[i].data();
      containers[i].mDataSize = 8192;
      table[i] = &containers[i];
    }
    h.SetBufferTable(table, 3);
  }
  void TearDown() override {
    cam.reset();
    EvLib::mWithBind = savedBind;
  }
  // Depends on creation order: index 1 exists only after OpenStream has made the stream socket.
  FakeSocket* streamSocket() { return created().size() > 1 ? created()[1] : nullptr; }
  template <class F>
  static bool waitFor(F f, int ms = 10000) {
    // Polls once per millisecond, then checks a last time, so the default gives up after roughly
    // 10 s.
    for (int i = 0; i < ms; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f();
  }

  FakeNetwork net;
  FakeDevice dev;
  std::unique_ptr<EvisionCamera> cam;
  FakeSocket* control = nullptr;
  BufferContainer containers[3];
  BufferContainer* table[3];
  std::vector<unsigned char> data[3];
  // Declared before the handler, which may be given it: it outlives the handler.
  ManualTransportClock still{5000};
  CountingHandler h;
  int savedBind = 0;
};

// The thread's two receive paths: datagram by datagram (the scripted
// socket's plain receive), and placed batches.
class StreamPathTest : public StreamTest, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    // Set before the base SetUp so every socket made afterwards uses the chosen path. TearDown
    // restores false for other suites.
    FakeSocket::defaultBatchReceive() = GetParam();
    StreamTest::SetUp();
  }
  void TearDown() override {
    StreamTest::TearDown();
    FakeSocket::defaultBatchReceive() = false;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, StreamPathTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Batches" : "OneByOne"; });

}  // namespace

TEST_F(StreamTest, OpenChecks) {
  // Channel 512 is refused, and the record's packet size stays 1500.
  EXPECT_EQ(cam->OpenStream(512, table, 3, 1500, 1000), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->mStreamPacketSize, 1500u);
  containers[1].setState(CONTAINER_DELIVERED);
  ASSERT_EQ(cam->OpenStream(0, table, 3, 576, 300), EVLIB_OK);
  // 576 minus 36 bytes of headers (20 IP, 8 UDP, 8 GVSP) leaves 540 payload bytes per packet.
  EXPECT_EQ(containers[0].mPayloadPerPacket, 540u);
  EXPECT_EQ(containers[0].mBlockTimeout, 300u);
  EXPECT_EQ(containers[1].getState(), CONTAINER_DELIVERED);  // channel 0 keeps it
  // Marks container 0 so the refused reopen below can be seen to leave the containers untouched.
  containers[0].mBlockTimeout = 1;
  EXPECT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_ERROR_STREAM_IN_USE);
  EXPECT_EQ(containers[0].mBlockTimeout, 1u);
  ASSERT_EQ(cam->OpenStream(1, table, 3, 1500, 1000), EVLIB_OK);
  EXPECT_EQ(containers[1].getState(), CONTAINER_FREE);  // channel 1 frees it
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  EXPECT_EQ(cam->CloseStream(1), EVLIB_OK);
}

TEST_F(StreamTest, DestinationAndMulticast) {
  struct Case {
    const char* name;
    const char* scda;
    bool joins;
  } cases[] = {
      {"unicast elsewhere", "10.0.0.5", false},
      {"multicast group", "239.1.2.3", true},
      {"lowest group", "224.0.0.1", true},
      {"224.0.0.0 is no group", "224.0.0.0", false},
      {"240.0.0.0 is no group", "240.0.0.0", false},
  };
  for (const Case& c : cases) {
    // Drops sockets from earlier rounds, so streamSocket() returns this round's socket.
    created().resize(1);
    dev.regs[0x0D18] = ip(c.scda);
    dev.regs[0x0D00] = 0;
    ASSERT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_OK) << c.name;
    FakeSocket* s = streamSocket();
    if (c.joins) {
      EXPECT_EQ(dev.regs[0x0D18], ip(c.scda)) << c.name;
      EXPECT_EQ(s->mJoined, ip(c.scda)) << c.name;
    } else {
      EXPECT_EQ(dev.regs[0x0D18], ip("169.254.10.1")) << c.name;
      EXPECT_EQ(s->mJoined, 0u) << c.name;
      EXPECT_FALSE(s->mBinds.empty()) << c.name;
    }
    EXPECT_EQ(cam->CloseStream(0), EVLIB_OK) << c.name;
  }
}

TEST_F(StreamTest, FailedJoinClosesTheChannel) {
  dev.regs[0x0D18] = ip("239.1.2.3");
  // Every socket created from here fails its multicast join. OpenStream must then report that code
  // and leave no channel behind.
  SocketFabric::m_factoryOverride = [](const char* p, unsigned short port, int* r) -> CommonSocketInterface* {
    auto* s = static_cast<FakeSocket*>(fakeFactory(p, port, r));
    s->joinResult = EVLIB_ERROR_SOCKET_OPTION;
    return s;
  };
  EXPECT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_ERROR_SOCKET_OPTION);
  EXPECT_TRUE(cam->mStreams.empty());
}

TEST_F(StreamTest, HandlerAndStreamPort) {
  ASSERT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_OK);
  // A handler needs an open channel.
  EXPECT_EQ(cam->AddStreamHandler(1, &h), EVLIB_ERROR_STREAM_NOT_IN_USE);
  ASSERT_EQ(cam->AddStreamHandler(0, &h), EVLIB_OK);
  EXPECT_EQ(h.mtu, 1500);
  EXPECT_EQ(h.inits, 1);
  EXPECT_EQ(h.starts, 1);
  // The first handler's add writes the stream socket's local port into the zeroed port register.
  EXPECT_EQ(dev.regs[0x0D00], streamSocket()->mLocalPort);
  EXPECT_EQ(cam->mStreamPort, streamSocket()->mLocalPort);
  EXPECT_EQ(cam->AddStreamHandler(0, &h), EVLIB_ERROR_HANDLER_IN_USE);
  CountingHandler second;
  dev.regs[0x0D00] = 4321;  // the device already streams somewhere: left alone
  EXPECT_EQ(cam->AddStreamHandler(0, &second), EVLIB_OK);
  EXPECT_EQ(second.inits, 1);
  EXPECT_EQ(dev.regs[0x0D00], 4321u);
  EXPECT_EQ(cam->RemoveStreamHandler(0, &h), EVLIB_ERROR_HANDLER_NOT_ADDED);
  EXPECT_EQ(cam->RemoveStreamHandler(0, &second), EVLIB_OK);
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  // CloseStream clears the port register. A refused second close clears it again, taking 7 to 0.
  EXPECT_EQ(dev.regs[0x0D00], 0u);
  dev.regs[0x0D00] = 7;
  EXPECT_EQ(cam->CloseStream(0), EVLIB_ERROR_STREAM_NOT_IN_USE);
  EXPECT_EQ(dev.regs[0x0D00], 0u);
}

TEST_P(StreamPathTest, ReceiveThreadTicksAndReassembles) {
  // The handler's time stands still: no resend wait or block time-out can
  // run out between two datagrams, however late this thread delivers them,
  // so where each payload goes depends only on the datagrams.
  h.setClock(&still);
  ASSERT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_OK);
  ASSERT_EQ(cam->AddStreamHandler(0, &h), EVLIB_OK);
  // Three ticks show the receive thread is running before any datagram is delivered.
  EXPECT_TRUE(waitFor([&] { return h.ticks >= 3; }));
  FakeSocket* s = streamSocket();
  unsigned int device = ip("169.254.10.2");
  // A block from a stranger is dropped; the same block from the device is taken.
  for (unsigned int src : {ip("169.254.10.66"), device}) {
    s->deliver(gvsp(1, 1, 0, 40), src, 20202);
    for (uint32_t p = 1; p <= 3; ++p) s->deliver(gvsp(1, 3, p, 100), src, 20202);
    s->deliver(gvsp(1, 2, 4, 8), src, 20202);
  }
  EXPECT_TRUE(waitFor([&] { return h.blocks >= 1; }));
  // Only the device's five datagrams reach the handler. The stranger's five are counted as foreign
  // instead.
  EXPECT_EQ(h.packets, 5);
  EXPECT_EQ(cam->getForeignDatagrams(0), 5u);
  const uint64_t placedBefore = h.counters().placedPayloads;
  // A second block lands whole; on the batch path its payloads are received
  // into the buffer, with no copy.
  s->deliver(gvsp(2, 1, 0, 40), device, 20202);
  // The leader is handled before any payload of block 2 is delivered.
  ASSERT_TRUE(waitFor([&] { return h.packets >= 6; }));
  for (uint32_t p = 1; p <= 3; ++p) {
    Bytes b = gvsp(2, 3, p, 100);
    // Makes each payload byte depend on packet and position, e.g. p=2, i=8 gives 108, so a
    // misplaced packet shows.
    for (size_t i = 8; i < b.size(); ++i) b[i] = static_cast<unsigned char>(p * 50 + i);
    s->deliver(b, device, 20202);
  }
  s->deliver(gvsp(2, 2, 4, 8), device, 20202);
  EXPECT_TRUE(waitFor([&] { return h.blocks >= 2; }));
  // Block 2 lands in whichever buffer was free, container 0 or 1.
  const BufferContainer& c = containers[0].mBlockId == 2 ? containers[0] : containers[1];
  EXPECT_EQ(c.mBlockId, 2u);
  EXPECT_EQ(c.mReceivedBytes, 300u);
  for (uint32_t p = 1; p <= 3; ++p)
    for (size_t i = 8; i < 108; ++i)
      ASSERT_EQ(c.mData[(p - 1) * 1464 + i - 8], static_cast<unsigned char>(p * 50 + i)) << p << " " << i;
  // Only the batch path places payloads directly: three on that path, none one by one.
  EXPECT_EQ(h.counters().placedPayloads - placedBefore, GetParam() ? 3u : 0u);
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  EXPECT_EQ(h.blocks, 2);
}

TEST_P(StreamPathTest, CloseFromTheStreamsOwnCallbackIsRefused) {
  ASSERT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_OK);
  ASSERT_EQ(cam->AddStreamHandler(0, &h), EVLIB_OK);
  uint32_t port = dev.regs[0x0D00];
  h.closeFromCallback = cam.get();
  FakeSocket* s = streamSocket();
  unsigned int device = ip("169.254.10.2");
  s->deliver(gvsp(1, 1, 0, 40), device, 20202);
  s->deliver(gvsp(1, 2, 1, 8), device, 20202);
  ASSERT_TRUE(waitFor([&] { return h.blocks >= 1; }));
  // The close is refused on the stream's own thread and leaves the port register and the channel
  // as they were. A close from the test thread then succeeds.
  EXPECT_EQ(h.closeResult, EVLIB_ERROR_THREAD);
  EXPECT_EQ(dev.regs[0x0D00], port);  // SCP untouched
  EXPECT_EQ(cam->mStreams.size(), 1u);
  h.closeFromCallback = nullptr;
  EXPECT_EQ(cam->CloseStream(0), EVLIB_OK);
  EXPECT_TRUE(cam->mStreams.empty());
}

TEST_F(StreamTest, ReleaseClosesEveryChannel) {
  ASSERT_EQ(cam->OpenStream(0, table, 3, 1500, 1000), EVLIB_OK);
  ASSERT_EQ(cam->OpenStream(2, table, 3, 1500, 1000), EVLIB_OK);
  // Release closes both open channels, 0 and 2.
  cam->Release();
  EXPECT_TRUE(cam->mStreams.empty());
}

TEST(StreamBuffers, CreateBufferTable) {
  FakeNetwork net;
  // The temporary record dies at the end of the statement, but the table survives. The caller
  // frees each container's data and the table with delete[].
  BufferContainer* t = EvisionCamera(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 3956, nullptr,
                                     nullptr)
                           .CreateBufferTable(64, 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[2].mDataSize, 64u);
  EXPECT_EQ(t[1].getState(), CONTAINER_FREE);
  for (int i = 0; i < 3; ++i) delete[] t[i].mData;
  delete[] t;
}
