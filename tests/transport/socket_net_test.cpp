// The two socket kinds and the socket factory, inside a network namespace
// (sockets are real; nothing here may touch the machine's own network).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "net_common.h"

KORVA_NETNS_GUARD("transport_socket_net_test");

using namespace nettest;

namespace {
using Clock = std::chrono::steady_clock;
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");

std::unique_ptr<CommonSocketInterface> make(const char* partner, unsigned short port) {
  int res = EVLIB_OK;
  return std::unique_ptr<CommonSocketInterface>(SocketFabric::createSocket(partner, port, &res));
}
}  // namespace

TEST(Sockets, FactoryKinds) {
  int res = 12345;
  SocketFabric::m_defaultSocketType = SocketFabric::SOCKET_TYPE_FILTER_STREAM;
  EXPECT_EQ(SocketFabric::createSocket(nullptr, 0, &res), nullptr);
  EXPECT_EQ(res, 12345);
  EXPECT_EQ(SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_FILTER_STREAM), EVLIB_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(SocketFabric::getDefaultSocketType(), SocketFabric::SOCKET_TYPE_FILTER_STREAM);
  EXPECT_EQ(SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_RAW), EVLIB_OK);
  EXPECT_EQ(make(nullptr, 0)->getSocketType(), SocketFabric::SOCKET_TYPE_RAW);
  EXPECT_EQ(SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_FILTER), EVLIB_OK);
  EXPECT_EQ(make(nullptr, 0)->getSocketType(), SocketFabric::SOCKET_TYPE_RAW);
  EXPECT_EQ(SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_BERKELEY), EVLIB_OK);
  auto s = make(nullptr, 0);
  EXPECT_EQ(s->getSocketType(), SocketFabric::SOCKET_TYPE_BERKELEY);
  // The receive buffer obtained is read back (Linux reports twice the size).
  EXPECT_GE(s->getReceiveBufferSize(), EVLIB_SOCKET_RCVBUF);
  // A stream socket asks past the system's limit (permitted in the test's
  // namespace) and reads back what it got.
  int granted = 0;
  EXPECT_EQ(s->setReceiveBufferSize(24 << 20, &granted), EVLIB_OK);
  EXPECT_EQ(granted, 24 << 20);
  // An invalid partner text is an error, not a working socket.
  res = EVLIB_OK;
  EXPECT_EQ(SocketFabric::createSocket("not-an-address", 3956, &res), nullptr);
  EXPECT_EQ(res, EVLIB_ERROR_SYSTEM_CALL);

  // No change of kind while device records exist.
  EvLib::m_cameras.push_back(nullptr);
  EXPECT_EQ(SocketFabric::setDefaultSocketType(SocketFabric::SOCKET_TYPE_RAW), EVLIB_ERROR_CAMERAS_IN_USE);
  EXPECT_EQ(SocketFabric::getDefaultSocketType(), SocketFabric::SOCKET_TYPE_BERKELEY);
  EvLib::m_cameras.clear();
}

TEST(Sockets, BerkeleyBehaviour) {
  auto s = make(nullptr, 3956);
  unsigned char buf[64];
  EXPECT_EQ(s->send(buf + 8, 8, 0), EVLIB_ERROR_SOCKET_NOT_INITIALIZED);
  EXPECT_EQ(s->sendBroadcast("", buf + 8, 8), EVLIB_ERROR_WRONG_ARGUMENT);
  EXPECT_EQ(s->sendBroadcast("camera", buf + 8, 8), EVLIB_ERROR_WRONG_ARGUMENT);
  EXPECT_EQ(s->joinMulticastGroup(0, 0xE0000000u), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(s->joinMulticastGroup(0, 0xF0000000u), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(s->setPartnersIPAddress("nonsense"), EVLIB_ERROR_SYSTEM_CALL);
  EXPECT_EQ(s->setPartnersIPAddress(kLocal.c_str()), EVLIB_OK);
  EXPECT_EQ(s->getPartnersPort(), 3956);
  s->setPartnersPort(4000);
  EXPECT_EQ(s->getPartnersPort(), 3956);  // only the address's port changes

  EXPECT_EQ(s->setReadTimeout(1500), EVLIB_OK);
  int t = 0;
  s->getReadTimeout(&t);
  EXPECT_EQ(t, 1500);
  s->setReadTimeout(120);
  int len = 40;
  Clock::time_point start = Clock::now();
  EXPECT_EQ(s->receive(buf + 28, &len), EVLIB_ERROR_RECEIVE_TIMEOUT);
  EXPECT_EQ(len, 40);
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 110);

  // The port search starts at 50000; after a join, at 60001.
  int res = 0;
  EXPECT_EQ(s->getLocalPort(&res), 0);
  EXPECT_EQ(s->Bind(0, 0), EVLIB_OK);
  EXPECT_EQ(s->getLocalPort(&res), 50000);
  auto second = make(nullptr, 0);
  EXPECT_EQ(second->Bind(0, 0), EVLIB_OK);
  EXPECT_EQ(second->getLocalPort(&res), 50001);
  // A join whose port is taken falls back to the search from 60001.
  auto group = make(kLocal.c_str(), 0);
  EXPECT_EQ(group->joinMulticastGroup(50000, 0xEF010203u), EVLIB_OK);
  EXPECT_EQ(group->getLocalPort(&res), 60001);
  auto top = make(kLocal.c_str(), 0);
  EXPECT_EQ(top->joinMulticastGroup(40000, 0xEFFFFFFFu), EVLIB_OK);
  EXPECT_EQ(top->getLocalPort(&res), 40000);
  // The join binds its port without address reuse: a port another socket
  // holds (even one bound with reuse, as port 3956 is) sends it to the
  // search, whose tries do use reuse and so share 60001 with `group`.
  auto holder = make(nullptr, 0);
  EXPECT_EQ(holder->Bind(3956, 0), EVLIB_OK);
  auto late = make(kLocal.c_str(), 0);
  EXPECT_EQ(late->joinMulticastGroup(3956, 0xEF010204u), EVLIB_OK);
  EXPECT_EQ(late->getLocalPort(&res), 60001);
}

TEST(Sockets, DatagramRoundTripBothKinds) {
  // A datagram from one of our sockets to another, inside the namespace:
  // the receiver sees the bytes, the sender's address and port.
  for (auto kind : {SocketFabric::SOCKET_TYPE_BERKELEY, SocketFabric::SOCKET_TYPE_RAW}) {
    auto receiver = make(nullptr, 0);
    ASSERT_EQ(receiver->Bind(3956, 0), EVLIB_OK);  // raw sends always go to 3956
    SocketFabric::m_defaultSocketType = kind;
    auto sender = make(kLocal.c_str(), 3956);
    SocketFabric::m_defaultSocketType = SocketFabric::SOCKET_TYPE_BERKELEY;
    ASSERT_NE(sender, nullptr);
    unsigned char out[8 + 8] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(sender->send(out + 8, 8, 0), EVLIB_OK);
    // A datagram no IPv4 packet can carry is a failed send; the
    // don't-fragment code belongs to broadcasts only.
    std::vector<unsigned char> big(8 + 70000, 0);
    EXPECT_EQ(sender->send(big.data() + 8, 70000, 0), EVLIB_ERROR_SEND) << kind;
    unsigned char in[28 + 64];
    int len = 64;
    receiver->setReadTimeout(500);
    ASSERT_EQ(receiver->receive(in + 28, &len), EVLIB_OK) << kind;
    EXPECT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(in + 28, out + 8, 8), 0);
    EXPECT_EQ(receiver->lastSourceAddress(), EvLib::ipStringToInt(kLocal.c_str(), nullptr));
    int res = 0;
    EXPECT_EQ(receiver->lastSourcePort(), sender->getLocalPort(&res));
    if (kind == SocketFabric::SOCKET_TYPE_RAW) {
      // The raw kind wrote its UDP header into the headroom.
      EXPECT_EQ(out[2], 0x0F);
      EXPECT_EQ(out[3], 0x74);
      EXPECT_EQ(out[5], 0x10);
      // And answers come back to it through the raw descriptor.
      receiver->setPartnersIPAddress(kLocal.c_str());
      receiver->setPartnersPort(sender->getLocalPort(&res));
      unsigned char back[8 + 4] = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9};
      ASSERT_EQ(receiver->send(back + 8, 4, 0), EVLIB_OK);
      sender->setReadTimeout(500);
      len = 64;
      ASSERT_EQ(sender->receive(in + 28, &len), EVLIB_OK);
      EXPECT_EQ(len, 4);
      EXPECT_EQ(in[28], 9);
      // A datagram longer than the buffer is cut to it: the length is what
      // was read, not what the IP header claims.
      unsigned char longer[8 + 8] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
      ASSERT_EQ(receiver->send(longer + 8, 8, 0), EVLIB_OK);
      len = 4;
      ASSERT_EQ(sender->receive(in + 28, &len), EVLIB_OK);
      EXPECT_EQ(len, 4);
      EXPECT_EQ(in[31], 4);
    }
  }
}

// The action port shares 3956 only with sockets that allow address reuse;
// one bound without it makes the port's creation fail, and once it is gone
// the next creation succeeds.
TEST(Sockets, ActionPortReportsAFailedBind) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(3956);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(EvLib::createActionPort(), EVLIB_ERROR_SYSTEM_CALL);
  EXPECT_EQ(EvLib::m_command_receice_sock, nullptr);
  ::close(fd);
  EXPECT_EQ(EvLib::createActionPort(), EVLIB_OK);
  ASSERT_NE(EvLib::m_command_receice_sock, nullptr);
  int res = 0;
  EXPECT_EQ(EvLib::m_command_receice_sock->getLocalPort(&res), 3956);
  EXPECT_EQ(EvLib::releaseActionPort(), EVLIB_OK);
}

TEST(Adapters, DetectedFromTheNamespace) {
  EvLib::detectAvailableAdapters();
  std::vector<iface_descr*>* list = nullptr;
  int n = 0;
  ASSERT_EQ(EvLib::getConfiguredAdapters(&list, &n), EVLIB_OK);
  bool bridge = false;
  for (iface_descr* a : *list) {
    if (std::string(a->ip) == kLocal) {
      bridge = true;
      EXPECT_STREQ(a->mask, "255.255.255.0");
      EXPECT_STREQ(a->broadcast, "169.254.1.255");
      EXPECT_TRUE(a->enabled);
      EXPECT_GT(a->systemIndex(), 0);
    }
    if (std::string(a->ip) == "127.0.0.1") {
      EXPECT_STREQ(a->broadcast, "127.255.255.255");
    }
  }
  EXPECT_TRUE(bridge);
  EvLib::cleanup();
}
