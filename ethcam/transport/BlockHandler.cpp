#include <algorithm>
#include <cstring>

#include "ethcam/transport/ByteIO.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/Sockets.h"
#include "ethcam/transport/StreamHandler.h"

namespace {
constexpr uint8_t kLeader = 1;
constexpr uint8_t kTrailer = 2;
constexpr uint8_t kPayload = 3;
constexpr uint32_t kBackwardStep = 2147483648u;
}  // namespace

// ---------------------------------------------------------------------------
// BufferContainer

BufferContainer::BufferContainer() = default;

void BufferContainer::setState(ContainerState s) {
  std::lock_guard<std::mutex> lock(mStateMutex);
  mState = s;
}

bool BufferContainer::setState(ContainerState from, ContainerState to) {
  std::lock_guard<std::mutex> lock(mStateMutex);
  if (mState != from) return false;
  mState = to;
  return true;
}

bool BufferContainer::setFree() {
  std::lock_guard<std::mutex> lock(mStateMutex);
  if (mState == CONTAINER_FILLING) return false;
  mState = CONTAINER_FREE;
  return true;
}

// ---------------------------------------------------------------------------
// EvisionBlockHandler

EvisionBlockHandler::EvisionBlockHandler() : mClock(&TransportClock::monotonic()) {}

void EvisionBlockHandler::setResendCount(int count) {
  if (count < 0) return;
  mResendEnabled = count > 0;
  mResendCount = count > 0 ? count - 1 : 0;
}

void EvisionBlockHandler::initialize() {
  mCurrent = nullptr;
  mPrevious = nullptr;
  mNextBlockId = 1;
  mLastTrailerId = 0;
  mLeaderNext = true;
  mPlaceLimit = kMaxBatch;
}

int EvisionBlockHandler::SetBufferTable(BufferContainer** table, int n) {
  if (n < 1 || !table) return EVLIB_ERROR_BUFFER_TABLE_EMPTY;
  mContainerTable = table;
  mContainerCount = static_cast<uint32_t>(n);
  for (int i = 0; i < n; ++i)
    if (table[i]) table[i]->mBufferIndex = static_cast<uint32_t>(i);
  return EVLIB_OK;
}

bool EvisionBlockHandler::SubmitBuffer(int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= mContainerCount || !mContainerTable[index]) return false;
  return mContainerTable[index]->setFree();
}

EvisionBlockHandler::Settings EvisionBlockHandler::settings(EvisionCamera* c) const {
  if (c)
    return {c->mMaxResendsPerImage, c->mMaxResendsPerPacket, c->mFirstResendWaitPackets,
            c->mFirstResendWaitTime, c->mNextResendWaitPackets, c->mNextResendWaitTime};
  return {static_cast<uint32_t>(EvLib::mMaxResendsPerImage), static_cast<uint32_t>(EvLib::mMaxResendsPerPacket),
          static_cast<uint32_t>(EvLib::mFirstResendWaitPackets), static_cast<uint32_t>(EvLib::mFirstResendWaitTime),
          static_cast<uint32_t>(EvLib::mNextResendWaitPackets), static_cast<uint32_t>(EvLib::mNextResendWaitTime)};
}

bool EvisionBlockHandler::elapsed(uint32_t since, uint32_t nowMs, uint32_t* d, int channel,
                                  EvisionCamera* camera) {
  uint32_t diff = nowMs - since;
  if (diff > kBackwardStep) {
    RawError(channel, camera, "Timedifference is too high!");
    *d = 0;
    return false;
  }
  *d = diff;
  return true;
}

void EvisionBlockHandler::handOut(BufferContainer* b, uint32_t status, int channel,
                                  EvisionCamera* camera, bool flushed) {
  // Payloads of the batch still waiting in this buffer go back to their
  // slots first: once handed out the buffer is the consumer's.
  if (mBatch && b->mData) rescueOverlapping(b->mData, b->mData + b->mDataSize, mBatchAt);
  if (!b->setState(CONTAINER_FILLING, CONTAINER_DELIVERED)) return;
  b->mBlockStatus = status;
  ++mCounters.blocksDelivered;
  switch (status) {
    case BUFFER_STATE_OK: ++mCounters.blocksComplete; break;
    case BUFFER_STATE_TIMEOUT: ++(flushed ? mCounters.blocksFlushed : mCounters.blocksTimeout); break;
    case BUFFER_STATE_SUPERSEDED: ++mCounters.blocksSuperseded; break;
    case BUFFER_STATE_OVERRUN: ++mCounters.blocksOverrun; break;
    default: break;
  }
  if (status == BUFFER_STATE_TIMEOUT || status == BUFFER_STATE_SUPERSEDED) countUnrecovered(b, settings(camera));
  handleBlock(channel, static_cast<int>(b->mBufferIndex), static_cast<int>(b->mDataSize), camera);
  if (mBatch) mBatchNow = mClock->nowMs();
}

// Why an unfinished block's packets did not come back, the first that
// applies: the device said it has them no more, a request budget ran out, a
// gap was never asked for, or the requests were still open.
void EvisionBlockHandler::countUnrecovered(const BufferContainer* b, const Settings& s) {
  bool packetBudget = false;
  for (const ResendEntry& e : b->mResendTable) {
    if (e.blockId == 0) break;
    if (e.requestCount >= s.maxPacket) packetBudget = true;
  }
  if (b->mLossFlags & kLossUnavailable)
    ++mCounters.badUnavailable;
  else if (b->mResendRequests >= s.maxImage)
    ++mCounters.badImageBudget;
  else if (packetBudget)
    ++mCounters.badPacketBudget;
  else if (b->mLossFlags & kLossUnrequested)
    ++mCounters.badUnrequested;
  else
    ++mCounters.badWaiting;
}

ResendEntry* EvisionBlockHandler::findEntry(BufferContainer* b, uint32_t blockId, uint32_t p) {
  for (int i = 0; i < BufferContainer::kResendEntries; ++i) {
    ResendEntry& e = b->mResendTable[i];
    if (e.blockId == 0) return nullptr;
    if (e.blockId == blockId && e.firstPacketId <= p && p <= e.lastPacketId) return &e;
  }
  return nullptr;
}

ResendEntry* EvisionBlockHandler::freeEntry(BufferContainer* b) {
  for (int i = 0; i < BufferContainer::kResendEntries; ++i)
    if (b->mResendTable[i].blockId == 0) return &b->mResendTable[i];
  return nullptr;
}

void EvisionBlockHandler::requestGap(BufferContainer* b, ResendEntry* e, int channel,
                                     EvisionCamera* camera, const Settings& s) {
  if (camera)
    camera->PacketResend(channel, static_cast<int>(e->blockId), static_cast<int>(e->firstPacketId),
                         static_cast<int>(e->lastPacketId));
  ++mCounters.resendRequests;
  e->requestCount += 1;
  e->waitPackets = s.nextPackets;
  e->lastRequestTime = now();
  if (e->lastPacketId == GVSP_OPEN_GAP)
    b->mResendRequests += 1;
  else
    b->mResendRequests += e->lastPacketId - e->firstPacketId + 1;
}

void EvisionBlockHandler::openTrailerGap(BufferContainer* b, int channel, EvisionCamera* camera,
                                         const Settings& s) {
  ResendEntry* slot = nullptr;
  for (int i = 0; i < BufferContainer::kResendEntries; ++i) {
    ResendEntry& e = b->mResendTable[i];
    if (e.blockId == 0) {
      slot = &e;
      break;
    }
    if (e.lastPacketId == GVSP_OPEN_GAP) return;
  }
  if (!slot) {
    b->mLossFlags |= kLossUnrequested;
    return;
  }
  *slot = ResendEntry{b->mBlockId, b->mNextPacketId, GVSP_OPEN_GAP, 0, 0, now()};
  b->mMissingPackets += 1;
  b->mNextPacketId = GVSP_OPEN_GAP;
  if (s.firstTime == 0 || s.firstPackets == 0) {
    requestGap(b, slot, channel, camera, s);
  } else {
    slot->waitPackets = s.firstPackets;
    slot->lastRequestTime = now();
  }
}

// Once a block's trailer arrived or the next block began, no packet of it
// can still come in order: its gaps are asked for at once instead of after
// FirstPackets more packets. (Those packets would be the next block's; with
// the camera's next block queued ahead of the answer, the block after it
// could complete first and take this one out unfinished.)
void EvisionBlockHandler::requestWaitingGaps(BufferContainer* b, int channel, EvisionCamera* camera,
                                             const Settings& s) {
  if (s.maxPacket == 0) return;
  for (ResendEntry& e : b->mResendTable) {
    if (e.blockId == 0) break;
    if (e.requestCount != 0) continue;
    if (b->mResendRequests >= s.maxImage) break;
    requestGap(b, &e, channel, camera, s);
  }
}

void EvisionBlockHandler::timerPass(bool carriesPacket, int channel, EvisionCamera* camera,
                                    const Settings& s) {
  uint32_t t = now();
  BufferContainer* list[2] = {mCurrent, mPrevious != mCurrent ? mPrevious : nullptr};
  for (BufferContainer* b : list) {
    if (!b || b->getState() != CONTAINER_FILLING) continue;
    uint32_t d = 0;
    elapsed(b->mLastPacketTime, t, &d, channel, camera);
    if (d >= b->mBlockTimeout) {
      if (b == mCurrent && mPrevious && mPrevious != b && mPrevious->getState() == CONTAINER_FILLING)
        handOut(mPrevious, BUFFER_STATE_TIMEOUT, channel, camera, true);
      handOut(b, BUFFER_STATE_TIMEOUT, channel, camera);
      t = now();
    }
    if (!b->mTrailerReceived && d > s.firstTime && b->mResendRequests < s.maxImage)
      openTrailerGap(b, channel, camera, s);
    if (b->mMissingPackets != 0 && b->mResendRequests < s.maxImage) {
      for (int i = 0; i < BufferContainer::kResendEntries; ++i) {
        ResendEntry& e = b->mResendTable[i];
        if (e.blockId == 0) break;
        if (e.requestCount >= s.maxPacket) continue;
        if (carriesPacket) e.waitPackets -= 1;
        uint32_t el = 0;
        elapsed(e.lastRequestTime, t, &el, channel, camera);
        // A gap asked for already counts packets only with a NextPackets
        // above 0: with 0 it is asked again after NextTime alone. (The
        // packets still queued behind a request cannot hold its answer, so
        // counting them asks again before the device could reply.)
        const bool byCount = e.waitPackets == 0 && (e.requestCount == 0 || s.nextPackets != 0);
        bool due = byCount || (el > s.firstTime && e.requestCount == 0) ||
                   (el > s.nextTime && e.requestCount != 0);
        if (due) requestGap(b, &e, channel, camera, s);
      }
    }
  }
}

void EvisionBlockHandler::applyEntry(BufferContainer* b, ResendEntry* x, uint32_t p, uint8_t format,
                                     bool statusZero, const Settings& s) {
  const bool wasRequested = x->requestCount != 0;
  const bool wasOpen = x->lastPacketId == GVSP_OPEN_GAP;
  bool closedByTrailer = false;
  if (wasOpen) {
    if (format == kTrailer) {
      x->lastPacketId = p;
      if (statusZero) b->mNextPacketId = p;
      closedByTrailer = true;
    } else {
      b->mMissingPackets += 1;
      b->mResendRequests += 1;
    }
  }
  const uint32_t first = x->firstPacketId;
  const uint32_t last = x->lastPacketId;
  bool keep = true;
  if (p == first && p == last) {
    // Free the entry and close ranks so used entries stay in front.
    ResendEntry* end = b->mResendTable + BufferContainer::kResendEntries;
    std::memmove(x, x + 1, static_cast<size_t>(end - (x + 1)) * sizeof(ResendEntry));
    end[-1] = ResendEntry{};
    keep = false;
  } else if (p == first && first < last) {
    x->firstPacketId = p + 1;
  } else if (first < p && p == last) {
    x->lastPacketId = p - 1;
    if (closedByTrailer) b->mMissingPackets += p - first;
  } else if (first < p && p < last) {
    x->lastPacketId = p - 1;
    if (wasOpen) b->mMissingPackets += p - first;
    ResendEntry* upper = freeEntry(b);
    if (upper) *upper = ResendEntry{x->blockId, p + 1, last, x->requestCount, x->waitPackets, now()};
  }
  if (keep) {
    x->waitPackets = s.nextPackets;
    x->lastRequestTime = now();
  }
  if (statusZero) {
    if (wasRequested) {
      b->mResentPackets += 1;
      ++mCounters.resentPackets;
    }
    if (b->mMissingPackets != 0) b->mMissingPackets -= 1;
  }
}

BufferContainer* EvisionBlockHandler::containerOf(uint32_t blockId) {
  if (mCurrent && mCurrent->mBlockId == blockId && mCurrent->getState() == CONTAINER_FILLING) return mCurrent;
  if (mPrevious && mPrevious->mBlockId == blockId && mPrevious->getState() == CONTAINER_FILLING) return mPrevious;
  return nullptr;
}

BufferContainer* EvisionBlockHandler::startBlock(uint32_t blockId, uint32_t packetId, int channel,
                                                 EvisionCamera* camera, const Settings& s) {
  uint32_t distance = blockId >= mNextBlockId ? blockId - mNextBlockId : blockId + 65535u - mNextBlockId;
  bool starts = mWaitForLeader ? packetId == 0 : distance <= 32766;
  if (!starts) {
    ++mCounters.droppedPackets;
    return nullptr;
  }
  mNextBlockId = blockId + 1 == 65536 ? 1 : blockId + 1;
  BufferContainer* c = nullptr;
  for (uint32_t i = 0; i < mContainerCount; ++i) {
    BufferContainer* cand = mContainerTable[i];
    if (cand && cand->getState() == CONTAINER_FREE) {
      c = cand;
      break;
    }
  }
  if (!c) {
    ++mCounters.droppedBlocks;
    return nullptr;
  }
  if (mPrevious && mPrevious->getState() == CONTAINER_FILLING)
    handOut(mPrevious, BUFFER_STATE_SUPERSEDED, channel, camera);
  mPrevious = mCurrent;
  mCurrent = c;
  if (mPrevious && mPrevious->getState() == CONTAINER_FILLING && !mPrevious->mTrailerReceived &&
      mPrevious->mResendRequests < s.maxImage)
    openTrailerGap(mPrevious, channel, camera, s);
  if (mPrevious && mPrevious->getState() == CONTAINER_FILLING) requestWaitingGaps(mPrevious, channel, camera, s);
  c->mLeaderReceived = 0;
  c->mTrailerReceived = 0;
  c->mNextPacketId = 0;
  c->mMissingPackets = 0;
  c->mReceivedBytes = 0;
  c->mBlockId = blockId;
  c->mDefective = 0;
  c->mResentPackets = 0;
  c->mMaxPacketGap = 0;
  c->mResendRequests = 0;
  c->mBlockStatus = BUFFER_STATE_OK;
  c->mLossFlags = 0;
  c->mPayloadEnd = 0;
  c->mLastPacketTime = now();
  for (ResendEntry& e : c->mResendTable) {
    if (e.blockId == 0) break;
    e = ResendEntry{};
  }
  c->setState(CONTAINER_FREE, CONTAINER_FILLING);
  return c;
}

void EvisionBlockHandler::handlePacket(int channel, unsigned char* packet, int length,
                                       EvisionCamera* camera) {
  const Settings s = settings(camera);
  bool tick = packet == nullptr || length <= 0;
  uint16_t status = 0;
  uint32_t blockId = 0, p = 0;
  uint8_t format = 0;
  if (!tick) {
    ++mCounters.packets;
    evlib::ByteReader r(packet, static_cast<size_t>(length));
    if (r.size() < 8) {
      // Too short for a GVSP header: dropped, but time still runs.
      ++mCounters.shortPackets;
      tick = true;
    } else {
      status = r.u16(0);
      blockId = r.u16(2);
      format = r.u8(4);
      p = r.u24(5);
      if (blockId == 0) {
        ++mCounters.badBlockId;
        tick = true;
      }
    }
  }

  timerPass(!tick, channel, camera, s);
  if (tick) return;

  if (status != 0) {
    BufferContainer* b = containerOf(blockId);
    if (!b) return;
    if (status == GEV_STATUS_PACKET_UNAVAILABLE) {
      ++mCounters.unavailable;
      ResendEntry* x = findEntry(b, blockId, p);
      if (x) {
        b->mLossFlags |= kLossUnavailable;
        applyEntry(b, x, p, format, false, s);
      }
    } else {
      ++mCounters.statusPackets;
      b->mLossFlags |= kLossUnrequested;
      for (ResendEntry& e : b->mResendTable) {
        if (e.blockId == 0) break;
        e = ResendEntry{};
      }
    }
    return;
  }

  BufferContainer* b = containerOf(blockId);
  if (!b) {
    b = startBlock(blockId, p, channel, camera, s);
    if (!b) return;
  }

  // Packet timing.
  uint32_t t = now();
  uint32_t g = 0;
  if (elapsed(b->mLastPacketTime, t, &g, channel, camera)) {
    if (g > b->mMaxPacketGap) b->mMaxPacketGap = g;
    b->mLastPacketTime = now();
  }

  // Sequence.
  const uint32_t n = b->mNextPacketId;
  if (p == n) {
    b->mNextPacketId = p + 1;
  } else if (p > n) {
    b->mMissingPackets += p - n;
    mCounters.missingPackets += p - n;
    ResendEntry* x = p - n - 1 <= s.maxImage ? freeEntry(b) : nullptr;
    if (x) {
      *x = ResendEntry{b->mBlockId, n, p - 1, 0, s.firstPackets, now()};
      if (b->mResendRequests < s.maxImage && s.maxPacket > 0) {
        if (s.firstTime == 0 || s.firstPackets == 0) requestGap(b, x, channel, camera, s);
      }
    } else {
      b->mLossFlags |= kLossUnrequested;
    }
    b->mNextPacketId = p + 1;
  } else {
    ResendEntry* x = findEntry(b, b->mBlockId, p);
    if (!x) {
      ++mCounters.duplicates;
      return;
    }
    applyEntry(b, x, p, format, true, s);
  }

  // Content.
  const evlib::ByteReader r(packet, static_cast<size_t>(length));
  switch (format) {
    case kLeader: {
      b->mLeaderReceived = 1;
      uint16_t type = evlib::ByteReader(packet, static_cast<size_t>(length)).u16(10);
      // Copies take at most what arrived; the rest of the copy is zero.
      if (type == 1) {
        b->mPayloadType = 1;
        r.copyOut(0, b->mImageLeader, sizeof b->mImageLeader);
      } else if (type == 4) {
        b->mPayloadType = 4;
        r.copyOut(0, b->mChunkLeader, sizeof b->mChunkLeader);
      }
      break;
    }
    case kTrailer: {
      b->mTrailerReceived = 1;
      uint16_t type = evlib::ByteReader(packet, static_cast<size_t>(length)).u16(10);
      if (type == 1) {
        b->mPayloadType = 1;
        r.copyOut(0, b->mImageTrailer, sizeof b->mImageTrailer);
      } else if (type == 4) {
        b->mPayloadType = 4;
        r.copyOut(0, b->mChunkTrailer, sizeof b->mChunkTrailer);
      }
      break;
    }
    case kPayload: {
      // 64-bit arithmetic: a packet id or a size from the wire must not wrap
      // an offset back into the buffer.
      int64_t offset = (static_cast<int64_t>(p) - 1) * static_cast<int64_t>(b->mPayloadPerPacket);
      int64_t bytes = static_cast<int64_t>(length) - 8;
      if (offset < 0 || offset + bytes > static_cast<int64_t>(b->mDataSize) || !b->mData) {
        b->mDefective = 1;
        b->mBlockStatus = BUFFER_STATE_OVERRUN;
      } else {
        unsigned char* dest = b->mData + offset;
        const unsigned char* src = mPlacedPayload ? mPlacedPayload : packet + 8;
        if (src != dest) {
          // Not where the receive put it: the copy must not run over
          // payloads of this batch not handled yet.
          if (mBatch) rescueOverlapping(dest, dest + bytes, mBatchAt + 1);
          std::memmove(dest, src, static_cast<size_t>(bytes));
        } else {
          ++mCounters.placedPayloads;
        }
        if (offset + bytes > b->mPayloadEnd) b->mPayloadEnd = static_cast<uint32_t>(offset + bytes);
        uint64_t total = static_cast<uint64_t>(b->mReceivedBytes) + static_cast<uint64_t>(bytes);
        if (total > b->mDataSize) {
          b->mReceivedBytes = b->mDataSize;
          b->mDefective = 1;
          b->mBlockStatus = BUFFER_STATE_OVERRUN;
        } else {
          b->mReceivedBytes = static_cast<uint32_t>(total);
        }
      }
      break;
    }
    default:
      break;
  }

  if (format == kTrailer) {
    requestWaitingGaps(b, channel, camera, s);
    if (p < GVSP_OPEN_GAP) mLastTrailerId = p;
    mLeaderNext = true;
  }

  // Completion.
  if (b->mLeaderReceived && b->mTrailerReceived && b->mMissingPackets == 0 &&
      b->getState() == CONTAINER_FILLING) {
    if (b == mCurrent) {
      if (mPrevious && mPrevious != b && mPrevious->getState() == CONTAINER_FILLING)
        handOut(mPrevious, BUFFER_STATE_TIMEOUT, channel, camera, true);
      mPrevious = b;
      mCurrent = nullptr;
    }
    handOut(b, b->mBlockStatus, channel, camera);
  }
}

// ---------------------------------------------------------------------------
// Direct placement

int EvisionBlockHandler::planBatch(StreamSlot* slots, int max) {
  if (max > kMaxBatch) max = kMaxBatch;
  if (max < 1) return 0;
  for (int k = 0; k < max; ++k) {
    slots[k].place = nullptr;
    slots[k].placeLength = 0;
  }
  BufferContainer* b = mCurrent;
  const bool placeable = mDirectPlacement && b && b->getState() == CONTAINER_FILLING && !b->mTrailerReceived &&
                         b->mNextPacketId < GVSP_OPEN_GAP && b->mData && b->mPayloadPerPacket > 0;
  if (!placeable) {
    // Between blocks the next datagram is most likely a leader: taken alone,
    // the block it starts can be placed from the next batch on.
    if (mLeaderNext) {
      mLeaderNext = false;
      return 1;
    }
    return max;
  }
  mLeaderNext = false;
  const uint32_t first = b->mNextPacketId;
  const uint64_t ppp = b->mPayloadPerPacket;
  // Where the block likely ends: at the last block's trailer id, else after
  // the last payload the buffer has room for. The batch stops at the
  // trailer, so that the next leader comes alone.
  uint64_t trailer = mLastTrailerId;
  if (trailer <= first) trailer = (b->mDataSize + ppp - 1) / ppp + 1;
  const int count =
      trailer > first ? static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(max), trailer - first + 1)) : max;
  for (int k = 0; k < count && k < mPlaceLimit; ++k) {
    const uint32_t id = first + static_cast<uint32_t>(k);
    if (id == 0 || id >= trailer) continue;
    const uint64_t offset = (static_cast<uint64_t>(id) - 1) * ppp;
    if (offset >= b->mDataSize) break;
    if (offset < b->mPayloadEnd) continue;
    slots[k].place = b->mData + offset;
    slots[k].placeLength = static_cast<int>(std::min<uint64_t>(ppp, b->mDataSize - offset));
  }
  return count;
}

void EvisionBlockHandler::rescueSlot(int k) {
  StreamSlot& s = mBatch[k];
  const int bytes = std::min(s.length - kStreamSlotHead, s.placeLength);
  if (bytes > 0) std::memcpy(s.area + kStreamSlotHead, s.place, static_cast<size_t>(bytes));
  s.place = nullptr;
  if (k == mBatchAt) mPlacedPayload = nullptr;
}

void EvisionBlockHandler::rescueOverlapping(const unsigned char* begin, const unsigned char* end, int from) {
  for (int k = from; k < mBatchCount; ++k) {
    const StreamSlot& s = mBatch[k];
    if (s.place && s.place < end && begin < s.place + s.placeLength) rescueSlot(k);
  }
}

// A lost packet shifts every later payload of the batch by the same
// distance, each into the place of another. Those that belong to the block
// the batch was placed in are moved to where they belong, last first, so
// that each is copied once (instead of back into its slot and then out
// again). Only into space not yet received, within mDataSize, and over no
// payload still waiting unless that one goes back into its slot first.
// Returns the slots moved.
uint64_t EvisionBlockHandler::moveShifted(StreamSlot* slots, int count, unsigned int device) {
  BufferContainer* c = mCurrent;
  if (!c || c->getState() != CONTAINER_FILLING || !c->mData || c->mPayloadPerPacket == 0) return 0;
  uint64_t moved = 0;
  for (int i = std::min(count, kMaxBatch) - 1; i >= 0; --i) {
    StreamSlot& s = slots[i];
    if (!s.place || s.source != device || s.length < kStreamSlotHead || s.length - kStreamSlotHead > s.placeLength)
      continue;
    evlib::ByteReader r(s.area, static_cast<size_t>(kStreamSlotHead));
    const uint32_t id = r.u24(5);
    if (r.u16(0) != 0 || r.u8(4) != kPayload || r.u16(2) != c->mBlockId || id == 0) continue;
    const uint64_t offset = (static_cast<uint64_t>(id) - 1) * c->mPayloadPerPacket;
    const uint64_t bytes = static_cast<uint64_t>(s.length - kStreamSlotHead);
    unsigned char* dest = c->mData + offset;
    if (dest == s.place || offset < c->mPayloadEnd || offset + bytes > c->mDataSize) continue;
    bool clear = true;
    for (int k = 0; k < i && clear; ++k)
      clear = !(slots[k].place && slots[k].place < dest + bytes && dest < slots[k].place + slots[k].placeLength);
    if (!clear) continue;
    rescueOverlapping(dest, dest + bytes, i + 1);
    std::memmove(dest, s.place, static_cast<size_t>(bytes));
    s.place = dest;
    s.placeLength = static_cast<int>(bytes);
    moved |= uint64_t{1} << i;
  }
  return moved;
}

void EvisionBlockHandler::handleBatch(StreamSlot* slots, int count, unsigned int device, int channel,
                                      EvisionCamera* camera, std::atomic<uint32_t>* foreign) {
  struct Done {
    EvisionBlockHandler* h;
    ~Done() {
      h->mBatch = nullptr;
      h->mBatchCount = 0;
      h->mBatchAt = 0;
      h->mPlacedPayload = nullptr;
    }
  } done{this};
  mBatchNow = mClock->nowMs();
  mBatch = slots;
  mBatchCount = count;
  // Which slots were placed, before any is moved back: the first of them
  // whose payload did not stay is where the guess failed.
  uint64_t placedMask = 0;
  for (int j = 0; j < count && j < kMaxBatch; ++j)
    if (slots[j].place) placedMask |= uint64_t{1} << j;
  const uint64_t moved = placedMask ? moveShifted(slots, count, device) : 0;
  int firstMiss = -1;
  for (int j = 0; j < count; ++j) {
    mBatchAt = j;
    StreamSlot& s = slots[j];
    const bool wasPlaced = j < kMaxBatch && ((placedMask >> j) & 1) != 0;
    const uint64_t kept = mCounters.placedPayloads;
    if (s.source != device) {
      // Stream packets count only from the device; bytes such a datagram
      // left in a buffer lie where nothing was received.
      if (foreign) ++*foreign;
      s.place = nullptr;
      if (wasPlaced && firstMiss < 0) firstMiss = j;
      continue;
    }
    // Only an ordinary payload packet that fits its place stays where it
    // landed (handlePacket copies it only when that is not where it
    // belongs); any other datagram is made whole in the slot again, as the
    // handler reads leaders and trailers from the datagram itself.
    if (s.place) {
      const bool payloadInPlace = s.length >= kStreamSlotHead && s.length - kStreamSlotHead <= s.placeLength &&
                                  s.area[0] == 0 && s.area[1] == 0 && s.area[4] == kPayload;
      if (!payloadInPlace) rescueSlot(j);
    }
    mPlacedPayload = s.place;
    handlePacket(channel, s.area, s.length, camera);
    mPlacedPayload = nullptr;
    s.place = nullptr;
    if (j < kMaxBatch && ((moved >> j) & 1) != 0 && mCounters.placedPayloads != kept) {
      --mCounters.placedPayloads;  // it was copied once, ahead of its turn
      if (firstMiss < 0) firstMiss = j;
    }
    if (wasPlaced && firstMiss < 0 && mCounters.placedPayloads == kept) firstMiss = j;
  }
  if (placedMask)
    mPlaceLimit = firstMiss >= 0 ? std::max(4, firstMiss) : std::min(kMaxBatch, 2 * mPlaceLimit);
}
