// Images from camsim through the camera object into host images, in a
// network namespace: open in control and monitor mode, packet sizes, every
// data-access mode, chunk mode with the vendor info header, loss with
// resend, and what the image callback may not do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "feature_write.h"
#include "pixmill_images.h"
#include "tests/transport/net_common.h"
#include "tools/camsim/test_pattern.h"

KORVA_NETNS_GUARD("camera_camsim_stream_test");

using namespace nettest;
using camtest::PixmillImages;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.23.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.23.1");

unsigned long reg(CamsimControl& ctl, unsigned long address) {
  char a[32];
  std::snprintf(a, sizeof a, "get 0x%lX", address);
  return std::stoul(ctl.cmd(a), nullptr, 16);
}

struct Delivered {
  int software = -1, hardware = -1, width = 0, height = 0, format = 0;
  KORVA_ImageStatus status = KORVA_IMAGESTATUS_GOOD;
  int th = 0, tl = 0;
  unsigned char p00 = 0, p10 = 0, p01 = 0;
};

// Collects delivered images and gives each straight back.
struct Collector {
  CGigeCamera_QKT* camera = nullptr;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Delivered> images;
  int giveBackFailures = 0;
  std::function<void(IKUImage*)> extra;

  static int onImage(IKUImage* image, void* user) {
    auto* c = static_cast<Collector*>(user);
    Delivered d;
    image->getNumber(&d.software, &d.hardware);
    image->getSize(&d.width, &d.height);
    image->getPixelFormat(&d.format);
    image->getState(&d.status);
    image->getTimeStamp(&d.th, &d.tl);
    unsigned char* p = nullptr;
    if (image->getBuffer(&p) == KORVA_OK && p && d.width > 1 && d.height > 1) {
      d.p00 = p[0];
      d.p10 = p[1];
      d.p01 = p[d.width];
    }
    if (c->extra) c->extra(image);
    int r = c->camera->setImage(image);
    std::lock_guard<std::mutex> lock(c->mutex);
    if (r != KORVA_OK) ++c->giveBackFailures;
    c->images.push_back(d);
    c->cv.notify_all();
    return 0;
  }
  bool waitFor(size_t n, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return images.size() >= n; });
  }
  std::vector<Delivered> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return images;
  }
};

// Global settings a case changes, put back after it.
struct Settings {
  int mtu = EvLib::mGlobalMTU, setMtu = EvLib::mGlobalSetMTU, info = EvLib::mGlobalUseInfoHeader,
      compare = EvLib::mGlobalDiscardImagesWithWrongHeader, discard = EvLib::mGlobalCheckInfoHeader;
  ~Settings() {
    EvLib::mGlobalMTU = mtu;
    EvLib::mGlobalSetMTU = setMtu;
    EvLib::mGlobalUseInfoHeader = info;
    EvLib::mGlobalDiscardImagesWithWrongHeader = compare;
    EvLib::mGlobalCheckInfoHeader = discard;
  }
};

class CamsimStream : public ::testing::Test {
 protected:
  void SetUp() override {
    EvLib::mGlobalMTU = 1500;
    ctl.cmd("fault clear");
    ctl.cmd("stream loss 0");
    ctl.cmd("stream info-magic good");
    ctl.cmd("stream layout C");
  }
  void TearDown() override {
    camera.reset();
    ctl.cmd("write 0x10034 0");  // chunk mode off again
  }
  CGigeCamera_QKT* build() {
    EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
    EXPECT_NE(ack, nullptr);
    int res = 0;
    EvisionCamera* record = makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res);
    EXPECT_EQ(res, EVLIB_OK);
    camera.reset(new CGigeCamera_QKT(0, record));
    record->releaseRef();
    collector.camera = camera.get();
    return camera.get();
  }
  int write(KORVA_FeatureId id, std::initializer_list<int> values) {
    int r = camtest::writeFeature(camera.get(), id, values);
    EXPECT_NE(r, -1000) << "no feature " << id;
    return r;
  }
  std::vector<int> statistics() {
    IKUFeature* f = nullptr;
    camera->getFeature(KORVA_FEATUREID_CAMERA_STATISTIC, &f);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    IKUValue* v = nullptr;
    f->getValue(&v);
    IKUValue* a = nullptr;
    v->getNext(&a);
    std::vector<int> s(32);
    int n = 32;
    a->getArrayInt(s.data(), &n);
    s.resize(static_cast<size_t>(n));
    return s;
  }
  // Opens, sets the data-access mode, attaches the images and starts.
  void startStream(int mode, int count) {
    ASSERT_EQ(camera->open(), KORVA_OK);
    ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {mode, count}), KORVA_OK);
    ASSERT_EQ(camera->registerCallback(&Collector::onImage, &collector), KORVA_OK);
    for (IKUImage* img : pix.create(count)) {
      if (mode == QUEUEDEXTERN) {
        ASSERT_EQ(img->allocateBuffer(camera->mMaxBufferSize), KORVA_OK);
      }
      ASSERT_EQ(camera->setImage(img), KORVA_OK);
    }
    ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_OK);
    ASSERT_TRUE(camera->mStreamRunning);
  }

  CamsimControl ctl;
  Settings settings;
  // The images outlive every camera that used them.
  PixmillImages pix;
  Collector collector;
  std::unique_ptr<CGigeCamera_QKT> camera;
};

}  // namespace

TEST_F(CamsimStream, OpenTakesPrivilegeAndSetsThePacketSize) {
  struct Row {
    const char* name;
    int mtu, setMtu;
    unsigned long expected;  // 0: from the probe
  };
  const Row rows[] = {
      {"fixed 1500", 1500, 1, 1500},
      {"fixed 100 clamps to 576", 100, 1, 576},
      {"fixed 1000", 1000, 1, 1000},
      {"fixed 20000 clamps to 16383", 20000, 1, 16383},
      {"probed", 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EvLib::mGlobalMTU = r.mtu;
    EvLib::mGlobalSetMTU = r.setMtu;
    CGigeCamera_QKT* cam = build();
    ASSERT_EQ(cam->open(), KORVA_OK);
    EXPECT_TRUE(cam->mControlAccess);
    EXPECT_TRUE(cam->mHeartBeatThread.isRunning());
    EXPECT_EQ(cam->open(), KORVA_OK);  // a second open changes nothing
    EXPECT_NE(ctl.cmd("privilege").rfind("none", 0), 0u);
    unsigned long scps = reg(ctl, 0x0D04);
    unsigned long expected = r.expected;
    if (expected == 0) {
      EXPECT_EQ(cam->mMTU, 1500);  // the namespace network's MTU
      expected = static_cast<unsigned long>(std::max(576, static_cast<int>(cam->mMTU * 0.8)));
    }
    EXPECT_EQ(scps & 0xFFFF, expected);
    EXPECT_NE(scps & 0x40000000ul, 0u);
    EXPECT_EQ(cam->mPacketSize, static_cast<int>(expected));
    EXPECT_EQ(cam->mWidth, reg(ctl, 0x10000));
    EXPECT_EQ(cam->mHeight, reg(ctl, 0x10004));
    EXPECT_NE(cam->mBufferTable, nullptr);  // built by the data-access feature
    camera.reset();
    EXPECT_EQ(ctl.cmd("privilege").rfind("none", 0), 0u);  // given back
  }
}

TEST_F(CamsimStream, OpenWhileAnotherControllerHoldsThePrivilege) {
  int res = 0;
  EvisionCamera* other = makeRecord(kCamera, kLocal, "255.255.255.0", nullptr, &res);
  ASSERT_EQ(other->WriteCCP(2), static_cast<int>(EVLIB_OK));
  CGigeCamera_QKT* cam = build();
  ctl.cmd("set 0xD04 0x5DC");  // the packet size the other controller left
  korvahost::TraceSink::clear();
  EXPECT_EQ(cam->open(), KORVA_OPENED_NO_CONTROL);
  EXPECT_FALSE(cam->mControlAccess);
  EXPECT_FALSE(cam->mHeartBeatThread.isRunning());
  bool warned = false;
  for (const auto& l : korvahost::TraceSink::linesOf(cam))
    warned |= l.level == 0x12 &&
              l.text.find("]::open warning - camera is controlled by another application.") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_EQ(reg(ctl, 0x0D04), 0x5DCul);  // no packet size written
  EXPECT_EQ(cam->WriteRegister(0x10000, 320), KORVA_FAILED);
  EXPECT_GT(cam->mWidth, 0u);
  // Every node reads from the device and is locked while a pixel format is set.
  ASSERT_NE(cam->mPixelFormat, 0u);
  auto width = cam->mGenICamParser->userNodemap.find("Width");
  ASSERT_NE(width, cam->mGenICamParser->userNodemap.end());
  bool locked = false;
  EXPECT_EQ(width->second.second->getLocked(&locked), nullptr);
  EXPECT_TRUE(locked);
  EXPECT_EQ(width->second.second->mCachable, "NoCache");
  camera.reset();
  other->WriteCCP(0);
  other->releaseRef();
}

TEST_F(CamsimStream, ImagesInEveryDataAccessMode) {
  struct Row {
    const char* name;
    int mode;
  };
  const Row rows[] = {{"QUEUEDINTERN", QUEUEDINTERN},
                      {"NORMALINTERN", NORMALINTERN},
                      {"NORMALEXTERN", NORMALEXTERN},
                      {"QUEUEDEXTERN", QUEUEDEXTERN}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    collector.images.clear();
    build();
    startStream(r.mode, 4);
    ASSERT_TRUE(collector.waitFor(8));
    // Blocks before the stop; the one in flight when acquisition stops may
    // be cut short by it.
    std::vector<Delivered> got = collector.snapshot();
    got.resize(8);
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_ALREADY);
    for (size_t i = 0; i < got.size(); ++i) {
      const Delivered& d = got[i];
      EXPECT_EQ(d.status, KORVA_IMAGESTATUS_GOOD) << i;
      EXPECT_EQ(d.width, static_cast<int>(camera->mWidth)) << i;
      EXPECT_EQ(d.height, static_cast<int>(camera->mHeight)) << i;
      EXPECT_EQ(d.format, 0x01080001) << i;
      EXPECT_EQ(d.software, static_cast<int>(i)) << i;
      // camsim's pattern: (x + 2y + block) & 255.
      EXPECT_EQ(static_cast<unsigned char>(d.p10 - d.p00), 1) << i;
      EXPECT_EQ(static_cast<unsigned char>(d.p01 - d.p00), 2) << i;
      if (i > 0) {
        uint64_t a = (uint64_t(uint32_t(got[i - 1].th)) << 32) | uint32_t(got[i - 1].tl);
        uint64_t b = (uint64_t(uint32_t(d.th)) << 32) | uint32_t(d.tl);
        EXPECT_GT(b, a) << i;
      }
    }
    EXPECT_EQ(collector.giveBackFailures, 0);
    std::vector<int> s = statistics();
    EXPECT_GE(s[0], 8);
    EXPECT_LE(s[1], 1);
    EXPECT_EQ(s[6], 0);  // the stop zeroes the data rate
    camera.reset();
  }
}

TEST_F(CamsimStream, ChunkModeWithTheVendorInfoHeader) {
  EvLib::mGlobalUseInfoHeader = 1;
  EvLib::mGlobalDiscardImagesWithWrongHeader = 1;  // compare what arrives with the settings
  struct Row {
    const char* name;
    const char* layout;
    bool badMagic;
    KORVA_ImageStatus status;
  };
  const Row rows[] = {{"layout A", "A", false, KORVA_IMAGESTATUS_GOOD},
                      {"layout B", "B", false, KORVA_IMAGESTATUS_GOOD},
                      {"layout C", "C", false, KORVA_IMAGESTATUS_GOOD},
                      {"bad magic", "C", true, KORVA_IMAGESTATUS_MISMATCH}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(ctl.cmd(std::string("stream layout ") + r.layout), "");
    ASSERT_EQ(ctl.cmd(r.badMagic ? "stream info-magic bad" : "stream info-magic good"), "");
    collector.images.clear();
    build();
    startStream(QUEUEDINTERN, 4);
    EXPECT_EQ(reg(ctl, 0x10034), 1u);  // chunk mode switched on by open
    ASSERT_TRUE(collector.waitFor(5));
    std::vector<Delivered> got = collector.snapshot();
    got.resize(5);
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
    for (const Delivered& d : got) {
      EXPECT_EQ(d.status, r.status) << "image " << d.software << " hw " << d.hardware << " " << d.width << "x"
                                    << d.height;
      EXPECT_EQ(d.width, static_cast<int>(camera->mWidth));
      if (!r.badMagic) {
        EXPECT_GT(d.hardware, 0);  // the frame counter of the header
      }
    }
    camera.reset();
    ctl.cmd("write 0x10034 0");
  }
}

TEST_F(CamsimStream, LossIsResentAndCounted) {
  // At 100 fps a resend round trip on a loaded machine can outlast two frame
  // times, and the block is then superseded; 20 fps (0x41A00000 is 20.0f)
  // leaves room for the resends this test is about.
  ASSERT_EQ(ctl.cmd("write 0x10024 0x41A00000"), "");
  ASSERT_EQ(ctl.cmd("stream loss 30"), "");
  build();
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(15, 10000));
  std::vector<Delivered> got = collector.snapshot();
  got.resize(15);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
  for (const Delivered& d : got) EXPECT_EQ(d.status, KORVA_IMAGESTATUS_GOOD);
  std::vector<int> s = statistics();
  EXPECT_GE(s[0], 15);
  EXPECT_GT(s[3], 0);  // resend requests
  EXPECT_GT(s[4], 0);  // resent packets received
  EXPECT_EQ(s[5], 0);  // nothing left missing in the delivered blocks
}

TEST_F(CamsimStream, CallbackCannotStopOrReleaseItsOwnStream) {
  build();
  std::atomic<int> stop{1}, detach{1}, release{1}, access{1};
  std::atomic<bool> once{false};
  collector.extra = [&](IKUImage*) {
    if (once.exchange(true)) return;
    IKUFeature* f = nullptr;
    camera->getFeature(KORVA_FEATUREID_CAMERA_START, &f);
    IKUValue* v = nullptr;
    f->getValue(&v);
    v->setBool(false);
    stop = camera->process_feature(f);
    detach = camera->detachImages();
    release = camera->release();
    IKUFeature* a = nullptr;
    camera->getFeature(KORVA_FEATUREID_CAMERA_DATAACCESS, &a);
    access = camera->process_feature(a);
  };
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(3));
  EXPECT_EQ(stop.load(), KORVA_BUSY);
  EXPECT_EQ(detach.load(), KORVA_CAMERA_RUNNING);  // running is checked first
  EXPECT_EQ(release.load(), KORVA_BUSY);
  EXPECT_EQ(access.load(), KORVA_LOCKED);  // the table the stream delivers from stays
  EXPECT_TRUE(camera->mStreamRunning);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
}

TEST_F(CamsimStream, ReleaseWhileStreaming) {
  build();
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(2));
  camera.reset();  // stream closed, table freed, images keep no buffer of it
  size_t after = collector.snapshot().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(collector.snapshot().size(), after);
  EXPECT_EQ(ctl.cmd("privilege").rfind("none", 0), 0u);
}

TEST_F(CamsimStream, StartNeedsEveryBufferAttached) {
  build();
  ASSERT_EQ(camera->open(), KORVA_OK);
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 4}), KORVA_OK);
  ASSERT_EQ(camera->registerCallback(&Collector::onImage, &collector), KORVA_OK);
  std::vector<IKUImage*> imgs = pix.create(5);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(camera->setImage(imgs[i]), KORVA_OK);
  EXPECT_EQ(camera->setImage(imgs[0]), KORVA_ALREADY);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_FAILED);
  EXPECT_FALSE(camera->mStreamRunning);
  ASSERT_EQ(camera->setImage(imgs[3]), KORVA_OK);
  EXPECT_EQ(camera->setImage(imgs[4]), KORVA_INVALID_PARAMETER);  // table full
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_OK);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {1}), KORVA_ALREADY);
  EXPECT_EQ(camera->setImage(imgs[4]), KORVA_CAMERA_RUNNING);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_DATAACCESS, {QUEUEDINTERN, 4}), KORVA_LOCKED);
  ASSERT_TRUE(collector.waitFor(3));
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
  // Stopped: detaching leaves every image without the table's buffers.
  EXPECT_EQ(camera->detachImages(), KORVA_OK);
  for (int i = 0; i < 4; ++i) {
    unsigned char* p = reinterpret_cast<unsigned char*>(1);
    imgs[i]->getBuffer(&p);
    EXPECT_EQ(p, nullptr) << i;
  }
}

// The frame counters written while streaming: the blocks completed after the
// write are numbered on from the software counter written, and the camera's
// info header carries its frame counter on from the hardware one.
TEST_F(CamsimStream, FrameCounterWrittenWhileStreaming) {
  EvLib::mGlobalUseInfoHeader = 1;  // the hardware counter comes from the header
  build();
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(2));
  const int kSoftware = 100000, kHardware = 500000;
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_FRAMECOUNTER, {kSoftware, kHardware}), KORVA_OK);
  // Wait for three images carrying the new hardware counter (blocks already
  // on their way still carry the old one).
  auto counted = [&] {
    size_t n = 0;
    for (const Delivered& d : collector.snapshot()) n += d.hardware >= kHardware ? 1 : 0;
    return n;
  };
  for (int round = 0; round < 50 && counted() < 3; ++round) collector.waitFor(collector.snapshot().size() + 1);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
  const std::vector<Delivered> got = collector.snapshot();
  ASSERT_GE(counted(), 3u);

  // Numbers below the written one, then the written one and on, one by one.
  size_t first = 0;
  while (first < got.size() && got[first].software < kSoftware) ++first;
  ASSERT_LT(first, got.size());
  EXPECT_GE(first, 2u);
  for (size_t i = first; i < got.size(); ++i) {
    EXPECT_EQ(got[i].software, kSoftware + static_cast<int>(i - first)) << i;
    EXPECT_EQ(got[i].status, KORVA_IMAGESTATUS_GOOD) << i;
  }
  size_t hw = first;
  while (hw < got.size() && got[hw].hardware < kHardware) ++hw;
  ASSERT_LT(hw, got.size());
  for (size_t i = hw; i < got.size(); ++i) EXPECT_EQ(got[i].hardware, kHardware + static_cast<int>(i - hw)) << i;

  // The refresh shows the last block's numbers.
  IKUFeature* f = nullptr;
  camera->getFeature(KORVA_FEATUREID_CAMERA_FRAMECOUNTER, &f);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  IKUValue* v = nullptr;
  f->getValue(&v);
  int last = -1;
  v->getInt(&last);
  EXPECT_EQ(last, got.back().software);
}

// In trigger mode camsim sends no block at the frame rate, only one per
// software trigger.
TEST_F(CamsimStream, TriggerModeGivesOneImagePerSoftwareTrigger) {
  struct TriggerOff {
    CamsimControl& ctl;
    ~TriggerOff() { ctl.cmd("write 0x10400 0"); }
  } off{ctl};
  auto blocks = [&] {
    const std::string s = ctl.cmd("stats");
    const size_t at = s.find("blocks=");
    return at == std::string::npos ? -1L : std::stol(s.substr(at + 7));
  };
  build();
  ASSERT_EQ(camera->open(), KORVA_OK);
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_TRIGGER, {1}), KORVA_OK);
  EXPECT_EQ(reg(ctl, 0x10400), 1u);
  const long before = blocks();
  startStream(QUEUEDINTERN, 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TRIGGERSW, {1}), KORVA_OK);
  ASSERT_TRUE(collector.waitFor(3));
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
  EXPECT_EQ(blocks() - before, 3);
  const std::vector<Delivered> got = collector.snapshot();
  EXPECT_EQ(got.size(), 3u);
  for (const Delivered& d : got) EXPECT_EQ(d.status, KORVA_IMAGESTATUS_GOOD);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TRIGGER, {0}), KORVA_OK);
  EXPECT_EQ(reg(ctl, 0x10400), 0u);
}

TEST_F(CamsimStream, TestPatternChangesTheImages) {
  // The whole of the last image, kept beside what the collector records
  // (shared with the stream thread, which may outlive this body's locals
  // until the fixture releases the camera).
  struct Last {
    std::mutex m;
    std::vector<unsigned char> pixels;
  };
  auto last = std::make_shared<Last>();
  collector.extra = [last](IKUImage* image) {
    unsigned char* p = nullptr;
    int w = 0, h = 0;
    image->getSize(&w, &h);
    std::vector<unsigned char> copy;
    if (image->getBuffer(&p) == KORVA_OK && p && w > 0 && h > 0) copy.assign(p, p + size_t(w) * size_t(h));
    std::lock_guard<std::mutex> lock(last->m);
    last->pixels = std::move(copy);
  };
  auto lastImage = [last] {
    std::lock_guard<std::mutex> lock(last->m);
    return last->pixels;
  };
  build();
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(1));
  const uint32_t w = camera->mWidth, h = camera->mHeight;
  ASSERT_GT(h, 2u);

  // On with pattern 1, the grey vertical ramp (camsim's entry 2): every pixel
  // of the images that follow is the ramp's, whatever the block.
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_TESTPATTERN, {1, 1}), KORVA_OK);
  EXPECT_EQ(reg(ctl, 0x1056C), 2u);
  size_t seen = collector.snapshot().size();
  ASSERT_TRUE(collector.waitFor(seen + 4));
  std::vector<unsigned char> image = lastImage();
  ASSERT_EQ(image.size(), size_t(w) * h);
  size_t wrong = 0;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      wrong += image[size_t(y) * w + x] !=
               camsim::pattern::testImage(camsim::pattern::TestImage::GreyVerticalRamp, x, y, 0, w, h, 8);
  EXPECT_EQ(wrong, 0u);

  // Off again: camsim's own pattern, (x + 2y + block) & 255.
  ASSERT_EQ(write(KORVA_FEATUREID_CAMERA_TESTPATTERN, {0, 1}), KORVA_OK);
  EXPECT_EQ(reg(ctl, 0x1056C), 0u);
  seen = collector.snapshot().size();
  ASSERT_TRUE(collector.waitFor(seen + 4));
  image = lastImage();
  ASSERT_EQ(image.size(), size_t(w) * h);
  EXPECT_EQ(static_cast<unsigned char>(image[1] - image[0]), 1);
  EXPECT_EQ(static_cast<unsigned char>(image[w] - image[0]), 2);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
}

// After a grab the statistics hold counts; a reset with 1 zeroes them.
TEST_F(CamsimStream, StatisticsResetZeroesTheCountersOfAGrab) {
  build();
  startStream(QUEUEDINTERN, 4);
  ASSERT_TRUE(collector.waitFor(3, 10000));
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_START, {0}), KORVA_OK);
  const std::vector<int> before = statistics();
  ASSERT_EQ(before.size(), 32u);
  EXPECT_GE(before[0], 3);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_STATISTIC, {1}), KORVA_OK);
  EXPECT_EQ(statistics(), std::vector<int>(32, 0));
}
