// Stream handlers, stream buffers and block reassembly with packet resend.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ethcam/transport/TransportClock.h"

class EvisionCamera;
struct StreamSlot;

// Abstract per-stream packet consumer; every call comes from the channel's
// receive thread under its handler lock.
class EvisionStreamHandler {
public:
  virtual int getHandlerType() = 0;
  virtual ~EvisionStreamHandler() = default;
  virtual void StreamStart(int channel, EvisionCamera* camera) {}
  virtual void handlePacket(int channel, unsigned char* packet, int length, EvisionCamera* camera) = 0;
  virtual void StreamEnd(int channel, EvisionCamera* camera) {}
  virtual void RawError(int channel, EvisionCamera* camera, const char* text) = 0;
  virtual void setResendCount(int count) {}
  virtual void setResendImmediately(bool on) {}
  virtual void setMinimunResendDistance(int distance) {}
  virtual void initialize() = 0;
  virtual void setMtu(int packetSize) {}
  virtual class BufferContainer** getBufferTable() = 0;
  virtual int getSizeOfBufferTable() = 0;
};

enum ContainerState : uint32_t {
  CONTAINER_FREE = 0,
  CONTAINER_FILLING = 1,
  CONTAINER_DELIVERED = 2,
};

enum : uint32_t {
  BUFFER_STATE_OK = 0,
  BUFFER_STATE_OVERRUN = 1,
  BUFFER_STATE_SUPERSEDED = 2,
  BUFFER_STATE_TIMEOUT = 7,
};

// Packet id of a gap open to the trailer: everything up to and including the
// trailer is missing.
constexpr uint32_t GVSP_OPEN_GAP = 0xFFFFFF;

struct ResendEntry {
  uint32_t blockId;  // 0: free entry
  uint32_t firstPacketId;
  uint32_t lastPacketId;
  uint32_t requestCount;
  uint32_t waitPackets;
  uint32_t lastRequestTime;
};

class BufferContainer {
public:
  static constexpr int kResendEntries = 100;

  BufferContainer();
  ~BufferContainer() = default;
  BufferContainer(const BufferContainer&) = delete;
  BufferContainer& operator=(const BufferContainer&) = delete;

  ContainerState getState() const { return static_cast<ContainerState>(mState.load()); }
  void setState(ContainerState s);
  bool setState(ContainerState from, ContainerState to);
  bool setFree();

  uint32_t mLeaderReceived = 0;
  uint32_t mTrailerReceived = 0;
  unsigned char mImageLeader[44] = {};
  unsigned char mChunkLeader[20] = {};
  unsigned char mImageTrailer[16] = {};
  unsigned char mChunkTrailer[16] = {};
  unsigned char* mData = nullptr;
  uint32_t mDataSize = 0;
  uint32_t mPayloadType = 0;
  uint32_t mBlockId = 0;
  uint32_t mPayloadPerPacket = 0;
  uint32_t mReceivedBytes = 0;
  uint32_t mMissingPackets = 0;
  uint32_t mResendRequests = 0;
  uint32_t mResentPackets = 0;
  ResendEntry mResendTable[kResendEntries] = {};
  uint32_t mLastPacketTime = 0;
  uint32_t mBlockTimeout = 0;
  uint32_t mMaxPacketGap = 0;
  uint32_t mDefective = 0;
  uint32_t mNextPacketId = 0;
  uint32_t mBlockStatus = 0;
  uint32_t mBufferIndex = 0;
  std::atomic<uint32_t> mState{CONTAINER_FREE};
  std::mutex mStateMutex;
  // Why the block's missing packets may not come back (kLoss* bits); 0 for
  // each new block. Tells the counters why an unfinished block was handed out.
  uint32_t mLossFlags = 0;
  // End of the payload bytes kept for the block so far (offset into mData);
  // a direct receive places nothing below it. 0 for each new block.
  uint32_t mPayloadEnd = 0;
};

// Bits of BufferContainer::mLossFlags. The request budgets are read from the
// block's counters and gaps when it is handed out.
enum : uint32_t {
  kLossUnavailable = 1u << 0,  // the device answered 0x800C for a packet of the block
  kLossUnrequested = 1u << 1,  // a gap was not recorded, or a device status ended the requests
};

// Counters of what the reassembly saw; read by tools and tests. Written on
// the stream thread only.
struct StreamCounters {
  uint64_t packets = 0;           // datagrams handed to the reassembly
  uint64_t shortPackets = 0;      // shorter than the 8-byte GVSP header, dropped
  uint64_t badBlockId = 0;        // block id 0, dropped
  uint64_t droppedPackets = 0;    // too far from the expected block, or not a leader while waiting for one
  uint64_t duplicates = 0;        // late packets that closed no gap (already had, or never asked for)
  uint64_t missingPackets = 0;    // packets found missing when a gap opened
  uint64_t resendRequests = 0;    // PACKETRESEND commands sent
  uint64_t resentPackets = 0;     // packets that closed part of a requested gap
  uint64_t unavailable = 0;       // 0x800C answers
  uint64_t statusPackets = 0;     // other packets with a non-zero status
  uint64_t blocksDelivered = 0;
  uint64_t blocksComplete = 0;    // handed out OK
  uint64_t blocksTimeout = 0;     // handed out unfinished: no packet of it for its block time-out
  uint64_t blocksSuperseded = 0;  // handed out unfinished: the second block after it started
  uint64_t blocksFlushed = 0;     // handed out unfinished: the block after it completed or timed out first
  uint64_t blocksOverrun = 0;
  uint64_t droppedBlocks = 0;     // no free container when the block started
  // Why each block handed out unfinished (timed out, superseded or flushed)
  // was not recovered; one count per such block, the first that applies.
  uint64_t badUnavailable = 0;    // the device answered 0x800C for one of its packets
  uint64_t badImageBudget = 0;    // MaxResendsPerImage used up
  uint64_t badPacketBudget = 0;   // a gap used up MaxResendsPerPacket
  uint64_t badUnrequested = 0;    // a gap not recorded (table full, larger than MaxResendsPerImage) or a device status
  uint64_t badWaiting = 0;        // none of these: its packets were still awaited when it was handed out
  uint64_t placedPayloads = 0;    // payloads the receive put where they belong (not copied)
};

class EvisionBlockHandler : public EvisionStreamHandler {
public:
  EvisionBlockHandler();
  ~EvisionBlockHandler() override = default;

  int getHandlerType() override { return 1; }
  void handlePacket(int channel, unsigned char* packet, int length, EvisionCamera* camera) override;
  void RawError(int channel, EvisionCamera* camera, const char* text) override {}
  void setResendCount(int count) override;
  void setResendImmediately(bool on) override { mResendImmediately = on; }
  void setMinimunResendDistance(int distance) override { mMinResendDistance = distance; }
  void initialize() override;
  void setMtu(int packetSize) override { mMtuPayload = packetSize - 36; }
  BufferContainer** getBufferTable() override { return mContainerTable; }
  int getSizeOfBufferTable() override { return static_cast<int>(mContainerCount); }
  // Called for every block handed out, complete or not, on the stream thread.
  virtual int handleBlock(int channel, int bufferIndex, int bufferSize, EvisionCamera* camera) { return 0; }

  int SetBufferTable(BufferContainer** table, int n);
  bool SubmitBuffer(int index);

  // The clock the reassembly reads; a test replaces it. Not owned.
  void setClock(TransportClock* clock) { mClock = clock ? clock : &TransportClock::monotonic(); }
  const StreamCounters& counters() const { return mCounters; }

  bool mWaitForLeader = false;
  BufferContainer** mContainerTable = nullptr;
  uint32_t mContainerCount = 0;
  BufferContainer* mCurrent = nullptr;
  BufferContainer* mPrevious = nullptr;
  uint32_t mNextBlockId = 1;

  // Direct placement. The stream thread asks planBatch where the next
  // datagrams are likely to belong, receives their payloads straight there
  // and hands the batch to handleBatch, which calls handlePacket for each
  // datagram; a payload that landed where it belongs is not copied again.
  // A derived handlePacket that reads payload bytes itself turns this off
  // (the thread then hands over every datagram whole, as before).
  static constexpr int kMaxBatch = 64;
  bool mDirectPlacement = true;
  // Sets `place` of up to `max` slots (their areas given by the caller);
  // returns how many datagrams to receive.
  int planBatch(StreamSlot* slots, int max);
  // The received slots, in order. Datagrams whose sender is not `device`
  // are counted in *foreign and dropped.
  void handleBatch(StreamSlot* slots, int count, unsigned int device, int channel, EvisionCamera* camera,
                   std::atomic<uint32_t>* foreign);

  // Stored for the camera; the reassembly does not read them.
  bool mResendEnabled = true;
  int mResendCount = 0;
  bool mResendImmediately = false;
  int mMinResendDistance = 0;
  int mMtuPayload = 0;

protected:
  struct Settings {
    uint32_t maxImage, maxPacket, firstPackets, firstTime, nextPackets, nextTime;
  };
  Settings settings(EvisionCamera* camera) const;
  // Within a batch the clock is read once (the datagrams arrived together)
  // and again after each hand-out (the consumer may take its time).
  uint32_t now() { return mBatch ? mBatchNow : mClock->nowMs(); }
  bool elapsed(uint32_t since, uint32_t now, uint32_t* d, int channel, EvisionCamera* camera);
  // flushed: an unfinished block handed out because the block after it
  // completed or timed out first.
  void handOut(BufferContainer* b, uint32_t status, int channel, EvisionCamera* camera, bool flushed = false);
  void countUnrecovered(const BufferContainer* b, const Settings& s);
  void requestWaitingGaps(BufferContainer* b, int channel, EvisionCamera* camera, const Settings& s);
  void timerPass(bool carriesPacket, int channel, EvisionCamera* camera, const Settings& s);
  void openTrailerGap(BufferContainer* b, int channel, EvisionCamera* camera, const Settings& s);
  void requestGap(BufferContainer* b, ResendEntry* e, int channel, EvisionCamera* camera,
                  const Settings& s);
  static ResendEntry* findEntry(BufferContainer* b, uint32_t blockId, uint32_t packetId);
  static ResendEntry* freeEntry(BufferContainer* b);
  void applyEntry(BufferContainer* b, ResendEntry* x, uint32_t p, uint8_t format, bool statusZero,
                  const Settings& s);
  BufferContainer* containerOf(uint32_t blockId);
  BufferContainer* startBlock(uint32_t blockId, uint32_t packetId, int channel, EvisionCamera* camera,
                              const Settings& s);

  TransportClock* mClock;
  StreamCounters mCounters;

private:
  void rescueSlot(int k);
  uint64_t moveShifted(StreamSlot* slots, int count, unsigned int device);
  void rescueOverlapping(const unsigned char* begin, const unsigned char* end, int from);

  // The batch being handled: slots from mBatchAt on may still hold payload
  // bytes in a block buffer, which nothing may write over before they are
  // handled or moved back into their slot.
  StreamSlot* mBatch = nullptr;
  int mBatchCount = 0;
  int mBatchAt = 0;
  const unsigned char* mPlacedPayload = nullptr;  // the current datagram's payload, when placed
  uint32_t mBatchNow = 0;
  uint32_t mLastTrailerId = 0;  // packet id of the last trailer: where the next block likely ends
  bool mLeaderNext = true;      // between blocks: receive the next leader alone
  // Slots placed per batch: halved to the first miss after a batch whose
  // guess failed (a lost or reordered packet shifts every later datagram,
  // and a payload that landed in the wrong place costs two copies), doubled
  // after one that held.
  int mPlaceLimit = kMaxBatch;
};
