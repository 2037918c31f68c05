// Discovery logic over scripted sockets and hand-made adapters: replies are
// taken only from the address contacted, duplicates are dropped, and the
// broadcast fallback marks the control channel not valid. No network.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvisionCamera.h"
#include "fake_socket.h"

using namespace faketest;

namespace {

struct Device {
  unsigned char mac[6];
  bool answersUnicast = true;
  unsigned int mask = 0xFFFFFF00u;
  unsigned int registerIp = 0;  // what its current-IP register says (0: its address)
  int ignoreDiscovery = 0;      // discovery commands (unicast or broadcast) to pass over first
  int repeatEveryMs = 0;        // > 0: the broadcast acknowledge again at this interval, for 60 s
  int idOffset = 0;             // added to the request id it answers with
};
std::map<unsigned int, Device> gDevices;
// A stranger that answers every unicast discovery before the device does.
unsigned int gInterloper = 0;

Bytes discoveryAck(uint16_t id, const Device& d, unsigned int address) {
  Bytes b = ackHeader(0, 0x0003, 248, id);
  b.resize(256, 0);
  b[9] = 2;  // version 2.0: the full form
  std::memcpy(&b[18], d.mac, 6);
  for (int i = 0; i < 4; ++i) {
    b[44 + i] = static_cast<unsigned char>(address >> (24 - 8 * i));
    b[60 + i] = static_cast<unsigned char>(d.mask >> (24 - 8 * i));
  }
  std::memcpy(&b[112], "Model", 5);
  return b;
}

void respond(FakeSocket& s, const Bytes& c) {
  if (c.size() < 8) return;
  uint16_t code = be16(c, 2), id = be16(c, 6);
  if (code == 0x0002) {
    if (c[1] & 0x10) {  // broadcast: everyone answers
      for (auto& [addr, dev] : gDevices) {
        if (dev.ignoreDiscovery > 0) {
          --dev.ignoreDiscovery;
          continue;
        }
        const Bytes ack = discoveryAck(static_cast<uint16_t>(id + dev.idOffset), dev, addr);
        s.deliver(ack, addr, 3956);
        for (int at = dev.repeatEveryMs; dev.repeatEveryMs > 0 && at <= 60000; at += dev.repeatEveryMs)
          s.deliver(ack, addr, 3956, at);
      }
      return;
    }
    auto it = gDevices.find(s.mPartner);
    if (it != gDevices.end() && it->second.ignoreDiscovery > 0) {
      --it->second.ignoreDiscovery;
      return;
    }
    if (gInterloper) {
      Device other{{0x02, 0xE7, 0xCA, 9, 9, 9}};
      s.deliver(discoveryAck(id, other, gInterloper), gInterloper, 3956);
    }
    if (it != gDevices.end() && it->second.answersUnicast) s.deliver(discoveryAck(id, it->second, it->first), it->first, 3956);
    return;
  }
  if (code == 0x0080) {  // the record's reads of its address and mask
    auto it = gDevices.find(s.mPartner);
    if (it == gDevices.end()) return;
    Bytes a = ackHeader(0, 0x0081, 4, id);
    unsigned int current = it->second.registerIp ? it->second.registerIp : it->first;
    put32(a, be32(c, 8) == 0x0024 ? current : it->second.mask);
    s.deliver(a, it->first, 3956);
  }
}

CommonSocketInterface* factory(const char* p, unsigned short port, int* r) {
  auto* s = static_cast<FakeSocket*>(fakeFactory(p, port, r));
  s->onSend = respond;
  return s;
}

class DiscoveryLogic : public ::testing::Test {
protected:
  void SetUp() override {
    SocketFabric::m_factoryOverride = &factory;
    gDevices.clear();
    gInterloper = 0;
    EvLib::mDiscoveryTimeOut = 30;
    EvLib::mDiscoveryRetrys = 2;
    EvLib::m_dfl_ctrl_timeout = 30;
    EvLib::mWithBind = 0;
    EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake0", "169.254.1.1", "255.255.255.0")});
  }
  void TearDown() override {
    EvLib::cleanup();
    EvLib::mWithBind = 1;
    EvLib::mDiscoveryTimeOut = 500;
    EvLib::mDiscoveryRetrys = 3;
    EvLib::m_dfl_ctrl_timeout = 200;
  }
  FakeNetwork net;
};

}  // namespace

TEST_F(DiscoveryLogic, ReplyTakenOnlyFromTheAddressContacted) {
  gDevices[ip("169.254.1.10")] = Device{{0x02, 0xE7, 0xCA, 0, 0, 1}};
  gInterloper = ip("169.254.1.99");
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 1u);  // answered in both passes: listed once
  unsigned char mac[6];
  ASSERT_EQ(EvLib::m_cameras[0]->GetMacAddress(mac), EVLIB_OK);
  EXPECT_EQ(mac[5], 1);  // the device's own answer, not the stranger's
  EXPECT_EQ(EvLib::m_cameras[0]->mControlValid, 1);

  EvisionCamera* found = nullptr;
  ASSERT_EQ(EvLib::findSpecificCamera(ip("169.254.1.10"), &found), EVLIB_OK);
  found->GetMacAddress(mac);
  EXPECT_EQ(mac[5], 1);
  found->releaseRef();
}

TEST_F(DiscoveryLogic, UnansweredReContactFallsBackToBroadcast) {
  Device d{{0x02, 0xE7, 0xCA, 0, 0, 2}};
  d.answersUnicast = false;
  gDevices[ip("169.254.1.20")] = d;
  gInterloper = ip("169.254.1.99");  // its unicast answers must not count
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(EvLib::m_cameras[0]->mControlValid, 0);
}

TEST_F(DiscoveryLogic, MakerFilterAndSubnetCheck) {
  gDevices[ip("169.254.1.30")] = Device{{0x00, 0x11, 0x22, 0, 0, 3}};  // another maker
  Device wide{{0x02, 0xE7, 0xCA, 0, 0, 4}};
  wide.mask = 0xFFFF0000u;  // a wider mask that still holds this adapter
  gDevices[ip("169.254.1.40")] = wide;
  Device elsewhere{{0x02, 0xE7, 0xCA, 0, 0, 5}};
  elsewhere.registerIp = ip("10.0.0.5");  // configured for another network
  gDevices[ip("169.254.1.50")] = elsewhere;
  unsigned int count = 0;
  ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
  ASSERT_EQ(count, 2u);
  for (EvisionCamera* c : EvLib::m_cameras) {
    char* t = nullptr;
    c->GetIPAddress(&t);
    EXPECT_EQ(c->mControlValid, std::string(t) == "169.254.1.40" ? 1 : 0) << t;
  }
  EvisionCamera* found = nullptr;
  EXPECT_EQ(EvLib::findSpecificCamera(ip("169.254.1.30"), &found), EVLIB_ERROR_SYSTEM_CALL);
}

TEST_F(DiscoveryLogic, SilentFallbackLeavesTheDeviceReachableForTheNextTry) {
  // Two adapters: the wanted address lies on the first, which is tried first
  // and then again in list order. The device misses the first unicast and
  // the broadcast after it, then answers: nothing arrived in the fallback,
  // so its control channel still counts as valid.
  EvLib::adapterList()->push_back(new iface_descr(1, "fake1", "169.254.2.1", "255.255.255.0"));
  Device d{{0x02, 0xE7, 0xCA, 0, 0, 6}};
  d.ignoreDiscovery = 2;
  gDevices[ip("169.254.1.60")] = d;
  EvisionCamera* found = nullptr;
  ASSERT_EQ(EvLib::findSpecificCamera(ip("169.254.1.60"), &found), EVLIB_OK);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->mControlValid, 1);
  EXPECT_EQ(found->mAdapterIndex, 0);
  found->releaseRef();
}

TEST_F(DiscoveryLogic, EveryPassEndsOnTimeWhateverArrives) {
  // In virtual time with the usual settings: passes of 500 ms, three of them.
  VirtualTime time;
  EvLib::mDiscoveryTimeOut = 500;
  EvLib::mDiscoveryRetrys = 3;
  struct Case {
    const char* name;
    int repeatEveryMs, idOffset;
    unsigned int listed;
  } cases[] = {
      {"answers once per pass", 0, 0, 1},
      {"repeats its acknowledge every 100 ms", 100, 0, 1},
      {"answers a request id never sent", 0, 1000, 0},
      {"repeats an answer to a request id never sent", 100, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gDevices.clear();
    Device d{{0x02, 0xE7, 0xCA, 0, 0, 7}};
    d.repeatEveryMs = c.repeatEveryMs;
    d.idOffset = c.idOffset;
    gDevices[ip("169.254.1.70")] = d;

    uint32_t start = time.elapsed();
    unsigned int count = 0;
    ASSERT_EQ(EvLib::EnumerateDevices(&count), EVLIB_OK);
    EXPECT_EQ(count, c.listed);
    // Three broadcast passes; a re-contact answered at once.
    EXPECT_EQ(time.elapsed() - start, 1500u);

    // The plug-and-play socket is made on first use, with the time-out then set.
    start = time.elapsed();
    std::vector<EvisionCamera*> pnp;
    ASSERT_EQ(EvLib::EnumerateDevicesPnP(&pnp), EVLIB_OK);
    EXPECT_EQ(time.elapsed() - start, 500u);
    EXPECT_EQ(pnp.size(), c.listed);
    for (EvisionCamera* r : pnp) r->releaseRef();

    start = time.elapsed();
    std::vector<int> addresses;
    ASSERT_EQ(EvLib::getConnectedIPs(&addresses, 2), EVLIB_OK);
    EXPECT_EQ(time.elapsed() - start, 1000u);
    EXPECT_EQ(addresses.size(), c.listed);
    EvLib::cleanup();
    EvLib::setAdapters(new std::vector<iface_descr*>{new iface_descr(0, "fake0", "169.254.1.1", "255.255.255.0")});
  }
}
