// The transform pipeline without a pixel converter (raw copies, same-format
// copies, format-pair checks, target sizing, chunks), its locks, the plain
// buffer transforms and the look-up tables.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "pixmill/image/Pixmill.h"

namespace {

// An image of w x h pixels in its own buffer: pixels first (pattern i * 7 + 1),
// then an optional header chunk of headerLen bytes (pattern 0xA0 + i).
std::unique_ptr<CPixmill> MakeImage(unsigned format, int w, int h, int headerLen = 0, int status = 0) {
  // Lays out pixels first and an optional header right behind them, in one buffer the image
  // allocated itself.
  auto img = std::make_unique<CPixmill>();
  // The byte size comes from the format and size: for example 16 x 8 mono16 is 256 bytes.
  const int size = CPixmill::CalculateImageSize(static_cast<int>(format), w, h);
  EXPECT_EQ(img->allocateBuffer(size + headerLen), KORVA_OK);
  unsigned char* p = nullptr;
  img->getBuffer(&p);
  for (int i = 0; i < size; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
  for (int i = 0; i < headerLen; ++i) p[size + i] = static_cast<unsigned char>(0xA0 + i);
  img->setSize(w, h);
  img->setPixelFormat(static_cast<int>(format));
  // The image chunk has to be set before the header, which follows it in the buffer.
  EXPECT_EQ(img->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, size, 0, size), KORVA_OK);
  if (headerLen) {
    EXPECT_EQ(img->setHeader(p + size, headerLen), KORVA_OK);
  }
  // A negative status skips setState, so the image keeps its never-set state. The default of 0
  // leaves the image GOOD, as the same-format test below expects.
  if (status >= 0) img->setState(static_cast<KORVA_ImageStatus>(status));
  // Fixed metadata values, so tests can check that they travel to the target.
  img->setNumber(11, 12);
  img->setTimeStamp(21, 22);
  img->setCameraIndex(2);
  return img;
}

// Both transform locks are free.
void ExpectUnlocked(CPixmill& a, CPixmill& b, const char* name) {
  for (CPixmill* img : {&a, &b}) {
    // A lock still held by a transform would make try_lock fail here. Self transforms pass the
    // same image twice, which works because each successful try_lock is undone at once.
    const bool free = img->mTransformMutex.try_lock();
    EXPECT_TRUE(free) << name;
    if (free) img->mTransformMutex.unlock();
  }
}

std::vector<unsigned char> Pixels(CPixmill& img) {
  unsigned char* p = nullptr;
  int n = 0;
  // An image without an image-data chunk gives an empty vector, so a missing chunk fails the
  // comparison instead of crashing.
  if (img.getChunkOfData(KORVA_CHUNKID_IMAGEDATA, &p, &n) != KORVA_OK) return {};
  return std::vector<unsigned char>(p, p + n);
}

TEST(Transform, TargetWithoutDestinationFormatGetsASameFormatCopy) {
  // 16 x 8 mono16 gives 256 pixel bytes and a 24-byte header behind them.
  auto src = MakeImage(KORVA_PIXTYPE_MONO16, 16, 8, 24);
  auto dst = std::make_unique<CPixmill>();
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_OK);
  ExpectUnlocked(*src, *dst, "same format");
  EXPECT_EQ(Pixels(*dst), Pixels(*src));
  int v, w, h;
  dst->getPixelFormat(&v);
  EXPECT_EQ(static_cast<unsigned>(v), static_cast<unsigned>(KORVA_PIXTYPE_MONO16));
  dst->getSize(&w, &h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  // The header travels with the image, rebased onto the target's buffer.
  unsigned char *hs = nullptr, *hd = nullptr, *base = nullptr;
  ASSERT_EQ(dst->getHeader(&hd), KORVA_OK);
  src->getHeader(&hs);
  dst->getBuffer(&base);
  // The header sits right behind the 256 pixel bytes in the target's own buffer, not at the
  // source's address.
  EXPECT_EQ(hd, base + 256);
  EXPECT_EQ(std::memcmp(hd, hs, 24), 0);
  // And so does the metadata.
  int a, b;
  dst->getNumber(&a, &b);
  EXPECT_EQ(b, 12);
  dst->getTimeStamp(&a, &b);
  EXPECT_EQ(a, 21);
  dst->getCameraIndex(&a);
  EXPECT_EQ(a, 2);
  KORVA_ImageStatus st;
  EXPECT_EQ(dst->getState(&st), KORVA_OK);
  EXPECT_EQ(st, KORVA_IMAGESTATUS_GOOD);
  // A target whose own buffer is large enough keeps it.
  unsigned char* before = nullptr;
  dst->getBuffer(&before);
  // The second transform into the same target reuses its buffer, because it already holds 256 + 24
  // bytes.
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_OK);
  unsigned char* after = nullptr;
  dst->getBuffer(&after);
  EXPECT_EQ(after, before);
}

TEST(Transform, TargetOutlivesItsSource) {
  auto src = MakeImage(KORVA_PIXTYPE_MONO8, 8, 4);
  auto dst = std::make_unique<CPixmill>();
  ASSERT_EQ(src->doTransformImageObject(dst.get()), KORVA_OK);
  src.reset();
  // The target's views belong to the target alone.
  EXPECT_EQ(dst->mMemSrc.mpFormatTable, &dst->PixelFormatTable());
  auto third = std::make_unique<CPixmill>();
  EXPECT_EQ(dst->doTransformImageObject(third.get()), KORVA_OK);
  EXPECT_EQ(Pixels(*third), Pixels(*dst));
}

TEST(Transform, StatusNotGoodIsCopiedRaw) {
  // Never set (-1) and a time-out: copied as they are, status included.
  for (int status : {-1, 1}) {
    // Statuses -1 (never set) and 1 both take the raw-copy path, with 8 x 4 Bayer bytes (32) and
    // an 8-byte header.
    auto src = MakeImage(KORVA_PIXTYPE_BAYRG8, 8, 4, 8, status);
    KORVA_ImageInformation info{};
    info.size = 132;
    info.words[0] = 99;
    src->setStateInformation(info);
    auto dst = std::make_unique<CPixmill>();
    dst->setDestinationPixelFormat(KORVA_PIXTYPE_RGB8_PACKED);  // ignored for a raw copy
    EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_OK) << status;
    ExpectUnlocked(*src, *dst, "raw");
    unsigned char *s = nullptr, *d = nullptr;
    src->getBuffer(&s);
    dst->getBuffer(&d);
    // The 32 pixel bytes and the 8 header bytes are copied as they are, without conversion.
    EXPECT_EQ(std::memcmp(s, d, 40), 0);
    int v;
    dst->getPixelFormat(&v);
    EXPECT_EQ(static_cast<unsigned>(v), static_cast<unsigned>(KORVA_PIXTYPE_BAYRG8));
    KORVA_ImageStatus st = KORVA_IMAGESTATUS_GOOD;
    // A never-set state is read back as NOT_IMPLEMENTED, so the raw copy carried over "no state"
    // too.
    EXPECT_EQ(dst->getState(&st), status == -1 ? KORVA_NOT_IMPLEMENTED : KORVA_OK);
    if (status != -1) {
      EXPECT_EQ(st, status);
    }
    KORVA_ImageInformation got{};
    got.size = 132;
    EXPECT_EQ(dst->getStateInformation(&got), KORVA_OK);
    EXPECT_EQ(got.words[0], 99u);
    unsigned char* hd = nullptr;
    EXPECT_EQ(dst->getHeader(&hd), KORVA_OK);
    // The header lands at offset 32 of the target, right behind the 32 raw pixel bytes.
    EXPECT_EQ(hd, d + 32);
  }
}

TEST(Transform, RawCopyIntoATooSmallExternalTarget) {
  // Status 1 forces a raw copy of 8 x 8 = 64 bytes.
  auto src = MakeImage(KORVA_PIXTYPE_MONO8, 8, 8, 0, 1);
  auto dst = std::make_unique<CPixmill>();
  std::vector<unsigned char> small(63);
  dst->setBuffer(small.data(), 63);
  // The external 63-byte buffer is one byte short for a raw copy, so the transform returns ERROR
  // with no truncated copy.
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_ERROR);
  ExpectUnlocked(*src, *dst, "raw too small");
  auto none = std::make_unique<CPixmill>();
  none->useExternalBuffer(true);  // external mode without a buffer
  // External mode with no buffer set leaves nowhere to copy.
  EXPECT_EQ(src->doTransformImageObject(none.get()), KORVA_ERROR);
}

TEST(Transform, PairsTheTableDoesNotOfferFailTheTarget) {
  struct Case {
    const char* name;
    unsigned src;
    unsigned dstFormat;
    int result;
  } cases[] = {
      {"mono8 into rgb8", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_RGB8_PACKED, KORVA_NOT_IMPLEMENTED},
      {"BG Bayer into rgb8", KORVA_PIXTYPE_BAYBG8, KORVA_PIXTYPE_RGB8_PACKED, KORVA_NOT_IMPLEMENTED},
      {"mono16 into mono12", KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO12, KORVA_NOT_IMPLEMENTED},
      {"code without row", KORVA_PIXTYPE_MONO8, 0x01080099u, KORVA_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    auto src = MakeImage(c.src, 8, 4);
    auto dst = std::make_unique<CPixmill>();
    // The target owns a 16-byte buffer, so the test can see it being released when the transform
    // fails.
    ASSERT_EQ(dst->allocateBuffer(16), KORVA_OK);
    dst->mMemDst.miPixelFormat = c.dstFormat;  // as a host would have set it
    // Unsupported pairs give NOT_IMPLEMENTED; a code the format table has no row for gives
    // INVALID_PARAMETER.
    EXPECT_EQ(src->doTransformImageObject(dst.get()), c.result) << c.name;
    ExpectUnlocked(*src, *dst, c.name);
    KORVA_ImageStatus st;
    EXPECT_EQ(dst->getState(&st), KORVA_OK) << c.name;
    // Each failed pair marks the target as TRANSFORMFAILED.
    EXPECT_EQ(st, KORVA_IMAGESTATUS_TRANSFORMFAILED) << c.name;
    unsigned char* p = nullptr;
    // getBuffer returning ERROR shows that the target's buffer was freed.
    EXPECT_EQ(dst->getBuffer(&p), KORVA_ERROR) << c.name;  // released
  }
}

TEST(Transform, TooSmallExternalTargetGetsATruncatedCopy) {
  // 16 x 8 mono8 is 128 bytes, twice the 64-byte external target.
  auto src = MakeImage(KORVA_PIXTYPE_MONO8, 16, 8);
  auto dst = std::make_unique<CPixmill>();
  std::vector<unsigned char> half(64, 0xEE);
  half.resize(64 + 16, 0xCC);  // guard bytes beyond the buffer the target is told about
  dst->setBuffer(half.data(), 64);
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_FAILED);
  ExpectUnlocked(*src, *dst, "too small");
  const std::vector<unsigned char> s = Pixels(*src);
  // The first 64 bytes are copied and the call still reports FAILED.
  EXPECT_EQ(std::memcmp(half.data(), s.data(), 64), 0);
  // The 16 guard bytes after the announced length must stay 0xCC, so no byte past 64 is written.
  for (size_t i = 64; i < half.size(); ++i) EXPECT_EQ(half[i], 0xCC) << i;
  KORVA_ImageStatus st;
  src->getState(&st);
  EXPECT_EQ(st, KORVA_IMAGESTATUS_MISMATCH);
  dst->getState(&st);
  // Both source and target are marked MISMATCH.
  EXPECT_EQ(st, KORVA_IMAGESTATUS_MISMATCH);
  // Rows past the data the target holds are not addressable in it.
  EXPECT_NE(dst->mMemSrc.GetImagePointer(0, 3, 0), nullptr);
  // 64 bytes hold four 16-byte rows (0..3), so row 4 is not addressable in the target.
  EXPECT_EQ(dst->mMemSrc.GetImagePointer(0, 4, 0), nullptr);
  // The mismatch stays on the source: its next transform is a raw copy.
  auto next = std::make_unique<CPixmill>();
  // The source keeps MISMATCH, which sends its next transform down the raw-copy path. That path
  // succeeds into a fresh target.
  EXPECT_EQ(src->doTransformImageObject(next.get()), KORVA_OK);
}

TEST(Transform, SourceFormatWithoutConverter) {
  auto src = MakeImage(KORVA_PIXTYPE_RGB16_PLANAR, 4, 4);
  auto dst = std::make_unique<CPixmill>();
  dst->setDestinationPixelFormat(KORVA_PIXTYPE_RGB8_PLANAR);
  // RGB16 planar has no converter, so the transform fails before any state is written.
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_FAILED);
  ExpectUnlocked(*src, *dst, "no converter");
  KORVA_ImageStatus st;
  src->getState(&st);
  EXPECT_EQ(st, KORVA_IMAGESTATUS_GOOD);
  // The target never got a state, so it reads back as NOT_IMPLEMENTED, and the source stays GOOD.
  EXPECT_EQ(dst->getState(&st), KORVA_NOT_IMPLEMENTED);
}

TEST(Transform, ConverterThatRefusesSetsTransformFailed) {
  // The mono converter does not convert the LUT variants.
  auto src = MakeImage(KORVA_PIXTYPE_MONO12_LUT, 4, 4);
  auto dst = std::make_unique<CPixmill>();
  dst->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  // A converter exists for mono, but it returns false for the LUT variant, and both images are
  // marked TRANSFORMFAILED.
  EXPECT_EQ(src->doTransformImageObject(dst.get()), KORVA_FAILED);
  ExpectUnlocked(*src, *dst, "converter false");
  KORVA_ImageStatus st;
  src->getState(&st);
  EXPECT_EQ(st, KORVA_IMAGESTATUS_TRANSFORMFAILED);
  dst->getState(&st);
  EXPECT_EQ(st, KORVA_IMAGESTATUS_TRANSFORMFAILED);
}

TEST(Transform, RefusedTargets) {
  auto src = MakeImage(KORVA_PIXTYPE_MONO8, 4, 4);
  EXPECT_EQ(src->doTransformImageObject(nullptr), KORVA_INVALID_PARAMETER);
  // Source and target share one transform lock, so a transform into itself is refused before any
  // locking.
  EXPECT_EQ(src->doTransformImageObject(src.get()), KORVA_INVALID_PARAMETER);  // would lock itself twice
  ExpectUnlocked(*src, *src, "self");
}

TEST(Transform, CrossedTransformsDoNotDeadlock) {
  auto a = MakeImage(KORVA_PIXTYPE_MONO8, 32, 32);
  auto b = MakeImage(KORVA_PIXTYPE_MONO8, 32, 32);
  std::atomic<int> failures{0};
  // Each thread runs 300 transforms; the two threads run in opposite directions, so each takes the
  // two images' locks in the opposite order to the other.
  auto run = [&failures](CPixmill* from, CPixmill* to) {
    for (int i = 0; i < 300; ++i)
      if (from->doTransformImageObject(to) != KORVA_OK) ++failures;
  };
  std::thread t1(run, a.get(), b.get());
  std::thread t2(run, b.get(), a.get());
  t1.join();
  t2.join();
  // Every one of the 600 transforms has to succeed, and both locks have to be free after the
  // joins.
  EXPECT_EQ(failures.load(), 0);
  ExpectUnlocked(*a, *b, "crossed");
}

TEST(TransformBufferLength, ImagePlusOtherChunks) {
  auto img = MakeImage(KORVA_PIXTYPE_MONO8, 16, 8, 24);
  int n = -1;
  // With no destination format there is no length, and n is set to 0, not left at -1.
  EXPECT_EQ(img->getTransformBufferLength(&n), KORVA_FAILED);  // no destination format
  EXPECT_EQ(n, 0);
  img->setDestinationPixelFormat(KORVA_PIXTYPE_MONO16);
  EXPECT_EQ(img->getTransformBufferLength(&n), KORVA_OK);
  // 16 x 8 mono8 converted to mono16 needs 16 * 8 * 2 = 256 bytes, plus the 24-byte header chunk.
  EXPECT_EQ(n, 256 + 24);
  // Beyond the int range: no length.
  img->setSize(46341, 46341);
  EXPECT_EQ(img->getTransformBufferLength(&n), KORVA_FAILED);
  EXPECT_EQ(n, 0);
}

TEST(DestinationSettings, FormatListAndRange) {
  auto img = MakeImage(KORVA_PIXTYPE_MONO12, 64, 32);
  // 0x01080099 has no row in the format table, so it is refused.
  EXPECT_EQ(img->setDestinationPixelFormat(0x01080099), KORVA_INVALID_PARAMETER);
  // Not checked against the source's list here.
  EXPECT_EQ(img->setDestinationPixelFormat(KORVA_PIXTYPE_RGB8_PACKED), KORVA_OK);
  EXPECT_EQ(img->isDestinationPixelFormatSupp(KORVA_PIXTYPE_RGB8_PACKED), KORVA_NOT_IMPLEMENTED);
  EXPECT_EQ(img->isDestinationPixelFormatSupp(0x01080099), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(img->isDestinationPixelFormatSupp(KORVA_PIXTYPE_MONO10), KORVA_OK);

  KORVA_FeatureState st{8, false, false, true, false};
  KORVAX_TypeListINT list{};
  ASSERT_EQ(img->getDestinationPixelFormat(KORVA_PIXTYPE_MONO12, &st, &list), KORVA_OK);
  // For a mono12 source the list has three entries, with MONO10 at index 2.
  EXPECT_EQ(list.tag, 481u);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(static_cast<unsigned>(list.values[2]), static_cast<unsigned>(KORVA_PIXTYPE_MONO10));
  EXPECT_EQ(list.current, 2);  // the destination's current format
  EXPECT_TRUE(st.implemented && st.available && !st.locked && st.enabled);
  EXPECT_EQ(img->getDestinationPixelFormat(0x01080099, &st, &list), KORVA_INVALID_PARAMETER);
  // A failed query leaves current at 0.
  EXPECT_EQ(list.current, 0);

  struct Case {
    const char* name;
    int l, t, r, b;
    int result;
  } ranges[] = {{"one past the width", 0, 0, 65, 10, KORVA_FAILED}, {"negative left", -1, 0, 10, 10, KORVA_FAILED},
                {"empty", 5, 5, 5, 10, KORVA_FAILED},                {"inside", 8, 4, 40, 20, KORVA_OK},
                {"whole", 0, 0, 64, 32, KORVA_OK}};
  for (const Case& c : ranges) {
    img->setSize(64, 32);
    EXPECT_EQ(img->setDestinationRange(c.l, c.t, c.r, c.b), c.result) << c.name;
    KORVAX_TypeROI roi{};
    img->getDestinationRange(&st, &roi);
    if (c.result == KORVA_OK) {
      EXPECT_EQ(roi.current.left, c.l) << c.name;
      EXPECT_EQ(roi.current.bottom, c.b) << c.name;
    } else {
      EXPECT_EQ(roi.current.right, 64) << c.name;  // unchanged
    }
    // The minimum right of 4 and the maximum of 64 are fixed by the image, whatever the current
    // range is.
    EXPECT_EQ(roi.minimum.right, 4);
    EXPECT_EQ(roi.maximum.right, 64);
  }
}

TEST(PlainBufferTransforms, DoTransformLengthRules) {
  // 4 x 4 RGB16 planar converted to RGB8 planar needs 4 * 4 * 3 = 48 bytes.
  auto img = MakeImage(KORVA_PIXTYPE_RGB16_PLANAR, 4, 4);  // a source without converter
  std::vector<unsigned char> buf(200);
  EXPECT_EQ(img->doTransform(buf.data(), 200), KORVA_FAILED);  // no destination format
  img->setDestinationPixelFormat(KORVA_PIXTYPE_RGB8_PLANAR);
  // The length is checked before the converter is looked up, so 47 gives ERROR while 48 reaches
  // the missing converter and gives FAILED.
  EXPECT_EQ(img->doTransform(buf.data(), 47), KORVA_ERROR);  // needs 48
  EXPECT_EQ(img->doTransform(buf.data(), 48), KORVA_FAILED);  // no converter
  EXPECT_EQ(img->doTransform(nullptr, 48), KORVA_FAILED);
  ExpectUnlocked(*img, *img, "doTransform");
}

TEST(PlainBufferTransforms, DoCopyOnlyIntoTheLastTransformLength) {
  auto img = MakeImage(KORVA_PIXTYPE_MONO8, 8, 4);
  std::vector<unsigned char> buf(64);
  // Before any transform the destination length is 0: nothing to copy into.
  EXPECT_EQ(img->doCopy(buf.data(), 0), KORVA_FAILED);
  EXPECT_EQ(img->doCopy(buf.data(), 32), KORVA_ERROR);
  img->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  img->doTransform(buf.data(), 40);  // whatever its result, it sets the length
  // After doTransform with 40 bytes, only exactly 40 is accepted; both 32 and 41 are refused.
  EXPECT_EQ(img->doCopy(buf.data(), 32), KORVA_ERROR);
  EXPECT_EQ(img->doCopy(buf.data(), 41), KORVA_ERROR);
  std::vector<unsigned char> copy(48, 0x55);
  EXPECT_EQ(img->doCopy(copy.data(), 40), KORVA_OK);
  const std::vector<unsigned char> src = Pixels(*img);
  // Only the 32 image bytes (8 x 4 mono8) are copied, not the full 40.
  EXPECT_EQ(std::vector<unsigned char>(copy.begin(), copy.begin() + 32), src);
  for (size_t i = 32; i < copy.size(); ++i) EXPECT_EQ(copy[i], 0x55) << i;  // never past the image
  ExpectUnlocked(*img, *img, "doCopy");
}

TEST(PlainBufferTransforms, ResetTransformSettingsClearsTheDestinationFormat) {
  auto img = MakeImage(KORVA_PIXTYPE_MONO8, 8, 4);
  img->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  EXPECT_EQ(img->resetTransformSettings(), KORVA_OK);
  int n = 0;
  // With the destination format cleared, no transform length can be computed.
  EXPECT_EQ(img->getTransformBufferLength(&n), KORVA_FAILED);
}

// ------------------------------------------------------------ look-up tables

struct LutCase {
  const char* name;
  unsigned src, dst;
  double gain;
  // Each pair is a table index and the value every one of the three tables must hold there.
  std::vector<std::pair<int, int>> entries;  // index -> value
};

TEST(LookUpTables, BitDepthPairsAndGains) {
  const LutCase cases[] = {
      {"12 into 8", KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8, 1.0,
       {{0, 0}, {8, 0}, {9, 1}, {2048, 128}, {4095, 255}, {4096, 255}, {65535, 255}}},
      {"8 into 8 gain 1.5", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO8, 1.5,
       {{100, 150}, {169, 253}, {170, 255}, {255, 255}, {256, 255}}},
      {"10 into 16", KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO16, 1.0, {{1, 64}, {1023, 65535}, {40000, 65535}}},
      {"14 into 12", KORVA_PIXTYPE_MONO14, KORVA_PIXTYPE_MONO12, 1.0, {{16383, 4095}, {0, 0}}},
      {"16 into 8", KORVA_PIXTYPE_MONO16, KORVA_PIXTYPE_MONO8, 1.0, {{65535, 255}, {128, 0}, {129, 1}}},
      {"8 into 16", KORVA_PIXTYPE_MONO8, KORVA_PIXTYPE_MONO16, 1.0, {{255, 65535}, {1, 257}}},
      {"a huge gain saturates without overflow", KORVA_PIXTYPE_MONO12, KORVA_PIXTYPE_MONO8, 1e300,
       {{1, 255}, {4095, 255}, {0, 0}}},
      {"gain 0 is black", KORVA_PIXTYPE_MONO10, KORVA_PIXTYPE_MONO8, 0.0, {{1023, 0}, {500, 0}}},
  };
  for (const LutCase& c : cases) {
    auto img = std::make_unique<CPixmill>();
    img->setPixelFormat(static_cast<int>(c.src));
    img->setDestinationPixelFormat(static_cast<int>(c.dst));
    // Passing the same gain for all three tables means every table must match each listed entry.
    img->createLookUpTables(c.gain, c.gain, c.gain, 1.0);
    for (auto [i, v] : c.entries)
      for (int t = 0; t < 3; ++t) EXPECT_EQ(img->mpLUT[t][i], v) << c.name << " entry " << i << " table " << t;
  }
}

TEST(LookUpTables, PerChannelGainsAndTheCache) {
  auto img = std::make_unique<CPixmill>();
  img->setPixelFormat(KORVA_PIXTYPE_MONO8);
  img->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  // The three gains go to tables 0, 1 and 2 in that order: 100 gives 100, 200 and 50.
  img->createLookUpTables(1.0, 2.0, 0.5, 1.0);
  EXPECT_EQ(img->mpLUT[0][100], 100);
  EXPECT_EQ(img->mpLUT[1][100], 200);
  EXPECT_EQ(img->mpLUT[2][100], 50);
  // Same formats and gains: not rebuilt.
  img->mpLUT[0][100] = 7;
  // Formats and gains are unchanged, so the tables are not rebuilt and the value 7 poked into
  // table 0 survives.
  img->createLookUpTables(1.0, 2.0, 0.5, 1.0);
  EXPECT_EQ(img->mpLUT[0][100], 7);
  // Another gain or format rebuilds.
  img->createLookUpTables(1.0, 2.0, 0.25, 1.0);
  EXPECT_EQ(img->mpLUT[0][100], 100);
  EXPECT_EQ(img->mpLUT[2][100], 25);
  // Without a source or destination format nothing happens.
  auto bare = std::make_unique<CPixmill>();
  bare->mpLUT[0][5] = 4321;
  bare->setPixelFormat(KORVA_PIXTYPE_MONO8);  // destination still 0
  // Setting only the source format while the destination is still 0 must leave the tables as they
  // are.
  EXPECT_EQ(bare->mpLUT[0][5], 4321);
}

}  // namespace

namespace {

// The whole road of a conversion: format pair, target sizing, the image
// chunk shrinking under the header behind it, the mono converter and the
// 12-to-8-bit table.
TEST(TransformPipeline, Mono12IntoMono8WithHeaderBehindThePixels) {
  auto src = std::make_unique<CPixmill>();
  // 16 x 4 mono12 stored in 2 bytes per sample is 128 bytes, followed by a 12-byte header.
  const int w = 16, h = 4, image = w * h * 2, header = 12;
  ASSERT_EQ(src->allocateBuffer(image + header), KORVA_OK);
  unsigned char* p = nullptr;
  src->getBuffer(&p);
  const unsigned short samples[] = {0, 8, 9, 2048, 4095};
  for (int i = 0; i < w * h; ++i) {
    const unsigned short s = samples[i % 5];
    // Samples are stored low byte first.
    p[2 * i] = static_cast<unsigned char>(s & 0xFF);
    p[2 * i + 1] = static_cast<unsigned char>(s >> 8);
  }
  for (int i = 0; i < header; ++i) p[image + i] = static_cast<unsigned char>(0xC0 + i);
  src->setSize(w, h);
  src->setPixelFormat(KORVA_PIXTYPE_MONO12);
  ASSERT_EQ(src->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, image, 0, image), KORVA_OK);
  ASSERT_EQ(src->setHeader(p + image, header), KORVA_OK);
  src->setState(KORVA_IMAGESTATUS_GOOD);

  auto dst = std::make_unique<CPixmill>();
  ASSERT_EQ(dst->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8), KORVA_OK);
  ASSERT_EQ(src->doTransformImageObject(dst.get()), KORVA_OK);
  const std::vector<unsigned char> px = Pixels(*dst);
  ASSERT_EQ(px.size(), static_cast<size_t>(w * h));
  // These are the 12-into-8 table values for 0, 8, 9, 2048 and 4095, as in the look-up table test.
  const unsigned char expected[] = {0, 0, 1, 128, 255};
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(px[i], expected[i % 5]) << i;
  int mx, mn, len;
  dst->getBufferLength(&mx, &mn, &len);
  // The image chunk shrinks from 128 to 64 bytes, and the header follows it, for 64 + 12 bytes in
  // all.
  EXPECT_EQ(len, w * h + header);
  unsigned char *hd = nullptr, *base = nullptr;
  dst->getBuffer(&base);
  ASSERT_EQ(dst->getHeader(&hd), KORVA_OK);
  // The header has moved up behind the 64 converted bytes, and its bytes are unchanged.
  EXPECT_EQ(hd, base + w * h);
  for (int i = 0; i < header; ++i) EXPECT_EQ(hd[i], 0xC0 + i);
  int f;
  dst->getPixelFormat(&f);
  EXPECT_EQ(static_cast<unsigned>(f), static_cast<unsigned>(KORVA_PIXTYPE_MONO8));

  // The same conversion into a plain buffer.
  src->setDestinationPixelFormat(KORVA_PIXTYPE_MONO8);
  std::vector<unsigned char> out(w * h + 8, 0x77);
  // The plain-buffer path needs exactly the 64 converted bytes.
  EXPECT_EQ(src->doTransform(out.data(), w * h), KORVA_OK);
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(out[i], expected[i % 5]) << i;
  // The byte right after the 64 converted bytes stays 0x77.
  EXPECT_EQ(out[w * h], 0x77);
}

}  // namespace

TEST(Transform, SourceShorterThanItsImageLeavesNoUnwrittenBytes) {
  // A 64 x 64 image whose data holds only its first bytes (two packets of a
  // block that ended early), into a target filled with 0xEE.
  struct Row {
    const char* name;
    unsigned source;
    int dataLength;
    unsigned destination;  // 0: the source's format
    int result;
    KORVA_ImageStatus status;
  };
  // Mono8 64 x 64 is 4096 bytes, and 1080 of them are present. Mono16 is 8192 bytes, and 2160 are
  // present.
  const Row rows[] = {
      {"whole image", KORVA_PIXTYPE_MONO8, 4096, 0, KORVA_OK, KORVA_IMAGESTATUS_GOOD},
      {"short copy", KORVA_PIXTYPE_MONO8, 1080, 0, KORVA_OK, KORVA_IMAGESTATUS_MISMATCH},
      {"short conversion", KORVA_PIXTYPE_MONO16, 2160, KORVA_PIXTYPE_MONO8, KORVA_FAILED,
       KORVA_IMAGESTATUS_TRANSFORMFAILED},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto src = MakeImage(r.source, 64, 64);
    unsigned char* p = nullptr;
    src->getBuffer(&p);
    ASSERT_EQ(src->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, p, r.dataLength, 0, r.dataLength), KORVA_OK);
    auto dst = std::make_unique<CPixmill>();
    // The target has room for 16384 bytes, more than any image here, and starts filled with 0xEE.
    std::vector<unsigned char> target(2 * 8192, 0xEE);
    dst->setBuffer(target.data(), static_cast<int>(target.size()));
    if (r.destination) {
      ASSERT_EQ(dst->setDestinationPixelFormat(static_cast<int>(r.destination)), KORVA_OK);
    }
    // The image size in the target depends on the format that is written: the destination format
    // if one is set, else the source's.
    const unsigned written = r.destination ? r.destination : r.source;
    const int size = CPixmill::CalculateImageSize(static_cast<int>(written), 64, 64);
    EXPECT_EQ(src->doTransformImageObject(dst.get()), r.result);
    KORVA_ImageStatus st = KORVA_IMAGESTATUS_GOOD;
    dst->getState(&st);
    EXPECT_EQ(st, r.status);
    // A failed conversion copies nothing, so the whole image area of the target has to read as
    // zero.
    const int copied = r.result == KORVA_OK ? r.dataLength : 0;
    EXPECT_EQ(std::memcmp(target.data(), p, static_cast<size_t>(copied)), 0);
    int stale = 0;
    // Every byte between the copied data and the end of the image must be 0, never a leftover
    // 0xEE.
    for (int i = copied; i < size; ++i) stale += target[static_cast<size_t>(i)] != 0;
    if (copied < size) {
      EXPECT_EQ(stale, 0);
    }
    // Past the image, the target buffer is not touched.
    EXPECT_EQ(target[static_cast<size_t>(size)], 0xEE);
  }
}
