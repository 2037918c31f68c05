// The camera's feature tree as the host receives it: which features, in which
// order, with which values, and the identity written into them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ethcam/transport/Adapters.h"
#include "host/korvahost.h"

#include "camera_fixture.h"
#include "feature_probe.h"

using namespace camtest;

namespace {

// Reads a string value into a zeroed 256-byte buffer, so the result stays terminated even if
// getString writes nothing. The returned string stops at the first NUL.
std::string text(IKUValue* v) {
  char buf[256] = {};
  v->getString(buf, sizeof buf);
  return buf;
}

// -12345 is left in place when getInt does not write, so a failed read shows as that number rather
// than as a plausible zero.
int intOf(IKUValue* v) {
  int i = -12345;
  v->getInt(&i);
  return i;
}

// Offers room for 200 entries: n goes in as the capacity and comes back as the count, and the
// vector is cut to that count. large selects the large-array getter, which the 134-entry
// register-access value is read with.
std::vector<int> arrayOf(IKUValue* v, bool large = false) {
  std::vector<int> a(200);
  int n = static_cast<int>(a.size());
  if (large)
    v->getLargeArrayInt(a.data(), &n);
  else
    v->getArrayInt(a.data(), &n);
  a.resize(static_cast<size_t>(n));
  return a;
}

// Uses the same capacity-in, count-out exchange as arrayOf, with 64 bytes: enough for the 6-byte
// MAC and the 4-byte addresses read below.
std::vector<unsigned char> bytesOf(IKUValue* v) {
  std::vector<unsigned char> a(64);
  int n = static_cast<int>(a.size());
  v->getArrayByte(a.data(), &n);
  a.resize(static_cast<size_t>(n));
  return a;
}


// One line of a feature dump.
struct DumpLine {
  int depth;             // 0 feature, 1 value of its chain, deeper below
  std::string role;      // min, max, next, prev, params, list or empty
  std::string head;      // feature: "<id> <name>"; value: "<id> <type> <kind>"
  std::string name, unit;  // value texts; feature: description in name
  std::string rest;      // after the texts: state or setter and value
};

// Splits a FeatureDump text into lines and each line into depth, an optional role word, head,
// quoted texts and trailing rest. It expects two blanks per indent level and exactly one blank
// between the head and the first quote.
std::vector<DumpLine> parseDump(const std::string& dump) {
  std::vector<DumpLine> out;
  size_t at = 0;
  while (at < dump.size()) {
    size_t end = dump.find('\n', at);
    std::string line = dump.substr(at, end - at);
    // A last line without a newline still ends the loop, since at jumps to the dump's end.
    at = end == std::string::npos ? dump.size() : end + 1;
    DumpLine d;
    size_t i = line.find_first_not_of(' ');
    // Two blanks per level: "  VALUE ..." has depth 1, a range line "    min VALUE ..." has depth
    // 2.
    d.depth = static_cast<int>(i / 2);
    line = line.substr(i);
    // A leading role word is stored without its blank and stripped from the line. A range line
    // such as "min VALUE int ..." thus gets role "min" and head "VALUE int scalar".
    for (const char* role : {"min ", "max ", "next ", "prev ", "params ", "list "})
      if (line.rfind(role, 0) == 0) {
        d.role = std::string(role, std::strlen(role) - 1);
        line = line.substr(std::strlen(role));
      }
    size_t q1 = line.find('"');
    // The head is everything before the blank that precedes the first quote; with no quote it is
    // the whole line.
    d.head = line.substr(0, q1 == std::string::npos ? line.size() : q1 - 1);
    // Starts at the opening quote and collects up to the closing one. A backslash is dropped and
    // the character after it kept, so an escaped quote stays in the text. pos is left just past
    // the closing quote.
    auto quotedAt = [&line](size_t& pos) {
      std::string t;
      for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
        if (line[pos] == '\\') ++pos;
        t += line[pos];
      }
      ++pos;
      return t;
    };
    size_t pos = q1;
    d.name = quotedAt(pos);
    // Feature lines carry one quoted text, the description. Value lines carry two, name then unit,
    // with one blank between them that the ++pos skips.
    if (d.depth > 0) {
      ++pos;
      d.unit = quotedAt(pos);
    }
    // rest begins after the blank following the last closing quote, e.g. "setInt 1500" or "state 8
    // +implemented ...".
    d.rest = pos + 1 < line.size() ? line.substr(pos + 1) : "";
    out.push_back(d);
  }
  return out;
}

// The block of one feature in a dump: its line and everything indented below.
std::string featureBlock(const std::string& dump, int id) {
  std::string head = std::to_string(id) + " ";
  // The block starts at a line beginning with the id and a blank, either at the dump's start or
  // right after a newline. The blank keeps id 26 from matching a line starting "266".
  size_t start = dump.rfind("\n" + head) != std::string::npos || dump.rfind(head, 0) == 0
                     ? (dump.rfind(head, 0) == 0 ? 0 : dump.find("\n" + head) + 1)
                     : std::string::npos;
  if (start == std::string::npos) return "";
  size_t end = start;
  // Extends the block one line at a time while the next line is indented, so it ends before the
  // next depth-0 line. A block that reaches the dump's end returns the rest of the dump.
  do {
    end = dump.find('\n', end);
    if (end == std::string::npos) return dump.substr(start);
    ++end;
  } while (end < dump.size() && dump[end] == ' ');
  return dump.substr(start, end - start);
}

// A camera description whose Root lists the names given (undefined names are
// placeholders, which count as present).
std::string listing(std::initializer_list<const char*> names) {
  std::string root;
  // One pFeature element per name, in the order given and with no separator, forms the Root handed
  // to description.
  for (const char* n : names) root += std::string("<pFeature>") + n + "</pFeature>";
  return description(root);
}
}  // namespace

// Reuses CameraTest as it is. The tests that loop over rows call SetUp and TearDown themselves for
// each row, so every row gets a fresh device and camera.
class FeatureTree : public CameraTest {};

TEST_F(FeatureTree, FeaturesInStepOrderHandedToTheHost) {
  struct Row {
    const char* name;
    uint32_t caps;
    std::vector<int> asked;
  };
  // The fixture's device reports GigE Vision 1.1 and no marker; its
  // description has no node the list asks about.
  const Row rows[] = {
      {"with serial number",
       kCapSerial,
       {1445, 501, 1407, 339, 506, 500, 1412, 503, 504, 505, 530, 1418, 1409, 1428, 1449, 300, 1446, 1497, 1010, 332,
        264, 266, 1448, 1198, 251, 263, 1432, 1444, 1494, 1495}},
      {"without serial number",
       0,
       {1445, 501, 1407, 339, 500, 1412, 503, 504, 505, 530, 1418, 1409, 1428, 1449, 300, 1446, 1497, 1010, 332, 264,
        266, 1448, 1198, 251, 263, 1432, 1444, 1494, 1495}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    // The capability word at 0x0934 changes the list: with kCapSerial the camera is also asked for
    // 506, the only id by which the two rows differ.
    dev.regs[0x0934] = r.caps;
    // Cleared before build so that askedIds sees only this build's "not supported" warnings.
    korvahost::TraceSink::clear();
    CGigeCamera_QKT* cam = build();
    ASSERT_TRUE(cam->mGenicamParsed);
    IKUFeature* root = nullptr;
    ASSERT_EQ(cam->getRootFeature(&root), KORVA_OK);
    EXPECT_EQ(root, cam->mRootFeature);
    EXPECT_EQ(joined(askedIds(cam)), joined(r.asked));
    int count = 0;
    cam->getFeatureCount(&count);
    EXPECT_EQ(count, static_cast<int>(ids(root).size()));
    for (int id : ids(root)) {
      KORVA_FeatureState s{8, false, false, true, false};
      ASSERT_EQ(find(cam, static_cast<KORVA_FeatureId>(id))->getState(&s), KORVA_OK);
      bool multicast = id == 1494 || id == 1495;  // created disabled
      // The multicast features 1494 and 1495 must be the only disabled ones; every other built
      // feature must be implemented, available, unlocked and enabled.
      EXPECT_TRUE(s.implemented && s.available && !s.locked && s.enabled != multicast) << id;
    }
    TearDown();
  }
}

TEST_F(FeatureTree, InitialValuesAndIdentity) {
  Identity id;
  id.model = std::string(32, 'M');  // fills its field without NUL
  id.serial = "0x12ab";
  CGigeCamera_QKT* cam = build(id);

  std::vector<IKUValue*> reg = values(find(cam, KORVA_FEATUREID_CAMERA_GIGEREGACCESS));
  bool on = true;
  reg[0]->getBool(&on);
  EXPECT_FALSE(on);
  // The register-access array starts as 134 zeros, read through the large-array getter. Its first
  // value is off and its last holds 1.
  EXPECT_EQ(arrayOf(reg[2], true), std::vector<int>(134, 0));
  EXPECT_EQ(intOf(reg[3]), 1);

  EXPECT_EQ(text(values(find(cam, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME))[0]), std::string(32, 'M'));
  EXPECT_STREQ(cam->mModelName.GetString(), std::string(32, 'M').c_str());

  EXPECT_EQ(bytesOf(values(find(cam, KORVA_FEATUREID_CAMERA_GIGEMACADDRESS))[0]),
            (std::vector<unsigned char>{0x02, 0xE7, 0xCA, 0x12, 0x34, 0x56}));
  EXPECT_EQ(cam->mMacAddress[5], 0x56);

  std::vector<IKUValue*> serial = values(find(cam, KORVA_FEATUREID_CAMERA_DEVICEID));
  EXPECT_EQ(text(serial[0]), "0x12ab");
  // The serial's second value holds it as a number: text "0x12ab" gives 0x12AB, and the third
  // value stays 0.
  EXPECT_EQ(intOf(serial[1]), 0x12AB);
  EXPECT_EQ(intOf(serial[2]), 0);
  EXPECT_STREQ(cam->mSerialNumber.GetString(), "0x12ab");  // the member keeps its case

  std::vector<IKUValue*> ip = values(find(cam, KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS));
  EXPECT_EQ(bytesOf(ip[0]), (std::vector<unsigned char>{169, 254, 10, 2}));
  EXPECT_EQ(bytesOf(ip[1]), (std::vector<unsigned char>{255, 255, 0, 0}));
  EXPECT_EQ(bytesOf(ip[2]), (std::vector<unsigned char>{169, 254, 10, 254}));

  std::vector<IKUValue*> access = values(find(cam, KORVA_FEATUREID_CAMERA_DATAACCESS));
  // Data access starts at 3 and offers a parameter list whose list value holds 10 to 13. Its
  // second value holds 10, the list's first entry.
  EXPECT_EQ(intOf(access[0]), 3);
  IKUValue* params = nullptr;
  ASSERT_EQ(access[0]->getParameterList(&params), KORVA_OK);
  KORVA_ValueInfo info{};
  info.size = 308;
  params->getInfo(&info);
  EXPECT_EQ(info.type, static_cast<uint32_t>(KORVA_TYPE_PARAMETERLIST));
  EXPECT_EQ(info.valueType, static_cast<uint32_t>(KORVA_VALUETYPE_LIST));
  EXPECT_STREQ(info.name, "Parameter list.");
  IKUValue* list = nullptr;
  ASSERT_EQ(params->getListValue(&list), KORVA_OK);
  EXPECT_EQ(arrayOf(list), (std::vector<int>{10, 11, 12, 13}));
  EXPECT_EQ(intOf(access[1]), 10);

  std::vector<IKUValue*> stat = values(find(cam, KORVA_FEATUREID_CAMERA_STATISTIC));
  EXPECT_EQ(intOf(stat[0]), 1);  // true through the bool setter
  EXPECT_EQ(arrayOf(stat[1]), std::vector<int>(32, 0));

  bool start = true;
  values(find(cam, KORVA_FEATUREID_CAMERA_START))[0]->getBool(&start);
  EXPECT_FALSE(start);
}

TEST_F(FeatureTree, SerialNumbersAsNumbers) {
  struct Row {
    const char* serial;
    const char* text;
    int low;
  };
  // Each row gives a serial, the text expected back with its trailing blanks and tab trimmed, and
  // the number expected in the second value. A text without leading digits gives 0, and
  // "0123456789ABCDEF" gives 123456789.
  const Row rows[] = {{"4711", "4711", 4711},
                      {"abc", "abc", 0},
                      {"SN  \t", "SN", 0},
                      {"0123456789ABCDEF", "0123456789ABCDEF", 123456789}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.serial);
    SetUp();
    Identity id;
    id.serial = r.serial;
    CGigeCamera_QKT* cam = build(id);
    std::vector<IKUValue*> serial = values(find(cam, KORVA_FEATUREID_CAMERA_DEVICEID));
    EXPECT_EQ(text(serial[0]), r.text);
    EXPECT_EQ(intOf(serial[1]), r.low);
    TearDown();
  }
}

TEST_F(FeatureTree, UnknownIdIsRefusedWithAWarning) {
  CGigeCamera_QKT* cam = build();
  korvahost::TraceSink::clear();
  // f starts as a non-null marker, so the test can see that a refused id leaves the out-parameter
  // untouched.
  IKUFeature* f = reinterpret_cast<IKUFeature*>(0x1);
  EXPECT_FALSE(cam->createKorvaFeature(KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, &f));
  EXPECT_EQ(f, reinterpret_cast<IKUFeature*>(0x1));
  auto lines = korvahost::TraceSink::linesOf(cam);
  ASSERT_EQ(lines.size(), 1u);
  // Exactly one trace line is written, at level 0x12, naming the numeric id 102 and ending in a
  // newline. askedIds reads this text with sscanf to collect refused ids.
  EXPECT_EQ(lines[0].level, 0x12);
  EXPECT_EQ(lines[0].text, "KORVA_FEATUREID 102 currently not supported!\n");
}

TEST_F(FeatureTree, RebuildReleasesThePreviousTree) {
  CGigeCamera_QKT* cam = build();
  IKUFeature* first = cam->mRootFeature;
  // Parsing an empty description rebuilds the tree: a new root is built and the GenICam node map
  // exists but is empty.
  ASSERT_TRUE(cam->parseGenICamXML(CKuString("")));
  EXPECT_NE(cam->mRootFeature, nullptr);
  EXPECT_NE(cam->mGenicamFeatureMap, nullptr);
  EXPECT_TRUE(cam->mGenicamFeatureMap->empty());
  (void)first;  // freed by the rebuild; ASan reports any use or leak
}

// ---------------------------------------------------------------------------

namespace {
// Reads a pointer to member function as the two words of the Itanium C++ ABI. For a virtual
// function ptr is 1 plus the vtable byte offset, so ptr 17 on a 64-bit build gives slot 2. An even
// ptr means a non-virtual function and gives -1.
template <typename F, typename C>
long slotOf(F C::*member) {
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
  // Guards the two-word layout the memcpy relies on.
  static_assert(sizeof(member) == sizeof(Rep), "member pointer layout");
  std::memcpy(&rep, &member, sizeof rep);
  if ((rep.ptr & 1) == 0) return -1;
  return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}
}  // namespace

TEST_F(FeatureTree, SlotOrderOfTheCameraClass) {
  struct Row {
    const char* name;
    long slot, expected;
  };
  // Each virtual method must sit in a fixed vtable slot, from 2 to 22, because the host calls
  // through the interface's layout. The cast selects the refresh_feature overload taking
  // IKUFeature* and void*.
  const Row rows[] = {
      {"process_feature", slotOf(&CGigeCamera_QKT::process_feature), 2},
      {"refresh_feature", slotOf(static_cast<bool (CGigeCamera_QKT::*)(IKUFeature*, void*)>(
                              &CGigeCamera_QKT::refresh_feature)),
       3},
      {"validate_feature", slotOf(&CGigeCamera_QKT::validate_feature), 4},
      {"isFeatureImplemented", slotOf(&CGigeCamera_QKT::isFeatureImplemented), 5},
      {"enable_logging", slotOf(&CGigeCamera_QKT::enable_logging), 6},
      {"open", slotOf(&CGigeCamera_QKT::open), 7},
      {"setImage", slotOf(&CGigeCamera_QKT::setImage), 8},
      {"releaseImage", slotOf(&CGigeCamera_QKT::releaseImage), 9},
      {"detachImages", slotOf(&CGigeCamera_QKT::detachImages), 10},
      {"registerCallback", slotOf(&CGigeCamera_QKT::registerCallback), 11},
      {"registerMessageCallback", slotOf(&CGigeCamera_QKT::registerMessageCallback), 12},
      {"gige_setPacketSize", slotOf(&CGigeCamera_QKT::gige_setPacketSize), 13},
      {"openStream", slotOf(&CGigeCamera_QKT::openStream), 14},
      {"closeStream", slotOf(&CGigeCamera_QKT::closeStream), 15},
      {"gige_getUseInfoHeader", slotOf(&CGigeCamera_QKT::gige_getUseInfoHeader), 16},
      {"gige_setUseInfoHeader", slotOf(&CGigeCamera_QKT::gige_setUseInfoHeader), 17},
      {"gige_setImageFormat", slotOf(&CGigeCamera_QKT::gige_setImageFormat), 18},
      {"getSartupValues", slotOf(&CGigeCamera_QKT::getSartupValues), 19},
      {"calcMaxBufferSize", slotOf(&CGigeCamera_QKT::calcMaxBufferSize), 20},
      {"freeBufferTable", slotOf(&CGigeCamera_QKT::freeBufferTable), 21},
      {"createBufferTable", slotOf(&CGigeCamera_QKT::createBufferTable), 22},
  };
  for (const Row& r : rows) EXPECT_EQ(r.slot, r.expected) << r.name;

  // Through the host's view of the object, the inherited bodies answer.
  IKUCamera* host = build();
  // Calls through the interface pointer reach the inherited default bodies. Logging succeeds,
  // releasing an image is not implemented, validation of null passes and the start feature reports
  // not implemented.
  EXPECT_EQ(host->enable_logging(true), KORVA_OK);
  EXPECT_EQ(host->releaseImage(nullptr), KORVA_NOT_IMPLEMENTED);
  EXPECT_TRUE(host->validate_feature(nullptr));
  EXPECT_FALSE(host->isFeatureImplemented(KORVA_FEATUREID_CAMERA_START));
  // The fixture gives up its hold first, so the object is destroyed exactly once, by the delete
  // through the interface.
  camera.release();
  delete host;  // the deleting destructor through the interface
}


// Every feature a camera with every capability, version 1.1, the marker and
// the device and transport nodes gets, through the dump: one first value,
// state size 8, all four range sub-values or none, and a unit only where the
// feature's value names one (none carried over from the feature before).
TEST_F(FeatureTree, EveryBuiltFeatureThroughTheDump) {
  // Sets the user-name and serial capabilities plus bits 29 and 6, the bits baseSteps describes as
  // absent.
  dev.regs[0x0934] = kCapUserName | kCapSerial | (1u << 29) | (1u << 6);
  // The fixture's description also lists Width and Height.
  serveDescription(listing({"GevSCFTD", "PixelFormat", "PayloadSize", "DeviceScanType"}));
  Identity id;
  id.specInfo = "board QV7";
  build(id);
  // The extra ids are the ones these capabilities, nodes and identity add on top of the base list.
  // baseStepsWith sorts them into step order before the comparison.
  EXPECT_EQ(joined(askedIds(camera.get())),
            joined(baseStepsWith(
                {507, 506, 370, 372, 371, 1494, 1495, 1496, 265, 509, 227, 250, 249, 248, 531, 508, 1447})));
  std::string dump = korvahost::FeatureDump::tree(camera->mRootFeature);
  const std::map<int, std::string> units = {{227, "ticks"}, {266, "Byte"}, {531, "byte"},
                                            {1428, "ms"},   {1446, "ms"},  {1448, "device specific ticks"}};
  // Features whose values must carry an empty unit. Features in neither the map nor this set are
  // not checked for units.
  const std::set<int> kUnitless = {1445, 501,  1407, 339,  507,  506,  500,  1412, 503,  504,  505,  530,
                                    1418, 1409, 1449, 300,  1497, 1010, 332,  1198, 251,  263,  1432, 1444,
                                    370,  372,  371,  1494, 1495, 1496, 509,  508,  1447};
  std::vector<DumpLine> lines = parseDump(dump);
  int feature = 0;
  bool hasValue = false;
  int rangeCount = 0;
  // Range sub-values of a value must come as all four or none. The count is checked whenever a new
  // value or feature line starts, and once more after the last line.
  auto closeRange = [&] {
    EXPECT_TRUE(rangeCount == 0 || rangeCount == 4) << feature;
    rangeCount = 0;
  };
  for (const DumpLine& l : lines) {
    if (l.depth == 0) {
      closeRange();
      if (feature) {
        EXPECT_TRUE(hasValue) << feature;
      }
      feature = std::atoi(l.head.c_str());
      hasValue = false;
      // Matched as a prefix by rfind at 0. The enabled flag after it is left free, since the
      // multicast features are disabled.
      EXPECT_EQ(l.rest.rfind("state 8 +implemented +available -locked ", 0), 0u) << feature;
      continue;
    }
    if (l.depth == 1) {
      closeRange();
      hasValue = true;
      // Units are checked for the device, transport and receiver features;
      // the other groups' rows name their own.
      auto u = units.find(feature);
      if (u != units.end() || kUnitless.count(feature)) {
        EXPECT_EQ(l.unit, u == units.end() ? "" : u->second) << feature << " " << l.name;
      }
    }
    // Range lines must follow the order min, max, next, prev, counted modulo 4, and must never
    // carry a unit.
    if (l.role == "min" || l.role == "max" || l.role == "next" || l.role == "prev") {
      static const char* order[] = {"min", "max", "next", "prev"};
      EXPECT_EQ(l.role, order[rangeCount % 4]) << feature;
      ++rangeCount;
      EXPECT_EQ(l.unit, "") << feature;
    }
  }
  // The last feature has no following depth-0 line to trigger its checks, so they run here.
  closeRange();
  EXPECT_TRUE(hasValue) << feature;
}

// Features whose construction reads the device, the camera or a setting, as
// dumped.
TEST_F(FeatureTree, FeaturesReadFromTheDevice) {
  struct Row {
    const char* name;
    std::function<void(faketest::FakeDevice&, Identity&)> setUp;
    int id;
    std::string block;
  };
  // Builds the expected block of the packet-size feature: its value v, min 576, max 16383, and the
  // given next and prev.
  auto packet = [](const char* v, const char* n, const char* p) {
    return std::string("266 KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE \"Packetsize in Bytes\" state 8 +implemented "
                       "+available -locked +enabled\n"
                       "  VALUE int scalar \"Packetsize in Bytes includeing all headers\" \"Byte\" setInt ") +
           v + "\n    min VALUE int scalar \"\" \"\" setInt 576\n    max VALUE int scalar \"\" \"\" setInt 16383\n" +
           "    next VALUE int scalar \"\" \"\" setInt " + n + "\n    prev VALUE int scalar \"\" \"\" setInt " + p + "\n";
  };
  // Builds the vendor-name block: the given name, the fixed identifier 190410 and the given vendor
  // type.
  auto vendor = [](const char* name, int type) {
    return std::string("500 KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME \"Name of vendor.\" state 8 +implemented "
                       "+available -locked +enabled\n"
                       "  NAME string scalar \"Name of vendor.\" \"\" setString \"") +
           name +
           "\"\n"
           "  IDENTIFIER int scalar \"Vendor.\" \"\" setInt 190410\n"
           "  VALUE int scalar \"Vendor type. See KORVAX_DeviceType.\" \"\" setInt " +
           std::to_string(type) + "\n";
  };
  // The multicast features differ from the rest in being created with enabled off.
  const std::string multicastTail =
      " state 8 +implemented +available -locked -enabled\n";
  // The packet size is read from 0x0D04 with its two top bits ignored, so 0xC0000000 | 1500 gives
  // 1500. next and prev are simply value plus and minus one, even past max 16383 or below min 576,
  // and 1500 is used when the register cannot be read. Vendor type 17 appears only for a version
  // exactly "TRIGGER_DEVICE"; a trailing blank already gives 13. The manufacturer loses its
  // trailing white space.
  const Row rows[] = {
      {"packet size below its flags", [](faketest::FakeDevice& d, Identity&) { d.regs[0x0D04] = 0xC0000000u | 1500; },
       266, packet("1500", "1501", "1499")},
      {"packet size at the top, next beyond max", [](faketest::FakeDevice& d, Identity&) { d.regs[0x0D04] = 16383; },
       266, packet("16383", "16384", "16382")},
      {"packet size at the bottom, prev below min", [](faketest::FakeDevice& d, Identity&) { d.regs[0x0D04] = 576; },
       266, packet("576", "577", "575")},
      {"packet size unreadable", [](faketest::FakeDevice& d, Identity&) { d.unreadable.insert(0x0D04); }, 266,
       packet("1500", "1501", "1499")},
      {"trigger device", [](faketest::FakeDevice&, Identity& id) { id.version = "TRIGGER_DEVICE"; }, 500,
       vendor("Korva", 17)},
      {"trigger device with a blank", [](faketest::FakeDevice&, Identity& id) { id.version = "TRIGGER_DEVICE "; }, 500,
       vendor("Korva", 13)},
      {"manufacturer trimmed, other version",
       [](faketest::FakeDevice&, Identity& id) { id.manufacturer = "Korva Labs \t"; }, 500, vendor("Korva Labs", 13)},
      {"no manufacturer, no version",
       [](faketest::FakeDevice&, Identity& id) {
         id.manufacturer = "";
         id.version = "";
       },
       500, vendor("", 13)},
      {"stream multicast", [](faketest::FakeDevice&, Identity&) {}, 1494,
       "1494 KORVA_FEATUREID_CAMERA_GIGEMULTICAST \"Multicast configuration\"" + multicastTail +
           "  VALUE byte array \"multicast ip address\" \"\" setArrayByte [232, 18, 52, 86]\n"
           "  ONOFF bool scalar \"enable multicast\" \"\" unset\n"},
      {"message multicast", [](faketest::FakeDevice&, Identity&) {}, 1495,
       "1495 KORVA_FEATUREID_CAMERA_GIGEMESSAGEMULTICAST \"Message multicast configuration\"" + multicastTail +
           "  VALUE byte array \"multicast ip address\" \"\" setArrayByte [232, 86, 52, 18]\n"
           "  ONOFF bool scalar \"enable multicast\" \"\" unset\n"},
      {"time stamp with one unreadable half",
       [](faketest::FakeDevice& d, Identity&) {
         // The unreadable low half of the timestamp shows as 0, while the readable parts keep
         // their register values.
         d.regs[0x0948] = 7;
         d.unreadable.insert(0x094C);
         d.regs[0x093C] = 0;
         d.regs[0x0940] = 125000000;
       },
       1432,
       "1432 KORVA_FEATUREID_CAMERA_GIGETIMESTAMP \"Timestampvalue in a special devicespecific frequenzy.\" state 8 "
       "+implemented +available -locked +enabled\n"
       "  VALUE int scalar \"Timestamp high part\" \"\" setInt 7\n"
       "  VALUE int scalar \"Timestamp low part\" \"\" setInt 0\n"
       "  VALUE int scalar \"Timestamp frequenzy high part\" \"\" setInt 0\n"
       "  VALUE int scalar \"Timestamp frequenzy low part\" \"\" setInt 125000000\n"
       "  EXECUTE bool scalar \"Reset Timestamp\" \"\" setBool false\n"},
  };
  std::string zeros;
  // Builds the 134 zeros the register-access array starts with, written as the dump prints arrays.
  for (int i = 0; i < 134; ++i) zeros += i ? ", 0" : "0";
  // Rows whose expected texts keep the feature's own spellings and setter choices, such as the
  // MTU's int value set through setBool.
  const Row asTheyStand[] = {
      {"register access, its spelling kept", [](faketest::FakeDevice&, Identity&) {}, 1445,
       "1445 KORVA_FEATUREID_CAMERA_GIGEREGACCESS \"Genicam Registers\" state 8 +implemented +available -locked "
       "+enabled\n"
       "  ONOFF bool scalar \"Write OnOff Switch\" \"\" setBool false\n"
       "  VALUE int scalar \"Register\" \"\" unset\n"
       "  VALUE int largearray \"Values\" \"\" setLargeArrayInt [" + zeros + "]\n"
       "  VALUE int scalar \"Lenght of access\" \"\" setInt 1\n"},
      {"persistent addresses, their spelling kept", [](faketest::FakeDevice&, Identity&) {}, 1418,
       "1418 KORVA_FEATUREID_CAMERA_GIGEPERSISTENTIPADDRESS \"Persistent IP Settings\" state 8 +implemented "
       "+available -locked +enabled\n"
       "  ONOFF bool scalar \"Persistent IP OnOff Switch\" \"\" unset\n"
       "  VALUE byte array \"Persistent IP\" \"\" unset\n"
       "  VALUE byte array \"Persistent Subnenmask\" \"\" unset\n"
       "  VALUE byte array \"Persistent Gateway\" \"\" unset\n"},
      {"detect MTU through the bool setter", [](faketest::FakeDevice&, Identity&) {}, 1010,
       "1010 KORVA_FEATUREID_CAMERA_GIGEDEVICEMTU \"Detect MTU\" state 8 +implemented +available -locked +enabled\n"
       "  EXECUTE int scalar \"Find max MTU\" \"\" setBool false\n"
       "  VALUE int scalar \"MTU Value\" \"\" unset\n"},
  };
  std::vector<const Row*> all;
  for (const Row& r : rows) all.push_back(&r);
  for (const Row& r : asTheyStand) all.push_back(&r);
  // Both tables run through one loop. Each row gets a fresh SetUp, with its device and identity
  // changes applied before build.
  for (const Row* row : all) {
    const Row& r = *row;
    SCOPED_TRACE(r.name);
    SetUp();
    Identity id;
    r.setUp(dev, id);
    build(id);
    EXPECT_EQ(featureBlock(korvahost::FeatureDump::tree(camera->mRootFeature), r.id), r.block);
    TearDown();
  }
}

TEST_F(FeatureTree, ResendSettingsAsTheRecordHeldThem) {
  for (uint32_t caps : {kCapSerial | kCapResend, kCapSerial}) {
    SCOPED_TRACE(caps);
    SetUp();
    dev.regs[0x0934] = caps;
    EvisionCamera* rec = device();
    // The resend settings are placed in the device record before build, so the feature can copy
    // them when it is created.
    rec->mMaxResendsPerImage = 50;
    rec->mMaxResendsPerPacket = 5;
    rec->mFirstResendWaitPackets = 1;
    rec->mFirstResendWaitTime = 200;
    rec->mNextResendWaitPackets = 7;
    rec->mNextResendWaitTime = 300;
    build();
    // The list is built before a camera without resend turns it off in its
    // record: the feature shows the settings it was created with.
    EXPECT_EQ(arrayOf(values(find(camera.get(), KORVA_FEATUREID_CAMERA_GIGERESENDVALUES))[0]),
              (std::vector<int>{50, 5, 1, 200, 7, 300}));
    // With the resend capability the record keeps 50; without it the record drops to 0 after the
    // list is built.
    EXPECT_EQ(rec->mMaxResendsPerImage, (caps & kCapResend) ? 50u : 0u);
    TearDown();
  }
}

TEST_F(FeatureTree, InfoHeaderSettingDecidesSwitchAndCamera) {
  // Saved and restored because this global outlives each camera built in the loop.
  int saved = EvLib::mGlobalUseInfoHeader;
  for (int setting : {1, 0, 2}) {
    SCOPED_TRACE(setting);
    SetUp();
    EvLib::mGlobalUseInfoHeader = setting;
    build();
    // on starts opposite to the expected result, so a getBool that writes nothing fails the check.
    bool on = !(setting == 1);
    values(find(camera.get(), KORVA_FEATUREID_CAMERA_USEINFOHEADER))[0]->getBool(&on);
    // Only setting 1 turns on both the switch and the camera's flag; 0 and 2 both leave them off.
    EXPECT_EQ(on, setting == 1);
    EXPECT_EQ(camera->mUseInfoHeader, setting == 1);
    TearDown();
  }
  EvLib::mGlobalUseInfoHeader = saved;
}

TEST_F(FeatureTree, IdentityTextsFillTheirFields) {
  dev.regs[0x0934] = kCapUserName | kCapSerial;
  Identity id;
  id.userName = std::string(16, 'U');                // no NUL within its field
  id.specInfo = std::string(40, 'S') + "  \t     ";  // trailing white space within 48
  build(id);
  EXPECT_EQ(text(values(find(camera.get(), KORVA_FEATUREID_CAMERA_DEVICEUSERNAME))[0]), std::string(16, 'U'));
  EXPECT_STREQ(camera->mUserDefinedName.GetString(), std::string(16, 'U').c_str());
  // The 40 S's come back without the trailing blanks and tab.
  EXPECT_EQ(text(values(find(camera.get(), KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO))[0]), std::string(40, 'S'));
  EXPECT_EQ(text(values(find(camera.get(), KORVA_FEATUREID_CAMERA_DEVICEVERSION))[0]), "1.0");
}

TEST_F(FeatureTree, HostNumberCountsAdaptersWithAnAddress) {
  // The record was found through 169.254.10.1.
  struct Row {
    const char* name;
    std::vector<const char*> adapters;
    int number;
  };
  const Row rows[] = {
      {"third, after one without address", {"0.0.0.0", "10.0.0.1", "169.254.10.1"}, 1},
      {"first", {"169.254.10.1", "10.0.0.1"}, 0},
      {"not listed", {"10.0.0.1", "192.168.1.1"}, -1},
      {"empty list", {}, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    auto* list = new EvLib::AdapterList;
    int i = 0;
    for (const char* ip : r.adapters) list->push_back(new iface_descr(i++, "eth", ip, "255.255.255.0"));
    EvLib::setAdapters(list);
    build();
    EXPECT_EQ(intOf(values(find(camera.get(), KORVA_FEATUREID_CAMERA_DEVICEHOSTNR))[0]), r.number);
    TearDown();
  }
  // Clears the adapter list so that later tests do not see the last row's adapters.
  EvLib::setAdapters(nullptr);
}
