// The control channel of a device record against a scripted device: retries,
// pending acknowledges, stale and foreign replies, argument checks, control
// privilege, heartbeat, packet resend and the MTU probe. No network.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ethcam/transport/EvisionCamera.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

class ControlTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedBind = EvLib::mWithBind;
    savedTimeout = EvLib::m_dfl_ctrl_timeout;
    savedRetries = EvLib::m_dfl_retransmission_count;
    EvLib::mWithBind = 0;
    EvLib::m_dfl_ctrl_timeout = 40;
    EvLib::m_dfl_retransmission_count = 2;
    int res = 0;
    cam.reset(makeRecord(&res));
    ASSERT_EQ(res, EVLIB_OK);
    ASSERT_EQ(created().size(), 1u);
    sock = created()[0];
    dev.attach(*sock);
  }
  void TearDown() override {
    cam.reset();
    EvLib::mWithBind = savedBind;
    EvLib::m_dfl_ctrl_timeout = savedTimeout;
    EvLib::m_dfl_retransmission_count = savedRetries;
    EvisionCamera::sMaxPendingExtensionMs = EvisionCamera::kMaxPendingExtensionMs;
  }
  static long long msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  }

  FakeNetwork net;
  FakeDevice dev;
  std::unique_ptr<EvisionCamera> cam;
  FakeSocket* sock = nullptr;
  int savedBind = 0, savedTimeout = 0, savedRetries = 0;
};

}  // namespace

TEST_F(ControlTest, RegisterRoundTrip) {
  cam->mContactCounter = 5;
  unsigned short index = 0xFFFF;
  EXPECT_EQ(cam->WriteRegister(0x0D04, 1500, &index), EVLIB_OK);
  EXPECT_EQ(index, 0x0001);
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x0D04, &v), EVLIB_OK);
  EXPECT_EQ(v, 1500);
  EXPECT_EQ(cam->mContactCounter, 0u);
  EXPECT_EQ(sock->sentCount(), 2u);
}

TEST_F(ControlTest, SilentDeviceRetriesWithOneIdThenChannelInvalid) {
  dev.silent = 100;
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x0934, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  auto sent = sock->sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(sent[0], sent[2]);
  EXPECT_EQ(cam->mControlValid, 0);
  // Every checking operation now refuses without sending.
  EXPECT_EQ(cam->WriteRegister(0x0A00, 2, nullptr), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(cam->WriteCCP(2), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(cam->PacketResend(0, 1, 1, 2), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(sock->sentCount(), 3u);
  // ReadCCP still goes out and leaves the flag as it is.
  dev.silent = 0;
  dev.regs[0x0A00] = 2;
  EXPECT_EQ(cam->ReadCCP(&v), EVLIB_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(cam->mControlValid, 0);
  EXPECT_EQ(cam->SendReadCCP(), EVLIB_OK);
  EXPECT_EQ(sock->sentCount(), 5u);
}

TEST_F(ControlTest, OneLostAnswerIsRetriedWithTheSameId) {
  dev.silent = 1;
  dev.regs[0x10] = 77;
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x10, &v), EVLIB_OK);
  EXPECT_EQ(v, 77);
  auto sent = sock->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], sent[1]);
  EXPECT_EQ(cam->mControlValid, 1);
}

// The answers skipped carry other data than the device's own, so taking one
// shows in the value read.
TEST_F(ControlTest, StaleAndForeignAnswersAreSkipped) {
  struct Case {
    const char* name;
    bool stale, foreign;
  } cases[] = {{"stale id first", true, false}, {"foreign sender first", false, true}, {"both", true, true}};
  for (const Case& c : cases) {
    dev.staleFirst = c.stale;
    dev.foreignFirst = c.foreign;
    dev.regs[0x20] = 0x1234;
    int v = 0;
    size_t before = sock->sentCount();
    EXPECT_EQ(cam->ReadRegister(0x20, &v), EVLIB_OK) << c.name;
    EXPECT_EQ(v, 0x1234) << c.name;
    EXPECT_EQ(sock->sentCount(), before + 1) << c.name;
  }
}

TEST_F(ControlTest, ForeignTrafficDoesNotLengthenTheTransaction) {
  dev.silent = 100;
  cam->setControlChannelRetransmissionCount(0);
  // A datagram from another sender every 10 ms for half a second.
  for (int i = 0; i < 50; ++i) sock->deliver({0, 0, 0, 0x81, 0, 0, 0, 1}, ip("169.254.10.99"), 3956, 10 * i);
  Clock::time_point start = Clock::now();
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x10, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_LT(msSince(start), 450);  // well before the foreign traffic ends
}

TEST_F(ControlTest, PendingAckMovesTheDeadline) {
  // 40 ms control time-out; the device announces 150 ms and answers at 100 ms.
  dev.pendingMs = 150;
  dev.delayMs = 100;
  dev.regs[0x30] = 9;
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x30, &v), EVLIB_OK);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(sock->sentCount(), 1u);
  int t = 0;
  sock->getReadTimeout(&t);
  EXPECT_EQ(t, 40);  // the socket's time-out is back
  EXPECT_EQ(cam->WriteRegister(0x30, 10, nullptr), EVLIB_OK);
  EXPECT_EQ(sock->sentCount(), 2u);
}

TEST_F(ControlTest, PendingAckExtensionsAreCapped) {
  EvisionCamera::sMaxPendingExtensionMs = 200;
  dev.pendingMs = 60;
  dev.pendingRepeat = 100;  // keeps asking for more time, never answers
  Clock::time_point start = Clock::now();
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x30, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  long long took = msSince(start);
  EXPECT_GE(took, 190);
  EXPECT_LT(took, 1000);
  EXPECT_EQ(sock->sentCount(), 1u);
  EXPECT_EQ(cam->mControlValid, 0);
}

TEST_F(ControlTest, PendingAckCapHoldsAcrossRetransmissions) {
  // One PENDING_ACK per command, then silence: each wait stays under the cap
  // on its own, but the second command's extension passes the cap counted
  // from the first PENDING_ACK, so no third command goes out.
  EvisionCamera::sMaxPendingExtensionMs = 200;
  dev.pendingMs = 150;
  dev.delayMs = 60000;  // the real answer never comes in time
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x30, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(sock->sentCount(), 2u);
  EXPECT_EQ(cam->mControlValid, 0);
}

TEST_F(ControlTest, DeviceThatOnlyAsksForMoreTimeLosesTheChannel) {
  // PENDING_ACK every 500 ms for 100 s and never an answer, whatever the
  // first transaction is: it ends at the cap, and the channel is lost.
  struct Case {
    const char* name;
    std::function<int(EvisionCamera&)> first;
  } cases[] = {
      {"ReadCCP", [](EvisionCamera& c) { int v = 0; return c.ReadCCP(&v); }},
      {"WriteRegister", [](EvisionCamera& c) { return c.WriteRegister(0x0A00, 2, nullptr); }},
      {"ReadMem", [](EvisionCamera& c) { int w[4]; int n = 4; return c.ReadMem(0x200, w, &n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    std::unique_ptr<EvisionCamera> rec(makeRecord());
    FakeSocket* s = created().back();
    FakeDevice stalling;
    stalling.pendingMs = 500;
    stalling.pendingRepeat = 200;
    stalling.attach(*s);
    rec->SetControlChannelTimeout(40);

    EXPECT_EQ(c.first(*rec), EVLIB_ERROR_RECEIVE_TIMEOUT);
    EXPECT_EQ(time.elapsed(), static_cast<uint32_t>(EvisionCamera::kMaxPendingExtensionMs));
    EXPECT_EQ(s->sentCount(), 1u);  // no resending to a device that is not finishing
    EXPECT_EQ(rec->mControlValid, 0);

    // Every checked operation now answers at once.
    int v = 0;
    EXPECT_EQ(rec->ReadRegister(0x0004, &v), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
    EXPECT_EQ(rec->WriteCCP(2), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
    EXPECT_EQ(s->sentCount(), 1u);

    // ReadCCP still goes out, but more PENDING_ACKs count as no answer: it
    // ends like any unanswered transaction, three tries of 40 ms.
    const uint32_t before = time.elapsed();
    EXPECT_EQ(rec->ReadCCP(&v), EVLIB_ERROR_RECEIVE_TIMEOUT);
    EXPECT_EQ(time.elapsed() - before, 120u);
    EXPECT_EQ(s->sentCount(), 4u);
    EXPECT_EQ(rec->mControlValid, 0);

    // Once the device answers again, its PENDING_ACKs count again.
    stalling.pendingMs = -1;
    stalling.regs[0x0A00] = 0;
    EXPECT_EQ(rec->ReadCCP(&v), EVLIB_OK);
    rec->mControlValid = 1;  // as a camera's open does after a good ReadCCP
    stalling.pendingMs = 150;
    stalling.pendingRepeat = 0;
    stalling.delayMs = 100;
    stalling.regs[0x30] = 7;
    EXPECT_EQ(rec->ReadRegister(0x30, &v), EVLIB_OK);
    EXPECT_EQ(v, 7);
  }
}

TEST_F(ControlTest, DeviceStatusPassesThrough) {
  dev.status = 0x8006;
  EXPECT_EQ(cam->WriteRegister(0x0A00, 2, nullptr), GEV_STATUS_ACCESS_DENIED);
  EXPECT_EQ(cam->WriteCCP(2), GEV_STATUS_ACCESS_DENIED);
  EXPECT_EQ(cam->mCCPValue, 0u);
  EXPECT_EQ(cam->mControlValid, 1);
}

TEST_F(ControlTest, ReadMemLimits) {
  for (uint32_t i = 0; i < 600; ++i) dev.mem[0x1000 + i] = static_cast<uint8_t>(i);
  std::vector<int> words(140, 0);
  int count = 134;
  EXPECT_EQ(cam->ReadMem(0x1000, words.data(), &count), EVLIB_OK);
  EXPECT_EQ(count, 134);
  EXPECT_EQ(sock->sentCount(), 1u);
  EXPECT_EQ(static_cast<unsigned int>(words[0]), 0x00010203u);
  EXPECT_EQ(static_cast<unsigned int>(words[133]), 0x14151617u);

  struct Case {
    const char* name;
    int address, count;
  } refused[] = {{"135 words", 0x1000, 135}, {"unaligned", 0x1002, 1}, {"zero words", 0x1000, 0}};
  for (const Case& c : refused) {
    count = c.count;
    EXPECT_EQ(cam->ReadMem(c.address, words.data(), &count), EVLIB_ERROR_INVALID_VALUE) << c.name;
  }
  EXPECT_EQ(sock->sentCount(), 1u);

  dev.shortMemWords = 3;
  count = 4;
  EXPECT_EQ(cam->ReadMem(0x1000, words.data(), &count), EVLIB_ERROR_UNEXPECTED_PACKET);
  EXPECT_EQ(count, 4);
  dev.shortMemWords = 0;
  int one = 0;
  EXPECT_EQ(cam->ReadMem(0x1000, &one), EVLIB_ERROR_ALLOCATION);
}

TEST_F(ControlTest, RegisterSets) {
  std::vector<int> addr(148), vals(148);
  for (int i = 0; i < 148; ++i) {
    addr[i] = 0x100 + 4 * i;
    vals[i] = i;
  }
  EXPECT_EQ(cam->WriteRegisterSet(addr.data(), vals.data(), 73), EVLIB_OK);
  EXPECT_EQ(sock->sent().back().size(), 592u);
  EXPECT_EQ(cam->WriteRegisterSet(addr.data(), vals.data(), 74), EVLIB_ERROR_INVALID_VALUE);
  std::vector<int> out(148, -1);
  EXPECT_EQ(cam->ReadRegisterSet(addr.data(), out.data(), 147), EVLIB_OK);
  EXPECT_EQ(sock->sent().back().size(), 596u);
  EXPECT_EQ(out[72], 72);
  EXPECT_EQ(out[73], 0);
  EXPECT_EQ(cam->ReadRegisterSet(addr.data(), out.data(), 148), EVLIB_ERROR_INVALID_VALUE);
  // An acknowledge holding fewer values than asked is a failure.
  dev.shortRegs = 2;
  EXPECT_EQ(cam->ReadRegisterSet(addr.data(), out.data(), 3), EVLIB_ERROR_UNEXPECTED_PACKET);
  EXPECT_EQ(sock->sentCount(), 3u);
}

TEST_F(ControlTest, WriteMemWithoutAck) {
  cam->mContactCounter = 3;
  int words[2] = {1, 2};
  EXPECT_EQ(cam->WriteMem(0xA02C, words, 2, false), EVLIB_OK);
  EXPECT_EQ(cam->mContactCounter, 3u);
  EXPECT_EQ(sock->sent().back()[1], 0x00);
  EXPECT_EQ(dev.mem[0xA02F], 1);
  EXPECT_EQ(cam->WriteMem(0xA02C, 5), EVLIB_OK);
  EXPECT_EQ(cam->mContactCounter, 0u);
  std::vector<int> many(135, 0);
  EXPECT_EQ(cam->WriteMem(0, many.data(), 135, true), EVLIB_ERROR_INVALID_VALUE);
}

TEST_F(ControlTest, PrivilegeTakenAndGivenBack) {
  EXPECT_EQ(cam->WriteCCP(2), EVLIB_OK);
  EXPECT_EQ(cam->mCCPValue, 2u);
  EXPECT_EQ(dev.regs[0x0A00], 2u);
  cam->mOpenCount = 3;
  cam->Release();
  EXPECT_EQ(cam->mOpenCount, 0u);
  Bytes last = sock->sent().back();
  ASSERT_EQ(last.size(), 16u);
  EXPECT_EQ(be16(last, 2), 0x0082);
  EXPECT_EQ(be32(last, 8), 0x0A00u);
  EXPECT_EQ(be32(last, 12), 0u);
  size_t n = sock->sentCount();
  cam->Release();
  EXPECT_EQ(sock->sentCount(), n);
}

TEST_F(ControlTest, HeartbeatAndResendAreUnacknowledged) {
  EXPECT_EQ(cam->SendReadCCP(), EVLIB_OK);
  Bytes hb = sock->sent().back();
  EXPECT_EQ(hb.size(), 12u);
  EXPECT_EQ(hb[1], 0x00);
  EXPECT_EQ(be32(hb, 8), 0x0A00u);
  EXPECT_EQ(cam->PacketResend(0, 0x1234, 7, 9), EVLIB_OK);
  Bytes rs = sock->sent().back();
  ASSERT_EQ(rs.size(), 20u);
  EXPECT_EQ(be16(rs, 2), 0x0040);
  EXPECT_EQ(be16(rs, 10), 0x1234);
  EXPECT_EQ(be32(rs, 12), 7u);
  EXPECT_EQ(be32(rs, 16), 9u);
}

TEST_F(ControlTest, ForceIPAcceptsTheAssignedAddress) {
  // The answer may come from the address just assigned.
  dev.address = ip("169.254.20.5");
  unsigned char mac[6] = {2, 0xE7, 0xCA, 0, 0, 1};
  EXPECT_EQ(cam->SendForceIP(mac, "169.254.20.5", "255.255.0.0", "0.0.0.0"), EVLIB_OK);
  dev.address = ip("169.254.20.6");
  EXPECT_EQ(cam->SendForceIP(mac, "169.254.20.5", "255.255.0.0", "0.0.0.0"), EVLIB_ERROR_RECEIVE_TIMEOUT);
}

TEST_F(ControlTest, SettingsRanges) {
  EXPECT_EQ(cam->SetControlChannelTimeout(1), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->SetControlChannelTimeout(60), EVLIB_OK);
  EXPECT_EQ(cam->mControlTimeout, 60u);
  EXPECT_EQ(cam->setControlChannelRetransmissionCount(101), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->SetMtu(575), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->SetMtu(16383), EVLIB_OK);
  EXPECT_EQ(cam->SetStreamChannelTimeout(60001), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->setPort(0), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->setPort(32768), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(cam->setPort(4000), EVLIB_OK);
  EXPECT_EQ(sock->mPartnerPort, 4000);
  char* t = nullptr;
  EXPECT_EQ(cam->GetModelName(&t), EVLIB_ERROR_ACK_NOT_INITIALIZED);
  unsigned int a = 0;
  cam->GetLocalIPAddress(&a);
  EXPECT_EQ(a, ip("169.254.10.1"));
}

TEST(ControlConstruction, ReadsCapabilityAndBindsToApplicationPort) {
  FakeNetwork net;
  int savedBind = EvLib::mWithBind;
  EvLib::mWithBind = 1;
  // The device answers from the first datagram on: attach before the
  // constructor's reads through a factory that wires the device up.
  static FakeDevice dev;
  dev.regs[0x0934] = 1u << 27;
  dev.regs[0x0A04] = 0x0001C350;  // port 50000 in the low 16 bits
  SocketFabric::m_factoryOverride = [](const char* p, unsigned short port, int* r) -> CommonSocketInterface* {
    auto* s = static_cast<FakeSocket*>(fakeFactory(p, port, r));
    dev.attach(*s);
    return s;
  };
  int res = 0;
  EvisionCamera cam("169.254.10.2", "255.255.0.0", "0.0.0.0", 0, "veth0", "169.254.10.1", "169.254.255.255",
                    3956, nullptr, &res);
  EXPECT_EQ(res, EVLIB_OK);
  ASSERT_EQ(created().size(), 1u);
  EXPECT_EQ(created()[0]->sentCount(), 2u);
  ASSERT_FALSE(created()[0]->mBinds.empty());
  EXPECT_EQ(created()[0]->mBinds[0], 50000);
  EXPECT_EQ(cam.mHeartbeatTimeout, 3000u);
  EvLib::mWithBind = savedBind;
}

// --- MTU probe -----------------------------------------------------------------

namespace {
// Answers SCPS writes with bit 31 by sending a test packet of the written size
// less 28 bytes to the probe socket, when the path carries it.
void wireTestPackets(FakeDevice&, FakeSocket& control, int pathMtu, unsigned int sender) {
  auto inner = control.onSend;
  control.onSend = [inner, pathMtu, sender](FakeSocket& s, const Bytes& c) {
    inner(s, c);
    if (be16(c, 2) == 0x0082 && be32(c, 8) == 0x0D04 && (be32(c, 12) & 0x80000000u)) {
      int v = static_cast<int>(be32(c, 12) & 0xFFFF);
      if (v <= pathMtu && created().size() > 1) created().back()->deliver(Bytes(static_cast<size_t>(v - 28), 0), sender, 20202);
    }
  };
}
}  // namespace

TEST_F(ControlTest, MtuProbe) {
  struct Case {
    const char* name;
    int path;
    bool foreign;
    int expect;
  } cases[] = {
      {"1500-byte path", 1500, false, 1500},
      {"4000-byte path", 4000, false, 3000},
      {"jumbo path", 9000, false, 9000},
      {"nothing arrives", 0, false, 576},
      {"test packets from another sender", 9000, true, 576},
  };
  for (const Case& c : cases) {
    dev.regs[0x0D04] = 0x000005DC;
    dev.regs[0x0D18] = ip("169.254.99.99");
    dev.regs[0x0D00] = 0;
    auto base = sock->onSend;
    wireTestPackets(dev, *sock, c.path, c.foreign ? ip("169.254.10.77") : dev.address);
    int size = 0;
    EXPECT_EQ(cam->detectPossibleMTU(&size), EVLIB_OK) << c.name;
    EXPECT_EQ(size, c.expect) << c.name;
    EXPECT_EQ(dev.regs[0x0D04], 0x400005DCu) << c.name;
    EXPECT_EQ(dev.regs[0x0D18], ip("169.254.99.99")) << c.name;
    EXPECT_EQ(dev.regs[0x0D00], 0u) << c.name;
    sock->onSend = base;
  }
}

TEST_F(ControlTest, MtuProbeStepsEndUnderAFloodOfShortDatagrams) {
  // After every test-packet request the device also sends a 100-byte
  // datagram every 20 ms for 10 s: each step still ends 200 ms after its start.
  struct Case {
    const char* name;
    int path;
    int expect;
    uint32_t steps;  // test-packet requests made
  } cases[] = {
      {"nothing else arrives", 0, 576, 1},
      {"1500-byte path", 1500, 1500, 2},
      {"jumbo path", 9000, 9000, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    sock->virtualClock = &time.clock;
    auto base = sock->onSend;
    wireTestPackets(dev, *sock, c.path, dev.address);
    auto withTestPackets = sock->onSend;
    uint32_t requests = 0;
    sock->onSend = [&](FakeSocket& s, const Bytes& cmd) {
      withTestPackets(s, cmd);
      if (be16(cmd, 2) == 0x0082 && be32(cmd, 8) == 0x0D04 && (be32(cmd, 12) & 0x80000000u)) {
        ++requests;
        for (int i = 1; i <= 500; ++i) created().back()->deliver(Bytes(100, 0), dev.address, 20202, 20 * i);
      }
    };
    const uint32_t start = time.elapsed();
    int size = 0;
    EXPECT_EQ(cam->detectPossibleMTU(&size), EVLIB_OK);
    EXPECT_EQ(size, c.expect);
    EXPECT_EQ(requests, c.steps);
    EXPECT_LE(time.elapsed() - start, 200u * c.steps);
    sock->onSend = base;
    sock->virtualClock = nullptr;
  }
}
