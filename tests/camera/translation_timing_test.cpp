// Timing, counter and action-sender values: every plain row through the whole
// frame, then the cases that differ from their forms (alternative names, the
// exposure's single precision, capped values, the sender key and group).
#include <cstdint>

#include "tests/camera/translation_rows.h"

using namespace camtest;

namespace {

// Checks how the camera translates host features to and from the nodes of a generated device
// description. Each case fills a gentest::DescriptionBuilder, passes it to onPort, and builds a
// host feature with make. process_feature then writes the host values into the nodes and
// refresh_feature reads them back. Results are checked in node memory
// (nodes->peek32/peek64/peekDouble), in the port's write counters and in the error trace. In this
// table the last column is the value expected after the refresh, which is why the device-key row
// ends in 0.
const PlainRow kTimingRows[] = {
    {KORVA_FEATUREID_CAMERA_TRIGGERDELAY, "TriggerDelay", true, 250, 250.0, 250},
    {KORVA_FEATUREID_CAMERA_EXPOSURE, "ExposureTime", true, 20000, 20000.0, 20000},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART1, "ExposureTimePart1", true, 100000, 100000.0, 100000},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART2, "ExposureTimePart2", true, 1200, 1200.0, 1200},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_PART3, "ExposureTimePart3", true, 1300, 1300.0, 1300},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1, "ExposureDelaySecondExposure", true, 40, 40.0, 40},
    {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2, "ExposureDelayThirdExposure", true, 50, 50.0, 50},
    {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN, "ExposureAutoTimeAbsMin", true, 15, 15.0, 15},
    {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX, "ExposureAutoTimeAbsMax", true, 900000, 900000.0, 900000},
    {KORVA_FEATUREID_CAMERA_LINEDEBOUNCERHIGHTIME, "LineDebouncerHighTimeAbs", true, 7, 7.0, 7},
    {KORVA_FEATUREID_CAMERA_LINEDEBOUNCERLOWTIME, "LineDebouncerLowTimeAbs", true, 8, 8.0, 8},
    {KORVA_FEATUREID_CAMERA_TIMERDURATION, "TimerDuration", true, 3000, 3000.0, 3000},
    {KORVA_FEATUREID_CAMERA_TIMERDELAY, "TimerDelay", true, -20, -20.0, -20},
    {KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY, "GevSCFTD", false, 5000, 5000, 5000},
    {KORVA_FEATUREID_CAMERA_LINEDELAY, "LineDelay", false, -1, -1, -1},
    {KORVA_FEATUREID_CAMERA_LINEDELAYCLOCKRATEDIVIDER, "LineDelayClockrateDivider", false, 16, 16, 16},
    {KORVA_FEATUREID_CAMERA_PULSEDELAY, "PulseDelay", false, 33, 33, 33},
    {KORVA_FEATUREID_CAMERA_PULSEDELAYCLOCKRATEDIVIDER, "PulseDelayClockrateDivider", false, 4, 4, 4},
    {KORVA_FEATUREID_CAMERA_PULSEWIDTH, "PulseWidth", false, 44, 44, 44},
    {KORVA_FEATUREID_CAMERA_PULSEWIDTHCLOCKRATEDIVIDER, "PulseWidthClockrateDivider", false, 5, 5, 5},
    {KORVA_FEATUREID_CAMERA_RETRIGGERTIME, "ReTriggerTime", false, 66, 66, 66},
    {KORVA_FEATUREID_CAMERA_RETRIGGERTIMECLOCKRATEDIVIDER, "ReTriggerTimeClockrateDivider", false, 6, 6, 6},
    {KORVA_FEATUREID_CAMERA_COUNTERVALUE, "CounterValue", false, 77, 77, 77},
    {KORVA_FEATUREID_CAMERA_COUNTERVALUEATRESET, "CounterValueAtReset", false, 78, 78, 78},
    {KORVA_FEATUREID_CAMERA_COUNTERDURATION, "CounterDuration", false, 79, 79, 79},
    {KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY, "DeviceClockFrequency", true, 2.5e6, 2.5e6, 2.5e6},
    {KORVA_FEATUREID_CAMERA_SENDERACTIONCOMMAND, "TDActionCommandSelector", false, 2, 2, 2},
    // The key is never read back: the refresh shows 0.
    {KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY, "TDDeviceKey", false, 4242, 4242, 0},
    {KORVA_FEATUREID_CAMERA_SENDERACKTIMEOUT, "ActionCommandAckTimeout", false, 150, 150, 150},
    {KORVA_FEATUREID_CAMERA_SENDERRETRYS, "ActionCommandRetrys", false, 9, 9, 9},
};

// Adds nothing to PlainRows; it only gives the table its own test suite.
class TimingRows : public PlainRows {};

TEST_F(TimingRows, EachPlainRowWritesAndRefreshes) {
  // All rows share one test body and are run in table order.
  for (const PlainRow& c : kTimingRows) run(c);
}

class TimingValues : public TranslationTest {
 protected:
  // The description each test fills before calling onPort; gtest makes a fresh fixture, and so an
  // empty builder, for every test.
  gentest::DescriptionBuilder d;
};

// Only the Abs node exists here, so the row must find it under that name for the write and the
// read to reach it.
TEST_F(TimingValues, TriggerDelayFallsBackToItsAbsName) {
  // The starting 5.0 is overwritten by the write, so reading 100.0 proves the write landed on this
  // node.
  d.floating("TriggerDelayAbs", {0.0, 1e6}).valueDouble(5.0);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TRIGGERDELAY, Shape::kRangedInt);
  first(f)->setInt(100);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("TriggerDelayAbs")), 100.0);
  // Only the shared prefix of the error message is given, not a feature id, so a process_feature
  // error for any feature fails this check.
  EXPECT_FALSE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature["));
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 100);
}

TEST_F(TimingValues, MissingTriggerDelayAndExposureAreTraced) {
  // The description is left empty, so none of the features below finds a node.
  onPort(d);
  struct {
    KORVA_FeatureId id;
    const char* text;
  } cases[] = {
      {KORVA_FEATUREID_CAMERA_TRIGGERDELAY,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_TRIGGERDELAY] failed."},
      {KORVA_FEATUREID_CAMERA_EXPOSURE,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_EXPOSURE] failed."},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2,
       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2] failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A missing node still leaves process_feature returning KORVA_OK; only the error trace reveals
    // it.
    IKUFeature* f = make(c.id, Shape::kRangedInt);
    first(f)->setInt(10);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, c.text));
  }
  // Unmarked rows answer the getter's result silently.
  korvahost::TraceSink::clear();
  // TimerDuration has no node here either, and it is processed without a host value being set.
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TIMERDURATION, Shape::kRangedInt);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
}

// The exposure is sent through a float, whose 24-bit mantissa makes 16777217 (2^24+1) round to
// 16777216; 16777219 sits halfway between 16777218 and 16777220 and rounds to the even mantissa,
// 16777220, while 100000 is exact.
TEST_F(TimingValues, ExposurePassesThroughSinglePrecision) {
  // The wide range keeps every case inside the node's bounds, so only the narrowing changes the
  // sent value.
  d.floating("ExposureTime", {0.0, 1e10}).valueDouble(1.0);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kRangedInt);
  const struct {
    int host;
    double sent;
  } cases[] = {{16777217, 16777216.0}, {100000, 100000.0}, {16777219, 16777220.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    first(f)->setInt(c.host);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("ExposureTime")), c.sent);
  }
  // The trigger delay takes the int as it is.
  d.floating("TriggerDelay", {0.0, 1e10});
  onPort(d);
  IKUFeature* t = make(KORVA_FEATUREID_CAMERA_TRIGGERDELAY, Shape::kRangedInt);
  first(t)->setInt(16777217);
  EXPECT_EQ(camera->process_feature(t), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("TriggerDelay")), 16777217.0);
}

// The node's maximum of 4e9 does not fit an int, so the refresh reports 2147483647 instead of
// letting it wrap.
TEST_F(TimingValues, ExposureRefreshCapsTheMaximum) {
  d.floating("ExposureTime", {15.0, 4000000000.0}).valueDouble(5000.9);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kRangedInt);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  IKUValue* v = first(f);
  // 5000.9 is truncated to 5000, not rounded to 5001, and the neighbours are the value plus and
  // minus 1, i.e. 5001 and 4999.
  EXPECT_EQ(intOf(v), 5000);
  EXPECT_EQ(intOf(v->getMin()), 15);
  EXPECT_EQ(intOf(v->getMax()), 2147483647);
  EXPECT_EQ(intOf(v->getNextData()), 5001);
  EXPECT_EQ(intOf(v->getPrevData()), 4999);
}

// On an unavailable node the state-always rows store the state and leave the
// values; plain rows store nothing.
TEST_F(TimingValues, UnavailableNodeStateAlwaysAgainstPlain) {
  // All three nodes are unavailable but hold 9, so a read would be visible against the -5 set on
  // the host value.
  d.floating("TriggerDelay", {0.0, 1e6}).valueDouble(9.0).available(false);
  d.floating("TimerDuration", {0.0, 1e6}).valueDouble(9.0).available(false);
  d.integer("PulseDelay", {0, 100, 1}).value(9).available(false);
  onPort(d);
  const struct {
    KORVA_FeatureId id;
    Shape shape;
    bool stored;
  } cases[] = {
      {KORVA_FEATUREID_CAMERA_TRIGGERDELAY, Shape::kRangedInt, true},
      {KORVA_FEATUREID_CAMERA_PULSEDELAY, Shape::kBoundedInt, true},
      {KORVA_FEATUREID_CAMERA_TIMERDURATION, Shape::kRangedInt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    IKUFeature* f = make(c.id, c.shape);  // stored as implemented, available, enabled
    first(f)->setInt(-5);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    // Rows that store the state end up marked unavailable; TimerDuration keeps the state that make
    // gave it.
    EXPECT_EQ(s.available, !c.stored);
    EXPECT_TRUE(s.implemented);
    // In every case the host value stays -5, so no row reads the unavailable node's 9.
    EXPECT_EQ(intOf(first(f)), -5);
  }
}

// Unlike the rows above, this row still tries the read on an unavailable node.
TEST_F(TimingValues, RetriggerTimeReadsEvenWhenUnavailable) {
  d.integer("ReTriggerTime", {0, 100, 1}).value(9).available(false);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_RETRIGGERTIME, Shape::kInt);
  first(f)->setInt(-5);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  // The failed read leaves 0 rather than the -5 set before, and refresh_feature still returns true
  // while tracing the node error.
  EXPECT_EQ(intOf(first(f)), 0);
  EXPECT_FALSE(stateOf(f).available);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::refresh_feature[ID:386] failed. GenICam Node[ReTriggerTime] Error: "));
}

// Unlike the exposure and GevSCFTD, this bounded int takes its bounds as they come, with no cap at
// the int maximum.
TEST_F(TimingValues, PulseBoundsAreNotCapped) {
  d.integer("PulseWidth", {-5, 4294967295L, 1}, true).value(3);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_PULSEWIDTH, Shape::kBoundedInt);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 3);
  // A negative minimum passes through as it is.
  EXPECT_EQ(intOf(first(f)->getMin()), -5);
  EXPECT_EQ(intOf(first(f)->getMax()), -1);  // the low 32 bits of 4294967295
}

// A 64-bit node whose value of 3e9 exceeds an int.
TEST_F(TimingValues, TransmissionDelayValueIsCapped) {
  d.integer("GevSCFTD", {0, 8000000000L, 10}, true).value(3000000000L);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY, Shape::kRangedInt);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  IKUValue* v = first(f);
  // The value, the maximum of 8e9 and the next value (3e9+10) all cap at 2147483647.
  EXPECT_EQ(intOf(v), 2147483647);
  EXPECT_EQ(intOf(v->getMax()), 2147483647);
  EXPECT_EQ(intOf(v->getNextData()), 2147483647);
  // The previous value, 3e9-10 = 2999999990, is not capped but cut to its low 32 bits: 2999999990
  // - 2^32 = -1294967306.
  EXPECT_EQ(intOf(v->getPrevData()), static_cast<int>(static_cast<uint32_t>(2999999990u)));

  // Within the range the value stays, and the step is the node's.
  gentest::DescriptionBuilder small;
  small.integer("GevSCFTD", {0, 8000000000L, 10}, true).value(500);
  onPort(small);
  IKUFeature* g = make(KORVA_FEATUREID_CAMERA_GIGEFRAMETRANSMISSIONDELAY, Shape::kRangedInt);
  EXPECT_TRUE(camera->refresh_feature(g, nullptr));
  v = first(g);
  EXPECT_EQ(intOf(v), 500);
  // With the value 500 inside the int range, the node's step of 10 gives 510 and 490.
  EXPECT_EQ(intOf(v->getNextData()), 510);
  EXPECT_EQ(intOf(v->getPrevData()), 490);
  EXPECT_EQ(intOf(v->getMin()), 0);
}

// With no clock node, the refresh still returns true but reports the feature as not implemented,
// not available, not enabled and locked.
TEST_F(TimingValues, DeviceClockMissingKeepsLocked) {
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_DEVICECLOCKFREQUENCY, Shape::kBoundedFloat);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_FALSE(s.implemented || s.available || s.enabled);
  EXPECT_TRUE(s.locked);
}

TEST_F(TimingValues, SenderDeviceKeyShowsZero) {
  // The node holds 1234 and is locked; the host value 77 is set only to show that the refresh
  // replaces it.
  d.integer("TDDeviceKey", {0, 0x7FFFFFFF, 1}).value(1234).locked(true);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY, Shape::kInt);
  first(f)->setInt(77);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 0);
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_TRUE(s.implemented && s.available && s.locked);
  // The refresh leaves the node's own value untouched.
  EXPECT_EQ(nodes->peek32(d.address("TDDeviceKey")), 1234u);

  // The key goes out unsigned.
  gentest::DescriptionBuilder wide;
  // A range up to 0xFFFFFFFF, read through peek64.
  wide.integer("TDDeviceKey", {0, 0xFFFFFFFFL, 1}, true);
  onPort(wide);
  IKUFeature* g = make(KORVA_FEATUREID_CAMERA_SENDERDEVICEKEY, Shape::kInt);
  first(g)->setInt(-1);
  EXPECT_EQ(camera->process_feature(g), KORVA_OK);
  // The host's -1 reaches the node as 4294967295, not as a negative number.
  EXPECT_EQ(nodes->peek64(wide.address("TDDeviceKey")), 4294967295u);
}

// The sender group: key in the first value, mask in the next.
class SenderGroup : public TranslationTest {
 protected:
  // The extra argument to make gives the feature the second value that second() reaches;
  // ChainWithoutTheMaskValue covers a feature made without it.
  IKUFeature* group(int key, int mask) {
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_SENDERGROUP, Shape::kInt, 1);
    first(f)->setInt(key);
    second(f)->setInt(mask);
    return f;
  }
  gentest::DescriptionBuilder d;
};

TEST_F(SenderGroup, KeyAndMaskGoOutUnsigned) {
  d.integer("TDGroupKey", {0, 0xFFFFFFFFL, 1}, true);
  d.integer("TDGroupMask", {0, 0xFFFFFFFFL, 1}, true);
  onPort(d);
  // A mask of -1 is written as its unsigned 32-bit pattern, 4294967295.
  IKUFeature* f = group(0x12, -1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek64(d.address("TDGroupKey")), 0x12u);
  EXPECT_EQ(nodes->peek64(d.address("TDGroupMask")), 4294967295u);

  // Both values are zeroed so the checks below prove the refresh read them back.
  first(f)->setInt(0);
  second(f)->setInt(0);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 0x12);
  // Reading 4294967295 back into an int gives -1 again.
  EXPECT_EQ(intOf(second(f)), -1);
  EXPECT_TRUE(stateOf(f).available);
}

TEST_F(SenderGroup, OnlyTheMaskNode) {
  // Only the mask node exists; the key in the first value has no target.
  d.integer("TDGroupMask", {0, 0xFFFF, 1}).value(0xF0);
  onPort(d);
  IKUFeature* f = group(5, 6);
  // The missing key does not fail the write; the mask alone is written.
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("TDGroupMask")), 6u);
  first(f)->setInt(-9);
  second(f)->setInt(-9);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), -9);  // no key node: the first value stays
  EXPECT_EQ(intOf(second(f)), 6);

  // The state stored is the mask node's.
  gentest::DescriptionBuilder locked;
  locked.integer("TDGroupMask", {0, 0xFFFF, 1}).value(0xF0).locked(true);
  onPort(locked);
  IKUFeature* g = group(5, 6);
  // A locked mask node fails the write before anything reaches the port.
  EXPECT_EQ(camera->process_feature(g), KORVA_FAILED);
  EXPECT_EQ(nodes->port.writesAt(locked.address("TDGroupMask")), 0u);
  EXPECT_TRUE(camera->refresh_feature(g, nullptr));
  // The refresh still reads the locked node's value, 0xF0, in place of the host's 6.
  EXPECT_EQ(intOf(second(g)), 0xF0);
  const KORVA_FeatureState s = stateOf(g);
  EXPECT_TRUE(s.implemented && s.available && s.locked);
}

// A key the camera refuses fails the write even when the mask that follows
// is taken; the mask is still written.
TEST_F(SenderGroup, RefusedKeyIsNotHiddenByAGoodMask) {
  d.integer("TDGroupKey", {0, 0xFFFF, 1});
  d.integer("TDGroupMask", {0, 0xFFFF, 1});
  onPort(d);
  // The port rejects writes to the key node while the mask node still accepts them.
  nodes->port.failWriteAt(d.address("TDGroupKey"));
  IKUFeature* f = group(3, 4);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  // The mask is written even though the key was refused.
  EXPECT_EQ(nodes->peek32(d.address("TDGroupMask")), 4u);

  // A refused mask fails it as well; a missing mask leaves the key's result.
  nodes->port.healAt(d.address("TDGroupKey"));
  nodes->port.failWriteAt(d.address("TDGroupMask"));
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  // The key is written, yet the refused mask alone makes the call return KORVA_FAILED.
  EXPECT_EQ(nodes->peek32(d.address("TDGroupKey")), 3u);
}

TEST_F(SenderGroup, UnreadableKeyFailsTheWrite) {
  d.integer("TDGroupKey", {0, 0xFFFF, 1});
  d.integer("TDGroupMask", {0, 0xFFFF, 1});
  onPort(d);
  IKUFeature* f = group(3, 4);
  // The scope ends the injected fault when the test finishes.
  korvahost::FaultScope scope;
  korvahost::FaultInjection::failGet(1, KORVA_INVALID_SIZE);
  // The injected read error comes back as it is, KORVA_INVALID_SIZE, not as KORVA_FAILED.
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_SIZE);
}

TEST_F(SenderGroup, KeyUnavailableEndsTheRefresh) {
  // The key is unavailable, while the mask node is available and holds 2.
  d.integer("TDGroupKey", {0, 0xFFFF, 1}).value(1).available(false);
  d.integer("TDGroupMask", {0, 0xFFFF, 1}).value(2);
  onPort(d);
  IKUFeature* f = group(-3, -4);
  KORVA_FeatureState before = stateOf(f);
  // The refresh returns true but stops at the key: the mask's 2 is not read, both host values keep
  // -3 and -4, and the state is not touched.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), -3);
  EXPECT_EQ(intOf(second(f)), -4);
  EXPECT_EQ(stateOf(f).available, before.available);
}

TEST_F(SenderGroup, ChainWithoutTheMaskValue) {
  d.integer("TDGroupKey", {0, 0xFFFF, 1});
  onPort(d);
  // Without the extra argument the feature has no second value for the mask.
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_SENDERGROUP, Shape::kInt);
  // The missing mask value is rejected before any node is written, and the refresh reports failure
  // as well.
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(nodes->port.writes(), 0u);
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
}

}  // namespace
