// The trigger, timer and counter signal selections, the line and output
// selections, the temperature sensor and the sequencer outputs, through the
// camera's process_feature and refresh_feature.
#include <algorithm>

#include "tests/camera/selection_fixture.h"
#include "tests/camera/selection_table_rows.h"

using namespace camtest;

namespace {

class SignalSelections : public SelectionTest {
 protected:
  // The camera with `node` offering `entries` (symbolic names, values in
  // order) and `current` selected.
  void offer(const char* node, const std::vector<std::string>& entries, const std::string& current = "",
             bool available = true) {
    // Each call starts a fresh description holding one enumeration node, then rebuilds the camera
    // on it through onPort. Any earlier node is gone.
    d = gentest::DescriptionBuilder();
    std::vector<gentest::Entry> e;
    // Entry i gets the value i, so an index into symbols is also the raw value the node stores.
    for (size_t i = 0; i < entries.size(); ++i) e.push_back({entries[i], static_cast<long>(i)});
    auto n = d.enumeration(node, e);
    if (!available) n.available(false);
    const auto at = std::find(entries.begin(), entries.end(), current);
    // A current name that is not among the entries stores 99. selectedName maps 99 back to "", and
    // tests use this to make an entry that cannot be read, such as LineMode with current "".
    n.value(at == entries.end() ? 99 : at - entries.begin());
    symbols = entries;
    enumNode = node;
    onPort(d);
  }
  // The entry name the node holds now ("" when none).
  std::string selectedName() const {
    // Reads the node's raw register through the port, bypassing the camera. A value at or above
    // the number of entries gives "".
    const uint32_t v = nodes->peek32(d.address(enumNode));
    return v < symbols.size() ? symbols[v] : "";
  }
  // The id parameter is not used. The method sets the first value and returns process_feature's
  // result as it is.
  int write(KORVA_FeatureId id, IKUFeature* f, int v) {
    first(f)->setInt(v);
    return camera->process_feature(f);
  }

  gentest::DescriptionBuilder d;
  std::vector<std::string> symbols;
  std::string enumNode;
};

// Every id of the signal, line and output selections, the temperature
// sensor and the sequencer outputs, as written out in selection_table_rows.h:
// node, entries both ways, alternative names, alias groups and options.
using SignalRows = SelectionRows;

TEST_F(SignalRows, TriggerTimerAndCounterSignals) {
  // check() comes from SelectionRows and runs each table row through both directions, together
  // with its alternative names and alias groups.
  for (const seltable::Row& row : seltable::signalRows()) check(row);
}

TEST_F(SignalRows, LinesAndOutputs) {
  for (const seltable::Row& row : seltable::lineRows()) check(row);
}

TEST_F(SignalRows, TemperatureSensorAndSequencerOutputs) {
  for (const seltable::Row& row : seltable::sensorAndSequencerRows()) check(row);
}

TEST_F(SignalSelections, TriggerSourcesAndTheirAliases) {
  // 100 on a camera that knows "SoftwareAndLine0" but not "All".
  offer("TriggerSource", {"Software", "Line0", "SoftwareAndLine0"});
  IKUFeature* source = selectionFeature(KORVA_FEATUREID_CAMERA_TRIGGERSOURCE);
  // 100 selects "SoftwareAndLine0" because this node has no "All" entry. The refresh gives 100
  // back, and the list follows description order: Software is 1, Line0 is 0 and SoftwareAndLine0
  // is 100.
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, source, 100), KORVA_OK);
  EXPECT_EQ(selectedName(), "SoftwareAndLine0");
  EXPECT_TRUE(camera->refresh_feature(source, nullptr));
  EXPECT_EQ(intOf(first(source)), 100);
  EXPECT_EQ(listOf(source), (std::vector<int>{1, 0, 100}));

  // 0 to the timer on a camera that knows only "SoftwareTrigger".
  offer("TimerTriggerSource", {"Line0", "SoftwareTrigger"});
  IKUFeature* timer = selectionFeature(KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE);
  // The timer source takes 0 as "SoftwareTrigger" when that is the only software entry. Line0
  // lists as 1, ahead of it in description order.
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE, timer, 0), KORVA_OK);
  EXPECT_EQ(selectedName(), "SoftwareTrigger");
  EXPECT_TRUE(camera->refresh_feature(timer, nullptr));
  EXPECT_EQ(intOf(first(timer)), 0);
  EXPECT_EQ(listOf(timer), (std::vector<int>{1, 0}));

  // Both action names and the second "All": listed once where the feature
  // has the alias, not at all where it lacks the name.
  struct Case {
    KORVA_FeatureId id;
    const char* node;
    std::vector<int> list;
    // "ActionCmd" and "Action1" both map to 10, which is listed once. Only the trigger source and
    // the counter reset source also list 100 for "SoftwareAndLine0". The other two leave the value
    // at 77, the value the feature held before the refresh.
    int value;  // current "SoftwareAndLine0"; 77: kept
  } cases[] = {
      {KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, "TriggerSource", {10, 100}, 100},
      {KORVA_FEATUREID_CAMERA_TIMERTRIGGERSOURCE, "TimerTriggerSource", {10}, 77},
      {KORVA_FEATUREID_CAMERA_COUNTEREVENTSOURCE, "CounterEventSource", {10}, 77},
      {KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE, "CounterResetSource", {10, 100}, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    offer(c.node, {"ActionCmd", "Action1", "SoftwareAndLine0"}, "SoftwareAndLine0");
    IKUFeature* f = selectionFeature(c.id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(listOf(f), c.list);
    EXPECT_EQ(intOf(first(f)), c.value);
  }

  // The counter reset source lists while its node is unavailable and
  // always notifies true.
  offer("CounterResetSource", {"Line0", "Off"}, "Line0", false);
  IKUFeature* reset = selectionFeature(KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE);
  EXPECT_TRUE(camera->refresh_feature(reset, nullptr));
  EXPECT_EQ(listOf(reset), (std::vector<int>{1, 101}));
  EXPECT_FALSE(stateOf(reset).available);
  EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE), std::vector<bool>{true});
}

TEST_F(SignalSelections, TriggerActivationFollowsTheSpecLevel) {
  // Entry values follow the order of edges: StateHigh 0, StateLow 1, RisingEdge 2, FallingEdge 3,
  // AnyEdge 4.
  const std::vector<std::string> edges = {"StateHigh", "StateLow", "RisingEdge", "FallingEdge", "AnyEdge"};
  struct Case {
    const char* name;
    int specLevel;
    int v;
    int result;
    const char* selected;
    int refreshed;
  } cases[] = {
      {"bit clear: 2 selects the falling edge", 0, 2, KORVA_OK, "FallingEdge", 3},
      {"bit clear: 3 selects the rising edge", 5, 3, KORVA_OK, "RisingEdge", 2},
      {"bit set: 2 selects the rising edge", 7, 2, KORVA_OK, "RisingEdge", 2},
      {"bit clear: levels unchanged", 0, 1, KORVA_OK, "StateLow", 1},
      {"7 has no entry", 7, 7, KORVA_FAILED, "AnyEdge", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("TriggerActivation", edges, "AnyEdge");
    camera->mSpecLevel = c.specLevel;
    IKUFeature* f = selectionFeature(KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION);
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, f, c.v), c.result);
    EXPECT_EQ(selectedName(), c.selected);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), c.refreshed);
  }
}

// 203 and 533 answer 1 of their own: a failed read answers its own result
// and sends nothing.
TEST_F(SignalSelections, OwnResultFeatures) {
  struct Case {
    KORVA_FeatureId id;
    const char* node;
    std::vector<std::string> entries;
    int v;
  } cases[] = {
      {KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, "TriggerActivation", {"StateHigh", "StateLow"}, 1},
      {KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS, "KuSequencerIO", {"SequencerOutput0", "SequencerOutput1"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // Each pass starts with entries[0] selected, so a refused write can be seen by the name not
    // changing.
    offer(c.node, c.entries, c.entries[0]);
    IKUFeature* f = selectionFeature(c.id);
    first(f)->setInt(c.v);
    {
      korvahost::FaultScope scope;
      // When the first host getter fails, its code becomes the answer and the node keeps
      // entries[0].
      korvahost::FaultInjection::failGet(1, KORVA_INVALID_PARAMETER);
      EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
    }
    EXPECT_EQ(selectedName(), c.entries[0]);
    EXPECT_EQ(write(c.id, f, c.v), KORVA_OK);
    EXPECT_EQ(selectedName(), c.entries[1]);
    // 9 has no entry, so the answer is KORVA_FAILED and the node keeps entries[1] from the write
    // before.
    EXPECT_EQ(write(c.id, f, 9), KORVA_FAILED);
    EXPECT_EQ(selectedName(), c.entries[1]);

    // Without the node: 1.
    offer("Other", {"A"});
    EXPECT_EQ(write(c.id, f, 9), KORVA_OK);
  }
}

// Refreshes whose node is missing or unusable, per feature.
TEST_F(SignalSelections, MissingAndUnusableNodes) {
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    // Each case comment gives the feature id, then what the refresh leaves.
    const char* node;  // offered unavailable; null: missing
    int value;         // 77: untouched
    std::vector<int> list;
    bool stateWritten;
    std::vector<bool> notices;
  } cases[] = {
      {"203 missing: -1 and empty", KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, nullptr, -1, {}, true, {}},
      {"203 unavailable: -1 and empty", KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, "TriggerActivation", -1, {}, true,
       {}},
      {"201 unavailable: empty, value kept", KORVA_FEATUREID_CAMERA_TRIGGERSOURCE, "TriggerSource", 77, {}, true,
       {}},
      {"225 unavailable: empty, value kept", KORVA_FEATUREID_CAMERA_FLASHACTIVATION, "FlashPolarity", 77, {}, true,
       {}},
      {"380 unavailable: untouched", KORVA_FEATUREID_CAMERA_PULSEDELAYTIMEBASE, "PulseDelayTimebase", 77, {99},
       false, {}},
      {"343 unavailable: state, enabled notified", KORVA_FEATUREID_CAMERA_LINESELECTOR, "LineSelector", 77, {99},
       true, {true}},
      {"343 missing: enabled false notified", KORVA_FEATUREID_CAMERA_LINESELECTOR, nullptr, 77, {99}, true, {false}},
      {"349 missing: notified true", KORVA_FEATUREID_CAMERA_LINESOURCE, nullptr, 77, {99}, true, {true}},
      {"533 missing: notified true", KORVA_FEATUREID_CAMERA_SEQUENCEROUTPUTS, nullptr, 77, {99}, true, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The entries hold one candidate name for each feature's value set. Whichever feature is
    // refreshed could map one of them, so the result depends only on the node being unavailable or
    // missing.
    offer(c.node ? c.node : "Other", {"Line0", "StateHigh", "highActiv", "InternClock"}, "Line0", false);
    // Notices are cleared so that notices(c.id) sees only this refresh.
    korvahost::EnableNotices::clear();
    IKUFeature* f = selectionFeature(c.id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), c.value);
    EXPECT_EQ(listOf(f), c.list);
    const KORVA_FeatureState s = stateOf(f);
    // Where no state is stored, the check falls back to the state the feature already held, which
    // is available and enabled.
    if (c.stateWritten)
      EXPECT_FALSE(s.available);
    else
      EXPECT_TRUE(s.available && s.enabled);
    EXPECT_EQ(notices(c.id), c.notices);
  }

  // The flash activation traces a write to a camera without its node.
  offer("Other", {"A"});
  IKUFeature* flash = selectionFeature(KORVA_FEATUREID_CAMERA_FLASHACTIVATION);
  // A write to a missing flash node still answers KORVA_OK but leaves an error trace.
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_FLASHACTIVATION, flash, 0), KORVA_OK);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_FLASHACTIVATION] failed."));
}

TEST_F(SignalSelections, Lines) {
  // Description order, whatever the entry node names.
  offer("LineSelector", {"Line2", "Line0", "Line1"}, "Line0");
  IKUFeature* selector = selectionFeature(KORVA_FEATUREID_CAMERA_LINESELECTOR);
  EXPECT_TRUE(camera->refresh_feature(selector, nullptr));
  EXPECT_EQ(listOf(selector), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(intOf(first(selector)), 0);
  EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_LINESELECTOR), std::vector<bool>{true});
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_LINESELECTOR, selector, 16), KORVA_FAILED);

  // The line mode: "Input" is 1, anything else 0, also an unreadable entry.
  for (const char* current : {"Input", "Output", ""}) {
    SCOPED_TRACE(current);
    // An empty current stores 99, an entry that cannot be read, and the refresh turns it into 0
    // just as it does for Output. The list is {1, 0} because Output comes first in the
    // description.
    offer("LineMode", {"Output", "Input"}, current);
    IKUFeature* mode = selectionFeature(KORVA_FEATUREID_CAMERA_LINEMODE);
    EXPECT_TRUE(camera->refresh_feature(mode, nullptr));
    EXPECT_EQ(intOf(first(mode)), std::string(current) == "Input" ? 1 : 0);
    EXPECT_EQ(listOf(mode), (std::vector<int>{1, 0}));
  }

  // "LineDelay" only for the pulse width timebase.
  offer("PulseWidthTimebase", {"InternClock", "LineDelay"});
  IKUFeature* width = selectionFeature(KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE);
  // 65 selects "LineDelay" on the pulse width timebase. The line delay timebase refuses it and
  // lists only InternClock's 64.
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_PULSEWIDTHTIMEBASE, width, 65), KORVA_OK);
  EXPECT_EQ(selectedName(), "LineDelay");
  offer("LineDelayTimebase", {"InternClock", "LineDelay"});
  IKUFeature* delay = selectionFeature(KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE);
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_LINEDELAYTIMEBASE, delay, 65), KORVA_FAILED);
  EXPECT_TRUE(camera->refresh_feature(delay, nullptr));
  EXPECT_EQ(listOf(delay), std::vector<int>{64});

  // The line activation's rising edge.
  offer("LineActivation", {"StateHigh", "RisingEdge"}, "RisingEdge");
  IKUFeature* activation = selectionFeature(KORVA_FEATUREID_CAMERA_LINEACTIVATION);
  // RisingEdge reads as 2 and StateHigh as 0, in description order.
  EXPECT_TRUE(camera->refresh_feature(activation, nullptr));
  EXPECT_EQ(intOf(first(activation)), 2);
  EXPECT_EQ(listOf(activation), (std::vector<int>{2, 0}));
}

// A name under the feature's node that has no entry map.
TEST_F(SignalSelections, NodeWithoutEntries) {
  // The node here is an integer, not an enumeration. The refresh still answers true and traces a
  // GenICam node error naming the numeric id and the node. What each feature then leaves in value,
  // list and notices depends on the feature.
  struct Case {
    const char* name;
    KORVA_FeatureId id;
    const char* node;
    int value;
    std::vector<int> list;
    std::vector<bool> notices;
  } cases[] = {
      {"line source: state, empty list, true", KORVA_FEATUREID_CAMERA_LINESOURCE, "LineSource", 77, {}, {true}},
      {"counter reset source: the same", KORVA_FEATUREID_CAMERA_COUNTERRESETSOURCE, "CounterResetSource", 77, {},
       {true}},
      {"line mode: value from the unreadable entry", KORVA_FEATUREID_CAMERA_LINEMODE, "LineMode", 0, {}, {true}},
      {"trigger activation: as unusable, -1", KORVA_FEATUREID_CAMERA_TRIGGERACTIVATION, "TriggerActivation", -1, {},
       {}},
      {"line potential: as unusable, untouched", KORVA_FEATUREID_CAMERA_LINEPOTENTIAL, "LinePotential", 77, {99},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    // The integer holds 1; only the line mode derives a value from it, and it gives 0.
    d.integer(c.node).value(1);
    onPort(d);
    korvahost::TraceSink::clear();
    korvahost::EnableNotices::clear();
    IKUFeature* f = selectionFeature(c.id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), c.value);
    EXPECT_EQ(listOf(f), c.list);
    EXPECT_EQ(notices(c.id), c.notices);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:" +
                                                     std::to_string(static_cast<int>(c.id)) + "] failed. GenICam Node[" +
                                                     c.node + "] Error: "));
  }
}

TEST_F(SignalSelections, TemperatureSensor) {
  // With its selector.
  offer("DeviceTemperatureSelector", {"Sensor0", "InHouse"}, "InHouse");
  IKUFeature* f = selectionFeature(KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 4);
  EXPECT_EQ(listOf(f), (std::vector<int>{4, 0}));
  EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR, f, 0), KORVA_OK);
  EXPECT_EQ(selectedName(), "Sensor0");

  // Without it: one reading gives the single sensor 0; an unavailable one
  // leaves the feature; none gives all flags false.  Every stored state is
  // notified with true.
  struct Case {
    const char* name;
    bool reading;
    bool available;
    int value;
    std::vector<int> list;
    std::vector<bool> notices;
  } cases[] = {
      {"only CurrentTemperature", true, true, 0, {0}, {true}},
      {"CurrentTemperature unavailable", true, false, 77, {99}, {}},
      {"neither", false, false, 77, {99}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d = gentest::DescriptionBuilder();
    if (c.reading) {
      // CurrentTemperature is a float node. With no selector, its presence decides what the
      // temperature feature shows.
      auto n = d.floating("CurrentTemperature");
      if (!c.available) n.available(false);
    } else {
      d.integer("Other");
    }
    onPort(d);
    korvahost::EnableNotices::clear();
    IKUFeature* t = selectionFeature(KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR);
    EXPECT_TRUE(camera->refresh_feature(t, nullptr));
    EXPECT_EQ(intOf(first(t)), c.value);
    EXPECT_EQ(listOf(t), c.list);
    EXPECT_EQ(notices(KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR), c.notices);
    if (!c.reading) {
      const KORVA_FeatureState s = stateOf(t);
      // With neither node, the stored state has implemented, available and locked all false.
      EXPECT_FALSE(s.implemented || s.available || s.locked);
    }
    // The write needs the selector: without it, the read's result.
    EXPECT_EQ(write(KORVA_FEATUREID_CAMERA_TEMPERATURESELECTOR, t, 4), KORVA_OK);
  }
}

}  // namespace
