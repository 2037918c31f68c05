// GVCP commands and acknowledges. A command holds its fields in host order
// and writes its wire bytes on request; an acknowledge parses a received
// datagram in its constructor and keeps a status (a transport result code).
#pragma once

#include <cstdint>
#include <vector>

#include "ethcam/transport/EvLib.h"

namespace evlib {
class ByteReader;
}

enum GvcpCommandCode : uint16_t {
  GVCP_DISCOVERY_CMD = 0x0002,
  GVCP_DISCOVERY_ACK = 0x0003,
  GVCP_FORCEIP_CMD = 0x0004,
  GVCP_FORCEIP_ACK = 0x0005,
  GVCP_PACKETRESEND_CMD = 0x0040,
  GVCP_READREG_CMD = 0x0080,
  GVCP_READREG_ACK = 0x0081,
  GVCP_WRITEREG_CMD = 0x0082,
  GVCP_WRITEREG_ACK = 0x0083,
  GVCP_READMEM_CMD = 0x0084,
  GVCP_READMEM_ACK = 0x0085,
  GVCP_WRITEMEM_CMD = 0x0086,
  GVCP_WRITEMEM_ACK = 0x0087,
  GVCP_PENDING_ACK = 0x0089,
  GVCP_EVENT_CMD = 0x00C0,
  GVCP_EVENTDATA_CMD = 0x00C2,
  GVCP_MAKER_ACTION_CMD = 0x00E0,
  GVCP_ACTION_CMD = 0x0100,
  GVCP_ACTION_ACK = 0x0101,
};

class EvisionPacket {
public:
  virtual ~EvisionPacket() = default;
  virtual unsigned short getSequenceId() = 0;
};

class EvisionCommand : public EvisionPacket {
public:
  unsigned short getSequenceId() override { return mRequestId; }
  virtual int getNumSendBytes() = 0;
  // Writes exactly getNumSendBytes() bytes to out.
  virtual void getSendBytes(unsigned char* out) = 0;

protected:
  // Header with a freshly drawn request id.
  void writeHeader(unsigned char* out, uint8_t flags, uint16_t command, int total);
  unsigned short mRequestId = 0;
};

class EvisionDiscoveryCommand : public EvisionCommand {
public:
  explicit EvisionDiscoveryCommand(bool broadcastAck);
  int getNumSendBytes() override { return 8; }
  void getSendBytes(unsigned char* out) override;
  // Writes the bytes with a given id instead of a drawn one (plug-and-play
  // passes draw from their own counter).
  void getSendBytesWithId(unsigned char* out, unsigned short id);

private:
  unsigned char mBytes[8];
};

class EvisionReadregCommand : public EvisionCommand {
public:
  EvisionReadregCommand(int address, bool acknowledge);
  void append(int address);
  int getNumSendBytes() override { return 8 + 4 * static_cast<int>(mAddresses.size()); }
  void getSendBytes(unsigned char* out) override;

private:
  std::vector<uint32_t> mAddresses;
  bool mAck;
};

struct regdescription {
  uint32_t address;
  uint32_t value;
};

class EvisionWriteregCommand : public EvisionCommand {
public:
  EvisionWriteregCommand(int address, int value);
  void append(int address, int value);
  int getNumSendBytes() override { return 8 + 8 * static_cast<int>(mPairs.size()); }
  void getSendBytes(unsigned char* out) override;

private:
  std::vector<regdescription> mPairs;
};

class EvisionReadmemCommand : public EvisionCommand {
public:
  EvisionReadmemCommand(int address, int byteCount);
  int getNumSendBytes() override { return 16; }
  void getSendBytes(unsigned char* out) override;

private:
  uint32_t mAddress;
  uint32_t mByteCount;
};

class EvisionWritememCommand : public EvisionCommand {
public:
  EvisionWritememCommand(int address, const int* words, int count, bool acknowledge);
  EvisionWritememCommand(int address, int value);
  void append(int value);
  void append(const int* words, int count);
  int getNumSendBytes() override { return 12 + 4 * static_cast<int>(mWords.size()); }
  void getSendBytes(unsigned char* out) override;

private:
  uint32_t mAddress;
  std::vector<uint32_t> mWords;
  bool mAck;
};

class EvisionPacketresendCommand : public EvisionCommand {
public:
  EvisionPacketresendCommand(short channel, short blockId, int firstPacketId, int lastPacketId);
  int getNumSendBytes() override { return 20; }
  void getSendBytes(unsigned char* out) override;

private:
  uint16_t mChannel;
  uint16_t mBlockId;
  int mFirst;
  int mLast;
};

class EvisionForceIPCommand : public EvisionCommand {
public:
  EvisionForceIPCommand(const unsigned char mac[6], const char* ip, const char* mask,
                        const char* gateway);
  int getNumSendBytes() override { return 64; }
  void getSendBytes(unsigned char* out) override;

private:
  unsigned char mMac[6];
  unsigned int mIp, mMask, mGateway;
};

class EvisionActionCommand : public EvisionCommand {
public:
  EvisionActionCommand(unsigned short requestId, unsigned int deviceKey, unsigned int groupKey,
                       unsigned int groupMask, unsigned char flags);
  int getNumSendBytes() override { return 20; }
  void getSendBytes(unsigned char* out) override;

private:
  unsigned int mDeviceKey, mGroupKey, mGroupMask;
  unsigned char mFlags;
};

class EvisionOstrelActionCommand : public EvisionCommand {
public:
  EvisionOstrelActionCommand(unsigned short requestId, unsigned int w0, unsigned int w1,
                             unsigned int w2, unsigned int w3, unsigned char flags);
  int getNumSendBytes() override { return 24; }
  void getSendBytes(unsigned char* out) override;

private:
  unsigned int mWords[4];
  unsigned char mFlags;
};

// ---------------------------------------------------------------------------
// Acknowledges

class EvisionAcknowledge : public EvisionPacket {
public:
  unsigned short getSequenceId() override { return mAckId; }
  int getStatus() const { return mStatus; }

protected:
  // Reads the status field: 0x0000 and 0x8000 are success. Returns false when
  // the device reported an error (which then is the status).
  bool takeStatus(uint16_t field);
  // The 8-byte header: too short is a format error; else keeps the
  // acknowledge id and takes the status field (false on any failure).
  bool takeHeader(evlib::ByteReader& r);
  int mStatus = EVLIB_ERROR_ACK_NOT_INITIALIZED;
  unsigned short mAckId = 0;
};

class EvisionReadregAcknowledge : public EvisionAcknowledge {
public:
  EvisionReadregAcknowledge(const unsigned char* data, int length);
  int getRegisterVal(int index, int* value);
  int getRegisterVal(int* values, int* count);
  int getValueCount() const { return static_cast<int>(mValues.size()); }

private:
  std::vector<int> mValues;
};

class EvisionWriteregAcknowledge : public EvisionAcknowledge {
public:
  EvisionWriteregAcknowledge(const unsigned char* data, int length);
  unsigned short getIndex() const { return mIndex; }
  int getPayloadLength() const { return mPayloadLength; }

protected:
  EvisionWriteregAcknowledge(const unsigned char* data, int length, uint16_t answer);
  unsigned short mIndex = 0;
  int mPayloadLength = 0;
};

class EvisionWritememAcknowledge : public EvisionWriteregAcknowledge {
public:
  EvisionWritememAcknowledge(const unsigned char* data, int length);
};

class EvisionReadmemAcknowledge : public EvisionAcknowledge {
public:
  EvisionReadmemAcknowledge(const unsigned char* data, int length);
  int getMemoryVals(int* address, int* words, int* count);
  unsigned int getAddress() const { return mAddress; }
  int getWordCount() const { return static_cast<int>(mWords.size()); }

private:
  unsigned int mAddress = 0;
  std::vector<int> mWords;
};

class EvisionForceIPAcknowledge : public EvisionAcknowledge {
public:
  EvisionForceIPAcknowledge(const unsigned char* data, int length);
};

class EvisionDiscoveryAcknowledge : public EvisionAcknowledge {
public:
  static constexpr int kFullSize = 256;
  static constexpr int kShortSize = 220;

  EvisionDiscoveryAcknowledge(const unsigned char* data, int length);

  int getPackageStat() const { return mStatus; }
  bool isFullForm() const { return mFull; }
  int GetManufacturer(char** out);
  int GetModelName(char** out);
  int GetName(char** out) { return GetModelName(out); }
  int GetDeviceVersion(char** out);
  int GetManufacturerSpecInfo(char** out);
  int GetSerialNumber(char** out);
  int GetUserDefName(char** out);
  int GetMacAddress(unsigned char* mac);
  int GetMacAddress(char** text);
  void getMac(unsigned char* mac);
  int getSpecVersion(unsigned short* major, unsigned short* minor);
  bool equals(EvisionDiscoveryAcknowledge* other);
  // Full form only: subnet mask and default gateway (host order).
  unsigned int getSubnetMask() const;
  unsigned int getGateway() const;

private:
  enum Field { kManufacturer, kModel, kVersion, kSpecInfo, kSerial, kUserName, kFieldCount };
  int text(Field f, char** out);

  bool mFull = false;
  bool mHaveCopy = false;
  unsigned char mCopy[kFullSize] = {};
  // Each text field again with a terminating zero: a device may fill a field
  // to its last byte, and callers use the texts as C strings.
  char mTexts[kFieldCount][49] = {};
};
