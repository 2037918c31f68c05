// The pixel format code: the node write and read, and the camera's own copy
// that the block handler checks every block against.
#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

class PixelFormatCode : public TranslationTest {
 protected:
  IKUFeature* withFormat(uint32_t code) {
    d.integer("PixelFormat", {0, 0x7FFFFFFF, 1}).value(code);
    onPort(d);
    // The camera's copy is preset to a code different from the node's, so the tests can see
    // whether a write or refresh replaced it.
    camera->mPixelFormat = 0x01080001;
    return make(KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE, Shape::kInt);
  }
  gentest::DescriptionBuilder d;
};

// The first write goes through, so both the node and the copy change. The second write fails at
// the node, returns KORVA_FAILED, and leaves the copy at the last code the node took.
TEST_F(PixelFormatCode, WriteTakesTheCodeOnlyWhenTheNodeTakesIt) {
  IKUFeature* f = withFormat(0x01080001);
  first(f)->setInt(0x01100003);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("PixelFormat")), 0x01100003u);
  EXPECT_EQ(camera->mPixelFormat, 0x01100003u);

  nodes->port.failWriteAt(d.address("PixelFormat"));
  first(f)->setInt(0x0110000Cu);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(camera->mPixelFormat, 0x01100003u);
}

// The refresh hands the node's code to the host value and to the camera's copy, and marks the
// feature implemented and available.
TEST_F(PixelFormatCode, RefreshReadsTheCodeAndAFailedReadKeepsIt) {
  IKUFeature* f = withFormat(0x0110000C);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 0x0110000C);
  EXPECT_EQ(camera->mPixelFormat, 0x0110000Cu);
  KORVA_FeatureState s = stateOf(f);
  EXPECT_TRUE(s.implemented && s.available);

  // A failed read would otherwise leave 0, and every block would be refused.
  nodes->poke32(d.address("PixelFormat"), 0x01080001);
  // The poke puts a different code in the register, so a read that got through would show it; with
  // the read failing, both values stay at 0x0110000C.
  nodes->port.failReadAt(d.address("PixelFormat"));
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(camera->mPixelFormat, 0x0110000Cu);
  EXPECT_EQ(intOf(first(f)), 0x0110000C);
}

TEST_F(PixelFormatCode, MissingNode) {
  // The description has no PixelFormat node, so the feature has nothing to read or write.
  onPort(d);
  camera->mPixelFormat = 0x01080001;
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE, Shape::kInt);
  first(f)->setInt(0x01100003);
  // Without the node the write still answers KORVA_OK, but it traces the failure and the copy
  // keeps its preset code.
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE] failed."));
  EXPECT_EQ(camera->mPixelFormat, 0x01080001u);

  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  KORVA_FeatureState s = stateOf(f);
  EXPECT_FALSE(s.implemented || s.available || s.enabled);
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(camera->mPixelFormat, 0x01080001u);
  // Only the lock set by the refresh turns this write into KORVA_LOCKED; the same write before the
  // refresh answered KORVA_OK.
  EXPECT_EQ(camera->process_feature(f), KORVA_LOCKED);
}

}  // namespace
