/*
 * Represents one discovered device: its addresses and adapter, the discovery acknowledge it owns,
 * and a control socket created in the constructor. Register and memory reads and writes go through
 * transact, which holds mControlMutex while it sends the encoded command from the shared
 * mSendBuffer. transact accepts a reply only from the device's address and port with the same
 * request id, handles PENDING_ACK extensions and retransmissions, and passes the raw acknowledge
 * to a parser supplied by each call. mControlValid gates most transactions: timeouts and stalled
 * devices clear it, and a successful WriteCCP sets it. Records are reference counted; the last
 * releaseRef deletes the record, and the destructor closes its streams and clears the CCP register
 * first.
 */
#include "ethcam/transport/EvisionCamera.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ethcam/transport/ByteIO.h"
#include "ethcam/transport/TransportClock.h"

namespace {

// Each transact call puts this many bytes on its own stack; the first EVLIB_RECV_HEADROOM bytes
// stay free in front of the data handed to receive.
constexpr int kAckArea = 4096;  // receive area of a control transaction, headroom included
constexpr uint32_t kProbeStepMs = 200;  // wait for one test packet of the packet-size probe

// Milliseconds from now until a point on the clock (negative once passed).
int32_t msUntil(TransportClock& clock, uint32_t at) { return static_cast<int32_t>(at - clock.nowMs()); }

// Makes every string member start from "" instead of a null pointer, so the text getters always
// have a buffer to point into.
const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

// Shared by every record. transact reads it at the first PENDING_ACK of a transaction to fix that
// transaction's cap.
int EvisionCamera::sMaxPendingExtensionMs = EvisionCamera::kMaxPendingExtensionMs;

// ---------------------------------------------------------------------------
// Construction and release

EvisionCamera::EvisionCamera(const char* ip, const char* mask, const char* gateway,
                             int adapterIndex, const char* interfaceName, const char* localIp,
                             const char* interfaceBroadcast, int port,
                             EvisionDiscoveryAcknowledge* ack, int* result) {
  // Resend settings are copied from the library once, at construction, so later changes to the
  // EvLib values do not reach existing records.
  mMaxResendsPerImage = static_cast<uint32_t>(EvLib::mMaxResendsPerImage);
  mMaxResendsPerPacket = static_cast<uint32_t>(EvLib::mMaxResendsPerPacket);
  mFirstResendWaitPackets = static_cast<uint32_t>(EvLib::mFirstResendWaitPackets);
  mFirstResendWaitTime = static_cast<uint32_t>(EvLib::mFirstResendWaitTime);
  mNextResendWaitPackets = static_cast<uint32_t>(EvLib::mNextResendWaitPackets);
  mNextResendWaitTime = static_cast<uint32_t>(EvLib::mNextResendWaitTime);
  mIpAddress = orEmpty(ip);
  mSubnet = orEmpty(mask);
  mGateway = orEmpty(gateway);
  mLocalIpAddress = orEmpty(localIp);
  mInterfaceName = orEmpty(interfaceName);
  mInterfaceBcast = orEmpty(interfaceBroadcast);
  mAdapterIndex = adapterIndex;
  mGvcpPort = port;
  mDiscoveryAck = ack;
  // The integer device address used by fromDevice and by the packet-size probe to recognise
  // datagrams from this device.
  EvLib::ipStringToInt(mIpAddress.c_str(), &mDeviceAddress);

  int res = EVLIB_OK;
  // The record exists even when this fails: mControlSocket stays null, and the socket-using
  // methods below check it and return EVLIB_ERROR_SOCKET_NOT_INITIALIZED.
  mControlSocket = SocketFabric::createSocket(mIpAddress.c_str(), static_cast<unsigned short>(port), &res);
  // A null socket with res still OK is reported as EVLIB_ERROR_SOCKET_NOT_INITIALIZED, so a caller
  // never sees OK without a socket.
  if (result) *result = mControlSocket ? res : (res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res);
  if (!mControlSocket) return;

  // These control defaults are set only when the socket exists; a failed construction returns
  // before reaching them.
  mRetransmissionCount = static_cast<uint32_t>(EvLib::m_dfl_retransmission_count);
  mHeartbeatTimeout = 3000;
  mControlTimeout = static_cast<uint32_t>(EvLib::m_dfl_ctrl_timeout);

  if (EvLib::mWithBind == 1) {
    int capability = 0;
    if (ReadRegister(GEV_REG_GVCP_CAPABILITY, &capability) != EVLIB_OK) capability = 0;
    unsigned short appPort = 0;
    // The primary application port register is read only when bit 27 of the capability value is
    // set; otherwise the bind uses port 0.
    if (capability & (1 << 27)) {
      int v = 0;
      if (ReadRegister(GEV_REG_PRIMARY_APP_PORT, &v) == EVLIB_OK) appPort = static_cast<unsigned short>(v);
    }
    unsigned int local = 0;
    EvLib::ipStringToInt(mLocalIpAddress.c_str(), &local);
    // Binds to the adapter's local address first; if that fails, it binds the same port on any
    // address.
    if (mControlSocket->Bind(appPort, local) != EVLIB_OK) mControlSocket->Bind(appPort, 0);
  }
}

// Streams are closed front first until none remain; a refused close ends the loop so the
// destructor cannot spin.
EvisionCamera::~EvisionCamera() {
  while (!mStreams.empty()) {
    int ch = static_cast<int>(mStreams.front()->mChannel);
    if (CloseStream(ch) != EVLIB_OK) {
      // CloseStream refused (called from the stream's own thread): leave it.
      break;
    }
  }
  // CCP is cleared while the control socket still exists; the acknowledge and the socket are freed
  // only afterwards.
  if (mCCPValue != 0) WriteCCP(0);
  delete mDiscoveryAck;
  delete mControlSocket;
}

// fetch_sub returns the count from before the decrement, so 1 means this call dropped the last
// reference. acq_rel lets the deleting thread see the other holders' writes.
void EvisionCamera::releaseRef() {
  if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Closes streams and clears CCP like the destructor, but keeps the record and does not drop a
// reference.
void EvisionCamera::Release() {
  mOpenCount = 0;
  while (!mStreams.empty()) {
    if (CloseStream(static_cast<int>(mStreams.front()->mChannel)) != EVLIB_OK) break;
  }
  if (mCCPValue != 0) WriteCCP(0);
}

// ---------------------------------------------------------------------------
// Identity

int EvisionCamera::GetIPAddress(char** out) { *out = &mIpAddress[0]; return EVLIB_OK; }
// The text getters hand out pointers into the record's own strings: they stay valid while the
// record lives and the caller must not free them.
int EvisionCamera::GetSubnet(char** out) { *out = &mSubnet[0]; return EVLIB_OK; }
int EvisionCamera::GetGateway(char** out) { *out = &mGateway[0]; return EVLIB_OK; }
int EvisionCamera::GetLocalIPAddress(char** out) { *out = &mLocalIpAddress[0]; return EVLIB_OK; }
// The integer forms parse the stored text again on each call.
int EvisionCamera::GetIPAddress(unsigned int* out) { EvLib::ipStringToInt(mIpAddress.c_str(), out); return EVLIB_OK; }
int EvisionCamera::GetSubnet(unsigned int* out) { EvLib::ipStringToInt(mSubnet.c_str(), out); return EVLIB_OK; }
int EvisionCamera::GetGateway(unsigned int* out) { EvLib::ipStringToInt(mGateway.c_str(), out); return EVLIB_OK; }
int EvisionCamera::GetLocalIPAddress(unsigned int* out) {
  EvLib::ipStringToInt(mLocalIpAddress.c_str(), out);
  return EVLIB_OK;
}
int EvisionCamera::GetInterfaceName(char** out) { *out = &mInterfaceName[0]; return EVLIB_OK; }
int EvisionCamera::GetInterfaceBcast(char** out) { *out = &mInterfaceBcast[0]; return EVLIB_OK; }
int EvisionCamera::GetPort(int* out) { *out = mGvcpPort; return EVLIB_OK; }

// Accepts 1..32767. The socket's partner port changes too, and fromDevice compares reply ports
// against the new value.
int EvisionCamera::setPort(unsigned short port) {
  if (port < 1 || port > 32767) return EVLIB_ERROR_INVALID_VALUE;
  mGvcpPort = port;
  if (mControlSocket) mControlSocket->setPartnersPort(port);
  return EVLIB_OK;
}

// Each generated getter forwards to the owned discovery acknowledge and fails when the record has
// none.
#define EV_ACK_TEXT(Name)                                              \
  int EvisionCamera::Name(char** out) {                                \
    if (!mDiscoveryAck) return EVLIB_ERROR_ACK_NOT_INITIALIZED;        \
    return mDiscoveryAck->Name(out);                                   \
  }
EV_ACK_TEXT(GetModelName)
EV_ACK_TEXT(GetName)
EV_ACK_TEXT(GetSerialNumber)
EV_ACK_TEXT(GetDeviceVersion)
EV_ACK_TEXT(GetManufacturer)
EV_ACK_TEXT(GetManufacturerSpecInfo)
EV_ACK_TEXT(GetUserDefName)
#undef EV_ACK_TEXT

int EvisionCamera::GetMacAddress(unsigned char* mac) {
  if (!mDiscoveryAck) return EVLIB_ERROR_ACK_NOT_INITIALIZED;
  return mDiscoveryAck->GetMacAddress(mac);
}

int EvisionCamera::GetMacAddress(char** text) {
  if (!mDiscoveryAck) return EVLIB_ERROR_ACK_NOT_INITIALIZED;
  return mDiscoveryAck->GetMacAddress(text);
}

// Without an acknowledge this reports version 0.0 with EVLIB_OK, unlike the other acknowledge
// getters, which return an error.
int EvisionCamera::GetSpecVersion(unsigned short* major, unsigned short* minor) {
  if (!mDiscoveryAck) {
    if (major) *major = 0;
    if (minor) *minor = 0;
    return EVLIB_OK;
  }
  return mDiscoveryAck->getSpecVersion(major, minor);
}

// Needs the same address text and an acknowledge on both sides before the acknowledges themselves
// are compared.
bool EvisionCamera::equals(EvisionDiscoveryAcknowledge* ack, const char* ip) {
  if (!ip || mIpAddress != ip || !mDiscoveryAck || !ack) return false;
  return mDiscoveryAck->equals(ack);
}

// All outputs start at 0 and are filled only for the filter socket type, through a temporary
// socket. The result is OK only if some output ends nonzero, e.g. four zeros give
// EVLIB_ERROR_VALUE_NOT_FOUND.
int EvisionCamera::getVersion(int* a, int* b, int* c, int* d) {
  int* outs[4] = {a, b, c, d};
  for (int* p : outs)
    if (p) *p = 0;
  if (SocketFabric::getDefaultSocketType() == SocketFabric::SOCKET_TYPE_FILTER) {
    int res = EVLIB_OK;
    CommonSocketInterface* s = SocketFabric::createSocket(nullptr, 0, &res);
    if (s) {
      s->getSocketDrvVersion(a, b, c, d);
      s->closeSocket();
      delete s;
    }
  }
  for (int* p : outs)
    if (p && *p) return EVLIB_OK;
  return EVLIB_ERROR_VALUE_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// Settings

int EvisionCamera::SetControlChannelTimeout(int ms) {
  if (!mControlSocket) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (ms < 2 || ms > 60000) return EVLIB_ERROR_INVALID_VALUE;
  // The lock keeps this change from interleaving with transact, which shrinks the socket timeout
  // while it waits and resets it from mControlTimeout at the end.
  std::lock_guard<std::mutex> lock(mControlMutex);
  mControlTimeout = static_cast<uint32_t>(ms);
  mControlSocket->setReadTimeout(ms);
  return EVLIB_OK;
}

// n is the number of resends after the first send, so one transaction makes up to n + 1 sends.
int EvisionCamera::setControlChannelRetransmissionCount(unsigned int n) {
  if (n > 100) return EVLIB_ERROR_INVALID_VALUE;
  mRetransmissionCount = n;
  return EVLIB_OK;
}

// Only stores the size used for streams; nothing is written to the device here.
int EvisionCamera::SetMtu(int size) {
  if (size < 576 || size > 16383) return EVLIB_ERROR_INVALID_VALUE;
  mStreamPacketSize = static_cast<uint32_t>(size);
  return EVLIB_OK;
}

int EvisionCamera::SetStreamChannelTimeout(int ms) {
  if (ms < 2 || ms > 60000) return EVLIB_ERROR_INVALID_VALUE;
  mStreamChannelTimeout = static_cast<uint32_t>(ms);
  return EVLIB_OK;
}

// ---------------------------------------------------------------------------
// The control transaction

bool EvisionCamera::fromDevice(CommonSocketInterface* s, unsigned int alt) const {
  // A reply must come from the control port and from the device's address, or from alt when alt is
  // nonzero (SendForceIP passes the new address).
  unsigned int src = s->lastSourceAddress();
  if (s->lastSourcePort() != static_cast<unsigned short>(mGvcpPort)) return false;
  return src == mDeviceAddress || (alt != 0 && src == alt);
}

int EvisionCamera::transact(EvisionCommand& cmd, const TxnOptions& opt, const AckFn& onAck) {
  if (!mControlSocket) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  // Each option field changes one step below: checkValid refuses a lost channel, expectAck waits
  // for a reply, and invalidateOnTimeout clears the channel after the last timeout.
  if (opt.checkValid && !mControlValid) return EVLIB_ERROR_CONTROL_CHANNEL_INVALID;
  int total = cmd.getNumSendBytes();
  if (total > kSendBufferSize) return EVLIB_ERROR_INVALID_VALUE;

  // The lock covers the shared mSendBuffer and the socket's read timeout, which every receive
  // below changes.
  std::lock_guard<std::mutex> lock(mControlMutex);
  cmd.getSendBytes(mSendBuffer);
  const unsigned short id = cmd.getSequenceId();
  // Number of retransmissions left; each timeout without a PENDING_ACK cap uses one of them.
  uint32_t budget = mRetransmissionCount;
  unsigned char area[kAckArea];
  unsigned char* ackData = area + EVLIB_RECV_HEADROOM;
  CommonSocketInterface* s = mControlSocket;
  int result = EVLIB_ERROR_RECEIVE_TIMEOUT;
  TransportClock& clock = EvLib::clock();
  // The cap on PENDING_ACK extensions holds for the whole transaction,
  // retransmissions included, from the first PENDING_ACK on.
  uint32_t pendingLimit = 0;
  bool pendingSeen = false;

  for (;;) {
    // Every pass sends the bytes encoded once above, so each retransmission carries the same
    // request id.
    int res = s->send(mSendBuffer, total, mAdapterIndex);
    if (res != EVLIB_OK) {
      result = res;
      break;
    }
    // With no acknowledge expected, a successful send ends the transaction with OK.
    if (!opt.expectAck) {
      result = EVLIB_OK;
      break;
    }
    // Every receive waits only for the time left to this transaction's
    // deadline: stray or foreign datagrams cannot lengthen it.
    uint32_t deadline = clock.nowMs() + mControlTimeout;
    bool pendingCapped = false;
    res = EVLIB_ERROR_RECEIVE_TIMEOUT;
    for (;;) {
      // The signed difference handles clock wraparound: a deadline of 100 with a clock at
      // 4294967290 still leaves 106 ms.
      const int32_t left = msUntil(clock, deadline);
      if (left <= 0) {
        res = EVLIB_ERROR_RECEIVE_TIMEOUT;
        break;
      }
      s->setReadTimeout(static_cast<int>(left));
      int len = kAckArea - EVLIB_RECV_HEADROOM;
      res = s->receive(ackData, &len);
      if (res != EVLIB_OK) break;
      // A reply counts only from the device's address and port.
      if (!fromDevice(s, opt.altSource)) continue;
      // A reply needs the 8-byte header; the request id at offset 6 must match, so a late answer
      // to an earlier transaction is skipped.
      if (len < 8) continue;
      evlib::ByteReader r(ackData, static_cast<size_t>(len));
      if (r.u16(6) != id) continue;
      // The 16-bit field at offset 2 marks a PENDING_ACK; its time request at offset 10 needs at
      // least 12 bytes.
      if (r.u16(2) == GVCP_PENDING_ACK) {
        if (len < 12) continue;
        // A device that already used up the cap once gets no more time:
        // its PENDING_ACK counts as no answer.
        if (mPendingStalled.load()) continue;
        const uint32_t now = clock.nowMs();
        if (!pendingSeen) {
          pendingSeen = true;
          pendingLimit = now + static_cast<uint32_t>(sMaxPendingExtensionMs);
        }
        // Example with sMaxPendingExtensionMs at 5000: a first PENDING_ACK at 1000 sets the limit
        // to 6000. A later one at 5500 asking for 1000 ms would reach 6500, so the deadline
        // becomes 6000 and the cap is marked as reached.
        deadline = now + r.u16(10) + static_cast<uint32_t>(opt.pendingExtraMs);
        if (static_cast<int32_t>(deadline - pendingLimit) > 0) {
          deadline = pendingLimit;
          pendingCapped = true;
        }
        continue;
      }
      res = EVLIB_OK;
      // Any real answer clears the stall mark, so the device's PENDING_ACKs count again from the
      // next transaction on.
      mPendingStalled = false;
      if (opt.resetContact) mContactCounter = 0;
      // The parser's return value, such as the acknowledge status, becomes the transaction result.
      result = onAck(ackData, len);
      break;
    }
    // Only a timeout leads on to the cap and retransmission handling; any other receive error ends
    // the transaction with that code.
    if (res == EVLIB_OK) break;
    if (res != EVLIB_ERROR_RECEIVE_TIMEOUT) {
      result = res;
      break;
    }
    if (pendingCapped) {
      // The device kept asking for more time past the cap: it is alive but
      // not finishing, so resending is no use and the channel is lost (for
      // ReadCCP too). Later PENDING_ACKs of this device count as no answer
      // until it answers a transaction again.
      mPendingStalled = true;
      mControlValid = 0;
      result = EVLIB_ERROR_RECEIVE_TIMEOUT;
      break;
    }
    if (budget > 0) {
      --budget;
      continue;  // same bytes, same request id
    }
    // ReadCCP turns this off, so a timed-out CCP read leaves the channel flag as it was.
    if (opt.invalidateOnTimeout) mControlValid = 0;
    result = EVLIB_ERROR_RECEIVE_TIMEOUT;
    break;
  }
  // Restores the full timeout that the receive loop shrank.
  s->setReadTimeout(static_cast<int>(mControlTimeout));
  return result;
}

// Default options; the parser returns the acknowledge status when it is not OK, and otherwise the
// status of extracting value 0.
int EvisionCamera::ReadRegister(int address, int* value) {
  EvisionReadregCommand cmd(address, true);
  return transact(cmd, TxnOptions{}, [&](const unsigned char* d, int n) {
    EvisionReadregAcknowledge ack(d, n);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    return ack.getRegisterVal(0, value);
  });
}

int EvisionCamera::WriteRegister(int address, int value, unsigned short* ackIndex) {
  EvisionWriteregCommand cmd(address, value);
  TxnOptions opt;
  // No extra time is added to the device's PENDING_ACK request for single register writes.
  opt.pendingExtraMs = 0;
  return transact(cmd, opt, [&](const unsigned char* d, int n) {
    EvisionWriteregAcknowledge ack(d, n);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    if (ackIndex) *ackIndex = ack.getIndex();
    return static_cast<int>(EVLIB_OK);
  });
}

int EvisionCamera::ReadRegisterSet(int* addresses, int* values, int n) {
  if (!addresses || !values || n < 1) return EVLIB_ERROR_WRONG_ARGUMENT;
  // More than the send buffer holds is refused rather than split: a split
  // set would no longer be one indivisible transaction.
  if (n > kMaxReadRegisters) return EVLIB_ERROR_INVALID_VALUE;
  EvisionReadregCommand cmd(addresses[0], true);
  // All addresses go into one command, so the device answers the whole set in one acknowledge.
  for (int i = 1; i < n; ++i) cmd.append(addresses[i]);
  return transact(cmd, TxnOptions{}, [&](const unsigned char* d, int len) {
    EvisionReadregAcknowledge ack(d, len);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    int count = n;
    // count goes in as the number of slots and comes back as the number of values delivered.
    ack.getRegisterVal(values, &count);
    // Fewer values than asked is not a success.
    return count < n ? static_cast<int>(EVLIB_ERROR_UNEXPECTED_PACKET) : static_cast<int>(EVLIB_OK);
  });
}

int EvisionCamera::WriteRegisterSet(int* addresses, int* values, int n) {
  if (!addresses || !values || n < 1) return EVLIB_ERROR_WRONG_ARGUMENT;
  // Like reads, a set larger than kMaxWriteRegisters is refused instead of split.
  if (n > kMaxWriteRegisters) return EVLIB_ERROR_INVALID_VALUE;
  EvisionWriteregCommand cmd(addresses[0], values[0]);
  for (int i = 1; i < n; ++i) cmd.append(addresses[i], values[i]);
  return transact(cmd, TxnOptions{}, [&](const unsigned char* d, int len) {
    EvisionWriteregAcknowledge ack(d, len);
    return ack.getStatus();
  });
}

int EvisionCamera::ReadMem(int address, int* words, int* count) {
  // The address must be a multiple of 4, and the request asks for 4 bytes per word, e.g. a count
  // of 3 reads 12 bytes.
  if (!words || !count || *count < 1 || *count > kMaxMemWords || (address & 3) != 0)
    return EVLIB_ERROR_INVALID_VALUE;
  const int asked = *count;
  EvisionReadmemCommand cmd(address, 4 * asked);
  int res = transact(cmd, TxnOptions{}, [&](const unsigned char* d, int len) {
    EvisionReadmemAcknowledge ack(d, len);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    int got = asked;
    int ackAddress = 0;
    // The reply must carry at least as many words as asked, and its echoed address must equal the
    // requested one.
    if (ack.getMemoryVals(&ackAddress, words, &got) != EVLIB_OK || got < asked ||
        static_cast<unsigned int>(ackAddress) != static_cast<unsigned int>(address))
      return static_cast<int>(EVLIB_ERROR_UNEXPECTED_PACKET);
    return static_cast<int>(EVLIB_OK);
  });
  *count = asked;
  return res;
}

int EvisionCamera::ReadMem(int address, int* value) {
  EvisionReadmemCommand cmd(address, 4);
  return transact(cmd, TxnOptions{}, [&](const unsigned char* d, int len) {
    EvisionReadmemAcknowledge ack(d, len);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    int one = 1;
    int ackAddress = 0;
    // A reply with no value yields EVLIB_ERROR_ALLOCATION here; a mismatched address yields
    // EVLIB_ERROR_UNEXPECTED_PACKET.
    if (ack.getMemoryVals(&ackAddress, value, &one) != EVLIB_OK || one < 1)
      return static_cast<int>(EVLIB_ERROR_ALLOCATION);
    if (static_cast<unsigned int>(ackAddress) != static_cast<unsigned int>(address))
      return static_cast<int>(EVLIB_ERROR_UNEXPECTED_PACKET);
    return static_cast<int>(EVLIB_OK);
  });
}

int EvisionCamera::WriteMem(int address, int* words, int count, bool ack) {
  if (!words || count < 1 || count > kMaxMemWords) return EVLIB_ERROR_INVALID_VALUE;
  EvisionWritememCommand cmd(address, words, count, ack);
  TxnOptions opt;
  // When ack is false, transact returns right after the send and the parser is never called.
  opt.expectAck = ack;
  return transact(cmd, opt, [&](const unsigned char* d, int len) {
    EvisionWritememAcknowledge a(d, len);
    return a.getStatus();
  });
}

int EvisionCamera::WriteMem(int address, int value) { return WriteMem(address, &value, 1, true); }

// Allowed on a lost channel, and a timeout here does not clear it, so the CCP value can be checked
// after control was lost.
int EvisionCamera::ReadCCP(int* value) {
  EvisionReadregCommand cmd(GEV_REG_CCP, true);
  TxnOptions opt;
  opt.checkValid = false;
  opt.invalidateOnTimeout = false;
  return transact(cmd, opt, [&](const unsigned char* d, int n) {
    EvisionReadregAcknowledge ack(d, n);
    if (ack.getStatus() != EVLIB_OK) return ack.getStatus();
    return ack.getRegisterVal(0, value);
  });
}

int EvisionCamera::WriteCCP(int value) {
  EvisionWriteregCommand cmd(GEV_REG_CCP, value);
  int res = transact(cmd, TxnOptions{}, [&](const unsigned char* d, int n) {
    EvisionWriteregAcknowledge ack(d, n);
    return ack.getStatus();
  });
  // Only a confirmed write sets the channel valid and remembers the value. Writing 0 stores 0, so
  // Release and the destructor then skip their own clearing write.
  if (res == EVLIB_OK) {
    mControlValid = 1;
    mCCPValue = static_cast<uint32_t>(value);
  }
  return res;
}

// Sends a read of CCP that asks for no acknowledge and reads nothing back; the lock is taken only
// because mSendBuffer is shared.
int EvisionCamera::SendReadCCP() {
  if (!mControlSocket) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  EvisionReadregCommand cmd(GEV_REG_CCP, false);
  std::lock_guard<std::mutex> lock(mControlMutex);
  cmd.getSendBytes(mSendBuffer);
  return mControlSocket->send(mSendBuffer, cmd.getNumSendBytes(), mAdapterIndex);
}

int EvisionCamera::SendForceIP(unsigned char* mac, const char* ip, const char* mask,
                               const char* gateway) {
  if (!mac) return EVLIB_ERROR_WRONG_ARGUMENT;
  EvisionForceIPCommand cmd(mac, ip, mask, gateway);
  TxnOptions opt;
  opt.checkValid = false;
  opt.resetContact = false;
  // The device may answer from the address it was just given, so that address is accepted as a
  // second source.
  EvLib::ipStringToInt(ip, &opt.altSource);
  return transact(cmd, opt, [&](const unsigned char* d, int n) {
    EvisionForceIPAcknowledge ack(d, n);
    return ack.getStatus();
  });
}

int EvisionCamera::PacketResend(int channel, int blockId, int firstPacketId, int lastPacketId) {
  if (!mControlSocket) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  if (!mControlValid) return EVLIB_ERROR_CONTROL_CHANNEL_INVALID;
  // Runs on the stream thread without the control lock: its own buffer.
  unsigned char buffer[EVLIB_SEND_HEADROOM + 20];
  EvisionPacketresendCommand cmd(static_cast<short>(channel), static_cast<short>(blockId),
                                 firstPacketId, lastPacketId);
  cmd.getSendBytes(buffer + EVLIB_SEND_HEADROOM);
  // 20 bytes after the headroom are sent, matching the size of the local buffer.
  return mControlSocket->send(buffer + EVLIB_SEND_HEADROOM, 20, mAdapterIndex);
}

// ---------------------------------------------------------------------------
// Stream packet size probe

int EvisionCamera::detectPossibleMTU(int* size) {
  // The stored size keeps only the low 16 bits of the register; a failed read restores 576
  // instead.
  if (!size) return EVLIB_ERROR_WRONG_ARGUMENT;
  int scps = 0;
  // A first read that fails leaves a default size to restore.
  int savedSize = ReadRegister(GEV_REG_SCPS0, &scps) == EVLIB_OK ? (scps & 0xFFFF) : 576;
  int savedDest = 0;
  if (ReadRegister(GEV_REG_SCDA0, &savedDest) != EVLIB_OK) savedDest = 0;
  const int kArea = 16384 + EVLIB_RECV_HEADROOM;
  // 16384 bytes plus headroom, enough for the 16383-byte receives below.
  std::unique_ptr<unsigned char[]> area(new unsigned char[kArea]);
  *size = 576;

  unsigned int local = 0;
  EvLib::ipStringToInt(mLocalIpAddress.c_str(), &local);
  if (WriteRegister(GEV_REG_SCDA0, static_cast<int>(local), nullptr) != EVLIB_OK)
    WriteRegister(GEV_REG_SCPS0, savedSize | (1 << 31) | (1 << 30), nullptr);

  int result = EVLIB_OK;
  int res = EVLIB_OK;
  // A separate socket on the local address, bound to a free port; that port goes into GEV_REG_SCP0
  // so the test packets reach it.
  CommonSocketInterface* probe = SocketFabric::createSocket(mLocalIpAddress.c_str(), 0, &res);
  if (!probe) {
    result = res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
  } else {
    probe->Bind(0, 0);
    int portRes = EVLIB_OK;
    unsigned short port = probe->getLocalPort(&portRes);
    result = WriteRegister(GEV_REG_SCP0, port, nullptr);
    if (result == EVLIB_OK) {
      bool going = true;
      // Steps run 1500, 3000, and so on up to 9000; beyond that v stays at 9000 while s keeps
      // growing, so a 9000-byte packet is below s, gets skipped, and the probe ends on the step
      // timeout.
      for (int s = 1500; going; s += 1500) {
        int v = s >= 9000 ? 9000 : (s > 576 ? s : 576);
        // Each step writes the size with bits 31 and 30 set; the restore at the end keeps only bit
        // 30.
        if (WriteRegister(GEV_REG_SCPS0, v | (1 << 31) | (1 << 30), nullptr) != EVLIB_OK) break;
        // The step waits for its test packet this long in all: short or
        // foreign datagrams do not start the wait again.
        const TransportDeadline step(EvLib::clock(), kProbeStepMs);
        for (;;) {
          const uint32_t left = step.leftMs();
          if (left == 0) {
            going = false;
            break;
          }
          probe->setReadTimeout(static_cast<int>(left));
          int len = 16383;
          if (probe->receive(area.get() + EVLIB_RECV_HEADROOM, &len) != EVLIB_OK) {
            going = false;
            break;
          }
          // Only the device's test packets count.
          if (probe->lastSourceAddress() != mDeviceAddress) continue;
          // A datagram exactly 28 bytes short of v is counted as v; anything still below s, such
          // as a late packet from an earlier step, is skipped.
          if (len + 28 == v) len = v;
          if (len < s) continue;
          const unsigned char* p = area.get() + EVLIB_RECV_HEADROOM;
          // A packet of the wrong length, or with nonzero bytes 2 and 3, ends the probe and keeps
          // the last confirmed size. Example: if 1500 and 3000 arrive but 4500 times out, *size
          // stays 3000.
          if (len != v || p[2] != 0 || p[3] != 0) {
            going = false;
            break;
          }
          *size = v;
          break;
        }
      }
      // The probe result is this write's status, so a failed clear of the channel port is reported
      // even after sizes were found.
      result = WriteRegister(GEV_REG_SCP0, 0, nullptr);
    }
    probe->closeSocket();
    delete probe;
  }
  // Restores the saved size and destination whatever happened above; the status of these writes is
  // not reported.
  WriteRegister(GEV_REG_SCPS0, savedSize | (1 << 30), nullptr);
  WriteRegister(GEV_REG_SCDA0, savedDest, nullptr);
  return result;
}
