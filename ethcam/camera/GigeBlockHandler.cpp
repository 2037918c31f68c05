// The camera's consumer of completed stream blocks: checks each block,
// keeps the statistics and the data rate, and delivers the block into the
// host image that owns its buffer.
#include "ethcam/camera/GigeBlockHandler.h"

#include <atomic>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeImage.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le32(const unsigned char* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Vendor info header layouts: magic numbers and field offsets.
struct InfoLayout {
  uint32_t head, tail;
  int offX, offY, sizeX, sizeY, pixel, frame;  // pixel -1: the camera's format
};
const InfoLayout kLayouts[3] = {
    {0x99992DD2u, 0x99995AA5u, 16, 18, 20, 22, -1, 8},
    {0x1A2A3A4Au, 0x9A8A7A6Au, 84, 86, 88, 90, 116, 100},
    {0x1B2B3B4Bu, 0x9B8B7B6Bu, 20, 22, 24, 26, 28, 116},
};
constexpr uint32_t kInfoHeaderBytes = 256;

// Adds to a statistics sum that stops at INT_MAX: counts taken from the
// wire (a packet id range, a block id gap) can be huge.
// One compare-and-swap loop, so that a reset by a feature call between the
// read and the write is never undone.
void addSaturated(std::atomic<int>& sum, uint64_t n) {
  const int64_t add = static_cast<int64_t>(n > uint64_t(INT_MAX) ? INT_MAX : n);
  int old = sum.load();
  int next;
  do {
    const int64_t v = static_cast<int64_t>(old) + add;
    next = v > INT_MAX ? INT_MAX : static_cast<int>(v);
  } while (!sum.compare_exchange_weak(old, next));
}

// A data rate in bits per second, truncated to an integer, as the host reads
// it: an int of the statistics array.  Links of 5 and 10 Gbit/s pass INT_MAX,
// and a camera's time stamps and tick frequency can give any rate up to
// infinity; such a rate stays at INT_MAX rather than wrapping to a small or
// negative one (NaN or a rate below 0 gives 0).
int dataRate(double bitsPerSecond) {
  if (!(bitsPerSecond > 0.0)) return 0;
  if (bitsPerSecond >= double(INT_MAX)) return INT_MAX;
  return static_cast<int>(bitsPerSecond);
}

// True when an image block's payload is shorter than the image its leader
// and trailer announce: size x x size y x bits per pixel / 8, plus the
// padding of every line. Size x and pixel format come from the leader, size
// y from the trailer (so a shorter frame that the trailer announces is
// whole); a block without either announces nothing to compare with.
bool imageShorterThanAnnounced(const BufferContainer& b, uint32_t received) {
  if (!b.mLeaderReceived || !b.mTrailerReceived) return false;
  const uint64_t pixel = be32(b.mImageLeader + 20);
  const uint64_t sizeX = be32(b.mImageLeader + 24);
  const uint64_t paddingX = static_cast<uint64_t>(b.mImageLeader[40] << 8 | b.mImageLeader[41]);
  const uint64_t sizeY = be32(b.mImageTrailer + 12);
  const uint64_t bitsPerPixel = (pixel >> 16) & 0xFF;
  const uint64_t announced = sizeX * sizeY * bitsPerPixel / 8 + paddingX * sizeY;
  return received < announced;
}

KORVA_ChunkId chunkKind(uint32_t id) {
  switch (id) {
    case 1: return KORVA_CHUNKID_HEADER;
    case 2: return KORVA_CHUNKID_IMAGEDATA;
    case 4: return KORVA_CHUNKID_AUXILIARY;
    default: return KORVA_CHUNKID_UNKNOWN;
  }
}
}  // namespace

CGigeBlockHandler::CGigeBlockHandler() {
  for (int i = 0; i < 20; ++i) {
    mRateBytes[i] = 0;
    mRateIntervals[i] = 1.0;
  }
}

CGigeBlockHandler::~CGigeBlockHandler() = default;

void CGigeBlockHandler::trace(int level, const char* fmt, ...) {
  if (!mCamera) return;
  char* serial = nullptr;
  const char* sn = "";
  if (mCamera->mEvisionCamera && mCamera->mEvisionCamera->GetSerialNumber(&serial) == static_cast<int>(EVLIB_OK) &&
      serial)
    sn = serial;
  char body[640];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(body, sizeof body, fmt, args);
  va_end(args);
  std::string line = body;
  size_t at = line.find("%SN%");
  if (at != std::string::npos) line.replace(at, 4, std::string(sn, strnlen(sn, 16)));
  mCamera->traceOutput(level, line.c_str());
}

void CGigeBlockHandler::RawError(int channel, EvisionCamera* device, const char* text) {
  if (!mCamera) return;
  if (device != mCamera->mEvisionCamera) {
    mCamera->traceOutput(KORVA_TRACE_CAMERA_ERROR,
                         "CGigeImageHandler::RawError Fatal Error: Invalid Camera Pointer was signaled from EvLib!");
    return;
  }
  trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: stream[%d] low level Error: %s", channel, text ? text : "");
}

int CGigeBlockHandler::handleBlock(int, int bufferIndex, int, EvisionCamera* device) {
  CGigeCamera* cam = mCamera;
  if (!cam) return 0;
  // 1. Device check.
  if (device != cam->mEvisionCamera) {
    cam->traceOutput(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeImageHandler::handleBlock Fatal Error: Invalid Camera Pointer was signaled from EvLib!");
    return 0;
  }
  // 2. Callback gate.
  if (!cam->mImageCallback.registered.load()) {
    if (bufferIndex != -1) SubmitBuffer(bufferIndex);
    return 0;
  }
  // 3. Table line.
  {
    int delivered = 0, filling = 0, freeCount = 0;
    std::string ids;
    BufferContainer** table = getBufferTable();
    const int n = getSizeOfBufferTable();
    for (int i = 0; table && i < n; ++i) {
      if (!table[i]) continue;
      switch (table[i]->getState()) {
        case CONTAINER_DELIVERED: ++delivered; break;
        case CONTAINER_FILLING: ++filling; break;
        case CONTAINER_FREE: ++freeCount; break;
      }
      ids += std::to_string(table[i]->mBlockId) + " ";
    }
    trace(KORVA_TRACE_DETAIL_INFO, "cam %%SN%%: fbl %d fic %d loc %d frc %d idx %d bt %s",
          static_cast<int>(cam->freedCount()), delivered, filling, freeCount, bufferIndex, ids.c_str());
  }
  // 4. No container.
  BufferContainer* b = nullptr;
  if (bufferIndex >= 0 && static_cast<uint32_t>(bufferIndex) < mContainerCount && mContainerTable)
    b = mContainerTable[bufferIndex];
  if (!b) {
    trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: dropped Image - size of free buffer list %d. Last BlockId: %u",
          static_cast<int>(cam->freedCount()), mLastBlockId);
    addSaturated(cam->mStatistics[2], 1);
    ++mLastBlockId;
    if (mLastBlockId >= 0x10000) mLastBlockId = 1;
    return 0;
  }
  // 5. Block id sequence.
  uint32_t expected = mLastBlockId + 1;
  if (expected > 0xFFFF) expected = b->mBlockId;
  // One read-modify-write: a reset by a feature call between a load and a
  // store would otherwise be lost.
  const uint32_t swc = cam->mSoftwareCounter.fetch_add(1);
  cam->mLastSoftwareCounter = swc;
  uint32_t lost = 0;
  if (b->mBlockId != expected) {
    uint32_t gap = b->mBlockId > expected ? b->mBlockId - expected : b->mBlockId + 0xFFFF - expected;
    if (gap <= 0xFF00) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: received Block ID %u after Block ID %u! - %u Blocks missing!",
            b->mBlockId, expected, gap);
      lost = gap;
    } else {
      trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: received Block ID %u after Block ID %u!", b->mBlockId, expected);
    }
  }
  mLastBlockId = b->mBlockId;
  const uint32_t id = mLastBlockId;
  // 6. The image that owns the buffer.
  CGigeImage* record = nullptr;
  {
    std::lock_guard<std::mutex> lock(cam->mFreedBufferListMutex);
    for (auto it = cam->mFreedBufferList.begin(); it != cam->mFreedBufferList.end(); ++it) {
      unsigned char* p = nullptr;
      if ((*it)->getBuffer(&p) == KORVA_OK && p && p == b->mData) {
        record = *it;
        cam->mFreedBufferList.erase(it);
        break;
      }
    }
  }
  // 7. Block checks.
  bool ok = true;
  if (!b->mLeaderReceived) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: data leader not correct - Block ID: %u!", id);
    ok = false;
  }
  if (!b->mTrailerReceived) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: data trailer not correct - Block ID: %u!", id);
    ok = false;
  }
  if (b->mMissingPackets) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: %u packets missing - Block ID: %u!", b->mMissingPackets, id);
    ok = false;
  }
  if (b->mBlockStatus != BUFFER_STATE_OK) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: Status[%u] != BUFFER_STATE_OK - Block ID: %u!", b->mBlockStatus,
          id);
    ok = false;
  }
  if (b->mReceivedBytes > b->mDataSize) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: datablocksize > buffersize - Block ID: %u!", id);
    ok = false;
  }
  // Only what arrived and fits the buffer is ever looked at.
  const uint32_t received = b->mReceivedBytes <= b->mDataSize ? b->mReceivedBytes : b->mDataSize;
  // 8. Payload.
  KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
  uint32_t pixel = 0, sizeX = 0, sizeY = 0, offX = 0, offY = 0;
  if (b->mPayloadType == 1) {
    const uint32_t leaderY = be32(b->mImageLeader + 28), trailerY = be32(b->mImageTrailer + 12);
    if (leaderY != trailerY)
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: Block ID %u Leader sizeY:%u != Trailer sizeY:%u", b->mBlockId,
            leaderY, trailerY);
    if (record) {
      record->setDataOffset(0);
      record->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, b->mData, static_cast<int>(received), 0,
                             static_cast<int>(received));
    }
    if (b->mLeaderReceived) {
      pixel = be32(b->mImageLeader + 20);
      sizeX = be32(b->mImageLeader + 24);
    }
    if (b->mTrailerReceived) sizeY = trailerY;
    offX = be32(b->mImageLeader + 32);
    offY = be32(b->mImageLeader + 36);
  } else if (b->mPayloadType == 4) {
    const uint32_t expectedLength = be32(b->mChunkTrailer + 12);
    if (b->mReceivedBytes != expectedLength) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: datablock(%u) != expected length %u - Block ID: %u!",
            b->mReceivedBytes, expectedLength, id);
      ok = false;
      status = KORVA_IMAGESTATUS_LENGTHMISMATCH;
    } else if (received > 0) {
      // 9. Chunk walk, from the end towards the start.
      const InfoLayout* info = nullptr;
      const unsigned char* infoData = nullptr;
      int64_t position = received;
      for (;;) {
        if (position < 8) {
          trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: chunk block defect - Block ID: %u!", id);
          ok = false;
          break;
        }
        const uint32_t length = be32(b->mData + position - 4);
        const uint32_t chunkId = be32(b->mData + position - 8);
        const int64_t start = position - 8 - int64_t(length);
        if (start < 0 || start > int64_t(received) || length > received) {
          trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: chunk block defect - Block ID: %u!", id);
          ok = false;
          break;
        }
        if (chunkId == 1) {
          info = nullptr;
          infoData = nullptr;
          const unsigned char* d = b->mData + start;
          if (length >= kInfoHeaderBytes) {
            for (const InfoLayout& l : kLayouts) {
              if (le32(d) == l.head && le32(d + 252) == l.tail) {
                info = &l;
                infoData = d;
                break;
              }
            }
          }
          if (!info) {
            trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: Error in Ostrel Header! - Block ID: %u!", id);
            ok = false;
          }
        }
        if (record)
          record->setChunkOfData(chunkKind(chunkId), b->mData + start, static_cast<int>(length + 8), 0,
                                 static_cast<int>(length));
        if (start == 0) break;
        position = start;
      }
      if (info) {
        offX = le16(infoData + info->offX);
        offY = le16(infoData + info->offY);
        sizeX = le16(infoData + info->sizeX);
        sizeY = le16(infoData + info->sizeY);
        pixel = info->pixel < 0 ? cam->mPixelFormat.load() : le32(infoData + info->pixel);
        cam->mHardwareCounter = le32(infoData + info->frame);
      }
    }
  }
  // An image block whose payload is shorter than the image it announces was
  // never filled whole: it is no good image, whatever else holds.
  if (b->mPayloadType == 1 && imageShorterThanAnnounced(*b, received)) {
    trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: datablock(%u) shorter than the announced image - Block ID: %u!",
          received, id);
    ok = false;
    status = KORVA_IMAGESTATUS_LENGTHMISMATCH;
  }
  // 10. Settings comparison.
  if (EvLib::mGlobalDiscardImagesWithWrongHeader == 1) {
    if (pixel != cam->mPixelFormat) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: pixelformat != expected pixelformat - Block ID: %u!", id);
      ok = false;
    }
    if (sizeX != cam->mWidth) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: sizex %u != expected sizex %u - Block ID: %u!", sizeX,
            cam->mWidth.load(), id);
      ok = false;
    }
    if (sizeY != cam->mHeight) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: sizey %u != expected sizey %u - Block ID: %u!", sizeY,
            cam->mHeight.load(), id);
      ok = false;
    }
    uint32_t x = b->mPayloadType == 1 || b->mPayloadType == 4 ? offX : 0;
    uint32_t y = b->mPayloadType == 1 || b->mPayloadType == 4 ? offY : 0;
    if (!(cam->mSpecLevel & 1)) {
      x += cam->mOffsetXMin;
      y += cam->mOffsetYMin;
    }
    if (x != cam->mOffsetX) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: offsetx(%u) != expected offsetx(%u) - Block ID: %u!", x,
            cam->mOffsetX.load(), id);
      ok = false;
    }
    if (y != cam->mOffsetY) {
      trace(KORVA_TRACE_CAMERA_WARNING, "cam %%SN%%: offsety(%u) != expected offsety(%u) - Block ID: %u!", y,
            cam->mOffsetY.load(), id);
      ok = false;
    }
    if (!ok) {
      if (status != KORVA_IMAGESTATUS_LENGTHMISMATCH) status = KORVA_IMAGESTATUS_MISMATCH;
      b->mDefective = 1;
    }
  } else if (!ok) {
    b->mDefective = 1;
  }
  // 11. Time stamp.
  uint32_t tsHigh = 0, tsLow = 0;
  if (b->mPayloadType == 1) {
    tsHigh = be32(b->mImageLeader + 12);
    tsLow = be32(b->mImageLeader + 16);
  } else if (b->mPayloadType == 4) {
    tsHigh = be32(b->mChunkLeader + 12);
    tsLow = be32(b->mChunkLeader + 16);
  }
  const uint64_t timestamp = (uint64_t(tsHigh) << 32) | tsLow;
  // 12. Packets of the block; a packet size without payload room counts
  // only leader and trailer.
  const int perPacket = cam->mPacketSize - 36;
  uint32_t total = 2;
  if (perPacket > 0) {
    total += b->mReceivedBytes / uint32_t(perPacket);
    if (b->mReceivedBytes != 0 && b->mReceivedBytes % uint32_t(perPacket) != 0) ++total;
  }
  // 13. Flow lines.
  trace(KORVA_TRACE_DETAIL_INFO, "cam %%SN%%: swc: %u timestamp %" PRIu64 " hwcounter %u blockid %u max-IPG %u", swc,
        timestamp, cam->mHardwareCounter.load(), b->mBlockId, b->mMaxPacketGap);
  trace(b->mMissingPackets == 0 && b->mResendRequests == 0 ? KORVA_TRACE_DETAIL_INFO : KORVA_TRACE_CAMERA_WARNING,
        "cam %%SN%%: swc: %u imgstate %u total %u, missing %u, request %u, received %u!", swc, b->mBlockStatus, total,
        b->mMissingPackets, b->mResendRequests, b->mResentPackets);
  // 14. Final status.
  if (b->mBlockStatus == BUFFER_STATE_TIMEOUT)
    status = KORVA_IMAGESTATUS_TIMEOUT;
  else if (b->mBlockStatus == BUFFER_STATE_SUPERSEDED)
    status = KORVA_IMAGESTATUS_SUPERSEDED;
  if (!ok && (b->mBlockStatus == BUFFER_STATE_OK || b->mBlockStatus == BUFFER_STATE_OVERRUN)) ++mFailedChecks;
  // 15. Data rate.
  double interval = 9999.0;
  if (mLastTimestamp != 0) {
    const uint64_t d = timestamp - mLastTimestamp;
    const uint64_t freq =
        (uint64_t(cam->mTimestampTickFrequency[0]) << 32) | uint64_t(cam->mTimestampTickFrequency[1]);
    if (d != 0 && freq != 0) interval = double(d) / double(freq);
  }
  mLastTimestamp = timestamp;
  double bytes = 0, seconds = 0;
  for (int i = 0; i < 20; ++i) {
    mRateBytes[i] = b->mReceivedBytes;
    mRateIntervals[i] = interval;
    bytes += mRateBytes[i];
    seconds += mRateIntervals[i];
  }
  cam->mStatistics[6] = dataRate(8.0 * bytes / seconds);
  // 16. Statistics.
  addSaturated(cam->mStatistics[status == KORVA_IMAGESTATUS_GOOD ? 0 : 1], 1);
  addSaturated(cam->mStatistics[2], lost);
  addSaturated(cam->mStatistics[3], b->mResendRequests);
  addSaturated(cam->mStatistics[4], b->mResentPackets);
  addSaturated(cam->mStatistics[5], b->mMissingPackets);
  // 17. Drop.
  if (EvLib::mGlobalCheckInfoHeader == 1 && !ok) {
    if (record) {
      cam->AddOutBuffer(record);
      record->mBufferIndex = bufferIndex;
      cam->setImage(record->mImage);
    } else {
      SubmitBuffer(bufferIndex);
    }
    trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: Dropped Image - Block ID: %u", id);
    return 0;
  }
  // 18. No image.
  if (!record) {
    trace(KORVA_TRACE_CAMERA_ERROR, "cam %%SN%%: Dropped Image - no pImage - size of free buffer list %d Block ID: %u",
          static_cast<int>(cam->freedCount()), id);
    SubmitBuffer(bufferIndex);
    return 0;
  }
  // 19. Delivery.
  record->setTimeStamp(static_cast<int>(tsHigh), static_cast<int>(tsLow));
  record->setCameraIndex(cam->mCameraIndex);
  record->setNumber(static_cast<int>(swc), static_cast<int>(cam->mHardwareCounter));
  record->setSize(static_cast<int>(sizeX ? sizeX : cam->mWidth.load()), static_cast<int>(sizeY ? sizeY : cam->mHeight.load()));
  record->setPixelFormat(static_cast<int>(pixel ? pixel : cam->mPixelFormat.load()));
  record->mBufferIndex = bufferIndex;
  record->mState = 0;
  record->setState(status);
  KORVA_ImageInformation info;
  std::memset(&info, 0, sizeof info);
  info.size = sizeof info;
  info.words[0] = b->mResendRequests;
  info.words[1] = b->mResentPackets;
  info.words[2] = b->mMissingPackets;
  info.words[3] = total;
  record->setStateInformation(info);
  record->mInUse = true;
  cam->AddOutBuffer(record);
  char line[64];
  std::snprintf(line, sizeof line, "Process image %p", static_cast<void*>(record->mImage));
  cam->traceOutput(KORVA_TRACE_DETAIL_INFO, line);
  auto function = cam->mImageCallback.function;
  void* user = cam->mImageCallback.user;
  if (function) {
    cam->mCallbackThread = pthread_self();
    cam->mInCallback = true;
    function(record->mImage, user);
    cam->mInCallback = false;
  }
  return 0;
}
