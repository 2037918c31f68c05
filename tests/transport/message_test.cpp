// The message channel over scripted sockets: destination and port
// registers, acknowledges of events, repeats, malformed and foreign messages.
#include <gtest/gtest.h>

#include <memory>

#include "ethcam/transport/EvisionCamera.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

// Builds an event command: key 0x42, flags, command 0x00C0, length, request id, then payload bytes
// of 0x11. lengthField can override the length, so event(0x01, 7, 12, 16) is 20 bytes long but
// claims 16 bytes of payload.
Bytes event(uint8_t flags, uint16_t id, size_t payload = 16, int lengthField = -1) {
  Bytes b = {0x42, flags, 0x00, 0xC0};
  put16(b, static_cast<uint16_t>(lengthField < 0 ? payload : static_cast<size_t>(lengthField)));
  put16(b, id);
  b.resize(8 + payload, 0x11);
  return b;
}

// makeRecord creates the control socket as created()[0], and dev answers its commands; msg()
// returns the socket OpenMsgChannel creates afterwards.
class MessageChannel : public ::testing::Test {
protected:
  void SetUp() override {
    cam.reset(makeRecord());
    control = created()[0];
    dev.attach(*control);
  }
  FakeSocket* msg() { return created().size() > 1 ? created().back() : nullptr; }
  // Counts WRITEREG commands (0x0082) whose first address, at offset 8, is reg.
  size_t writesTo(uint32_t reg) {
    size_t n = 0;
    for (const Bytes& b : control->sent())
      if (be16(b, 2) == 0x0082 && be32(b, 8) == reg) ++n;
    return n;
  }
  // The 28 bytes in front of the passed pointer are headroom and 576 is the capacity; out gets the
  // reported length only on OK or NO_MSG and is empty otherwise.
  int receive(Bytes* out) {
    unsigned char area[28 + 576];
    int len = 576;
    int r = cam->ReceiveFromMsgChannel(area + 28, &len);
    if (out) out->assign(area + 28, area + 28 + (r == EVLIB_OK || r == GEV_STATUS_NO_MSG ? len : 0));
    return r;
  }

  FakeNetwork net;
  FakeDevice dev;
  std::unique_ptr<EvisionCamera> cam;
  FakeSocket* control = nullptr;
};

}  // namespace

TEST_F(MessageChannel, DestinationAndPortRegisters) {
  struct Case {
    const char* name;
    const char* mcda;
    uint32_t mcp;
    bool joins;
    bool configures;
  } cases[] = {
      {"unicast elsewhere, closed", "192.168.1.20", 0, false, true},
      {"multicast group", "239.0.0.7", 0, true, true},
      {"port already set", "192.168.1.20", 0x1234, false, false},
  };
  for (const Case& c : cases) {
    dev.regs[0x0B10] = ip(c.mcda);
    dev.regs[0x0B00] = c.mcp;
    // Writes pile up on one control socket across cases, so only the increase during this case is
    // compared.
    size_t tt = writesTo(0x0B14), rc = writesTo(0x0B18);
    ASSERT_EQ(cam->OpenMsgChannel(300, 4), EVLIB_OK) << c.name;
    FakeSocket* s = msg();
    // A unicast destination elsewhere is replaced by the host address, while a multicast group is
    // kept and joined.
    EXPECT_EQ(dev.regs[0x0B10], c.joins ? ip(c.mcda) : ip("169.254.10.1")) << c.name;
    EXPECT_EQ(s->mJoined, c.joins ? ip(c.mcda) : 0u) << c.name;
    EXPECT_EQ(writesTo(0x0B14) - tt, c.configures ? 1u : 0u) << c.name;
    EXPECT_EQ(writesTo(0x0B18) - rc, c.configures ? 1u : 0u) << c.name;
    if (c.configures) {
      EXPECT_EQ(dev.regs[0x0B14], 300u) << c.name;
      EXPECT_EQ(dev.regs[0x0B00], s->mLocalPort) << c.name;
      EXPECT_EQ(cam->mMsgPort, s->mLocalPort) << c.name;
    } else {
      // With the port register already nonzero, the channel binds that port and writes neither
      // timeout nor retry count.
      EXPECT_EQ(dev.regs[0x0B00], c.mcp) << c.name;
      ASSERT_FALSE(s->mBinds.empty());
      EXPECT_EQ(s->mBinds[0], 0x1234) << c.name;
    }
    int t = 0;
    s->getReadTimeout(&t);
    EXPECT_EQ(t, 10);
    EXPECT_EQ(cam->CloseMsgChannel(), EVLIB_OK) << c.name;
    // Closing zeroes the port register in every case.
    EXPECT_EQ(dev.regs[0x0B00], 0u);
  }
  EXPECT_EQ(cam->CloseMsgChannel(), EVLIB_ERROR_SOCKET_NOT_INITIALIZED);
  Bytes none;
  EXPECT_EQ(receive(&none), EVLIB_ERROR_SOCKET_NOT_INITIALIZED);
}

TEST_F(MessageChannel, EventsAndAcknowledges) {
  ASSERT_EQ(cam->OpenMsgChannel(200, 3), EVLIB_OK);
  FakeSocket* s = msg();
  const unsigned int device = ip("169.254.10.2");
  // The cases run in order on one open channel: the repeated id 5 is rejected only because the
  // first case accepted it.
  struct Case {
    const char* name;
    Bytes datagram;
    unsigned int source;
    int result;
    bool acked;
  } cases[] = {
      {"event asking for an acknowledge", event(0x01, 5), device, EVLIB_OK, true},
      {"the same id again", event(0x01, 5), device, GEV_STATUS_NO_MSG, true},
      {"flags 0x11: no acknowledge", event(0x11, 6), device, EVLIB_OK, false},
      {"length field disagrees", event(0x01, 7, 12, 16), device, GEV_STATUS_NO_MSG, false},
      {"not a GVCP command", Bytes{0x41, 1, 0, 0xC0, 0, 0, 0, 8}, device, GEV_STATUS_NO_MSG, false},
      {"too short", Bytes{0x42, 1, 0}, device, GEV_STATUS_NO_MSG, false},
      {"from another sender", event(0x01, 8), ip("169.254.10.99"), GEV_STATUS_NO_MSG, false},
  };
  for (const Case& c : cases) {
    size_t before = s->sentCount();
    s->deliver(c.datagram, c.source, 4000);
    EXPECT_EQ(receive(nullptr), c.result) << c.name;
    // Each acknowledge is 8 bytes with status 0, command 0x00C1 and the event's request id, sent
    // to the event's sender at port 4000.
    ASSERT_EQ(s->sentCount() - before, c.acked ? 1u : 0u) << c.name;
    if (c.acked) {
      Bytes a = s->sent().back();
      ASSERT_EQ(a.size(), 8u);
      EXPECT_EQ(be16(a, 0), 0) << c.name;
      EXPECT_EQ(be16(a, 2), 0x00C1) << c.name;
      EXPECT_EQ(be16(a, 6), be16(c.datagram, 6)) << c.name;
      EXPECT_EQ(s->mPartner, device);
      EXPECT_EQ(s->mPartnerPort, 4000);
    }
  }
  // Every delivered datagram has been consumed, so the queue is empty and the receive times out.
  EXPECT_EQ(receive(nullptr), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(cam->CloseMsgChannel(), EVLIB_OK);
}
