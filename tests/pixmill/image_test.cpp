// The image object through its interface: buffer modes, metadata, chunks,
// its one feature, and the settings slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "pixmill/image/Pixmill.h"

namespace {

std::unique_ptr<CPixmill> NewImage() { return std::make_unique<CPixmill>(); }

// A fresh image: the failing getters show which of them write their outputs and which leave them
// alone.
TEST(PixmillImage, NewImageAnswers) {
  auto img = NewImage();
  KORVA_ImageStatus st;
  int a = 7, b = 7, len = 7, idx = 7;
  unsigned char* p = reinterpret_cast<unsigned char*>(&a);
  KORVA_ImageInformation info{};
  // 132 is the size the image accepts for this structure; 131 and 128 are refused in the metadata
  // test.
  info.size = 132;
  bool ext = true;
  EXPECT_EQ(img->getState(&st), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getTimeStamp(&a, &b), KORVA_NOT_IMPLEMENTED);
  // A getter that is not implemented leaves its arguments as they were.
  EXPECT_EQ(a, 7);
  EXPECT_EQ(img->getNumber(&a, &b), KORVA_FAILED);
  // A failed number read still writes -1 to both outputs.
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(img->getCameraIndex(&idx), KORVA_OK);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(img->getStateInformation(&info), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getImageLength(&len), KORVA_OK);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(img->getBuffer(&p), KORVA_ERROR);
  // A failed buffer read also clears the caller's pointer.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(img->get(&p), KORVA_ERROR);
  EXPECT_EQ(img->isExternBuffer(&ext), KORVA_OK);
  EXPECT_FALSE(ext);
  EXPECT_EQ(img->isExternBuffer(nullptr), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->getCameraIndex(nullptr), KORVA_INVALID_PARAMETER);
}

// A pointer and a length must come together, or be null and 0 together, which switches back to the
// image's own mode. Each case uses fresh images, because an accepted call changes the mode.
TEST(PixmillImage, SetBufferArguments) {
  unsigned char mine[16];
  struct Case {
    const char* name;
    unsigned char* p;
    int n;
    int result;
    int mode;
  } cases[] = {
      {"null and 0 switch to own mode", nullptr, 0, KORVA_OK, BUFFERMODE_OWN},
      {"pointer without length", mine, 0, KORVA_INVALID_PARAMETER, BUFFERMODE_OWN},
      {"length without pointer", nullptr, 16, KORVA_INVALID_PARAMETER, BUFFERMODE_OWN},
      {"negative length", mine, -4, KORVA_INVALID_PARAMETER, BUFFERMODE_OWN},
      {"a caller's buffer", mine, 16, KORVA_OK, BUFFERMODE_EXTERNAL},
  };
  for (const Case& c : cases) {
    auto img = NewImage();
    EXPECT_EQ(img->setBuffer(c.p, c.n), c.result) << c.name;
    EXPECT_EQ(img->BufferMode(), c.mode) << c.name;
    auto sys = NewImage();
    EXPECT_EQ(sys->setSystemBuffer(c.p, c.n), c.result) << c.name;
    // The system variant follows the same rules but ends in system mode instead of external.
    EXPECT_EQ(sys->BufferMode(), c.mode == BUFFERMODE_EXTERNAL ? BUFFERMODE_SYSTEM : c.mode) << c.name;
  }
}

TEST(PixmillImage, AllocateBufferRules) {
  unsigned char lent[32];
  auto sys = NewImage();
  ASSERT_EQ(sys->setSystemBuffer(lent, 32), KORVA_OK);
  // An image that holds a lent buffer, whether system or external, refuses to allocate.
  EXPECT_EQ(sys->allocateBuffer(64), KORVA_ERROR);
  auto ext = NewImage();
  ASSERT_EQ(ext->setBuffer(lent, 32), KORVA_OK);
  EXPECT_EQ(ext->allocateBuffer(64), KORVA_ERROR);
  // In external mode the length limits cannot be changed.
  EXPECT_EQ(ext->setMaxBufferLength(10), KORVA_ERROR);
  EXPECT_EQ(ext->setMinBufferLength(10), KORVA_ERROR);

  auto own = NewImage();
  EXPECT_EQ(own->allocateBuffer(0), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(own->allocateBuffer(-1), KORVA_INVALID_PARAMETER);
  ASSERT_EQ(own->allocateBuffer(64), KORVA_OK);
  unsigned char* first = nullptr;
  ASSERT_EQ(own->getBuffer(&first), KORVA_OK);
  ASSERT_EQ(own->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, first, 64, 0, 64), KORVA_OK);
  // The same length keeps the buffer and its chunk map.
  EXPECT_EQ(own->allocateBuffer(64), KORVA_OK);
  unsigned char* again = nullptr;
  own->getBuffer(&again);
  EXPECT_EQ(again, first);
  unsigned char* data = nullptr;
  int dataLen = 0;
  EXPECT_EQ(own->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &data, &dataLen), KORVA_OK);
  // Another length replaces it and empties the map.
  EXPECT_EQ(own->allocateBuffer(128), KORVA_OK);
  // After reallocation at another length, the image-data chunk is gone and the lookup answers not
  // implemented.
  EXPECT_EQ(own->getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &data, &dataLen), KORVA_NOT_IMPLEMENTED);
  int mx, mn, len;
  EXPECT_EQ(own->getBufferLength(&mx, &mn, &len), KORVA_OK);
  EXPECT_EQ(len, 128);
  // All three output pointers are required.
  EXPECT_EQ(own->getBufferLength(&mx, nullptr, &len), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(own->setMaxBufferLength(1000), KORVA_OK);
  EXPECT_EQ(own->getBufferLength(&mx, &mn, &len), KORVA_OK);
  EXPECT_EQ(mx, 1000);
  // freeBuffer keeps the mode.
  EXPECT_EQ(own->freeBuffer(), KORVA_OK);
  EXPECT_EQ(own->BufferMode(), BUFFERMODE_OWN);
  EXPECT_EQ(own->getBuffer(&data), KORVA_ERROR);
}

TEST(PixmillImage, UseExternalBufferNeverLeaksNorFreesInUse) {
  // System buffer forgotten on the way back to own mode.
  unsigned char lent[32];
  auto sys = NewImage();
  ASSERT_EQ(sys->setSystemBuffer(lent, 32), KORVA_OK);
  EXPECT_EQ(sys->useExternalBuffer(false), KORVA_OK);
  EXPECT_EQ(sys->BufferMode(), BUFFERMODE_OWN);
  unsigned char* p = lent;
  // The lent pointer is not kept after the switch: the read fails.
  EXPECT_EQ(sys->getBuffer(&p), KORVA_ERROR);

  // An own array kept in external mode stays usable, and whichever way the
  // image lets go of it, it is freed exactly once (the sanitizer checks).
  enum Release { kFree, kSetBuffer, kUseOwn, kDestroy, kSetSystem };
  // Each release path runs on its own image. The array was allocated in own mode, then kept as the
  // external buffer.
  for (Release how : {kFree, kSetBuffer, kUseOwn, kDestroy, kSetSystem}) {
    auto img = NewImage();
    ASSERT_EQ(img->allocateBuffer(64), KORVA_OK);
    unsigned char* own = nullptr;
    img->getBuffer(&own);
    std::memset(own, 0x5A, 64);
    EXPECT_EQ(img->useExternalBuffer(true), KORVA_OK);
    bool ext = false;
    img->isExternBuffer(&ext);
    EXPECT_TRUE(ext);
    unsigned char* seen = nullptr;
    // The external buffer is the same array with its contents, here the 0x5A bytes.
    EXPECT_EQ(img->getExternalBuffer(&seen), KORVA_OK);
    EXPECT_EQ(seen, own);
    EXPECT_EQ(seen[63], 0x5A);
    EXPECT_EQ(img->useExternalBuffer(true), KORVA_OK);  // already external: nothing changes
    switch (how) {
      case kFree: img->freeBuffer(); break;
      case kSetBuffer: img->setBuffer(lent, 32); break;
      case kUseOwn: img->useExternalBuffer(false); break;
      case kDestroy: img.reset(); break;
      case kSetSystem: img->setSystemBuffer(lent, 32); break;
    }
  }
}

TEST(PixmillImage, MetadataRoundTrips) {
  auto img = NewImage();
  int a, b;
  EXPECT_EQ(img->setNumber(5, -1), KORVA_OK);
  // A -1 counts as unset, even though the setter accepted it.
  EXPECT_EQ(img->getNumber(&a, &b), KORVA_FAILED);  // either number unset
  img->setNumber(5, 9);
  EXPECT_EQ(img->getNumber(&a, &b), KORVA_OK);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 9);
  img->setTimeStamp(0x1234, -2);
  EXPECT_EQ(img->getTimeStamp(&a, &b), KORVA_OK);
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, -2);
  img->setCameraIndex(3);
  img->getCameraIndex(&a);
  EXPECT_EQ(a, 3);
  KORVA_ImageStatus st;
  img->setState(static_cast<KORVA_ImageStatus>(77));  // any value is stored
  EXPECT_EQ(img->getState(&st), KORVA_OK);
  EXPECT_EQ(st, 77);
  img->setDataOffset(40);
  img->getDataOffset(&a);
  EXPECT_EQ(a, 40);

  KORVA_ImageInformation in{};
  in.size = 131;
  // The structure is accepted only at size 132, and 128 data bytes round-trip.
  EXPECT_EQ(img->setStateInformation(in), KORVA_INVALID_PARAMETER);
  in.size = 132;
  for (int i = 0; i < 128; ++i) in.bytes[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(img->setStateInformation(in), KORVA_OK);
  KORVA_ImageInformation out{};
  out.size = 128;
  // The read side refuses any other size as well.
  EXPECT_EQ(img->getStateInformation(&out), KORVA_INVALID_PARAMETER);
  out.size = 132;
  EXPECT_EQ(img->getStateInformation(&out), KORVA_OK);
  EXPECT_EQ(std::memcmp(out.bytes, in.bytes, 128), 0);
}

// A header must be a non-empty range lying wholly inside the image's buffer.
TEST(PixmillImage, HeaderChunk) {
  auto img = NewImage();
  unsigned char outside[8];
  // With no buffer there is nothing to place a header in, so the error differs from the argument
  // errors below.
  EXPECT_EQ(img->setHeader(outside, 8), KORVA_ERROR);  // before any buffer
  ASSERT_EQ(img->allocateBuffer(100), KORVA_OK);
  unsigned char* base = nullptr;
  img->getBuffer(&base);
  EXPECT_EQ(img->setHeader(base, 0), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->setHeader(nullptr, 8), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->setHeader(outside, 8), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->setHeader(base + 96, 8), KORVA_INVALID_PARAMETER);  // runs past the end
  unsigned char* h = nullptr;
  int n = 0;
  EXPECT_EQ(img->getHeader(&h), KORVA_NOT_IMPLEMENTED);
  // 80 + 20 ends exactly at the buffer's 100 bytes and is accepted, while 96 + 8 = 104 is refused.
  ASSERT_EQ(img->setHeader(base + 80, 20), KORVA_OK);
  EXPECT_EQ(img->getHeader(&h), KORVA_OK);
  EXPECT_EQ(h, base + 80);
  EXPECT_EQ(img->getHeaderLength(&n), KORVA_OK);
  EXPECT_EQ(n, 20);
  EXPECT_EQ(img->getHeader(nullptr), KORVA_INVALID_PARAMETER);
  img->freeChunkOfData();
  // Freeing the chunks drops the header.
  EXPECT_EQ(img->getHeader(&h), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getBuffer(&h), KORVA_OK);  // the buffer stays
}

TEST(PixmillImage, GeometryAndFormat) {
  auto img = NewImage();
  EXPECT_EQ(img->setSize(-1, 10), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->setSize(640, 480), KORVA_OK);
  EXPECT_EQ(img->setPixelFormat(KORVA_PIXTYPE_MONO12_PACKED), KORVA_OK);
  int v;
  img->getBpp(&v);
  EXPECT_EQ(v, 12);
  img->getBppEff(&v);
  EXPECT_EQ(v, 12);
  img->getImageLength(&v);
  // 640 x 480 at 1.5 bytes gives 460800.
  EXPECT_EQ(v, 460800);
  img->getPixelFormat(&v);
  EXPECT_EQ(static_cast<unsigned>(v), static_cast<unsigned>(KORVA_PIXTYPE_MONO12_PACKED));
  // A code without row takes zero sizes.
  img->setPixelFormat(0x01080099);
  img->getBppEff(&v);
  EXPECT_EQ(v, 0);
  // A size beyond the int range has no length.
  img->setPixelFormat(KORVA_PIXTYPE_RGB12_PACKED);
  img->setSize(40000, 40000);
  // 40000 x 40000 at 6 bytes is 9.6e9, beyond int, so the length read fails and writes 0.
  EXPECT_EQ(img->getImageLength(&v), KORVA_FAILED);
  EXPECT_EQ(v, 0);
  // Zero size keeps its meaning: no geometry.
  EXPECT_EQ(img->setSize(0, 0), KORVA_OK);
  EXPECT_EQ(img->getImageLength(&v), KORVA_OK);
  EXPECT_EQ(v, 0);
}

// After shrinking to 60 x 60, the region must lie inside the new size with left at 0, and its
// maximum follows the new width.
TEST(PixmillImage, SetSizeKeepsTheDestinationRegionInside) {
  auto img = NewImage();
  img->setSize(100, 100);
  ASSERT_EQ(img->setDestinationRange(50, 50, 100, 100), KORVA_OK);
  img->setSize(60, 60);
  KORVA_FeatureState st{8, false, false, false, false};
  KORVAX_TypeROI roi{};
  ASSERT_EQ(img->getDestinationRange(&st, &roi), KORVA_OK);
  EXPECT_LE(roi.current.right, 60);
  EXPECT_LE(roi.current.bottom, 60);
  EXPECT_EQ(roi.current.left, 0);
  EXPECT_EQ(roi.maximum.right, 60);
}

// The image exposes a single feature: loading from a file, with a string name value.
TEST(PixmillImage, OneFeature) {
  auto img = NewImage();
  IKUFeature* root = nullptr;
  ASSERT_EQ(img->getRootFeature(&root), KORVA_OK);
  ASSERT_NE(root, nullptr);
  KORVA_FeatureId id;
  root->getId(&id);
  EXPECT_EQ(id, KORVA_FEATUREID_IMAGE_LOADFROMFILE);
  char text[64];
  root->getDescription(text, sizeof(text));
  EXPECT_STREQ(text, "Load a image from file.");
  IKUValue* value = nullptr;
  ASSERT_EQ(root->getValue(&value), KORVA_OK);
  EXPECT_EQ(value->getType(), KORVA_TYPE_STRING);
  EXPECT_EQ(value->getId(), KORVA_VALUEID_NAME);
  // The state starts with different values, so the checks prove that getState writes each field.
  KORVA_FeatureState st{8, false, false, true, false};
  root->getState(&st);
  EXPECT_TRUE(st.implemented);
  EXPECT_TRUE(st.available);
  EXPECT_FALSE(st.locked);
  EXPECT_TRUE(st.enabled);
  int count = 0;
  img->getFeatureCount(&count);
  EXPECT_EQ(count, 1);

  IKUFeature other(KORVA_FEATUREID_CAMERA_WIDTH, "x");
  // Refresh and validate accept only the image's own feature and answer false for any other.
  EXPECT_TRUE(img->refresh_feature(root, nullptr));
  EXPECT_TRUE(img->validate_feature(root));
  EXPECT_FALSE(img->refresh_feature(&other, nullptr));
  EXPECT_FALSE(img->validate_feature(&other));
  EXPECT_EQ(img->process_feature(root), KORVA_NOT_IMPLEMENTED);
  // Pinned as the class answers: false even for the image's own feature.
  EXPECT_FALSE(img->isFeatureImplemented(KORVA_FEATUREID_IMAGE_LOADFROMFILE));
  EXPECT_EQ(img->enable_logging(true), KORVA_FAILED);
  EXPECT_EQ(img->setFromFile("x.bmp", 5), KORVA_FAILED);
}

TEST(PixmillImage, FilterScaleAndBrightnessNotAvailable) {
  auto img = NewImage();
  KORVA_FeatureState st{8, false, true, true, false};
  EXPECT_EQ(img->setFilter(KORVA_IMAGEFILTER_BOX3X3, nullptr, 0, 3, 3), KORVA_NOT_IMPLEMENTED);
  // The getter still reports the feature as implemented but not available.
  EXPECT_EQ(img->getFilter(&st, nullptr, nullptr, nullptr), KORVA_NOT_IMPLEMENTED);
  EXPECT_TRUE(st.implemented);
  EXPECT_FALSE(st.available);
  EXPECT_FALSE(st.locked);
  EXPECT_TRUE(st.enabled);
  EXPECT_EQ(img->setScale(3), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->getScale(&st, nullptr), KORVA_NOT_IMPLEMENTED);
  // Without a pixel format there is no converter to measure brightness.
  double mean = 0;
  EXPECT_EQ(img->getAverage(&mean, 0, 0, 10, 10), KORVA_FAILED);
  EXPECT_EQ(mean, 0.0);
}

// "current" is an index into values, not a method. Setting 2 makes it 3 and setting 102 makes it
// 2. Method 0 is listed but refused with KORVA_FAILED. 3, -1 and 100 are invalid, and every
// refusal keeps the index.
TEST(PixmillImage, DemosaicSettings) {
  auto img = NewImage();
  KORVA_FeatureState st{8, false, false, true, false};
  KORVAX_TypeListINT list{};
  ASSERT_EQ(img->getDemosaic(&st, &list), KORVA_OK);
  // The list's tag and its four values are pinned as the image reports them.
  EXPECT_EQ(list.tag, 481u);
  EXPECT_EQ(list.count, 4);
  EXPECT_EQ(list.values[0], 0);
  EXPECT_EQ(list.values[1], 1);
  EXPECT_EQ(list.values[2], 102);
  EXPECT_EQ(list.values[3], 2);
  EXPECT_EQ(list.current, 1);  // nearest neighbour

  struct Case {
    int method;
    int result;
    int current;
  } cases[] = {{3, KORVA_INVALID_PARAMETER, 1}, {0, KORVA_FAILED, 1}, {-1, KORVA_INVALID_PARAMETER, 1},
               {2, KORVA_OK, 3},                {102, KORVA_OK, 2},  {100, KORVA_INVALID_PARAMETER, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(img->setDemosaic(static_cast<KORVA_Demosaic>(c.method)), c.result) << c.method;
    img->getDemosaic(&st, &list);
    EXPECT_EQ(list.current, c.current) << c.method;
  }
}

// Gains must be finite and not negative. Zero is accepted.
TEST(PixmillImage, ColourBalanceGainsMustBeFiniteAndNonNegative) {
  auto img = NewImage();
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double r, g, b;
    int result;
  } cases[] = {{-0.5, 1, 1, KORVA_INVALID_PARAMETER}, {1, nan, 1, KORVA_INVALID_PARAMETER},
               {1, 1, inf, KORVA_INVALID_PARAMETER},  {1, 1, 1, KORVA_OK},
               {1.5, 1.0, 2.0, KORVA_OK},             {0, 0, 0, KORVA_OK}};
  for (const Case& c : cases) EXPECT_EQ(img->setDemosaicColorBalance(c.r, c.g, c.b), c.result) << c.r << c.g << c.b;
  // The last accepted call set all gains to 0, so element 0 holds 0.
  EXPECT_EQ(img->mdColorBalance[0], 0.0);
}

}  // namespace
