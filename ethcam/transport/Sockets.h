// UDP sockets of the transport library. Every GVCP and GVSP datagram goes
// through CommonSocketInterface.
//
// Buffer contract: the 8 bytes before a buffer given to send/sendBroadcast and
// the 28 bytes before a buffer given to receive are writable scratch space
// (a raw socket writes the UDP header there, and receives the IPv4 and UDP
// headers there).
#pragma once

#include <netinet/in.h>

#include <cstdint>

class BufferContainer;

constexpr int EVLIB_SEND_HEADROOM = 8;
constexpr int EVLIB_RECV_HEADROOM = 28;
// Receive buffer asked for on every datagram socket.
constexpr int EVLIB_SOCKET_RCVBUF = 0x200000;
// Most a stream socket asks for: it wants two blocks' payload, so that the
// burst of a fast camera outlasts a busy stream thread, but no more than this.
constexpr int EVLIB_STREAM_RCVBUF_CAP = 64 << 20;

// One datagram of a placed batch receive (CommonSocketInterface::receiveSlots).
// Without `place` the whole datagram lands at `area`. With it the first
// kStreamSlotHead bytes land at `area`, the next up to `placeLength` bytes at
// `place`, and whatever is left at area + kStreamSlotHead + placeLength, so
// that copying the placed part back to area + kStreamSlotHead makes the
// datagram whole in `area` again. `area` holds `areaLength` bytes.
struct StreamSlot {
  unsigned char* area = nullptr;
  int areaLength = 0;
  unsigned char* place = nullptr;
  int placeLength = 0;
  int length = 0;            // out: the datagram's length (cut to what the slot holds)
  unsigned int source = 0;   // out: its sender, host order
};
constexpr int kStreamSlotHead = 8;

class SocketFabric {
public:
  enum SocketType {
    SOCKET_TYPE_BERKELEY = 0,
    SOCKET_TYPE_FILTER = 1,
    SOCKET_TYPE_FILTER_STREAM = 2,
    SOCKET_TYPE_RAW = 3,
  };
  static class CommonSocketInterface* createSocket(const char* partner, unsigned short port,
                                                   int* result);
  static int setDefaultSocketType(SocketType type);
  static SocketType getDefaultSocketType() { return m_defaultSocketType; }
  static SocketType m_defaultSocketType;
  // Test seam: when set, createSocket asks this instead of making a system
  // socket, so channel logic runs against scripted sockets without a network.
  using Factory = class CommonSocketInterface* (*)(const char* partner, unsigned short port, int* result);
  static Factory m_factoryOverride;
};

class CommonSocketInterface {
public:
  virtual ~CommonSocketInterface() = default;
  virtual int setBufferContainer(BufferContainer** table, int count, unsigned short port) = 0;
  virtual int setPartnersIPAddress(const char* address) = 0;
  virtual SocketFabric::SocketType getSocketType() = 0;
  virtual int Bind(unsigned short port, unsigned int address) = 0;
  virtual int joinMulticastGroup(unsigned short port, unsigned int group) = 0;
  virtual void setPartnersPort(unsigned short port) = 0;
  virtual unsigned short getPartnersPort() = 0;
  virtual unsigned short getLocalPort(int* result) = 0;
  virtual int send(unsigned char* data, int length, int adapterIndex) = 0;
  virtual int sendBroadcast(const char* address, unsigned char* data, int length) = 0;
  virtual int receive(unsigned char* buffer, int* length) = 0;
  virtual int receive(unsigned char* buffer, int* length, char** source, int* sourcePort) = 0;
  virtual int TurboReceive(int*, int*, void*) = 0;
  virtual int setReadTimeout(int ms) = 0;
  virtual int getReadTimeout(int* ms) = 0;
  virtual int setDontFragment(bool on) = 0;
  virtual void closeSocket() = 0;
  virtual int getSocketDrvVersion(int*, int*, int*, int*) = 0;

  // Not part of the original slot list: the sender of the last datagram that
  // receive() delivered, host order (0 before the first). Lets callers check
  // a reply's peer without parsing the address text.
  virtual unsigned int lastSourceAddress() const { return 0; }
  virtual unsigned short lastSourcePort() const { return 0; }
  // Where broadcasts leave: the interface index a broadcast to
  // 255.255.255.255 must use (0: the routing table decides).
  virtual void setBroadcastInterface(int ifindex) { (void)ifindex; }
  // Lets the stream socket batch its receives (several datagrams per system
  // call, handed out one at a time). 0 turns it off.
  virtual void setReceiveBatch(int count) { (void)count; }
  // Size of the receive buffer the system granted (0 when unknown).
  virtual int getReceiveBufferSize() const { return 0; }
  // Asks for a receive buffer of the given size, past the system's limit
  // where the process may; *granted: the size the system then holds (0 when
  // unknown). EVLIB_ERROR_NOT_IMPLEMENTED where there is no such buffer.
  virtual int setReceiveBufferSize(int bytes, int* granted) {
    (void)bytes;
    if (granted) *granted = 0;
    return 0x8084;  // EVLIB_ERROR_NOT_IMPLEMENTED
  }
  // Batched sockets only: the next datagram in place, valid until the next
  // receive on this socket (saves a copy per datagram). Others answer
  // EVLIB_ERROR_NOT_IMPLEMENTED and the caller uses receive.
  virtual int receiveView(unsigned char** data, int* length) {
    (void)data;
    (void)length;
    return 0x8084;  // EVLIB_ERROR_NOT_IMPLEMENTED
  }
  // Placed batch receive: waitReceive waits up to the read time-out for a
  // datagram (EVLIB_ERROR_RECEIVE_TIMEOUT without one); receiveSlots then
  // takes up to count queued datagrams without waiting, *received of them.
  // Sockets without it answer EVLIB_ERROR_NOT_IMPLEMENTED to both.
  virtual int waitReceive() { return 0x8084; }
  virtual int receiveSlots(StreamSlot* slots, int count, int* received) {
    (void)slots;
    (void)count;
    if (received) *received = 0;
    return 0x8084;  // EVLIB_ERROR_NOT_IMPLEMENTED
  }
};

class BerkeleySocket : public CommonSocketInterface {
public:
  BerkeleySocket(const char* partner, unsigned short port, int* result);
  ~BerkeleySocket() override;

  int setBufferContainer(BufferContainer**, int, unsigned short) override;
  int setPartnersIPAddress(const char* address) override;
  SocketFabric::SocketType getSocketType() override { return SocketFabric::SOCKET_TYPE_BERKELEY; }
  int Bind(unsigned short port, unsigned int address) override;
  int joinMulticastGroup(unsigned short port, unsigned int group) override;
  void setPartnersPort(unsigned short port) override;
  unsigned short getPartnersPort() override { return mPartnerPort; }
  unsigned short getLocalPort(int* result) override;
  int send(unsigned char* data, int length, int adapterIndex) override;
  int sendBroadcast(const char* address, unsigned char* data, int length) override;
  int receive(unsigned char* buffer, int* length) override;
  int receive(unsigned char* buffer, int* length, char** source, int* sourcePort) override;
  int TurboReceive(int*, int*, void*) override;
  int setReadTimeout(int ms) override;
  int getReadTimeout(int* ms) override;
  int setDontFragment(bool on) override;
  void closeSocket() override;
  int getSocketDrvVersion(int*, int*, int*, int*) override;

  unsigned int lastSourceAddress() const override { return mLastSource; }
  unsigned short lastSourcePort() const override { return mLastSourcePort; }
  void setBroadcastInterface(int ifindex) override { mBroadcastIfIndex = ifindex; }
  void setReceiveBatch(int count) override;
  int getReceiveBufferSize() const override { return mRcvBufSize; }
  int setReceiveBufferSize(int bytes, int* granted) override;
  int receiveView(unsigned char** data, int* length) override;
  int waitReceive() override;
  int receiveSlots(StreamSlot* slots, int count, int* received) override;
  int descriptor() const { return mFd; }

private:
  int openDescriptor();
  int portSearch();
  int waitReadable();
  int receiveImpl(unsigned char* buffer, int* length, char** source, int* sourcePort);
  int receiveBatched(unsigned char* buffer, int* length);
  int refillBatch();

  int mFd = -1;
  unsigned short mPartnerPort = 0;
  sockaddr_in mPartner{};
  bool mPartnerValid = false;
  long mTimeoutSec = 0;
  long mTimeoutUsec = 0;
  bool mMulticast = false;
  int mRcvBufSize = 0;
  unsigned int mLastSource = 0;
  unsigned short mLastSourcePort = 0;
  int mBroadcastIfIndex = 0;
  struct Batch;
  Batch* mBatch = nullptr;
};

class RawSocket : public CommonSocketInterface {
public:
  RawSocket(const char* partner, unsigned short port, int* result);
  ~RawSocket() override;

  int setBufferContainer(BufferContainer**, int, unsigned short) override;
  int setPartnersIPAddress(const char* address) override;
  SocketFabric::SocketType getSocketType() override { return SocketFabric::SOCKET_TYPE_RAW; }
  int Bind(unsigned short port, unsigned int address) override;
  int joinMulticastGroup(unsigned short port, unsigned int group) override;
  void setPartnersPort(unsigned short port) override;
  unsigned short getPartnersPort() override { return mPartnerPort; }
  unsigned short getLocalPort(int* result) override;
  int send(unsigned char* data, int length, int adapterIndex) override;
  int sendBroadcast(const char* address, unsigned char* data, int length) override;
  int receive(unsigned char* buffer, int* length) override;
  int receive(unsigned char* buffer, int* length, char** source, int* sourcePort) override;
  int TurboReceive(int*, int*, void*) override;
  int setReadTimeout(int ms) override;
  int getReadTimeout(int* ms) override;
  int setDontFragment(bool on) override;
  void closeSocket() override;
  int getSocketDrvVersion(int*, int*, int*, int*) override;

  unsigned int lastSourceAddress() const override { return mLastSource; }
  unsigned short lastSourcePort() const override { return mLastSourcePort; }
  void setBroadcastInterface(int ifindex) override { mBroadcastIfIndex = ifindex; }

  // The 8-byte UDP header a raw send puts before the data.
  static void buildUdpHeader(unsigned char* out, unsigned short sourcePort, int dataLength);

private:
  int portSearch();
  int receiveImpl(unsigned char* buffer, int* length, char** source, int* sourcePort);

  int mRawFd = -1;
  int mFd = -1;
  unsigned short mPartnerPort = 0;
  sockaddr_in mPartner{};
  bool mPartnerValid = false;
  long mTimeoutSec = 0;
  long mTimeoutUsec = 0;
  bool mMulticast = false;
  unsigned int mLastSource = 0;
  unsigned short mLastSourcePort = 0;
  int mBroadcastIfIndex = 0;
};
