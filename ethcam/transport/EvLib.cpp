/*
 * Defines EvLib's static state and its stateless helpers. Each setting gets its default here as a
 * separate atomic, and the three request-id counters start at 0, so the first id each one yields
 * is 1. The helpers turn result codes and payload types into fixed string literals, and convert
 * IPv4 and MAC addresses between binary and text. The two text converters return buffers from
 * malloc that the caller must release with free. The two control-channel setters check the range
 * before storing and answer with an EvLibResult code.
 */
#include "ethcam/transport/EvLib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const unsigned char EVLIB_VENDOR_MAC_PREFIX[3] = {0x02, 0xE7, 0xCA};

// 3956 is the UDP port on which GigE Vision devices take GVCP control commands.
unsigned short EvLib::m_defPort = 3956;
// Milliseconds; setControlChannelDefaultTimeout accepts only 2 to 60000 for later changes.
std::atomic<int> EvLib::m_dfl_ctrl_timeout{200};
// setControlChannelDefaultRetransmissionCount accepts only 0 to 100 for later changes.
std::atomic<int> EvLib::m_dfl_retransmission_count{2};
std::atomic<int> EvLib::mDiscoveryTimeOut{500};
std::atomic<int> EvLib::mDiscoveryRetrys{3};
std::atomic<int> EvLib::mWithBind{1};
std::atomic<bool> EvLib::m_globalDiscMode{false};
std::atomic<int> EvLib::mMaxResendsPerImage{500};
std::atomic<int> EvLib::mMaxResendsPerPacket{3};
std::atomic<int> EvLib::mFirstResendWaitPackets{0};
std::atomic<int> EvLib::mFirstResendWaitTime{500};
std::atomic<int> EvLib::mNextResendWaitPackets{20};
std::atomic<int> EvLib::mNextResendWaitTime{500};
std::atomic<int> EvLib::mMessageChannelTimeout{200};
std::atomic<int> EvLib::mMessageChannelRetrys{3};
std::atomic<int> EvLib::mGlobalSetMTU{1};
std::atomic<int> EvLib::mGlobalMTU{0};
std::atomic<int> EvLib::m_IMG_IN_SDRAM{0};
std::atomic<int> EvLib::mGlobalUseInfoHeader{0};
std::atomic<int> EvLib::mGlobalCheckInfoHeader{0};
std::atomic<int> EvLib::mGlobalDiscardImagesWithWrongHeader{0};
std::atomic<int> EvLib::mGlobalDiscardCoruptedImages{0};
std::atomic<int> EvLib::mIncreaseThreadpriority{0};

std::atomic<uint16_t> EvLib::m_requ_id{0};
std::atomic<uint16_t> EvLib::action_req_id{0};
std::atomic<uint16_t> EvLib::pnp_req_id{0};

std::vector<EvisionCamera*> EvLib::m_cameras;
// A function-local static is built on its first call, thread-safely. Statics are destroyed in
// reverse order of completed construction, which is why the first call decides how long the slot
// lives.
std::shared_ptr<EvLib::AdapterList>& EvLib::adaptersSlot() {
  static std::shared_ptr<AdapterList> slot;
  return slot;
}
std::mutex EvLib::m_adaptersLock;
CommonSocketInterface* EvLib::m_command_sock = nullptr;
CommonSocketInterface* EvLib::m_pnp_sock = nullptr;
CommonSocketInterface* EvLib::m_command_receice_sock = nullptr;

// On failure compare_exchange_weak reloads cur with the counter's current value, so the loop
// recomputes next from fresh data. A spurious failure only costs one more pass.
unsigned short EvLib::nextId(std::atomic<uint16_t>& counter) {
  // Several threads build commands at once: the increment and the skip of 0
  // happen in one compare-and-swap so no two builds see the same id.
  uint16_t cur = counter.load(std::memory_order_relaxed);
  uint16_t next;
  do {
    next = static_cast<uint16_t>(cur + 1);
    // Wrap example: cur 65535 gives next 0, which becomes 1, so 0 is never handed out.
    if (next == 0) next = 1;
  } while (!counter.compare_exchange_weak(cur, next, std::memory_order_relaxed));
  return next;
}

unsigned short EvLib::getRequestId() { return nextId(m_requ_id); }
unsigned short EvLib::getActionRequestId() { return nextId(action_req_id); }
unsigned short EvLib::getPnpRequestId() { return nextId(pnp_req_id); }

// The switch compares against unsigned enum values, hence the cast. Any value not listed falls to
// "unknown error". Every result is a string literal that the caller must not free or modify.
const char* EvLib::getLastError(int code) {
  switch (static_cast<unsigned int>(code)) {
    case EVLIB_OK: return "no error";
    case GEV_STATUS_NOT_IMPLEMENTED: return "status error: not implemented";
    case GEV_STATUS_INVALID_PARAMETER: return "status error: invalid parameter";
    case GEV_STATUS_INVALID_ADDRESS: return "status error: invalid address";
    case GEV_STATUS_WRITE_PROTECTED: return "status error: write protected";
    case GEV_STATUS_BAD_ALIGNMENT: return "status error: bad alignment";
    case GEV_STATUS_ACCESS_DENIED: return "status error: access denied";
    case GEV_STATUS_BUSY: return "status error: busy";
    case GEV_STATUS_LOCAL_PROBLEM: return "status error: local problem";
    case GEV_STATUS_MSG_MISMATCH: return "status error: message mismatch";
    case GEV_STATUS_INVALID_PROTOCOL: return "status error: invalid protocel";
    case GEV_STATUS_NO_MSG: return "status error: no message";
    case GEV_STATUS_PACKET_UNAVAILABLE: return "status error: packet unavailable";
    case GEV_STATUS_DATA_OVERRUN: return "status error: data overrun";
    case GEV_STATUS_INVALID_HEADER: return "status error: invalid header";
    case GEV_STATUS_ERROR: return "status error: general error";
    case EVLIB_ERROR_SOCKET_NOT_INITIALIZED: return "library error: socket not initialized";
    case EVLIB_ERROR_SEND: return "library error: sending a datagramm";
    case EVLIB_ERROR_RECEIVE: return "library error: receiving a datagramm";
    case EVLIB_ERROR_NOT_IMPLEMENTED: return "library error: not implemented";
    case EVLIB_ERROR_WRONG_ARGUMENT: return "library error: wrong argument";
    case EVLIB_ERROR_SOCKET_OPTION: return "library error: setting socket option";
    case EVLIB_ERROR_RECEIVE_TIMEOUT: return "library error: receive timeout";
    case EVLIB_ERROR_SYSTEM_CALL: return "library error: calling a system function";
    case EVLIB_ERROR_UNEXPECTED_PACKET: return "library error: unexpected packet type";
    case EVLIB_ERROR_ACK_NOT_INITIALIZED:
      return "library error: the acknowledgment packet is not initialized";
    case EVLIB_ERROR_VALUE_NOT_FOUND: return "library error: value not found";
    case EVLIB_ERROR_ALLOCATION: return "library error: error allocating memory";
    case EVLIB_ERROR_NO_ADAPTERS: return "library error: error no configured network apapters";
    case EVLIB_ERROR_INVALID_VALUE: return "library error: invalid parameter value";
    case EVLIB_ERROR_THREAD: return "library error: thread error";
    case EVLIB_ERROR_STREAM_IN_USE: return "library error: stream already in use";
    case EVLIB_ERROR_STREAM_NOT_IN_USE: return "library error: stream is not in use";
    case EVLIB_ERROR_NO_FREE_BLOCK: return "library error: no free block in buffer table";
    case EVLIB_ERROR_STREAM_BUFFER_TOO_SMALL: return "library error: stream buffer too small";
    case EVLIB_ERROR_HANDLER_NOT_ADDED: return "library error: this handler was never added";
    case EVLIB_ERROR_HANDLER_IN_USE: return "library error: this handler is already in use";
    case EVLIB_ERROR_ADAPTER_GONE: return "library error: this adapter is no longer available";
    case EVLIB_ERROR_DONT_FRAGMENT:
      return "library error: send buffer too large for don't fragment";
    case EVLIB_ERROR_TOO_MANY_MISSED_PACKETS:
      return "library error: too many missed packets in stream";
    case EVLIB_ERROR_PACKETS_MISSING: return "library error: packets miss on stream";
    case EVLIB_ERROR_BUFFER_TABLE_EMPTY:
      return "library error: the buffer table las less than 1 entry";
    case EVLIB_ERROR_TRAILER_MISSING: return "library error: trailer missing on stream";
    case EVLIB_ERROR_CAMERAS_IN_USE: return "library error: there are still cameras in use";
    default: return "unknown error";
  }
}

unsigned int EvLib::ipStringToInt(const char* text, unsigned int* out) {
  unsigned int result = 0;
  if (out) *out = 0;
  if (!text) return 0;
  // Unsigned arithmetic throughout: a number above 255 spills into the next
  // byte up (300.1.1.1 reads as 44.1.1.1) and its top bits fall off, with no
  // overflow. The walk stops at the fourth dot, before the shift would go
  // negative; anything after it is ignored.
  unsigned int acc = 0;
  int shift = 24;
  int dots = 0;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      acc = acc * 10u + static_cast<unsigned int>(*p - '0');
    } else if (*p == '.') {
      result |= acc << shift;
      shift -= 8;
      acc = 0;
      if (++dots == 4) break;
    }
  }
  // With fewer than three dots the last number lands too high: "10.1" gives 10<<24 | 1<<16, that
  // is 0x0A010000. After a fourth dot nothing is left to add.
  if (dots < 4) result |= acc << shift;
  if (out) *out = result;
  return result;
}

char* EvLib::ipIntToString(unsigned int address, char** out) {
  char* text = static_cast<char*>(std::malloc(16));
  if (text) {
    std::snprintf(text, 16, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
  }
  if (out) *out = text;
  return text;
}

char* EvLib::etherArrayToSTring(const unsigned char* mac, char** out) {
  // 18 bytes hold six two-digit groups and five colons (17 characters) plus the terminator. mac
  // must point to at least 6 readable bytes.
  char* text = static_cast<char*>(std::malloc(18));
  if (text) {
    std::snprintf(text, 18, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
  }
  if (out) *out = text;
  return text;
}

// Only the low 8 bits are written: 0x1A3 gives "a3". out must have room for 3 chars.
void EvLib::convert16BitHex(int value, char* out) {
  static const char digits[] = "0123456789abcdef";
  out[0] = digits[(value >> 4) & 0xF];
  out[1] = digits[value & 0xF];
  out[2] = 0;
}

const char* EvLib::getPayloadType(int type) {
  // The 0x8000 bit is checked before the switch, so 0x8001 reports DEV_SPEC rather than IMAGE.
  if (type & 0x8000) return "PAYLOAD_TYPE_DEV_SPEC";
  switch (type) {
    case 1: return "PAYLOAD_TYPE_IMAGE";
    case 2: return "PAYLOAD_TYPE_RAW";
    case 3: return "PAYLOAD_TYPE_FILE";
    default: return "PAYLOAD unknown";
  }
}

int EvLib::setControlChannelDefaultTimeout(int ms) {
  // A rejected value leaves the stored timeout unchanged.
  if (ms < 2 || ms > 60000) return EVLIB_ERROR_INVALID_VALUE;
  m_dfl_ctrl_timeout.store(ms, std::memory_order_relaxed);
  return EVLIB_OK;
}

int EvLib::setControlChannelDefaultRetransmissionCount(int count) {
  // The unsigned cast turns a negative count into a huge value, so one comparison rejects both
  // negatives and anything above 100.
  if (static_cast<unsigned int>(count) > 100u) return EVLIB_ERROR_INVALID_VALUE;
  m_dfl_retransmission_count.store(count, std::memory_order_relaxed);
  return EVLIB_OK;
}

// Reports only whether m_cameras holds any record; the list itself is left as it is.
bool EvLib::closeOpenedCameras() { return !m_cameras.empty(); }

// Both ignore their text and return without any effect.
void EvLib::Warning(const char*) {}
void EvLib::Abort(const char*) {}
