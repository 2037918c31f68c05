// Switches, commands and device information through the whole frame, on a
// built description over an in-memory port: one table over the plain rows,
// then the features with a course of their own.
#include <string>

#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

enum class Kind { kOnOff, kBool, kCommand };

class Switches : public TranslationTest {
 protected:
  // One node of the kind, holding `start`.
  gentest::DescriptionBuilder::Node add(Kind kind, const char* name, int start) {
    switch (kind) {
      case Kind::kOnOff:
        return d.enumeration(name, {{"Off", 0}, {"On", 1}}).value(start);
      case Kind::kBool:
        return d.boolean(name).value(start);
      case Kind::kCommand:
        break;
    }
    return d.command(name);
  }
  // Counts the port writes that landed on the node's register, so a refused or skipped write shows
  // as 0.
  size_t writes(const char* name) const { return nodes->port.writesAt(d.address(name)); }
  bool notices(std::initializer_list<bool> expected) const {
    // Compares the enabled flag of every notice in order; a different notice count fails outright.
    auto list = korvahost::EnableNotices::list();
    if (list.size() != expected.size()) return false;
    size_t i = 0;
    for (bool e : expected)
      if (list[i++].enabled != e) return false;
    return true;
  }

  gentest::DescriptionBuilder d;
};

// The plain rows: the write reaches the node's register, the refresh brings
// value and state back.
TEST_F(Switches, PlainRowsWriteAndRefresh) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    Kind kind;
    const char* node;
    Shape shape;
    // In the bool shapes the value is set through setBool(write != 0). In the int shapes the int
    // itself goes to the camera; for user output, 1 turns it on and 2 turns it off.
    int write;       // host value written (bool shapes: 0 or 1)
    size_t writes;   // register writes it makes
    uint32_t after;  // register after the write (commands: not checked)
    uint32_t held;   // register the refresh reads
    int read;        // value the refresh gives (-1: no value written)
    bool enabled;
  };
  const Case cases[] = {
      {"trigger mode on", KORVA_FEATUREID_CAMERA_TRIGGER, Kind::kOnOff, "TriggerMode", Shape::kBool, 1, 1, 1, 0, 0,
       false},
      {"trigger mode off", KORVA_FEATUREID_CAMERA_TRIGGER, Kind::kOnOff, "TriggerMode", Shape::kBool, 0, 1, 0, 1, 1,
       true},
      {"flash", KORVA_FEATUREID_CAMERA_FLASH, Kind::kOnOff, "Flash", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"defect pixel correction", KORVA_FEATUREID_CAMERA_DEFECTPIXELCORRECTION, Kind::kBool, "DefectPixelCorrection",
       Shape::kBool, 1, 1, 1, 0, 0, false},
      {"user output 1", KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE, Kind::kBool, "UserOutputValue", Shape::kInt, 1, 1, 1,
       1, 1, true},
      {"user output 2 is off", KORVA_FEATUREID_CAMERA_USEROUTPUTVALUE, Kind::kBool, "UserOutputValue", Shape::kInt, 2,
       1, 0, 0, 0, false},
      {"LUT", KORVA_FEATUREID_CAMERA_LUTENABLE, Kind::kBool, "LUTEnable", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"trigger device config", KORVA_FEATUREID_CAMERA_TRIGGERDEVICECONFIGMODE, Kind::kBool,
       "TriggerDeviceConfigMode", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"line inverter", KORVA_FEATUREID_CAMERA_LINEINVERTER, Kind::kBool, "LineInverter", Shape::kBool, 1, 1, 1, 0, 0,
       false},
      {"reverse x", KORVA_FEATUREID_CAMERA_REVERSEX, Kind::kBool, "ReverseX", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"reverse y", KORVA_FEATUREID_CAMERA_REVERSEY, Kind::kBool, "ReverseY", Shape::kBool, 0, 1, 0, 1, 1, true},
      {"HDR", KORVA_FEATUREID_CAMERA_HDRENABLE, Kind::kBool, "HDREnable", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"filter", KORVA_FEATUREID_CAMERA_FILTERENABLE, Kind::kBool, "Filterenable", Shape::kBool, 1, 1, 1, 0, 0, false},
      {"PWM", KORVA_FEATUREID_CAMERA_PWMENABLE, Kind::kBool, "PWMEnable", Shape::kBool, 1, 1, 1, 1, 1, true},
      {"software trigger 1", KORVA_FEATUREID_CAMERA_TRIGGERSW, Kind::kCommand, "TriggerSoftware", Shape::kInt, 1, 1,
       0, 0, -1, true},
      {"acquisition abort 0 executes", KORVA_FEATUREID_CAMERA_ACQUISITIONABORT, Kind::kCommand, "AcquisitionAbort",
       Shape::kInt, 0, 1, 0, 0, -1, true},
      {"track and trace reset 5 executes", KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET, Kind::kCommand,
       "TrackAndTraceReset", Shape::kInt, 5, 1, 0, 0, -1, true},
      {"counter reset 1", KORVA_FEATUREID_CAMERA_COUNTERRESET, Kind::kCommand, "CounterReset", Shape::kInt, 1, 1, 0, 0,
       0, true},
      {"counter reset 2 does nothing", KORVA_FEATUREID_CAMERA_COUNTERRESET, Kind::kCommand, "CounterReset",
       Shape::kInt, 2, 0, 0, 0, 0, true},
      {"user set save 1", KORVA_FEATUREID_CAMERA_USERSETSAVE, Kind::kCommand, "UserSetSave", Shape::kInt, 1, 1, 0, 0,
       -1, true},
      {"user set save 0 does nothing", KORVA_FEATUREID_CAMERA_USERSETSAVE, Kind::kCommand, "UserSetSave", Shape::kInt,
       0, 0, 0, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    // The node starts at the opposite of `after`, so a write that lands changes the register. For
    // example, "trigger mode on" starts at 0 and must end at 1. Commands start with no value.
    add(c.kind, c.node, c.kind == Kind::kCommand ? 0 : static_cast<int>(1 - c.after));
    onPort(d);
    IKUFeature* f = make(c.id, c.shape);
    if (c.shape == Shape::kBool)
      first(f)->setBool(c.write != 0);
    else
      first(f)->setInt(c.write);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    EXPECT_EQ(writes(c.node), c.writes);
    if (c.kind != Kind::kCommand) {
      EXPECT_EQ(nodes->peek32(d.address(c.node)), c.after);
    }

    // The register is overwritten with `held`. The value is then set to the opposite of the
    // expected read (bool) or to 77 (int), so only a real refresh can make the checks below pass.
    nodes->poke32(d.address(c.node), c.held);
    if (c.shape == Shape::kBool)
      first(f)->setBool(c.read == 0);
    else
      first(f)->setInt(77);
    // A marker state the refresh must replace with the node's own state; a refresh that skipped
    // storing would leave it in place.
    KORVA_FeatureState gone{8, false, false, true, false};
    f->setState(&gone);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_TRUE(s.implemented && s.available);
    EXPECT_FALSE(s.locked);
    EXPECT_EQ(s.enabled, c.enabled);
    // -1 marks commands without a refreshed value, which must still show 77. The counter reset
    // does write a value, 0.
    if (c.read < 0) {
      EXPECT_EQ(intOf(first(f)), 77);
    } else if (c.shape == Shape::kBool) {
      EXPECT_EQ(boolOf(first(f)), c.read != 0);
    } else {
      EXPECT_EQ(intOf(first(f)), c.read);
    }
    EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
    // The camera is dropped at the end of each case, so the next case starts on a new one.
    camera.reset();
  }
}

TEST_F(Switches, TriggerMode) {
  // A node without the "On" entry refuses the text.
  d.enumeration("TriggerMode", {{"Off", 0}});
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TRIGGER, Shape::kBool);
  first(f)->setBool(true);
  // With no "On" entry the text has nothing to select. The write answers KORVA_FAILED before any
  // port write.
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(writes("TriggerMode"), 0u);

  // An entry text that cannot be read reads as off, and is traced.
  nodes->port.failReadAt(d.address("TriggerMode"));
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_FALSE(boolOf(first(f)));
  EXPECT_FALSE(stateOf(f).enabled);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:200] failed. GenICam "
                                               "Node[TriggerMode] Error: "));
}

TEST_F(Switches, TriggerModeAndFlashWithoutNode) {
  onPort(d);
  for (KORVA_FeatureId id : {KORVA_FEATUREID_CAMERA_TRIGGER, KORVA_FEATUREID_CAMERA_FLASH}) {
    SCOPED_TRACE(id);
    korvahost::TraceSink::clear();
    IKUFeature* f = make(id, Shape::kBool);
    first(f)->setBool(true);
    // Without its node, a write answers KORVA_OK and leaves an error trace. The refresh stores
    // every state flag false and the value off.
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    const std::string name = id == KORVA_FEATUREID_CAMERA_TRIGGER ? "TRIGGER" : "FLASH";
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_" + name + "] failed."));
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_FALSE(s.implemented || s.available || s.locked || s.enabled);
    EXPECT_FALSE(boolOf(first(f)));
  }
}

TEST_F(Switches, BrightnessCorrectionNotifiesOnEveryPath) {
  struct Case {
    const char* name;
    bool node, available, failWrite;
    int result;
  };
  const Case cases[] = {
      {"no node", false, true, false, KORVA_OK},
      {"written", true, true, false, KORVA_OK},
      {"refused", true, true, true, KORVA_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    if (c.node) d.enumeration("BrightnessCorrection", {{"Off", 0}, {"On", 1}});
    d.integer("Other");
    onPort(d);
    if (c.failWrite) nodes->port.failWriteAt(d.address("BrightnessCorrection"));
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION, Shape::kBool);
    first(f)->setBool(true);
    korvahost::EnableNotices::clear();
    korvahost::TraceSink::clear();
    // Every path sends exactly one notice carrying true, including no node and a refused write.
    // None of them traces an error, even when the write fails.
    EXPECT_EQ(camera->process_feature(f), c.result);
    EXPECT_TRUE(notices({true}));
    EXPECT_FALSE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID"));

    // The refresh: off without the node or after the refused write.
    korvahost::EnableNotices::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    // After the refresh, the notice and the value are on only when the node exists and the write
    // landed; implemented follows the node's presence.
    const bool on = c.node && !c.failWrite;
    EXPECT_TRUE(notices({on}));
    EXPECT_EQ(boolOf(first(f)), on);
    EXPECT_EQ(stateOf(f).implemented, c.node);
    camera.reset();
  }
}

// A node that is not available still stores its state, reads as off and
// notifies.
TEST_F(Switches, BrightnessCorrectionUnavailableStoresOff) {
  // The register holds 1, but unavailability wins: the feature reads as off, implemented stays
  // true, and the notice carries false.
  d.enumeration("BrightnessCorrection", {{"Off", 0}, {"On", 1}}).value(1).available(false);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_BRIGHTNESSCORRECTION, Shape::kBool);
  first(f)->setBool(true);
  korvahost::EnableNotices::clear();
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_TRUE(s.implemented);
  EXPECT_FALSE(s.available || s.enabled);
  EXPECT_FALSE(boolOf(first(f)));
  EXPECT_TRUE(notices({false}));
}

TEST_F(Switches, LineStateIsReadOnlyAndEnabledFollowsAvailable) {
  d.boolean("LineStatus").value(0);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_LINESTATE, Shape::kInt);
  first(f)->setInt(1);
  // The line status is read-only. The write is refused with KORVA_WRITE_FAILED and a
  // write-protected trace, and the port sees no write.
  EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_"
                                               "LINESTATE] failed - Register write protected."));
  EXPECT_EQ(writes("LineStatus"), 0u);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 0);
  // After the refresh, enabled follows available, not the line level. The line reads 0 here and
  // the feature is still enabled.
  EXPECT_TRUE(stateOf(f).enabled);  // available, while the line is low
}

// The trigger device configuration mode answers 1 of its own, never the
// getter's success in place of a failure.
TEST_F(Switches, TriggerDeviceConfigModeResults) {
  struct Case {
    const char* name;
    bool node, failWrite;
    int getFault;  // KORVA_OK: the getter succeeds
    int result;
    size_t writes;
  };
  const Case cases[] = {
      {"written", true, false, KORVA_OK, KORVA_OK, 1},
      {"getter says not supported", true, false, KORVA_NOT_SUPPORTED, KORVA_NOT_SUPPORTED, 0},
      {"getter fails", true, false, KORVA_FAILED, KORVA_FAILED, 0},
      {"node refuses", true, true, KORVA_OK, KORVA_FAILED, 1},
      {"no node", false, false, KORVA_OK, KORVA_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    d.boolean("Probe");
    if (c.node) d.boolean("TriggerDeviceConfigMode");
    onPort(d);
    // Without the mode node, Probe's address is counted instead. It shows that nothing was written
    // to the description.
    const uint32_t at = d.address(c.node ? "TriggerDeviceConfigMode" : "Probe");
    if (c.failWrite) nodes->port.failWriteAt(at);
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TRIGGERDEVICECONFIGMODE, Shape::kBool);
    first(f)->setBool(true);
    {
      korvahost::FaultScope scope;
      // A fault on the first getter makes its code the answer before any write. "node refuses"
      // counts one write because the port records the refused attempt.
      if (c.getFault != KORVA_OK) korvahost::FaultInjection::failGet(1, c.getFault);
      EXPECT_EQ(camera->process_feature(f), c.result);
    }
    EXPECT_EQ(nodes->port.writesAt(at), c.writes);
    camera.reset();
  }
}

TEST_F(Switches, SoftwareTrigger) {
  d.command("TriggerSoftware");
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_TRIGGERSW, Shape::kInt);
  // 0 is traced as a failure and answers the getter's result; nothing runs.
  first(f)->setInt(0);
  // 0 runs nothing. It answers KORVA_OK and traces the failure.
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_TRIGGERSW] failed."));
  EXPECT_EQ(writes("TriggerSoftware"), 0u);
  // A failed getter leaves 0: traced, its result, nothing runs.
  first(f)->setInt(1);
  {
    korvahost::FaultScope scope;
    // When the getter fails, its KORVA_FAILED is the answer and the command does not run. The
    // retry without the fault executes it exactly once.
    korvahost::FaultInjection::failGet(1, KORVA_FAILED);
    EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  }
  EXPECT_EQ(writes("TriggerSoftware"), 0u);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(writes("TriggerSoftware"), 1u);
}

TEST_F(Switches, CommandsWithoutNode) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    int result;
    bool traced;
    bool lockedAfterRefresh;
  };
  const Case cases[] = {
      {"software trigger", KORVA_FEATUREID_CAMERA_TRIGGERSW, KORVA_OK, true, false},
      {"acquisition abort", KORVA_FEATUREID_CAMERA_ACQUISITIONABORT, KORVA_NOT_AVAILABLE, false, true},
      {"track and trace reset", KORVA_FEATUREID_CAMERA_TRACKANDTRACERESET, KORVA_NOT_AVAILABLE, false, true},
      {"counter reset", KORVA_FEATUREID_CAMERA_COUNTERRESET, KORVA_OK, false, false},
      {"user set save", KORVA_FEATUREID_CAMERA_USERSETSAVE, KORVA_OK, false, false},
  };
  d.integer("Other");
  onPort(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    korvahost::TraceSink::clear();
    IKUFeature* f = make(c.id, Shape::kInt);
    first(f)->setInt(1);
    // Without a node, acquisition abort and track-and-trace reset answer KORVA_NOT_AVAILABLE. The
    // others answer KORVA_OK, and only the software trigger traces. Every refresh then stores
    // implemented, available and enabled false, and only the first two store locked true.
    EXPECT_EQ(camera->process_feature(f), c.result);
    EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), c.traced ? 1u : 0u);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_FALSE(s.implemented || s.available || s.enabled);
    EXPECT_EQ(s.locked, c.lockedAfterRefresh);
  }
}

// Commands store their state whatever it is, without a value; the counter
// reset keeps the standard course.
TEST_F(Switches, CommandRefreshOfAnUnavailableNode) {
  d.command("AcquisitionAbort").available(false);
  d.command("CounterReset").available(false);
  onPort(d);
  IKUFeature* abort = make(KORVA_FEATUREID_CAMERA_ACQUISITIONABORT, Shape::kInt);
  // A command node that is unavailable still stores its state, showing it implemented but neither
  // available nor enabled.
  EXPECT_TRUE(camera->refresh_feature(abort, nullptr));
  KORVA_FeatureState s = stateOf(abort);
  EXPECT_TRUE(s.implemented);
  EXPECT_FALSE(s.available || s.enabled);

  IKUFeature* reset = make(KORVA_FEATUREID_CAMERA_COUNTERRESET, Shape::kInt);
  first(reset)->setInt(3);
  // The counter reset keeps the state the feature was made with and its value 3, so this refresh
  // stores nothing for it.
  EXPECT_TRUE(camera->refresh_feature(reset, nullptr));
  s = stateOf(reset);
  EXPECT_TRUE(s.available && s.enabled);  // the record as the test made it
  EXPECT_EQ(intOf(first(reset)), 3);
}

TEST_F(Switches, LockedReverseXRefusesTheWrite) {
  d.boolean("ReverseX").locked(true);
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_REVERSEX, Shape::kBool);
  first(f)->setBool(true);
  // A locked node refuses the write with KORVA_FAILED, and the port sees no write.
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(writes("ReverseX"), 0u);
  // The refresh shows it locked, and the next write stops in the frame.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(stateOf(f).locked);
  // Once the refresh has stored locked, the same write is refused with KORVA_LOCKED and does not
  // reach the node.
  EXPECT_EQ(camera->process_feature(f), KORVA_LOCKED);
}

class UserName : public Switches {
 protected:
  IKUFeature* withName(const std::string& held) {
    // The name node is a 16-byte string, and the capability flag has to be on for the feature to
    // reach it. The held text is poked one byte at a time with no terminator, and held() reads it
    // up to the first zero byte.
    d.string("DeviceUserID", 16);
    onPort(d);
    camera->mCapUserName = true;
    for (size_t i = 0; i < held.size(); ++i)
      nodes->port.poke(d.address("DeviceUserID") + static_cast<long>(i), {static_cast<unsigned char>(held[i])});
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_DEVICEUSERNAME, Shape::kString);
    return f;
  }
  std::string held() const {
    auto b = nodes->port.peek(d.address("DeviceUserID"), 16);
    // The 16 bytes are cut at the first zero byte by c_str(), so "old" reads back as "old" while
    // the rest of the node is zero.
    return std::string(reinterpret_cast<const char*>(b.data()), 16).c_str();
  }
  static std::string textOf(IKUValue* v) {
    // A zeroed buffer, so textOf returns what getString wrote, up to its first zero byte.
    char b[64] = {};
    v->getString(b, sizeof b);
    return b;
  }
};

TEST_F(UserName, Write) {
  struct Case {
    const char* name;
    std::string text;
    int nth;   // host getter that fails (1 the length, 2 the text), 0 none
    int code;  // what it answers
    int result;
    std::string held;
  };
  const Case cases[] = {
      {"15 characters", "ABCDEFGHIJKLMNO", 0, 0, KORVA_OK, "ABCDEFGHIJKLMNO"},
      {"16 characters", "ABCDEFGHIJKLMNOP", 0, 0, KORVA_INVALID_PARAMETER, "old"},
      {"empty", "", 0, 0, KORVA_OK, ""},
      {"length 0", "new", 1, KORVA_OK, KORVA_INVALID_PARAMETER, "old"},
      {"length unreadable", "new", 1, KORVA_FAILED, KORVA_FAILED, "old"},
      {"text unreadable", "new", 2, KORVA_FAILED, KORVA_FAILED, "old"},
      {"text not supported", "new", 2, KORVA_NOT_SUPPORTED, KORVA_NOT_SUPPORTED, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    IKUFeature* f = withName("old");
    first(f)->setString(c.text.c_str(), static_cast<int>(c.text.size()));
    {
      korvahost::FaultScope scope;
      if (c.nth) korvahost::FaultInjection::failGet(c.nth, c.code);
      EXPECT_EQ(camera->process_feature(f), c.result);
    }
    EXPECT_EQ(held(), c.held);
    EXPECT_EQ(writes("DeviceUserID"), c.held == "old" ? 0u : 1u);
    camera.reset();
  }
}

TEST_F(UserName, RefreshAndCapability) {
  IKUFeature* f = withName("camera one");
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(textOf(first(f)), "camera one");
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_TRUE(s.implemented && s.available && s.enabled);

  // Without the capability: -50 with no trace, and a refresh that fails and
  // writes nothing.
  camera->mCapUserName = false;
  first(f)->setString("x", 1);
  korvahost::TraceSink::clear();
  // Without the capability, the write answers KORVA_NOT_SUPPORTED and traces nothing.
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_SUPPORTED);
  EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
  // The refresh answers false and leaves the value "x" and the node's "camera one" as they were.
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(textOf(first(f)), "x");
  EXPECT_EQ(held(), "camera one");
}

TEST_F(Switches, ScanTypePairs) {
  struct Case {
    const char* name;
    const char* scan;    // null: no "DeviceScanType"
    const char* sensor;  // null: no "DeviceSensorType"
    int code;
    bool stored;
  };
  const Case cases[] = {
      {"area CCD", "Areascan", "CCD", 1, true},
      {"line CCD", "LineScan", "CCD", 2, true},
      {"area CMOS", "Areascan", "CMOS", 3, true},
      {"line CMOS", "LineScan", "CMOS", 4, true},
      {"CMOS with a blank", "Areascan", "CMOS ", 0, true},
      {"AreaScan in other case", "AreaScan", "CCD", 0, true},
      {"no sensor type", "Areascan", nullptr, 0, true},
      {"no scan type", nullptr, "CCD", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    if (c.scan) d.enumeration("DeviceScanType", {{c.scan, 0}});
    if (c.sensor) d.enumeration("DeviceSensorType", {{c.sensor, 0}});
    d.integer("Other");
    onPort(d);
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_DEVICESCANTYPE, Shape::kInt);
    first(f)->setInt(9);
    // An all-true marker, so a refresh that stores no state leaves it visible, locked flag
    // included.
    KORVA_FeatureState marker{8, true, true, true, true};
    f->setState(&marker);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), c.code);
    EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);  // every text read
    const KORVA_FeatureState s = stateOf(f);
    const bool usable = c.scan && c.sensor;
    if (c.stored) {
      EXPECT_EQ(s.implemented && s.available && s.enabled, usable);
      EXPECT_FALSE(s.locked);
    } else {
      EXPECT_TRUE(s.implemented && s.available && s.locked && s.enabled);  // untouched
    }
    // The scan type is read-only: KORVA_WRITE_FAILED where a state was stored, KORVA_LOCKED where
    // the locked marker remained.
    EXPECT_EQ(camera->process_feature(f), c.stored ? KORVA_WRITE_FAILED : KORVA_LOCKED);
    camera.reset();
  }
}

TEST_F(Switches, SensorData) {
  onPort(d);
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_DEVICESENSORDATA, Shape::kInt);
  for (bool colour : {false, true}) {
    // A colour sensor reads as 2 and any other as 1. The write is refused with KORVA_WRITE_FAILED.
    camera->mColorSensor = colour;
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), colour ? 2 : 1);
  }
  EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
}

// The markers of the boolean rows: an unavailable HDR or filter switch is
// read anyway (the node refuses, so off is written and the failure traced);
// a missing defect pixel correction stays locked.
TEST_F(Switches, BooleanRowsOnUnusableNodes) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    const char* node;  // null: the node is missing
    bool read;         // the value was read and the state stored
    bool locked;       // after a refresh of the missing node
  };
  const Case cases[] = {
      {"HDR unavailable", KORVA_FEATUREID_CAMERA_HDRENABLE, "HDREnable", true, false},
      {"filter unavailable", KORVA_FEATUREID_CAMERA_FILTERENABLE, "Filterenable", true, false},
      {"LUT unavailable", KORVA_FEATUREID_CAMERA_LUTENABLE, "LUTEnable", false, false},
      {"defect pixel correction missing", KORVA_FEATUREID_CAMERA_DEFECTPIXELCORRECTION, nullptr, false, true},
      {"LUT missing", KORVA_FEATUREID_CAMERA_LUTENABLE, nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    d.integer("Other");
    if (c.node) d.boolean(c.node).value(1).available(false);
    onPort(d);
    IKUFeature* f = make(c.id, Shape::kBool);
    first(f)->setBool(true);
    korvahost::TraceSink::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_EQ(boolOf(first(f)), !c.read);
    EXPECT_EQ(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:"), c.read);
    if (c.node) {
      EXPECT_EQ(s.available, !c.read);  // stored (false) only where read
    } else {
      EXPECT_FALSE(s.implemented || s.available || s.enabled);
      EXPECT_EQ(s.locked, c.locked);
    }
    camera.reset();
  }
}

}  // namespace
