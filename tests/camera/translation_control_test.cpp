// The selections of acquisition, image and device control through the
// frame's own rows: every id's table both ways with its options, the
// automatic exposure's enabled flag, the exposure mode's refusal, the rows
// that empty the list or keep the lock without a node, and the test pattern
// with its remembered pattern.
#include "tests/camera/selection_fixture.h"
#include "tests/camera/selection_table_rows.h"

using namespace camtest;

namespace {

class ControlSelections : public SelectionTest {
 protected:
  int write(IKUFeature* f, int v) {
    first(f)->setInt(v);
    return camera->process_feature(f);
  }
  bool refresh(IKUFeature* f) { return camera->refresh_feature(f, nullptr); }

  // The test pattern as the catalogue builds it: the switch, then the pattern
  // carrying the list (value 77 and the list {99} until written).
  IKUFeature* testPattern(bool on, int pattern) {
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TESTPATTERN, Shape::kBool, 1);
    carryList(second(f));
    first(f)->setBool(on);
    second(f)->setInt(pattern);
    return f;
  }
  static std::vector<int> patternList(IKUFeature* f) { return listOf(second(f)); }
  // The camera's test image selector: Off and the five patterns, registers
  // 0 to 5, entry nodes named in description order.
  CGigeCamera_QKT* withTestImages(uint32_t current, bool withPatterns = true) {
    std::vector<EnumEntry> e = {{"T0", "Off", 0}};
    if (withPatterns) {
      const std::vector<EnumEntry> more = {{"T1", "GreyHorizontalRamp", 1},
                                           {"T2", "GreyVerticalRamp", 2},
                                           {"T3", "VerticalLineMoving", 3},
                                           {"T4", "HorizontalLineMoving", 4},
                                           {"T5", "HorizontalAndVerticalLineMoving", 5}};
      e.insert(e.end(), more.begin(), more.end());
    }
    return install(enumXml("TestImageSelector", e), current);
  }
};

// Every id as written out in selection_table_rows.h: node, entries both
// ways and options, the automatic exposure's enabled flag, the exposure
// mode's refusal and the device clock's lock without its node.
using ControlRows = SelectionRows;

TEST_F(ControlRows, EveryIdAsDocumented) {
  for (const seltable::Row& row : seltable::controlRows()) check(row);
}

TEST_F(ControlSelections, NamedRows) {
  const std::vector<EnumEntry> autoEntries = {{"A0", "Off", 0}, {"A1", "Once", 1}, {"A2", "Continuous", 2}};
  struct Row {
    const char* name;
    KORVA_FeatureId id;
    const char* node;
    uint32_t current;
    int write;  // -999: refresh only
    int result;
    uint32_t after;  // the register after the write
    int value;       // after the refresh
    bool enabled;
  } rows[] = {
      {"automatic exposure Once: not enabled", KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, "ExposureAuto", 1, -999, 0, 1, 1,
       false},
      {"automatic exposure Off: not enabled", KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, "ExposureAuto", 0, -999, 0, 0, 0,
       false},
      {"automatic exposure Continuous: enabled as available", KORVA_FEATUREID_CAMERA_EXPOSUREAUTO, "ExposureAuto", 2,
       -999, 0, 2, 2, true},
      {"automatic gain Once stays enabled", KORVA_FEATUREID_CAMERA_GAINAUTO, "GainAuto", 1, -999, 0, 1, 1, true},
      {"exposure mode 3 refused, nothing written", KORVA_FEATUREID_CAMERA_EXPOSUREMODE, "ExposureMode", 1, 3,
       KORVA_INVALID_PARAMETER, 1, 1, true},
      {"exposure mode -1 refused", KORVA_FEATUREID_CAMERA_EXPOSUREMODE, "ExposureMode", 2, -1,
       KORVA_INVALID_PARAMETER, 2, 2, true},
      {"timer 0 writes UNDEF", KORVA_FEATUREID_CAMERA_TIMERSELECTOR, "TimerSelector", 1, 0, KORVA_FAILED, 1, 77,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<EnumEntry> entries = autoEntries;
    if (r.id == KORVA_FEATUREID_CAMERA_EXPOSUREMODE)
      entries = {{"M0", "Timed", 0}, {"M1", "TriggerWidth", 1}, {"M2", "TriggerControlled", 2}};
    if (r.id == KORVA_FEATUREID_CAMERA_TIMERSELECTOR) entries = {{"T0", "Timer7", 0}, {"T1", "Timer8", 1}};
    install(enumXml(r.node, entries), r.current);
    IKUFeature* f = selectionFeature(r.id);
    if (r.write != -999) {
      EXPECT_EQ(write(f, r.write), r.result);
      EXPECT_EQ(nodes->port.writesAt(kSelectionRegister), 0u);
      first(f)->setInt(77);
    }
    EXPECT_EQ(selected(), r.after);
    EXPECT_TRUE(refresh(f));
    if (r.id != KORVA_FEATUREID_CAMERA_TIMERSELECTOR) {
      EXPECT_EQ(intOf(first(f)), r.value);
    }
    EXPECT_EQ(stateOf(f).enabled, r.enabled);
    EXPECT_TRUE(stateOf(f).available);
  }
}

TEST_F(ControlSelections, WithoutTheirNode) {
  install(withRoot("", ""));
  struct Row {
    const char* name;
    KORVA_FeatureId id;
    int value;  // after the refresh (77: untouched)
    std::vector<int> list;
    bool locked;
    std::vector<bool> notices;
  } rows[] = {
      {"exposure mode: -1, empty list, no notice", KORVA_FEATUREID_CAMERA_EXPOSUREMODE, -1, {}, false, {}},
      {"readout mode: -1, empty list, no notice", KORVA_FEATUREID_CAMERA_READOUTMODE, -1, {}, false, {}},
      {"device clock: locked, notified true", KORVA_FEATUREID_CAMERA_DEVICECLOCKSELECTOR, 77, {99}, true, {true}},
      {"counter selector: all clear, notified true", KORVA_FEATUREID_CAMERA_COUNTERSELECTOR, 77, {99}, false, {true}},
      {"LUT selector: all clear, no notice", KORVA_FEATUREID_CAMERA_LUTSELECTOR, 77, {99}, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    korvahost::EnableNotices::clear();
    IKUFeature* f = selectionFeature(r.id);
    EXPECT_TRUE(refresh(f));
    EXPECT_EQ(intOf(first(f)), r.value);
    EXPECT_EQ(listOf(f), r.list);
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_FALSE(s.implemented);
    EXPECT_FALSE(s.available);
    EXPECT_EQ(s.locked, r.locked);
    // Stored false; a notification with true sets the host's flag.
    EXPECT_EQ(s.enabled, !r.notices.empty());
    EXPECT_EQ(notices(r.id), r.notices);
    // A write without the node sends nothing and answers the read's result,
    // unless the refresh left the feature locked.
    EXPECT_EQ(write(f, 1), r.locked ? KORVA_LOCKED : KORVA_OK);
  }
}

TEST_F(ControlSelections, FailedReadAnswersItsResultAndWritesNothing) {
  struct Row {
    const char* name;
    KORVA_FeatureId id;
    const char* node;
  } rows[] = {
      {"digitization taps", KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS, "SensorDigitizationTaps"},
      {"exposure mode", KORVA_FEATUREID_CAMERA_EXPOSUREMODE, "ExposureMode"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    install(enumXml(r.node, {{"X0", "One", 0}, {"X1", "Timed", 1}}), 1);
    IKUFeature* f = selectionFeature(r.id);
    first(f)->setInt(0);
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(1, KORVA_ERROR);
    EXPECT_EQ(camera->process_feature(f), KORVA_ERROR);
    korvahost::FaultInjection::disarm();
    EXPECT_EQ(nodes->port.writesAt(kSelectionRegister), 0u);
    EXPECT_EQ(selected(), 1u);
  }
  // A feature answering the read's result still sends the entry of 0, as documented.
  install(enumXml("LUTSelector", {{"L0", "Luminance", 0}, {"L1", "Red", 1}}), 1);
  IKUFeature* f = selectionFeature(KORVA_FEATUREID_CAMERA_LUTSELECTOR);
  first(f)->setInt(1);
  korvahost::FaultScope scope;
  korvahost::FaultInjection::failGet(1, KORVA_ERROR);
  EXPECT_EQ(camera->process_feature(f), KORVA_ERROR);
  korvahost::FaultInjection::disarm();
  EXPECT_EQ(selected(), 0u);
}

TEST_F(ControlSelections, TestPatternWrite) {
  struct Row {
    const char* name;
    bool on;
    int pattern;
    uint32_t after;   // the register
    size_t writes;    // register writes
    int remembered;
  } rows[] = {
      {"on with pattern 3", true, 3, 3, 1, 3},
      {"on with pattern 0", true, 0, 1, 1, 0},
      {"on with pattern 2: nothing written, remembered", true, 2, 4, 0, 2},
      {"on with a negative pattern", true, -1, 4, 0, -1},
      {"on with pattern 6", true, 6, 4, 0, 6},
      {"off with pattern 4: Off, remembered", false, 4, 0, 1, 4},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    withTestImages(4);
    IKUFeature* f = testPattern(r.on, r.pattern);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_EQ(selected(), r.after);
    EXPECT_EQ(nodes->port.writesAt(kSelectionRegister), r.writes);
    EXPECT_EQ(camera->mTestPattern, r.remembered);
  }

  // Without the node: 1, the pattern still remembered.
  install(withRoot("", ""));
  IKUFeature* f = testPattern(true, 5);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(camera->mTestPattern, 5);

  // A read that fails: its result, nothing written or remembered.
  for (long nth : {1L, 2L}) {
    SCOPED_TRACE(nth == 1 ? "switch unreadable" : "pattern unreadable");
    withTestImages(4);
    camera->mTestPattern = -1;
    IKUFeature* g = testPattern(true, 3);
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(nth, KORVA_ERROR);
    EXPECT_EQ(camera->process_feature(g), KORVA_ERROR);
    korvahost::FaultInjection::disarm();
    EXPECT_EQ(nodes->port.writesAt(kSelectionRegister), 0u);
    EXPECT_EQ(camera->mTestPattern, -1);
  }

  // The camera rejects the name: 0.
  install(enumXml("TestImageSelector", {{"T0", "Off", 0}}), 0);
  EXPECT_EQ(camera->process_feature(testPattern(true, 1)), KORVA_FAILED);
}

TEST_F(ControlSelections, TestPatternRefresh) {
  // Listed in entry-node-name order: T1.. in description order here.
  const std::vector<int> all = {0, 1, 3, 4, 5};
  struct Row {
    const char* name;
    uint32_t current;
    int rememberedBefore;
    bool on;
    int pattern;
  } rows[] = {
      {"first refresh on Off: off, the first listed pattern", 0, -1, false, 0},
      {"Off keeps the remembered pattern", 0, 4, false, 4},
      {"a listed pattern wins over the remembered one", 3, 2, true, 3},
      {"pattern 5 shown", 5, -1, true, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    withTestImages(r.current);
    korvahost::EnableNotices::clear();
    camera->mTestPattern = r.rememberedBefore;
    IKUFeature* f = testPattern(!r.on, 77);
    EXPECT_TRUE(refresh(f));
    EXPECT_EQ(boolOf(first(f)), r.on);
    EXPECT_EQ(intOf(second(f)), r.pattern);
    EXPECT_EQ(camera->mTestPattern, r.pattern);
    EXPECT_EQ(patternList(f), all);
    EXPECT_EQ(stateOf(f).enabled, r.on);
    EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_TESTPATTERN), std::vector<bool>{r.on});
  }

  // No pattern offered: -1 and an empty list.
  withTestImages(0, false);
  camera->mTestPattern = -1;
  IKUFeature* f = testPattern(true, 77);
  EXPECT_TRUE(refresh(f));
  EXPECT_FALSE(boolOf(first(f)));
  EXPECT_EQ(intOf(second(f)), -1);
  EXPECT_EQ(patternList(f), std::vector<int>{});

  // Without the node: all clear, notified false, values untouched.
  install(withRoot("", ""));
  korvahost::EnableNotices::clear();
  f = testPattern(true, 77);
  EXPECT_TRUE(refresh(f));
  EXPECT_FALSE(stateOf(f).implemented);
  EXPECT_FALSE(stateOf(f).locked);
  EXPECT_TRUE(boolOf(first(f)));
  EXPECT_EQ(intOf(second(f)), 77);
  EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_TESTPATTERN), std::vector<bool>{false});

  // Unavailable, and a placeholder without entries: the state, notified
  // true, the values untouched.
  for (const std::string& xml :
       {SelectionTest::enumXml("TestImageSelector", {{"T0", "Off", 0}}, false),
        SelectionTest::withRoot("<pFeature>TestImageSelector</pFeature>", "")}) {
    install(xml);
    korvahost::EnableNotices::clear();
    f = testPattern(false, 77);
    EXPECT_TRUE(refresh(f));
    EXPECT_TRUE(stateOf(f).implemented);
    EXPECT_TRUE(stateOf(f).enabled);
    EXPECT_FALSE(boolOf(first(f)));
    EXPECT_EQ(intOf(second(f)), 77);
    EXPECT_EQ(patternList(f), std::vector<int>{99});
    EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_TESTPATTERN), std::vector<bool>{true});
  }
}

}  // namespace
