// ForceIP by broadcast and action commands over scripted sockets and
// hand-made adapters. No network.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvisionCamera.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

// Every socket the factory makes answers through this function.
std::function<void(FakeSocket&, const Bytes&)> gResponder;
// Everything sent on any socket (sockets may be gone when the test looks).
std::vector<Bytes> gSent;
// What Bind answers on every socket made from now on.
int gBindResult = EVLIB_OK;

CommonSocketInterface* respondingFactory(const char* p, unsigned short port, int* r) {
  auto* s = static_cast<FakeSocket*>(fakeFactory(p, port, r));
  s->bindResult = gBindResult;
  s->onSend = [](FakeSocket& sock, const Bytes& b) {
    gSent.push_back(b);
    if (gResponder) gResponder(sock, b);
  };
  return s;
}

class Actions : public ::testing::Test {
protected:
  void SetUp() override {
    SocketFabric::m_factoryOverride = &respondingFactory;
    gSent.clear();
    EvLib::m_dfl_ctrl_timeout = 20;
    EvLib::mDiscoveryTimeOut = 20;
    EvLib::mWithBind = 0;
    EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake0", "169.254.1.1", "255.255.255.0"),
                                                      new iface_descr(1, "fake1", "169.254.2.1", "255.255.255.0")});
  }
  void TearDown() override {
    gResponder = nullptr;
    gBindResult = EVLIB_OK;
    EvLib::cleanup();
    EvLib::mWithBind = 1;
  }
  static size_t sentWithCode(uint16_t code) {
    size_t n = 0;
    for (const Bytes& b : gSent)
      if (b.size() >= 8 && be16(b, 2) == code) ++n;
    return n;
  }
  FakeNetwork net;
};

Bytes forceAck(uint16_t status, uint16_t id) { return ackHeader(status, 0x0005, 0, id); }

}  // namespace

TEST_F(Actions, ForceIPAdapterChoiceAndSilence) {
  unsigned char mac[6] = {2, 0xE7, 0xCA, 0, 0, 9};
  EXPECT_EQ(EvLib::SendForceIP(5, mac, "169.254.1.50", "255.255.255.0", "0.0.0.0"), EVLIB_ERROR_UNEXPECTED_PACKET);
  EXPECT_EQ(sentWithCode(0x0004), 0u);
  EXPECT_EQ(EvLib::SendForceIP(1, mac, "169.254.2.50", "255.255.255.0", "0.0.0.0"), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(sentWithCode(0x0004), 3u);
  // Every adapter: three tries each.
  EXPECT_EQ(EvLib::SendForceIP(mac, "169.254.2.50", "255.255.255.0", "0.0.0.0"), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(sentWithCode(0x0004), 9u);
}

TEST_F(Actions, ForceIPAnswers) {
  unsigned char mac[6] = {2, 0xE7, 0xCA, 0, 0, 9};
  struct Case {
    const char* name;
    uint16_t firstId;  // the request id counter before the call
    uint16_t status;
    int result;
  } cases[] = {
      {"success", 100, 0, EVLIB_OK},
      {"device status", 200, 0x8006, GEV_STATUS_ACCESS_DENIED},
      {"id above 0x8000", 0x8100, 0, EVLIB_OK},
  };
  for (const Case& c : cases) {
    EvLib::m_requ_id = c.firstId;
    gResponder = [&c](FakeSocket& s, const Bytes& cmd) {
      uint16_t id = be16(cmd, 6);
      s.deliver(forceAck(0, static_cast<uint16_t>(id + 1)), ip("169.254.1.77"), 3956);  // another request's
      s.deliver(forceAck(c.status, id), ip("169.254.1.50"), 3956);
    };
    EXPECT_EQ(EvLib::SendForceIP(0, mac, "169.254.1.50", "255.255.255.0", "0.0.0.0"), c.result) << c.name;
  }
}

TEST_F(Actions, SendActionWithoutAcknowledge) {
  size_t before = sentWithCode(0x0100);
  int count = 0;
  EXPECT_EQ(EvLib::SendAction(0, 1, 0xFFFFFFFF, false, nullptr, &count), EVLIB_OK);
  EXPECT_EQ(sentWithCode(0x0100) - before, 2u);  // once per adapter
  EXPECT_EQ(sentWithCode(0x00E0), 2u);
  uint32_t list[2] = {htonl(ip("169.254.1.10")), htonl(ip("169.254.1.11"))};
  count = 2;
  EXPECT_EQ(EvLib::SendAction(0, 1, 0xFFFFFFFF, false, list, &count), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(count, 2);
  // The maker's action carries device key, 0, group key, group mask.
  for (const Bytes& b : gSent)
    if (be16(b, 2) == 0x00E0) {
      EXPECT_EQ(b.size(), 24u);
      EXPECT_EQ(be32(b, 12), 0u);
      EXPECT_EQ(be32(b, 16), 1u);
    }
}

TEST_F(Actions, SendActionCollectsAcknowledges) {
  EvLib::action_req_id = 0x8000;  // ids at and above 0x8000 match too
  gResponder = [](FakeSocket& s, const Bytes& cmd) {
    if (be16(cmd, 2) != 0x0100 || !(cmd[1] & 1)) return;
    uint16_t id = be16(cmd, 6);
    s.deliver(ackHeader(0, 0x0101, 0, static_cast<uint16_t>(id - 1)), ip("169.254.1.10"), 3956);  // stale
    s.deliver(ackHeader(0, 0x0101, 0, id), ip("169.254.1.10"), 3956);
    s.deliver(ackHeader(0, 0x0101, 0, id), ip("169.254.1.11"), 3956);
  };
  uint32_t list[2] = {htonl(ip("169.254.1.10")), htonl(ip("169.254.1.11"))};
  int count = 2;
  EXPECT_EQ(EvLib::SendAction(0, 1, 0xFFFFFFFF, true, list, &count), EVLIB_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sentWithCode(0x0100), 1u);  // the second adapter's network holds nobody

  // One device stays silent: three sends on its adapter, its address stays.
  gResponder = [](FakeSocket& s, const Bytes& cmd) {
    if (be16(cmd, 2) == 0x0100) s.deliver(ackHeader(0, 0x0101, 0, be16(cmd, 6)), ip("169.254.2.10"), 3956);
  };
  uint32_t two[2] = {htonl(ip("169.254.2.10")), htonl(ip("169.254.2.20"))};
  count = 2;
  size_t before = sentWithCode(0x0100);
  EXPECT_EQ(EvLib::SendAction(0, 1, 0xFFFFFFFF, true, two, &count), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(two[0], htonl(ip("169.254.2.20")));
  EXPECT_EQ(sentWithCode(0x0100) - before, 3u);
}

TEST_F(Actions, ReceiveAction) {
  ASSERT_EQ(EvLib::createActionPort(), EVLIB_OK);
  FakeSocket* port = created().back();
  ASSERT_FALSE(port->mBinds.empty());
  EXPECT_EQ(port->mBinds[0], 3956);
  // A register read on the port is passed over until the deadline.
  Bytes readreg = {0x42, 1, 0, 0x80, 0, 4, 0, 9, 0, 0, 0, 0};
  port->deliver(readreg, ip("169.254.1.10"), 50000);
  unsigned short id = 0;
  unsigned int src = 0, key = 0, mask = 0;
  EXPECT_EQ(EvLib::ReceiveAction(50, &id, &src, &key, &mask), EVLIB_ERROR_RECEIVE_TIMEOUT);
  // A short action command is not read past its end.
  port->deliver(Bytes{0x42, 1, 0x01, 0x00, 0, 12, 0, 7, 0, 0, 0, 0}, ip("169.254.1.10"), 50000);
  Bytes action = {0x42, 0x01, 0x01, 0x00, 0x00, 0x0C, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 5, 0xFF, 0, 0, 1};
  port->deliver(action, ip("169.254.1.10"), 50000);
  EXPECT_EQ(EvLib::ReceiveAction(200, &id, &src, &key, &mask), EVLIB_OK);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(src, ip("169.254.1.10"));
  EXPECT_EQ(key, 5u);
  EXPECT_EQ(mask, 0xFF000001u);
  EXPECT_EQ(port->sentCount(), 0u);  // never acknowledged
  EXPECT_EQ(EvLib::releaseActionPort(), EVLIB_OK);
  EXPECT_EQ(EvLib::m_command_receice_sock, nullptr);
}

// The action port must really hold 3956: a failed bind is reported, leaves no
// port behind, and the next call tries again.
TEST_F(Actions, ActionPortBindFailure) {
  struct Case {
    const char* name;
    int bind;
  } cases[] = {
      {"port held by another program", EVLIB_ERROR_SYSTEM_CALL},
      {"address reuse refused", EVLIB_ERROR_SOCKET_OPTION},
  };
  Bytes action = {0x42, 0x01, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x21, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gBindResult = c.bind;
    const size_t before = created().size();
    EXPECT_EQ(EvLib::createActionPort(), c.bind);
    EXPECT_EQ(EvLib::m_command_receice_sock, nullptr);
    EXPECT_EQ(created().size(), before + 1);  // made, refused, deleted
    // The action thread's receive answers the failure, not a time-out, and
    // tries the port again on every call.
    unsigned short id = 0;
    unsigned int src = 0, key = 0, mask = 0;
    EXPECT_EQ(EvLib::ReceiveAction(20, &id, &src, &key, &mask), c.bind);
    EXPECT_EQ(created().size(), before + 2);
    EXPECT_EQ(EvLib::m_command_receice_sock, nullptr);
    // Once the port is free the next call opens it.
    gBindResult = EVLIB_OK;
    ASSERT_EQ(EvLib::createActionPort(), EVLIB_OK);
    ASSERT_NE(EvLib::m_command_receice_sock, nullptr);
    EXPECT_EQ(created().back()->mBinds, std::vector<unsigned short>{3956});
    created().back()->deliver(action, ip("169.254.1.10"), 50000);
    EXPECT_EQ(EvLib::ReceiveAction(200, &id, &src, &key, &mask), EVLIB_OK);
    EXPECT_EQ(id, 0x21);
    EXPECT_EQ(EvLib::releaseActionPort(), EVLIB_OK);
  }
}

// The system rebuilds the adapter list (its interfaces feature) under its
// discovery lock while ForceIP, action commands and the action port use the
// list without that lock. Each operation below sees the list replaced at its
// first send and goes on with the adapters it started with.
TEST_F(Actions, AdapterListReplacedDuringAnOperation) {
  struct Case {
    const char* name;
    uint16_t code;  // command whose first send replaces the list
    size_t sends;   // commands of that code the operation sends
    std::function<int()> run;
    int result;
  } cases[] = {
      {"action without acknowledge", 0x0100, 2,
       [] {
         int n = 0;
         return EvLib::SendAction(0, 1, 0xFFFFFFFF, false, nullptr, &n);
       },
       EVLIB_OK},
      {"action with acknowledge, nobody answers", 0x0100, 6,
       [] {
         uint32_t list[2] = {htonl(ip("169.254.1.10")), htonl(ip("169.254.2.10"))};
         int n = 2;
         return EvLib::SendAction(0, 1, 0xFFFFFFFF, true, list, &n);
       },
       EVLIB_ERROR_RECEIVE_TIMEOUT},
      {"ForceIP on every adapter, nobody answers", 0x0004, 6,
       [] {
         unsigned char mac[6] = {2, 0xE7, 0xCA, 0, 0, 9};
         return EvLib::SendForceIP(mac, "169.254.2.50", "255.255.255.0", "0.0.0.0");
       },
       EVLIB_ERROR_RECEIVE_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake0", "169.254.1.1", "255.255.255.0"),
                                                     new iface_descr(1, "fake1", "169.254.2.1", "255.255.255.0")});
    const EvLib::AdapterList* started = EvLib::adapterList().get();
    bool replaced = false;
    gResponder = [&](FakeSocket&, const Bytes& cmd) {
      if (replaced || be16(cmd, 2) != c.code) return;
      replaced = true;
      EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake9", "169.254.9.1", "255.255.255.0")});
    };
    const size_t before = sentWithCode(c.code);
    EXPECT_EQ(c.run(), c.result);
    EXPECT_TRUE(replaced);
    EXPECT_NE(EvLib::adapterList().get(), started);
    EXPECT_EQ(sentWithCode(c.code) - before, c.sends);
    gResponder = nullptr;
  }
}

// The action thread waits on the port while the list is rebuilt again and
// again on another thread.
TEST_F(Actions, ActionPortWhileTheListIsRebuilt) {
  ASSERT_EQ(EvLib::createActionPort(), EVLIB_OK);
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int i = 0; i < 50; ++i) {
      unsigned short id = 0;
      unsigned int src = 0, key = 0, mask = 0;
      EXPECT_EQ(EvLib::ReceiveAction(1, &id, &src, &key, &mask), EVLIB_ERROR_RECEIVE_TIMEOUT);
    }
    done = true;
  });
  for (int i = 0; i < 1000000 && !done.load(); ++i)
    EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake0", "169.254.1.1", "255.255.255.0")});
  receiver.join();
  EXPECT_EQ(EvLib::releaseActionPort(), EVLIB_OK);
}
