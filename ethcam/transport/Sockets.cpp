/*
 * Wraps Linux UDP sockets behind CommonSocketInterface. SocketFabric::createSocket builds a
 * BerkeleySocket or a RawSocket from the default type, or asks the test factory when one is set. A
 * BerkeleySocket uses one datagram descriptor and can also receive in batches through recvmmsg,
 * either into its own slots or into slots the caller places. A RawSocket sends and receives
 * through a raw UDP descriptor: it builds the UDP header itself, keeps a datagram descriptor only
 * to hold its local port, and filters incoming packets by that port. Both kinds share the helpers
 * for port search, binding, group joins, broadcasts and time-outs.
 */
#include "ethcam/transport/Sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ethcam/transport/EvLib.h"

// createSocket uses this kind whenever no factory override is set, and setDefaultSocketType is
// what changes it.
SocketFabric::SocketType SocketFabric::m_defaultSocketType = SocketFabric::SOCKET_TYPE_BERKELEY;
SocketFabric::Factory SocketFabric::m_factoryOverride = nullptr;

namespace {

// Bind sets address reuse before binding this port. buildUdpHeader always writes it as the
// destination port.
constexpr unsigned short kGvcpPort = 3956;

// Null or empty text is refused before inet_aton is called. inet_aton also accepts the shortened
// and numeric address forms it knows.
bool parseAddress(const char* text, in_addr* out) {
  if (!text || !*text) return false;
  return inet_aton(text, out) != 0;
}

// Dotted text of the last sender, valid until the next receive on this thread.
char* sourceText(unsigned int hostOrder) {
  static thread_local char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (hostOrder >> 24) & 0xFF, (hostOrder >> 16) & 0xFF,
                (hostOrder >> 8) & 0xFF, hostOrder & 0xFF);
  return text;
}

// If getsockopt fails, *granted keeps its previous value.
int setReceiveBuffer(int fd, int* granted, int size = EVLIB_SOCKET_RCVBUF) {
  // A stream socket must absorb a burst of full-size packets while its
  // thread is busy with a block: ask past the system's rmem_max where the
  // process may (SO_RCVBUFFORCE), else as far as it allows.
  bool ok = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) == 0 ||
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) == 0;
  // Both setsockopt calls failed, so the descriptor keeps the system's default buffer.
  if (!ok) return EVLIB_ERROR_SOCKET_OPTION;
  int got = 0;
  socklen_t len = sizeof got;
  // Linux reports twice the size it was given (its own bookkeeping included).
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) == 0 && granted) *granted = got;
  return EVLIB_OK;
}

// On EINTR, poll is called again with the full time-out, so the wait starts over. A time-out of 0
// checks once without waiting.
int pollReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return EVLIB_OK;
    if (r == 0) return EVLIB_ERROR_RECEIVE_TIMEOUT;
    if (errno != EINTR) return EVLIB_ERROR_SYSTEM_CALL;
  }
}

// A steady clock keeps RawSocket's receive deadline correct even if the wall-clock time is
// changed.
long long monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool inMulticastRange(unsigned int group) { return group >= 0xE0000001u && group <= 0xEFFFFFFFu; }

// Binds to the wildcard address. Port 0 lets the kernel choose a port. The return value is
// ::bind's: 0 on success, -1 with errno set.
int bindAny(int fd, unsigned short port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// Returns sendmsg's byte count, or -1 with errno set.
int sendBroadcastOn(int fd, const sockaddr_in& dest, const unsigned char* data, int length,
                    int ifindex) {
  iovec iov{const_cast<unsigned char*>(data), static_cast<size_t>(length)};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&dest);
  msg.msg_namelen = sizeof dest;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // The control buffer holds exactly one in_pktinfo message, aligned for cmsghdr. It is attached
  // only when ifindex is positive, so 0 sends without control data.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (ifindex > 0) {
    // The limited broadcast leaves through the adapter asked for, not the
    // one the routing table would pick (which may have no route at all).
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = ifindex;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
  }
  return static_cast<int>(::sendmsg(fd, &msg, 0));
}

// The address text is checked first, so bad text fails even in global discovery mode. The
// destination port is the caller's partner port.
int broadcastDestination(const char* address, unsigned short port, sockaddr_in* dest) {
  in_addr a{};
  if (!parseAddress(address, &a)) return EVLIB_ERROR_WRONG_ARGUMENT;
  // In global discovery mode, the destination becomes the address parsed from this text, whatever
  // address was passed in.
  if (EvLib::m_globalDiscMode) parseAddress("0xFFFFFFFF", &a);
  std::memset(dest, 0, sizeof *dest);
  dest->sin_family = AF_INET;
  dest->sin_addr = a;
  dest->sin_port = htons(port);
  return EVLIB_OK;
}

// The kernel refuses broadcast destinations without SO_BROADCAST, so the option is switched on
// just for this send and off again afterwards.
int doBroadcast(int fd, const sockaddr_in& dest, const unsigned char* data, int length, int ifindex) {
  int on = 1, off = 0;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return EVLIB_ERROR_SOCKET_OPTION;
  // The outgoing interface is forced only in global discovery mode. Otherwise 0 leaves the route
  // choice to the kernel.
  int sent = sendBroadcastOn(fd, dest, data, length, EvLib::m_globalDiscMode ? ifindex : 0);
  // errno is saved before the next setsockopt call can overwrite it.
  int err = errno;
  int result = EVLIB_OK;
  if (sent < 0) result = err == EMSGSIZE ? EVLIB_ERROR_DONT_FRAGMENT : EVLIB_ERROR_SEND;
  // A failure to switch broadcast off is reported only when the send itself succeeded, so a send
  // error takes precedence.
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &off, sizeof off) != 0 && result == EVLIB_OK)
    result = EVLIB_ERROR_SOCKET_OPTION;
  return result;
}

// The port search of Bind with port 0: 50000 up to 59999, or 60001 up to
// 63999 for a multicast socket (address reuse before each try). A socket
// whose bind failed is closed and `reopen` makes a fresh one in its place
// (false when it cannot). An exhausted range leaves the socket unbound.
template <class Reopen>
int searchPort(int& fd, bool multicast, Reopen reopen) {
  const unsigned int first = multicast ? 60001 : 50000;
  // The upper bound is exclusive, which gives the ranges 50000–59999 and 60001–63999.
  const unsigned int last = multicast ? 64000 : 60000;
  for (unsigned int port = first; port < last; ++port) {
    // fd can be negative here only when the caller passes a closed descriptor, because each failed
    // try either reopens it or returns.
    if (fd < 0) return EVLIB_ERROR_SYSTEM_CALL;
    if (multicast) {
      int on = 1;
      // Address reuse belongs to one descriptor, so it is set again on each fresh descriptor.
      if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return EVLIB_ERROR_SOCKET_OPTION;
    }
    if (bindAny(fd, static_cast<unsigned short>(port)) == 0) return EVLIB_OK;
    ::close(fd);
    // fd is cleared before reopen runs, so a failed reopen never leaves the number of a closed
    // descriptor behind.
    fd = -1;
    // reopen writes the new descriptor into the member that fd refers to.
    if (!reopen()) return EVLIB_ERROR_SYSTEM_CALL;
  }
  return EVLIB_OK;
}

// Bind of either socket kind on its datagram descriptor; `search` runs the
// port search for port 0.
template <class Search>
int bindPort(int fd, unsigned short port, Search search) {
  if (fd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  // Address reuse lets this socket share port 3956 with other sockets bound to it.
  if (port == kGvcpPort) {
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return EVLIB_ERROR_SOCKET_OPTION;
    return bindAny(fd, port) == 0 ? EVLIB_OK : EVLIB_ERROR_SYSTEM_CALL;
  }
  if (port != 0) return bindAny(fd, port) == 0 ? EVLIB_OK : EVLIB_ERROR_SYSTEM_CALL;
  // Only port 0 reaches the search. A nonzero port that fails to bind is reported as an error and
  // no other port is tried.
  return search();
}

// joinMulticastGroup of either socket kind: bind to the port (else by the
// port search, which may replace the descriptor), then join on the local
// interface `iface`.
template <class Search>
int joinGroup(int& fd, bool& multicast, unsigned short port, unsigned int group, in_addr iface, Search search) {
  // The group is checked before the descriptor, so an out-of-range group fails even on a closed
  // socket.
  if (!inMulticastRange(group)) return EVLIB_ERROR_INVALID_VALUE;
  if (fd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  // The flag is set before binding so that the search uses the 60001–63999 range with address
  // reuse.
  multicast = true;
  // Example: if the descriptor is already bound, bindAny fails, the search's first bind fails on
  // the same descriptor, and it is then replaced by a fresh one bound to the next port. The join
  // then holds a searched port, not the one asked for.
  if (bindAny(fd, port) != 0) {
    int res = search();
    if (res != EVLIB_OK) return res;
  }
  ip_mreq m{};
  // group arrives in host order, and the membership request needs network order.
  m.imr_multiaddr.s_addr = htonl(group);
  m.imr_interface = iface;
  if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) != 0) return EVLIB_ERROR_SOCKET_OPTION;
  return EVLIB_OK;
}

int setPartnerAddress(const char* text, sockaddr_in* partner, bool* valid) {
  *valid = parseAddress(text, &partner->sin_addr);
  return *valid ? EVLIB_OK : EVLIB_ERROR_SYSTEM_CALL;
}

void storeTimeout(int ms, long* sec, long* usec) {
  // Negative time-outs become 0. Example: 2500 ms is stored as 2 s and 500000 µs.
  if (ms < 0) ms = 0;
  *sec = ms / 1000;
  *usec = (ms % 1000) * 1000L;
}

int readTimeout(long sec, long usec, int* ms) {
  // Example: 2 s and 500000 µs give 2500 ms.
  int v = static_cast<int>(sec * 1000 + usec / 1000);
  if (ms) *ms = v;
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// SocketFabric

CommonSocketInterface* SocketFabric::createSocket(const char* partner, unsigned short port,
                                                  int* result) {
  int local = EVLIB_OK;
  // The caller may pass a null result, so a local variable takes the status.
  int* res = result ? result : &local;
  // The override gets the caller's result pointer and its socket is returned as is, without the
  // checks below.
  if (m_factoryOverride) return m_factoryOverride(partner, port, res);
  CommonSocketInterface* s = nullptr;
  switch (m_defaultSocketType) {
    case SOCKET_TYPE_FILTER_STREAM:
      // Returns null without writing *res, so the caller's own value stays in it.
      return nullptr;
    case SOCKET_TYPE_FILTER:
    case SOCKET_TYPE_RAW:
      // Filter and raw types both give a RawSocket, whose constructor always writes *res.
      s = new RawSocket(partner, port, res);
      break;
    default:
      *res = EVLIB_OK;
      s = new BerkeleySocket(partner, port, res);
      break;
  }
  // A socket that failed to build is deleted here, and its destructor closes any descriptors it
  // opened.
  if (*res != EVLIB_OK) {
    delete s;
    return nullptr;
  }
  return s;
}

int SocketFabric::setDefaultSocketType(SocketType type) {
  // The type is not changed while EvLib::closeOpenedCameras returns true.
  if (EvLib::closeOpenedCameras()) return EVLIB_ERROR_CAMERAS_IN_USE;
  m_defaultSocketType = type;
  int result = EVLIB_ERROR_NOT_IMPLEMENTED;
  // result starts as not-implemented, so the filter-stream type (which writes nothing) reports
  // that value. The other types report their construction status. The new type stays set even when
  // this probe fails.
  CommonSocketInterface* probe = createSocket(nullptr, 0, &result);
  delete probe;
  return result;
}

// ---------------------------------------------------------------------------
// BerkeleySocket

struct BerkeleySocket::Batch {
  // All slots share one buffer. Slot i starts at i * kSlot, so 32 slots take 512 KiB.
  explicit Batch(int n) : count(n), data(static_cast<size_t>(n) * kSlot), lengths(static_cast<size_t>(n)),
                          sources(static_cast<size_t>(n)), msgs(static_cast<size_t>(n)),
                          iovs(static_cast<size_t>(n)) {}
  // Each slot holds up to 16384 bytes, and a longer datagram is cut to that size.
  static constexpr int kSlot = 16384;
  // How long a wake-up that found only a few datagrams waits for the rest of
  // the burst (microseconds).
  static constexpr unsigned kCoalesceUs = 400;
  int count;
  // next is the slot handed out next and filled is the count from the last refill. When next
  // reaches filled, the batch is empty and must be refilled.
  int next = 0;
  int filled = 0;
  std::vector<unsigned char> data;
  std::vector<int> lengths;
  // Holds one sender address per slot, used to set mLastSource for each datagram handed out.
  std::vector<sockaddr_in> sources;
  std::vector<mmsghdr> msgs;
  std::vector<iovec> iovs;
};

BerkeleySocket::BerkeleySocket(const char* partner, unsigned short port, int* result) {
  // The time-out is set before anything can fail, so even a failed socket reports it.
  setReadTimeout(EvLib::m_dfl_ctrl_timeout);
  mPartner.sin_family = AF_INET;
  mPartnerPort = port;
  mPartner.sin_port = htons(port);
  // The descriptor is opened before the partner is parsed. A failure leaves mFd at -1 and sets
  // *result.
  int res = openDescriptor();
  if (res != EVLIB_OK) {
    if (result) *result = res;
    return;
  }
  // A null or empty partner still gives a working socket, but send refuses until
  // setPartnersIPAddress succeeds.
  if (partner && *partner) {
    if (parseAddress(partner, &mPartner.sin_addr)) {
      mPartnerValid = true;
    } else {
      // A bad partner text stays an error: a socket that cannot reach its
      // partner is not handed out as a working one.
      if (result) *result = EVLIB_ERROR_SYSTEM_CALL;
      return;
    }
  }
  if (result) *result = EVLIB_OK;
}

BerkeleySocket::~BerkeleySocket() {
  closeSocket();
  delete mBatch;
}

int BerkeleySocket::openDescriptor() {
  // SOCK_CLOEXEC keeps the descriptor from passing into programs this process executes.
  mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mFd < 0) return EVLIB_ERROR_SYSTEM_CALL;
  // Every descriptor gets the receive buffer, including one reopened by the port search, and
  // failing to set it counts as failing to open.
  int res = setReceiveBuffer(mFd, &mRcvBufSize);
  if (res != EVLIB_OK) {
    mPartnerValid = false;
    ::close(mFd);
    mFd = -1;
  }
  return res;
}

int BerkeleySocket::setReceiveBufferSize(int bytes, int* granted) {
  // *granted is zeroed first, so each early return leaves it at 0.
  if (granted) *granted = 0;
  if (mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (bytes <= 0) return EVLIB_ERROR_INVALID_VALUE;
  int res = setReceiveBuffer(mFd, &mRcvBufSize, bytes);
  // Linux reports twice the size it was given (its own bookkeeping included).
  if (granted) *granted = mRcvBufSize / 2;
  return res;
}

int BerkeleySocket::setBufferContainer(BufferContainer**, int, unsigned short) {
  return GEV_STATUS_NOT_IMPLEMENTED;
}

int BerkeleySocket::setPartnersIPAddress(const char* address) {
  return setPartnerAddress(address, &mPartner, &mPartnerValid);
}

// Only the address used by send changes. mPartnerPort, which is used by sendBroadcast and
// getPartnersPort, keeps the constructor's value.
void BerkeleySocket::setPartnersPort(unsigned short port) { mPartner.sin_port = htons(port); }

int BerkeleySocket::portSearch() {
  // The fresh socket gets its receive buffer again.
  return searchPort(mFd, mMulticast, [this] { return openDescriptor() == EVLIB_OK; });
}

// The address argument is not used, so the socket always binds to the wildcard address.
int BerkeleySocket::Bind(unsigned short port, unsigned int) {
  return bindPort(mFd, port, [this] { return portSearch(); });
}

int BerkeleySocket::joinMulticastGroup(unsigned short port, unsigned int group) {
  // The partner address serves as the local interface for the join. The message channel makes its
  // socket with the local adapter address as partner.
  return joinGroup(mFd, mMulticast, port, group, mPartner.sin_addr, [this] { return portSearch(); });
}

unsigned short BerkeleySocket::getLocalPort(int* result) {
  // When getsockname fails, the port search gives a fresh bound descriptor and the port is read
  // again, for up to three tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (mFd >= 0 && ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      if (result) *result = EVLIB_OK;
      return ntohs(a.sin_port);
    }
    int res = portSearch();
    if (res != EVLIB_OK) {
      if (result) *result = res;
      return 0;
    }
  }
  if (result) *result = EVLIB_ERROR_SYSTEM_CALL;
  return 0;
}

int BerkeleySocket::send(unsigned char* data, int length, int) {
  if (!mPartnerValid || mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  ssize_t n = ::sendto(mFd, data, static_cast<size_t>(length), 0,
                       reinterpret_cast<const sockaddr*>(&mPartner), sizeof mPartner);
  if (n < 0) return EVLIB_ERROR_SEND;
  return EVLIB_OK;
}

int BerkeleySocket::sendBroadcast(const char* address, unsigned char* data, int length) {
  sockaddr_in dest;
  // The port is mPartnerPort from the constructor, which setPartnersPort does not change.
  int res = broadcastDestination(address, mPartnerPort, &dest);
  if (res != EVLIB_OK) return res;
  if (mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  return doBroadcast(mFd, dest, data, length, mBroadcastIfIndex);
}

int BerkeleySocket::waitReadable() {
  // The time-out is rebuilt from its stored parts on each wait, so a new setReadTimeout applies at
  // the next receive. Example: 10 ms is stored as 0 s and 10000 µs, giving 10.
  int ms = static_cast<int>(mTimeoutSec * 1000 + mTimeoutUsec / 1000);
  return pollReadable(mFd, ms);
}

void BerkeleySocket::setReceiveBatch(int count) {
  // Any datagrams still queued are dropped, and pointers given out by receiveView become invalid.
  // A count of 0 or 1 turns batching off.
  delete mBatch;
  mBatch = count > 1 ? new Batch(count) : nullptr;
}

int BerkeleySocket::refillBatch() {
  Batch& b = *mBatch;
  // This is the only wait. Both recvmmsg calls below run without blocking.
  int res = waitReadable();
  if (res != EVLIB_OK) return res;
  // The headers are rebuilt on each refill because recvmmsg overwrites msg_len and the address
  // lengths.
  for (int i = 0; i < b.count; ++i) {
    b.iovs[i].iov_base = b.data.data() + static_cast<size_t>(i) * Batch::kSlot;
    b.iovs[i].iov_len = Batch::kSlot;
    std::memset(&b.msgs[i], 0, sizeof b.msgs[i]);
    b.msgs[i].msg_hdr.msg_iov = &b.iovs[i];
    b.msgs[i].msg_hdr.msg_iovlen = 1;
    b.msgs[i].msg_hdr.msg_name = &b.sources[i];
    b.msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
  }
  int n = ::recvmmsg(mFd, b.msgs.data(), static_cast<unsigned int>(b.count), MSG_DONTWAIT, nullptr);
  // A descriptor that was readable but yields nothing (EAGAIN) counts as a time-out.
  if (n <= 0) return n == 0 || errno == EAGAIN ? EVLIB_ERROR_RECEIVE_TIMEOUT : EVLIB_ERROR_SYSTEM_CALL;
  // Example: with 32 slots, fewer than 16 datagrams trigger the pause, and the second call fills
  // slots from n onward.
  if (n < b.count / 2) {
    // A thin queue right after a wake-up means the sender is in the middle
    // of a burst: let it land rather than waking once per datagram.
    ::usleep(Batch::kCoalesceUs);
    int m = ::recvmmsg(mFd, b.msgs.data() + n, static_cast<unsigned int>(b.count - n), MSG_DONTWAIT, nullptr);
    // A failing second call is ignored, and the first n datagrams are kept.
    if (m > 0) n += m;
  }
  for (int i = 0; i < n; ++i) b.lengths[i] = static_cast<int>(b.msgs[i].msg_len);
  b.filled = n;
  b.next = 0;
  return EVLIB_OK;
}

int BerkeleySocket::receiveView(unsigned char** data, int* length) {
  if (!mBatch || mFd < 0) return EVLIB_ERROR_NOT_IMPLEMENTED;
  Batch& b = *mBatch;
  if (b.next >= b.filled) {
    int res = refillBatch();
    if (res != EVLIB_OK) return res;
  }
  // The pointer points into the batch buffer and stays valid only until the next refill overwrites
  // that slot.
  int i = b.next++;
  *data = b.data.data() + static_cast<size_t>(i) * Batch::kSlot;
  *length = b.lengths[i];
  mLastSource = ntohl(b.sources[i].sin_addr.s_addr);
  mLastSourcePort = ntohs(b.sources[i].sin_port);
  return EVLIB_OK;
}

int BerkeleySocket::waitReceive() {
  if (mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  return waitReadable();
}

int BerkeleySocket::receiveSlots(StreamSlot* slots, int count, int* received) {
  if (received) *received = 0;
  if (mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (!slots || count < 0) return EVLIB_ERROR_WRONG_ARGUMENT;
  constexpr int kMax = 64;
  // The headers live on the stack, so at most 64 slots are filled. Later slots are left untouched,
  // and *received tells how many were filled.
  if (count > kMax) count = kMax;
  if (count == 0) return EVLIB_OK;
  mmsghdr msgs[kMax];
  iovec iovs[kMax][3];
  sockaddr_in from[kMax];
  for (int i = 0; i < count; ++i) {
    StreamSlot& s = slots[i];
    std::memset(&msgs[i], 0, sizeof msgs[i]);
    int parts = 0;
    // Example: an areaLength of 1500 and a placeLength of 1024 put 8 bytes at area, 1024 at place
    // and up to 468 at area + 1032. Without place, or when area is shorter than the head, place is
    // cleared so the caller knows the whole datagram is in area.
    if (s.place && s.placeLength > 0 && s.areaLength >= kStreamSlotHead) {
      iovs[i][parts++] = iovec{s.area, static_cast<size_t>(kStreamSlotHead)};
      iovs[i][parts++] = iovec{s.place, static_cast<size_t>(s.placeLength)};
      const int rest = s.areaLength - kStreamSlotHead - s.placeLength;
      // When the head and place already fill area, there is no third part. A datagram longer than
      // head plus place is then cut to that size.
      if (rest > 0) iovs[i][parts++] = iovec{s.area + kStreamSlotHead + s.placeLength, static_cast<size_t>(rest)};
    } else {
      s.place = nullptr;
      iovs[i][parts++] = iovec{s.area, static_cast<size_t>(s.areaLength > 0 ? s.areaLength : 0)};
    }
    msgs[i].msg_hdr.msg_iov = iovs[i];
    msgs[i].msg_hdr.msg_iovlen = static_cast<size_t>(parts);
    msgs[i].msg_hdr.msg_name = &from[i];
    msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
  }
  int n = ::recvmmsg(mFd, msgs, static_cast<unsigned int>(count), MSG_DONTWAIT, nullptr);
  // recvmmsg with MSG_DONTWAIT on an empty queue fails with EAGAIN, which is reported as a
  // time-out.
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? EVLIB_ERROR_RECEIVE_TIMEOUT : EVLIB_ERROR_SYSTEM_CALL;
  for (int i = 0; i < n; ++i) {
    slots[i].length = static_cast<int>(msgs[i].msg_len);
    slots[i].source = ntohl(from[i].sin_addr.s_addr);
  }
  if (n > 0) {
    // The last source is taken from the last datagram in the batch.
    mLastSource = slots[n - 1].source;
    mLastSourcePort = ntohs(from[n - 1].sin_port);
  }
  if (received) *received = n;
  return n > 0 ? EVLIB_OK : EVLIB_ERROR_RECEIVE_TIMEOUT;
}

int BerkeleySocket::receiveBatched(unsigned char* buffer, int* length) {
  unsigned char* p = nullptr;
  int n = 0;
  int res = receiveView(&p, &n);
  if (res != EVLIB_OK) return res;
  // A datagram longer than the caller's buffer is cut, and the rest of it is lost.
  if (n > *length) n = *length;
  std::memcpy(buffer, p, static_cast<size_t>(n));
  *length = n;
  return EVLIB_OK;
}

int BerkeleySocket::receiveImpl(unsigned char* buffer, int* length, char** source, int* sourcePort) {
  if (mFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (!length || *length < 0) return EVLIB_ERROR_WRONG_ARGUMENT;
  // Asking for the source text goes straight to the descriptor. Datagrams already in the batch are
  // handed out after this one.
  if (mBatch && !source) {
    return receiveBatched(buffer, length);
  }
  int res = waitReadable();
  if (res != EVLIB_OK) return res;
  sockaddr_in from{};
  socklen_t fromLen = sizeof from;
  // A datagram longer than *length is cut to it, as recvfrom does for UDP.
  ssize_t n = ::recvfrom(mFd, buffer, static_cast<size_t>(*length), 0,
                         reinterpret_cast<sockaddr*>(&from), &fromLen);
  if (n < 0) return EVLIB_ERROR_SYSTEM_CALL;
  *length = static_cast<int>(n);
  mLastSource = ntohl(from.sin_addr.s_addr);
  mLastSourcePort = ntohs(from.sin_port);
  if (source) *source = sourceText(mLastSource);
  if (sourcePort) *sourcePort = mLastSourcePort;
  return EVLIB_OK;
}

int BerkeleySocket::receive(unsigned char* buffer, int* length) {
  return receiveImpl(buffer, length, nullptr, nullptr);
}

int BerkeleySocket::receive(unsigned char* buffer, int* length, char** source, int* sourcePort) {
  return receiveImpl(buffer, length, source, sourcePort);
}

int BerkeleySocket::TurboReceive(int*, int*, void*) { return GEV_STATUS_NOT_IMPLEMENTED; }

int BerkeleySocket::setReadTimeout(int ms) {
  // Negative values are stored as 0.
  storeTimeout(ms, &mTimeoutSec, &mTimeoutUsec);
  return EVLIB_OK;
}

int BerkeleySocket::getReadTimeout(int* ms) { return readTimeout(mTimeoutSec, mTimeoutUsec, ms); }

int BerkeleySocket::setDontFragment(bool on) {
  // IP_PMTUDISC_DO sets the don't-fragment bit on sends, and IP_PMTUDISC_DONT clears it.
  int v = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  if (mFd < 0 || setsockopt(mFd, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof v) != 0)
    return EVLIB_ERROR_SYSTEM_CALL;
  return EVLIB_OK;
}

void BerkeleySocket::closeSocket() {
  // The batch stays allocated. Only the destructor or setReceiveBatch frees it.
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  mPartnerValid = false;
}

int BerkeleySocket::getSocketDrvVersion(int*, int*, int*, int*) { return EVLIB_ERROR_VALUE_NOT_FOUND; }

// ---------------------------------------------------------------------------
// RawSocket

void RawSocket::buildUdpHeader(unsigned char* out, unsigned short sourcePort, int dataLength) {
  // The UDP length counts the 8-byte header, and a zero checksum means no checksum over IPv4.
  // Example: 16 data bytes give 24, stored as bytes 0x00, 0x18.
  unsigned int len = static_cast<unsigned int>(dataLength) + 8u;
  out[0] = static_cast<unsigned char>(sourcePort >> 8);
  out[1] = static_cast<unsigned char>(sourcePort);
  // GVCP always goes to the device's control port, whatever the partner port.
  out[2] = kGvcpPort >> 8;
  out[3] = kGvcpPort & 0xFF;
  out[4] = static_cast<unsigned char>(len >> 8);
  out[5] = static_cast<unsigned char>(len);
  out[6] = 0;
  out[7] = 0;
}

RawSocket::RawSocket(const char* partner, unsigned short port, int* result) {
  setReadTimeout(EvLib::m_dfl_ctrl_timeout);
  mPartner.sin_family = AF_INET;
  mPartnerPort = port;
  mPartner.sin_port = htons(port);
  int res = EVLIB_OK;
  // A raw IPPROTO_UDP descriptor needs raw-socket privileges. On it the kernel adds the IPv4
  // header and the code supplies the UDP header.
  mRawFd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_UDP);
  // Without the raw descriptor every send would fail: refuse the socket.
  if (mRawFd < 0) res = EVLIB_ERROR_SYSTEM_CALL;
  // The datagram descriptor only holds the local port that the hand-built headers name.
  mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (mFd < 0) res = EVLIB_ERROR_SYSTEM_CALL;
  // The partner is parsed only when both descriptors are open.
  if (res == EVLIB_OK && partner && *partner) {
    if (parseAddress(partner, &mPartner.sin_addr))
      mPartnerValid = true;
    else
      res = EVLIB_ERROR_SYSTEM_CALL;
  }
  if (result) *result = res;
}

RawSocket::~RawSocket() {
  // The destructor closes the raw descriptor, while closeSocket leaves it open.
  if (mRawFd >= 0) ::close(mRawFd);
  if (mFd >= 0) ::close(mFd);
}

int RawSocket::setBufferContainer(BufferContainer**, int, unsigned short) {
  return GEV_STATUS_NOT_IMPLEMENTED;
}

int RawSocket::setPartnersIPAddress(const char* address) {
  return setPartnerAddress(address, &mPartner, &mPartnerValid);
}

void RawSocket::setPartnersPort(unsigned short port) { mPartner.sin_port = htons(port); }

int RawSocket::portSearch() {
  // The datagram socket only holds the port: no receive buffer to set.
  return searchPort(mFd, mMulticast, [this] {
    // The new descriptor is written straight to mFd, the member the search works on.
    mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return mFd >= 0;
  });
}

int RawSocket::Bind(unsigned short port, unsigned int) {
  return bindPort(mFd, port, [this] { return portSearch(); });
}

int RawSocket::joinMulticastGroup(unsigned short port, unsigned int group) {
  return joinGroup(mFd, mMulticast, port, group, mPartner.sin_addr, [this] { return portSearch(); });
}

unsigned short RawSocket::getLocalPort(int* result) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // A bound port is returned as is. Port 0 means the descriptor is unbound, so it is bound to port
  // 0 and the kernel picks one.
  if (mFd >= 0 && ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_port != 0) {
    if (result) *result = EVLIB_OK;
    return ntohs(a.sin_port);
  }
  // len is reset because the getsockname call above may have changed it.
  len = sizeof a;
  if (mFd < 0 || bindAny(mFd, 0) != 0 ||
      ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (result) *result = EVLIB_ERROR_SYSTEM_CALL;
    return 0;
  }
  if (result) *result = EVLIB_OK;
  return ntohs(a.sin_port);
}

int RawSocket::send(unsigned char* data, int length, int) {
  if (!mPartnerValid) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (mRawFd < 0) return EVLIB_ERROR_SEND;
  int res = EVLIB_OK;
  // res is not checked here, so if no port can be had, the header names source port 0.
  unsigned short local = getLocalPort(&res);
  // The header goes into the 8 bytes before data, as the headroom contract in Sockets.h allows.
  unsigned char* start = data - EVLIB_SEND_HEADROOM;
  buildUdpHeader(start, local, length);
  ssize_t n = ::sendto(mRawFd, start, static_cast<size_t>(length) + 8, 0,
                       reinterpret_cast<const sockaddr*>(&mPartner), sizeof mPartner);
  if (n < 0) return EVLIB_ERROR_SEND;
  return EVLIB_OK;
}

int RawSocket::sendBroadcast(const char* address, unsigned char* data, int length) {
  sockaddr_in dest;
  int res = broadcastDestination(address, mPartnerPort, &dest);
  if (res != EVLIB_OK) return res;
  if (mRawFd < 0) return EVLIB_ERROR_SEND;
  unsigned short local = getLocalPort(&res);
  unsigned char* start = data - EVLIB_SEND_HEADROOM;
  buildUdpHeader(start, local, length);
  // The length includes the 8-byte UDP header written before the data.
  return doBroadcast(mRawFd, dest, start, length + 8, mBroadcastIfIndex);
}

int RawSocket::receiveImpl(unsigned char* buffer, int* length, char** source, int* sourcePort) {
  if (mRawFd < 0) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (!length || *length < 0) return EVLIB_ERROR_WRONG_ARGUMENT;
  int res = EVLIB_OK;
  // The raw descriptor sees each UDP datagram the host receives, so only those addressed to this
  // port are kept.
  unsigned short local = getLocalPort(&res);
  long long start = monotonicMs();
  // One deadline covers the whole loop. Example: with a 500 ms time-out and 480 ms spent skipping
  // other packets, poll waits at most 20 ms.
  long long timeout = mTimeoutSec * 1000 + mTimeoutUsec / 1000;
  // The 20-byte IPv4 header and the 8-byte UDP header land in the 28-byte headroom, so the payload
  // starts at buffer.
  unsigned char* area = buffer - EVLIB_RECV_HEADROOM;
  for (;;) {
    long long left = timeout - (monotonicMs() - start);
    // When left is exactly 0, poll still checks once.
    if (left < 0) return EVLIB_ERROR_RECEIVE_TIMEOUT;
    res = pollReadable(mRawFd, static_cast<int>(left));
    if (res != EVLIB_OK) return res;
    ssize_t n = ::recv(mRawFd, area, static_cast<size_t>(*length) + EVLIB_RECV_HEADROOM, 0);
    if (n < 0) return EVLIB_ERROR_SYSTEM_CALL;
    if (n < EVLIB_RECV_HEADROOM) continue;
    // 0x45 is IPv4 with a 20-byte header, and 17 is UDP. Packets with IP options are skipped,
    // because the offsets below assume 20 bytes.
    if (area[0] != 0x45 || area[9] != 17) continue;
    // Bytes 22 and 23 are the UDP destination port.
    if (((area[22] << 8) | area[23]) != local) continue;
    // The length is what arrived, never more than the header claims: a
    // header that claims more than was read must not make us read past it.
    int got = static_cast<int>(n) - EVLIB_RECV_HEADROOM;
    // Example: an IP total length of 64 gives 36. If 40 payload bytes were read, 36 are reported.
    int claimed = ((area[2] << 8) | area[3]) - EVLIB_RECV_HEADROOM;
    if (claimed >= 0 && claimed < got) got = claimed;
    *length = got;
    // Bytes 12–15 are the IPv4 source address and bytes 20–21 the UDP source port.
    mLastSource = (uint32_t(area[12]) << 24) | (uint32_t(area[13]) << 16) | (uint32_t(area[14]) << 8) | area[15];
    mLastSourcePort = static_cast<unsigned short>((area[20] << 8) | area[21]);
    if (source) *source = sourceText(mLastSource);
    if (sourcePort) *sourcePort = mLastSourcePort;
    return EVLIB_OK;
  }
}

int RawSocket::receive(unsigned char* buffer, int* length) {
  return receiveImpl(buffer, length, nullptr, nullptr);
}

int RawSocket::receive(unsigned char* buffer, int* length, char** source, int* sourcePort) {
  return receiveImpl(buffer, length, source, sourcePort);
}

int RawSocket::TurboReceive(int*, int*, void*) { return GEV_STATUS_NOT_IMPLEMENTED; }

int RawSocket::setReadTimeout(int ms) {
  storeTimeout(ms, &mTimeoutSec, &mTimeoutUsec);
  return EVLIB_OK;
}

int RawSocket::getReadTimeout(int* ms) { return readTimeout(mTimeoutSec, mTimeoutUsec, ms); }

int RawSocket::setDontFragment(bool on) {
  int v = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  // The setting goes on the raw descriptor because every send goes through it.
  if (mRawFd < 0 || setsockopt(mRawFd, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof v) != 0)
    return EVLIB_ERROR_SYSTEM_CALL;
  return EVLIB_OK;
}

void RawSocket::closeSocket() {
  // Only the datagram descriptor is closed here. The raw descriptor stays open until the
  // destructor.
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  mPartnerValid = false;
}

int RawSocket::getSocketDrvVersion(int*, int*, int*, int*) { return EVLIB_ERROR_VALUE_NOT_FOUND; }
