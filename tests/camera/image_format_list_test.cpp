// The image-format list: the descriptors a camera's description gives or
// that are synthesised from its binning, decimation, HQ and triple-exposure
// nodes, stored by identifier, and the host list built from them.
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "host/korvahost.h"

#include "camera_fixture.h"
#include "feature_probe.h"

using namespace camtest;

namespace {

// --- small descriptions ---

std::string intNode(const std::string& name, long current, long max) {
  // Builds an Integer node whose Value is the current setting and whose Max is the limit the
  // synthesis reads; Min is always 0. For example, intNode("Width", 1, 1024) gives a Width
  // currently 1 with maximum 1024.
  return "<Integer Name=\"" + name + "\"><Value>" + std::to_string(current) + "</Value><Min>0</Min><Max>" +
         std::to_string(max) + "</Max></Integer>\n";
}
// Builds one EnumEntry. The optional description carries the descriptor text that the cases expect
// to be stored. Only the access values "RO" and "NA" change the output; any other value adds
// nothing.
std::string entry(const std::string& name, long value, const std::string& access = "",
                  const std::string& description = "") {
  std::string e = "<EnumEntry Name=\"" + name + "\">";
  // An empty description emits no Description element at all, so the entry counts as undescribed
  // (see the "Formats_F1" case).
  if (!description.empty()) e += "<Description>" + description + "</Description>";
  // Read-only through a lock, not available through its flag.
  if (access == "RO") e += "<pIsLocked>One</pIsLocked>";
  // Both the lock and the availability flag point at the One and Zero integers that xml() appends,
  // so they resolve in every description built here.
  if (access == "NA") e += "<pIsAvailable>Zero</pIsAvailable>";
  return e + "<Value>" + std::to_string(value) + "</Value></EnumEntry>";
}
// The entries are concatenated in the order given; the current Value defaults to 0 and is written
// after them.
std::string enumNode(const std::string& name, const std::string& entries, long current = 0) {
  return "<Enumeration Name=\"" + name + "\">" + entries + "<Value>" + std::to_string(current) +
         "</Value></Enumeration>\n";
}
// A description whose Root lists the names given.
std::string xml(const std::vector<std::string>& root, const std::string& body) {
  // Each root name becomes one pFeature of Root, whether or not a node of that name is in the
  // body; the placeholder cases rely on this.
  std::string r;
  for (const std::string& n : root) r += "<pFeature>" + n + "</pFeature>";
  // Every description declares the Device port and the One and Zero integers, which entry()'s "RO"
  // and "NA" references need.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Fake\" VendorName=\"Korva\">\n"
         "<Category Name=\"Root\">" +
         r + "</Category>\n<Port Name=\"Device\"/>\n" + body +
         "<Integer Name=\"One\"><Value>1</Value></Integer>\n<Integer Name=\"Zero\"><Value>0</Value></Integer>\n"
         "</RegisterDescription>\n";
}

// Value 1, which is why m8 below is listed with code 1.
const std::string kMono8 = entry("Mono8", 1);
// Width maximum 100 and Height maximum 50, so a full frame built from kSize is 100 x 50.
const std::string kSize = intNode("Width", 1, 100) + intNode("Height", 1, 50);

// --- the host list as the dump shows it ---

struct PixelFormat {
  int code;
  std::string name;
};
// One expected host-list entry; offsets default to 0 and scales to 1, which is what an entry
// without offset, binning or decimation keys gets.
struct Entry {
  int id;
  std::string name;
  int width, height, offsetX = 0, offsetY = 0;
  float scaleX = 1, scaleY = 1;
  std::vector<PixelFormat> formats;
};

// Quotes a string the way the feature dump prints it: a newline becomes \x0A, and a quote or
// backslash gets a leading backslash. For example, a"b becomes "a\"b".
std::string q(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\x0A";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out + "\"";
}
// %g prints whole scales without decimals, so 1 becomes "1" and 2 becomes "2", as the dump shows
// them.
std::string num(float f) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", static_cast<double>(f));
  return b;
}

// Feature 264 as the Part's tables give it.
std::string expectedList(const std::vector<Entry>& entries) {
  // The INDEX maximum is the entry count; next is 1 only when there is at least one entry.
  const std::string n = std::to_string(entries.size());
  std::string out =
      "264 KORVA_FEATUREID_CAMERA_IMAGEFORMAT \"camera format feature  with a  selection list of type\" state 8 "
      "+implemented +available -locked +enabled\n"
      "  INDEX int scalar \"list index in format list\" \"\" setInt 0\n"
      "    min INDEX int scalar \"\" \"\" setData \"0\"\n"
      "    max INDEX int scalar \"\" \"\" setData \"" +
      n + "\"\n    next INDEX int scalar \"\" \"\" setData \"" + (entries.empty() ? "0" : "1") +
      "\"\n    prev INDEX int scalar \"\" \"\" setData \"0\"\n";
  const std::string params = "VALUE parameterlist list \"\" \"\" unset\n";
  bool first = true;
  for (const Entry& e : entries) {
    // Only the first parameter list carries the "params" prefix; the later ones are indented
    // alone.
    out += first ? "    params " + params : "    " + params;
    first = false;
    out += "      list IDENTIFIER int scalar \"Identifier\" \"\" setInt " + std::to_string(e.id) + "\n";
    out += "      NAME string scalar \"name of format\" \"\" setString " + q(e.name) + "\n";
    out += "      SIZEX int scalar \"Size X\" \"\" setInt " + std::to_string(e.width) + "\n";
    out += "      SIZEY int scalar \"Size Y\" \"\" setInt " + std::to_string(e.height) + "\n";
    out += "      POSX int scalar \"Offset in x dircection relative to the format.\" \"\" setInt " +
           std::to_string(e.offsetX) + "\n";
    out += "      POSY int scalar \"Offset in y dircection relative to the format.\" \"\" setInt " +
           std::to_string(e.offsetY) + "\n";
    out += "      SCALEX float scalar \"Scale factor in x direction relative to the format.\" \"\" setFloat " +
           num(e.scaleX) + "\n";
    out += "      SCALEY float scalar \"Scale factor in y direction relative to the format.\" \"\" setFloat " +
           num(e.scaleY) + "\n";
    // Every entry's pixel-format INDEX starts at 0, and each pixel format has the fixed packet
    // sizes 12 and 16384.
    out += "      INDEX int scalar \"actual pixel format\" \"\" setInt 0\n";
    bool firstFormat = true;
    for (const PixelFormat& p : e.formats) {
      // Same prefix rule as the outer list: "params" precedes only the first pixel format of an
      // entry.
      out += firstFormat ? "        params " + params : "        " + params;
      firstFormat = false;
      out += "          list PIXELFORMAT int scalar \"Pixel Format\" \"\" setInt " + std::to_string(p.code) + "\n";
      out += "          NAME string scalar \"Name of color Code\" \"\" setString " + q(p.name) + "\n";
      out += "          MINPACKETSIZE int scalar \"Minimum packet Size\" \"\" setInt 12\n";
      out += "          MAXPACKETSIZE int scalar \"Maximum packet Size\" \"\" setInt 16384\n";
      out += "          VALUE data array \"array with not suported feature id's\" \"\" unset\n";
    }
  }
  return out;
}

// One description and what it must yield: the stored descriptor texts by identifier, the host
// list, and the expected colour flag.
struct Case {
  const char* name;
  std::vector<std::string> root;
  std::string body;
  std::map<long, std::string> descriptors;
  std::vector<Entry> list;
  bool colour = false;
};

// Matches kMono8, whose entry value is 1.
const PixelFormat m8{1, "Mono8"};

std::vector<Case> cases() {
  std::vector<Case> c;
  {
    // Width 1024 x 768, binning 2 x 1, HqMode On and Off, three pixel formats
    // of which only the first two are readable.
    Case k{"worked example", {"Width", "Height", "BinningHorizontal", "BinningVertical", "HqMode", "PixelFormat"}, "", {}, {}};
    k.body = intNode("Width", 1, 1024) + intNode("Height", 1, 768) + intNode("BinningHorizontal", 1, 2) +
             intNode("BinningVertical", 1, 1) + enumNode("HqMode", entry("On", 1) + entry("Off", 0)) +
             enumNode("PixelFormat", entry("Mono8", 0x01080001) + entry("Mono12", 0x01100005, "RO") +
                                         entry("BayerRG8", 0x01080009, "NA"));
    const std::string pf = "PixelFormat1=Mono8;PixelFormat1=Mono12;";
    // Binning 2 halves the width, 1024 / 2 = 512, while the height stays 768.
    k.descriptors = {
        {0, "realName=Full Frame HQ;Width=1024;Height=768;" + pf + "BinningX=1;BinningY=1;HQMode=1;"},
        {1, "realName=Full Frame;Width=1024;Height=768;" + pf + "BinningX=1;BinningY=1;HQMode=0;"},
        {2, "realName=Binning 2x1 HQ;Width=512;Height=768;" + pf + "BinningX=2;BinningY=1;HQMode=1;"},
        {3, "realName=Binning 2x1;Width=512;Height=768;" + pf + "BinningX=2;BinningY=1;HQMode=0;"}};
    const std::vector<PixelFormat> f = {{0x01080001, "Mono8"}, {0x01100005, "Mono12"}};
    // The list scale equals the binning factors, here 2 and 1 for the binned entries.
    k.list = {{0, "Full Frame HQ", 1024, 768, 0, 0, 1, 1, f},
              {1, "Full Frame", 1024, 768, 0, 0, 1, 1, f},
              {2, "Binning 2x1 HQ", 512, 768, 0, 0, 2, 1, f},
              {3, "Binning 2x1", 512, 768, 0, 0, 2, 1, f}};
    c.push_back(k);
  }
  {
    // Identifiers are the entries' values; of equal values the entry whose
    // name sorts last wins; a value beyond int and a dangling entry (sorting
    // first) are left out.
    Case k{"Formats: values 3 and 7, equal values, beyond int, dangling entry", {"Formats", "PixelFormat"}, "", {}, {}};
    // Fc and Fb both have value 3, and Fc sorts later, so its text is stored under key 3. Fd's
    // value 2^32 does not fit an int and is dropped, as is the dangling AAA.
    k.body = enumNode("Formats", "<pEnumEntry>AAA</pEnumEntry>" +
                                     entry("Fa", 7, "", "realName=Seven;Width=10;Height=20;OffsetX=1;OffsetY=2;PixelFormat1=Mono8;") +
                                     entry("Fb", 3, "", "realName=Three;PixelFormat1=Mono8;") +
                                     entry("Fc", 3, "", "realName=Three again;Width=5;BinningX=2;") +
                                     entry("Fd", 4294967296L, "", "realName=Too big;")) +
             enumNode("PixelFormat", kMono8);
    k.descriptors = {{3, "realName=Three again;Width=5;BinningX=2;"},
                     {7, "realName=Seven;Width=10;Height=20;OffsetX=1;OffsetY=2;PixelFormat1=Mono8;"}};
    // "Three again" has no Height, so its height is 0. Its BinningX=2 without BinningY gives scale
    // 2 in both directions. It has no PixelFormat1 key, so its format list is empty.
    k.list = {{3, "Three again", 5, 0, 0, 0, 2, 2, {}}, {7, "Seven", 10, 20, 1, 2, 1, 1, {m8}}};
    c.push_back(k);
  }
  {
    // Keys read as plain text: no realName, no Width, the last pair without
    // its ";"; BinningFactor alone scales both directions.
    Case k{"Formats: missing keys, BinningFactor only", {"Formats", "PixelFormat"}, "", {}, {}};
    // The last pair, PixelFormat1=Mono8, has no trailing ";" and is still read as Mono8.
    k.body = enumNode("Formats", entry("F0", 0, "", "Height=5;BinningFactor=3;PixelFormat1=Mono8") +
                                     entry("F1", 1, "", "")) +
             enumNode("PixelFormat", kMono8);
    // An entry without description is described by its node name.
    k.descriptors = {{0, "Height=5;BinningFactor=3;PixelFormat1=Mono8"}, {1, "Formats_F1"}};
    // BinningFactor=3 gives scale 3 and 3. With no Width the width is 0, and F1's text has no
    // keys, so it gets sizes 0 and scale 1.
    k.list = {{0, "Format0", 0, 5, 0, 0, 3, 3, {m8}}, {1, "Format0", 0, 0, 0, 0, 1, 1, {}}};
    c.push_back(k);
  }
  {
    // With only Width, Height and PixelFormat, exactly one descriptor is made: the full frame at
    // the Width and Height maxima.
    Case k{"no HqMode, no binning, decimation or triple exposure: the full frame", {"Width", "Height", "PixelFormat"}, kSize + enumNode("PixelFormat", kMono8), {}, {}};
    k.descriptors = {{0, "realName=Full Frame;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {m8}}};
    c.push_back(k);
  }
  {
    // Binning entries with decimation pairs of 1 (so scale 1 and 1); the
    // subsampling entry with HQMode 0 inside its decimation pairs.
    Case k{"no HqMode, binning 2x1 and decimation 2x1",
           {"Width", "Height", "BinningHorizontal", "DecimationHorizontal", "PixelFormat"}, "", {}, {}};
    k.body = kSize + intNode("BinningHorizontal", 1, 2) + intNode("DecimationHorizontal", 1, 2) +
             enumNode("PixelFormat", kMono8);
    // The Width maximum 100 with horizontal binning or decimation 2 gives width 50. The
    // subsampling descriptor ends in a newline and records HQMode=0.
    k.descriptors = {
        {0, "realName=Full Frame;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;"
            "DecimationHorizontal=1;DecimationVertical=1;"},
        {1, "realName=Binning 2x1;Width=50;Height=50;PixelFormat1=Mono8;BinningX=2;BinningY=1;"
            "DecimationHorizontal=1;DecimationVertical=1;"},
        {2, "realName=Subsampling 2x1;Width=50;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;"
            "DecimationHorizontal=2;DecimationVertical=1;HQMode=0;\n"}};
    // Only the subsampling entry takes its scale from the decimation, 2 and 1; the binning entry
    // keeps 1 and 1.
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {m8}},
              {1, "Binning 2x1", 50, 50, 0, 0, 1, 1, {m8}},
              {2, "Subsampling 2x1", 50, 50, 0, 0, 2, 1, {m8}}};
    c.push_back(k);
  }
  {
    Case k{"HqMode offering On only", {"Width", "Height", "HqMode", "PixelFormat"},
           kSize + enumNode("HqMode", entry("On", 1)) + enumNode("PixelFormat", kMono8), {}, {}};
    // With only the On entry, only the HQ full frame is made, stored under identifier 0.
    k.descriptors = {{0, "realName=Full Frame HQ;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;HQMode=1;"}};
    k.list = {{0, "Full Frame HQ", 100, 50, 0, 0, 1, 1, {m8}}};
    c.push_back(k);
  }
  // An HqMode with neither On nor Off yields no descriptors at all and an empty host list.
  c.push_back(Case{"HqMode offering neither On nor Off", {"Width", "Height", "HqMode", "PixelFormat"},
                   kSize + enumNode("HqMode", entry("Auto", 1)) + enumNode("PixelFormat", kMono8), {}, {}});
  {
    // Subsampling lists every pixel format, the NA one under its symbolic
    // (code 0: it fails the read checks); the full frame only readable ones.
    Case k{"decimation 2x2 with an NA pixel format",
           {"Width", "Height", "DecimationHorizontal", "DecimationVertical", "PixelFormat"}, "", {}, {}};
    // Decimation maxima of 2 and 2 give the three non-trivial pairs 1x2, 2x1 and 2x2, with the
    // vertical factor varying fastest. Height 50 / 2 = 25.
    k.body = kSize + intNode("DecimationHorizontal", 1, 2) + intNode("DecimationVertical", 1, 2) +
             enumNode("PixelFormat", kMono8 + entry("BayerRG8", 9, "NA"));
    const std::string all = "PixelFormat1=Mono8;PixelFormat1=BayerRG8;";
    k.descriptors = {
        {0, "realName=Full Frame;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;"
            "DecimationHorizontal=1;DecimationVertical=1;"},
        {1, "realName=Subsampling 1x2;Width=100;Height=25;" + all + "DecimationHorizontal=1;DecimationVertical=2;HQMode=0;\n"},
        {2, "realName=Subsampling 2x1;Width=50;Height=50;" + all + "DecimationHorizontal=2;DecimationVertical=1;HQMode=0;\n"},
        {3, "realName=Subsampling 2x2;Width=50;Height=25;" + all + "DecimationHorizontal=2;DecimationVertical=2;HQMode=0;\n"}};
    // BayerRG8 is listed with code 0 because its unavailable entry fails the read checks.
    const std::vector<PixelFormat> both = {m8, {0, "BayerRG8"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {m8}},
              {1, "Subsampling 1x2", 100, 25, 0, 0, 1, 2, both},
              {2, "Subsampling 2x1", 50, 50, 0, 0, 2, 1, both},
              {3, "Subsampling 2x2", 50, 25, 0, 0, 2, 2, both}};
    // The colour flag is expected to be set here, where the PixelFormat node has a BayerRG8 entry.
    k.colour = true;
    c.push_back(k);
  }
  {
    Case k{"triple exposure", {"Width", "Height", "TripleExposureMode", "PixelFormat"},
           kSize + enumNode("TripleExposureMode", entry("Off", 0) + entry("On", 1)) + enumNode("PixelFormat", kMono8), {}, {}};
    // The Triple Exposure descriptor carries no binning keys, while the full frame records TEM=0.
    k.descriptors = {{0, "realName=Full Frame;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;TEM=0;"},
                     {1, "realName=Triple Exposure;Width=100;Height=50;PixelFormat1=Mono8;TEM=1;\n"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {m8}}, {1, "Triple Exposure", 100, 50, 0, 0, 1, 1, {m8}}};
    c.push_back(k);
  }
  {
    // The sensor is 1000 wide: the maximum 500 at the current binning 2.
    Case k{"fullW 1000 with binning 3", {"Width", "Height", "BinningHorizontal", "PixelFormat"},
           intNode("Width", 1, 500) + intNode("Height", 1, 10) + intNode("BinningHorizontal", 2, 3) +
               enumNode("PixelFormat", kMono8), {}, {}};
    // The Binning 3x1 width is 1000 / 3 = 333 by integer division.
    const std::string tail = ";Height=10;PixelFormat1=Mono8;BinningX=";
    k.descriptors = {{0, "realName=Full Frame;Width=1000" + tail + "1;BinningY=1;"},
                     {1, "realName=Binning 2x1;Width=500" + tail + "2;BinningY=1;"},
                     {2, "realName=Binning 3x1;Width=333" + tail + "3;BinningY=1;"}};
    k.list = {{0, "Full Frame", 1000, 10, 0, 0, 1, 1, {m8}},
              {1, "Binning 2x1", 500, 10, 0, 0, 2, 1, {m8}},
              {2, "Binning 3x1", 333, 10, 0, 0, 3, 1, {m8}}};
    c.push_back(k);
  }
  // The binning node is a Float rather than an Integer, so no descriptor is stored and the list is
  // empty.
  c.push_back(Case{"a binning maximum that cannot be read: not even the full frame",
                   {"Width", "Height", "BinningHorizontal", "PixelFormat"},
                   kSize + "<Float Name=\"BinningHorizontal\"><Value>1</Value><Min>1</Min><Max>2</Max></Float>\n" +
                       enumNode("PixelFormat", kMono8),
                   {}, {}});
  // Without a PixelFormat node nothing is stored, although Width and Height exist.
  c.push_back(Case{"no PixelFormat node: nothing synthesised", {"Width", "Height"}, kSize, {}, {}});
  {
    // 40 readable pixel formats, described in reverse name order: the stored
    // text keeps all 40 in description order, the list the first 32.
    Case k{"40 pixel formats", {"Width", "Height", "PixelFormat"}, "", {}, {}};
    std::string entries, pairs;
    std::vector<PixelFormat> listed;
    // Descending i writes the entries as Mono39 down to Mono00, in reverse name order.
    for (int i = 39; i >= 0; --i) {
      char name[16];
      std::snprintf(name, sizeof name, "Mono%02d", i);
      entries += entry(name, 100 + i);
      pairs += std::string("PixelFormat1=") + name + ";";
      // Keeps the first 32 pushed, Mono39 down to Mono08 with codes 139 down to 108, which is the
      // part the host list is expected to hold.
      if (listed.size() < 32) listed.push_back({100 + i, name});
    }
    k.body = kSize + enumNode("PixelFormat", entries);
    k.descriptors = {{0, "realName=Full Frame;Width=100;Height=50;" + pairs + "BinningX=1;BinningY=1;"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, listed}};
    c.push_back(k);
  }
  // Formats is named in Root but has no node; the list is then empty, and no full frame is
  // synthesised from Width and Height.
  c.push_back(Case{"Formats a placeholder: an empty list", {"Formats", "Width", "Height", "PixelFormat"},
                   kSize + enumNode("PixelFormat", kMono8), {}, {}});
  // A Root-only HqMode stops synthesis completely: not even the full frame is stored.
  c.push_back(Case{"HqMode a placeholder: no variant is made", {"HqMode", "Width", "Height", "PixelFormat"},
                   kSize + enumNode("PixelFormat", kMono8), {}, {}});
  {
    Case k{"PixelFormat a placeholder: descriptors without pixel formats", {"Width", "Height", "PixelFormat"}, kSize, {}, {}};
    // Without a PixelFormat node body, the descriptor simply has no PixelFormat1 keys.
    k.descriptors = {{0, "realName=Full Frame;Width=100;Height=50;BinningX=1;BinningY=1;"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {}}};
    c.push_back(k);
  }
  {
    // Dangling entries sorting first in HqMode and PixelFormat are skipped.
    Case k{"dangling HqMode and PixelFormat entries", {"Width", "Height", "HqMode", "PixelFormat"}, "", {}, {}};
    // Each AAA entry has no node; skipping it leaves HqMode with Off only. The expected descriptor
    // is then the plain full frame, with no HQMode key.
    k.body = kSize + enumNode("HqMode", "<pEnumEntry>AAA</pEnumEntry>" + entry("Off", 0)) +
             enumNode("PixelFormat", "<pEnumEntry>AAA</pEnumEntry>" + kMono8);
    k.descriptors = {{0, "realName=Full Frame;Width=100;Height=50;PixelFormat1=Mono8;BinningX=1;BinningY=1;"}};
    k.list = {{0, "Full Frame", 100, 50, 0, 0, 1, 1, {m8}}};
    c.push_back(k);
  }
  return c;
}

// Copies the stored descriptors into a comparable map, with a null string read as empty.
std::map<long, std::string> stored(const CGigeCameraBase& cam) {
  std::map<long, std::string> out;
  for (const auto& f : cam.mImageFormats) out[f.first] = f.second.GetString() ? f.second.GetString() : "";
  return out;
}

// Counts only the trace lines this camera wrote at the given level.
int tracesAt(IKUBasicAPI* cam, int level) {
  int n = 0;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam))
    if (line.level == level) ++n;
  return n;
}

}  // namespace

class ImageFormatList : public CameraTest {};

// SetUp and TearDown run once per case inside this test, so each description is parsed by a
// freshly built camera. The trace sink is cleared as well, so the error count covers only that
// build.
TEST_F(ImageFormatList, DescriptorsAndHostList) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    SetUp();
    korvahost::TraceSink::clear();
    serveDescription(xml(k.root, k.body));
    CGigeCamera_QKT* cam = build();
    ASSERT_TRUE(cam->mGenicamParsed);
    EXPECT_EQ(stored(*cam), k.descriptors);
    IKUFeature* f = find(cam, KORVA_FEATUREID_CAMERA_IMAGEFORMAT);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(korvahost::FeatureDump::feature(f), expectedList(k.list));
    // The expected colour flag is true only in the decimation case with BayerRG8.
    EXPECT_EQ(cam->mColorSensor, k.colour);
    // None of the cases may leave a feature-error trace, including the ones that end with an empty
    // list.
    EXPECT_EQ(tracesAt(cam, KORVA_TRACE_FEATURE_ERROR), 0);
    TearDown();
  }
}

// A camera reporting the largest int as its binning maxima: the loops are
// bounded and the list is cut at 1024 formats with one warning.
TEST_F(ImageFormatList, HugeBinningMaximaAreBounded) {
  korvahost::TraceSink::clear();
  serveDescription(xml({"Width", "Height", "BinningHorizontal", "BinningVertical", "PixelFormat"},
                       kSize + intNode("BinningHorizontal", 1, INT_MAX) + intNode("BinningVertical", 1, INT_MAX) +
                           enumNode("PixelFormat", kMono8)));
  // Maxima of INT_MAX would otherwise give an enormous number of binning pairs.
  CGigeCamera_QKT* cam = build();
  ASSERT_TRUE(cam->mGenicamParsed);
  ASSERT_EQ(cam->mImageFormats.size(), 1024u);
  // 64 vertical steps per horizontal one: the last stored is 16 x 64.
  EXPECT_EQ(std::string(cam->mImageFormats.rbegin()->second.GetString()),
            "realName=Binning 16x64;Width=6;Height=0;PixelFormat1=Mono8;BinningX=16;BinningY=64;");
  int cuts = 0;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam))
    if (line.level == KORVA_TRACE_CAMERA_WARNING && line.text.find("Image format list cut") != std::string::npos) ++cuts;
  // The cut must be reported exactly once, not once for each dropped pair.
  EXPECT_EQ(cuts, 1);
  IKUFeature* f = find(cam, KORVA_FEATUREID_CAMERA_IMAGEFORMAT);
  ASSERT_NE(f, nullptr);
  IKUValue* index = nullptr;
  f->getValue(&index);
  // The INDEX maximum equals the capped count of 1024.
  EXPECT_EQ(korvahost::FeatureDump::value(index->getMax()), "INDEX int scalar \"\" \"\" setData \"1024\"");
}

// A description listing more formats than are kept: the first 1024 in entry
// name order are stored, with one warning.
TEST_F(ImageFormatList, DescribedFormatsAreCapped) {
  korvahost::TraceSink::clear();
  std::string entries;
  for (int i = 0; i < 1030; ++i) {
    char name[16];
    // Zero padding makes name order equal to value order, so the stored keys run from 0 to 1023.
    std::snprintf(name, sizeof name, "F%04d", i);
    entries += entry(name, i, "", "realName=x;");
  }
  serveDescription(xml({"Formats"}, enumNode("Formats", entries)));
  CGigeCamera_QKT* cam = build();
  ASSERT_TRUE(cam->mGenicamParsed);
  ASSERT_EQ(cam->mImageFormats.size(), 1024u);
  EXPECT_EQ(cam->mImageFormats.rbegin()->first, 1023);
  int cuts = 0;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam))
    if (line.level == KORVA_TRACE_CAMERA_WARNING && line.text.find("Image format list cut") != std::string::npos) ++cuts;
  EXPECT_EQ(cuts, 1);
}

// A camera whose sensor size does not fit an int gets the size 0.
TEST_F(ImageFormatList, SensorSizeBeyondIntIsZero) {
  serveDescription(xml({"Width", "Height", "BinningHorizontal", "PixelFormat"},
                       intNode("Width", 1, INT_MAX) + intNode("Height", 1, 7) + intNode("BinningHorizontal", 2, 2) +
                           enumNode("PixelFormat", kMono8)));
  CGigeCamera_QKT* cam = build();
  ASSERT_TRUE(cam->mGenicamParsed);
  // The binning maximum 2 gives just the full frame and Binning 2x1.
  ASSERT_EQ(cam->mImageFormats.size(), 2u);
  // INT_MAX times the current binning 2 does not fit an int, so the full-frame width is stored as
  // 0.
  EXPECT_EQ(std::string(cam->mImageFormats[0].GetString()),
            "realName=Full Frame;Width=0;Height=7;PixelFormat1=Mono8;BinningX=1;BinningY=1;");
}

// Every construction and every host call of the list failing in turn: the
// feature is not built, one failure trace, nothing leaks (ASan), and the
// descriptors stored so far stay.
TEST_F(ImageFormatList, EveryFailureWhileTheListIsBuilt) {
  // The worked example is used; its first build must succeed, so the later failures come only from
  // the injected faults.
  const Case worked = cases()[0];
  serveDescription(xml(worked.root, worked.body));
  CGigeCamera_QKT* cam = build();
  ASSERT_TRUE(cam->mGenicamParsed);
  struct Sweep {
    const char* name;
    bool construction;
  };
  for (const Sweep& s : {Sweep{"construction", true}, Sweep{"host call", false}}) {
    SCOPED_TRACE(s.name);
    long total = 0;
    // The descriptors are cleared before each build, so the one that follows stores them again and
    // the count below starts from nothing.
    cam->mImageFormats.clear();
    {
      // The first pass arms index 0, which must still build the feature; it counts how many
      // constructions or host calls a full build of feature 264 takes.
      korvahost::FaultScope scope;
      if (s.construction)
        korvahost::FaultInjection::failConstruction(0);
      else
        korvahost::FaultInjection::failCall(korvahost::FaultInjection::kAnyCall, 0);
      IKUFeature* f = nullptr;
      ASSERT_TRUE(cam->createKorvaFeature(KORVA_FEATUREID_CAMERA_IMAGEFORMAT, &f));
      total = s.construction ? korvahost::FaultInjection::constructions() : korvahost::FaultInjection::calls();
      // The tree from the counting pass is deleted so that nothing built by it is left over into
      // the failure runs.
      CGigeCameraBase::DeleteFeatureTree(f);
    }
    // More than 40 points of failure are required, so the sweep cannot pass by covering only a few
    // steps.
    ASSERT_GT(total, 40);
    // Makes each counted construction or call fail in turn, from the first to the last.
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      korvahost::TraceSink::clear();
      cam->mImageFormats.clear();
      IKUFeature* f = nullptr;
      bool built = true;
      {
        korvahost::FaultScope scope;
        if (s.construction)
          korvahost::FaultInjection::failConstruction(n);
        else
          korvahost::FaultInjection::failCall(korvahost::FaultInjection::kAnyCall, n);
        built = cam->createKorvaFeature(KORVA_FEATUREID_CAMERA_IMAGEFORMAT, &f);
        // Checks that the armed fault was reached, so every n truly ends in a failure.
        EXPECT_TRUE(korvahost::FaultInjection::fired());
      }
      EXPECT_FALSE(built);
      if (built) CGigeCameraBase::DeleteFeatureTree(f);
      // On failure the out-parameter must stay null.
      EXPECT_EQ(f, nullptr);
      std::vector<std::string> failures;
      for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam))
        if (line.level == KORVA_TRACE_FEATURE_ERROR) failures.push_back(line.text);
      EXPECT_EQ(failures, std::vector<std::string>{"GigECamera::createKorvaFeature with ID:264 failed."});
      // The descriptors are stored once the feature exists, before its list.
      const bool featureMade = !(s.construction && n == 1);
      EXPECT_EQ(cam->mImageFormats.size(), featureMade ? 4u : 0u);
    }
  }
}
