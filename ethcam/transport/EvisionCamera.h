// The transport library's record of one GigE Vision device: identity, the
// GVCP control channel (transactions with retries and pending acknowledges,
// control privilege, heartbeat, packet resend, MTU probe), and the
// bookkeeping of its message and stream channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/GvcpPackets.h"
#include "ethcam/transport/Sockets.h"

class EvisionStreamHandler;
class BufferContainer;
class EvisionCamera;

// Bootstrap registers this layer touches.
enum : unsigned int {
  GEV_REG_DEVICE_MODE = 0x0004,
  GEV_REG_CURRENT_IP = 0x0024,
  GEV_REG_CURRENT_MASK = 0x0034,
  GEV_REG_GVCP_CAPABILITY = 0x0934,
  GEV_REG_HEARTBEAT_TIMEOUT = 0x0938,
  GEV_REG_PENDING_TIMEOUT = 0x0958,
  GEV_REG_CCP = 0x0A00,
  GEV_REG_PRIMARY_APP_PORT = 0x0A04,
  GEV_REG_MCP = 0x0B00,
  GEV_REG_MCDA = 0x0B10,
  GEV_REG_SCP0 = 0x0D00,
  GEV_REG_SCPS0 = 0x0D04,
  GEV_REG_SCDA0 = 0x0D18,
};

// One open stream channel of a device record.
struct StreamInfo {
  EvisionCamera* mDevice = nullptr;
  unsigned int mChannel = 0;
  CommonSocketInterface* mSocket = nullptr;
  EvisionStreamHandler* mHandler = nullptr;
  std::thread mReceiveThread;
  std::mutex mHandlerMutex;
  std::atomic<bool> mKeepRunning{false};
  std::atomic<bool> mThreadRunning{false};
  std::thread::id mThreadId;
  // Datagrams from another sender than the device, dropped.
  std::atomic<uint32_t> mForeignDatagrams{0};
  // Receive buffer of the stream socket: asked for, and what the system
  // granted (0 when unknown).
  int mReceiveBufferAsked = 0;
  int mReceiveBufferGranted = 0;
};

class EvisionCamera {
public:
  // Largest command the record's send buffer holds.
  static constexpr int kSendBufferSize = 596;
  static constexpr int kMaxReadRegisters = 147;
  static constexpr int kMaxWriteRegisters = 73;
  static constexpr int kMaxMemWords = 134;
  // Cap on the total time PENDING_ACKs may add to one transaction: a device
  // that keeps announcing more time cannot hold the control lock forever.
  // A transaction that reaches it loses the control channel.
  static constexpr int kMaxPendingExtensionMs = 20000;
  // The cap in force; tests lower it.
  static int sMaxPendingExtensionMs;

  EvisionCamera(const char* ip, const char* mask, const char* gateway, int adapterIndex,
                const char* interfaceName, const char* localIp, const char* interfaceBroadcast,
                int port, EvisionDiscoveryAcknowledge* ack, int* result);
  ~EvisionCamera();
  EvisionCamera(const EvisionCamera&) = delete;
  EvisionCamera& operator=(const EvisionCamera&) = delete;

  // Shared ownership: the library's list holds one reference and every
  // holder (EvLib::getCamera) one more. The record is freed by the last
  // releaseRef, so rediscovery never leaves a camera with a freed record.
  void addRef() { mRefs.fetch_add(1, std::memory_order_relaxed); }
  void releaseRef();

  void Release();

  // --- identity ---
  int GetIPAddress(char** out);
  int GetSubnet(char** out);
  int GetGateway(char** out);
  int GetLocalIPAddress(char** out);
  int GetIPAddress(unsigned int* out);
  int GetSubnet(unsigned int* out);
  int GetGateway(unsigned int* out);
  int GetLocalIPAddress(unsigned int* out);
  int GetInterfaceName(char** out);
  int GetInterfaceBcast(char** out);
  int GetPort(int* out);
  int setPort(unsigned short port);
  int GetModelName(char** out);
  int GetName(char** out);
  int GetSerialNumber(char** out);
  int GetDeviceVersion(char** out);
  int GetManufacturer(char** out);
  int GetManufacturerSpecInfo(char** out);
  int GetUserDefName(char** out);
  int GetMacAddress(unsigned char* mac);
  int GetMacAddress(char** text);
  int GetSpecVersion(unsigned short* major, unsigned short* minor);
  bool equals(EvisionDiscoveryAcknowledge* ack, const char* ip);
  int getVersion(int* a, int* b, int* c, int* d);
  EvisionDiscoveryAcknowledge* getDiscoveryAck() { return mDiscoveryAck; }
  // The device's address, host order.
  unsigned int deviceAddress() const { return mDeviceAddress; }

  // --- settings ---
  int SetControlChannelTimeout(int ms);
  int setControlChannelRetransmissionCount(unsigned int n);
  int SetMtu(int size);
  int SetStreamChannelTimeout(int ms);

  // --- control transactions ---
  int ReadRegister(int address, int* value);
  int WriteRegister(int address, int value, unsigned short* ackIndex);
  int ReadRegisterSet(int* addresses, int* values, int n);
  int WriteRegisterSet(int* addresses, int* values, int n);
  int ReadMem(int address, int* words, int* count);
  int ReadMem(int address, int* value);
  int WriteMem(int address, int* words, int count, bool ack);
  int WriteMem(int address, int value);
  int ReadCCP(int* value);
  int WriteCCP(int value);
  int SendReadCCP();
  int SendForceIP(unsigned char* mac, const char* ip, const char* mask, const char* gateway);
  int PacketResend(int channel, int blockId, int firstPacketId, int lastPacketId);
  int detectPossibleMTU(int* size);

  // --- message channel ---
  int OpenMsgChannel(unsigned int timeout, unsigned int retries);
  int ReceiveFromMsgChannel(unsigned char* buffer, int* length);
  int CloseMsgChannel();

  // --- stream channels ---
  int OpenStream(int channel, BufferContainer** table, unsigned int count, unsigned int packetSize,
                 unsigned int timeout);
  int AddStreamHandler(int channel, EvisionStreamHandler* handler);
  int RemoveStreamHandler(int channel, EvisionStreamHandler* handler);
  int CloseStream(int channel);
  static int handleStream(void* streamInfo);
  // One batch of the stream thread's placed receive (EvisionStream.cpp).
  static int receiveBatch(StreamInfo* si, StreamSlot* slots, unsigned char* areas);
  BufferContainer* CreateBufferTable(int size, int count);
  // Datagrams from another sender than the device, dropped by the receive thread.
  uint32_t getForeignDatagrams(int channel);
  // The stream socket's receive buffer of an open channel; false when the
  // channel is not open.
  bool getStreamReceiveBuffer(int channel, int* asked, int* granted);

  // --- fields (order and meaning as the rest of the system expects) ---
  std::atomic<uint32_t> mOpenCount{0};
  std::atomic<uint8_t> mPresent{1};
  unsigned char mSendStorage[EVLIB_SEND_HEADROOM + kSendBufferSize] = {};
  // Command bytes start after the 8-byte headroom a raw socket needs.
  unsigned char* const mSendBuffer = mSendStorage + EVLIB_SEND_HEADROOM;
  std::atomic<uint8_t> mControlValid{1};
  // Written by feature calls, read by the heartbeat thread.
  std::atomic<uint32_t> mHeartbeatTimeout{0};
  uint32_t mMaxResendsPerImage = 0;
  uint32_t mMaxResendsPerPacket = 0;
  uint32_t mFirstResendWaitPackets = 0;
  uint32_t mFirstResendWaitTime = 0;
  uint32_t mNextResendWaitPackets = 0;
  uint32_t mNextResendWaitTime = 0;
  EvisionDiscoveryAcknowledge* mDiscoveryAck = nullptr;
  std::string mIpAddress, mSubnet, mGateway, mLocalIpAddress;
  int mGvcpPort = 3956;
  uint32_t mStreamPort = 0;
  uint32_t mMsgPort = 0;
  CommonSocketInterface* mControlSocket = nullptr;
  CommonSocketInterface* mMsgSocket = nullptr;
  std::vector<StreamInfo*> mStreams;
  uint32_t mStreamPacketSize = 5912;
  uint32_t mCCPValue = 0;
  uint32_t mStreamChannelTimeout = 1000;
  uint32_t mControlTimeout = 0;
  std::string mInterfaceName, mInterfaceBcast;
  uint32_t mRetransmissionCount = 0;
  int mAdapterIndex = 0;
  std::mutex mControlMutex;
  std::recursive_mutex mMsgMutex;
  std::atomic<uint32_t> mContactCounter{0};
  uint16_t mLastMsgRequestId = 0;

private:
  struct TxnOptions {
    bool checkValid = true;
    bool invalidateOnTimeout = true;
    bool resetContact = true;
    bool expectAck = true;
    int pendingExtraMs = 10;
    unsigned int altSource = 0;  // a second accepted sender (ForceIP)
  };
  using AckFn = std::function<int(const unsigned char* data, int length)>;
  int transact(EvisionCommand& cmd, const TxnOptions& opt, const AckFn& onAck);
  bool fromDevice(CommonSocketInterface* s, unsigned int alt) const;

  unsigned int mDeviceAddress = 0;
  std::atomic<int> mRefs{1};
  // Set when a transaction reached the PENDING_ACK cap, cleared by the next
  // acknowledge that answers a transaction.
  std::atomic<bool> mPendingStalled{false};
};
