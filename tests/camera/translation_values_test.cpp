// Gain, offset, image and data values: every plain row through the whole
// frame, the refusals of the read-only values, and the cases with more to do
// (gain and offset behind their selectors, scaling with the size read back,
// the frame counters).
#include <cstdint>

#include "tests/camera/translation_rows.h"

using namespace camtest;

namespace {

// Each row names the feature and its node; run drives one row through a write and a refresh
// against that node, with floating and integer values both in the list.
const PlainRow kValueRows[] = {
    {KORVA_FEATUREID_CAMERA_GAINAUTOMIN, "GainAutoFactorMin", true, 1.5, 1.5, 1.5},
    {KORVA_FEATUREID_CAMERA_GAINAUTOMAX, "GainAutoFactorMax", true, 12.25, 12.25, 12.25},
    {KORVA_FEATUREID_CAMERA_GAINL, "GainL", true, 2.5, 2.5, 2.5},
    {KORVA_FEATUREID_CAMERA_GAINA, "GainA", true, 3.5, 3.5, 3.5},
    {KORVA_FEATUREID_CAMERA_GAINB, "GainB", true, -4.5, -4.5, -4.5},
    {KORVA_FEATUREID_CAMERA_OFFSETL, "OffsetL", false, -12, -12, -12},
    {KORVA_FEATUREID_CAMERA_OFFSETA, "OffsetA", false, 13, 13, 13},
    {KORVA_FEATUREID_CAMERA_OFFSETB, "OffsetB", false, 14, 14, 14},
    {KORVA_FEATUREID_CAMERA_GAMMA, "Gamma", true, 0.75, 0.75, 0.75},
    {KORVA_FEATUREID_CAMERA_AMPLITUDETHRESHOLD, "AmplitudeThreshold", false, 300, 300, 300},
    {KORVA_FEATUREID_CAMERA_HDRINDEX, "HDRIndex", false, 2, 2, 2},
    {KORVA_FEATUREID_CAMERA_OVERHEATTEMPERATURE, "OverheatTemperature", true, 85.5, 85.5, 85.5},
    {KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, "ScalingHorizontal", true, 0.5, 0.5, 0.5},
    {KORVA_FEATUREID_CAMERA_SCALINGVERTICAL, "ScalingVertical", true, 2.0, 2.0, 2.0},
    {KORVA_FEATUREID_CAMERA_PWMFREQUENCY, "PWMFrequency", true, 1000.0, 1000.0, 1000.0},
    {KORVA_FEATUREID_CAMERA_PWMDUTYCYCLE, "PWMDutycycle", true, 42.5, 42.5, 42.5},
    {KORVA_FEATUREID_CAMERA_PWMOVERPOWERTHRESHOLD, "PWMOverpowerThreshold", true, 90.0, 90.0, 90.0},
    {KORVA_FEATUREID_CAMERA_USEROUTPUTVALUEALL, "UserOutputValueAll", false, 15, 15, 15},
};

class ValueRows : public PlainRows {};

TEST_F(ValueRows, EachPlainRowWritesAndRefreshes) {
  for (const PlainRow& c : kValueRows) run(c);
}

// Read-only values refuse every write before a node is touched, and refresh
// from their node.
TEST_F(ValueRows, ReadOnlyValuesRefuseAndRefresh) {
  const struct {
    KORVA_FeatureId id;
    const char* node;
    Shape shape;
    int refusal;
    int level;
    const char* text;
  } cases[] = {
      {KORVA_FEATUREID_CAMERA_WIDTH, "Width", Shape::kRangedInt, KORVA_READ_ONLY, KORVA_TRACE_CAMERA_INFO,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_WIDTH] failed. This feature is read only!"},
      {KORVA_FEATUREID_CAMERA_HEIGHT, "Height", Shape::kRangedInt, KORVA_READ_ONLY, KORVA_TRACE_CAMERA_INFO,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_HEIGHT] failed. This feature is read only!"},
      {KORVA_FEATUREID_CAMERA_DATALENGTH, "PayloadSize", Shape::kRangedInt, KORVA_WRITE_FAILED,
       KORVA_TRACE_CAMERA_ERROR,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_DATALENGTH] failed - Register write "
       "protected."},
      {KORVA_FEATUREID_CAMERA_READOUTTIME, "ReadOutTime", Shape::kInt, KORVA_WRITE_FAILED, KORVA_TRACE_CAMERA_ERROR,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_READOUTTIME] failed - Register write "
       "protected."},
      {KORVA_FEATUREID_CAMERA_LINESTATEALL, "LineStatusAll", Shape::kInt, KORVA_WRITE_FAILED,
       KORVA_TRACE_CAMERA_ERROR,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_LINESTATEALL] failed - Register write "
       "protected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    // A fresh description per case holds only the case's node, ranged 0 to 5000 in steps of 4, so
    // a refresh of 640 shows next 644 and previous 636.
    gentest::DescriptionBuilder d;
    d.integer(c.node, {0, 5000, 4}).value(640);
    onPort(d);
    korvahost::TraceSink::clear();
    IKUFeature* f = make(c.id, c.shape);
    first(f)->setInt(8);
    // Width and height refuse as read-only with an info trace, and the other three as
    // write-protected with an error trace. Either way the port gets no write.
    EXPECT_EQ(camera->process_feature(f), c.refusal);
    EXPECT_TRUE(traced(c.level, c.text));
    EXPECT_EQ(nodes->port.writes(), 0u);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), 640);
    if (c.shape == Shape::kRangedInt) {
      EXPECT_EQ(intOf(first(f)->getNextData()), 644);
      EXPECT_EQ(intOf(first(f)->getPrevData()), 636);
    }
  }
}

TEST_F(ValueRows, PwmNextStopsAtTheMaximum) {
  gentest::DescriptionBuilder d;
  // The node has no explicit step; the checks show previous as 10.0 - 0.01 = 9.99, while next,
  // which would be 10.01, is held at the maximum of 10.005.
  d.floating("PWMFrequency", {0.0, 10.005}).valueDouble(10.0);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_PWMFREQUENCY, Shape::kRangedFloat);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_FLOAT_EQ(floatOf(first(f)->getNextData()), 10.005f);
  EXPECT_FLOAT_EQ(floatOf(first(f)->getPrevData()), 9.99f);
}

// Gain (235) and offset (236) are those of the selector's "All" entry.
class SelectedValues : public TranslationTest {
 protected:
  // Node values of the selector entries. The selector starts on Red, so any write that moves it to
  // All shows in the node.
  static constexpr long kAll = 0, kRed = 1;
  void withGain(const char* gainName, bool selector) {
    // Everything is added to d before onPort, which uses the description as it stands, so tests
    // add extra nodes before calling this.
    if (selector) d.enumeration("GainSelector", {{"All", kAll}, {"Red", kRed}, {"Blue", 3}}).value(kRed);
    d.floating(gainName, {0.0, 24.0}).valueDouble(6.0);
    onPort(d);
  }
  gentest::DescriptionBuilder d;
};

TEST_F(SelectedValues, GainRefreshMovesTheSelectorToAll) {
  withGain("Gain", true);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  // The refresh moves the selector to All before reading, so the 6.0 shown is the gain under All.
  EXPECT_EQ(nodes->peek32(d.address("GainSelector")), static_cast<uint32_t>(kAll));
  EXPECT_FLOAT_EQ(floatOf(first(f)), 6.0f);
  EXPECT_FLOAT_EQ(floatOf(first(f)->getMax()), 24.0f);
  // Standing on "All" already, the selector is not written again.
  const size_t writes = nodes->port.writesAt(d.address("GainSelector"));
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(nodes->port.writesAt(d.address("GainSelector")), writes);
}

TEST_F(SelectedValues, GainWriteSetsTheSelectorFirst) {
  withGain("Gain", true);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  first(f)->setFloat(2.5f);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("GainSelector")), static_cast<uint32_t>(kAll));
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("Gain")), 2.5);
}

TEST_F(SelectedValues, RefusedSelectorLeavesTheGain) {
  withGain("Gain", true);
  // With the selector write refused, the write fails before the gain is touched, so no write
  // reaches the gain node and it keeps 6.0.
  nodes->port.failWriteAt(d.address("GainSelector"));
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  first(f)->setFloat(2.5f);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(nodes->port.writesAt(d.address("Gain")), 0u);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("Gain")), 6.0);
}

TEST_F(SelectedValues, GainWithoutSelectorAndByFactorName) {
  // Both GainFactor and Gain exist and there is no selector. The write goes to GainFactor only,
  // and Gain sees no write.
  d.floating("GainFactor", {0.0, 24.0}).valueDouble(1.0);
  withGain("Gain", false);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  first(f)->setFloat(3.0f);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("GainFactor")), 3.0);
  EXPECT_EQ(nodes->port.writesAt(d.address("Gain")), 0u);
}

TEST_F(SelectedValues, MissingGainTracedAndRefreshedAsAbsent) {
  d.enumeration("GainSelector", {{"All", kAll}, {"Red", kRed}}).value(kRed);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  first(f)->setFloat(3.0f);
  // With no gain node, the write still returns OK; the error is only traced, and the refresh then
  // clears every state flag.
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_AGAIN] failed."));
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_FALSE(s.implemented || s.available || s.locked || s.enabled);
}

TEST_F(SelectedValues, GainStateStoredWhenUnavailable) {
  d.floating("Gain", {0.0, 24.0}).valueDouble(6.0).available(false);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AGAIN, Shape::kRangedFloat);
  // The -1 set here must survive the refresh: when the node is unavailable, only the state is
  // stored and the value is left alone.
  first(f)->setFloat(-1.0f);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_FALSE(stateOf(f).available);
  EXPECT_FLOAT_EQ(floatOf(first(f)), -1.0f);
}

TEST_F(SelectedValues, OffsetBehindItsSelectorWithStepOne) {
  d.enumeration("BlackLevelSelector", {{"All", kAll}, {"Red", kRed}}).value(kRed);
  d.integer("BlackLevelRaw", {0, 4095, 8}).value(40);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_AOFFSET, Shape::kRangedInt);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(nodes->peek32(d.address("BlackLevelSelector")), static_cast<uint32_t>(kAll));
  EXPECT_EQ(intOf(first(f)), 40);
  // The node steps by 8 but the feature shows step 1: 40 gives next 41 and previous 39.
  EXPECT_EQ(intOf(first(f)->getNextData()), 41);
  EXPECT_EQ(intOf(first(f)->getPrevData()), 39);

  nodes->poke32(d.address("BlackLevelSelector"), kRed);
  first(f)->setInt(64);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("BlackLevelSelector")), static_cast<uint32_t>(kAll));
  EXPECT_EQ(nodes->peek32(d.address("BlackLevelRaw")), 64u);

  // The selector is put back on Red and its write refused, so the write fails and the raw value
  // keeps 64.
  nodes->port.failWriteAt(d.address("BlackLevelSelector"));
  nodes->poke32(d.address("BlackLevelSelector"), kRed);
  first(f)->setInt(72);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(nodes->peek32(d.address("BlackLevelRaw")), 64u);
}

// Scaling: the factor, then the size it gives read back into the camera.
TEST_F(ValueRows, ScalingReadsTheSizeBack) {
  const struct {
    const char* name;
    KORVA_FeatureId id;
    bool factorNode;
    bool sizeUnreadable;
    float factor;
    int result;
    // The camera's size is set to 640 x 480 before each case. After the factor write, the side
    // that factor scales is read back from its node: 320 for horizontal, 240 for vertical. The
    // other side keeps the camera's value.
    uint32_t width, height;  // the camera's afterwards (640 x 480 before)
  } cases[] = {
      {"horizontal", KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, true, false, 0.5f, KORVA_OK, 320, 480},
      {"vertical", KORVA_FEATUREID_CAMERA_SCALINGVERTICAL, true, false, 2.0f, KORVA_OK, 640, 240},
      {"refused factor, size read all the same", KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, true, false, 9.0f,
       KORVA_FAILED, 320, 480},
      {"unreadable size keeps the camera's", KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, true, true, 0.5f,
       KORVA_FAILED, 640, 480},
      {"no factor node, width still read", KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL, false, false, 0.5f, KORVA_OK,
       320, 480},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gentest::DescriptionBuilder d;
    if (c.factorNode) {
      d.floating("ScalingHorizontal", {0.25, 4.0}).valueDouble(1.0);
      d.floating("ScalingVertical", {0.25, 4.0}).valueDouble(1.0);
    }
    d.integer("Width", {16, 4096, 16}).value(320);
    d.integer("Height", {16, 4096, 16}).value(240);
    onPort(d);
    // With the width unreadable the result is a failure and the camera keeps 640 x 480.
    if (c.sizeUnreadable) nodes->port.failReadAt(d.address("Width"));
    camera->mWidth = 640;
    camera->mHeight = 480;
    IKUFeature* f = make(c.id, Shape::kBoundedFloat);
    first(f)->setFloat(c.factor);
    EXPECT_EQ(camera->process_feature(f), c.result);
    EXPECT_EQ(camera->mWidth, c.width);
    EXPECT_EQ(camera->mHeight, c.height);
    if (c.factorNode && c.result == KORVA_OK) {
      const char* node = c.id == KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL ? "ScalingHorizontal" : "ScalingVertical";
      EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address(node)), static_cast<double>(c.factor));
    }
    if (!c.factorNode) {
      EXPECT_EQ(nodes->port.writes(), 0u);
    }
  }
}

// The frame counters: the software number of the next block in the first
// value, the camera's "FrameCounter" in the next.
class FrameCounter : public TranslationTest {
 protected:
  IKUFeature* counters() {
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_FRAMECOUNTER, Shape::kRangedInt);
    // Adds a second value for the hardware counter, with min, max, next and previous, after the
    // first value that holds the software counter.
    IKUValue* h = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "hardware", "");
    h->createMin();
    h->createMax();
    h->createNextData();
    h->createPrevData();
    first(f)->setNext(h);
    return f;
  }
  gentest::DescriptionBuilder d;
};

TEST_F(FrameCounter, WriteSetsBothCounters) {
  d.integer("FrameCounter", {0, 0x7FFFFFFF, 1}).value(5);
  onPort(d);
  camera->mSoftwareCounter = 3;
  IKUFeature* f = counters();
  first(f)->setInt(100);
  second(f)->setInt(5000);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(camera->mSoftwareCounter, 100u);
  EXPECT_EQ(nodes->peek32(d.address("FrameCounter")), 5000u);

  // With the node refused, the result is a failure, but the software counter has already taken
  // 200.
  nodes->port.failWriteAt(d.address("FrameCounter"));
  first(f)->setInt(200);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(camera->mSoftwareCounter, 200u);
}

TEST_F(FrameCounter, WithoutTheNodeTheSoftwareCounterStillChanges) {
  onPort(d);
  IKUFeature* f = counters();
  first(f)->setInt(100);
  // Without a FrameCounter node the result is not-available, yet the software counter is still
  // set.
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_AVAILABLE);
  EXPECT_EQ(camera->mSoftwareCounter, 100u);
}

TEST_F(FrameCounter, UnreadableValueChangesNothing) {
  d.integer("FrameCounter", {0, 0x7FFFFFFF, 1}).value(5);
  onPort(d);
  for (long nth : {1L, 2L}) {
    SCOPED_TRACE(nth);
    camera->mSoftwareCounter = 3;
    IKUFeature* f = counters();
    first(f)->setInt(100);
    second(f)->setInt(5000);
    korvahost::FaultScope scope;
    // Failing the first or second host read leaves both counters untouched and the port unwritten,
    // so both values are read before either is changed.
    korvahost::FaultInjection::failGet(nth, KORVA_INVALID_SIZE);
    EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_SIZE);
    EXPECT_EQ(camera->mSoftwareCounter, 3u);
    EXPECT_EQ(nodes->port.writes(), 0u);
  }
}

TEST_F(FrameCounter, RefreshShowsTheLastBlock) {
  onPort(d);
  const struct {
    uint32_t software, hardware;
    int v, next, prev, hv, hnext, hprev;
  } cases[] = {
      {7, 42, 7, 8, 6, 42, 43, 41},
      {0, 0xFFFFFFFFu, 0, 1, -1, -1, 0, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.software);
    camera->mLastSoftwareCounter = c.software;
    camera->mHardwareCounter = c.hardware;
    IKUFeature* f = counters();
    const KORVA_FeatureState before = stateOf(f);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    IKUValue* s = first(f);
    IKUValue* h = second(f);
    EXPECT_EQ(intOf(s), c.v);
    EXPECT_EQ(intOf(s->getNextData()), c.next);
    EXPECT_EQ(intOf(s->getPrevData()), c.prev);
    EXPECT_EQ(intOf(s->getMin()), 0);
    EXPECT_EQ(intOf(s->getMax()), -1);
    EXPECT_EQ(intOf(h), c.hv);
    EXPECT_EQ(intOf(h->getNextData()), c.hnext);
    EXPECT_EQ(intOf(h->getPrevData()), c.hprev);
    EXPECT_EQ(intOf(h->getMin()), 0);
    EXPECT_EQ(intOf(h->getMax()), -1);
    // The refresh must leave the locked flag as it was.
    EXPECT_EQ(stateOf(f).locked, before.locked);
  }
}

}  // namespace
