// The sequencer features and the statistics: run mode codes, the lock while
// the sequencer is off, parameter sets and counters, the values of the
// current set, and the statistics reset and refresh, with the trigger
// device's counters read from device memory.
#include <cstring>
#include <string>
#include <vector>

#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

// The fixture adds two helpers: one reads the list a value offers, and one drops a node's cached
// value. Each test fills d and then puts it on the port with onPort.
class SequencerTest : public TranslationTest {
 protected:
  // listOf follows the value to its parameter list, then to that list's entries, and reads at most
  // 16 ints.
  static std::vector<int> listOf(IKUValue* v) {
    IKUValue* list = nullptr;
    IKUValue* entries = nullptr;
    v->getParameterList(&list);
    if (list) list->getListValue(&entries);
    std::vector<int> out(16, 0);
    int n = 16;
    if (entries) entries->getArrayInt(out.data(), &n);
    // n counts only when the entries exist. Without them the result is empty rather than 16 zeros.
    out.resize(entries ? static_cast<size_t>(n) : 0);
    return out;
  }
  // Dropping the node's cached value makes the next refresh read what poke32 put in the register,
  // not the earlier value.
  void fresh(const std::string& name) { camera->mGenICamParser->userNodemap.at(name).second->invalidateCache(); }
  // peek32 reads back the entry values 0 and 1 for these On/Off nodes.
  const std::vector<gentest::Entry> kOnOff{{"Off", 0}, {"On", 1}};
  gentest::DescriptionBuilder d;
};

// ---------------------------------------------------------------------------
// Start (334)

// The refresh sends the start state to the host whether or not the camera
// has the node; with the node it follows the node's entry.
TEST_F(SequencerTest, StartRefreshSendsItsEnabledState) {
  // Rows without the start node expect the refresh to hand back mSequencerStart unchanged. In rows
  // with the node, its entry overrides the copy in either direction.
  struct Row {
    const char* name;
    bool node;
    int entry;    // the node's entry, 1 "On", 0 "Off"
    bool before;  // mSequencerStart before the refresh
    bool after;
  } rows[] = {
      {"no node, started", false, 0, true, true},
      {"no node, stopped", false, 0, false, false},
      {"node On", true, 1, false, true},
      {"node Off", true, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a new camera and port, so neither the start flag nor notices from the row
    // before carry over.
    TearDown();
    SetUp();
    d = gentest::DescriptionBuilder();
    if (r.node) d.enumeration("KuSequencerStart", kOnOff).value(r.entry);
    // In the rows without the start node, Other is the only node in the description.
    d.integer("Other");
    onPort(d);
    IKUFeature* f = built(KORVA_FEATUREID_CAMERA_SEQUENCERSTART);
    // The copy is set after the feature is built, so in the no-node rows the refresh is what has
    // to keep it.
    camera->mSequencerStart = r.before;
    // Clearing first means the check below counts only this refresh's notices: exactly one for
    // this feature, carrying the expected state.
    korvahost::EnableNotices::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(boolOf(first(f)), r.after);
    EXPECT_EQ(camera->mSequencerStart, r.after);
    std::vector<bool> notices;
    for (const auto& n : korvahost::EnableNotices::list())
      if (n.id == KORVA_FEATUREID_CAMERA_SEQUENCERSTART) notices.push_back(n.enabled);
    EXPECT_EQ(notices, std::vector<bool>{r.after});
    if (r.node) {
      // The start state is read from the camera on every refresh, never cached.
      nodes->poke32(d.address("KuSequencerStart"), r.entry ? 0 : 1);
      // No fresh call comes between the poke and the refresh, yet the flipped entry shows. For
      // example, the "node On" row now reads false.
      EXPECT_TRUE(camera->refresh_feature(f, nullptr));
      EXPECT_EQ(boolOf(first(f)), !r.after);
    }
  }
}

// ---------------------------------------------------------------------------
// Run mode (335)

TEST_F(SequencerTest, RunModeCodes) {
  d.enumeration("KuSequencerRunOnce", kOnOff);
  d.enumeration("KuSequencerFreeRun", {{"Off", 0}, {"On", 1}, {"Other", 2}});
  onPort(d);
  camera->mSequencerEnabled = true;  // else the refresh stores it locked
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE);
  struct Row {
    int code;
    uint32_t once, freeRun;
  };
  // Each code maps to a RunOnce and FreeRun pair: 1 gives (1,0), 2 gives (1,1), 3 gives (0,0) and
  // 4 gives (0,1).
  for (const Row& row : {Row{1, 1, 0}, Row{2, 1, 1}, Row{3, 0, 0}, Row{4, 0, 1}}) {
    first(f)->setInt(row.code);
    EXPECT_EQ(camera->process_feature(f), KORVA_OK) << row.code;
    EXPECT_EQ(nodes->peek32(d.address("KuSequencerRunOnce")), row.once) << row.code;
    EXPECT_EQ(nodes->peek32(d.address("KuSequencerFreeRun")), row.freeRun) << row.code;
    // The host value is cleared before the refresh, so the code it shows has to come from the two
    // nodes.
    first(f)->setInt(0);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(intOf(first(f)), row.code);
  }
  // The list of codes is offered in the order 2, 1, 4, 3, not in numeric order.
  EXPECT_EQ(listOf(first(f)), (std::vector<int>{2, 1, 4, 3}));
  // A pair that matches no row reports 2.
  nodes->poke32(d.address("KuSequencerFreeRun"), 2);
  // After the last row RunOnce is 0, and the poke makes FreeRun 2, so the pair is (0,2). The cache
  // is dropped so the refresh reads that pair.
  fresh("KuSequencerFreeRun");
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 2);
}

// With only RunOnce present, the write of code 2 still sets it and answers OK. The refresh then
// reports -1 and clears every state flag, including the lock.
TEST_F(SequencerTest, RunModeWithoutFreeRun) {
  d.enumeration("KuSequencerRunOnce", kOnOff);
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE);
  first(f)->setInt(2);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerRunOnce")), 1u);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), -1);
  const KORVA_FeatureState s = stateOf(f);
  EXPECT_FALSE(s.implemented || s.available || s.locked || s.enabled);
}

// ---------------------------------------------------------------------------
// The lock: run mode, parameter sets and counters follow the switch

TEST_F(SequencerTest, LockedWhileTheSequencerIsOff) {
  // KuSequencerEnable has no value set, and the first refresh reads it as off.
  d.enumeration("KuSequencerEnable", kOnOff);
  d.enumeration("KuSequencerRunOnce", kOnOff);
  d.enumeration("KuSequencerFreeRun", kOnOff);
  d.integer("KuSequencerSetSelector", {0, 15, 1});
  d.integer("KuSequencerLoops", {0, 100, 1});
  d.integer("KuSequencerSetRepeats", {0, 100, 1});
  d.integer("KuSequencerFramesPerTrigger", {1, 100, 1}).value(1);
  onPort(d);
  IKUFeature* enable = built(KORVA_FEATUREID_CAMERA_SEQUENCERENABLE);
  // These four features take their lock from mSequencerEnabled, which only the enable refresh
  // sets.
  const KORVA_FeatureId locked[] = {KORVA_FEATUREID_CAMERA_SEQUENCERRUNMODE,
                                    KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET,
                                    KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET,
                                    KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS};
  // The enable refresh has to run first, because the later refreshes read the flag it stores.
  EXPECT_TRUE(camera->refresh_feature(enable, nullptr));
  EXPECT_FALSE(camera->mSequencerEnabled);
  for (KORVA_FeatureId id : locked) {
    IKUFeature* f = built(id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr)) << id;
    EXPECT_TRUE(stateOf(f).locked) << id;
  }
  first(enable)->setBool(true);
  EXPECT_EQ(camera->process_feature(enable), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerEnable")), 1u);
  camera->mSequencerEnabled = false;  // the refresh brings it back from the node
  EXPECT_TRUE(camera->refresh_feature(enable, nullptr));
  EXPECT_TRUE(camera->mSequencerEnabled);
  EXPECT_TRUE(stateOf(enable).enabled);
  // Once the enable node is On and its refresh has run, the same four features refresh unlocked.
  for (KORVA_FeatureId id : locked) {
    IKUFeature* f = built(id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr)) << id;
    EXPECT_FALSE(stateOf(f).locked) << id;
  }
}

// ---------------------------------------------------------------------------
// Parameter sets (336, 337) and counters (338)

TEST_F(SequencerTest, AddAndResetParameterSets) {
  // The selector starts at 2, and the start node is On so the reset below has something to turn
  // off.
  d.integer("KuSequencerSetSelector", {0, 15, 1}).value(2);
  d.enumeration("KuSequencerStart", kOnOff).value(1);
  onPort(d);
  camera->mSequencerEnabled = true;
  IKUFeature* add = built(KORVA_FEATUREID_CAMERA_SEQUENCERADDPARAMETERSET);
  // An add of 1 moves the selector one set on, from 2 to 3. The add of 0 that follows leaves it at
  // 3.
  first(add)->setInt(1);
  EXPECT_EQ(camera->process_feature(add), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerSetSelector")), 3u);
  first(add)->setInt(0);
  EXPECT_EQ(camera->process_feature(add), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerSetSelector")), 3u);

  // One set beyond the last stored one.
  nodes->poke32(d.address("KuSequencerSetSelector"), 15);
  // The selector's range ends at 15, yet the refresh shows 15 with both the maximum and the next
  // value at 16.
  fresh("KuSequencerSetSelector");
  EXPECT_TRUE(camera->refresh_feature(add, nullptr));
  IKUValue* number = nth(add, 1);
  EXPECT_EQ(intOf(number), 15);
  EXPECT_EQ(intOf(number->getMax()), 16);
  EXPECT_EQ(intOf(number->getNextData()), 16);
  // The maximum + 1 is itself refused by the node.
  first(add)->setInt(1);
  EXPECT_EQ(camera->process_feature(add), KORVA_FAILED);

  IKUFeature* reset = built(KORVA_FEATUREID_CAMERA_SEQUENCERRESETPARAMETERSET);
  first(reset)->setInt(1);
  // The reset writes 0 to both the start node and the selector, but mSequencerStart stays true.
  // Presetting it to true makes that visible.
  camera->mSequencerStart = true;
  EXPECT_EQ(camera->process_feature(reset), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerStart")), 0u);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerSetSelector")), 0u);
  EXPECT_TRUE(camera->mSequencerStart);
}

// The three values go to Loops, SetRepeats and FramesPerTrigger in that order, so 12 lands in
// FramesPerTrigger.
TEST_F(SequencerTest, CountersStopAtAFailedRead) {
  d.integer("KuSequencerLoops", {0, 100, 1}).value(5);
  d.integer("KuSequencerSetRepeats", {0, 100, 1}).value(6);
  d.integer("KuSequencerFramesPerTrigger", {1, 100, 1}).value(7);
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_SEQUENCERCOUNTERS);
  for (int i = 0; i < 3; ++i) nth(f, i)->setInt(10 + i);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("KuSequencerFramesPerTrigger")), 12u);

  for (int i = 0; i < 3; ++i) nth(f, i)->setInt(20 + i);
  // Clearing the log makes writes() count only what the failing call sends.
  nodes->port.clear();
  {
    korvahost::FaultScope scope;
    // The second get fails, so the call answers KORVA_NOT_SUPPORTED and writes no counter at all,
    // not even the one read before the failure.
    korvahost::FaultInjection::failGet(2, KORVA_NOT_SUPPORTED);
    EXPECT_EQ(camera->process_feature(f), KORVA_NOT_SUPPORTED);
  }
  EXPECT_EQ(nodes->port.writes(), 0u);

  // The refresh still shows 12 from the first write, with the node's minimum of 1.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(nth(f, 2)), 12);
  EXPECT_EQ(intOf(nth(f, 2)->getMin()), 1);
}

// Exposure is written as an int into a Float node and comes back with its next value one above it.
// PWM has no node, so its write answers OK and its refresh marks it neither implemented nor
// locked.
TEST_F(SequencerTest, ValuesOfTheCurrentSet) {
  d.floating("KuSequencerGain", {0.0, 24.0}).valueDouble(3.0);
  d.floating("KuSequencerExposure", {10.0, 1e6}).valueDouble(100.0);
  onPort(d);
  IKUFeature* gain = built(KORVA_FEATUREID_CAMERA_SEQUENCERGAIN);
  IKUFeature* exposure = built(KORVA_FEATUREID_CAMERA_SEQUENCEREXPOSURE);
  IKUFeature* pwm = built(KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE);
  first(gain)->setFloat(4.5f);
  EXPECT_EQ(camera->process_feature(gain), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("KuSequencerGain")), 4.5);
  first(exposure)->setInt(2000);
  EXPECT_EQ(camera->process_feature(exposure), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("KuSequencerExposure")), 2000.0);
  EXPECT_TRUE(camera->refresh_feature(exposure, nullptr));
  EXPECT_EQ(intOf(first(exposure)), 2000);
  EXPECT_EQ(intOf(first(exposure)->getNextData()), 2001);
  first(pwm)->setFloat(50.0f);
  EXPECT_EQ(camera->process_feature(pwm), KORVA_OK);  // no node: the read's result
  EXPECT_TRUE(camera->refresh_feature(pwm, nullptr));
  EXPECT_FALSE(stateOf(pwm).implemented || stateOf(pwm).locked);
}

// Gain and PWM duty cycle of the current set refresh in the ranged float form:
// next and previous one hundredth away, formed in double precision, held
// within the limits, then narrowed.
TEST_F(SequencerTest, GainAndDutyCycleRefreshWithNextAndPrevious) {
  // Worked rows: 23.995 + 0.01 = 24.005 is over the maximum 24, so next is held at 24. 0.004 -
  // 0.01 = -0.006 is below 0, so previous is held at 0. At 100, next stays at the maximum 100.
  struct Row {
    const char* name;
    KORVA_FeatureId id;
    const char* node;
    double value, min, max;
    float next, previous;
  } rows[] = {
      {"gain inside its range", KORVA_FEATUREID_CAMERA_SEQUENCERGAIN, "KuSequencerGain", 3.0, 0.0, 24.0,
       static_cast<float>(3.01), static_cast<float>(2.99)},
      {"gain just below its maximum", KORVA_FEATUREID_CAMERA_SEQUENCERGAIN, "KuSequencerGain", 23.995, 0.0, 24.0,
       24.0f, static_cast<float>(23.985)},
      {"duty cycle just above its minimum", KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE, "KuSequencerPWMDutycycle",
       0.004, 0.0, 100.0, static_cast<float>(0.014), 0.0f},
      {"duty cycle at its maximum", KORVA_FEATUREID_CAMERA_SEQUENCERPWMDUTYCYCLE, "KuSequencerPWMDutycycle", 100.0,
       0.0, 100.0, 100.0f, static_cast<float>(99.99)},
  };
  // Each row rebuilds the camera and description, so only this row's node is on the port.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    d = gentest::DescriptionBuilder();
    d.floating(r.node, {r.min, r.max}).valueDouble(r.value);
    onPort(d);
    IKUFeature* f = built(r.id);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    IKUValue* v = first(f);
    // The comparisons are exact, because the value and both limits are narrowed from the same
    // doubles the node holds.
    EXPECT_EQ(floatOf(v), static_cast<float>(r.value));
    EXPECT_EQ(floatOf(v->getMin()), static_cast<float>(r.min));
    EXPECT_EQ(floatOf(v->getMax()), static_cast<float>(r.max));
    EXPECT_EQ(floatOf(v->getNextData()), r.next);
    EXPECT_EQ(floatOf(v->getPrevData()), r.previous);
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_TRUE(s.implemented && s.available && !s.locked && s.enabled);
  }
}

// ---------------------------------------------------------------------------
// Statistics (332)

class Statistics : public SequencerTest {
 protected:
  // Callers add their nodes to d before calling this. The counters are preset to 100 to 131, so
  // any zeroing or overwrite shows.
  IKUFeature* feature() {
    onPort(d);
    for (int i = 0; i < 32; ++i) camera->mStatistics[i] = 100 + i;
    return built(KORVA_FEATUREID_CAMERA_STATISTIC);
  }
  // The second value's int array is read into 64 slots and trimmed to the count reported back in
  // n.
  static std::vector<int> arrayOf(IKUFeature* f) {
    std::vector<int> v(64, -1);
    int n = 64;
    nth(f, 1)->getArrayInt(v.data(), &n);
    v.resize(static_cast<size_t>(n));
    return v;
  }
};

// A reset of 0 leaves the counters, with entry 5 still 105, and traces success. A reset of 1
// zeroes all 32 and sends TrackAndTraceReset once.
TEST_F(Statistics, ResetWith1ZeroesTheCounters) {
  d.command("TrackAndTraceReset");
  IKUFeature* f = feature();
  first(f)->setInt(0);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(camera->mStatistics[5], 105);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_INFO,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_STATISTIC] successful."));
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(camera->mStatistics[i], 0) << i;
  EXPECT_EQ(nodes->port.writesAt(d.address("TrackAndTraceReset")), 1u);
  // Its error is not reported.
  nodes->port.failWriteAt(d.address("TrackAndTraceReset"));
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);

  // After the reset, the refresh hands over a first value of 0 and 32 zero counters.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 0);
  EXPECT_EQ(arrayOf(f), std::vector<int>(32, 0));
}

// Each pass injects the fault inside its own FaultScope. Failing the first or the second get
// answers KORVA_ERROR, and the counters stay untouched.
TEST_F(Statistics, AFailedReadAnswersItsResultAndZeroesNothing) {
  IKUFeature* f = feature();
  first(f)->setInt(1);
  for (int nth : {1, 2}) {
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(nth, KORVA_ERROR);
    EXPECT_EQ(camera->process_feature(f), KORVA_ERROR) << nth;
    EXPECT_EQ(camera->mStatistics[3], 103) << nth;
  }
  // A host array larger than the 32 counters does not fit.
  const std::vector<int> forty(40, 7);
  // A 40-entry array is more than the 32 counters, so the call answers KORVA_INVALID_SIZE and
  // zeroes nothing.
  nth(f, 1)->setArrayInt(forty.data(), 40);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_SIZE);
  EXPECT_EQ(camera->mStatistics[3], 103);
  // The refresh hands over the 32 counters.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  const std::vector<int> a = arrayOf(f);
  ASSERT_EQ(a.size(), 32u);
  // The last counter still holds its preset 100 + 31 = 131.
  EXPECT_EQ(a[31], 131);
}

// The fixture sets the recorder's version to TRIGGER_DEVICE, and these tests expect the counters
// to be read from device memory.
class TriggerDevice : public Statistics {
 protected:
  void SetUp() override {
    Statistics::SetUp();
    std::strcpy(recorder.version, "TRIGGER_DEVICE");
  }
  // The words are 32-bit and recorder.mem is indexed by byte address, so word i sits at address +
  // 4 * i and holds 1000 + i.
  void words(uint32_t address, int n) {
    for (int i = 0; i < n; ++i) recorder.mem[static_cast<int>(address) + 4 * i] = 1000 + i;
  }
};

// The 32 line counters come back rotated by eight: entry 0 holds word 8 (1008), and entry 24 holds
// word 0 (1000).
TEST_F(TriggerDevice, LineCountersRotatedByEightThroughAValueLink) {
  d.integer("ActionCommandLineCounterInput1");
  IKUFeature* f = feature();
  words(d.address("ActionCommandLineCounterInput1"), 32);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  std::vector<int> expected;
  for (int i = 0; i < 32; ++i) expected.push_back(1000 + (i + 8) % 32);
  EXPECT_EQ(arrayOf(f), expected);
}

// The send counters are 24 words taken in order without rotation, so the array holds 24 entries,
// 1000 to 1023.
TEST_F(TriggerDevice, SendCountersAsRead) {
  d.integer("ActionCommandSendCounterInput1");
  IKUFeature* f = feature();
  words(d.address("ActionCommandSendCounterInput1"), 24);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  std::vector<int> expected;
  for (int i = 0; i < 24; ++i) expected.push_back(1000 + i);
  EXPECT_EQ(arrayOf(f), expected);
}

// A counter without a register address is not read: the array goes back
// as it was read, and the error of a link read is the frame's failure trace.
TEST_F(TriggerDevice, UnusableCountersLeaveTheArray) {
  // Each row makes the line counter unusable in a different way: a formula with no register behind
  // it, a ring of value links, or a read that returns only 10 of the 32 words.
  struct Row {
    const char* name;
    const char* xml;    // the counter node and what it links to
    int shortRead;      // words a read at the register delivers, 0: all
    const char* trace;  // the failure trace, null: none
  };
  const Row rows[] = {
      {"unresolved address: the last link has no value link",
       "<Integer Name=\"ActionCommandLineCounterInput1\"><pValue>Knife</pValue></Integer>\n"
       "<IntSwissKnife Name=\"Knife\"><Formula>5</Formula></IntSwissKnife>\n",
       0,
       "CGigeCamera[SN SN1234]::refresh_feature[ID:332] failed. GenICam Error: #Methode not supproted for this "
       "Node!"},
      {"ring of links",
       "<Integer Name=\"ActionCommandLineCounterInput1\"><pValue>RingB</pValue></Integer>\n"
       "<Integer Name=\"RingB\"><pValue>ActionCommandLineCounterInput1</pValue></Integer>\n",
       0, nullptr},
      {"short read", nullptr, 10, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    // The recorder is replaced before SetUp, so short reads and the readMemory count from the row
    // before do not carry over.
    recorder = RecordingDevice();
    SetUp();
    d = gentest::DescriptionBuilder();
    if (row.xml)
      d.custom("ActionCommandLineCounterInput1", 4, [&](uint32_t) { return std::string(row.xml); });
    else
      d.integer("ActionCommandLineCounterInput1");
    IKUFeature* f = feature();
    const uint32_t address = d.address("ActionCommandLineCounterInput1");
    words(address, 32);
    if (row.shortRead) recorder.shortReadAt[static_cast<int>(address)] = row.shortRead;
    // The array is preset to 32 threes, which are easy to tell apart from the words that start at
    // 1000.
    const std::vector<int> before(32, 3);
    nth(f, 1)->setArrayInt(before.data(), 32);
    korvahost::TraceSink::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(arrayOf(f), before);
    // Only the short-read row reaches a register address and reads memory once; the link rows
    // resolve no address.
    EXPECT_EQ(recorder.count("readMemory"), row.shortRead ? 1u : 0u);
    // Only the formula row traces a failure; the ring of links ends without an error trace.
    if (row.trace)
      EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, row.trace));
    else
      EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
  }
}

}  // namespace
