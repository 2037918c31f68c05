// Image geometry and format: the region of interest with the port's write
// log as the oracle, the descriptor parser, the prepared image formats from
// each of their sources, reset and user set load, and the frame rate.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ethcam/features/FormatDescriptor.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;

namespace {

using Writes = std::vector<std::pair<std::string, long>>;

// Adds the description builder and a list of names, so written() can turn the port's write
// addresses back into node names.
class GeometryTest : public TranslationTest {
 protected:
  // The successful writes since the last clear, by node name (32-bit values).
  Writes written() const {
    // Lists the successful writes in port order. An address matching no listed name shows as "?",
    // and a write not exactly 4 bytes long shows value 0. Bytes are combined most significant
    // first, so 00 00 01 40 gives 320.
    Writes out;
    for (const auto& w : nodes->port.written) {
      std::string name = "?";
      for (const auto& n : names)
        if (d.address(n) == static_cast<uint32_t>(w.first)) name = n;
      long v = 0;
      if (w.second.size() == 4) v = (long(w.second[0]) << 24) | (w.second[1] << 16) | (w.second[2] << 8) | w.second[3];
      out.push_back({name, v});
    }
    return out;
  }
  // Forget a node's cached value after its register was poked.
  void fresh(const std::string& name) { camera->mGenICamParser->userNodemap.at(name).second->invalidateCache(); }
  gentest::DescriptionBuilder d;
  std::vector<std::string> names;
  void named(std::initializer_list<const char*> list) {
    for (const char* n : list) names.push_back(n);
  }
};

// ---------------------------------------------------------------------------
// Region of interest (250)

struct Axis {
  // gentest::IntRange is braced as {min, max, inc}, so the tests reorder these fields when
  // describing a node.
  long offset, offsetMin, offsetInc, offsetMax;
  long size, sizeMin, sizeInc, sizeMax;
};

struct RegionCase {
  const char* name;
  Axis x, y;
  bool on;
  int left, top, right, bottom;
  const char* refused;  // a node whose writes fail, or null
  int result;
  Writes writes;
  uint32_t width, height, offsetX, offsetY;  // the members after the write
};

class Region : public GeometryTest, public ::testing::WithParamInterface<RegionCase> {};

// The four members are preset to 7, and the flag to the opposite of on, so each change
// process_feature makes is visible. Chain value 0 is the flag, and values 1 to 4 are left, top,
// right and bottom.
TEST_P(Region, WritesFollowTheGrid) {
  const RegionCase& k = GetParam();
  d.integer("OffsetX", {k.x.offsetMin, k.x.offsetMax, k.x.offsetInc}).value(k.x.offset);
  d.integer("OffsetY", {k.y.offsetMin, k.y.offsetMax, k.y.offsetInc}).value(k.y.offset);
  d.integer("Width", {k.x.sizeMin, k.x.sizeMax, k.x.sizeInc}).value(k.x.size);
  d.integer("Height", {k.y.sizeMin, k.y.sizeMax, k.y.sizeInc}).value(k.y.size);
  named({"OffsetX", "OffsetY", "Width", "Height"});
  onPort(d);
  camera->mWidth = 7;
  camera->mHeight = 7;
  camera->mOffsetX = 7;
  camera->mOffsetY = 7;
  camera->mPartialScanEnabled = !k.on;
  if (k.refused) nodes->port.failWriteAt(d.address(k.refused));
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_PARTIALSCAN);
  nth(f, 0)->setBool(k.on);
  const int edges[4] = {k.left, k.top, k.right, k.bottom};
  for (int i = 0; i < 4; ++i) nth(f, i + 1)->setInt(edges[i]);
  // Clearing after the build keeps any setup transfers out of written().
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), k.result);
  EXPECT_EQ(written(), k.writes);
  EXPECT_EQ(camera->mWidth, k.width);
  EXPECT_EQ(camera->mHeight, k.height);
  EXPECT_EQ(camera->mOffsetX, k.offsetX);
  EXPECT_EQ(camera->mOffsetY, k.offsetY);
  EXPECT_EQ(camera->mPartialScanEnabled, k.on);
}

// x / y: offset, min, inc, max; size, min, inc, max.
const Axis kFlat{0, 0, 1, 1024, 64, 16, 1, 1024};
// Width is right minus left and Height is bottom minus top. For SnapDown, 339 - 16 = 323 snaps to
// 320, and 259 - 24 = 235 snaps to 232, both on 16 + k * 8. "Off" ignores the edges and writes
// each offset minimum and size maximum: 4, 2, 1000, 900. A refused Width leaves its member at the
// preset 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, Region,
    ::testing::Values(
        // Width 90 from 64 is snapped up onto 16 + k * 8.
        RegionCase{"SnapUpTo96", {0, 0, 2, 1024, 64, 16, 8, 1024}, kFlat, true, 10, 0, 100, 64, nullptr, 1,
                   {{"Width", 96}, {"OffsetX", 10}, {"Height", 64}, {"OffsetY", 0}}, 96, 64, 10, 0},
        // 1003 lies between 1000 and 1008; 1008 is past the maximum 1004.
        RegionCase{"SnapUpStopsBelowTheMaximum", {0, 0, 1, 1024, 64, 16, 8, 1004}, kFlat, true, 0, 0, 1003, 64,
                   nullptr, 1, {{"Width", 1000}, {"OffsetX", 0}, {"Height", 64}, {"OffsetY", 0}}, 1000, 64, 0, 0},
        // Top 101 snaps up to 104, past OffsetY's maximum 100: 96.
        RegionCase{"TopSnappedUpAgainstTheOffsetMaximum", kFlat, {0, 0, 8, 100, 64, 16, 8, 1024}, true, 0, 101, 64,
                   200, nullptr, 1, {{"Width", 64}, {"OffsetX", 0}, {"Height", 104}, {"OffsetY", 96}}, 64, 104, 0,
                   96},
        // Shrinking: snapped down onto the grid.
        RegionCase{"SnapDown", {0, 0, 1, 1024, 640, 16, 8, 1024}, {0, 0, 8, 1024, 480, 16, 8, 1024}, true, 16, 24,
                   339, 259, nullptr, 1, {{"Width", 320}, {"OffsetX", 16}, {"Height", 232}, {"OffsetY", 24}}, 320,
                   232, 16, 24},
        // Moving left: the offset shrinks, so it is written first.
        RegionCase{"MoveLeftWritesTheOffsetFirst", {40, 0, 1, 1024, 64, 16, 1, 1024}, {30, 0, 1, 1024, 64, 16, 1, 1024},
                   true, 8, 10, 72, 74, nullptr, 1, {{"OffsetX", 8}, {"Width", 64}, {"OffsetY", 10}, {"Height", 64}},
                   64, 64, 8, 10},
        RegionCase{"Off", {40, 4, 1, 1024, 64, 16, 1, 1000}, {30, 2, 1, 1024, 64, 16, 1, 900}, false, 0, 0, 0, 0,
                   nullptr, 1, {{"OffsetX", 4}, {"OffsetY", 2}, {"Width", 1000}, {"Height", 900}}, 1000, 900, 4, 2},
        // A refused write answers 0; its member keeps its value, the others follow.
        RegionCase{"RefusedWidthKeepsItsMember", {0, 0, 1, 1024, 64, 16, 1, 1024}, kFlat, true, 10, 0, 100, 64,
                   "Width", 0, {{"OffsetX", 10}, {"Height", 64}, {"OffsetY", 0}}, 7, 64, 10, 0},
        // An increment of 0 counts as 1.
        RegionCase{"IncrementZero", {0, 0, 0, 1024, 64, 16, 0, 1024}, {0, 0, 0, 1024, 64, 16, 0, 1024}, true, 3, 5,
                   103, 77, nullptr, 1, {{"Width", 100}, {"OffsetX", 3}, {"Height", 72}, {"OffsetY", 5}}, 100, 72, 3,
                   5}),
    [](const ::testing::TestParamInfo<RegionCase>& i) { return std::string(i.param.name); });

// Without OffsetY and Height, writing is not available, yet the refresh still answers true.
TEST_F(GeometryTest, RegionWithoutItsNodesIsNotAvailable) {
  d.integer("OffsetX");
  d.integer("Width");
  onPort(d);
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_PARTIALSCAN);
  nth(f, 0)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_AVAILABLE);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
}

struct RefreshCase {
  const char* name;
  Axis x, y;
  bool flagBefore;
  // Each triple holds the value, minimum and maximum reported for that edge.
  int left[3], top[3], right[3], bottom[3];  // value, minimum, maximum
  bool flagAfter;
};

class RegionRefresh : public GeometryTest, public ::testing::WithParamInterface<RefreshCase> {};

// In Partial, right is offset plus size, 8 + 640 = 648. Its minimum is 8 + 16 = 24 and its maximum
// is 8 + 1024 = 1032. Bottom follows the same rule from 4 and 480.
TEST_P(RegionRefresh, ReportsTheRegionAndItsLimits) {
  const RefreshCase& k = GetParam();
  d.integer("OffsetX", {k.x.offsetMin, k.x.offsetMax, k.x.offsetInc}).value(k.x.offset);
  d.integer("OffsetY", {k.y.offsetMin, k.y.offsetMax, k.y.offsetInc}).value(k.y.offset);
  d.integer("Width", {k.x.sizeMin, k.x.sizeMax, k.x.sizeInc}).value(k.x.size);
  d.integer("Height", {k.y.sizeMin, k.y.sizeMax, k.y.sizeInc}).value(k.y.size);
  onPort(d);
  camera->mPartialScanEnabled = k.flagBefore;
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_PARTIALSCAN);
  ASSERT_TRUE(camera->refresh_feature(f, nullptr));
  const int* expected[4] = {k.left, k.top, k.right, k.bottom};
  for (int i = 0; i < 4; ++i) {
    IKUValue* v = nth(f, i + 1);
    EXPECT_EQ(intOf(v), expected[i][0]) << i;
    EXPECT_EQ(intOf(v->getMin()), expected[i][1]) << i;
    EXPECT_EQ(intOf(v->getMax()), expected[i][2]) << i;
  }
  // The flag value and the enabled state must agree. Partial reports true though the flag started
  // false, and a full frame reports whatever flag it found.
  EXPECT_EQ(boolOf(nth(f, 0)), k.flagAfter);
  EXPECT_EQ(stateOf(f).enabled, k.flagAfter);
  EXPECT_EQ(camera->mOffsetX, static_cast<uint32_t>(k.x.offset));
  EXPECT_EQ(camera->mWidth, static_cast<uint32_t>(k.x.size));
  EXPECT_EQ(camera->mHeight, static_cast<uint32_t>(k.y.size));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionRefresh,
    ::testing::Values(
        // m = max(4, 16, 8) = 16: left maximum 8 + 640 - 16.
        RefreshCase{"Partial", {8, 0, 4, 1024, 640, 16, 8, 1024}, {4, 0, 2, 1024, 480, 16, 4, 1024}, false,
                    {8, 0, 632}, {4, 0, 468}, {648, 24, 1032}, {484, 20, 1028}, true},
        // A full frame never clears the flag a write set.
        RefreshCase{"FullFrameKeepsTheFlag", {0, 0, 1, 1024, 1024, 16, 1, 1024}, {0, 0, 1, 1024, 768, 16, 1, 768},
                    true, {0, 0, 1008}, {0, 0, 752}, {1024, 16, 1024}, {768, 16, 768}, true},
        RefreshCase{"FullFrame", {0, 0, 1, 1024, 1024, 16, 1, 1024}, {0, 0, 1, 1024, 768, 16, 1, 768}, false,
                    {0, 0, 1008}, {0, 0, 752}, {1024, 16, 1024}, {768, 16, 768}, false}),
    [](const ::testing::TestParamInfo<RefreshCase>& i) { return std::string(i.param.name); });

// Only Width's read fails, so mWidth keeps 320 while OffsetX and Height take their node values.
TEST_F(GeometryTest, RegionRefreshKeepsAMemberWhoseReadFails) {
  d.integer("OffsetX").value(8);
  d.integer("OffsetY").value(4);
  d.integer("Width").value(640);
  d.integer("Height").value(480);
  onPort(d);
  camera->mWidth = 320;
  nodes->port.failReadAt(d.address("Width"));
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_PARTIALSCAN);
  camera->refresh_feature(f, nullptr);
  EXPECT_EQ(camera->mWidth, 320u);
  EXPECT_EQ(camera->mOffsetX, 8u);
  EXPECT_EQ(camera->mHeight, 480u);
}

// ---------------------------------------------------------------------------
// The descriptor parser

struct ParseCase {
  const char* name;
  const char* text;
  // tem is compared through temOr(-1), so -1 means the key was absent.
  int binX, binY, hq, tem, width, offsetX, decimationH;
  const char* pixelFormat;
};

class DescriptorParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DescriptorParser, Reads) {
  const ParseCase& k = GetParam();
  const featuretr::FormatDescriptor d = featuretr::parseDescriptor(k.text);
  EXPECT_EQ(d.binX(), k.binX);
  EXPECT_EQ(d.binY(), k.binY);
  EXPECT_EQ(d.hq(), k.hq);
  EXPECT_EQ(d.temOr(-1), k.tem);
  EXPECT_EQ(d.width.value, k.width);
  EXPECT_EQ(d.offsetX.value, k.offsetX);
  EXPECT_EQ(d.decimationH.value, k.decimationH);
  EXPECT_EQ(d.pixelFormat, k.pixelFormat);
}

// DefaultPixFormat wins over PixelFormat1 whatever their order. BinningFactor sets both directions
// and BinningY then overrides Y. Digits that fail to parse give 0, and overflow saturates at the
// int limits. The lookup is by substring, so "OffsetX" is first found inside "OffsetXMax" and
// reads 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptorParser,
    ::testing::Values(
        ParseCase{"Defaults", "", 0, 0, 0, -1, 0, 0, 0, ""},
        ParseCase{"Full", "Width=640;Height=480;OffsetX=8;HQMode=1;PixelFormat1=Mono12;TEM=1;", 0, 0, 1, 1, 640, 8, 0,
                  "Mono12"},
        ParseCase{"TemOff", "TEM=0;", 0, 0, 0, 0, 0, 0, 0, ""},
        ParseCase{"DefaultPixFormatFirst", "PixelFormat1=Mono8;DefaultPixFormat=RGB8;", 0, 0, 0, -1, 0, 0, 0, "RGB8"},
        ParseCase{"BinningFactorForBoth", "BinningFactor=2;", 2, 2, 0, -1, 0, 0, 0, ""},
        ParseCase{"BinningPerDirectionOverrides", "BinningFactor=2;BinningY=4;", 2, 4, 0, -1, 0, 0, 0, ""},
        ParseCase{"DecimationAndNoDigits", "DecimationHorizontal=2;Width=abc;", 0, 0, 0, -1, 0, 0, 2, ""},
        ParseCase{"NegativeAndLastWithoutSemicolon", "OffsetX=-16;Width=32", 0, 0, 0, -1, 32, -16, 0, ""},
        ParseCase{"NumberOverflowSaturates", "Width=99999999999999999999;OffsetX=-99999999999;", 0, 0, 0, -1,
                  2147483647, -2147483647 - 1, 0, ""},
        // Found by substring, as the key inside a longer key.
        ParseCase{"KeyInsideALongerKey", "OffsetXMax=5;OffsetX=3;", 0, 0, 0, -1, 0, 5, 0, ""},
        ParseCase{"KeyWithoutEquals", "Width", 0, 0, 0, -1, 0, 0, 0, ""}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------
// Image format (264)

class ImageFormat : public GeometryTest {
 protected:
  // Builds the geometry nodes every image-format test needs and registers their names for
  // written().
  void geometry() {
    d.integer("OffsetX").value(0);
    d.integer("OffsetY").value(0);
    d.integer("Width", {16, 4096, 1}).value(640);
    d.integer("Height", {16, 4096, 1}).value(480);
    d.enumeration("PixelFormat", {{"Mono8", 0x01080001}, {"Mono12", 0x01100005}}).value(0x01080001);
    named({"OffsetX", "OffsetY", "Width", "Height", "PixelFormat"});
  }
  // The image format feature carries one integer, the format index.
  IKUFeature* feature() { return make(KORVA_FEATUREID_CAMERA_IMAGEFORMAT, Shape::kInt); }
};

// Index 0 picks position 0 in name order, "A", so 7 is written first. The node holding 6 is "C",
// at position 2. Indices 3 and -1 fall outside the three entries and write nothing.
TEST_F(ImageFormat, FormatsNodePicksByEntryNameOrder) {
  geometry();
  // Entry names and values in different orders: position 0 is "A", value 7.
  d.enumeration("Formats", {{"B", 5}, {"A", 7}, {"C", 6}}).value(5);
  named({"Formats"});
  onPort(d);
  IKUFeature* f = feature();
  first(f)->setInt(0);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  ASSERT_FALSE(written().empty());
  EXPECT_EQ(written()[0], (std::pair<std::string, long>("Formats", 7)));
  EXPECT_EQ(camera->mWidth, 640u);

  // The refresh gives the position of the entry whose value the node holds.
  nodes->poke32(d.address("Formats"), 6);
  fresh("Formats");
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 2);

  nodes->port.clear();
  for (int index : {3, -1}) {
    first(f)->setInt(index);
    EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER) << index;
  }
  EXPECT_TRUE(written().empty());
}

// With the host getter failing, its code is the result and the port sees no write.
TEST_F(ImageFormat, AFailedIndexReadAppliesNothing) {
  geometry();
  d.enumeration("Formats", {{"A", 0}, {"B", 1}}).value(1);
  onPort(d);
  IKUFeature* f = feature();
  nodes->port.clear();
  korvahost::FaultScope scope;
  korvahost::FaultInjection::failGet(1, KORVA_NOT_SUPPORTED);
  EXPECT_EQ(camera->process_feature(f), KORVA_NOT_SUPPORTED);
  EXPECT_EQ(nodes->port.writes(), 0u);
}

// Formats is unavailable, so its entry descriptions drive the writes. Index 0 applies the first
// description, and its BinningFactor=2 gives both binning writes ahead of the offsets, sizes and
// pixel format.
TEST_F(ImageFormat, UnusableFormatsNodeAppliesTheDescriptionOfThatInsertionIndex) {
  geometry();
  d.integer("BinningHorizontal", {1, 4, 1}).value(1);
  d.integer("BinningVertical", {1, 4, 1}).value(1);
  d.describedEnumeration("Formats", {{"Z", 0}, {"A", 1}},
                         {"Width=320;Height=240;OffsetX=8;OffsetY=4;PixelFormat1=Mono12;BinningFactor=2;",
                          "Width=640;Height=480;PixelFormat1=Mono8;"})
      .available(false);
  named({"BinningHorizontal", "BinningVertical", "Formats"});
  onPort(d);
  IKUFeature* f = feature();
  first(f)->setInt(0);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  const Writes expected{{"BinningHorizontal", 2}, {"BinningVertical", 2}, {"OffsetX", 8},   {"OffsetY", 4},
                        {"Width", 320},           {"Height", 240},        {"PixelFormat", 0x01100005}};
  EXPECT_EQ(written(), expected);
  EXPECT_EQ(camera->mWidth, 320u);
  EXPECT_EQ(camera->mOffsetXMin, 8u);
  EXPECT_EQ(camera->mPixelFormat, 0x01100005u);

  // The refresh matches binning and pixel format: the entry at insertion
  // index 0 sits at position 1 in name order.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  // The applied description belongs to "Z", which follows "A" in name order, hence 1. Index 2 lies
  // past the two entries.
  EXPECT_EQ(intOf(first(f)), 1);
  first(f)->setInt(2);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
}

// The list holds keys 0 and 4, and index 4 picks the second descriptor. Decimation is written
// before binning and again after it, as the expected writes show.
TEST_F(ImageFormat, CameraListDescriptorWithBinningResetsDecimationFirst) {
  geometry();
  d.integer("BinningHorizontal", {1, 4, 1}).value(1);
  d.integer("BinningVertical", {1, 4, 1}).value(1);
  d.integer("DecimationHorizontal", {1, 4, 1}).value(2);
  d.integer("DecimationVertical", {1, 4, 1}).value(2);
  named({"BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical"});
  onPort(d);
  camera->mImageFormats.clear();
  camera->mImageFormats[0] = CKuString("Width=640;Height=480;PixelFormat1=Mono8;");
  camera->mImageFormats[4] =
      CKuString("Width=320;Height=240;BinningX=2;BinningY=2;DecimationHorizontal=1;DecimationVertical=1;"
                "PixelFormat1=Mono12;");
  IKUFeature* f = feature();
  first(f)->setInt(4);
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  const Writes expected{{"DecimationHorizontal", 1}, {"DecimationVertical", 1}, {"BinningHorizontal", 2},
                        {"BinningVertical", 2},      {"DecimationHorizontal", 1}, {"DecimationVertical", 1},
                        {"OffsetX", 0},              {"OffsetY", 0},             {"Width", 320},
                        {"Height", 240},             {"PixelFormat", 0x01100005}};
  EXPECT_EQ(written(), expected);

  // Refresh: the descriptor whose keys all equal their nodes, by key order.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  // The refresh answers the position of the matching descriptor, 1, while process takes a key. 1
  // is not a key here, so it is refused.
  EXPECT_EQ(intOf(first(f)), 1);
  // A key past the list: -2 and nothing written.
  nodes->port.clear();
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(nodes->port.writes(), 0u);
}

// TripleExposureMode as a Boolean and as an enumeration of Off and On.
class TripleExposure : public ImageFormat, public ::testing::WithParamInterface<bool> {};

// TripleExposureMode is written only when the descriptor has TEM and its value differs from the
// node's. The parameter switches the node between enumeration and boolean.
TEST_P(TripleExposure, Key) {
  struct Row {
    const char* text;
    int before;
    Writes tem;  // writes of TripleExposureMode
  };
  const Row rows[] = {
      {"Width=640;Height=480;PixelFormat1=Mono8;", 1, {}},
      {"Width=640;Height=480;PixelFormat1=Mono8;TEM=0;", 1, {{"TripleExposureMode", 0}}},
      {"Width=640;Height=480;PixelFormat1=Mono8;TEM=0;", 0, {}},
      {"Width=640;Height=480;PixelFormat1=Mono8;TEM=1;", 0, {{"TripleExposureMode", 1}}},
  };
  geometry();
  if (GetParam())
    d.enumeration("TripleExposureMode", {{"Off", 0}, {"On", 1}});
  else
    d.boolean("TripleExposureMode");
  named({"TripleExposureMode"});
  onPort(d);
  IKUFeature* f = feature();
  first(f)->setInt(0);
  for (const Row& row : rows) {
    camera->mImageFormats.clear();
    camera->mImageFormats[0] = CKuString(row.text);
    // The poke sets the mode the row starts from, and fresh makes the node read it rather than a
    // cached value.
    nodes->poke32(d.address("TripleExposureMode"), static_cast<uint32_t>(row.before));
    fresh("TripleExposureMode");
    nodes->port.clear();
    EXPECT_EQ(camera->process_feature(f), KORVA_OK) << row.text;
    Writes tem;
    for (const auto& w : written())
      if (w.first == "TripleExposureMode") tem.push_back(w);
    EXPECT_EQ(tem, row.tem) << row.text;
    // TEM=1 is the last write.
    if (!row.tem.empty() && row.tem[0].second == 1) {
      EXPECT_EQ(written().back().first, "TripleExposureMode");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TripleExposure, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Enumeration" : "Boolean"; });

// Only the Width write fails, so the call answers KORVA_FAILED. mWidth keeps 640 while Height
// still becomes 240.
TEST_F(ImageFormat, ARefusedWriteAnswersZeroAndKeepsItsMember) {
  geometry();
  onPort(d);
  camera->mImageFormats.clear();
  camera->mImageFormats[0] = CKuString("Width=320;Height=240;PixelFormat1=Mono8;");
  camera->mWidth = 640;
  nodes->port.failWriteAt(d.address("Width"));
  IKUFeature* f = feature();
  first(f)->setInt(0);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(camera->mWidth, 640u);
  EXPECT_EQ(camera->mHeight, 240u);
}

// ---------------------------------------------------------------------------
// Reset (254) and user set load (512)

TEST_F(GeometryTest, ResetLoadsTheDefaultSet) {
  // The reset selects entry 0 ("Default") and then executes UserSetLoad. It then clears the
  // partial scan flag and reloads the members from the nodes. mOffsetXMin takes OffsetX's minimum
  // 0.
  d.enumeration("UserSetSelector", {{"Default", 0}, {"UserSet1", 1}}).value(1);
  d.command("UserSetLoad");
  d.integer("Width").value(800);
  d.integer("OffsetX", {0, 100, 1}).value(4);
  named({"UserSetSelector", "UserSetLoad"});
  onPort(d);
  camera->mPartialScanEnabled = true;
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_RESET);
  first(f)->setInt(7);  // any value executes
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(written(), (Writes{{"UserSetSelector", 0}, {"UserSetLoad", 1}}));
  EXPECT_FALSE(camera->mPartialScanEnabled);
  EXPECT_EQ(camera->mWidth, 800u);
  EXPECT_EQ(camera->mOffsetX, 4u);
  EXPECT_EQ(camera->mOffsetXMin, 0u);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_TRUE(stateOf(f).implemented && stateOf(f).enabled);

  // A refused selector: 0, and the selected set is not loaded.
  camera->mPartialScanEnabled = true;
  // With the selector refused, the load is never executed and the flag stays set.
  nodes->port.failWriteAt(d.address("UserSetSelector"));
  nodes->port.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_EQ(nodes->port.writesAt(d.address("UserSetLoad")), 0u);
  EXPECT_TRUE(camera->mPartialScanEnabled);
}

// Without user set nodes, the reset is not available and refreshes as locked. The load refreshes
// as neither locked nor implemented.
TEST_F(GeometryTest, WithoutUserSets) {
  d.integer("Width");
  onPort(d);
  IKUFeature* reset = built(KORVA_FEATUREID_CAMERA_RESET);
  IKUFeature* load = built(KORVA_FEATUREID_CAMERA_USERSETLOAD);
  EXPECT_EQ(camera->process_feature(reset), KORVA_NOT_AVAILABLE);
  EXPECT_TRUE(camera->refresh_feature(reset, nullptr));
  EXPECT_TRUE(stateOf(reset).locked);
  EXPECT_TRUE(camera->refresh_feature(load, nullptr));
  EXPECT_FALSE(stateOf(load).locked || stateOf(load).implemented);
}

// Host 2 answers KORVA_OK without executing. Host 1 executes, clears the flag and rereads Height.
// A refused execute answers KORVA_FAILED and keeps the flag set.
TEST_F(GeometryTest, UserSetLoadRunsOnlyOn1) {
  d.command("UserSetLoad");
  d.integer("Height").value(300);
  onPort(d);
  camera->mPartialScanEnabled = true;
  IKUFeature* f = built(KORVA_FEATUREID_CAMERA_USERSETLOAD);
  first(f)->setInt(2);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->port.writesAt(d.address("UserSetLoad")), 0u);
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->port.writesAt(d.address("UserSetLoad")), 1u);
  EXPECT_FALSE(camera->mPartialScanEnabled);
  EXPECT_EQ(camera->mHeight, 300u);
  nodes->port.failWriteAt(d.address("UserSetLoad"));
  camera->mPartialScanEnabled = true;
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_TRUE(camera->mPartialScanEnabled);
}

// ---------------------------------------------------------------------------
// Frame rate (268)

class FrameRate : public GeometryTest {
 protected:
  IKUFeature* withRate(double rate, bool enabled) {
    // The float range is braced {min, max}, so the rate lies between 1 and 100.
    d.floating("AcquisitionFrameRate", {1.0, 100.0}).valueDouble(rate);
    d.boolean("AcquisitionFrameRateEnable").value(enabled ? 1 : 0);
    onPort(d);
    return built(KORVA_FEATUREID_CAMERA_FRAMERATE);
  }
};

// Host 0 turns the enable off and leaves the rate node at 25; the refresh then reports 0 and
// disabled. Host 5 turns the enable on and writes 5.
TEST_F(FrameRate, ZeroTurnsTheRateOffAndRefreshesZero) {
  IKUFeature* f = withRate(25.0, true);
  first(f)->setFloat(0.0f);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("AcquisitionFrameRateEnable")), 0u);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("AcquisitionFrameRate")), 25.0);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(floatOf(first(f)), 0.0f);
  EXPECT_FALSE(stateOf(f).enabled);

  first(f)->setFloat(5.0f);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("AcquisitionFrameRateEnable")), 1u);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("AcquisitionFrameRate")), 5.0);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(floatOf(first(f)), 5.0f);
  EXPECT_TRUE(stateOf(f).enabled);
}

// Next is 99.995 + 0.01 = 100.005, capped at the maximum 100. Prev is 99.985, narrowed to float.
TEST_F(FrameRate, NextIsLimitedByTheMaximum) {
  IKUFeature* f = withRate(99.995, true);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(floatOf(first(f)->getNextData()), 100.0f);
  EXPECT_EQ(floatOf(first(f)->getPrevData()), static_cast<float>(99.995 - 0.01));
  EXPECT_EQ(floatOf(first(f)->getMax()), 100.0f);
}

// The rate node holds 12.5 even though the enable write failed and the call answers KORVA_FAILED.
TEST_F(FrameRate, AFailedEnableWriteAnswersZeroThoughTheRateIsWritten) {
  IKUFeature* f = withRate(25.0, false);
  nodes->port.failWriteAt(d.address("AcquisitionFrameRateEnable"));
  first(f)->setFloat(12.5f);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_DOUBLE_EQ(nodes->peekDouble(d.address("AcquisitionFrameRate")), 12.5);
}

}  // namespace
