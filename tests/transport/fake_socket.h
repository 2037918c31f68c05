// A scripted socket for unit tests: records what is sent, delivers queued
// datagrams (with a sender and a delivery time) to receive, and never
// touches the network. Installed through SocketFabric's factory seam.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <vector>

#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/Sockets.h"
#include "ethcam/transport/TransportClock.h"
#include "placement_sim.h"

namespace faketest {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

inline unsigned int ip(const char* text) { return EvLib::ipStringToInt(text, nullptr); }

class FakeSocket : public CommonSocketInterface {
public:
  struct Datagram {
    Bytes bytes;
    unsigned int source;
    unsigned short port;
    Clock::time_point at;
    uint32_t atMs;  // in virtual time
  };

  explicit FakeSocket(const char* partner, unsigned short port) : mPartnerPort(port) {
    if (partner && *partner) mPartner = ip(partner);
    mTimeoutMs = EvLib::m_dfl_ctrl_timeout;
  }

  // Called with every datagram sent (under no lock), may deliver replies.
  std::function<void(FakeSocket&, const Bytes&)> onSend;

  // Virtual time: with a clock set, a datagram is due at a time of that
  // clock, and a receive that finds none due within its time-out moves the
  // clock on by the time-out at once instead of waiting. For one thread only.
  ManualTransportClock* virtualClock = nullptr;

  void deliver(const Bytes& b, unsigned int source, unsigned short port, int delayMs = 0) {
    std::lock_guard<std::mutex> lock(mMutex);
    const uint32_t atMs = virtualClock ? virtualClock->nowMs() + static_cast<uint32_t>(delayMs) : 0;
    mInbox.push_back({b, source, port, Clock::now() + std::chrono::milliseconds(delayMs), atMs});
    mCv.notify_all();
  }
  std::vector<Bytes> sent() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent;
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSent.size();
  }

  int setBufferContainer(BufferContainer**, int, unsigned short) override { return GEV_STATUS_NOT_IMPLEMENTED; }
  int setPartnersIPAddress(const char* a) override {
    mPartner = ip(a);
    return EVLIB_OK;
  }
  SocketFabric::SocketType getSocketType() override { return SocketFabric::SOCKET_TYPE_BERKELEY; }
  int Bind(unsigned short port, unsigned int) override {
    mBinds.push_back(port);
    if (bindResult != EVLIB_OK) return bindResult;
    mLocalPort = port ? port : 50000;
    return EVLIB_OK;
  }
  int joinMulticastGroup(unsigned short port, unsigned int group) override {
    mJoined = group;
    mLocalPort = port ? port : 60001;
    return joinResult;
  }
  void setPartnersPort(unsigned short port) override { mPartnerPort = port; }
  unsigned short getPartnersPort() override { return mPartnerPort; }
  unsigned short getLocalPort(int* result) override {
    if (result) *result = EVLIB_OK;
    return mLocalPort;
  }
  int send(unsigned char* data, int length, int) override {
    // The 8 bytes before the data must be writable headroom.
    std::memset(data - EVLIB_SEND_HEADROOM, 0xAA, EVLIB_SEND_HEADROOM);
    Bytes b(data, data + length);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mSent.push_back(b);
    }
    if (onSend) onSend(*this, b);
    return EVLIB_OK;
  }
  int sendBroadcast(const char*, unsigned char* data, int length) override { return send(data, length, 0); }
  int receive(unsigned char* buffer, int* length) override { return receive(buffer, length, nullptr, nullptr); }
  int receive(unsigned char* buffer, int* length, char** source, int* sourcePort) override {
    std::memset(buffer - EVLIB_RECV_HEADROOM, 0xBB, EVLIB_RECV_HEADROOM);
    if (virtualClock) return receiveVirtual(buffer, length, source, sourcePort);
    std::unique_lock<std::mutex> lock(mMutex);
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(mTimeoutMs);
    for (;;) {
      Clock::time_point now = Clock::now();
      auto it = mInbox.begin();
      Clock::time_point next = end;
      for (; it != mInbox.end(); ++it) {
        if (it->at <= now) break;
        if (it->at < next) next = it->at;
      }
      if (it != mInbox.end()) {
        int n = static_cast<int>(it->bytes.size()) < *length ? static_cast<int>(it->bytes.size()) : *length;
        if (n) std::memcpy(buffer, it->bytes.data(), static_cast<size_t>(n));
        *length = n;
        mLastSource = it->source;
        mLastPort = it->port;
        if (sourcePort) *sourcePort = it->port;
        if (source) *source = nullptr;
        mInbox.erase(it);
        ++mReceived;
        return EVLIB_OK;
      }
      if (now >= end) return EVLIB_ERROR_RECEIVE_TIMEOUT;
      mCv.wait_until(lock, next);
    }
  }
  int TurboReceive(int*, int*, void*) override { return GEV_STATUS_NOT_IMPLEMENTED; }
  // Placed batch receive, for sockets made while defaultBatchReceive() is
  // true: datagrams are scattered over the slots as the kernel scatters them
  // (real time only).
  bool batches = defaultBatchReceive();
  static bool& defaultBatchReceive() {
    static bool on = false;
    return on;
  }
  int waitReceive() override {
    if (!batches) return EVLIB_ERROR_NOT_IMPLEMENTED;
    std::unique_lock<std::mutex> lock(mMutex);
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(mTimeoutMs);
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = end;
      for (const Datagram& d : mInbox) {
        if (d.at <= now) return EVLIB_OK;
        if (d.at < next) next = d.at;
      }
      if (now >= end) return EVLIB_ERROR_RECEIVE_TIMEOUT;
      mCv.wait_until(lock, next);
    }
  }
  int receiveSlots(StreamSlot* slots, int count, int* received) override {
    if (received) *received = 0;
    if (!batches) return EVLIB_ERROR_NOT_IMPLEMENTED;
    std::lock_guard<std::mutex> lock(mMutex);
    const Clock::time_point now = Clock::now();
    int n = 0;
    for (auto it = mInbox.begin(); it != mInbox.end() && n < count;) {
      if (it->at > now) {
        ++it;
        continue;
      }
      placementsim::scatter(slots[n], it->bytes.data(), static_cast<int>(it->bytes.size()));
      slots[n].source = it->source;
      mLastSource = it->source;
      mLastPort = it->port;
      ++n;
      ++mReceived;
      it = mInbox.erase(it);
    }
    if (received) *received = n;
    return n ? EVLIB_OK : EVLIB_ERROR_RECEIVE_TIMEOUT;
  }
  // Receive buffer: what was asked for, and the most the fake system grants
  // (below 0: no such buffer, as the base class answers).
  int askedReceiveBuffer = 0;
  int receiveBufferLimit = defaultReceiveBufferLimit();
  static int& defaultReceiveBufferLimit() {
    static int limit = -1;
    return limit;
  }
  int setReceiveBufferSize(int bytes, int* granted) override {
    askedReceiveBuffer = bytes;
    if (receiveBufferLimit < 0) return CommonSocketInterface::setReceiveBufferSize(bytes, granted);
    if (granted) *granted = bytes < receiveBufferLimit ? bytes : receiveBufferLimit;
    return EVLIB_OK;
  }

  int setReadTimeout(int ms) override {
    mTimeoutMs = ms;
    return EVLIB_OK;
  }
  int getReadTimeout(int* ms) override {
    if (ms) *ms = mTimeoutMs;
    return mTimeoutMs;
  }
  int setDontFragment(bool) override { return EVLIB_OK; }
  void closeSocket() override {}
  int getSocketDrvVersion(int*, int*, int*, int*) override { return EVLIB_ERROR_VALUE_NOT_FOUND; }
  unsigned int lastSourceAddress() const override { return mLastSource; }
  unsigned short lastSourcePort() const override { return mLastPort; }

  unsigned int mPartner = 0;
  unsigned short mPartnerPort = 0;
  unsigned short mLocalPort = 0;
  unsigned int mJoined = 0;
  int joinResult = EVLIB_OK;
  int bindResult = EVLIB_OK;  // what Bind answers
  std::vector<unsigned short> mBinds;
  int mReceived = 0;

private:
  int receiveVirtual(unsigned char* buffer, int* length, char** source, int* sourcePort) {
    std::lock_guard<std::mutex> lock(mMutex);
    const uint32_t now = virtualClock->nowMs();
    const uint32_t wait = mTimeoutMs > 0 ? static_cast<uint32_t>(mTimeoutMs) : 0;
    auto due = [now](const Datagram& d) { return static_cast<int32_t>(d.atMs - now) > 0 ? d.atMs - now : 0u; };
    auto best = mInbox.end();
    for (auto it = mInbox.begin(); it != mInbox.end(); ++it)
      if (due(*it) <= wait && (best == mInbox.end() || due(*it) < due(*best))) best = it;
    if (best == mInbox.end()) {
      virtualClock->advance(wait);
      return EVLIB_ERROR_RECEIVE_TIMEOUT;
    }
    virtualClock->advance(due(*best));
    int n = static_cast<int>(best->bytes.size()) < *length ? static_cast<int>(best->bytes.size()) : *length;
    if (n) std::memcpy(buffer, best->bytes.data(), static_cast<size_t>(n));
    *length = n;
    mLastSource = best->source;
    mLastPort = best->port;
    if (sourcePort) *sourcePort = best->port;
    if (source) *source = nullptr;
    mInbox.erase(best);
    ++mReceived;
    return EVLIB_OK;
  }

  std::mutex mMutex;
  std::condition_variable mCv;
  std::deque<Datagram> mInbox;
  std::vector<Bytes> mSent;
  int mTimeoutMs = 200;
  unsigned int mLastSource = 0;
  unsigned short mLastPort = 0;
};

// Every socket the factory made, in order; the test owns none of them.
inline std::vector<FakeSocket*>& created() {
  static std::vector<FakeSocket*> list;
  return list;
}

// The virtual clock the factory gives every socket it makes (null: real time).
inline ManualTransportClock*& factoryClock() {
  static ManualTransportClock* clock = nullptr;
  return clock;
}

inline CommonSocketInterface* fakeFactory(const char* partner, unsigned short port, int* result) {
  auto* s = new FakeSocket(partner, port);
  s->virtualClock = factoryClock();
  created().push_back(s);
  if (result) *result = EVLIB_OK;
  return s;
}

// Installs the fake factory for the lifetime of the object.
struct FakeNetwork {
  FakeNetwork() {
    created().clear();
    SocketFabric::m_factoryOverride = &fakeFactory;
  }
  ~FakeNetwork() {
    SocketFabric::m_factoryOverride = nullptr;
    created().clear();
  }
};

// The record the unit tests talk to: device 169.254.10.2 found through the
// adapter veth0 (169.254.10.1), made without the constructor's capability
// read and bind, so that its control socket sees only the test's traffic.
inline EvisionCamera* makeRecord(int* result = nullptr) {
  int savedBind = EvLib::mWithBind;
  EvLib::mWithBind = 0;
  int res = 0;
  auto* cam = new EvisionCamera("169.254.10.2", "255.255.0.0", "0.0.0.0", 0, "veth0", "169.254.10.1",
                                "169.254.255.255", 3956, nullptr, &res);
  EvLib::mWithBind = savedBind;
  if (result) *result = res;
  return cam;
}

// --- a small device answering GVCP from a register and memory table ---------
// Encodes its answers itself (not through the library's classes).

inline uint16_t be16(const Bytes& b, size_t o) { return static_cast<uint16_t>((b[o] << 8) | b[o + 1]); }
inline uint32_t be32(const Bytes& b, size_t o) {
  return (uint32_t(b[o]) << 24) | (uint32_t(b[o + 1]) << 16) | (uint32_t(b[o + 2]) << 8) | b[o + 3];
}
inline void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<unsigned char>(v >> 8));
  b.push_back(static_cast<unsigned char>(v));
}
inline void put32(Bytes& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}
inline Bytes ackHeader(uint16_t status, uint16_t answer, uint16_t length, uint16_t id) {
  Bytes b;
  put16(b, status);
  put16(b, answer);
  put16(b, length);
  put16(b, id);
  return b;
}

struct FakeDevice {
  unsigned int address = ip("169.254.10.2");
  unsigned short port = 3956;
  std::map<uint32_t, uint32_t> regs;
  std::map<uint32_t, uint8_t> mem;
  uint16_t status = 0;          // status put in every answer
  int silent = 0;               // commands to drop before answering
  int pendingMs = -1;           // >= 0: answer with PENDING_ACK first, real answer after delayMs
  int delayMs = 0;              // delay of the real answer
  int pendingRepeat = 0;        // extra PENDING_ACKs, each pendingMs apart
  bool staleFirst = false;      // an answer with the previous id (and other data) first
  bool foreignFirst = false;    // an answer with the right id from another address first
  int shortMemWords = -1;       // >= 0: READMEM answers with this many words
  int shortRegs = -1;           // >= 0: READREG answers with this many values
  std::set<uint32_t> unreadable;  // READREG of one of these answers INVALID_ADDRESS
  int commands = 0;
  // Per-address status: a command whose (first) register or memory address
  // is listed answers with that status instead of `status`, and a write to
  // it changes nothing.
  std::map<uint32_t, uint16_t> statusAt;

  uint16_t statusFor(const Bytes& c) const {
    if (c.size() < 12 || statusAt.empty()) return status;
    auto it = statusAt.find(be32(c, 8));
    return it == statusAt.end() ? status : it->second;
  }

  Bytes answer(const Bytes& c) {
    uint16_t code = be16(c, 2), id = be16(c, 6);
    const uint16_t answerStatus = statusFor(c);
    const bool listed = c.size() >= 12 && statusAt.count(be32(c, 8)) != 0;
    if (listed && answerStatus != 0 && (code == 0x0082 || code == 0x0086)) {
      Bytes a = ackHeader(answerStatus, static_cast<uint16_t>(code + 1), 4, id);
      put32(a, 0);
      return a;
    }
    Bytes a;
    switch (code) {
      case 0x0080: {
        size_t n = (c.size() - 8) / 4;
        bool refused = false;
        for (size_t i = 0; i < n; ++i) refused = refused || unreadable.count(be32(c, 8 + 4 * i)) != 0;
        if (refused) {
          a = ackHeader(0x8002, 0x0081, 0, id);
          break;
        }
        if (shortRegs >= 0 && static_cast<size_t>(shortRegs) < n) n = static_cast<size_t>(shortRegs);
        a = ackHeader(answerStatus, 0x0081, static_cast<uint16_t>(4 * n), id);
        for (size_t i = 0; i < n; ++i) put32(a, regs[be32(c, 8 + 4 * i)]);
        break;
      }
      case 0x0082: {
        for (size_t o = 8; o + 8 <= c.size(); o += 8) regs[be32(c, o)] = be32(c, o + 4);
        a = ackHeader(answerStatus, 0x0083, 4, id);
        put32(a, static_cast<uint32_t>((c.size() - 8) / 8) << 16);
        break;
      }
      case 0x0084: {
        uint32_t addr = be32(c, 8);
        uint16_t count = be16(c, 14);
        if (shortMemWords >= 0) count = static_cast<uint16_t>(4 * shortMemWords);
        a = ackHeader(answerStatus, 0x0085, static_cast<uint16_t>(4 + count), id);
        put32(a, addr);
        for (uint32_t i = 0; i < count; ++i) a.push_back(mem[addr + i]);
        break;
      }
      case 0x0086: {
        uint32_t addr = be32(c, 8);
        for (size_t i = 12; i < c.size(); ++i) mem[addr + static_cast<uint32_t>(i - 12)] = c[i];
        a = ackHeader(answerStatus, 0x0087, 4, id);
        put32(a, 0);
        break;
      }
      case 0x0004:
        a = ackHeader(answerStatus, 0x0005, 0, id);
        break;
      default:
        break;
    }
    return a;
  }

  void attach(FakeSocket& s) {
    s.onSend = [this](FakeSocket& sock, const Bytes& c) {
      ++commands;
      if (c.size() < 8 || !(c[1] & 0x01)) {
        // Unacknowledged commands still change registers.
        if (c.size() >= 8) answer(c);
        return;
      }
      if (silent > 0) {
        --silent;
        return;
      }
      Bytes a = answer(c);
      if (a.empty()) return;
      uint16_t id = be16(c, 6);
      if (staleFirst) {
        Bytes old = a;
        old[6] = static_cast<unsigned char>((id - 1) >> 8);
        old[7] = static_cast<unsigned char>(id - 1);
        for (size_t i = 8; i < old.size(); ++i) old[i] = 0xDD;
        sock.deliver(old, address, port);
      }
      if (foreignFirst) {
        Bytes wrong = a;
        for (size_t i = 8; i < wrong.size(); ++i) wrong[i] = 0xEE;
        sock.deliver(wrong, address + 1, port);
        sock.deliver(wrong, address, static_cast<unsigned short>(port + 1));
      }
      int at = 0;
      if (pendingMs >= 0) {
        for (int i = 0; i <= pendingRepeat; ++i) {
          Bytes p = ackHeader(0, 0x0089, 4, id);
          put16(p, 0);
          put16(p, static_cast<uint16_t>(pendingMs));
          sock.deliver(p, address, port, at);
          at += pendingMs;
        }
        if (pendingRepeat > 0) return;  // never finishes
      }
      sock.deliver(a, address, port, delayMs);
    };
  }
};

// Virtual time for the library's deadlines and for every socket made while
// it lasts: time passes only as receives wait.
struct VirtualTime {
  ManualTransportClock clock{1000};
  VirtualTime() {
    EvLib::setClock(&clock);
    factoryClock() = &clock;
  }
  ~VirtualTime() {
    EvLib::setClock(nullptr);
    factoryClock() = nullptr;
  }
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;
  uint32_t elapsed() { return clock.nowMs() - 1000; }
};

}  // namespace faketest
