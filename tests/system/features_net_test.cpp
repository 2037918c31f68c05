// The system's seven features and its plug-and-play and action threads,
// against emulated cameras in a namespace topology (see CMakeLists.txt):
//   cam1 SFA 169.254.1.10, MAC 02:e7:ca:10:20:30
//   cam2 SFB 169.254.1.11
//   cam3 SFNEW, answers no discovery until a test lets it
//   cam4 SFFOREIGN, another maker's MAC prefix, silent the same way
// Short time-outs and a short plug-and-play period come from a
// configuration file the fixture writes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ethcam/system/GigeManager.h"
#include "ethcam/system/GigeSystem.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/Sockets.h"
#include "host/korvahost.h"
#include "tools/camsim/camsim_control.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("system_features_net_test");

namespace {

// Each emulated camera has a control socket named after it in NETNS_RUN_DIR; an unset variable
// gives a path at the root.
std::string sock(const char* cam) {
  const char* d = std::getenv("NETNS_RUN_DIR");
  return std::string(d ? d : "") + "/" + cam + ".sock";
}

// A reply containing "error" fails the current test but is still returned, so the caller goes on
// with it.
std::string ctl(const char* cam, const std::string& command) {
  std::string answer = camsim::control(sock(cam), command);
  EXPECT_EQ(answer.find("error"), std::string::npos) << cam << ": " << command << ": " << answer;
  return answer;
}

// Sends a fresh stats request, finds "name=" in the reply and parses the number after it. Returns
// -1 when the name is missing.
long camStat(const char* cam, const std::string& name) {
  const std::string s = ctl(cam, "stats");
  const size_t at = s.find(name + "=");
  return at == std::string::npos ? -1 : std::atol(s.c_str() + at + name.size() + 1);
}

// Waits (bounded) until the condition holds.
bool eventually(const std::function<bool()>& condition, int seconds = 20) {
  // Polls every 50 ms, 20 times a second, so the default 20 s is 400 polls. The last check after
  // the final sleep catches a condition that turns true right at the deadline.
  for (int i = 0; i < seconds * 20; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

uint32_t ipNumber(const char* text) { return EvLib::ipStringToInt(text, nullptr); }

std::vector<unsigned char> ipBytes(const char* text) {
  const uint32_t n = ipNumber(text);
  return {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8),
          static_cast<unsigned char>(n)};
}

// The values form a list linked through getNext. The vector keeps their order, so indices such as
// [3] address the positions listed in TreeAfterConstruction.
std::vector<IKUValue*> valuesOf(IKUFeature* feature) {
  std::vector<IKUValue*> values;
  IKUValue* v = nullptr;
  feature->getValue(&v);
  while (v) {
    values.push_back(v);
    IKUValue* next = nullptr;
    v->getNext(&next);
    v = next;
  }
  return values;
}

std::vector<unsigned char> largeBytes(IKUValue* v) {
  // count goes in as the buffer's capacity and comes back as the number of bytes written. A
  // negative result is treated as empty, so resize never receives a huge size.
  std::vector<unsigned char> bytes(8192);
  int count = static_cast<int>(bytes.size());
  v->getLargeArrayByte(bytes.data(), &count);
  bytes.resize(static_cast<size_t>(count > 0 ? count : 0));
  return bytes;
}

std::string text(IKUValue* v) {
  // Zeroed first, so a getString that writes nothing yields the empty string.
  char buffer[256] = {};
  v->getString(buffer, sizeof buffer);
  return buffer;
}

int countTraces(const IKUBasicAPI* object, const std::string& wanted) {
  int n = 0;
  // Counts exact matches only, and only among lines traced by this object.
  for (const auto& line : korvahost::TraceSink::linesOf(object)) n += line.text == wanted;
  return n;
}

class SystemFeaturesTest : public ::testing::Test {
 protected:
  // One directory for the whole suite holds the configuration file that each configure rewrites.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/korva-sysfeat-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    sDir = pattern;
  }
  static void TearDownTestSuite() {
    std::remove((sDir + "/ethcamcfg.xml").c_str());
    rmdir(sDir.c_str());
    // Emptied so that tests run later in the process no longer read this suite's file.
    g_gige.mSearchPath = "";
    // The systems here are made directly, not through the plug-in's entry,
    // so the library is cleaned up here, before its statics go.
    EvLib::cleanup();
  }

  void SetUp() override { configure(1, 200); }
  // Null registrations stop the plug-and-play and action threads before the system is destroyed.
  void TearDown() override {
    if (system) {
      system->registerPnPCallback(nullptr, nullptr);
      system->registerActionCallback(nullptr, nullptr);
      system.reset();
    }
  }

  // A fresh system opened with short time-outs and the given plug-and-play
  // settings.
  void configure(int detect, int pnpWait) {
    // Written before open, which reads it. The 200 ms time-outs and single retries keep waits on
    // silent addresses short.
    std::ofstream(sDir + "/ethcamcfg.xml")
        << "<ConfigFile><GVCP><ControlChannelTimeout>200</ControlChannelTimeout>"
           "<ControlChannelRetrys>1</ControlChannelRetrys></GVCP>"
           "<Discovery><DiscoveryTimeout>200</DiscoveryTimeout><DiscoveryRetrys>1</DiscoveryRetrys>"
           "<DetectDeviceAdd>"
        << detect << "</DetectDeviceAdd><PnPWaitTime>" << pnpWait << "</PnPWaitTime></Discovery></ConfigFile>";
    // Points the lookup at sDir, so only this file is read.
    g_gige.mSearchPath = sDir.c_str();
    // The old system's threads are stopped through TearDown before the system is replaced.
    if (system) TearDown();
    system.reset(new CGigeSystem);
    ASSERT_EQ(system->open(), KORVA_OK);
  }

  IKUFeature* feature(KORVA_FeatureId id) {
    IKUFeature* f = nullptr;
    // A failed lookup records a test failure but still returns, possibly null, to the caller.
    EXPECT_EQ(system->getFeature(id, &f), KORVA_OK) << id;
    return f;
  }

  int forceIP(const std::vector<unsigned char>& mac, const char* ip, int execute = 1, int adapter = -1) {
    IKUFeature* f = feature(KORVA_FEATUREID_SYSTEM_GIGEFORCEIP);
    std::vector<IKUValue*> v = valuesOf(f);
    EXPECT_EQ(v.size(), 6u);
    v[0]->setInt(execute);
    v[1]->setArrayByte(mac.data(), static_cast<int>(mac.size()));
    v[2]->setArrayByte(ipBytes(ip).data(), 4);
    v[3]->setArrayByte(ipBytes("255.255.255.0").data(), 4);
    v[4]->setArrayByte(ipBytes("0.0.0.0").data(), 4);
    v[5]->setInt(adapter);
    return system->process_feature(f);
  }

  // Responder addresses are packed into one flat list of 4-byte entries and written into the
  // responder feature. Only the command feature is then processed, so the list has to be set
  // before it.
  int action(int deviceKey, int groupKey, int mask, bool wait, const std::vector<const char*>& responders) {
    std::vector<unsigned char> list;
    for (const char* r : responders) {
      std::vector<unsigned char> b = ipBytes(r);
      list.insert(list.end(), b.begin(), b.end());
    }
    std::vector<IKUValue*> r = valuesOf(feature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER));
    r[1]->setLargeArrayByte(list.data(), static_cast<int>(list.size()));
    IKUFeature* f = feature(KORVA_FEATUREID_SYSTEM_COMMAND);
    std::vector<IKUValue*> v = valuesOf(f);
    v[0]->setInt(deviceKey);
    v[1]->setInt(groupKey);
    v[2]->setInt(mask);
    v[3]->setBool(wait);
    return system->process_feature(f);
  }

  std::vector<unsigned char> notAnswered() {
    // Value 2 of the responder feature holds the addresses that did not acknowledge, packed 4
    // bytes each.
    return largeBytes(valuesOf(feature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER))[2]);
  }

  // Static so that the suite setup and teardown share it; it is defined outside the class below.
  static std::string sDir;
  std::unique_ptr<CGigeSystem> system;
};

std::string SystemFeaturesTest::sDir;

// ---------------------------------------------------------------------------
// Construction and refresh

TEST_F(SystemFeaturesTest, TreeAfterConstruction) {
  struct ValueRow {
    KORVA_ValueId id;
    KORVA_Type type;
    KORVA_ValueType kind;
    const char* name;
  };
  struct FeatureRow {
    KORVA_FeatureId id;
    const char* description;
    std::vector<ValueRow> values;
  };
  const auto I = KORVA_TYPE_INT, B = KORVA_TYPE_BYTE;
  const auto S = KORVA_VALUETYPE_SCALAR, A = KORVA_VALUETYPE_ARRAY, L = KORVA_VALUETYPE_LARGEARRAY;
  const std::vector<FeatureRow> rows = {
      {KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL, "Driver model for GigE devices.",
       {{KORVA_VALUEID_VALUE, I, S, "Driver model."}}},
      {KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, "Vendor informations. Name, Identifer, Type",
       {{KORVA_VALUEID_NAME, KORVA_TYPE_STRING, S, "Vendor name."},
        {KORVA_VALUEID_IDENTIFIER, I, S, "Vendor."},
        {KORVA_VALUEID_VALUE, I, S, "Vendor type. See KORVAX_DeviceType."}}},
      {KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, "Execute ForceIP for special MAC",
       {{KORVA_VALUEID_EXECUTE, I, S, "Execute."},
        {KORVA_VALUEID_VALUE, B, A, "MAC address"},
        {KORVA_VALUEID_VALUE, B, A, "IP address"},
        {KORVA_VALUEID_VALUE, B, A, "subnetmask"},
        {KORVA_VALUEID_VALUE, B, A, "default router"},
        {KORVA_VALUEID_VALUE, I, S, "interface index"}}},
      {KORVA_FEATUREID_SYSTEM_VERSIONS, "Shows the versions of used system module and drivers.",
       {{KORVA_VALUEID_VALUE, KORVA_TYPE_STRING, S, "Version string"}}},
      {KORVA_FEATUREID_SYSTEM_COMMAND, "Send a Command to a group of Cameras.",
       {{KORVA_VALUEID_VALUE, I, S, "Device Key"},
        {KORVA_VALUEID_VALUE, I, S, "Group Key"},
        {KORVA_VALUEID_VALUE, I, S, "Group Mask"},
        {KORVA_VALUEID_VALUE, KORVA_TYPE_BOOL, S, "Wait for ack"}}},
      {KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER, "Group of Cameras to answer a command.",
       {{KORVA_VALUEID_VALUE, I, S, "Size of Entry."},
        {KORVA_VALUEID_VALUE, B, L, "Group of Cameras to answer command KORVA_COMMANDID_TRIGGER."},
        {KORVA_VALUEID_VALUE, B, L, "Group of Cameras not answered command KORVA_COMMANDID_TRIGGER."}}},
      {KORVA_FEATUREID_SYSTEM_INTERFACES, "Selects interfaces to use",
       {{KORVA_VALUEID_VALUE, I, S, "Size of Entry."},
        {KORVA_VALUEID_VALUE, B, L, "Group of available interfaces."},
        {KORVA_VALUEID_VALUE, B, L, "Group of subnet masks of the available interfaces."},
        {KORVA_VALUEID_VALUE, B, L, "Group of interfaces not to use."}}},
  };

  int count = 0;
  EXPECT_EQ(system->getFeatureCount(&count), KORVA_OK);
  EXPECT_EQ(count, 7);
  IKUFeature* f = nullptr;
  ASSERT_EQ(system->getRootFeature(&f), KORVA_OK);
  // Walks the root's getNext chain in the table's order. Each feature is expected to be
  // implemented, available, enabled, unlocked and without sub-features.
  for (const FeatureRow& row : rows) {
    ASSERT_NE(f, nullptr) << row.id;
    SCOPED_TRACE(row.id);
    KORVA_FeatureId id = KORVA_FeatureId(-1);
    f->getId(&id);
    EXPECT_EQ(id, row.id);
    char description[128] = {};
    f->getDescription(description, sizeof description);
    EXPECT_STREQ(description, row.description);
    KORVA_FeatureState state{};
    state.size = 8;
    f->getState(&state);
    EXPECT_TRUE(state.implemented && state.available && state.enabled && !state.locked);
    // A non-null sentinel, so the check below sees getSub actually write null.
    IKUFeature* sub = reinterpret_cast<IKUFeature*>(1);
    f->getSub(&sub);
    EXPECT_EQ(sub, nullptr);
    std::vector<IKUValue*> values = valuesOf(f);
    ASSERT_EQ(values.size(), row.values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      KORVA_ValueInfo info{};
      info.size = sizeof info;
      ASSERT_EQ(values[i]->getInfo(&info), KORVA_OK);
      EXPECT_EQ(info.id, row.values[i].id) << i;
      // The info fields are unsigned, hence the casts; no value carries a unit.
      EXPECT_EQ(info.type, static_cast<uint32_t>(row.values[i].type)) << i;
      EXPECT_EQ(info.valueType, static_cast<uint32_t>(row.values[i].kind)) << i;
      EXPECT_STREQ(info.name, row.values[i].name) << i;
      EXPECT_STREQ(info.unit, "") << i;
    }
    IKUFeature* next = nullptr;
    f->getNext(&next);
    f = next;
  }
  // After the seven rows the chain must end.
  EXPECT_EQ(f, nullptr);

  // Initial values.
  struct IntRow {
    KORVA_FeatureId id;
    size_t value;
    int want;
  };
  // Positions index the value lists above. The vendor identifier 0x02E7CA equals the first three
  // bytes of cam1's MAC. ForceIP's execute starts at 1 and its adapter index at -1, and both the
  // responder and the interface entry sizes start at 4.
  const IntRow ints[] = {
      {KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL, 0, 0},    {KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, 1, 0x02E7CA},
      {KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, 2, 3},   {KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, 0, 1},
      {KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, 5, -1},       {KORVA_FEATUREID_SYSTEM_COMMAND, 0, 0},
      {KORVA_FEATUREID_SYSTEM_COMMAND, 1, 1},            {KORVA_FEATUREID_SYSTEM_COMMAND, 2, -1},
      {KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER, 0, 4},   {KORVA_FEATUREID_SYSTEM_INTERFACES, 0, 4},
  };
  for (const IntRow& r : ints) {
    // A sentinel, so a getInt that writes nothing fails the comparison.
    int v = 12345;
    valuesOf(feature(r.id))[r.value]->getInt(&v);
    EXPECT_EQ(v, r.want) << r.id << " value " << r.value;
  }
  bool wait = true;
  valuesOf(feature(KORVA_FEATUREID_SYSTEM_COMMAND))[3]->getBool(&wait);
  EXPECT_FALSE(wait);
  EXPECT_EQ(text(valuesOf(feature(KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME))[0]), "Ostrel");
  EXPECT_EQ(text(valuesOf(feature(KORVA_FEATUREID_SYSTEM_VERSIONS))[0]), "ethcam.dll:1.7.0.10080");

  // Driver model list: the two socket types offered.
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  valuesOf(feature(KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL))[0]->getParameterList(&params);
  ASSERT_NE(params, nullptr);
  params->getListValue(&list);
  ASSERT_NE(list, nullptr);
  // Room for 8 entries; n comes back as the count, expected to be 2: type 0, and type 3, which
  // DriverModel treats as raw sockets.
  int models[8];
  int n = 8;
  list->getArrayInt(models, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(models[0], 0);
  EXPECT_EQ(models[1], 3);

  // Byte arrays and lists start empty.
  for (KORVA_FeatureId id : {KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER,
                             KORVA_FEATUREID_SYSTEM_INTERFACES})
    for (IKUValue* v : valuesOf(feature(id))) {
      KORVA_ValueInfo info{};
      info.size = sizeof info;
      v->getInfo(&info);
      // Only byte arrays are checked; the integer values in the same lists got their initial
      // values above.
      if (info.type != KORVA_TYPE_BYTE) continue;
      int elements = -1;
      v->getArrayCount(&elements);
      EXPECT_EQ(elements, 0) << id << " " << info.name;
    }
}

TEST_F(SystemFeaturesTest, RefreshAndLocked) {
  // The vendor name reads empty after a refresh; identifier and type stay.
  IKUFeature* vendor = feature(KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME);
  std::vector<IKUValue*> v = valuesOf(vendor);
  // Changed on purpose: the refresh below must write the identifier back rather than keep 7.
  v[1]->setInt(7);
  EXPECT_TRUE(system->refresh_feature(vendor, nullptr));
  EXPECT_EQ(text(v[0]), "");
  int id = 0, type = 0;
  v[1]->getInt(&id);
  v[2]->getInt(&type);
  EXPECT_EQ(id, 0x02E7CA);
  EXPECT_EQ(type, 3);

  // Features with nothing to refresh answer true and keep their values.
  for (KORVA_FeatureId f : {KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, KORVA_FEATUREID_SYSTEM_VERSIONS,
                            KORVA_FEATUREID_SYSTEM_COMMAND, KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER})
    EXPECT_TRUE(system->refresh_feature(feature(f), nullptr)) << f;
  EXPECT_EQ(text(valuesOf(feature(KORVA_FEATUREID_SYSTEM_VERSIONS))[0]), "ethcam.dll:1.7.0.10080");

  IKUFeature* model = feature(KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL);
  // A requested model is not in use until it is processed, so the refresh restores the 0 in use.
  valuesOf(model)[0]->setInt(9);
  EXPECT_TRUE(system->refresh_feature(model, nullptr));
  int current = -1;
  valuesOf(model)[0]->getInt(&current);
  EXPECT_EQ(current, 0);

  // A locked feature: true and nothing written.
  KORVA_FeatureState state{8, true, true, true, true};
  model->setState(&state);
  valuesOf(model)[0]->setInt(9);
  // Refresh still reports success for a locked feature but leaves the 9 written by the test.
  EXPECT_TRUE(system->refresh_feature(model, nullptr));
  valuesOf(model)[0]->getInt(&current);
  EXPECT_EQ(current, 9);

  // The interface lists: the host's bridge address with its mask, in network
  // byte order, at the same position.
  IKUFeature* interfaces = feature(KORVA_FEATUREID_SYSTEM_INTERFACES);
  EXPECT_TRUE(system->refresh_feature(interfaces, nullptr));
  std::vector<IKUValue*> iv = valuesOf(interfaces);
  std::vector<unsigned char> addresses = largeBytes(iv[1]), masks = largeBytes(iv[2]);
  ASSERT_EQ(addresses.size(), masks.size());
  ASSERT_EQ(addresses.size() % 4, 0u);
  bool found = false;
  for (size_t i = 0; i < addresses.size(); i += 4) {
    EXPECT_NE(std::vector<unsigned char>(addresses.begin() + i, addresses.begin() + i + 4),
              std::vector<unsigned char>(4, 0));
    if (std::vector<unsigned char>(addresses.begin() + i, addresses.begin() + i + 4) == ipBytes("169.254.1.1")) {
      found = true;
      EXPECT_EQ(std::vector<unsigned char>(masks.begin() + i, masks.begin() + i + 4), ipBytes("255.255.255.0"));
    }
  }
  EXPECT_TRUE(found);
}

// process_feature outcomes that need no answer from a camera; none of them
// sends anything.
TEST_F(SystemFeaturesTest, ProcessRefusals) {
  // Baseline of the control commands cam1 has seen; the check at the end shows that no refused
  // request reached it.
  const long forceIps = camStat("cam1", "gvcp_commands");
  // The vendor feature cannot be written and the versions have nothing to process, while
  // processing the responder list alone is accepted.
  EXPECT_EQ(system->process_feature(feature(KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME)), KORVA_WRITE_FAILED);
  EXPECT_EQ(system->process_feature(feature(KORVA_FEATUREID_SYSTEM_VERSIONS)), KORVA_NOT_AVAILABLE);
  EXPECT_EQ(system->process_feature(feature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER)), KORVA_OK);
  IKUFeature other(KORVA_FeatureId(1445), "camera root");
  EXPECT_EQ(system->process_feature(&other), KORVA_NOT_AVAILABLE);
  EXPECT_EQ(system->process_feature(nullptr), KORVA_INVALID_PARAMETER);

  const std::vector<unsigned char> mac = {0x02, 0xe7, 0xca, 0x10, 0x20, 0x30};
  struct ForceCase {
    const char* name;
    std::vector<unsigned char> mac;
    int execute;
  };
  // Execute must be exactly 1 and the MAC exactly 6 bytes; anything else is refused.
  const ForceCase forces[] = {
      {"Execute0", mac, 0},
      {"Execute2", mac, 2},
      {"MacShort", {0x02, 0xe7, 0xca, 0x10, 0x20}, 1},
      {"MacLong", {0x02, 0xe7, 0xca, 0x10, 0x20, 0x30, 0x40}, 1},
      {"MacEmpty", {}, 1},
  };
  for (const ForceCase& c : forces) EXPECT_EQ(forceIP(c.mac, "169.254.1.50", c.execute), KORVA_INVALID_PARAMETER) << c.name;
  // An address array that is not 4 bytes.
  {
    IKUFeature* f = feature(KORVA_FEATUREID_SYSTEM_GIGEFORCEIP);
    // A refused call still fills every value, so this leaves a full valid request. The lines below
    // then turn execute on and shorten only the subnet mask (value 3) to three bytes.
    forceIP(mac, "169.254.1.50", 0);
    valuesOf(f)[0]->setInt(1);
    const unsigned char three[] = {169, 254, 1};
    valuesOf(f)[3]->setArrayByte(three, 3);
    EXPECT_EQ(system->process_feature(f), KORVA_INVALID_PARAMETER);
  }

  // Responder list entries of another size than 4.
  std::vector<IKUValue*> responders = valuesOf(feature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER));
  // Entry size 8 is refused. 4 is restored afterwards so that later calls see a valid size.
  responders[0]->setInt(8);
  EXPECT_EQ(action(1, 2, 3, true, {"169.254.1.10"}), KORVA_INVALID_PARAMETER);
  responders[0]->setInt(4);
  // A list longer than 1024 entries.
  std::vector<unsigned char> huge(4100, 1);
  // 4100 bytes are 1025 entries of 4 bytes, one over the limit of 1024.
  responders[1]->setLargeArrayByte(huge.data(), static_cast<int>(huge.size()));
  IKUFeature* command = feature(KORVA_FEATUREID_SYSTEM_COMMAND);
  valuesOf(command)[3]->setBool(true);
  // Only the wait flag was set here; the keys and mask remain from the action call above.
  EXPECT_EQ(system->process_feature(command), KORVA_INVALID_PARAMETER);

  std::vector<IKUValue*> iv = valuesOf(feature(KORVA_FEATUREID_SYSTEM_INTERFACES));
  // Interface entries must also be 4 bytes; 4 is restored after the refusal.
  iv[0]->setInt(8);
  EXPECT_EQ(system->process_feature(feature(KORVA_FEATUREID_SYSTEM_INTERFACES)), KORVA_INVALID_PARAMETER);
  iv[0]->setInt(4);

  // Driver model: only listed types.
  IKUFeature* model = feature(KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL);
  // Only 0 and 3 are in the model's parameter list, so 1, 2, -1 and 4 are refused.
  for (int requested : {1, 2, -1, 4}) {
    valuesOf(model)[0]->setInt(requested);
    EXPECT_EQ(system->process_feature(model), KORVA_INVALID_PARAMETER) << requested;
  }
  EXPECT_EQ(camStat("cam1", "gvcp_commands"), forceIps) << "a refused feature sent something";
}

TEST_F(SystemFeaturesTest, DriverModel) {
  // The type changes only while the library lists no device.
  EvLib::cleanup();
  // The cleanup above empties the library's device list left by earlier enumerations, the only
  // state in which the type may change.
  IKUFeature* model = feature(KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL);
  auto set = [&](int type) {
    valuesOf(model)[0]->setInt(type);
    return system->process_feature(model);
  };
  auto current = [&] {
    system->refresh_feature(model, nullptr);
    int v = -1;
    valuesOf(model)[0]->getInt(&v);
    return v;
  };
  // Raw sockets need the privilege to make them; either way the type stays.
  const int raw = set(3);
  EXPECT_TRUE(raw == KORVA_OK || raw == KORVA_WRITE_FAILED) << raw;
  // Either result leaves 3 as the type read back, so this check holds with or without the
  // privilege.
  EXPECT_EQ(current(), 3);
  EXPECT_EQ(set(0), KORVA_OK);
  EXPECT_EQ(current(), 0);

  // With cameras from the last enumeration the type cannot change.
  int n = 0;
  // countCameras enumerates again. With cameras listed, a change to 3 is refused and 0 stays.
  ASSERT_EQ(system->countCameras(&n), KORVA_OK);
  ASSERT_GT(n, 0);
  EXPECT_EQ(set(3), KORVA_WRITE_FAILED);
  EXPECT_EQ(current(), 0);
}

// ---------------------------------------------------------------------------
// ForceIP

TEST_F(SystemFeaturesTest, ForceIPBothByteOrders) {
  const std::vector<unsigned char> mac = {0x02, 0xe7, 0xca, 0x10, 0x20, 0x30};
  const std::vector<unsigned char> reversed(mac.rbegin(), mac.rend());
  // Collects each stretch of cam1's log from a FORCEIP mark to the next newline, in log order.
  auto forceLines = [] {
    std::vector<std::string> lines;
    std::string log = ctl("cam1", "log");
    size_t at = 0;
    while ((at = log.find("FORCEIP", at)) != std::string::npos) {
      size_t end = log.find('\n', at);
      lines.push_back(log.substr(at, end - at));
      at = end;
    }
    return lines;
  };

  // The value's order goes out first: acknowledged at once.
  ctl("cam1", "log clear");
  EXPECT_EQ(forceIP(mac, "169.254.1.50"), KORVA_OK);
  std::vector<std::string> lines = forceLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("mac=02:e7:ca:10:20:30 ip=169.254.1.50 -> 0x0000"), std::string::npos) << lines[0];
  std::vector<int> ips;
  EvLib::getConnectedIPs(&ips, 2);
  bool moved = false;
  // getConnectedIPs must list the new address, which shows that cam1 really moved to .50.
  for (int ip : ips) moved = moved || static_cast<uint32_t>(ip) == ipNumber("169.254.1.50");
  EXPECT_TRUE(moved);

  // Written reversed: not recognised as written, acknowledged the other way.
  ctl("cam1", "log clear");
  // Sending cam1 back to .10 also restores the address that the later tests expect.
  EXPECT_EQ(forceIP(reversed, "169.254.1.10"), KORVA_OK);
  lines = forceLines();
  ASSERT_GE(lines.size(), 2u);
  // The value's order, here reversed, goes out first and cam1 rejects it; the byte-reversed retry
  // is the one acknowledged.
  EXPECT_NE(lines.front().find("mac=30:20:10:ca:e7:02"), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("not our MAC"), std::string::npos) << lines.front();
  EXPECT_NE(lines.back().find("mac=02:e7:ca:10:20:30 ip=169.254.1.10 -> 0x0000"), std::string::npos) << lines.back();

  // Nobody has this MAC: both orders fail.
  EXPECT_EQ(forceIP({0x02, 0xe7, 0xca, 0x77, 0x77, 0x01}, "169.254.1.60"), KORVA_FAILED);
  // An adapter position the library does not have.
  EXPECT_EQ(forceIP(mac, "169.254.1.10", 1, 50), KORVA_FAILED);
}

// ---------------------------------------------------------------------------
// Action command

TEST_F(SystemFeaturesTest, ActionCommand) {
  for (const char* cam : {"cam1", "cam2"}) {
    // Both cameras get the values the commands below carry. The third register is cleared later to
    // take cam2 out of the group.
    ctl(cam, "set 0x90C 0x11");
    ctl(cam, "set 0x9800 0x22");
    ctl(cam, "set 0x9804 0x1");
  }
  // Baselines of the actions each camera has received.
  const long a1 = camStat("cam1", "actions"), a2 = camStat("cam2", "actions");

  // Without acknowledges: sent, and the lists are not touched.
  std::vector<IKUValue*> r = valuesOf(feature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER));
  const unsigned char marker[] = {1, 2, 3, 4};
  // A marker in the not-answered list shows whether a command sent without acknowledgement touches
  // it.
  r[2]->setLargeArrayByte(marker, 4);
  EXPECT_EQ(action(0x11, 0x22, 0x3, false, {"169.254.1.10"}), KORVA_OK);
  // cam2's count rises as well, although only cam1 is listed as a responder.
  EXPECT_TRUE(eventually([&] { return camStat("cam1", "actions") > a1 && camStat("cam2", "actions") > a2; }, 5));
  EXPECT_EQ(notAnswered(), std::vector<unsigned char>(marker, marker + 4));

  struct Case {
    const char* name;
    std::vector<const char*> responders;
    int result;
    std::vector<const char*> silent;
  };
  const Case cases[] = {
      {"BothAnswer", {"169.254.1.10", "169.254.1.11"}, KORVA_OK, {}},
      {"OneSilent", {"169.254.1.10", "169.254.1.11", "169.254.1.99"}, KORVA_FAILED, {"169.254.1.99"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(action(0x11, 0x22, 0x1, true, c.responders), c.result);
    std::vector<unsigned char> want;
    for (const char* s : c.silent) {
      std::vector<unsigned char> b = ipBytes(s);
      want.insert(want.end(), b.begin(), b.end());
    }
    EXPECT_EQ(notAnswered(), want);
  }

  // A camera whose group does not match does not answer.
  ctl("cam2", "set 0x9804 0x0");
  // cam2 is listed first but, with its group cleared, it alone ends up in the not-answered list.
  EXPECT_EQ(action(0x11, 0x22, 0x1, true, {"169.254.1.11", "169.254.1.10"}), KORVA_FAILED);
  EXPECT_EQ(notAnswered(), ipBytes("169.254.1.11"));
  // Restored so that later tests find cam2 in the group again.
  ctl("cam2", "set 0x9804 0x1");
}

// ---------------------------------------------------------------------------
// Interfaces

TEST_F(SystemFeaturesTest, InterfaceExclusion) {
  IKUFeature* f = feature(KORVA_FEATUREID_SYSTEM_INTERFACES);
  std::vector<IKUValue*> v = valuesOf(f);
  int n = 0;
  auto setExcluded = [&](const std::vector<unsigned char>& list) {
    v[3]->setLargeArrayByte(list.data(), static_cast<int>(list.size()));
  };

  // The refresh fills the adapter lists that exclusion works on, and cameras must be found before
  // anything is excluded.
  ASSERT_TRUE(system->refresh_feature(f, nullptr));
  ASSERT_EQ(system->countCameras(&n), KORVA_OK);
  ASSERT_GT(n, 0);

  // Listing the bridge's address takes it out of discovery.
  setExcluded(ipBytes("169.254.1.1"));
  // Excluding the bridge address leaves countCameras with no camera at all.
  EXPECT_EQ(system->process_feature(f), KORVA_OK);
  EXPECT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_EQ(n, 0);
  // ... and of ForceIP.
  EXPECT_EQ(forceIP({0x02, 0xe7, 0xca, 0x10, 0x20, 0x30}, "169.254.1.10"), KORVA_FAILED);
  // A refresh rebuilds the adapter list and applies the exclusion again.
  EXPECT_TRUE(system->refresh_feature(f, nullptr));
  EXPECT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_EQ(n, 0);

  // Off the list: back after the next refresh, not before.
  setExcluded({});
  EXPECT_EQ(system->process_feature(f), KORVA_OK);
  EXPECT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(system->refresh_feature(f, nullptr));
  EXPECT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_GT(n, 0);

  // With a camera open the list is left alone.
  IKUCamera* camera = nullptr;
  int index = -1;
  // Tries each index until one creates a camera, keeping that index for the failure message.
  for (int i = 0; i < n && !camera; ++i)
    if (system->createCamera(i, &camera) == KORVA_OK) index = i;
  ASSERT_NE(camera, nullptr) << index;
  setExcluded(ipBytes("169.254.1.1"));
  // KORVA_BUSY while a camera is open; a refresh is still accepted meanwhile.
  EXPECT_EQ(system->process_feature(f), KORVA_BUSY);
  EXPECT_TRUE(system->refresh_feature(f, nullptr));
  EXPECT_EQ(system->releaseCamera(camera), KORVA_OK);
  // Cleared and refreshed so that later tests see the cameras again.
  setExcluded({});
  EXPECT_TRUE(system->refresh_feature(f, nullptr));
}

// ---------------------------------------------------------------------------
// Plug-and-play

struct PnpLog {
  // The callback runs on the plug-and-play thread while the test reads from its own thread, so the
  // callback and the count helpers hold the mutex.
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::string>> events;
  // Registered with the log as user pointer. Records the event type and serial number, then
  // returns 0.
  static int callback(void* user, KORVA_Pnp* event) {
    auto* log = static_cast<PnpLog*>(user);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.emplace_back(event->event, event->serialNumber);
    return 0;
  }
  int count(uint32_t event, const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& e : events) n += e.first == event && e.second == serial;
    return n;
  }
  int mentions(const std::string& serial) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& e : events) n += e.second == serial;
    return n;
  }
};

TEST_F(SystemFeaturesTest, PnPArrivalAndRemoval) {
  // A 100 ms plug-and-play period keeps the waits below short.
  configure(1, 100);
  PnpLog log;
  korvahost::TraceSink::clear();
  // Baseline of the discovery requests cam1 has seen.
  const long seen = camStat("cam1", "discoveries");
  ASSERT_EQ(system->registerPnPCallback(&PnpLog::callback, &log), KORVA_OK);
  // The thread's first pass and one cycle have run once cam1 saw two more
  // discoveries: cameras present from the start are known by then.
  ASSERT_TRUE(eventually([&] { return camStat("cam1", "discoveries") >= seen + 2; }));

  // A camera of the maker and one of another maker come onto the network.
  ctl("cam3", "discovery full");
  ctl("cam4", "discovery full");
  // Only SFNEW is awaited here; cam4's absence is checked later, after more cycles.
  ASSERT_TRUE(eventually([&] { return log.count(KORVA_PNP_DEVICE_ADDED, "SFNEW") == 1; }));

  // cam1 stops answering: removed; answers again: added again.
  ctl("cam1", "fault silent on");
  // A silent cam1 misses discoveries and is reported removed. Once it answers again it is reported
  // added, each event exactly once.
  ASSERT_TRUE(eventually([&] { return log.count(KORVA_PNP_DEVICE_REMOVED, "SFA") == 1; }));
  ctl("cam1", "fault silent off");
  ASSERT_TRUE(eventually([&] { return log.count(KORVA_PNP_DEVICE_ADDED, "SFA") == 1; }));

  // Several cycles have passed since cam4 appeared: another maker's camera
  // is never reported, nor one that stayed.
  EXPECT_EQ(log.mentions("SFFOREIGN"), 0);
  EXPECT_EQ(log.mentions("SFB"), 0);
  EXPECT_EQ(log.count(KORVA_PNP_DEVICE_ADDED, "SFNEW"), 1);

  EXPECT_EQ(system->registerPnPCallback(nullptr, nullptr), KORVA_OK);
  // Unregistering stopped the thread, which traced its end once.
  EXPECT_EQ(countTraces(system.get(), "CPnPThread terminated!"), 1);
  const size_t events = log.events.size();
  ctl("cam3", "discovery silent");
  ctl("cam4", "discovery silent");
  // With the thread gone, cameras leaving the network add no events.
  EXPECT_EQ(log.events.size(), events);
}

TEST_F(SystemFeaturesTest, PnPWithoutDetection) {
  // Detection off and a zero wait; the end of the test checks that a camera answering again brings
  // no arrival.
  configure(0, 0);
  int n = 0;
  // Enumeration fills EvLib::m_cameras, where SFB is looked up by its 16-byte serial field.
  ASSERT_EQ(system->countCameras(&n), KORVA_OK);
  EvisionCamera* sfb = nullptr;
  for (EvisionCamera* c : EvLib::m_cameras) {
    char* serial = nullptr;
    if (c->GetSerialNumber(&serial) == static_cast<int>(EVLIB_OK) && std::strncmp(serial, "SFB", 16) == 0) sfb = c;
  }
  ASSERT_NE(sfb, nullptr);
  // Set by the test so that the thread checks SFB; the removal below clears it again.
  sfb->mControlValid = 1;

  PnpLog log;
  ASSERT_EQ(system->registerPnPCallback(&PnpLog::callback, &log), KORVA_OK);
  ctl("cam2", "fault silent on");
  ASSERT_TRUE(eventually([&] { return log.count(KORVA_PNP_DEVICE_REMOVED, "SFB") == 1; }));
  EXPECT_EQ(sfb->mControlValid.load(), 0);
  // Later ticks do not probe it again: still one event after more ticks.
  const uint32_t ticks = sfb->mContactCounter.load();
  // mContactCounter advances with the thread's ticks. Five more ticks without a second event show
  // that SFB is not probed again once it is invalid.
  ASSERT_TRUE(eventually([&] { return sfb->mContactCounter.load() >= ticks + 5; }));
  EXPECT_EQ(log.mentions("SFB"), 1);
  ctl("cam2", "fault silent off");
  EXPECT_EQ(log.count(KORVA_PNP_DEVICE_ADDED, "SFB"), 0);
  EXPECT_EQ(system->registerPnPCallback(nullptr, nullptr), KORVA_OK);
}

// ---------------------------------------------------------------------------
// Action reception

TEST_F(SystemFeaturesTest, ActionReception) {
  struct Probe {
    CGigeSystem* system;
    std::atomic<int> calls{0};
    // Sentinel 1000: only the first callback replaces it, with the result of stopping the thread
    // from inside itself.
    std::atomic<int> selfStop{1000};
    KORVA_Action last{};
  } probe{system.get()};
  auto callback = [](void* user, KORVA_Action* a) {
    auto* p = static_cast<Probe*>(user);
    p->last = *a;
    // Stopping the thread from its own callback cannot wait for it.
    int expected = 1000;
    // The compare-exchange fails after the first call. Later callbacks still call
    // registerActionCallback, but their result is dropped.
    p->selfStop.compare_exchange_strong(expected, p->system->registerActionCallback(nullptr, nullptr));
    ++p->calls;
    return 0;
  };
  korvahost::TraceSink::clear();
  ASSERT_EQ(system->registerActionCallback(callback, &probe), KORVA_OK);

  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Sent to port 3956 on the host's bridge address, where the action thread receives.
  to.sin_port = htons(3956);
  to.sin_addr.s_addr = htonl(ipNumber("169.254.1.1"));
  // Another GVCP packet first (a discovery command), then the action command:
  // request id 0x1234, device key 5, group key 0xA1B2C3D4, mask 0x0F0F0F0F.
  const unsigned char discovery[] = {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07};
  const unsigned char command[] = {0x42, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x12, 0x34, 0x00, 0x00,
                                   0x00, 0x05, 0xA1, 0xB2, 0xC3, 0xD4, 0x0F, 0x0F, 0x0F, 0x0F};
  // The port opens with the thread's first receive: send until one arrives.
  int commands = 0;
  // Each poll sends three discovery packets and one action command, counted in commands, until the
  // callback has run or 10 s have passed.
  bool arrived = eventually([&] {
    if (probe.calls.load() > 0) return true;
    for (int i = 0; i < 3; ++i)
      sendto(fd, discovery, sizeof discovery, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    sendto(fd, command, sizeof command, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++commands;
    return false;
  }, 10);
  close(fd);
  ASSERT_TRUE(arrived);
  EXPECT_EQ(probe.last.requestId, 0x1234);
  // The packets go out from this host, so the expected source is the bridge address itself.
  EXPECT_EQ(probe.last.sourceAddress, ipNumber("169.254.1.1"));
  EXPECT_EQ(probe.last.groupKey, 0xA1B2C3D4u);
  EXPECT_EQ(probe.last.groupMask, 0x0F0F0F0Fu);
  // Stopping from inside the callback returned KORVA_BUSY instead of waiting on its own thread.
  EXPECT_EQ(probe.selfStop.load(), KORVA_BUSY);
  // From the test thread the stop succeeds, and the thread traces its end once.
  EXPECT_EQ(system->registerActionCallback(nullptr, nullptr), KORVA_OK);
  EXPECT_EQ(countTraces(system.get(), "CActionThread terminated!"), 1);
  // Only action commands reached the callback.
  EXPECT_LE(probe.calls.load(), commands);
}

// Registration needs an open system; a null callback stops the thread.
TEST_F(SystemFeaturesTest, RegistrationStates) {
  auto pnp = [](void*, KORVA_Pnp*) { return 0; };
  auto act = [](void*, KORVA_Action*) { return 0; };
  korvahost::TraceSink::clear();
  EXPECT_EQ(system->registerPnPCallback(pnp, nullptr), KORVA_OK);
  EXPECT_EQ(system->registerActionCallback(act, nullptr), KORVA_OK);
  // A second registration replaces the running thread.
  EXPECT_EQ(system->registerPnPCallback(pnp, nullptr), KORVA_OK);
  EXPECT_EQ(system->registerActionCallback(act, nullptr), KORVA_OK);
  // Each replacement stopped the previous thread, which traced one termination.
  EXPECT_EQ(countTraces(system.get(), "CPnPThread terminated!"), 1);
  EXPECT_EQ(countTraces(system.get(), "CActionThread terminated!"), 1);
  // Release stops the replacement threads too, giving the second trace of each.
  system->release();
  EXPECT_EQ(countTraces(system.get(), "CPnPThread terminated!"), 2);
  EXPECT_EQ(countTraces(system.get(), "CActionThread terminated!"), 2);
  EXPECT_EQ(system->registerPnPCallback(pnp, nullptr), KORVA_NOT_OPENED);
  EXPECT_EQ(system->registerActionCallback(act, nullptr), KORVA_NOT_OPENED);
}

TEST(SerialNumberCopy, Table) {
  struct Case {
    const char* name;
    const char* text;
    int width;
    const char* want;
  };
  // The first 16 characters form a field without NUL, so a width of 16 must stop the copy there.
  const char full16[] = "ABCDEFGHIJKLMNOPtrailing";  // a field without NUL
  const char longText[] = "0123456789012345678901234567890123456789";
  // width bounds how much is read, and the output is cut to 31 characters. So longText yields 31
  // digits although its width is 64. Null and empty input both give "".
  const Case cases[] = {
      {"Short", "SN1", 16, "SN1"},
      {"FieldWithoutNul", full16, 16, "ABCDEFGHIJKLMNOP"},
      {"CutTo31", longText, 64, "0123456789012345678901234567890"},
      {"Null", nullptr, 16, ""},
      {"Empty", "", 16, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    // Filled with X so that a missing terminator or a short write shows in the comparison.
    std::memset(out, 'X', sizeof out);
    GigeCopySerialNumber(out, c.text, c.width);
    EXPECT_STREQ(out, c.want) << c.name;
  }
}

}  // namespace

namespace {

// The plug-and-play wait with a test clock that each sleep advances.
TEST(PnPWait, Cadence) {
  struct Case {
    const char* name;
    uint32_t start;
    uint32_t period;
    int sleeps;  // the wait ends with the sleep after the first reading >= period
  };
  // Zero ends without sleeping. ClockWraps starts 256 ms before the 32-bit clock wraps. It still
  // ends after 8 sleeps, so the elapsed time is measured across the wrap.
  const Case cases[] = {
      {"Zero", 1000, 0, 0},
      {"BelowOneStep", 1000, 100, 2},
      {"ExactSteps", 1000, 300, 3},
      {"Usual", 1000, 3000, 21},
      {"ClockWraps", 0xFFFFFF00u, 1000, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPnPThread thread;
    ManualTransportClock clock(c.start);
    thread.setClock(&clock);
    int sleeps = 0;
    // Replaces the real sleep, so each call only counts and advances the test clock by the
    // requested time.
    thread.mSleep = [&](unsigned int ms) {
      ++sleeps;
      clock.advance(ms);
    };
    // true means the period ran out rather than a stop.
    EXPECT_TRUE(thread.waitPeriod(c.period));
    EXPECT_EQ(sleeps, c.sleeps);
    // Detached before the clock on the stack goes out of scope.
    thread.setClock(nullptr);
  }

  // A stop ends the wait before the next sleep.
  CPnPThread thread;
  ManualTransportClock clock;
  thread.setClock(&clock);
  int sleeps = 0;
  thread.mSleep = [&](unsigned int ms) {
    // The shutdown comes during the second sleep; the wait sees the stop and returns false without
    // a third sleep.
    if (++sleeps == 2) thread.ShutdownThread();
    clock.advance(ms);
  };
  EXPECT_FALSE(thread.waitPeriod(3000));
  EXPECT_EQ(sleeps, 2);
}

}  // namespace
