// The camera's feature tree as the host receives it: which features, in which
// order, with which values, and the identity written into them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/korvahost.h"

#include "camera_fixture.h"
#include "feature_steps.h"

using namespace camtest;

namespace {

struct ValueShape {
  KORVA_ValueId id;
  KORVA_Type type;
  KORVA_ValueType kind;
  const char* name;
};

std::vector<IKUValue*> values(IKUFeature* f) {
  std::vector<IKUValue*> out;
  IKUValue* v = nullptr;
  f->getValue(&v);
  while (v) {
    out.push_back(v);
    IKUValue* n = nullptr;
    v->getNext(&n);
    v = n;
  }
  return out;
}

std::string text(IKUValue* v) {
  char buf[256] = {};
  v->getString(buf, sizeof buf);
  return buf;
}

int intOf(IKUValue* v) {
  int i = -12345;
  v->getInt(&i);
  return i;
}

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

std::vector<unsigned char> bytesOf(IKUValue* v) {
  std::vector<unsigned char> a(64);
  int n = static_cast<int>(a.size());
  v->getArrayByte(a.data(), &n);
  a.resize(static_cast<size_t>(n));
  return a;
}

std::vector<int> ids(IKUFeature* root) {
  std::vector<int> out;
  for (IKUFeature* f = root; f;) {
    KORVA_FeatureId id;
    f->getId(&id);
    out.push_back(id);
    IKUFeature* n = nullptr;
    f->getNext(&n);
    f = n;
  }
  return out;
}

// The ids the list builder asked for, in step order: the features built
// (the chain) merged with those refused as having no case (their warning
// traces), each list in its own order.
std::vector<int> askedIds(IKUBasicAPI* cam) {
  IKUFeature* root = nullptr;
  cam->getRootFeature(&root);
  std::vector<int> built = ids(root);
  std::vector<int> refused;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam)) {
    int id = 0;
    if (line.level == KORVA_TRACE_CAMERA_WARNING &&
        std::sscanf(line.text.c_str(), "KORVA_FEATUREID %d currently not supported!", &id) == 1)
      refused.push_back(id);
  }
  // Merged by the step order; each list must keep its own order, which the
  // comparison with the expected list then shows.
  std::vector<int> merged;
  size_t b = 0, f = 0;
  while (b < built.size() || f < refused.size()) {
    if (f == refused.size() || (b < built.size() && stepOf(built[b]) < stepOf(refused[f])))
      merged.push_back(built[b++]);
    else
      merged.push_back(refused[f++]);
  }
  return merged;
}

IKUFeature* find(IKUBasicAPI* cam, KORVA_FeatureId id) {
  IKUFeature* f = nullptr;
  cam->getFeature(id, &f);
  return f;
}

}  // namespace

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
    dev.regs[0x0934] = r.caps;
    korvahost::TraceSink::clear();
    CGigeCamera_QKT* cam = build();
    ASSERT_TRUE(cam->mGenicamParsed);
    IKUFeature* root = nullptr;
    ASSERT_EQ(cam->getRootFeature(&root), KORVA_OK);
    EXPECT_EQ(root, cam->mRootFeature);
    EXPECT_EQ(askedIds(cam), r.asked);
    int count = 0;
    cam->getFeatureCount(&count);
    EXPECT_EQ(count, static_cast<int>(ids(root).size()));
    for (int id : ids(root)) {
      KORVA_FeatureState s{8, false, false, true, false};
      ASSERT_EQ(find(cam, static_cast<KORVA_FeatureId>(id))->getState(&s), KORVA_OK);
      bool multicast = id == 1494 || id == 1495;  // created disabled
      EXPECT_TRUE(s.implemented && s.available && !s.locked && s.enabled != multicast) << id;
    }
    TearDown();
  }
}

TEST_F(FeatureTree, ValueChainsOfEveryFeature) {
  struct Row {
    KORVA_FeatureId id;
    const char* description;
    std::vector<ValueShape> chain;
  };
  const Row rows[] = {
      {KORVA_FEATUREID_CAMERA_GIGEREGACCESS,
       "Genicam Registers",
       {{KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "Write OnOff Switch"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Register"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "Values"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Lenght of access"}}},
      {KORVA_FEATUREID_CAMERA_DEVICEMODELNAME,
       "Name of camera.",
       {{KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Name of camera."}}},
      {KORVA_FEATUREID_CAMERA_GIGEMACADDRESS,
       "MAC address of camera.",
       {{KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY,
         "MAC address of camera. First 6 Byte of array are valid."}}},
      {KORVA_FEATUREID_CAMERA_DEVICEID,
       "Serial Number of camera.",
       {{KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Serial number in string format."},
        {KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Low part of serial number."},
        {KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "High part of serial number."}}},
      {KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS,
       "Current IP Address",
       {{KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current IP address"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current subnet mask"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Current gateway address"}}},
      {KORVA_FEATUREID_CAMERA_CONFIGFILE,
       "config file of camera",
       {{KORVA_VALUEID_VALUE, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Config file"}}},
      {KORVA_FEATUREID_CAMERA_DATAACCESS,
       "access mode to data with selection list KORVA_DataAccess",
       {{KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Data access mode."},
        {KORVA_VALUEID_NUMBER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "number of internal used buffers"}}},
      {KORVA_FEATUREID_CAMERA_STATISTIC,
       "Camera statistic",
       {{KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Reset statistic."},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "Statistic"}}},
      {KORVA_FEATUREID_CAMERA_START,
       "starts/stops the data transfer",
       {{KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "on off switch"}}},
  };
  CGigeCamera_QKT* cam = build();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.description);
    IKUFeature* f = find(cam, r.id);
    ASSERT_NE(f, nullptr);
    char desc[128] = {};
    f->getDescription(desc, sizeof desc);
    EXPECT_STREQ(desc, r.description);
    std::vector<IKUValue*> vs = values(f);
    ASSERT_EQ(vs.size(), r.chain.size());
    for (size_t i = 0; i < vs.size(); ++i) {
      KORVA_ValueInfo info{};
      info.size = 308;
      ASSERT_EQ(vs[i]->getInfo(&info), KORVA_OK);
      EXPECT_EQ(info.id, r.chain[i].id) << i;
      EXPECT_EQ(info.type, static_cast<uint32_t>(r.chain[i].type)) << i;
      EXPECT_EQ(info.valueType, static_cast<uint32_t>(r.chain[i].kind)) << i;
      EXPECT_STREQ(info.name, r.chain[i].name) << i;
      EXPECT_STREQ(info.unit, "") << i;
    }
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
  EXPECT_EQ(arrayOf(reg[2], true), std::vector<int>(134, 0));
  EXPECT_EQ(intOf(reg[3]), 1);

  EXPECT_EQ(text(values(find(cam, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME))[0]), std::string(32, 'M'));
  EXPECT_STREQ(cam->mModelName.GetString(), std::string(32, 'M').c_str());

  EXPECT_EQ(bytesOf(values(find(cam, KORVA_FEATUREID_CAMERA_GIGEMACADDRESS))[0]),
            (std::vector<unsigned char>{0x02, 0xE7, 0xCA, 0x12, 0x34, 0x56}));
  EXPECT_EQ(cam->mMacAddress[5], 0x56);

  std::vector<IKUValue*> serial = values(find(cam, KORVA_FEATUREID_CAMERA_DEVICEID));
  EXPECT_EQ(text(serial[0]), "0x12ab");
  EXPECT_EQ(intOf(serial[1]), 0x12AB);
  EXPECT_EQ(intOf(serial[2]), 0);
  EXPECT_STREQ(cam->mSerialNumber.GetString(), "0x12ab");  // the member keeps its case

  std::vector<IKUValue*> ip = values(find(cam, KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS));
  EXPECT_EQ(bytesOf(ip[0]), (std::vector<unsigned char>{169, 254, 10, 2}));
  EXPECT_EQ(bytesOf(ip[1]), (std::vector<unsigned char>{255, 255, 0, 0}));
  EXPECT_EQ(bytesOf(ip[2]), (std::vector<unsigned char>{169, 254, 10, 254}));

  std::vector<IKUValue*> access = values(find(cam, KORVA_FEATUREID_CAMERA_DATAACCESS));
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
  IKUFeature* f = reinterpret_cast<IKUFeature*>(0x1);
  EXPECT_FALSE(cam->createKorvaFeature(KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, &f));
  EXPECT_EQ(f, reinterpret_cast<IKUFeature*>(0x1));
  auto lines = korvahost::TraceSink::linesOf(cam);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0x12);
  EXPECT_EQ(lines[0].text, "KORVA_FEATUREID 102 currently not supported!\n");
}

TEST_F(FeatureTree, RebuildReleasesThePreviousTree) {
  CGigeCamera_QKT* cam = build();
  IKUFeature* first = cam->mRootFeature;
  ASSERT_TRUE(cam->parseGenICamXML(CKuString("")));
  EXPECT_NE(cam->mRootFeature, nullptr);
  EXPECT_NE(cam->mGenicamFeatureMap, nullptr);
  EXPECT_TRUE(cam->mGenicamFeatureMap->empty());
  (void)first;  // freed by the rebuild; ASan reports any use or leak
}

// ---------------------------------------------------------------------------

namespace {
template <typename F, typename C>
long slotOf(F C::*member) {
  struct Rep {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  } rep;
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
  EXPECT_EQ(host->enable_logging(true), KORVA_OK);
  EXPECT_EQ(host->releaseImage(nullptr), KORVA_NOT_IMPLEMENTED);
  EXPECT_TRUE(host->validate_feature(nullptr));
  EXPECT_FALSE(host->isFeatureImplemented(KORVA_FEATUREID_CAMERA_START));
  camera.release();
  delete host;  // the deleting destructor through the interface
}
