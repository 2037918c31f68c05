// The block handler with hand-built containers: block id sequence, checks,
// chunk walk and vendor info header, status, statistics and delivery into
// host images.  No network.
#include <climits>
#include <cstring>
#include <vector>

#include "camera_fixture.h"
#include "ethcam/camera/GigeImage.h"
#include "pixmill_images.h"

using namespace camtest;

namespace {

// Writes v most significant byte first, the order of the stream leader and trailer fields; be32(p,
// 0x01080001) stores the bytes 01 08 00 01.
void be32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
// Least significant byte first, the order of the vendor info header fields built by infoHeader.
void le32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void le16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// A vendor info header in one of the three layouts.
std::vector<unsigned char> infoHeader(char layout, uint16_t w, uint16_t h, uint32_t pixel, uint32_t frame,
                                      bool badMagic = false) {
  // 256 zero bytes: the head magic goes at offset 0 and the tail magic in the last four bytes, 252
  // to 255.
  std::vector<unsigned char> v(256, 0);
  // Byte offsets of each layout's fields: x, y, width and height are 16-bit, pixel format and
  // frame counter 32-bit; p of -1 means the layout has no pixel format field, so layout A writes
  // none.
  struct L {
    uint32_t head, tail;
    int x, y, w, h, p, f;
  };
  const L a{0x99992DD2u, 0x99995AA5u, 16, 18, 20, 22, -1, 8};
  const L b{0x1A2A3A4Au, 0x9A8A7A6Au, 84, 86, 88, 90, 116, 100};
  const L c{0x1B2B3B4Bu, 0x9B8B7B6Bu, 20, 22, 24, 26, 28, 116};
  const L& l = layout == 'A' ? a : layout == 'B' ? b : c;
  // badMagic replaces only the head magic; the tail and every field stay as in a good header.
  le32(&v[0], badMagic ? 0x12345678u : l.head);
  le32(&v[252], l.tail);
  le16(&v[l.x], 0);
  le16(&v[l.y], 0);
  le16(&v[l.w], w);
  le16(&v[l.h], h);
  if (l.p >= 0) le32(&v[l.p], pixel);
  le32(&v[l.f], frame);
  return v;
}

// Updated by onImage each time an image reaches the host; SetUp sets both back before every test.
int delivered = 0;
IKUImage* lastImage = nullptr;
int onImage(IKUImage* image, void*) {
  ++delivered;
  lastImage = image;
  return 0;
}

class BlockHandler : public CameraTest {
 protected:
  // Attaches four host images to a four-container table and marks the camera open with the
  // callback registered, so handleBlock can deliver; the geometry, 8 x 4 at one byte a pixel,
  // makes a full image 32 bytes.
  void SetUp() override {
    CameraTest::SetUp();
    // Rows below switch these two globals, which outlive the fixture, so SetUp saves them and
    // TearDown puts each back.
    savedCompare = EvLib::mGlobalDiscardImagesWithWrongHeader;
    savedDiscard = EvLib::mGlobalCheckInfoHeader;
    cam = build();
    ASSERT_TRUE(cam->mValid);
    cam->mBlockHandler.mCamera = cam;
    cam->mWidth = 8;
    cam->mHeight = 4;
    cam->mPixelFormat = 0x01080001;
    cam->mPacketSize = 1500;
    cam->mInternalBuffers = true;
    cam->mMaxBufferSize = 1024;
    cam->mBufferTableSize = 4;
    ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
    for (IKUImage* i : pix.create(4)) ASSERT_EQ(cam->setImage(i), KORVA_OK);
    cam->mBlockHandler.SetBufferTable(cam->mBufferTable, 4);
    // 0xFFFF stands for no block seen yet: BlockIdSequence expects no loss counted for the first
    // block after it.
    cam->mBlockHandler.mLastBlockId = 0xFFFF;
    cam->mOpened = true;
    ASSERT_EQ(cam->registerCallback(&onImage, nullptr), KORVA_OK);
    delivered = 0;
    lastImage = nullptr;
  }
  void TearDown() override {
    EvLib::mGlobalDiscardImagesWithWrongHeader = savedCompare;
    EvLib::mGlobalCheckInfoHeader = savedDiscard;
    camera.reset();
    CameraTest::TearDown();
  }

  // A plain image block in container idx.
  BufferContainer* imageBlock(int idx, uint32_t id, bool leader = true, bool trailer = true) {
    // Leader fields are big-endian: time stamp high and low words at 12 and 16, pixel format at
    // 20, width at 24, height at 28; size y sits at trailer offset 12. 32 received bytes match 8 x
    // 4 pixels, and the delivered state marks a finished block.
    BufferContainer* b = cam->mBufferTable[idx];
    b->mBlockId = id;
    b->mPayloadType = 1;
    b->mLeaderReceived = leader;
    b->mTrailerReceived = trailer;
    std::memset(b->mImageLeader, 0, sizeof b->mImageLeader);
    be32(b->mImageLeader + 12, 0x11);
    be32(b->mImageLeader + 16, 0x22334455);
    be32(b->mImageLeader + 20, 0x01080001);
    be32(b->mImageLeader + 24, 8);
    be32(b->mImageLeader + 28, 4);
    be32(b->mImageTrailer + 12, 4);
    b->mReceivedBytes = 32;
    b->mMissingPackets = 0;
    b->mBlockStatus = BUFFER_STATE_OK;
    b->mDefective = 0;
    b->setState(CONTAINER_DELIVERED);
    return b;
  }
  // A chunk block: image data chunk and pair, then each extra chunk and pair.
  BufferContainer* chunkBlock(int idx, uint32_t id, const std::vector<std::pair<uint32_t, std::vector<unsigned char>>>& chunks) {
    // Each chunk is followed by its 8-byte pair of id and length, so one 32-byte chunk with id 2
    // gives 40 bytes, the total the trailer announces at offset 12; the tests read id 2 back as
    // image data and id 1 as the header.
    BufferContainer* b = cam->mBufferTable[idx];
    b->mBlockId = id;
    b->mPayloadType = 4;
    b->mLeaderReceived = b->mTrailerReceived = 1;
    be32(b->mChunkLeader + 12, 0);
    be32(b->mChunkLeader + 16, 0x1000);
    uint32_t at = 0;
    for (const auto& c : chunks) {
      std::memcpy(b->mData + at, c.second.data(), c.second.size());
      at += static_cast<uint32_t>(c.second.size());
      be32(b->mData + at, c.first);
      be32(b->mData + at + 4, static_cast<uint32_t>(c.second.size()));
      at += 8;
    }
    b->mReceivedBytes = at;
    be32(b->mChunkTrailer + 12, at);
    b->mMissingPackets = 0;
    b->mBlockStatus = BUFFER_STATE_OK;
    b->mDefective = 0;
    b->setState(CONTAINER_DELIVERED);
    return b;
  }
  // Hands container idx to the handler as a 1024-byte block on channel 0.
  void handle(int idx) { cam->mBlockHandler.handleBlock(0, idx, 1024, record); }
  KORVA_ImageStatus status(IKUImage* i) {
    // Starts from a status no row expects, so a getState that writes nothing cannot pass as a
    // match.
    KORVA_ImageStatus s = KORVA_IMAGESTATUS_TRANSFORMFAILED;
    i->getState(&s);
    return s;
  }

  PixmillImages pix;
  CGigeCamera_QKT* cam = nullptr;
  int savedCompare = 0, savedDiscard = 0;
};

}  // namespace

TEST_F(BlockHandler, PlainBlockIsDeliveredIntoItsImage) {
  imageBlock(0, 7);
  handle(0);
  ASSERT_EQ(delivered, 1);
  EXPECT_EQ(status(lastImage), KORVA_IMAGESTATUS_GOOD);
  int w = 0, h = 0, f = 0, sw = -1, hw = -1, th = 0, tl = 0, idx = -1;
  lastImage->getSize(&w, &h);
  lastImage->getPixelFormat(&f);
  lastImage->getNumber(&sw, &hw);
  lastImage->getTimeStamp(&th, &tl);
  lastImage->getCameraIndex(&idx);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(f, 0x01080001);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(th, 0x11);
  EXPECT_EQ(tl, 0x22334455);
  EXPECT_EQ(idx, 0);
  unsigned char* data = nullptr;
  int len = 0;
  ASSERT_EQ(lastImage->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &data, &len), KORVA_OK);
  EXPECT_EQ(len, 32);
  EXPECT_EQ(data, cam->mBufferTable[0]->mData);
  // Entry 0 of the statistics counts good images, the last block id moves to 7, and one image is
  // out with the host.
  EXPECT_EQ(cam->mStatistics[0], 1);
  EXPECT_EQ(cam->mBlockHandler.mLastBlockId, 7u);
  EXPECT_EQ(cam->outCount(), 1u);
  // First block ever: the data rate is taken over 9999 s.
  EXPECT_EQ(cam->mStatistics[6], static_cast<int>(8.0 * 32 * 20 / (9999.0 * 20)));
  // Given back, its buffer returns to the stream.
  EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
  // Giving the image back frees its container for the stream.
  EXPECT_EQ(cam->mBufferTable[0]->getState(), CONTAINER_FREE);
}

TEST_F(BlockHandler, GiveBackOnlyOfThisCamerasImages) {
  // True when a level 0x11 trace line of this camera carries the text after the serial-number
  // prefix.
  auto traced = [this](const std::string& text) {
    for (const auto& l : korvahost::TraceSink::linesOf(cam))
      if (l.level == 0x11 && l.text == "CGigeCamera[SN: SN1234]::" + text) return true;
    return false;
  };
  imageBlock(2, 5);
  handle(2);
  ASSERT_EQ(delivered, 1);
  IKUImage* image = lastImage;
  struct Row {
    const char* name;
    int index;
    bool otherCameraTrace;
  };
  // Found but not given back: the camera index says whose image it is.
  const Row rows[] = {{"another camera's index", 5, true}, {"no index", -1, false}};
  // Whatever the index, setImage answers OK while the container stays delivered and the image is
  // still counted as out.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    image->setCameraIndex(r.index);
    korvahost::TraceSink::clear();
    EXPECT_EQ(cam->setImage(image), KORVA_OK);
    EXPECT_EQ(traced("setImage - Image ressources could not be freed, because it is from an other camera object."),
              r.otherCameraTrace);
    EXPECT_TRUE(traced("setImage: Flag bBufferToSubmit is not set Buffernumber 2."));
    EXPECT_EQ(cam->outCount(), 1u);
    EXPECT_EQ(cam->mBufferTable[2]->getState(), CONTAINER_DELIVERED);
  }
  // Stopped with a delivered image outstanding: no new image is attached.
  std::vector<IKUImage*> extra = pix.create(1);
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->setImage(extra[0]), KORVA_INVALID_PARAMETER);
  EXPECT_TRUE(traced("setImage - One or More Buffers are still in use."));
  // Given back (its index is this camera's again), the table is full instead.
  EXPECT_EQ(cam->setImage(image), KORVA_OK);  // setImage put the camera's index back
  EXPECT_EQ(cam->outCount(), 0u);
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->setImage(extra[0]), KORVA_INVALID_PARAMETER);
  EXPECT_TRUE(traced("setImage - Error, reached maximum nuber of images!"));
}

TEST_F(BlockHandler, GiveBackWhoseBufferCannotReturnIsNoSuccess) {
  imageBlock(1, 9);
  handle(1);
  ASSERT_EQ(delivered, 1);
  // The stream is filling the container again: it cannot be handed back.
  cam->mBufferTable[1]->setState(CONTAINER_FILLING);
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->setImage(lastImage), KORVA_FAILED);
  bool traced = false;
  for (const auto& l : korvahost::TraceSink::linesOf(cam))
    traced |= l.level == 0x11 &&
              l.text == "CGigeCamera[SN: SN1234]::setImage - SubmitBuffer Buffernumber 1 BlockID9 frameCounter 0 failed.";
  EXPECT_TRUE(traced);
  // The image waits for data again; the buffer stays with the stream.
  EXPECT_EQ(cam->outCount(), 0u);
  EXPECT_EQ(cam->freedCount(), 4u);
  EXPECT_EQ(cam->mBufferTable[1]->getState(), CONTAINER_FILLING);
}

TEST_F(BlockHandler, BlockIdSequence) {
  struct Row {
    const char* name;
    uint32_t last, id;
    int lost;
    uint32_t nextLast;
  };
  // Worked row: after 65534 the handler expects 65535 and then 1 before 2, so two blocks count as
  // lost; 0xFFFF also means no block seen, so 9 after it loses nothing, and a repeated id 99 loses
  // nothing.
  const Row rows[] = {
      {"first block after open", 0xFFFF, 40, 0, 40},
      {"one missing", 1, 3, 1, 3},
      {"wrap: expected 65535, got 2", 65534, 2, 2, 2},
      {"after 65535 no gap", 65535, 9, 0, 9},
      {"late block", 99, 99, 0, 99},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Entry 2 counts lost blocks; each row checks only its own increase.
    int before = cam->mStatistics[2];
    cam->mBlockHandler.mLastBlockId = r.last;
    imageBlock(0, r.id);
    handle(0);
    EXPECT_EQ(cam->mStatistics[2] - before, r.lost);
    EXPECT_EQ(cam->mBlockHandler.mLastBlockId, r.nextLast);
    ASSERT_NE(lastImage, nullptr);
    // Each image is given back so its container can take the next row.
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
  }
}

TEST_F(BlockHandler, ChecksAndStatus) {
  struct Row {
    const char* name;
    bool compare;
    bool leader;
    uint32_t blockStatus;
    KORVA_ImageStatus expected;
    bool defective;
  };
  // Every row but the fully good one marks the container defective, and the width reads 8 in each,
  // from the camera when the leader is missing.
  const Row rows[] = {
      {"no leader, comparison on", true, false, BUFFER_STATE_OK, KORVA_IMAGESTATUS_MISMATCH, true},
      {"no leader, comparison off", false, false, BUFFER_STATE_OK, KORVA_IMAGESTATUS_GOOD, true},
      {"timed out", false, true, BUFFER_STATE_TIMEOUT, KORVA_IMAGESTATUS_TIMEOUT, true},
      {"superseded", true, true, BUFFER_STATE_SUPERSEDED, KORVA_IMAGESTATUS_SUPERSEDED, true},
      {"good with comparison", true, true, BUFFER_STATE_OK, KORVA_IMAGESTATUS_GOOD, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EvLib::mGlobalDiscardImagesWithWrongHeader = r.compare ? 1 : 0;
    // Ids follow the last one, so no row counts a lost block.
    BufferContainer* b = imageBlock(1, cam->mBlockHandler.mLastBlockId + 1, r.leader);
    if (!r.leader) {
      // Without a leader the size and format come from the camera.
      be32(b->mImageLeader + 24, 0);
    }
    b->mBlockStatus = r.blockStatus;
    handle(1);
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(status(lastImage), r.expected);
    EXPECT_EQ(b->mDefective, r.defective ? 1u : 0u);
    int w = 0, h = 0;
    lastImage->getSize(&w, &h);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
    lastImage = nullptr;
  }
}

TEST_F(BlockHandler, TimeoutWinsOverLengthMismatch) {
  // One 32-byte image chunk plus its pair is 40 bytes, but the trailer is made to announce 99.
  BufferContainer* b = chunkBlock(2, 5, {{2, std::vector<unsigned char>(32, 1)}});
  be32(b->mChunkTrailer + 12, 99);  // the trailer announces another length
  b->mBlockStatus = BUFFER_STATE_TIMEOUT;
  handle(2);
  ASSERT_NE(lastImage, nullptr);
  // With both a timeout and a length mismatch the status is the timeout, and the image counts as
  // bad in entry 1.
  EXPECT_EQ(status(lastImage), KORVA_IMAGESTATUS_TIMEOUT);
  EXPECT_EQ(cam->mStatistics[1], 1);
  b->mBlockStatus = BUFFER_STATE_OK;
  ASSERT_EQ(cam->setImage(lastImage), KORVA_OK);
  // The same mismatch without the timeout now shows as a length mismatch.
  chunkBlock(2, 6, {{2, std::vector<unsigned char>(32, 1)}});
  be32(cam->mBufferTable[2]->mChunkTrailer + 12, 99);
  handle(2);
  EXPECT_EQ(status(lastImage), KORVA_IMAGESTATUS_LENGTHMISMATCH);
}

TEST_F(BlockHandler, ChunkWalkAndVendorInfoHeader) {
  EvLib::mGlobalDiscardImagesWithWrongHeader = 1;
  struct Row {
    const char* name;
    char layout;
    bool bad;
    KORVA_ImageStatus expected;
    uint32_t hw;  // 0: unchanged
  };
  // Good headers set the hardware counter to their frame counter, 101 to 103 as frame climbs from
  // 100; the bad magic leaves the counter unchanged and makes the image a mismatch, while its
  // 256-byte header chunk and 32-byte image chunk are still handed over.
  const Row rows[] = {
      {"layout A takes the camera's format", 'A', false, KORVA_IMAGESTATUS_GOOD, 101},
      {"layout B", 'B', false, KORVA_IMAGESTATUS_GOOD, 102},
      {"layout C", 'C', false, KORVA_IMAGESTATUS_GOOD, 103},
      {"bad magic", 'C', true, KORVA_IMAGESTATUS_MISMATCH, 0},
  };
  uint32_t frame = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ++frame;
    uint32_t hwBefore = cam->mHardwareCounter;
    chunkBlock(3, cam->mBlockHandler.mLastBlockId + 1,
               {{2, std::vector<unsigned char>(32, 9)}, {1, infoHeader(r.layout, 8, 4, 0x01080001, frame, r.bad)}});
    handle(3);
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(status(lastImage), r.expected);
    EXPECT_EQ(cam->mHardwareCounter, r.hw ? r.hw : hwBefore);
    unsigned char* header = nullptr;
    int len = 0;
    EXPECT_EQ(lastImage->getChunkOfData(KORVA_CHUNKID_HEADER, &header, &len), KORVA_OK);
    EXPECT_EQ(len, 256);
    EXPECT_EQ(lastImage->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &header, &len), KORVA_OK);
    EXPECT_EQ(len, 32);
    int w = 0, h = 0;
    lastImage->getSize(&w, &h);
    EXPECT_EQ(w, 8);  // from the header, or the camera's when it has none
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
    lastImage = nullptr;
  }
}

TEST_F(BlockHandler, ChunkDefectsStopTheWalkInsideThePayload) {
  struct Row {
    const char* name;
    uint32_t lastPairLength;
  };
  // Only the length field of the last pair is overwritten: 1000 reaches back before the payload's
  // start, and 0xFFFFFFF0 cannot be added to an offset within 32 bits.
  const Row rows[] = {{"length before the start", 1000}, {"length beyond all 32 bits", 0xFFFFFFF0u}};
  EvLib::mGlobalDiscardImagesWithWrongHeader = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BufferContainer* b = chunkBlock(0, cam->mBlockHandler.mLastBlockId + 1,
                                    {{2, std::vector<unsigned char>(32, 9)}, {4, std::vector<unsigned char>(16, 3)}});
    // The payload is 32 + 8 + 16 + 8 = 64 bytes; its last four bytes hold the length of the pair
    // for chunk id 4.
    be32(b->mData + b->mReceivedBytes - 4, r.lastPairLength);
    handle(0);
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(status(lastImage), KORVA_IMAGESTATUS_MISMATCH);
    EXPECT_EQ(b->mDefective, 1u);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
    lastImage = nullptr;
  }
  // A pair that cannot fit at all (fewer than 8 bytes).
  BufferContainer* b = chunkBlock(0, cam->mBlockHandler.mLastBlockId + 1, {});
  // Four bytes cannot hold one 8-byte pair, so the walk finds no chunk at all.
  b->mReceivedBytes = 4;
  be32(b->mChunkTrailer + 12, 4);
  handle(0);
  ASSERT_NE(lastImage, nullptr);
  EXPECT_EQ(status(lastImage), KORVA_IMAGESTATUS_MISMATCH);
}

TEST_F(BlockHandler, BlocksThatReachNoImage) {
  // No callback: the block goes back to the stream, nothing is counted.
  cam->mImageCallback.registered = false;
  imageBlock(0, 1);
  handle(0);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(cam->mBufferTable[0]->getState(), CONTAINER_FREE);
  EXPECT_EQ(cam->mStatistics[0] + cam->mStatistics[1], 0);
  cam->mImageCallback.registered = true;

  // A buffer no attached image owns.
  BufferContainer* b = imageBlock(1, 2);
  // The data pointer is swapped for a stack array no attached image holds, then restored so the
  // fixture's buffer is used again.
  unsigned char* own = b->mData;
  unsigned char other[64];
  b->mData = other;
  handle(1);
  b->mData = own;
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(b->getState(), CONTAINER_FREE);

  // Dropped as corrupt: given back at once, never delivered.
  EvLib::mGlobalCheckInfoHeader = 1;
  // A missing leader with corrupted images dropped: the block is freed at once without delivery.
  imageBlock(2, 3, false);
  handle(2);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(cam->mBufferTable[2]->getState(), CONTAINER_FREE);
  EXPECT_EQ(cam->freedCount(), 4u);

  // No container at all: a lost block.
  int lost = cam->mStatistics[2];
  // Container index -1 with length 0 is a block that arrived in no container.
  cam->mBlockHandler.handleBlock(0, -1, 0, record);
  EXPECT_EQ(cam->mStatistics[2], lost + 1);
}

TEST_F(BlockHandler, TinyPacketSizeDoesNotDivideByZero) {
  // Sizes from 36 down to zero and below; each one must still yield a delivered image with
  // words[3] equal to 2.
  for (int size : {36, 20, 0, -5}) {
    SCOPED_TRACE(size);
    cam->mPacketSize = size;
    imageBlock(0, cam->mBlockHandler.mLastBlockId + 1);
    handle(0);
    ASSERT_NE(lastImage, nullptr);
    KORVA_ImageInformation info{};
    info.size = 132;
    ASSERT_EQ(lastImage->getStateInformation(&info), KORVA_OK);
    EXPECT_EQ(info.words[3], 2u);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
    lastImage = nullptr;
  }
}

TEST_F(BlockHandler, ImagePayloadShorterThanAnnouncedIsNeverGood) {
  // 8 x 4 pixels announced by the leader; size y from the trailer.
  struct Row {
    const char* name;
    uint32_t received, pixel, trailerY;
    uint16_t paddingX;
    bool compare, discard;
    KORVA_ImageStatus expected;  // when delivered
    bool good;
  };
  const Row rows[] = {
      {"the announced image", 32, 0x01080001, 4, 0, false, false, KORVA_IMAGESTATUS_GOOD, true},
      {"two packets of a larger image", 12, 0x01080001, 4, 0, false, false, KORVA_IMAGESTATUS_LENGTHMISMATCH, false},
      {"a shorter frame its trailer announces", 16, 0x01080001, 2, 0, false, false, KORVA_IMAGESTATUS_GOOD, true},
      {"line padding announced but missing", 32, 0x01080001, 4, 2, false, false, KORVA_IMAGESTATUS_LENGTHMISMATCH,
       false},
      {"line padding present", 40, 0x01080001, 4, 2, false, false, KORVA_IMAGESTATUS_GOOD, true},
      {"16-bit pixels, half of them", 32, 0x01100001, 4, 0, false, false, KORVA_IMAGESTATUS_LENGTHMISMATCH, false},
      {"short, with the settings comparison on", 12, 0x01080001, 4, 0, true, false, KORVA_IMAGESTATUS_LENGTHMISMATCH,
       false},
      {"short, corrupted images dropped", 12, 0x01080001, 4, 0, false, true, KORVA_IMAGESTATUS_LENGTHMISMATCH, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EvLib::mGlobalDiscardImagesWithWrongHeader = r.compare ? 1 : 0;
    EvLib::mGlobalCheckInfoHeader = r.discard ? 1 : 0;
    BufferContainer* b = imageBlock(3, cam->mBlockHandler.mLastBlockId + 1);
    be32(b->mImageLeader + 20, r.pixel);
    be32(b->mImageLeader + 28, 4);
    // Padding x is a 16-bit big-endian field at leader offset 40.
    b->mImageLeader[40] = static_cast<unsigned char>(r.paddingX >> 8);
    b->mImageLeader[41] = static_cast<unsigned char>(r.paddingX);
    be32(b->mImageTrailer + 12, r.trailerY);
    b->mReceivedBytes = r.received;
    // With the comparison on, the camera's format follows the row, so the row differs from the
    // settings only in length.
    if (r.compare) cam->mPixelFormat = r.pixel;
    const int good = cam->mStatistics[0], bad = cam->mStatistics[1], before = delivered;
    lastImage = nullptr;
    handle(3);
    EXPECT_EQ(cam->mStatistics[0] - good, r.good ? 1 : 0);
    EXPECT_EQ(cam->mStatistics[1] - bad, r.good ? 0 : 1);
    EXPECT_EQ(b->mDefective, r.good ? 0u : 1u);
    // With corrupted images dropped, nothing reaches the host and the container is freed at once.
    if (r.discard) {
      EXPECT_EQ(delivered, before);
      EXPECT_EQ(b->getState(), CONTAINER_FREE);
      continue;
    }
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(status(lastImage), r.expected);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
  }
  // Restores the fixture's format, which the comparison rows change.
  cam->mPixelFormat = 0x01080001;
}

TEST_F(BlockHandler, StatisticsSumsStopAtTheLargestInt) {
  // Counts from the wire: packet ids 0 and 0xFFFFFF make ~16.7 million
  // missing packets in one block; a few hundred such blocks pass INT_MAX.
  struct Row {
    const char* name;
    int entry;
    int start;
    uint32_t BufferContainer::*field;  // null: a good block
    uint32_t value;
  };
  // Each row starts near INT_MAX and adds a count from the wire: 0xFFFFFE missing packets from
  // INT_MAX - 5, 0xFFFFFFFF resend requests from zero, one resent packet or one good image from
  // INT_MAX; every sum must stay at INT_MAX.
  const Row rows[] = {
      {"missing packets", 5, INT_MAX - 5, &BufferContainer::mMissingPackets, 0xFFFFFEu},
      {"resend requests", 3, 0, &BufferContainer::mResendRequests, 0xFFFFFFFFu},
      {"resent packets", 4, INT_MAX, &BufferContainer::mResentPackets, 1},
      {"good images", 0, INT_MAX, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cam->mStatistics[r.entry] = r.start;
    BufferContainer* b = imageBlock(0, cam->mBlockHandler.mLastBlockId + 1);
    // The pointer to member picks which 32-bit counter of the container the row sets.
    if (r.field) b->*r.field = r.value;
    handle(0);
    EXPECT_EQ(cam->mStatistics[r.entry], INT_MAX);
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
  }
  // Lost blocks: by a block id gap, and without a container.
  cam->mStatistics[2] = INT_MAX - 1;
  // From id 1 to 0xFF00 tens of thousands of blocks are missing, far past the one left before
  // INT_MAX.
  cam->mBlockHandler.mLastBlockId = 1;
  imageBlock(0, 0xFF00);
  handle(0);
  EXPECT_EQ(cam->mStatistics[2], INT_MAX);
  cam->mBlockHandler.handleBlock(0, -1, 0, record);
  EXPECT_EQ(cam->mStatistics[2], INT_MAX);
}

// The data rate of a block: 8 x bytes / interval, the interval in ticks of
// the camera's time-stamp clock, truncated to an integer.  The host reads it
// as an int: a rate past INT_MAX, from a 5 Gbit/s link or from time stamps
// and a tick frequency that make it pass 2^64, stays at INT_MAX.
TEST_F(BlockHandler, DataRateSaturatesAtTheLargestInt) {
  struct Row {
    const char* name;
    uint64_t frequency;  // ticks per second
    uint64_t ticks;      // since the block before
    uint32_t bytes;
    int rate;
  };
  const Row rows[] = {
      // 32 bytes in 1/1024 s (binary fractions, exact): 8 x 32 x 1024 bit/s.
      {"1/1024 s at 2^20 Hz", 1u << 20, 1u << 10, 32, 262144},
      // 8 x 32 bytes in 1/19,531,250 s: 5 Gbit/s, some 705 million once wrapped to 32 bits.
      {"5 Gbit/s", 19531250u, 1, 32, INT_MAX},
      // 8 x 32 x 2^64 bit/s, past 2^64.
      {"one tick at 2^64 - 1 Hz", UINT64_MAX, 1, 32, INT_MAX},
      {"one tick at 2^63 Hz, one byte", 1ull << 63, 1, 1, INT_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The tick frequency is held as two 32-bit words, high word first.
    cam->mTimestampTickFrequency[0] = static_cast<uint32_t>(r.frequency >> 32);
    cam->mTimestampTickFrequency[1] = static_cast<uint32_t>(r.frequency);
    const uint64_t stamp = 0x1122334455667788ull;
    // Placing the last stamp this many ticks back makes the block's interval exactly r.ticks.
    cam->mBlockHandler.mLastTimestamp = stamp - r.ticks;
    BufferContainer* b = imageBlock(0, cam->mBlockHandler.mLastBlockId + 1);
    // The block's own stamp goes into the leader's time stamp words, high then low.
    be32(b->mImageLeader + 12, static_cast<uint32_t>(stamp >> 32));
    be32(b->mImageLeader + 16, static_cast<uint32_t>(stamp));
    b->mReceivedBytes = r.bytes;
    handle(0);
    EXPECT_EQ(cam->mStatistics[6], r.rate);
    // The block's stamp becomes the reference for the next block's interval.
    EXPECT_EQ(cam->mBlockHandler.mLastTimestamp, stamp);
    ASSERT_NE(lastImage, nullptr);
    EXPECT_EQ(cam->setImage(lastImage), KORVA_OK);
  }
}
