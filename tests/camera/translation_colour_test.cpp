// Colour, temperature, HDR and the correction tables: white balance through
// its selector, the one-shot window, the write-protected temperature, the
// HDR selector and value, and the walks over tables whose value register
// follows an index node (through pAddress: the node map has no pIndex).
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

// Shared by the colour tests: d collects the description before onPort installs it, and written()
// reads the port's write log back by node name.
class ColourTest : public TranslationTest {
 protected:
  // The successful writes by node name: 4-byte registers as ints, 8-byte
  // ones as doubles.
  std::vector<std::pair<std::string, double>> written(std::initializer_list<const char*> names) const {
    // Each write's bytes are assembled big-endian. A 4-byte write is read as a signed int (00 00
    // 00 02 gives 2), an 8-byte write as the bits of a double. An address matching none of the
    // given names is reported as "?".
    std::vector<std::pair<std::string, double>> out;
    for (const auto& w : nodes->port.written) {
      std::string name = "?";
      for (const char* n : names)
        if (d.address(n) == static_cast<uint32_t>(w.first)) name = n;
      uint64_t bits = 0;
      for (unsigned char b : w.second) bits = (bits << 8) | b;
      double v = static_cast<double>(static_cast<int32_t>(bits));
      if (w.second.size() == 8) std::memcpy(&v, &bits, sizeof v);
      out.push_back({name, v});
    }
    return out;
  }
  // Defines a table whose value register at entry i lies four bytes per entry past its base,
  // placed by the index node.
  void followingIndex(const std::string& name, const std::string& index, uint32_t entries, bool boolean = false) {
    camtest::followingIndex(d, name, index, entries, boolean);
  }
  // entryAt("LUTValue", 5) is the value register's base address plus 20.
  uint32_t entryAt(const std::string& name, int i) const { return d.address(name) + 4u * static_cast<uint32_t>(i); }
  gentest::DescriptionBuilder d;
};

// ---------------------------------------------------------------------------
// White balance (261, 262)

class WhiteBalance : public ColourTest {
 protected:
  // The selector starts at entry 0 (All), and the gain node has the range 0 to 16 with a value of
  // 2.0.
  IKUFeature* withGain(const char* gain, std::vector<gentest::Entry> colours) {
    d.enumeration("GainSelector", colours).value(0);
    d.floating(gain, {0.0, 16.0}).valueDouble(2.0);
    onPort(d);
    return built(KORVA_FEATUREID_CAMERA_WHITEBALANCE);
  }
  const std::vector<gentest::Entry> kAll{{"All", 0}, {"Red", 1}, {"Green", 2}, {"Blue", 3}};
};

// With white balance off, the camera selects Red, Green and Blue in turn (1, 2, 3) and writes a
// gain of 1.0 after each. It skips All and ignores the host's gain of 3.0.
TEST_F(WhiteBalance, OffWritesOneToEachColourInOrder) {
  IKUFeature* f = withGain("Gain", kAll);
  nth(f, 0)->setBool(false);
  nth(f, 1)->setFloat(3.0f);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  const std::vector<std::pair<std::string, double>> expected{{"GainSelector", 1}, {"Gain", 1.0},
                                                             {"GainSelector", 2}, {"Gain", 1.0},
                                                             {"GainSelector", 3}, {"Gain", 1.0}};
  EXPECT_EQ(written({"GainSelector", "Gain"}), expected);
  EXPECT_FALSE(camera->mWhiteBalanceEnabled);
}

// Both Gain and GainFactor exist, and every write goes to GainFactor. Items 1 to 3 carry the red,
// green and blue gains, in the order of the selector codes 1 to 3.
TEST_F(WhiteBalance, OnWritesTheGainsOnGainFactor) {
  d.floating("Gain");  // GainFactor comes first
  IKUFeature* f = withGain("GainFactor", kAll);
  nth(f, 0)->setBool(true);
  nth(f, 1)->setFloat(1.5f);
  nth(f, 2)->setFloat(1.0f);
  nth(f, 3)->setFloat(2.0f);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  const std::vector<std::pair<std::string, double>> expected{{"GainSelector", 1}, {"GainFactor", 1.5},
                                                             {"GainSelector", 2}, {"GainFactor", 1.0},
                                                             {"GainSelector", 3}, {"GainFactor", 2.0}};
  EXPECT_EQ(written({"GainSelector", "GainFactor"}), expected);
  EXPECT_TRUE(camera->mWhiteBalanceEnabled);

  // The refresh leaves the selector on Blue.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  // The refresh reads each colour by selecting it, so the selector is left on the last one read,
  // Blue, and item 3 shows Blue's gain of 2.0 with the node's maximum of 16.
  EXPECT_EQ(nodes->peek32(d.address("GainSelector")), 3u);
  EXPECT_TRUE(boolOf(nth(f, 0)));
  EXPECT_TRUE(stateOf(f).enabled);
  EXPECT_EQ(floatOf(nth(f, 3)), 2.0f);
  EXPECT_EQ(floatOf(nth(f, 3)->getMax()), 16.0f);
}

TEST_F(WhiteBalance, ARefusedSelectorStopsBeforeAGainLandsOnTheWrongColour) {
  // No "Green" entry: selecting it fails.
  IKUFeature* f = withGain("Gain", {{"All", 0}, {"Red", 1}, {"Blue", 3}});
  nth(f, 0)->setBool(true);
  nth(f, 1)->setFloat(1.5f);
  nth(f, 2)->setFloat(3.0f);
  nth(f, 3)->setFloat(2.0f);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  const std::vector<std::pair<std::string, double>> expected{{"GainSelector", 1}, {"Gain", 1.5}};
  EXPECT_EQ(written({"GainSelector", "Gain"}), expected);
}

// Without GainSelector the write answers KORVA_NOT_AVAILABLE and the refresh fails, even though a
// Gain node exists.
TEST_F(WhiteBalance, WithoutSelectorOrGain) {
  d.floating("Gain");
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_WHITEBALANCE);
  nth(f, 0)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_AVAILABLE);
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
}

// With a width of 640, a height of 480 and offsets 8 and 4, the refresh gives item 0 the value 1.
// Items 1 and 2 get maxima of 647 and 483 (size + offset − 1), item 3 gets 648 with a minimum of
// 1, and item 4 gets 484, which is also its maximum. Executing writes the WhiteBalance command
// once, and a refused write answers KORVA_FAILED.
TEST_F(ColourTest, OneShotWindowAndExecute) {
  d.command("WhiteBalance");
  onPort(d);
  camera->mWidth = 640;
  camera->mHeight = 480;
  camera->mOffsetX = 8;
  camera->mOffsetY = 4;
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_DOWHITEBALANCE);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(nth(f, 0)), 1);
  EXPECT_EQ(intOf(nth(f, 1)->getMax()), 647);
  EXPECT_EQ(intOf(nth(f, 2)->getMax()), 483);
  EXPECT_EQ(intOf(nth(f, 3)), 648);
  EXPECT_EQ(intOf(nth(f, 3)->getMin()), 1);
  EXPECT_EQ(intOf(nth(f, 4)), 484);
  EXPECT_EQ(intOf(nth(f, 4)->getMax()), 484);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->port.writesAt(d.address("WhiteBalance")), 1u);
  nodes->port.failWriteAt(d.address("WhiteBalance"));
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
}

// Without the WhiteBalance node, the write answers KORVA_NOT_AVAILABLE, while the refresh succeeds
// and marks the feature locked and not implemented.
TEST_F(ColourTest, OneShotWithoutItsNode) {
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_DOWHITEBALANCE);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_AVAILABLE);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(stateOf(f).locked);
  EXPECT_FALSE(stateOf(f).implemented);
}

// ---------------------------------------------------------------------------
// Temperature (275), HDR (405, 404)

TEST_F(ColourTest, TemperatureIsWriteProtected) {
  // The temperature write is refused with a traced error before any port write. The refresh still
  // reads 42.5 and the node's maximum of 120.
  d.floating("DeviceTemperature", {-40.0, 120.0}).valueDouble(42.5);
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature["
                                               "KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR] failed - Register write "
                                               "protected."));
  EXPECT_EQ(nodes->port.writes(), 0u);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(floatOf(first(f)), 42.5f);
  EXPECT_EQ(floatOf(first(f)->getMax()), 120.0f);
}

// The selector starts at -1, and a value write without a selected parameter answers
// KORVA_INVALID_PARAMETER.
TEST_F(ColourTest, HdrSelectorAndValue) {
  d.floating("HDRExposure", {0.0, 100.0}).valueDouble(10.0);
  onPort(d);
  IKUFeature* selector = built(KORVA_FEATUREID_CAMERA_HDRPARAMETERSELECTOR);
  IKUFeature* value = built(KORVA_FEATUREID_CAMERA_HDRPARAMETERVALUE);
  ASSERT_EQ(camera->mHDRParameterSelector, -1);
  first(value)->setFloat(20.0f);
  EXPECT_EQ(camera->process_feature(value), KORVA_INVALID_PARAMETER);

  // Potential has no node here: -2, the selector is kept.
  first(selector)->setInt(1);
  EXPECT_EQ(camera->process_feature(selector), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(camera->mHDRParameterSelector, -1);

  // The refresh moves the selector to the first parameter offered.
  EXPECT_TRUE(camera->refresh_feature(selector, nullptr));
  EXPECT_EQ(camera->mHDRParameterSelector, 0);
  EXPECT_EQ(intOf(first(selector)), 0);
  IKUValue* list = nullptr;
  IKUValue* entries = nullptr;
  first(selector)->getParameterList(&list);
  ASSERT_TRUE(list);
  list->getListValue(&entries);
  ASSERT_TRUE(entries);
  int codes[4] = {-1, -1, -1, -1};
  int n = 4;
  entries->getArrayInt(codes, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(codes[0], 0);

  // With selector 0, the value write sets HDRExposure to the host's 20.0.
  EXPECT_EQ(camera->process_feature(value), KORVA_OK);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("HDRExposure")), 20.0);

  // Any other value is stored; the value feature then refuses it.
  first(selector)->setInt(7);
  EXPECT_EQ(camera->process_feature(selector), KORVA_OK);
  EXPECT_EQ(camera->mHDRParameterSelector, 7);
  EXPECT_EQ(camera->process_feature(value), KORVA_INVALID_PARAMETER);
  EXPECT_TRUE(camera->refresh_feature(value, nullptr));
  EXPECT_FALSE(stateOf(value).implemented || stateOf(value).locked);
}

// ---------------------------------------------------------------------------
// Look-up table (361)

class Lut : public ColourTest {
 protected:
  // The index node's minimum, maximum and increment, passed straight to the builder.
  struct IntRangeArgs {
    long min, max, inc;
  };
  // LUTValue has 300 entries following LUTIndex, preloaded with 3 × i, so every gathered value
  // shows which entry it came from.
  IKUFeature* table(IntRangeArgs r, int current) {
    d.integer("LUTIndex", {r.min, r.max, r.inc}).value(current);
    followingIndex("LUTValue", "LUTIndex", 300);
    onPort(d);
    for (int i = 0; i < 300; ++i) nodes->poke32(entryAt("LUTValue", i), static_cast<uint32_t>(3 * i));
    return built(KORVA_FEATUREID_CAMERA_LUTVALUE);
  }
  // The buffer of 70000 entries preset to -1 is cut to the count the getter returns.
  std::vector<int> values(IKUFeature* f) {
    std::vector<int> v(70000, -1);
    int n = static_cast<int>(v.size());
    first(f)->getLargeArrayInt(v.data(), &n);
    v.resize(static_cast<size_t>(n));
    return v;
  }
};

// Indices 0 to 255 gather 0, 3, …, 765. The index register is put back to its starting value of
// 17, and the index item shows 17 with a maximum of 255 and neighbours 18 and 16.
TEST_F(Lut, RefreshWalksEveryIndexAndPutsItBack) {
  IKUFeature* f = table({0, 255, 1}, 17);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  const std::vector<int> v = values(f);
  ASSERT_EQ(v.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], 3 * i) << i;
  EXPECT_EQ(nodes->peek32(d.address("LUTIndex")), 17u);
  IKUValue* index = nth(f, 1);
  EXPECT_EQ(intOf(index), 17);
  EXPECT_EQ(intOf(index->getMax()), 255);
  EXPECT_EQ(intOf(index->getNextData()), 18);
  EXPECT_EQ(intOf(index->getPrevData()), 16);
  EXPECT_TRUE(stateOf(f).enabled);
}

// The range 10 to 19 with step 4 reads indices 10, 14 and 18, giving 30, 42 and 54. These land at
// offsets 0, 4 and 8 of a 10-entry array (max − min + 1), with zeros in between.
TEST_F(Lut, RefreshWithAStepGathersEveryStepAndZeroFills) {
  IKUFeature* f = table({10, 19, 4}, 10);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(values(f), (std::vector<int>{30, 0, 0, 0, 42, 0, 0, 0, 54, 0}));
}

// Each case is an index range the refresh refuses: a zero step, a maximum below the minimum, or 0
// to 65536, which is 65537 entries.
struct BadRange {
  const char* name;
  long min, max, inc;
};

class LutBadRange : public Lut, public ::testing::WithParamInterface<BadRange> {};

// A refused range writes nothing, keeps the host's earlier array {5, 6} and traces "index range".
TEST_P(LutBadRange, WritesNothing) {
  const BadRange& row = GetParam();
  IKUFeature* f = table({row.min, row.max, row.inc}, static_cast<int>(row.min));
  first(f)->setLargeArrayInt(std::vector<int>{5, 6}.data(), 2);
  nodes->port.clear();
  EXPECT_FALSE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(nodes->port.writes(), 0u);
  EXPECT_EQ(values(f), (std::vector<int>{5, 6}));
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature["
                                               "KORVA_FEATUREID_CAMERA_LUTVALUE] failed - index range"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LutBadRange,
                         ::testing::Values(BadRange{"IncrementZero", 0, 255, 0},
                                           BadRange{"MaximumBelowMinimum", 10, 5, 1},
                                           BadRange{"MoreThan65536Entries", 0, 65536, 1}),
                         [](const ::testing::TestParamInfo<BadRange>& i) { return std::string(i.param.name); });

// The most entries a refresh gathers: 65536 are walked (65537 are refused
// above).
TEST_F(Lut, RefreshGathersUpToTheEntryCap) {
  // LUTValue here is a plain integer, so every index reads 5. 65536 entries are gathered, and the
  // index is written 65537 times, the last write restoring 7.
  d.integer("LUTIndex", {0, 65535, 1}).value(7);
  d.integer("LUTValue").value(5);
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_LUTVALUE);
  nodes->port.clear();
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  const std::vector<int> v = values(f);
  ASSERT_EQ(v.size(), 65536u);
  EXPECT_EQ(v.back(), 5);
  EXPECT_EQ(nodes->port.writesAt(d.address("LUTIndex")), 65537u);  // every entry, then back to 7
  EXPECT_EQ(nodes->peek32(d.address("LUTIndex")), 7u);
  EXPECT_EQ(intOf(nth(f, 1)->getMax()), 65535);
}

// A read that runs into a limit of the node map ends the walk at its entry,
// with the limit's error traced; the entries gathered so far are handed over
// and the index is put back.  A read the device refuses ends nothing.
TEST_F(Lut, RefreshStopsAtALimitAndPassesOverARefusal) {
  // The read at entry 3 fails with the row's error text. A refusal puts 0 at entry 3 and reads all
  // 10 entries. A budget or link-depth limit stops after 4 reads and zero-fills the rest. Every
  // row restores the index to 4 and traces the error under Node[LUTIndex].
  struct Row {
    const char* name;
    const char* error;  // what the read at entry 3 answers
    size_t reads;       // reads of the table's entries
    std::vector<int> values;
  } rows[] = {
      {"refused", eCamAccessError, 10, {0, 3, 6, 0, 12, 15, 18, 21, 24, 27}},
      {"operation budget", eAccessBudget, 4, {0, 3, 6, 0, 0, 0, 0, 0, 0, 0}},
      {"link depth", eLinkDepth, 4, {0, 3, 6, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a new fixture and an empty builder, because table() adds its nodes to d.
    TearDown();
    SetUp();
    d = gentest::DescriptionBuilder();
    IKUFeature* f = table({0, 9, 1}, 4);
    nodes->port.readError = row.error;
    nodes->port.failReadAt(entryAt("LUTValue", 3));
    nodes->port.clear();
    korvahost::TraceSink::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    EXPECT_EQ(values(f), row.values);
    size_t reads = 0;
    // Counts only reads inside the 300-entry value table, so reads of LUTIndex are excluded.
    for (const auto& t : nodes->port.transfers)
      reads += !t.write && t.address >= static_cast<long>(entryAt("LUTValue", 0)) &&
               t.address < static_cast<long>(entryAt("LUTValue", 300));
    EXPECT_EQ(reads, row.reads);
    EXPECT_EQ(nodes->peek32(d.address("LUTIndex")), 4u);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                       std::string("CGigeCamera[SN SN1234]::refresh_feature[ID:361] failed. GenICam Node[LUTIndex] "
                                   "Error: ") + row.error));
  }
}

// With index 5, the index register gets 5 and entry 5 gets host[5] = 105.
TEST_F(Lut, WriteSendsOneEntry) {
  IKUFeature* f = table({0, 255, 1}, 0);
  std::vector<int> host(10);
  for (int i = 0; i < 10; ++i) host[static_cast<size_t>(i)] = 100 + i;
  first(f)->setLargeArrayInt(host.data(), 10);
  nth(f, 1)->setInt(5);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("LUTIndex")), 5u);
  EXPECT_EQ(nodes->peek32(entryAt("LUTValue", 5)), 105u);

  // An index outside the entries delivered: -2, nothing sent.
  nodes->port.clear();
  // The host array holds 10 entries, so indices 10 and -1 are rejected before anything is sent.
  for (int index : {10, -1}) {
    nth(f, 1)->setInt(index);
    EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER) << index;
  }
  EXPECT_EQ(nodes->port.writes(), 0u);

  // A refused index write stops before the value.
  nth(f, 1)->setInt(6);
  // A refused index write ends the write: entry 6 keeps its preloaded 18 and entry 5 keeps 105.
  nodes->port.failWriteAt(d.address("LUTIndex"));
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(nodes->peek32(entryAt("LUTValue", 6)), 18u);
  EXPECT_EQ(nodes->peek32(entryAt("LUTValue", 5)), 105u);
}

// 5000 host entries exceed what the feature accepts, so the write answers KORVA_INVALID_SIZE
// before touching the port.
TEST_F(Lut, AHostArrayPastTheCapacitySendsNothing) {
  IKUFeature* f = table({0, 255, 1}, 0);
  std::vector<int> host(5000, 1);
  first(f)->setLargeArrayInt(host.data(), 5000);
  nth(f, 1)->setInt(0);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_SIZE);
  EXPECT_EQ(nodes->port.writes(), 0u);
}

// ---------------------------------------------------------------------------
// Defect pixel list (341)

class DefectPixels : public ColourTest {
 protected:
  // Three 256-entry tables follow DefectPixelListIndex: X holds i, Y holds 1000 + i, and Active
  // holds i % 2.
  IKUFeature* list(int current) {
    d.integer("DefectPixelListIndex", {0, 255, 1}).value(current);
    followingIndex("DefectPixelListEntryPosX", "DefectPixelListIndex", 256);
    followingIndex("DefectPixelListEntryPosY", "DefectPixelListIndex", 256);
    followingIndex("DefectPixelListEntryActive", "DefectPixelListIndex", 256, true);
    d.command("DefectPixelListUpdate");
    onPort(d);
    for (int i = 0; i < 256; ++i) {
      nodes->poke32(entryAt("DefectPixelListEntryPosX", i), static_cast<uint32_t>(i));
      nodes->poke32(entryAt("DefectPixelListEntryPosY", i), static_cast<uint32_t>(1000 + i));
      nodes->poke32(entryAt("DefectPixelListEntryActive", i), static_cast<uint32_t>(i % 2));
    }
    return built(KORVA_FEATUREID_CAMERA_DEFECTPIXELLIST);
  }
  // The three arrays the refresh handed over, each as long as its count.
  struct Arrays {
    std::vector<int> x, y;
    std::vector<bool> active;
  };
  // Each array is cut to its own returned count; the bool array comes back as a raw array of 300.
  static Arrays arrays(IKUFeature* f) {
    std::vector<int> x(300), y(300);
    bool active[300] = {};
    int nx = 300, ny = 300, na = 300;
    nth(f, 0)->getLargeArrayInt(x.data(), &nx);
    nth(f, 1)->getLargeArrayInt(y.data(), &ny);
    nth(f, 2)->getLargeArrayBool(active, &na);
    x.resize(static_cast<size_t>(nx));
    y.resize(static_cast<size_t>(ny));
    return {x, y, std::vector<bool>(active, active + na)};
  }
};

// Entry 200 gives X 200, Y 1200 and Active false; entry 201 is active. The index goes back to 9,
// and item 3 shows 9.
TEST_F(DefectPixels, RefreshGathersThreeArraysAndPutsTheIndexBack) {
  IKUFeature* f = list(9);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  const Arrays a = arrays(f);
  ASSERT_EQ(a.x.size(), 256u);
  ASSERT_EQ(a.y.size(), 256u);
  ASSERT_EQ(a.active.size(), 256u);
  EXPECT_EQ(a.x[200], 200);
  EXPECT_EQ(a.y[200], 1200);
  EXPECT_TRUE(a.active[201]);
  EXPECT_FALSE(a.active[200]);
  EXPECT_EQ(nodes->peek32(d.address("DefectPixelListIndex")), 9u);
  EXPECT_EQ(intOf(nth(f, 3)), 9);
}

// A read that runs into a limit ends the walk at its entry: the entry's
// later reads and the entries after it are not read, the index goes back and
// the limit is traced.
TEST_F(DefectPixels, RefreshStopsAtALimit) {
  // The budget error on Y's entry 3 ends the walk there. X was already read for entries 0 to 3,
  // Y[3] stays 0, and Active[3] is never read, so it shows false although the device holds 1. The
  // index is written for entries 0 to 3 and once more to restore 9: 5 writes.
  IKUFeature* f = list(9);
  nodes->port.readError = eAccessBudget;
  nodes->port.failReadAt(entryAt("DefectPixelListEntryPosY", 3));
  nodes->port.clear();
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  const Arrays a = arrays(f);
  ASSERT_EQ(a.x.size(), 256u);
  ASSERT_EQ(a.active.size(), 256u);
  EXPECT_EQ(std::vector<int>(a.x.begin(), a.x.begin() + 5), (std::vector<int>{0, 1, 2, 3, 0}));
  EXPECT_EQ(std::vector<int>(a.y.begin(), a.y.begin() + 5), (std::vector<int>{1000, 1001, 1002, 0, 0}));
  EXPECT_TRUE(a.active[1]);
  EXPECT_FALSE(a.active[3]);  // not read
  EXPECT_EQ(nodes->port.writesAt(d.address("DefectPixelListIndex")), 5u);  // entries 0 to 3, then back
  EXPECT_EQ(nodes->peek32(d.address("DefectPixelListIndex")), 9u);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     std::string("CGigeCamera[SN SN1234]::refresh_feature[ID:341] failed. GenICam "
                                 "Node[DefectPixelListIndex] Error: ") + eAccessBudget));
}

// Index 1 sends the host's X 12, Y 22 and Active true as 1, then executes DefectPixelListUpdate
// once.
TEST_F(DefectPixels, WriteSendsTheEntryOfTheIndex) {
  IKUFeature* f = list(0);
  const std::vector<int> x{11, 12, 13}, y{21, 22, 23};
  const bool active[3] = {false, true, false};
  nth(f, 0)->setLargeArrayInt(x.data(), 3);
  nth(f, 1)->setLargeArrayInt(y.data(), 3);
  nth(f, 2)->setLargeArrayBool(active, 3);
  nth(f, 3)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(entryAt("DefectPixelListEntryPosX", 1)), 12u);
  EXPECT_EQ(nodes->peek32(entryAt("DefectPixelListEntryPosY", 1)), 22u);
  EXPECT_EQ(nodes->peek32(entryAt("DefectPixelListEntryActive", 1)), 1u);
  EXPECT_EQ(nodes->port.writesAt(d.address("DefectPixelListUpdate")), 1u);

  // An index past the shortest array: -2, nothing sent.
  nodes->port.clear();
  // Shortening the bool array to one entry puts index 1 past the shortest array.
  nth(f, 2)->setLargeArrayBool(active, 1);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(nodes->port.writes(), 0u);

  // A failed read of the index ends the write with its result (the bool
  // array's getter is not counted by the fault injection).
  korvahost::FaultScope scope;
  // The injected failure of getter call 3 makes the write answer KORVA_NOT_SUPPORTED with no port
  // writes.
  korvahost::FaultInjection::failGet(3, KORVA_NOT_SUPPORTED);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_SUPPORTED);
  EXPECT_EQ(nodes->port.writes(), 0u);
}

}  // namespace
