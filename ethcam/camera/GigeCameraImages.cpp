// Image records and lists, the stream buffer table, and the stream control
// of the camera.
#include <cstring>
#include <new>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeImage.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// The largest image the camera takes (bytes), the PayloadSize limit too.
constexpr uint64_t kMaxImageBytes = 0xA000000;
// Set together with the packet size in the value that gige_setPacketSize writes to GEV_REG_SCPS0;
// the size stays in the low bits.
constexpr uint32_t kDoNotFragment = 0x40000000;
}  // namespace

// ---------------------------------------------------------------------------
// Lists

void CGigeCamera::AddFreedBuffer(CGigeImage* r) {
  // Each list has its own mutex and works first in, first out. The freed list holds the records
  // that setImage attached or took back, the ones whose buffers belong to the stream.
  std::lock_guard<std::mutex> lock(mFreedBufferListMutex);
  mFreedBufferList.push_back(r);
}
CGigeImage* CGigeCamera::RemoveFreedBuffer() {
  std::lock_guard<std::mutex> lock(mFreedBufferListMutex);
  if (mFreedBufferList.empty()) return nullptr;
  CGigeImage* r = mFreedBufferList.front();
  mFreedBufferList.pop_front();
  return r;
}
void CGigeCamera::AddOutBuffer(CGigeImage* r) {
  std::lock_guard<std::mutex> lock(mOutBufferListMutex);
  mOutBufferList.push_back(r);
}
CGigeImage* CGigeCamera::RemoveOutBuffer() {
  std::lock_guard<std::mutex> lock(mOutBufferListMutex);
  // Scans from the front and hands out the first record whose mInUse is clear; it returns nullptr
  // on an empty list or when every record is in use.
  for (auto it = mOutBufferList.begin(); it != mOutBufferList.end(); ++it) {
    if (!(*it)->mInUse) {
      CGigeImage* r = *it;
      mOutBufferList.erase(it);
      return r;
    }
  }
  return nullptr;
}
void CGigeCamera::AddFilledDataBuffer(CGigeImage* r) {
  std::lock_guard<std::mutex> lock(mFilledDataListMutex);
  mFilledDataList.push_back(r);
}
CGigeImage* CGigeCamera::RemoveFilledDataHead() {
  std::lock_guard<std::mutex> lock(mFilledDataListMutex);
  if (mFilledDataList.empty()) return nullptr;
  CGigeImage* r = mFilledDataList.front();
  mFilledDataList.pop_front();
  return r;
}
// The count is read under the lock but can change as soon as the lock is released; setImage uses
// it as a snapshot while it holds mImageListMutex.
size_t CGigeCamera::freedCount() {
  std::lock_guard<std::mutex> lock(mFreedBufferListMutex);
  return mFreedBufferList.size();
}
size_t CGigeCamera::outCount() {
  std::lock_guard<std::mutex> lock(mOutBufferListMutex);
  return mOutBufferList.size();
}

// True only on the thread stored as mCallbackThread and only while mInCallback is set, so any
// other thread gets false even while a callback is running.
bool CGigeCamera::inImageCallback() const {
  return mInCallback.load() && pthread_equal(mCallbackThread, pthread_self());
}

void CGigeCamera::forgetTableBuffers() {
  // Only the internal mode matters here: there the records borrow container buffers, while in the
  // external mode the containers borrow the records' buffers.
  if (!mBufferTable || !mInternalBuffers) return;
  auto lend = [this](std::list<CGigeImage*>& list) {
    for (CGigeImage* r : list) {
      unsigned char* p = nullptr;
      // A record without a buffer cannot point into the table and is skipped.
      if (r->getBuffer(&p) != KORVA_OK || !p) continue;
      for (int i = 0; i < mBufferTableSize; ++i) {
        // A match on the data pointer clears the record's system buffer, so the record no longer
        // refers to memory that freeBufferTable deletes.
        if (mBufferTable[i] && mBufferTable[i]->mData == p) {
          r->setSystemBuffer(nullptr, 0);
          break;
        }
      }
    }
  };
  {
    // The two lists are locked one after the other, never together.
    std::lock_guard<std::mutex> lock(mFreedBufferListMutex);
    lend(mFreedBufferList);
  }
  {
    std::lock_guard<std::mutex> lock(mOutBufferListMutex);
    lend(mOutBufferList);
  }
}

// ---------------------------------------------------------------------------
// setImage and detachImages

int CGigeCamera::setImage(IKUImage* image) {
  if (!mValid) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - invalid camera.");
    return KORVA_FAILED;
  }
  if (!image) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - invalid image object.");
    return KORVA_INVALID_PARAMETER;
  }
  if (!mBufferTable) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - No buffertable created.");
    return KORVA_ERROR;
  }
  unsigned char* buffer = nullptr;
  image->getBuffer(&buffer);
  traceCamera(KORVA_TRACE_DETAIL_INFO, "setImage - Buffer: %p", static_cast<void*>(buffer));

  // Held for the whole call, so setImage and detachImages never interleave their work on the
  // lists.
  std::lock_guard<std::mutex> imageLock(mImageListMutex);
  CGigeImage* record = nullptr;
  bool giveBack = false;
  {
    std::lock_guard<std::mutex> lock(mOutBufferListMutex);
    for (auto it = mOutBufferList.begin(); it != mOutBufferList.end(); ++it) {
      // Images are matched by pointer. A record from this camera (index equal to mCameraIndex)
      // leaves the out list to be given back. One with index -1 stays in the list, and one from
      // another camera also stays, with an error trace.
      if ((*it)->mImage != image) continue;
      record = *it;
      int index = -1;
      image->getCameraIndex(&index);
      if (index == mCameraIndex) {
        mOutBufferList.erase(it);
        giveBack = true;
      } else if (index != -1) {
        traceCamera(KORVA_TRACE_CAMERA_ERROR,
                    "setImage - Image ressources could not be freed, because it is from an other camera object.");
      }
      break;
    }
  }
  auto inFreed = [this, image] {
    std::lock_guard<std::mutex> lock(mFreedBufferListMutex);
    for (CGigeImage* r : mFreedBufferList)
      if (r->mImage == image) return true;
    return false;
  };

  // While streaming, only give-backs are accepted: an image already in the freed list is refused
  // as in use, and any other unknown image gets KORVA_CAMERA_RUNNING.
  if (mStreamRunning && !record) {
    if (inFreed()) {
      traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - Buffer allready in use.");
      return KORVA_INVALID_PARAMETER;
    }
    return KORVA_CAMERA_RUNNING;
  }

  if (record) {
    record->setCameraIndex(mCameraIndex);
    // A record that was found in the out list but not removed from it returns KORVA_OK without
    // touching the stream.
    if (!giveBack) {
      traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage: Flag bBufferToSubmit is not set Buffernumber %d.",
                  record->mBufferIndex);
      return KORVA_OK;
    }
    // The chunk data is released and the record is queued as freed before its buffer is
    // resubmitted, so the record is back in the freed list whether or not SubmitBuffer succeeds.
    record->freeChunkOfData();
    AddFreedBuffer(record);
    int software = 0, hardware = 0;
    record->getNumber(&software, &hardware);
    // Once freeBufferTable has cleared the block handler's table there is nothing to resubmit
    // into, and the give-back still reports KORVA_OK.
    if (!mBlockHandler.getBufferTable()) return KORVA_OK;
    const int index = record->mBufferIndex;
    uint32_t blockId = 0;
    // The block ID only feeds the trace; an index outside the table gives 0.
    if (index >= 0 && index < mBufferTableSize && mBufferTable[index]) blockId = mBufferTable[index]->mBlockId;
    if (mBlockHandler.SubmitBuffer(index)) {
      traceCamera(KORVA_TRACE_DETAIL_INFO,
                  "setImage - SubmitBuffer Buffernumber %d BlockID%u frameCounter %d successful.", index, blockId,
                  software);
      return KORVA_OK;
    }
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - SubmitBuffer Buffernumber %d BlockID%u frameCounter %d failed.",
                index, blockId, software);
    // The buffer did not go back to the stream: not a success.
    return KORVA_FAILED;
  }

  // Attach.
  if (inFreed()) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - Buffer allready in use.");
    return KORVA_ALREADY;
  }
  // Attaching is allowed only while no record is out or filled, so every image is attached before
  // any buffer has been handed out.
  bool busy = outCount() != 0;
  {
    std::lock_guard<std::mutex> lock(mFilledDataListMutex);
    busy = busy || !mFilledDataList.empty();
  }
  if (busy) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - One or More Buffers are still in use.");
    return KORVA_INVALID_PARAMETER;
  }
  // The new record takes table slot n. With a table of 4 and three images attached it takes slot
  // 3; a fifth attach sees n equal to 4 and is refused.
  const size_t n = freedCount();
  if (n >= static_cast<size_t>(mBufferTableSize)) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - Error, reached maximum nuber of images!");
    return KORVA_INVALID_PARAMETER;
  }
  BufferContainer* entry = mBufferTable[n];
  if (!entry) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "setImage - Buffertable has invalid size.");
    return KORVA_ERROR;
  }
  // The record is created only after every check has passed, so a refused attach leaves the lists
  // as they were.
  record = new (std::nothrow) CGigeImage(image);
  if (!record) return KORVA_FAILED;
  record->setCameraIndex(mCameraIndex);
  record->setPixelFormat(static_cast<int>(mPixelFormat));
  record->setMaxBufferLength(mMaxBufferSize);
  record->setMinBufferLength(mMinBufferSize);
  // Internal mode: the record gets the container's preallocated buffer of mMaxBufferSize bytes.
  if (mInternalBuffers) {
    record->setSystemBuffer(entry->mData, static_cast<int>(entry->mDataSize));
  } else {
    // External mode: the container points at the record's own buffer. A null buffer or a length of
    // 0 or less leaves size 0, which openStream refuses.
    unsigned char* own = nullptr;
    int maxLength = 0, minLength = 0, length = 0;
    record->getBuffer(&own);
    record->getBufferLength(&maxLength, &minLength, &length);
    entry->mData = own;
    entry->mDataSize = own && length > 0 ? static_cast<uint32_t>(length) : 0;
  }
  AddFreedBuffer(record);
  return KORVA_OK;
}

int CGigeCamera::detachImages() {
  // An invalid camera has nothing to detach and reports success.
  if (!mValid) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "detachImages - invalid camera.");
    return KORVA_OK;
  }
  if (mStreamRunning) {
    traceCamera(KORVA_TRACE_CAMERA_ERROR, "detachImages failed. - Camera is running.");
    return KORVA_CAMERA_RUNNING;
  }
  // Called from the image callback on that callback's own thread, it returns KORVA_BUSY and
  // changes nothing.
  if (inImageCallback()) return KORVA_BUSY;
  std::lock_guard<std::mutex> imageLock(mImageListMutex);
  // The images lose the table's buffers before the table goes; in the
  // external mode their buffers are their own and stay.
  forgetTableBuffers();
  std::list<CGigeImage*> out;
  {
    std::lock_guard<std::mutex> lock(mOutBufferListMutex);
    // The out list is moved out under its lock, so its records can be deleted later without
    // holding that mutex.
    out.swap(mOutBufferList);
  }
  freeBufferTable();
  // The table is rebuilt at its current size with fresh containers, so setImage can attach images
  // from slot 0 again.
  createBufferTable();
  // Records are deleted only after the table is rebuilt; the freed and filled ones are popped one
  // at a time under each list's lock.
  for (CGigeImage* r : out) delete r;
  while (CGigeImage* r = RemoveFreedBuffer()) delete r;
  while (CGigeImage* r = RemoveFilledDataHead()) delete r;
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Buffer table

int CGigeCamera_QKT::createBufferTable() {
  // At least two containers are needed; openStream checks the same bound.
  if (mBufferTableSize < 2) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "createBufferTable failed - Buffertablesize must be > 1");
    return KORVA_INVALID_PARAMETER;
  }
  // A table that exists is given back first, never dropped.
  if (mBufferTable && freeBufferTable() != KORVA_OK) return KORVA_ERROR;
  const int count = mBufferTableSize;
  // Every slot is nulled before any container is built, so after a failure midway the later slots
  // are null for freeBufferTable.
  mBufferTable = new (std::nothrow) BufferContainer*[static_cast<size_t>(count)];
  if (!mBufferTable) {
    mBufferTableSize = 0;
    traceStream(KORVA_TRACE_CAMERA_ERROR, "createBufferTable failed - Could not allocate Memory!");
    return KORVA_ERROR;
  }
  for (int i = 0; i < count; ++i) mBufferTable[i] = nullptr;
  for (int k = 0; k < count; ++k) {
    BufferContainer* c = new (std::nothrow) BufferContainer;
    unsigned char* data = nullptr;
    bool ok = c != nullptr;
    // Data is allocated only in the internal mode and only for a positive mMaxBufferSize.
    // Otherwise mData stays null with size 0 until setImage fills it in the external mode.
    if (ok && mInternalBuffers && mMaxBufferSize > 0) {
      data = new (std::nothrow) unsigned char[static_cast<size_t>(mMaxBufferSize)];
      ok = data != nullptr;
    }
    if (!ok) {
      delete c;
      // The size is cut to k, the number of containers built so far, so freeBufferTable releases
      // exactly those; the table keeps this smaller size afterwards.
      mBufferTableSize = k;
      freeBufferTable();
      traceStream(KORVA_TRACE_CAMERA_ERROR, "createBufferTable failed - Could not allocate Memory!");
      return KORVA_ERROR;
    }
    c->setState(CONTAINER_FREE);
    c->mData = data;
    c->mDataSize = data ? static_cast<uint32_t>(mMaxBufferSize) : 0;
    mBufferTable[k] = c;
  }
  return KORVA_OK;
}

int CGigeCamera_QKT::freeBufferTable() {
  // Refused while streaming, because openStream handed this table to the open stream.
  if (mStreamRunning) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "freeBufferTable failed - stream is running.");
    return KORVA_FAILED;
  }
  if (!mBufferTable) return KORVA_OK;
  // No host image may keep pointing into buffers freed here.
  forgetTableBuffers();
  // The block handler forgets the table too: a give-back after this must
  // not resubmit into freed containers.
  if (mBlockHandler.mContainerTable == mBufferTable) {
    mBlockHandler.mContainerTable = nullptr;
    mBlockHandler.mContainerCount = 0;
    mBlockHandler.mCurrent = nullptr;
    mBlockHandler.mPrevious = nullptr;
  }
  for (int i = 0; i < mBufferTableSize; ++i) {
    BufferContainer* c = mBufferTable[i];
    if (!c) continue;
    // Only the internal mode owns the data; in the external mode the buffers belong to the records
    // and are left alone.
    if (mInternalBuffers) delete[] c->mData;
    c->mData = nullptr;
    delete c;
    mBufferTable[i] = nullptr;
  }
  delete[] mBufferTable;
  mBufferTable = nullptr;
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Stream

int CGigeCamera_QKT::gige_setPacketSize(int a, int b) {
  // The smaller of the two sizes is used, raised to at least 576: a=9000 and b=1500 write 1500
  // with the do-not-fragment bit, 0x400005DC.
  int value = a < b ? a : b;
  if (value < 576) value = 576;
  int r = WriteRegister(GEV_REG_SCPS0, static_cast<int>(static_cast<uint32_t>(value) | kDoNotFragment));
  if (r != KORVA_OK) traceStream(KORVA_TRACE_CAMERA_ERROR, "setPacketsize failed - WriteRegister %X", GEV_REG_SCPS0);
  return r;
}

CGenicamNode* CGigeCamera_QKT::userNode(const char* name) {
  if (!mGenICamParser) return nullptr;
  // The map's value is a pair whose second element is the node; an unknown name or a missing
  // parser gives nullptr.
  auto it = mGenICamParser->userNodemap.find(name);
  return it == mGenICamParser->userNodemap.end() ? nullptr : it->second.second;
}

int CGigeCamera_QKT::openStream() {
  // A stream needs the parsed GenICam description; a stream that is already running is left as it
  // is and reports success.
  if (!mGenicamParsed) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed - Camera not created.");
    return KORVA_FAILED;
  }
  if (mStreamRunning) return KORVA_OK;
  bool buffers = mBufferTable != nullptr && mBufferTableSize > 0;
  // Every container must have data and a nonzero size, so in the external mode every slot must
  // have received an image through setImage.
  for (int i = 0; buffers && i < mBufferTableSize; ++i)
    buffers = mBufferTable[i] && mBufferTable[i]->mData && mBufferTable[i]->mDataSize != 0;
  if (!buffers) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed - Buffersize must be > 0");
    return KORVA_ERROR;
  }
  // The block handler is given the table and a last block ID of 0xFFFF. It waits for a leader only
  // when this host has no control access and so does not start acquisition itself below.
  mBlockHandler.SetBufferTable(mBufferTable, mBufferTableSize);
  mBlockHandler.mLastBlockId = 0xFFFF;
  mBlockHandler.mWaitForLeader = !mControlAccess;
  if (mBufferTableSize < 2) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed - Buffertablesize must be > 1");
    return KORVA_FAILED;
  }
  // Block IDs are cleared so that no container keeps one from an earlier stream.
  for (int i = 0; i < mBufferTableSize; ++i) mBufferTable[i]->mBlockId = 0;
  int r = mEvisionCamera->OpenStream(0, mBufferTable, static_cast<unsigned int>(mBufferTableSize),
                                     static_cast<unsigned int>(mPacketSize), static_cast<unsigned int>(mResendTimeout));
  if (r != static_cast<int>(EVLIB_OK)) {
    traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed (%d)- could not open datastream.", r);
    return KORVA_FAILED;
  }
  int asked = 0, granted = 0;
  // A smaller granted receive buffer only produces a warning; the stream still opens.
  if (mEvisionCamera->getStreamReceiveBuffer(0, &asked, &granted) && granted > 0 && granted < asked)
    traceStream(KORVA_TRACE_CAMERA_WARNING,
                "openStream - stream receive buffer %d bytes, %d asked: a burst beyond it is lost and must be resent",
                granted, asked);
  // If the handler cannot be added, the channel just opened is closed again, so a failed open
  // leaves no stream behind.
  if (mEvisionCamera->AddStreamHandler(0, &mBlockHandler) != static_cast<int>(EVLIB_OK)) {
    mEvisionCamera->CloseStream(0);
    traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed - could not add a streamhandler to datastream.");
    return KORVA_FAILED;
  }
  // Running before the camera is told to send: the first image's callback
  // may arrive before AcquisitionStart has returned, and it must find the
  // stream it runs on started.
  mStreamOpened = true;
  mStreamRunning = true;
  // Only a host with control access starts acquisition. Without it, or without an AcquisitionStart
  // node, the stream counts as started once the channel is up. Execute returns error text on
  // failure and null on success.
  if (mControlAccess) {
    if (CGenicamNode* start = userNode("AcquisitionStart")) {
      if (const char* e = start->Execute()) {
        traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed. GenICam Node[AcquisitionStart] Error: %s", e);
        // The camera does not send: an open channel without acquisition is
        // no started stream.
        mEvisionCamera->CloseStream(0);
        mStreamRunning = false;
        mStreamOpened = false;
        return KORVA_FAILED;
      }
    }
  }
  return KORVA_OK;
}

int CGigeCamera_QKT::closeStream() {
  // Closing a stream that is not running does nothing and reports success.
  if (!mStreamRunning) return KORVA_OK;
  if (mControlAccess) {
    // A failed AcquisitionStop is only traced; the channel is closed anyway.
    if (CGenicamNode* stop = userNode("AcquisitionStop")) {
      if (const char* e = stop->Execute())
        traceStream(KORVA_TRACE_CAMERA_ERROR, "openStream failed. GenICam Node[AcquisitionStop] Error: %s", e);
    }
  }
  // mStreamRunning is cleared only when the channel closes, so after a failed close the stream
  // still counts as running and freeBufferTable refuses to run.
  if (mEvisionCamera->CloseStream(0) == static_cast<int>(EVLIB_OK)) {
    mStreamRunning = false;
    return KORVA_OK;
  }
  traceStream(KORVA_TRACE_CAMERA_ERROR, "closeStream failed - could not close data stream.");
  return KORVA_FAILED;
}

int CGigeCamera_QKT::gige_getUseInfoHeader(bool* active) {
  CGenicamNode* n = userNode("ChunkModeActive");
  // A camera without a ChunkModeActive node reports success and leaves *active untouched.
  if (!n) return KORVA_OK;
  bool v = false;
  // getValueBool and setValueBool return nonzero on failure, which maps to KORVA_FAILED.
  if (n->getValueBool(&v)) return KORVA_FAILED;
  if (active) *active = v;
  return KORVA_OK;
}

int CGigeCamera_QKT::gige_setUseInfoHeader(bool active) {
  CGenicamNode* n = userNode("ChunkModeActive");
  if (!n) return KORVA_OK;
  return n->setValueBool(active) ? KORVA_FAILED : KORVA_OK;
}

int CGigeCamera_QKT::getSartupValues() {
  if (mEvisionCamera) {
    int v = 0;
    // A failed register read leaves its half of mTimestampTickFrequency as it was; the method
    // always returns KORVA_OK.
    if (mEvisionCamera->ReadRegister(0x093C, &v) == static_cast<int>(EVLIB_OK))
      mTimestampTickFrequency[0] = static_cast<uint32_t>(v);
    if (mEvisionCamera->ReadRegister(0x0940, &v) == static_cast<int>(EVLIB_OK))
      mTimestampTickFrequency[1] = static_cast<uint32_t>(v);
  }
  if (CGenicamNode* n = userNode("ChunkModeActive")) {
    bool v = false;
    // mUseInfoHeader takes the camera's ChunkModeActive value only when that read succeeds.
    if (!n->getValueBool(&v)) mUseInfoHeader = v;
  }
  return KORVA_OK;
}

bool CGigeCamera_QKT::calcMaxBufferSize() {
  // Width, height and bytes per pixel multiply in 64 bits: 2048 x 1536 x 1 gives 3145728 bytes,
  // and adding 264 below gives 3145992.
  const uint64_t image = uint64_t(mWidth) * mHeight * uint64_t(BytePerPixel(static_cast<int>(mPixelFormat)));
  // Sizes from the device are checked in 64 bits: nothing above the
  // PayloadSize limit is allocated.
  if (image > kMaxImageBytes) return false;
  const uint64_t size = image + 264;
  uint64_t payload = 0;
  // The maximum of PayloadSize is preferred and its current value is the fallback. A negative
  // value or one above the limit is ignored, which leaves payload at 0.
  if (CGenicamNode* n = userNode("PayloadSize")) {
    long v = 0;
    if (!n->getMaxInt(&v) && v >= 0 && uint64_t(v) <= kMaxImageBytes) {
      payload = uint64_t(v);
    } else {
      v = 0;
      if (!n->getValueInt(&v) && v >= 0 && uint64_t(v) <= kMaxImageBytes) payload = uint64_t(v);
    }
  }
  // The buffer is the larger of the image size plus 264 and the payload. Both stay within the
  // limit plus 264, so the int cast holds. A false return above leaves mMaxBufferSize as it was.
  mMaxBufferSize = static_cast<int>(size > payload ? size : payload);
  return true;
}
