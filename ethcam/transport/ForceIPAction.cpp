// ForceIP by broadcast and action commands: operations on devices that need
// no device record.
#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/ByteIO.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/GvcpPackets.h"
#include "ethcam/transport/Sockets.h"

namespace {

// Room for one received datagram; receive() is told this many bytes and reports in len how many
// arrived.
constexpr int kReplyCapacity = 576;
// Broadcast rounds per adapter; each round sends and then listens until the socket's read timeout
// expires.
constexpr int kTries = 3;

unsigned int ipValue(const char* t) { return EvLib::ipStringToInt(t, nullptr); }

// Receive buffer with EVLIB_RECV_HEADROOM spare bytes in front; replies are written at data(),
// never at the start of bytes.
struct Area {
  unsigned char bytes[EVLIB_RECV_HEADROOM + kReplyCapacity];
  unsigned char* data() { return bytes + EVLIB_RECV_HEADROOM; }
};

// Request id of a reply, read big-endian from bytes 6 and 7 where writeHeader puts it; datagrams
// under 8 bytes yield 0.
uint16_t ackId(const unsigned char* d, int len) {
  return len >= 8 ? static_cast<uint16_t>((d[6] << 8) | d[7]) : 0;
}

}  // namespace

int EvLib::SendForceIP(unsigned char* mac, const char* ip, const char* mask, const char* gateway) {
  return SendForceIP(-1, mac, ip, mask, gateway);
}

int EvLib::SendForceIP(int adapterIndex, unsigned char* mac, const char* ip, const char* mask,
                       const char* gateway) {
  if (!mac) return EVLIB_ERROR_WRONG_ARGUMENT;
  EvisionForceIPCommand cmd(mac, ip, mask, gateway);
  std::shared_ptr<AdapterList> adapters = adapterListOrDetect();
  if (!adapters || adapters->empty()) return EVLIB_ERROR_NO_ADAPTERS;
  unsigned char out[EVLIB_SEND_HEADROOM + 64];
  cmd.getSendBytes(out + EVLIB_SEND_HEADROOM);
  // Read only after getSendBytes, since writeHeader draws the id while writing the bytes; before
  // that the id is 0.
  const uint16_t id = cmd.getSequenceId();
  int res = EVLIB_OK;
  // A fresh socket per call, owned by s and closed on every return; a failed creation that left
  // res at OK still reports an error.
  std::unique_ptr<CommonSocketInterface> s(SocketFabric::createSocket(nullptr, m_defPort, &res));
  if (!s) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
  int running = EVLIB_OK;
  // A Bind failure does not stop the sends; it is reported only if no adapter was tried.
  if (mWithBind == 1) running = s->Bind(0, 0);
  bool tried = false;
  Area area;
  for (size_t pos = 0; pos < adapters->size(); ++pos) {
    iface_descr* a = (*adapters)[pos];
    if (!(adapterIndex == -1 || static_cast<int>(pos) == adapterIndex)) continue;
    if (!a->takesPartInBroadcast()) continue;
    tried = true;
    s->setBroadcastInterface(a->systemIndex());
    // The first reply with a matching id ends the call with that reply's status; other ids are
    // skipped, a timeout starts the next round, and any other error returns at once.
    for (int t = 0; t < kTries; ++t) {
      res = s->sendBroadcast(a->broadcast, out + EVLIB_SEND_HEADROOM, 64);
      if (res != EVLIB_OK) return res;
      for (;;) {
        int len = kReplyCapacity;
        res = s->receive(area.data(), &len);
        if (res == EVLIB_ERROR_RECEIVE_TIMEOUT) break;
        if (res != EVLIB_OK) return res;
        if (ackId(area.data(), len) != id) continue;
        return EvisionForceIPAcknowledge(area.data(), len).getStatus();
      }
    }
  }
  // An adapter was tried but no round brought a matching reply; otherwise no adapter matched
  // adapterIndex or took part, e.g. index 5 with three adapters.
  if (tried) return EVLIB_ERROR_RECEIVE_TIMEOUT;
  return running == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_UNEXPECTED_PACKET) : running;
}

int EvLib::SendAction(unsigned int deviceKey, unsigned int groupKey, unsigned int groupMask, bool acknowledge,
                      void* addresses, int* count) {
  if (!m_command_sock) init();
  if (!m_command_sock) return EVLIB_ERROR_SYSTEM_CALL;
  // One id for both packets, so an acknowledge to either one is matched by ackId.
  const unsigned short id = getActionRequestId();
  const unsigned char flags = acknowledge ? 0x01 : 0x00;
  EvisionActionCommand action(id, deviceKey, groupKey, groupMask, flags);
  // Maker-specific form of the same action: words deviceKey, 0, groupKey, groupMask.
  EvisionOstrelActionCommand maker(id, deviceKey, 0, groupKey, groupMask, flags);
  unsigned char a1[EVLIB_SEND_HEADROOM + 20], a2[EVLIB_SEND_HEADROOM + 24];
  action.getSendBytes(a1 + EVLIB_SEND_HEADROOM);
  maker.getSendBytes(a2 + EVLIB_SEND_HEADROOM);
  std::shared_ptr<AdapterList> adapters = adapterListOrDetect();
  if (!adapters || adapters->empty()) return EVLIB_ERROR_NO_ADAPTERS;

  // The caller's list: IPv4 addresses in network byte order.
  unsigned char* list = static_cast<unsigned char*>(addresses);
  // Addresses still waiting for an acknowledge; a null count or list means none are tracked.
  int n = count && list ? *count : 0;
  auto addrAt = [&](int i) { return evlib::loadBE32(list + 4 * i); };
  auto onNetwork = [](unsigned int address, unsigned int bcast) { return (address & ~bcast) == 0; };
  auto anyOn = [&](unsigned int bcast) {
    for (int i = 0; i < n; ++i)
      if (onNetwork(addrAt(i), bcast)) return true;
    return false;
  };

  CommonSocketInterface* s = m_command_sock;
  Area area;
  for (iface_descr* a : *adapters) {
    if (!a->enabled || ipValue(a->ip) == 0) continue;
    const unsigned int bcast = ipValue(a->broadcast);
    // With acknowledge, adapters whose network holds none of the waiting addresses are skipped;
    // without it every enabled adapter with an address gets one round.
    if (acknowledge && !anyOn(bcast)) continue;
    s->setBroadcastInterface(a->systemIndex());
    for (int sends = 0; sends < kTries; ++sends) {
      int res = s->sendBroadcast(a->broadcast, a1 + EVLIB_SEND_HEADROOM, 20);
      if (res == EVLIB_OK) res = s->sendBroadcast(a->broadcast, a2 + EVLIB_SEND_HEADROOM, 24);
      if (res != EVLIB_OK) return res;
      if (!acknowledge) break;
      // Set after a listed device answers while others on this network still wait; the next
      // timeout then only clears it, granting one more read period before the round ends.
      bool expecting = false;
      for (;;) {
        int len = kReplyCapacity;
        res = s->receive(area.data(), &len);
        if (res == EVLIB_ERROR_RECEIVE_TIMEOUT) {
          if (expecting) {
            expecting = false;
            continue;
          }
          break;
        }
        if (res != EVLIB_OK) return res;
        if (ackId(area.data(), len) != id) continue;
        const unsigned int from = s->lastSourceAddress();
        int found = -1;
        for (int i = 0; i < n; ++i)
          if (addrAt(i) == from) found = i;
        if (found >= 0) {
          // The last entry fills the gap, so the caller's list loses its order; *count follows at
          // once, leaving only unanswered addresses.
          std::memmove(list + 4 * found, list + 4 * (n - 1), 4);
          --n;
          *count = n;
          if (n == 0) return EVLIB_OK;
          if (anyOn(bcast)) {
            expecting = true;
            continue;
          }
        }
        if (!expecting) break;
      }
    }
  }
  // The outcome is read from *count alone: addresses left mean timeout, and a null count means
  // success.
  return (count && *count != 0) ? static_cast<int>(EVLIB_ERROR_RECEIVE_TIMEOUT) : static_cast<int>(EVLIB_OK);
}

int EvLib::createActionPort() {
  if (m_command_receice_sock) return EVLIB_OK;
  int res = EVLIB_OK;
  CommonSocketInterface* s = SocketFabric::createSocket(nullptr, m_defPort, &res);
  if (!s) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
  // A socket left unbound (another program holds 3956 without address reuse)
  // would wait on a port of the system's choosing and never see an action:
  // the failure is reported and the next call tries again.
  res = s->Bind(3956, 0);
  if (res != EVLIB_OK) {
    delete s;
    return res;
  }
  // Stored only after a successful bind, so a failed attempt leaves the member null and
  // ReceiveAction tries again.
  m_command_receice_sock = s;
  return EVLIB_OK;
}

int EvLib::getActionPort(unsigned short* port) {
  if (!m_command_sock) init();
  if (!m_command_sock) return EVLIB_ERROR_SYSTEM_CALL;
  int res = EVLIB_OK;
  // The port of the sending socket, not of the receive socket bound by createActionPort; p is
  // written to port even when res reports an error.
  unsigned short p = m_command_sock->getLocalPort(&res);
  if (port) *port = p;
  return res;
}

int EvLib::ReceiveAction(int timeoutMs, unsigned short* requestId, unsigned int* source, unsigned int* groupKey,
                         unsigned int* groupMask) {
  if (!m_command_receice_sock) {
    int res = createActionPort();
    if (res != EVLIB_OK) return res;
  }
  {
    // Only whether there are adapters matters here; the snapshot is not
    // kept across the wait.
    std::shared_ptr<AdapterList> adapters = adapterListOrDetect();
    if (!adapters || adapters->empty()) return EVLIB_ERROR_NO_ADAPTERS;
  }
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once; a timeoutMs of zero or less returns a timeout before any read.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  CommonSocketInterface* s = m_command_receice_sock;
  Area area;
  for (;;) {
    // Other traffic on the port never carries the wait past the deadline.
    long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return EVLIB_ERROR_RECEIVE_TIMEOUT;
    s->setReadTimeout(static_cast<int>(left));
    int len = kReplyCapacity;
    int res = s->receive(area.data(), &len);
    if (res != EVLIB_OK) return res;
    evlib::ByteReader r(area.data(), static_cast<size_t>(len));
    // An action command too short for its keys is passed over, not read past.
    if (r.size() < 20 || r.u16(2) != GVCP_ACTION_CMD) continue;
    // Keys come from bytes 12 and 16, the request id from 6; the device key at 8 is neither
    // checked nor returned.
    if (groupKey) *groupKey = r.u32(12);
    if (groupMask) *groupMask = r.u32(16);
    if (requestId) *requestId = r.u16(6);
    if (source) *source = s->lastSourceAddress();
    return EVLIB_OK;
  }
}
