// Geometry, user-set, exposure, gain and white-balance features: each tree
// as the host receives it, where a row differs from its shape, and the
// camera fields the exposure family and the white-balance switch write.
#include <string>
#include <vector>

#include "host/korva_featureid_names.h"
#include "host/korvahost.h"

#include "camera_fixture.h"

using namespace camtest;

namespace {

// The tail every expected feature line in this file shares: state 8, implemented, available,
// unlocked and enabled. A row built disabled can never match a text that appends it.
const std::string kState = " state 8 +implemented +available -locked +enabled\n";
// The four range sub-values of a value, unset, at the given indent.
// Sub-values carry their value's id and type.
std::string bareRange(const std::string& idAndType) {
  std::string out;
  // The roles come out in the order min, max, next, prev, which is the order the expected trees
  // need. Each line is indented four spaces, two levels below the feature line, and has empty name
  // and unit texts. For example, bareRange("LEFT int") begins with `    min LEFT int scalar "" ""
  // unset`.
  for (const char* role : {"min", "max", "next", "prev"})
    out += std::string("    ") + role + " " + idAndType + " scalar \"\" \"\" unset\n";
  return out;
}
// This is the fixed range of the exposure family's value. Each sub-value is set through setData as
// a quoted text rather than through setInt, so the dump shows setData "0", "1", "0" and "31999".
// The exposure test uses it for all six members.
std::string exposureRange() {
  return "    min VALUE int scalar \"\" \"\" setData \"0\"\n"
         "    max VALUE int scalar \"\" \"\" setData \"1\"\n"
         "    next VALUE int scalar \"\" \"\" setData \"0\"\n"
         "    prev VALUE int scalar \"\" \"\" setData \"31999\"\n";
}

// Pairs one feature id with the complete dump expected from building that feature alone: the
// feature line first, then every value and sub-value, each ending in a newline.
struct Row {
  KORVA_FeatureId id;
  std::string tree;
};

// Builds the table fresh on each call. The fragments declared first are shared by rows that carry
// the same value lines.
std::vector<Row> rows() {
  // The selector chain shared by 511 and 514: an int scalar set to 0, whose parameter list holds
  // an unset IDENTIFIER int array.
  const std::string userSetSelector =
      "  SELECTION int scalar \"-\" \"\" setInt 0\n"
      "    params VALUE parameterlist list \"\" \"\" unset\n"
      "      list IDENTIFIER int array \"Array with available Usersets. (See KORVA_UserSet).\" \"\" unset\n";
  // The one-push value shared by 512 and 513. Row 254 differs from it by setting its EXECUTE value
  // with setBool false instead of setInt 1.
  const std::string pushAction = "  EXECUTE int scalar \"special mode one push action\" \"\" setInt 1\n";
  // The number at the start of each text must equal the enum value of the row's id, since the dump
  // writes the numeric id first.
  return {
      {KORVA_FEATUREID_CAMERA_PARTIALSCAN,
       "250 KORVA_FEATUREID_CAMERA_PARTIALSCAN \"partial scan\"" + kState +
           "  ONOFF bool scalar \"on off switch\" \"\" unset\n"
           "  LEFT int scalar \"Left coordinate from ROI\" \"\" unset\n" + bareRange("LEFT int") +
           "  TOP int scalar \"Top coordinate from ROI\" \"\" unset\n" + bareRange("TOP int") +
           "  RIGHT int scalar \"Right coordinate from ROI\" \"\" unset\n" + bareRange("RIGHT int") +
           "  BOTTOM int scalar \"Bottom coordinate from ROI\" \"\" unset\n" + bareRange("BOTTOM int")},
      {KORVA_FEATUREID_CAMERA_HEIGHT, "248 KORVA_FEATUREID_CAMERA_HEIGHT \"Current height of the image/ROI in pixel.\"" +
                                          kState + "  HEIGHT int scalar \"height\" \"\" unset\n" + bareRange("HEIGHT int")},
      {KORVA_FEATUREID_CAMERA_RESET, "254 KORVA_FEATUREID_CAMERA_RESET \"reset function\"" + kState +
                                         "  EXECUTE int scalar \"special mode one push action\" \"\" setBool false\n"},
      {KORVA_FEATUREID_CAMERA_USERSETLOAD, "512 KORVA_FEATUREID_CAMERA_USERSETLOAD \"reset function\"" + kState + pushAction},
      {KORVA_FEATUREID_CAMERA_USERSETSAVE, "513 KORVA_FEATUREID_CAMERA_USERSETSAVE \"reset function\"" + kState + pushAction},
      {KORVA_FEATUREID_CAMERA_USERSETSELECTOR,
       "511 KORVA_FEATUREID_CAMERA_USERSETSELECTOR \"reset function\"" + kState + userSetSelector},
      {KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR,
       "514 KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR \"reset function\"" + kState + userSetSelector},
      {KORVA_FEATUREID_CAMERA_SCALINGVERTICAL,
       "281 KORVA_FEATUREID_CAMERA_SCALINGVERTICAL \"Set the scale factor in y direction.\"" + kState +
           "  VALUE float scalar \"Scale factor in y direction.\" \"\" setFloat 1\n" + bareRange("VALUE float")},
      {KORVA_FEATUREID_CAMERA_REVERSEX,
       "390 KORVA_FEATUREID_CAMERA_REVERSEX \"On/Off switch for flipping the image in x direction.\"" + kState +
           "  ONOFF bool scalar \"Flip in x direction.\" \"\" setBool false\n"},
      {KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS,
       "256 KORVA_FEATUREID_CAMERA_SENSORDIGITIZATIONTAPS \"Number of digitized samples outputted simultaneously by "
       "the camera A/D conversion stage.\"" +
           kState +
           "  IDENTIFIER int scalar \"Identifier in enum KORVA_SensorDigitizationTaps.\" \"\" setInt 0\n"
           "    params VALUE parameterlist list \"Parameter list\" \"\" unset\n"
           "      list VALUE int array \"Array with supported taps.\" \"\" setArrayInt []\n"},
      {KORVA_FEATUREID_CAMERA_EXPOSUREMODE,
       "614 KORVA_FEATUREID_CAMERA_EXPOSUREMODE \"Use this feature to select the exposure mode\"" + kState +
           "  VALUE int scalar \"exposure mode selector\" \"\" setInt 0\n"
           "    params VALUE parameterlist list \"\" \"\" unset\n"
           "      list VALUE int array \"-\" \"\" unset\n"},
      {KORVA_FEATUREID_CAMERA_EXPOSUREAUTO,
       "392 KORVA_FEATUREID_CAMERA_EXPOSUREAUTO \"Supported automatic modes of auto exposure control.\"" + kState +
           "  IDENTIFIER int scalar \"Set the current automatic mode\" \"\" unset\n"
           "    params VALUE parameterlist list \"\" \"\" unset\n"
           "      list IDENTIFIER int array \"Array with available auto exposure states (See "
           "KORVA_AutomaticMode).\" \"\" unset\n"},
      {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN,
       "395 KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMIN \"Controls the minimum absolute exposure time in microseconds (us) "
       "used for auto exposure.\"" +
           kState + "  VALUE int scalar \"minimum\" \"\" setInt 32\n" + bareRange("VALUE int")},
      {KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX,
       "396 KORVA_FEATUREID_CAMERA_EXPOSUREAUTOMAX \"Controls the maximal absolute exposure time in microseconds (us) "
       "used for auto exposure.\"" +
           kState + "  VALUE int scalar \"maximum\" \"\" setInt 40000\n" + bareRange("VALUE int")},
      {KORVA_FEATUREID_CAMERA_GAINAUTOMIN,
       "400 KORVA_FEATUREID_CAMERA_GAINAUTOMIN \"Controls the minimum absolute gain as factor used for auto gain.\"" +
           kState + "  VALUE float scalar \"minimum\" \"\" setFloat 1\n" + bareRange("VALUE float")},
      {KORVA_FEATUREID_CAMERA_GAINAUTOMAX,
       "401 KORVA_FEATUREID_CAMERA_GAINAUTOMAX \"Controls the maximal absolute gain as factor used for auto gain.\"" +
           kState + "  VALUE float scalar \"maximum\" \"\" setFloat 4\n" + bareRange("VALUE float")},
      {KORVA_FEATUREID_CAMERA_DOWHITEBALANCE,
       "262 KORVA_FEATUREID_CAMERA_DOWHITEBALANCE \"Do Whitebalance.\"" + kState +
           "  EXECUTE int scalar \"special mode one push action.\" \"\" setInt 1\n"
           "  LEFT int scalar \"left coordinate from ROI\" \"\" unset\n" + bareRange("LEFT int") +
           "  TOP int scalar \"top coordinate from ROI\" \"\" unset\n" + bareRange("TOP int") +
           "  RIGHT int scalar \"right coordinate from ROI\" \"\" unset\n" + bareRange("RIGHT int") +
           "  BOTTOM int scalar \"bottom coordinate from ROI\" \"\" unset\n" + bareRange("BOTTOM int")},
      {KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE,
       "265 KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE \"image code option\"" + kState +
           "  PIXELFORMAT int scalar \"actual used pixel format\" \"\" unset\n"},
  };
}

}  // namespace

// Adds to the camera fixture one helper that builds a single feature outside the camera's own
// list.
class Catalogue2 : public CameraTest {
 protected:
  // Creates the feature directly from its id, dumps it and frees its tree, so each call owns and
  // releases its own copy. A refusal is recorded by EXPECT_TRUE, and the empty result then fails
  // the caller's comparison against the row's text.
  std::string built(KORVA_FeatureId id) {
    IKUFeature* f = nullptr;
    EXPECT_TRUE(camera->createKorvaFeature(id, &f)) << id;
    // There is nothing to dump or free when createKorvaFeature left f null.
    if (!f) return "";
    std::string dump = korvahost::FeatureDump::feature(f);
    // Freed right after the dump, because the dump text is all the caller keeps.
    CGigeCameraBase::DeleteFeatureTree(f);
    return dump;
  }
};

TEST_F(Catalogue2, TreesAsTheRowsGiveThem) {
  // build() runs before any row, because built() goes through the fixture's camera.
  build();
  // The id is streamed on failure so that a mismatch names its row.
  for (const Row& r : rows()) EXPECT_EQ(built(r.id), r.tree) << r.id;
}

// Every member of the exposure family starts the camera's exposure time at
// 32000 whatever it held, and reads its value and range texts from it.
TEST_F(Catalogue2, ExposureFamilyWritesTheExposureTime) {
  build();
  struct Member {
    KORVA_FeatureId id;
    const char* description;
    const char* name;
  };
  // Six ids, each with its feature description and value name. The three time parts and the plain
  // exposure share one name; the two delays share another.
  const Member members[] = {
      {KORVA_FEATUREID_CAMERA_EXPOSURE, "exposure", "exposure time in microseconds"},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_PART1, "exposure part1", "exposure time in microseconds"},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_PART2, "exposure part2", "exposure time in microseconds"},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_PART3, "exposure part3", "exposure time in microseconds"},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY1, "exposure delay1", "exposure delay in microseconds"},
      {KORVA_FEATUREID_CAMERA_EXPOSURE_DELAY2, "exposure delay2", "exposure delay in microseconds"},
  };
  // Starts at 7 and grows by one per member. Each member therefore finds a different exposure time
  // that is not 32000, and the check after the build shows the build overwrote it.
  int before = 7;
  for (const Member& m : members) {
    SCOPED_TRACE(m.description);
    // Set before building. The expected text takes nothing from it, since every member reports
    // 32000.
    camera->mExposureTime = before++;
    // The expected tree: numeric id, the enum's name text, the description, the shared state, one
    // int value in microseconds set to 32000, and the fixed range texts.
    const std::string expected = std::to_string(m.id) + " " + korvaFeatureIdName(m.id) + " \"" + m.description +
                                 "\"" + kState + "  VALUE int scalar \"" + m.name +
                                 "\" \"microseconds\" setInt 32000\n" + exposureRange();
    EXPECT_EQ(built(m.id), expected);
    EXPECT_EQ(camera->mExposureTime, 32000);
    // A second member right after gives the same value and texts.
    EXPECT_EQ(built(m.id), expected);
    EXPECT_EQ(camera->mExposureTime, 32000);
  }
}

TEST_F(Catalogue2, WhiteBalanceSwitchIsCreatedEnabled) {
  build();
  // The switch comes first, then the red, green and blue float values, each followed by its four
  // unset range sub-values. Unlike the exposure family, no value here is set at creation.
  const std::string tree = "261 KORVA_FEATUREID_CAMERA_WHITEBALANCE \"Set Whitebalance.\"" + kState +
                           "  ONOFF bool scalar \"OnOff Switch.\" \"\" unset\n"
                           "  RED float scalar \"red channel\" \"\" unset\n" +
                           bareRange("RED float") + "  GREEN float scalar \"green channel\" \"\" unset\n" +
                           bareRange("GREEN float") + "  BLUE float scalar \"blue channel\" \"\" unset\n" + bareRange("BLUE float");
  // Runs once with the flag cleared and once with it already set. Both times, building the feature
  // must leave mWhiteBalanceEnabled true.
  for (bool was : {false, true}) {
    camera->mWhiteBalanceEnabled = was;
    EXPECT_EQ(built(KORVA_FEATUREID_CAMERA_WHITEBALANCE), tree);
    EXPECT_TRUE(camera->mWhiteBalanceEnabled);
  }
}
