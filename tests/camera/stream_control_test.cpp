// Buffer table, image attachment and the start and data-access features
// against the scripted in-process device.  No network.
#include <cstring>

#include "camera_fixture.h"
#include "feature_write.h"
#include "ethcam/camera/GigeImage.h"
#include "pixmill_images.h"

using namespace camtest;

namespace {

// Formats the value as uppercase hexadecimal without a prefix, so a description of 0x1A2B bytes
// puts "1A2B" after the address field of the local URL.
std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

// PayloadSize reads its current value from register 0xA020 and its maximum from 0xA024, both
// read-only big-endian 4-byte registers; the payload test sets both registers before each camera
// is built.
const char* kPayload =
    "<Integer Name=\"PayloadSize\"><pValue>PayloadReg</pValue><pMax>PayloadMax</pMax></Integer>\n"
    "<IntReg Name=\"PayloadReg\"><Address>0xA020</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<IntReg Name=\"PayloadMax\"><Address>0xA024</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";

// AcquisitionStart and AcquisitionStop as the device's commands; whether the
// stop command is implemented is read from a register.
const char* kAcquisition =
    "<Command Name=\"AcquisitionStart\"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"StartReg\"><Address>0xB000</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Command Name=\"AcquisitionStop\"><pIsImplemented>StopImplReg</pIsImplemented><pValue>StopReg</pValue>"
    "<CommandValue>1</CommandValue></Command>\n"
    "<IntReg Name=\"StopImplReg\"><Address>0xB008</Address><Length>4</Length><AccessMode>RO</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess><Cachable>NoCache</Cachable>"
    "</IntReg>\n"
    "<IntReg Name=\"StopReg\"><Address>0xB004</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";

// PixelFormat for open's geometry.
const char* kPixelFormat =
    "<IntReg Name=\"PixelFormat\"><Address>0xA008</Address><Length>4</Length><AccessMode>RW</AccessMode>"
    "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";

// Matches by prefix at the given level, so a caller can check the fixed start of a message whose
// tail varies, such as a GenICam error text.
bool traced(const IKUBasicAPI* camera, int level, const std::string& text) {
  for (const auto& l : korvahost::TraceSink::linesOf(camera))
    if (l.level == level && l.text.compare(0, text.size(), text) == 0) return true;
  return false;
}

// Needs the whole trace text to match, including spacing, so a changed message wording fails the
// test.
bool tracedExactly(const IKUBasicAPI* camera, int level, const std::string& text) {
  for (const auto& l : korvahost::TraceSink::linesOf(camera))
    if (l.level == level && l.text == text) return true;
  return false;
}

// The enabled flags the camera sent to the host for one feature, in order.
std::vector<bool> enabledNotices(const IKUBasicAPI* camera, KORVA_FeatureId id) {
  // Notices from other cameras or for other feature ids are skipped, so one step's notices can be
  // compared as an exact vector after EnableNotices::clear().
  std::vector<bool> v;
  for (const auto& n : korvahost::EnableNotices::list())
    if (n.object == camera && n.id == id) v.push_back(n.enabled);
  return v;
}

// The trace prefixes the camera puts before its start and data-access messages; tests append each
// message tail and compare whole lines.
const std::string kStartPrefix = "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_START]";
const std::string kAccessPrefix = "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_DATAACCESS]";

class StreamControl : public CameraTest {
 protected:
  // The description is stored at 0x10000 and the URL at 0x0200 before the constructor runs,
  // because the camera reads them while it is built; reset() replaces any camera an earlier step
  // built.
  CGigeCamera_QKT* buildWith(const std::string& root, const std::string& body, int index = 0) {
    std::string text = description(root, body);
    putUrl(0x0200, "Local:c.xml;10000;" + hex(text.size()));
    putBytes(0x10000, text);
    camera.reset(new CGigeCamera_QKT(index, device()));
    return camera.get();
  }
  // A camera with the start and stop commands (stop implemented) and control
  // access, set for three internal buffers of 1024 bytes.
  CGigeCamera_QKT* withBuffers() {
    // The body defines both commands on registers 0xB000 and 0xB004, with the stop command's
    // implemented flag read from the uncached register 0xB008.
    CGigeCamera_QKT* cam = buildWith("<pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>",
                                     kAcquisition);
    dev.regs[0xB008] = 1;  // the stop command is implemented
    cam->mControlAccess = true;
    cam->mInternalBuffers = true;
    cam->mMaxBufferSize = 1024;
    cam->mBufferTableSize = 3;
    return cam;
  }
  // Same layout as buildWith, but with the PayloadSize nodes and the fixture's own build(), so the
  // index and record are the fixture's defaults.
  CGigeCamera_QKT* buildWithPayload() {
    std::string text = description("<pFeature>PayloadSize</pFeature>", kPayload);
    putUrl(0x0200, "Local:c.xml;10000;" + hex(text.size()));
    putBytes(0x10000, text);
    return build();
  }
  // Sends the values through the host-side feature write helper, so the camera's process_feature
  // path runs as it would for a host.
  int write(KORVA_FeatureId id, std::initializer_list<int> values) {
    return writeFeature(camera.get(), id, values);
  }
  // Creates the host images handed to setImage; the destroy test below uses destroyAll to free
  // them before the camera.
  PixmillImages pix;
};

}  // namespace

// Each row gives a geometry, a pixel format and the two PayloadSize registers. The expected size
// is the larger of width × height × bytes per pixel + 264 and the PayloadSize maximum. A maximum
// beyond the cap is not used, and the row's smaller current value loses to the geometry. For
// example 1024 × 768 × 1 + 264 = 786696 loses to a maximum of 800000, and an unknown format (0
// bytes per pixel) leaves only 264.
TEST_F(StreamControl, MaxBufferSizeFromGeometryAndPayloadSize) {
  struct Row {
    const char* name;
    uint32_t w, h, format, payloadMax, payload;
    bool ok;
    int expected;
  };
  const Row rows[] = {
      {"geometry only", 1024, 768, 0x01080001, 0, 0, true, 1024 * 768 + 264},
      {"PayloadSize maximum larger", 1024, 768, 0x01080001, 800000, 0, true, 800000},
      {"maximum beyond the cap, current smaller", 1024, 768, 0x01080001, 0xA000001, 700000, true, 1024 * 768 + 264},
      {"16-bit", 100, 10, 0x01100005, 0, 0, true, 100 * 10 * 2 + 264},
      {"unknown format", 100, 10, 0x02180016, 0, 0, true, 264},
      {"image beyond the cap", 0x10000, 0x10000, 0x02180014, 0, 0, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row restarts the fixture, so register values and the camera of the previous row do not
    // carry over.
    SetUp();
    // The payload registers are set before the camera is built; the geometry is set on the built
    // camera directly, bypassing open.
    dev.regs[0xA024] = r.payloadMax;
    dev.regs[0xA020] = r.payload;
    CGigeCamera_QKT* cam = buildWithPayload();
    cam->mWidth = r.w;
    cam->mHeight = r.h;
    cam->mPixelFormat = r.format;
    // calcMaxBufferSize answers false for the oversized image, and mMaxBufferSize is checked only
    // when it succeeds.
    EXPECT_EQ(cam->calcMaxBufferSize(), r.ok);
    if (r.ok) {
      EXPECT_EQ(cam->mMaxBufferSize, r.expected);
    }
    TearDown();
  }
}

// The register at 0x0D04 receives the smaller of the two sizes, raised to at least 576, with bit
// 0x40000000 set. So {9000, 1500} gives 1500, {100, 200} gives 576 and 16383 passes unchanged.
TEST_F(StreamControl, PacketSizeWrites) {
  CGigeCamera_QKT* cam = build();
  cam->mControlAccess = true;
  struct Row {
    int a, b;
    uint32_t expected;
  };
  const Row rows[] = {{1500, 9000, 1500}, {9000, 1500, 1500}, {100, 200, 576}, {16383, 16383, 16383}};
  for (const Row& r : rows) {
    EXPECT_EQ(cam->gige_setPacketSize(r.a, r.b), KORVA_OK);
    EXPECT_EQ(dev.regs[0x0D04], r.expected | 0x40000000u);
  }
  // The two-byte and zero-byte answers are the ones the 16-bit and unknown-format rows of the
  // buffer-size test rely on.
  EXPECT_EQ(CGigeCamera::BytePerPixel(0x01100005), 2);
  EXPECT_EQ(CGigeCamera::BytePerPixel(0x02180016), 0);
}

// A table of one buffer is refused with KORVA_INVALID_PARAMETER and leaves no table. With three
// buffers, a second createBufferTable replaces the first. setImage lends table entry k to the k-th
// image attached, and freeBufferTable takes the buffers back from the images before freeing them.
TEST_F(StreamControl, BufferTableLifecycle) {
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 4096;
  cam->mInternalBuffers = true;
  cam->mBufferTableSize = 1;
  EXPECT_EQ(cam->createBufferTable(), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(cam->mBufferTable, nullptr);
  cam->mBufferTableSize = 3;
  ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
  // A second table replaces the first; nothing leaks (the sanitizer checks).
  ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
  std::vector<IKUImage*> imgs = pix.create(3);
  for (IKUImage* i : imgs) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  unsigned char* p = nullptr;
  imgs[1]->getBuffer(&p);
  EXPECT_EQ(p, cam->mBufferTable[1]->mData);  // entry k lent to the k-th image
  // Freeing the table takes its buffers away from the images first.
  ASSERT_EQ(cam->freeBufferTable(), KORVA_OK);
  for (IKUImage* i : imgs) {
    // The pointer is preset to a non-null value, so the check proves getBuffer wrote null rather
    // than leaving the variable untouched.
    p = reinterpret_cast<unsigned char*>(1);
    i->getBuffer(&p);
    EXPECT_EQ(p, nullptr);
  }
  // Once the table is gone, attaching an image fails with KORVA_ERROR instead of lending a freed
  // buffer.
  EXPECT_EQ(cam->setImage(imgs[0]), KORVA_ERROR);  // no table
}

// In QUEUEDEXTERN mode the table is built with empty entries, and setImage records each image's
// own buffer and its size. Detaching, or switching back to the internal mode, must not free those
// buffers: the test writes their last byte afterwards.
TEST_F(StreamControl, ExternalBuffersStayWithTheirImages) {
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 4096;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDEXTERN, 2}), KORVA_OK);
  EXPECT_FALSE(cam->mInternalBuffers);
  ASSERT_NE(cam->mBufferTable, nullptr);
  EXPECT_EQ(cam->mBufferTable[0]->mData, nullptr);
  std::vector<IKUImage*> imgs = pix.create(2);
  std::vector<unsigned char*> own;
  for (IKUImage* i : imgs) {
    ASSERT_EQ(i->allocateBuffer(2048), KORVA_OK);
    unsigned char* p = nullptr;
    i->getBuffer(&p);
    own.push_back(p);
    ASSERT_EQ(cam->setImage(i), KORVA_OK);
  }
  EXPECT_EQ(cam->mBufferTable[1]->mData, own[1]);
  EXPECT_EQ(cam->mBufferTable[1]->mDataSize, 2048u);
  // Detaching and a new mode leave the images their own buffers.
  EXPECT_EQ(cam->detachImages(), KORVA_OK);
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 2}), KORVA_OK);
  for (size_t k = 0; k < imgs.size(); ++k) {
    unsigned char* p = nullptr;
    imgs[k]->getBuffer(&p);
    EXPECT_EQ(p, own[k]);
    // Index 2047 is the last byte of the 2048-byte buffer the image allocated, so a freed or
    // shortened buffer would show up here.
    p[2047] = 1;  // still the image's, still alive
  }
}

// The rows run in sequence on one camera. Mode and count are stored even when the write is
// refused: the count-1 row keeps QUEUEDINTERN and 1, but leaves no table. Modes 3 and 7 count as
// internal. The last row leaves QUEUEDEXTERN with 4, which the refresh then reports.
TEST_F(StreamControl, DataAccessFeature) {
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 1024;
  struct Row {
    const char* name;
    int mode, count, result;
    bool internal;
  };
  const Row rows[] = {
      {"queued intern", QUEUEDINTERN, 4, KORVA_OK, true},
      {"initial mode 3 behaves as intern", 3, 3, KORVA_OK, true},
      {"undefined mode is stored", 7, 2, KORVA_OK, true},
      {"count 1 is refused", QUEUEDINTERN, 1, KORVA_INVALID_PARAMETER, true},
      {"queued extern", QUEUEDEXTERN, 4, KORVA_OK, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {r.mode, r.count}), r.result);
    EXPECT_EQ(cam->mDataAccessMode, r.mode);
    EXPECT_EQ(cam->mBufferTableSize, r.count);
    EXPECT_EQ(cam->mInternalBuffers, r.internal);
    // A table exists exactly when the write succeeded, so a refused count also drops the table the
    // previous row built.
    EXPECT_EQ(cam->mBufferTable != nullptr, r.result == KORVA_OK);
  }
  // The feature's value is a chain: the mode first, then the count reached through getNext.
  IKUFeature* f = nullptr;
  cam->getFeature(KORVA_FEATUREID_CAMERA_DATAACCESS, &f);
  ASSERT_TRUE(cam->refresh_feature(f, nullptr));
  IKUValue* v = nullptr;
  f->getValue(&v);
  int mode = 0, count = 0;
  v->getInt(&mode);
  IKUValue* n = nullptr;
  v->getNext(&n);
  n->getInt(&count);
  EXPECT_EQ(mode, QUEUEDEXTERN);
  EXPECT_EQ(count, 4);
  KORVA_FeatureState s{8, false, false, true, false};
  f->getState(&s);
  EXPECT_TRUE(s.implemented && s.available && !s.locked && s.enabled);
}

// A table of ten entries with only nine images attached makes the start fail with a trace naming
// both counts. The stream stays stopped, so a stop write then answers KORVA_ALREADY. An id absent
// from the feature tree answers -1000.
TEST_F(StreamControl, StartNeedsAFullSetOfImages) {
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 1024;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 10}), KORVA_OK);
  for (IKUImage* i : pix.create(9)) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  korvahost::TraceSink::clear();
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_FAILED);
  bool traced = false;
  for (const auto& l : korvahost::TraceSink::linesOf(cam))
    traced |= l.text.find("freeBuffertablesize 9 should be 10") != std::string::npos;
  EXPECT_TRUE(traced);
  EXPECT_FALSE(cam->mStreamRunning);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_ALREADY);
  // No values are needed, since the lookup fails before any value is read.
  EXPECT_EQ(write(static_cast<KORVA_FeatureId>(9999), {}), -1000);  // not in the tree
}

// A start and a stop through the feature: the texts at the info level, the
// enabled state sent to the host, and the data rate cleared by the stop.
TEST_F(StreamControl, StartAndStopThroughTheFeature) {
  // withBuffers sets 1024-byte buffers, and the data-access write rebuilds the table with three of
  // them. The trigger mode and exposure time are set because the start's info line prints both: a
  // trigger mode of 1 appears as "Triggermode is on".
  CGigeCamera_QKT* cam = withBuffers();
  ASSERT_TRUE(cam->mValid);
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 3}), KORVA_OK);
  for (IKUImage* i : pix.create(3)) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  cam->mTriggerMode = 1;
  cam->mExposureTime = 5000;
  struct Step {
    const char* name;
    int value;
    bool running;
    std::vector<std::string> infoLines;  // after the feature's prefix
  } steps[] = {
      {"start", 1, true,
       {" - internal free buffertable size 3 OK", " Set START sucessful. Triggermode is on. Exposuretime: 5000"}},
      {"stop", 0, false, {" Set STOP sucessful."}},
  };
  // The start and then the stop run on the same camera. The statistics entry is preset before each
  // step: the start keeps 1234, the stop clears it to 0. Each step sends exactly one enabled
  // notice, equal to the new running state.
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    cam->mStatistics[6] = 1234;  // a data rate measured while running
    korvahost::TraceSink::clear();
    korvahost::EnableNotices::clear();
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {st.value}), KORVA_OK);
    EXPECT_EQ(cam->mStreamRunning, st.running);
    for (const std::string& line : st.infoLines)
      EXPECT_TRUE(tracedExactly(cam, KORVA_TRACE_CAMERA_INFO, kStartPrefix + line)) << line;
    EXPECT_EQ(enabledNotices(cam, KORVA_FEATUREID_CAMERA_START), std::vector<bool>{st.running});
    EXPECT_EQ(cam->mStatistics[6], st.running ? 1234 : 0);
  }
  // Both registers hold the CommandValue 1 of their command, so each command was written once
  // through its node.
  EXPECT_EQ(dev.regs[0xB000], 1u);  // AcquisitionStart executed
  EXPECT_EQ(dev.regs[0xB004], 1u);  // AcquisitionStop executed
}

// A start whose stream does not open, and a stop whose stream does not close,
// answer 0 with their error text and send no enabled state.
TEST_F(StreamControl, StartAndStopThatFail) {
  // Each row builds a fresh camera. The stop row starts the stream and then closes the record's
  // stream channel, so the camera's own close fails. The start row has the device answer the write
  // to StartReg with status 0x8006 (access denied), so AcquisitionStart fails.
  struct Row {
    const char* name;
    bool stop;
    const char* error;
  } rows[] = {
      {"the device refuses AcquisitionStart", false, " failed - could not open stream."},
      {"the stream channel is gone before the stop", true, " failed - could not close stream."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    CGigeCamera_QKT* cam = withBuffers();
    ASSERT_TRUE(cam->mValid);
    ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 3}), KORVA_OK);
    for (IKUImage* i : pix.create(3)) ASSERT_EQ(cam->setImage(i), KORVA_OK);
    auto answer = sock->onSend;
    if (r.stop) {
      ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_OK);
      ASSERT_EQ(record->CloseStream(0), EVLIB_OK);  // the channel closed beneath the camera
    } else {
      // Only a packet of at least 16 bytes whose field at offset 2 is 0x0082 and whose address at
      // offset 8 is 0xB000 gets the error status. The status is cleared after the answer, so later
      // packets succeed.
      sock->onSend = [this, answer](faketest::FakeSocket& sk, const Bytes& c) {
        const bool start = c.size() >= 16 && faketest::be16(c, 2) == 0x0082 && faketest::be32(c, 8) == 0xB000;
        if (start) dev.status = 0x8006;  // access denied
        answer(sk, c);
        dev.status = 0;
      };
    }
    cam->mStatistics[6] = 1234;
    korvahost::TraceSink::clear();
    korvahost::EnableNotices::clear();
    // Both failures answer KORVA_FAILED. The running flag keeps its earlier value: false after a
    // failed start, true after a failed stop. The statistics entry keeps its preset value.
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {r.stop ? 0 : 1}), KORVA_FAILED);
    EXPECT_EQ(cam->mStreamRunning, r.stop);
    EXPECT_TRUE(tracedExactly(cam, KORVA_TRACE_CAMERA_ERROR, kStartPrefix + r.error));
    EXPECT_TRUE(enabledNotices(cam, KORVA_FEATUREID_CAMERA_START).empty());
    EXPECT_EQ(cam->mStatistics[6], 1234);
    sock->onSend = answer;
    cam->mStreamRunning = false;  // nothing left open to stop
    TearDown();
  }
}

// A new data access mode while a delivered image is still out answers -1
// and changes nothing; once it is back the change succeeds, traced at the
// info level.
TEST_F(StreamControl, DataAccessWaitsForDeliveredImages) {
  // RemoveFreedBuffer followed by AddOutBuffer moves one image from the freed list to the out
  // list, as a delivery to the host would.
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 1024;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 3}), KORVA_OK);
  std::vector<IKUImage*> imgs = pix.create(3);
  for (IKUImage* i : imgs) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  CGigeImage* out = cam->RemoveFreedBuffer();  // one image delivered, not given back
  ASSERT_NE(out, nullptr);
  cam->AddOutBuffer(out);
  BufferContainer** table = cam->mBufferTable;
  korvahost::TraceSink::clear();
  // The mode change is refused while an image is out, and mode, count, internal flag and even the
  // table pointer stay as they were. All three images remain split between the two lists.
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDEXTERN, 5}), KORVA_ERROR);
  EXPECT_TRUE(tracedExactly(cam, KORVA_TRACE_CAMERA_ERROR,
                            kAccessPrefix + " Try to set QUEUEDEXTERN failed. - One or More Buffers are still in use."));
  EXPECT_EQ(cam->mDataAccessMode, QUEUEDINTERN);
  EXPECT_EQ(cam->mBufferTableSize, 3);
  EXPECT_TRUE(cam->mInternalBuffers);
  EXPECT_EQ(cam->mBufferTable, table);
  EXPECT_EQ(cam->freedCount() + cam->outCount(), 3u);

  // Handing the delivered image back to the freed list lets the same write succeed. The new mode
  // detaches every image, so both lists end up empty.
  ASSERT_EQ(cam->RemoveOutBuffer(), out);
  cam->AddFreedBuffer(out);
  korvahost::TraceSink::clear();
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDEXTERN, 5}), KORVA_OK);
  EXPECT_TRUE(tracedExactly(cam, KORVA_TRACE_CAMERA_INFO, kAccessPrefix + " Try to set QUEUEDEXTERN  successful."));
  EXPECT_EQ(cam->mDataAccessMode, QUEUEDEXTERN);
  EXPECT_EQ(cam->mBufferTableSize, 5);
  EXPECT_EQ(cam->freedCount() + cam->outCount(), 0u);  // every image detached
}

// The statistic feature's value is a reset flag, read as 0, followed by an array of 32 ints. The
// first seven entries mirror mStatistics (10 to 16) and the rest are 0, even though the caller
// offers room for 40.
TEST_F(StreamControl, RefreshOfStatisticsAndDescription) {
  std::string text = description();
  putUrl(0x0200, "Local:c.xml;10000;" + hex(text.size()));
  putBytes(0x10000, text);
  CGigeCamera_QKT* cam = build();
  for (int i = 0; i < 7; ++i) cam->mStatistics[i] = 10 + i;
  IKUFeature* f = nullptr;
  cam->getFeature(KORVA_FEATUREID_CAMERA_STATISTIC, &f);
  ASSERT_TRUE(cam->refresh_feature(f, nullptr));
  IKUValue* v = nullptr;
  f->getValue(&v);
  int reset = 1;
  v->getInt(&reset);
  EXPECT_EQ(reset, 0);
  IKUValue* a = nullptr;
  v->getNext(&a);
  int s[40] = {};
  int n = 40;
  a->getArrayInt(s, &n);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(s[0], 10);
  EXPECT_EQ(s[6], 16);
  EXPECT_EQ(s[7], 0);

  // The configuration-file feature returns the whole description: its string length is one more
  // than the text's size.
  cam->getFeature(KORVA_FEATUREID_CAMERA_CONFIGFILE, &f);
  ASSERT_TRUE(cam->refresh_feature(f, nullptr));
  f->getValue(&v);
  int len = 0;
  v->getStringLength(&len);
  EXPECT_EQ(len, static_cast<int>(text.size()) + 1);

  // The description is read-only: a write is refused as write protected.
  EXPECT_EQ(cam->process_feature(f), KORVA_WRITE_FAILED);

  // The MAC address: refreshed from the device record, never written.
  cam->getFeature(KORVA_FEATUREID_CAMERA_GIGEMACADDRESS, &f);
  // The MAC feature refuses writes but refreshes the six bytes held by the device record; the
  // caller offers eight bytes and receives six.
  EXPECT_EQ(cam->process_feature(f), KORVA_WRITE_FAILED);
  EXPECT_TRUE(cam->refresh_feature(f, nullptr));
  unsigned char mac[6] = {}, shown[8] = {};
  record->GetMacAddress(mac);
  f->getValue(&v);
  int macBytes = 8;
  v->getArrayByte(shown, &macBytes);
  EXPECT_EQ(macBytes, 6);
  EXPECT_EQ(std::memcmp(mac, shown, 6), 0);
  // A locked feature refuses writes; a camera whose channel failed answers -31.
  KORVA_FeatureState st{8, true, true, true, true};
  f->setState(&st);
  // A locked feature answers KORVA_LOCKED. With the control channel marked invalid, the same
  // locked feature answers KORVA_DEVICE_NOT_REACHABLE instead, so the channel check comes before
  // the lock check.
  EXPECT_EQ(cam->process_feature(f), KORVA_LOCKED);
  record->mControlValid = 0;
  EXPECT_EQ(cam->process_feature(f), KORVA_DEVICE_NOT_REACHABLE);
  // The channel flag is restored so the fixture's teardown sees a reachable device.
  record->mControlValid = 1;
}

// Before mOpened is set, both registrations answer KORVA_FAILED and no image callback is recorded.
// Once open, null callbacks answer KORVA_INVALID_PARAMETER. The message callback then answers
// KORVA_NOT_IMPLEMENTED, so its null check runs first. Only the image callback registers.
TEST_F(StreamControl, CallbacksNeedAnOpenedCamera) {
  CGigeCamera_QKT* cam = build();
  auto callback = [](IKUImage*, void*) { return 0; };
  auto message = [](void*, KORVA_Message*) { return 0; };
  EXPECT_EQ(cam->registerCallback(callback, nullptr), KORVA_FAILED);
  EXPECT_FALSE(cam->mImageCallback.registered.load());
  EXPECT_EQ(cam->registerMessageCallback(message, nullptr), KORVA_FAILED);
  cam->mOpened = true;
  EXPECT_EQ(cam->registerCallback(nullptr, nullptr), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(cam->registerMessageCallback(nullptr, nullptr), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(cam->registerMessageCallback(message, nullptr), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(cam->registerCallback(callback, nullptr), KORVA_OK);
  EXPECT_TRUE(cam->mImageCallback.registered.load());
}

TEST_F(StreamControl, UnusableCameraRefusesEverything) {
  std::string good = description();
  putUrl(0x0200, "Local:c.xml;10000;" + hex(good.size()));
  putBytes(0x10000, good);
  EvisionCamera* rec = device();
  auto answer = sock->onSend;
  // While the camera is being built, every packet with 0x0084 at offset 2 and an address at or
  // above 0x10000 goes unanswered, so the description cannot be read and the camera is built
  // unusable.
  sock->onSend = [answer](faketest::FakeSocket& s, const Bytes& c) {
    if (c.size() >= 12 && faketest::be16(c, 2) == 0x0084 && faketest::be32(c, 8) >= 0x10000) return;
    answer(s, c);
  };
  camera.reset(new CGigeCamera_QKT(0, rec));
  sock->onSend = answer;
  rec->mControlValid = 1;
  // The sent-packet count taken here shows that none of the calls below send anything to the
  // device.
  size_t sent = sock->sentCount();
  EXPECT_EQ(camera->release(), KORVA_OK);  // nothing to release
  EXPECT_EQ(camera->open(), KORVA_FAILED);
  // The bogus image pointer is never dereferenced, because setImage refuses an unusable camera
  // before it touches the image.
  EXPECT_EQ(camera->setImage(reinterpret_cast<IKUImage*>(8)), KORVA_FAILED);
  EXPECT_EQ(camera->detachImages(), KORVA_OK);
  EXPECT_EQ(sock->sentCount(), sent);  // none of it reached the device
}

// Destroying the camera takes its internal buffers away from the images: each image afterwards
// reports a null buffer and a length of 0. The length is preset to -1 to show it was written.
TEST_F(StreamControl, DestroyingTheCameraLeavesImagesWithoutItsBuffers) {
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 2048;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 3}), KORVA_OK);
  std::vector<IKUImage*> imgs = pix.create(3);
  for (IKUImage* i : imgs) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  camera.reset();
  for (IKUImage* i : imgs) {
    unsigned char* p = reinterpret_cast<unsigned char*>(1);
    i->getBuffer(&p);
    EXPECT_EQ(p, nullptr);
    int max = 0, min = 0, len = -1;
    i->getBufferLength(&max, &min, &len);
    EXPECT_EQ(len, 0);
  }
}

// A released camera holds no image: its detachImages has nothing left to do
// and answers 1, and a host that then destroys its images before the camera
// leaves the camera nothing to touch (the sanitizer sees any access).
TEST_F(StreamControl, ReleasedCameraHoldsNoImages) {
  // release detaches every image and empties both lists. After it, setImage is refused. Images
  // destroyed before the camera leave its destructor nothing to reach.
  CGigeCamera_QKT* cam = build();
  cam->mMaxBufferSize = 2048;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 3}), KORVA_OK);
  std::vector<IKUImage*> imgs = pix.create(3);
  for (IKUImage* i : imgs) ASSERT_EQ(cam->setImage(i), KORVA_OK);
  ASSERT_EQ(cam->release(), KORVA_OK);
  EXPECT_EQ(cam->freedCount() + cam->outCount(), 0u);
  for (IKUImage* i : imgs) {
    unsigned char* p = reinterpret_cast<unsigned char*>(1);
    i->getBuffer(&p);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(cam->detachImages(), KORVA_OK);
  EXPECT_EQ(cam->setImage(imgs[0]), KORVA_FAILED);
  pix.destroyAll();
  camera.reset();
}

// mGlobalMTU is a global of the library, so it is saved here and restored at the end. Each row
// sets width and height in registers 0xA000 and 0xA004 and an RGB8 pixel format.
TEST_F(StreamControl, OpenUsesTheRecordItWasBuiltFromAndRefusesHugeImages) {
  // Index 7 names no camera of the library: open must not look it up.
  const int savedMtu = EvLib::mGlobalMTU;
  EvLib::mGlobalMTU = 1500;
  struct Row {
    const char* name;
    uint32_t width, height;
    int result;
  };
  // The second row needs 0x8000 × 0x8000 × 3 = 3221225472 bytes, which calcMaxBufferSize refuses,
  // so open fails with no table.
  const Row rows[] = {
      {"small image", 64, 48, KORVA_OK},
      {"width x height x 3 bytes above the payload limit", 0x8000, 0x8000, KORVA_FAILED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    dev.regs[0x0938] = 3000;
    dev.regs[0xA000] = r.width;
    dev.regs[0xA004] = r.height;
    dev.regs[0xA008] = 0x02180014;  // RGB8, 3 bytes per pixel
    CGigeCamera_QKT* cam = buildWith("<pFeature>PixelFormat</pFeature>", kPixelFormat, 7);
    ASSERT_TRUE(cam->mValid);
    // open must keep the record it was built from and index 7, and must take control privilege
    // (register 0x0A00 = 2) even when it then fails.
    EvisionCamera* built = cam->mEvisionCamera;
    korvahost::TraceSink::clear();
    EXPECT_EQ(cam->open(), r.result);
    EXPECT_EQ(cam->mEvisionCamera, built);
    EXPECT_EQ(cam->mCameraIndex, 7);
    EXPECT_EQ(dev.regs[0x0A00], 2u);  // control privilege taken
    if (r.result == KORVA_OK) {
      EXPECT_TRUE(cam->mOpened);
      EXPECT_EQ(cam->mPixelFormat, 0x02180014u);
      // 64 × 48 × 3 + 264 = 9480 bytes per buffer, as in the geometry-only case of the buffer-size
      // test.
      EXPECT_EQ(cam->mMaxBufferSize, 64 * 48 * 3 + 264);
      EXPECT_NE(cam->mBufferTable, nullptr);  // built by the data-access feature
    } else {
      EXPECT_FALSE(cam->mOpened);
      // This trace has a colon after "SN", unlike the prefixes above, and is matched by prefix at
      // level 0x11.
      EXPECT_TRUE(traced(cam, 0x11, "CGigeCamera[SN: SN1234]::calcMaxBufferSize failed."));
      EXPECT_EQ(cam->mBufferTable, nullptr);
    }
    TearDown();
  }
  EvLib::mGlobalMTU = savedMtu;
}

TEST_F(StreamControl, ReleaseClosesTheMessageChannel) {
  CGigeCamera_QKT* cam = build();
  // Opening the message channel writes a non-zero value to register 0x0B00; release must close the
  // record's socket and write that register back to 0.
  ASSERT_EQ(record->OpenMsgChannel(300, 2), EVLIB_OK);
  ASSERT_NE(record->mMsgSocket, nullptr);
  ASSERT_NE(dev.regs[0x0B00], 0u);
  cam->mControlAccess = true;
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_EQ(record->mMsgSocket, nullptr);
  EXPECT_EQ(dev.regs[0x0B00], 0u);  // the device sends no more events
}

// The table is built before openStream, and the device refuses the write to StartReg. The failed
// open leaves the stream stopped and traces the node's error text.
TEST_F(StreamControl, StreamOpensOnlyWhenAcquisitionStarts) {
  CGigeCamera_QKT* cam = withBuffers();
  ASSERT_TRUE(cam->mValid);
  ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
  auto answer = sock->onSend;
  // The device refuses the write of the start command.
  sock->onSend = [this, answer](faketest::FakeSocket& s, const Bytes& c) {
    const bool start = c.size() >= 16 && faketest::be16(c, 2) == 0x0082 && faketest::be32(c, 8) == 0xB000;
    if (start) dev.status = 0x8006;  // access denied
    answer(s, c);
    dev.status = 0;
  };
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->openStream(), KORVA_FAILED);
  EXPECT_FALSE(cam->mStreamRunning);
  EXPECT_TRUE(traced(cam, 0x11, "CGigeCamera[SN SN1234]::openStream failed. GenICam Node[AcquisitionStart] Error: "));
  // The channel was closed again: a second start opens it anew.
  sock->onSend = answer;
  // After the socket's normal answers are restored, a second openStream works, which shows that
  // the failed attempt left no half-open channel behind. closeStream then executes
  // AcquisitionStop.
  EXPECT_EQ(cam->openStream(), KORVA_OK);
  EXPECT_TRUE(cam->mStreamRunning);
  EXPECT_EQ(dev.regs[0xB000], 1u);
  EXPECT_EQ(cam->closeStream(), KORVA_OK);
  EXPECT_EQ(dev.regs[0xB004], 1u);
  EXPECT_FALSE(cam->mStreamRunning);
}

// A reboot while the stream runs stops the stream first, then writes the
// reboot register.
TEST_F(StreamControl, RebootStopsTheStreamFirst) {
  // With the stream running, the reboot feature written with 1 first executes AcquisitionStop and
  // clears the running flag. It then writes 1 to register 0xA060 and marks the camera invalid.
  CGigeCamera_QKT* cam = withBuffers();
  ASSERT_TRUE(cam->mValid);
  ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
  ASSERT_EQ(cam->openStream(), KORVA_OK);
  IKUFeature* f = nullptr;
  ASSERT_TRUE(cam->createKorvaFeature(KORVA_FEATUREID_CAMERA_REBOOT, &f));
  IKUValue* v = nullptr;
  f->getValue(&v);
  v->setInt(1);
  EXPECT_EQ(cam->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.regs[0xB004], 1u);  // stopped
  EXPECT_FALSE(cam->mStreamRunning);
  EXPECT_EQ(dev.regs[0xA060], 1u);
  EXPECT_FALSE(cam->mValid);
  // The reboot feature was built for this test alone by createKorvaFeature, so the test deletes
  // its tree itself.
  CGigeCameraBase::DeleteFeatureTree(f);
  // The validity flag the reboot cleared is set back before the fixture tears the camera down.
  cam->mValid = true;
}

// Without control access the start feature is implemented, available and unlocked, and is enabled
// only while the stream runs, so it shows not enabled here. With access, and with the stop's
// implemented flag read as 1, the state is the same and no refresh error is traced.
TEST_F(StreamControl, StartRefreshKeepsTheLastNodeError) {
  CGigeCamera_QKT* cam = buildWith("<pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>",
                                   kAcquisition);
  ASSERT_TRUE(cam->mValid);
  IKUFeature* f = nullptr;
  cam->getFeature(KORVA_FEATUREID_CAMERA_START, &f);
  ASSERT_NE(f, nullptr);
  auto state = [f] {
    KORVA_FeatureState s{8, false, false, false, false};
    f->getState(&s);
    return s;
  };
  // Without privilege the feature is free to use and shows the stream state.
  EXPECT_TRUE(cam->refresh_feature(f, nullptr));
  KORVA_FeatureState s = state();
  EXPECT_TRUE(s.implemented && s.available && !s.locked && !s.enabled);

  cam->mControlAccess = true;
  dev.regs[0xB008] = 1;
  korvahost::TraceSink::clear();
  EXPECT_TRUE(cam->refresh_feature(f, nullptr));
  s = state();
  EXPECT_TRUE(s.implemented && s.available && !s.locked && !s.enabled);
  EXPECT_FALSE(traced(cam, 0x11, "CGigeCamera[SN SN1234]::refresh_feature[ID:251]"));

  // A failed read of the implemented flag, followed by state queries that
  // work, is no failure of the refresh: the last node operation counts.
  auto answer = sock->onSend;
  // Reads of register 0xB008 go unanswered, so only the implemented-flag read fails. The refresh
  // still returns true without an error trace, because the operations after it succeed, and it
  // reports the feature as not implemented.
  sock->onSend = [answer](faketest::FakeSocket& sk, const Bytes& c) {
    if (c.size() >= 12 && faketest::be16(c, 2) == 0x0080 && faketest::be32(c, 8) == 0xB008) return;
    answer(sk, c);
  };
  korvahost::TraceSink::clear();
  EXPECT_TRUE(cam->refresh_feature(f, nullptr));
  EXPECT_FALSE(state().implemented);
  EXPECT_FALSE(traced(cam, 0x11, "CGigeCamera[SN SN1234]::refresh_feature[ID:251]"));
  sock->onSend = answer;
}

// The device advertises pending acknowledge and a time-out of 45 in register 0x0958. open keeps
// the device's own bit in 0x0954 and adds one (0x1 becomes 0x3), adopts 45 as the library's
// default control time-out, writes the image-memory setting 3 and sets the packet size from the
// MTU of 1500.
TEST_F(StreamControl, OpenAndReleaseWithPendingAcknowledge) {
  const int savedMtu = EvLib::mGlobalMTU, savedSdram = EvLib::m_IMG_IN_SDRAM;
  EvLib::mGlobalMTU = 1500;
  EvLib::m_IMG_IN_SDRAM = 3;
  dev.regs[0x0934] |= kCapPendingAck;
  dev.regs[0x0938] = 3000;
  dev.regs[0x0954] = 0x1;  // a bit of the device's own that stays
  dev.regs[0x0958] = 45;   // pending time-out
  CGigeCamera_QKT* cam = build();
  ASSERT_EQ(cam->open(), KORVA_OK);
  EXPECT_EQ(dev.regs[0x0954], 0x3u);           // pending acknowledge on
  EXPECT_EQ(EvLib::m_dfl_ctrl_timeout, 45);    // the device's time-out is the default
  EXPECT_EQ(dev.mem[0xA00B], 3);               // image memory setting written
  EXPECT_EQ(dev.regs[0x0D04], 1500u | 0x40000000u);
  // release clears the added bit again, gives up privilege and stops the heartbeat thread. A
  // released camera cannot be opened again.
  EXPECT_EQ(cam->release(), KORVA_OK);
  EXPECT_EQ(dev.regs[0x0954], 0x1u);           // off again
  EXPECT_EQ(dev.regs[0x0A00], 0u);             // privilege given up
  EXPECT_FALSE(cam->mHeartBeatThread.isRunning());
  EXPECT_EQ(cam->open(), KORVA_FAILED);        // a released camera stays closed
  EvLib::mGlobalMTU = savedMtu;
  EvLib::m_IMG_IN_SDRAM = savedSdram;
}

// The stream socket asks for twice the buffer size: 1024-byte blocks still get the usual 2 MiB, 3
// MiB blocks ask 6 MiB, and 33 MiB blocks are held to EVLIB_STREAM_RCVBUF_CAP. When the system
// grants less, a level-0x12 trace gives the granted and the asked sizes, for example "1048576
// bytes, 6291456 asked".
TEST_F(StreamControl, StreamReceiveBufferHoldsTwoBlocks) {
  struct Row {
    const char* name;
    uint32_t blockBytes;
    int limit;  // most the system grants
    int asked;
    bool warned;
  } rows[] = {
      {"small blocks: the socket's usual 2 MiB", 1024, 1 << 30, 2 << 20, false},
      {"two blocks of 3 MiB", 3 << 20, 1 << 30, 6 << 20, false},
      {"capped", 33 << 20, 1 << 30, EVLIB_STREAM_RCVBUF_CAP, false},
      {"the system grants less: said with the size", 3 << 20, 1 << 20, 6 << 20, true},
  };
  CGigeCamera_QKT* cam = buildWith("<pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature>",
                                   kAcquisition);
  ASSERT_TRUE(cam->mValid);
  cam->mControlAccess = true;
  cam->mInternalBuffers = true;
  cam->mBufferTableSize = 2;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cam->mMaxBufferSize = r.blockBytes;
    ASSERT_EQ(cam->createBufferTable(), KORVA_OK);
    // The limit applies only to sockets created while it is set, so it is reset to -1 right after
    // openStream. The newest created socket is the stream's.
    faketest::FakeSocket::defaultReceiveBufferLimit() = r.limit;
    korvahost::TraceSink::clear();
    ASSERT_EQ(cam->openStream(), KORVA_OK);
    faketest::FakeSocket::defaultReceiveBufferLimit() = -1;
    EXPECT_EQ(faketest::created().back()->askedReceiveBuffer, r.asked);
    const std::string text = "CGigeCamera[SN SN1234]::openStream - stream receive buffer " +
                             std::to_string(std::min(r.asked, r.limit)) + " bytes, " + std::to_string(r.asked) +
                             " asked";
    EXPECT_EQ(traced(cam, 0x12, text), r.warned);
    EXPECT_EQ(cam->closeStream(), KORVA_OK);
    // Freeing the table lets the next row build one for its own block size on the same camera.
    cam->freeBufferTable();
  }
}
