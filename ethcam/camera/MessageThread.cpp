#include "ethcam/camera/MessageThread.h"

#include <cstdio>
#include <cstring>

#include "ethcam/camera/EventIds.h"
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/genicam/GenicamNode.h"
#include "ethcam/transport/ByteIO.h"
#include "ethcam/transport/EvisionCamera.h"
#include "framework/kuclock.h"

namespace {

constexpr uint16_t kEventCommand = 0x00C0;
constexpr uint16_t kEventDataCommand = 0x00C2;
constexpr size_t kHeaderSize = 8;
constexpr size_t kRecordSize = 16;
// An EVENTDATA command: header, its one record, then the data.
constexpr size_t kEventDataStart = kHeaderSize + kRecordSize;

// The thread whose routine runs on the calling thread, if any.
thread_local const CMessageThread* tRunning = nullptr;

struct StatusSuffix {
  uint32_t identifier;
  const char* text;
};
const StatusSuffix kSuffixes[] = {
    {0x8001, "- GigE Vision Errorcode: NOT_IMPLEMENTED!"},
    {0x8002, "- GigE Vision Errorcode: INVALID_PARAMETER!"},
    {0x8003, "- GigE Vision Errorcode: INVALID_ADDRESS!"},
    {0x8004, "- GigE Vision Errorcode: WRITE_PROTECTED!"},
    {0x8005, "- GigE Vision Errorcode: BAD_ALIGNMENT!"},
    {0x8006, "- GigE Vision Errorcode: ACCESS_DENIED!"},
    {0x8007, "- GigE Vision Errorcode: BUSY!"},
    {0x8008, "- GigE Vision Errorcode: LOCAL_PROBLEM!"},
    {0x8009, "- GigE Vision Errorcode: MSG_MISMATCH!"},
    {0x800A, "- GigE Vision Errorcode: INVALID_PROTOCOL!"},
    {0x800B, "- GigE Vision Errorcode: NO_MSG!"},
    {0x800C, "- GigE Vision Errorcode: PACKET_UNAVAILABLE!"},
    {0x800D, "- GigE Vision Errorcode: DATA_OVERRUN!"},
    {0x800E, "- GigE Vision Errorcode: INVALID_HEADER!"},
    {0x8FFF, "- GigE Vision Errorcode: ERROR!"},
};

}  // namespace

CMessageThread::~CMessageThread() { ShutdownThread(); }

bool CMessageThread::ShutdownThread() {
  mStop = true;
  return CGigeWorkerThread::ShutdownThread();
}

bool CMessageThread::onOwnThread() const { return tRunning == this; }

const char* CMessageThread::statusSuffix(uint32_t identifier) {
  for (const StatusSuffix& s : kSuffixes)
    if (s.identifier == identifier) return s.text;
  return "";
}

void CMessageThread::attach(CGigeCamera* camera, int (*callback)(void*, KORVA_Message*), void* user) {
  mCamera = camera;
  mCallback = callback;
  mUser = user;
  takeEventNumbers();
}

void CMessageThread::takeEventNumbers() {
  mSelector = Selector::kNone;
  mNumbers.clear();
  if (!mCamera || !mCamera->mGenICamParser) return;
  GenicamNodeMap& features = mCamera->mGenICamParser->userNodemap;
  auto selector = features.find("EventSelector");
  if (selector == features.end() || !selector->second.second) return;
  GenicamNodeMap* entries = nullptr;
  if (selector->second.second->getEnumNodeMap(&entries) != nullptr || !entries) {
    mSelector = Selector::kUnlisted;
    return;
  }
  mSelector = Selector::kListed;
  // The entries in their map's order; the first with a value names it.  An
  // entry whose value cannot be read names nothing; one whose name cannot be
  // read gives its value 0.  Values are compared as 32-bit values.
  for (auto& entry : *entries) {
    CGenicamNode* node = entry.second.second;
    if (!node) continue;
    long value = 0;
    if (node->getValueInt(&value) != nullptr) continue;
    const uint32_t key = static_cast<uint32_t>(value);
    if (mNumbers.count(key)) continue;
    std::string symbolic;
    mNumbers[key] = node->getValueString(&symbolic) != nullptr ? 0 : eventids::messageNumberOf(symbolic.c_str());
  }
}

int CMessageThread::eventCode(uint32_t identifier, bool* skip) const {
  *skip = false;
  if (identifier >= 0x8001 && identifier <= 0x8FFF) return eventids::kGigEVisionError;
  if (mSelector == Selector::kUnlisted) {
    *skip = true;
    return 0;
  }
  auto it = mNumbers.find(identifier);
  return it == mNumbers.end() ? 0 : it->second;
}

void CMessageThread::watchIdle() {
  if (!mCamera) return;
  // The stream thread writes both without a lock; a zeroed rate is simply
  // overwritten by the next block's.
  const uint32_t counter = mCamera->mLastSoftwareCounter.load(std::memory_order_relaxed);
  if (counter == mLastCounter) {
    if (++mIdleCount >= kIdlePasses) {
      mCamera->mStatistics[6].store(0, std::memory_order_relaxed);
      mIdleCount = 0;
    }
  } else {
    mIdleCount = 0;
  }
  mLastCounter = counter;
}

void CMessageThread::handleCommand(unsigned char* packet, int length) {
  if (!packet || length < static_cast<int>(kHeaderSize)) return;
  const size_t size = static_cast<size_t>(length);
  evlib::ByteReader r(packet, size);
  const uint16_t command = r.u16(2);
  const uint16_t payload = r.u16(4);
  const uint16_t requestId = r.u16(6);

  size_t events = 0;
  if (command == kEventCommand) {
    // Only records that lie wholly inside the datagram.
    size_t bytes = payload;
    if (bytes > size - kHeaderSize) bytes = size - kHeaderSize;
    events = bytes / kRecordSize;
  } else if (command == kEventDataCommand) {
    if (size < kEventDataStart) return;  // no complete record
    events = 1;
  } else {
    char line[128];
    std::snprintf(line, sizeof line, "Received invalid Event command:%x should be %x or %x", command,
                  kEventCommand, kEventDataCommand);
    if (mCamera) mCamera->traceOutput(KORVA_TRACE_CAMERA_ERROR, line);
    return;
  }

  for (size_t i = 0; i < events; ++i) {
    const size_t at = kHeaderSize + kRecordSize * i;
    const uint16_t identifier = r.u16(at + 2);
    const uint32_t high = r.u32(at + 8);
    const uint32_t low = r.u32(at + 12);
    bool skip = false;
    const int code = eventCode(identifier, &skip);
    if (skip) continue;

    KORVA_Message message;
    message.size = command == kEventDataCommand ? static_cast<uint32_t>(size - kEventDataStart) : 0;
    message.requestId = requestId;
    message.eventId = static_cast<uint16_t>(code);
    message.timestampHigh = high;
    message.timestampLow = low;
    std::memcpy(packet + at, &message, sizeof message);

    char part[96];
    std::snprintf(part, sizeof part, "[%08x%08x]: MSG Nbr: %d received - Event 0x%04x ", high, low, requestId,
                  code);
    std::string line = part;
    if (command == kEventDataCommand) {
      const bool bigEndian = mCamera && mCamera->mBigEndianDevice;
      for (size_t w = 0; w < message.size / 4; ++w) {
        unsigned char* p = packet + kEventDataStart + 4 * w;
        uint32_t word = 0;
        std::memcpy(&word, p, 4);
        if (bigEndian) {
          word = __builtin_bswap32(word);
          std::memcpy(p, &word, 4);
        }
        std::snprintf(part, sizeof part, "Data: %08X ", word);
        line += part;
      }
    }
    line += statusSuffix(identifier);
    if (mCamera) mCamera->traceOutput(KORVA_TRACE_DETAIL_INFO, line.c_str());
    // The record and its data are valid only during the call; its result is of no interest.
    if (mCallback) mCallback(mUser, reinterpret_cast<KORVA_Message*>(packet + at));
  }
}

void CMessageThread::ThreadRoutine() {
  tRunning = this;
  // One receive area with the headroom every receive buffer has before it.
  // Aligned so that the records built in it (at 4-byte steps past the
  // headroom) are aligned for the host's reads.
  alignas(16) unsigned char storage[EVLIB_RECV_HEADROOM + kReceiveSize];
  unsigned char* buffer = storage + EVLIB_RECV_HEADROOM;
  while (!mStop.load()) {
    // Nothing thrown here (nor by the host's callback) may leave the thread.
    try {
      watchIdle();
      EvisionCamera* device = mCamera ? mCamera->mEvisionCamera : nullptr;
      if (!device) {
        KU_Sleep(10);
        continue;
      }
      int length = kReceiveSize;
      if (device->ReceiveFromMsgChannel(buffer, &length) != EVLIB_OK || length <= 0) continue;
      if (length > kReceiveSize) continue;
      handleCommand(buffer, length);
    } catch (...) {
    }
  }
  tRunning = nullptr;
}
