/*
 * Builds GVCP command datagrams and parses received acknowledges. Most commands call writeHeader,
 * which fills the first 8 bytes with the key byte, flags, command code, payload length and a
 * freshly drawn request id, then add their own fields through ByteWriter. Because the id is drawn
 * inside getSendBytes, getSequenceId means something only after that call. The two action commands
 * take their id from the caller instead. Each acknowledge parses in its constructor: takeHeader
 * checks the header and status, then the subclass checks the answer code and that the length field
 * matches the datagram, storing EVLIB_ERROR_UNEXPECTED_PACKET otherwise.
 */
#include "ethcam/transport/GvcpPackets.h"

#include <cstring>

#include "ethcam/transport/ByteIO.h"

using evlib::ByteReader;
using evlib::ByteWriter;

namespace {
// First byte of every command built in this file.
constexpr uint8_t kKeyCode = 0x42;
}

// Every call draws a new id, so writing the same command twice sends two ids; the length field
// excludes the header, e.g. a readreg of two addresses has total 16 and length 8.
void EvisionCommand::writeHeader(unsigned char* out, uint8_t flags, uint16_t command, int total) {
  mRequestId = EvLib::getRequestId();
  ByteWriter w(out, static_cast<size_t>(total));
  w.u8(0, kKeyCode);
  w.u8(1, flags);
  w.u16(2, command);
  w.u16(4, static_cast<uint16_t>(total - 8));
  w.u16(6, mRequestId);
}

// --- discovery ---------------------------------------------------------------

EvisionDiscoveryCommand::EvisionDiscoveryCommand(bool broadcastAck) {
  // The bytes are built once with id 0; getSendBytesWithId patches bytes 6 and 7 before each copy.
  ByteWriter w(mBytes, sizeof mBytes);
  w.u8(0, kKeyCode);
  // broadcastAck sets one more flag bit on top of the acknowledge bit 0x01.
  w.u8(1, broadcastAck ? 0x11 : 0x01);
  w.u16(2, GVCP_DISCOVERY_CMD);
  w.u16(4, 0);
  w.u16(6, 0);
}

void EvisionDiscoveryCommand::getSendBytes(unsigned char* out) {
  getSendBytesWithId(out, EvLib::getRequestId());
}

void EvisionDiscoveryCommand::getSendBytesWithId(unsigned char* out, unsigned short id) {
  mRequestId = id;
  // The id also stays in mBytes, so getSequenceId and the stored bytes agree until the next call.
  ByteWriter(mBytes, sizeof mBytes).u16(6, id);
  std::memcpy(out, mBytes, sizeof mBytes);
}

// --- registers ---------------------------------------------------------------

EvisionReadregCommand::EvisionReadregCommand(int address, bool acknowledge) : mAck(acknowledge) {
  mAddresses.push_back(static_cast<uint32_t>(address));
}

void EvisionReadregCommand::append(int address) { mAddresses.push_back(static_cast<uint32_t>(address)); }

void EvisionReadregCommand::getSendBytes(unsigned char* out) {
  int total = getNumSendBytes();
  writeHeader(out, mAck ? 0x01 : 0x00, GVCP_READREG_CMD, total);
  ByteWriter w(out, static_cast<size_t>(total));
  // Address i goes to offset 8 + 4i, matching getNumSendBytes.
  for (size_t i = 0; i < mAddresses.size(); ++i) w.u32(8 + 4 * i, mAddresses[i]);
}

EvisionWriteregCommand::EvisionWriteregCommand(int address, int value) { append(address, value); }

void EvisionWriteregCommand::append(int address, int value) {
  mPairs.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(value)});
}

void EvisionWriteregCommand::getSendBytes(unsigned char* out) {
  int total = getNumSendBytes();
  // Register writes always ask for an acknowledge.
  writeHeader(out, 0x01, GVCP_WRITEREG_CMD, total);
  ByteWriter w(out, static_cast<size_t>(total));
  for (size_t i = 0; i < mPairs.size(); ++i) {
    // Pair i takes offsets 8 + 8i and 12 + 8i; two pairs make a 24-byte datagram.
    w.u32(8 + 8 * i, mPairs[i].address);
    w.u32(12 + 8 * i, mPairs[i].value);
  }
}

// --- memory ------------------------------------------------------------------

EvisionReadmemCommand::EvisionReadmemCommand(int address, int byteCount)
    : mAddress(static_cast<uint32_t>(address)), mByteCount(static_cast<uint32_t>(byteCount)) {}

void EvisionReadmemCommand::getSendBytes(unsigned char* out) {
  writeHeader(out, 0x01, GVCP_READMEM_CMD, 16);
  ByteWriter w(out, 16);
  w.u32(8, mAddress);
  w.u16(12, 0);
  // Bytes 12 and 13 stay zero and the count is cut to 16 bits, so 0x10004 requests 4 bytes.
  w.u16(14, static_cast<uint16_t>(mByteCount));
}

EvisionWritememCommand::EvisionWritememCommand(int address, const int* words, int count,
                                               bool acknowledge)
    : mAddress(static_cast<uint32_t>(address)), mAck(acknowledge) {
  // A null words pointer or a count of zero or less adds nothing.
  append(words, count);
}

// The single-value form always asks for an acknowledge.
EvisionWritememCommand::EvisionWritememCommand(int address, int value)
    : mAddress(static_cast<uint32_t>(address)), mAck(true) {
  append(value);
}

void EvisionWritememCommand::append(int value) { mWords.push_back(static_cast<uint32_t>(value)); }

void EvisionWritememCommand::append(const int* words, int count) {
  if (!words) return;
  for (int i = 0; i < count; ++i) mWords.push_back(static_cast<uint32_t>(words[i]));
}

void EvisionWritememCommand::getSendBytes(unsigned char* out) {
  int total = getNumSendBytes();
  writeHeader(out, mAck ? 0x01 : 0x00, GVCP_WRITEMEM_CMD, total);
  ByteWriter w(out, static_cast<size_t>(total));
  w.u32(8, mAddress);
  for (size_t i = 0; i < mWords.size(); ++i) w.u32(12 + 4 * i, mWords[i]);
}

// --- packet resend -----------------------------------------------------------

EvisionPacketresendCommand::EvisionPacketresendCommand(short channel, short blockId,
                                                       int firstPacketId, int lastPacketId)
    : mChannel(static_cast<uint16_t>(channel)),
      mBlockId(static_cast<uint16_t>(blockId)),
      mFirst(firstPacketId),
      mLast(lastPacketId) {}

void EvisionPacketresendCommand::getSendBytes(unsigned char* out) {
  writeHeader(out, 0x00, GVCP_PACKETRESEND_CMD, 20);
  ByteWriter w(out, 20);
  w.u16(8, mChannel);
  w.u16(10, mBlockId);
  w.u32(12, static_cast<uint32_t>(mFirst));
  // The last packet id is raised to the first when lower, e.g. 10..5 is sent as 10..10; flags 0
  // asks for no acknowledge.
  w.u32(16, static_cast<uint32_t>(mLast > mFirst ? mLast : mFirst));
}

// --- ForceIP -----------------------------------------------------------------

EvisionForceIPCommand::EvisionForceIPCommand(const unsigned char mac[6], const char* ip,
                                             const char* mask, const char* gateway) {
  std::memcpy(mMac, mac, 6);
  EvLib::ipStringToInt(ip, &mIp);
  EvLib::ipStringToInt(mask, &mMask);
  EvLib::ipStringToInt(gateway, &mGateway);
}

void EvisionForceIPCommand::getSendBytes(unsigned char* out) {
  writeHeader(out, 0x01, GVCP_FORCEIP_CMD, 64);
  ByteWriter w(out, 64);
  // All 56 payload bytes are cleared first, so bytes 8, 9 and every gap between the written fields
  // go out as zero.
  w.zero(8, 56);
  // The MAC goes out last byte first; the system module sends both orders
  // so that devices reading it either way recognise themselves.
  for (int i = 0; i < 6; ++i) w.u8(10 + i, mMac[5 - i]);
  w.u32(28, mIp);
  w.u32(44, mMask);
  w.u32(60, mGateway);
}

// --- actions -----------------------------------------------------------------

EvisionActionCommand::EvisionActionCommand(unsigned short requestId, unsigned int deviceKey,
                                           unsigned int groupKey, unsigned int groupMask,
                                           unsigned char flags)
    : mDeviceKey(deviceKey), mGroupKey(groupKey), mGroupMask(groupMask), mFlags(flags) {
  // The id comes from the caller rather than writeHeader, so SendAction can give this and the
  // maker packet one shared id.
  mRequestId = requestId;
}

void EvisionActionCommand::getSendBytes(unsigned char* out) {
  ByteWriter w(out, 20);
  w.u8(0, kKeyCode);
  w.u8(1, mFlags);
  w.u16(2, GVCP_ACTION_CMD);
  // Payload length 12 covers the three keys.
  w.u16(4, 12);
  w.u16(6, mRequestId);
  w.u32(8, mDeviceKey);
  w.u32(12, mGroupKey);
  w.u32(16, mGroupMask);
}

EvisionOstrelActionCommand::EvisionOstrelActionCommand(unsigned short requestId, unsigned int w0,
                                                       unsigned int w1, unsigned int w2,
                                                       unsigned int w3, unsigned char flags)
    : mWords{w0, w1, w2, w3}, mFlags(flags) {
  mRequestId = requestId;
}

void EvisionOstrelActionCommand::getSendBytes(unsigned char* out) {
  ByteWriter w(out, 24);
  w.u8(0, kKeyCode);
  w.u8(1, mFlags);
  w.u16(2, GVCP_MAKER_ACTION_CMD);
  // Payload length 16 covers the four words.
  w.u16(4, 16);
  w.u16(6, mRequestId);
  for (int i = 0; i < 4; ++i) w.u32(8 + 4 * i, mWords[i]);
}

// --- acknowledges ------------------------------------------------------------

bool EvisionAcknowledge::takeStatus(uint16_t field) {
  if (field == 0x0000 || field == 0x8000) {
    mStatus = EVLIB_OK;
    return true;
  }
  // Any other value is stored unchanged, so getStatus then returns the field value itself.
  mStatus = field;
  return false;
}

bool EvisionAcknowledge::takeHeader(ByteReader& r) {
  // A datagram under 8 bytes is rejected before any field is read, leaving the ack id at 0.
  if (r.size() < 8) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return false;
  }
  mAckId = r.u16(6);
  return takeStatus(r.u16(0));
}

EvisionReadregAcknowledge::EvisionReadregAcknowledge(const unsigned char* data, int length) {
  // A negative length is treated as an empty datagram, which takeHeader rejects.
  ByteReader r(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!takeHeader(r)) return;
  uint16_t payload = r.u16(4);
  // The length field must be a multiple of 4 and equal the datagram size minus 8; e.g. 16 bytes
  // with length 8 yield two values.
  if (r.u16(2) != GVCP_READREG_ACK || payload % 4 != 0 || payload + 8u != r.size()) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return;
  }
  for (size_t off = 8; off < r.size(); off += 4) mValues.push_back(static_cast<int>(r.u32(off)));
}

int EvisionReadregAcknowledge::getRegisterVal(int index, int* value) {
  if (index < 0 || index >= static_cast<int>(mValues.size())) return EVLIB_ERROR_WRONG_ARGUMENT;
  *value = mValues[static_cast<size_t>(index)];
  return EVLIB_OK;
}

int EvisionReadregAcknowledge::getRegisterVal(int* values, int* count) {
  // *count is the room in values on entry and the number copied on return; a null count copies
  // nothing yet returns OK.
  int room = count && *count > 0 ? *count : 0;
  int n = 0;
  for (; n < room && n < static_cast<int>(mValues.size()); ++n) values[n] = mValues[static_cast<size_t>(n)];
  if (count) *count = n;
  return EVLIB_OK;
}

EvisionWriteregAcknowledge::EvisionWriteregAcknowledge(const unsigned char* data, int length)
    : EvisionWriteregAcknowledge(data, length, GVCP_WRITEREG_ACK) {}

EvisionWriteregAcknowledge::EvisionWriteregAcknowledge(const unsigned char* data, int length,
                                                       uint16_t answer) {
  ByteReader r(data, length > 0 ? static_cast<size_t>(length) : 0);
  // The size is checked before the header, so only datagrams of exactly 12 bytes are parsed.
  if (r.size() != 12) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return;
  }
  if (!takeHeader(r)) return;
  // answer is the code the constructing class expects, which lets the writemem acknowledge reuse
  // this parse.
  if (r.u16(2) != answer || r.u16(4) != 4) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return;
  }
  // The index comes from bytes 8 and 9; bytes 10 and 11 are not read.
  mIndex = r.u16(8);
  mPayloadLength = 4;
}

EvisionWritememAcknowledge::EvisionWritememAcknowledge(const unsigned char* data, int length)
    : EvisionWriteregAcknowledge(data, length, GVCP_WRITEMEM_ACK) {}

EvisionReadmemAcknowledge::EvisionReadmemAcknowledge(const unsigned char* data, int length) {
  ByteReader r(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!takeHeader(r)) return;
  uint16_t payload = r.u16(4);
  if (r.u16(2) != GVCP_READMEM_ACK || payload + 8u != r.size() || payload % 4 != 0) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return;
  }
  // The first payload word is the address and the rest are data words; e.g. a 24-byte datagram
  // gives an address and three words.
  if (payload >= 4) mAddress = r.u32(8);
  for (size_t off = 12; off < r.size(); off += 4) mWords.push_back(static_cast<int>(r.u32(off)));
}

int EvisionReadmemAcknowledge::getMemoryVals(int* address, int* words, int* count) {
  // Without data words the address output is left untouched and the count is set to 0.
  if (mWords.empty()) {
    if (count) *count = 0;
    return EVLIB_ERROR_VALUE_NOT_FOUND;
  }
  int room = count && *count > 0 ? *count : 0;
  int n = 0;
  for (; n < room && n < static_cast<int>(mWords.size()); ++n) words[n] = mWords[static_cast<size_t>(n)];
  if (count) *count = n;
  if (address) *address = static_cast<int>(mAddress);
  return EVLIB_OK;
}

EvisionForceIPAcknowledge::EvisionForceIPAcknowledge(const unsigned char* data, int length) {
  ByteReader r(data, length > 0 ? static_cast<size_t>(length) : 0);
  if (!takeHeader(r)) return;
  // The length field must account for every byte after the header.
  if (r.u16(2) != GVCP_FORCEIP_ACK || r.u16(4) + 8u != r.size()) mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
}

// --- discovery acknowledge ---------------------------------------------------

namespace {
struct FieldPos {
  int offset;
  int width;
};
// Text fields of the two layouts, in the order of EvisionDiscoveryAcknowledge::Field.
constexpr FieldPos kFullFields[] = {{80, 32}, {112, 32}, {144, 32}, {176, 48}, {224, 16}, {240, 16}};
// The short layout places each text 36 bytes earlier than the full one, with the same widths; its
// last field ends at 220, kShortSize.
constexpr FieldPos kShortFields[] = {{44, 32}, {76, 32}, {108, 32}, {140, 48}, {188, 16}, {204, 16}};
}  // namespace

EvisionDiscoveryAcknowledge::EvisionDiscoveryAcknowledge(const unsigned char* data, int length) {
  ByteReader r(data, length > 0 ? static_cast<size_t>(length) : 0);
  // Datagrams of 211 bytes or less are rejected with mCopy still all zero.
  if (r.size() <= 211) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    return;
  }
  // The full layout needs more than 255 bytes and a nonzero value at bytes 8 and 9.
  mFull = r.size() > 255 && r.u16(8) != 0;
  r.copyOut(0, mCopy, mFull ? kFullSize : kShortSize);
  mAckId = r.u16(6);
  if (r.u16(2) != GVCP_DISCOVERY_ACK) {
    mStatus = EVLIB_ERROR_UNEXPECTED_PACKET;
    // On any failure mCopy is cleared, so getMac, getSpecVersion and the mask and gateway readers
    // then yield zeros.
    std::memset(mCopy, 0, sizeof mCopy);
    return;
  }
  if (!takeStatus(r.u16(0))) {
    std::memset(mCopy, 0, sizeof mCopy);
    return;
  }
  mHaveCopy = true;
  const FieldPos* fields = mFull ? kFullFields : kShortFields;
  for (int f = 0; f < kFieldCount; ++f) {
    std::memcpy(mTexts[f], mCopy + fields[f].offset, static_cast<size_t>(fields[f].width));
    // Rows of mTexts hold 49 chars, one more than the widest field of 48.
    mTexts[f][fields[f].width] = 0;
  }
}

int EvisionDiscoveryAcknowledge::text(Field f, char** out) {
  // Text accessors refuse when parsing failed; the rows would then hold only empty strings.
  if (mStatus != EVLIB_OK) return EVLIB_ERROR_ACK_NOT_INITIALIZED;
  if (out) *out = mTexts[f];
  return EVLIB_OK;
}

int EvisionDiscoveryAcknowledge::GetManufacturer(char** out) { return text(kManufacturer, out); }
int EvisionDiscoveryAcknowledge::GetModelName(char** out) { return text(kModel, out); }
int EvisionDiscoveryAcknowledge::GetDeviceVersion(char** out) { return text(kVersion, out); }
int EvisionDiscoveryAcknowledge::GetManufacturerSpecInfo(char** out) { return text(kSpecInfo, out); }
int EvisionDiscoveryAcknowledge::GetSerialNumber(char** out) { return text(kSerial, out); }
int EvisionDiscoveryAcknowledge::GetUserDefName(char** out) { return text(kUserName, out); }

void EvisionDiscoveryAcknowledge::getMac(unsigned char* mac) {
  // The MAC sits at byte 18 in the full layout and at byte 16 in the short one.
  std::memcpy(mac, mCopy + (mFull ? 18 : 16), 6);
}

int EvisionDiscoveryAcknowledge::GetMacAddress(unsigned char* mac) {
  if (mStatus != EVLIB_OK) return EVLIB_ERROR_ACK_NOT_INITIALIZED;
  getMac(mac);
  return EVLIB_OK;
}

int EvisionDiscoveryAcknowledge::GetMacAddress(char** text) {
  if (mStatus != EVLIB_OK) return EVLIB_ERROR_ACK_NOT_INITIALIZED;
  unsigned char mac[6];
  getMac(mac);
  EvLib::etherArrayToSTring(mac, text);
  return EVLIB_OK;
}

int EvisionDiscoveryAcknowledge::getSpecVersion(unsigned short* major, unsigned short* minor) {
  // Unlike the text accessors this returns OK whatever the status.
  if (mFull) {
    if (major) *major = static_cast<unsigned short>((mCopy[8] << 8) | mCopy[9]);
    if (minor) *minor = static_cast<unsigned short>((mCopy[10] << 8) | mCopy[11]);
  } else {
    // The older layout hands its version fields over as stored.
    if (major) std::memcpy(major, mCopy + 8, 2);
    if (minor) std::memcpy(minor, mCopy + 10, 2);
  }
  return EVLIB_OK;
}

bool EvisionDiscoveryAcknowledge::equals(EvisionDiscoveryAcknowledge* other) {
  if (!other) return false;
  unsigned char a[6], b[6];
  getMac(a);
  other->getMac(b);
  return std::memcmp(a, b, 6) == 0;
}

unsigned int EvisionDiscoveryAcknowledge::getSubnetMask() const {
  // Read from bytes 60 and 76 of the full copy; the short layout has no such fields and gives 0.
  return mFull ? evlib::loadBE32(mCopy + 60) : 0;
}

unsigned int EvisionDiscoveryAcknowledge::getGateway() const {
  return mFull ? evlib::loadBE32(mCopy + 76) : 0;
}
