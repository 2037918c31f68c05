// Device service, action and identity features through the device seam: the
// console with and without the platform marker, reboot, privilege override,
// the marked trigger, the action receiver and the responder list.  The
// recording device's log is the oracle for what reaches the camera.
#include <pthread.h>

#include <limits>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "tests/camera/translation_fixture.h"

using namespace camtest;
using Entry = RecordingDevice::Entry;

namespace {

using Bytes = std::vector<unsigned char>;

// A console that can be told to fail.
class ConsoleDevice : public RecordingDevice {
 public:
  bool consoleAnswers = true;
  int wrResult = KORVA_OK;
  bool console(CKuString command, CKuString& reply) override {
    RecordingDevice::console(command, reply);
    return consoleAnswers;
  }
  int commandWR(CKuString command, CKuString& reply) override {
    RecordingDevice::commandWR(command, reply);
    return wrResult;
  }
};

class DeviceService : public TranslationTest {
 protected:
  void SetUp() override {
    TranslationTest::SetUp();
    onPort(gentest::DescriptionBuilder());
    camera->setDevice(&dev);
  }
  void TearDown() override {
    camera->mStreamRunning = false;
    camera->mInCallback = false;
    TranslationTest::TearDown();
  }
  static std::string textOf(IKUValue* v) {
    char b[256] = {};
    v->getString(b, sizeof b);
    return b;
  }
  // The responder list's three nodes on the camera's port, the selector over
  // `range` (64-bit wide) standing at `at`.
  gentest::DescriptionBuilder responderNodes(gentest::IntRange range, long at) {
    gentest::DescriptionBuilder d;
    d.integer("ActionCommandAckIPSelector", range, true).value(at);
    d.integer("ActionCommandAckIPAddress");
    d.boolean("ActionCommandAckIPEnable");
    onPort(d);
    camera->setDevice(&dev);
    return d;
  }
  int withFailedGet(IKUFeature* f, long n, int code) {
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failGet(n, code);
    return camera->process_feature(f);
  }
  ConsoleDevice dev;
};

// --- Command console ----------------------------------------------------

TEST_F(DeviceService, ConsoleWithoutMarkerIsGuarded) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_COMMAND);
  struct Case {
    const char* name;
    bool answers;
    int expect;
    const char* reply;  // in the reply value afterwards
  } cases[] = {
      {"answered", true, KORVA_OK, "1234"},
      {"console failed", false, KORVA_FAILED, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dev.log.clear();
    dev.consoleAnswers = c.answers;
    dev.consoleReply = " \t1234\r\n";
    first(f)->setString("r A040", 6);
    second(f)->setString("old", 3);
    EXPECT_EQ(camera->process_feature(f), c.expect);
    EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeMemory", 0xA02C, 1, ""},
                                           {"console", 0, 0, "r A040"},
                                           {"writeMemory", 0xA02C, 1, ""}}));
    EXPECT_EQ(dev.mem[0xA02C], 0);
    EXPECT_EQ(textOf(second(f)), c.reply);
  }
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_COMMAND] failed."));

  // A refused guard word is traced; the command still runs.
  dev.log.clear();
  dev.consoleAnswers = true;
  dev.resultAt[0xA02C] = KORVA_FAILED;
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.count("console"), 1u);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_WARNING,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_COMMAND] WriteRegister A02C "
                     "failed."));
}

TEST_F(DeviceService, ConsoleWithMarkerUsesTheParserAndNoGuard) {
  camera->mPlatformMarker = true;
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_COMMAND);
  dev.consoleReply = "  1F \n";
  first(f)->setString("R0000A040", 9);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"commandWR", 0, 0, "R0000A040"}}));
  EXPECT_EQ(textOf(second(f)), "1F");
  dev.wrResult = KORVA_INVALID_PARAMETER;
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(dev.count("writeMemory"), 0u);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_COMMAND] failed with -2."));
}

TEST_F(DeviceService, EmptyOrUnreadableCommandSendsNothing) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_COMMAND);
  first(f)->setString("", 0);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
  first(f)->setString("r 10", 4);
  EXPECT_EQ(withFailedGet(f, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_EQ(withFailedGet(f, 2, KORVA_FAILED), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());
}

// --- Reboot and privilege override ------------------------------------------

TEST_F(DeviceService, Reboot) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_REBOOT);
  first(f)->setInt(0);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_TRUE(dev.log.empty());
  EXPECT_EQ(withFailedGet(f, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());

  // From the image callback while streaming: refused, nothing sent.
  first(f)->setInt(1);
  camera->mStreamRunning = true;
  camera->mCallbackThread = pthread_self();
  camera->mInCallback = true;
  EXPECT_EQ(camera->process_feature(f), KORVA_BUSY);
  EXPECT_TRUE(dev.log.empty());
  EXPECT_TRUE(camera->mStreamRunning);
  camera->mInCallback = false;

  // Refused by the camera: the camera stays usable.
  camera->mStreamRunning = false;
  dev.resultAt[0xA060] = KORVA_FAILED;
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_TRUE(camera->mValid);
  dev.resultAt.clear();

  // Accepted: the camera object is done.
  dev.log.clear();
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeRegister", 0xA060, 1, ""}}));
  EXPECT_EQ(intOf(first(f)), 0);
  EXPECT_FALSE(camera->mValid);
  EXPECT_FALSE(camera->mGenicamParsed);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  camera->mValid = true;
}

TEST_F(DeviceService, RebootWithMarker) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_REBOOT);
  camera->mPlatformMarker = true;
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeRegister", static_cast<int>(0x8000001Cu),
                                          static_cast<int>(0x84000000u), ""}}));
  camera->mValid = true;
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 1);
}

// The stream cannot be stopped (no stream channel behind it): nothing is
// sent and the reboot answers 0.
TEST_F(DeviceService, RebootWhoseStopFailsSendsNothing) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_REBOOT);
  camera->mStreamRunning = true;
  first(f)->setInt(1);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());
  EXPECT_TRUE(camera->mValid);
}

TEST_F(DeviceService, PrivilegeOverride) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGECCPOVERRIDE);
  first(f)->setBool(false);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_TRUE(dev.log.empty());
  first(f)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeMemory", 0xA024, 1, ""}}));
  EXPECT_EQ(dev.mem[0xA024], static_cast<int>(GIGE_CCP_OVERRIDE_WORD));
  dev.resultAt[0xA024] = KORVA_DEVICE_BUSY;
  EXPECT_EQ(camera->process_feature(f), KORVA_DEVICE_BUSY);
  dev.log.clear();
  EXPECT_EQ(withFailedGet(f, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());
}

// --- Action receiver ----------------------------------------------------

TEST_F(DeviceService, ActionReceiverRegisters) {
  IKUFeature* index = feature(KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND);
  IKUFeature* group = feature(KORVA_FEATUREID_CAMERA_RECEIVERGROUP);
  IKUFeature* key = feature(KORVA_FEATUREID_CAMERA_RECEIVERDEVICEKEY);

  first(index)->setInt(2);
  EXPECT_EQ(camera->process_feature(index), KORVA_OK);
  first(group)->setInt(5);
  second(group)->setInt(255);
  EXPECT_EQ(camera->process_feature(group), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeRegister", 0x9820, 5, ""}, {"writeRegister", 0x9824, 255, ""}}));
  first(group)->setInt(0);
  second(group)->setInt(0);
  EXPECT_TRUE(camera->refresh_feature(group, nullptr));
  EXPECT_EQ(intOf(first(group)), 5);
  EXPECT_EQ(intOf(second(group)), 255);

  // An index beyond the group registers: -2, the index stays.
  for (int bad : {128, -1, 1000}) {
    SCOPED_TRACE(bad);
    first(index)->setInt(bad);
    EXPECT_EQ(camera->process_feature(index), KORVA_INVALID_PARAMETER);
    EXPECT_EQ(camera->mActionSelector, 2);
  }
  first(index)->setInt(127);
  EXPECT_EQ(camera->process_feature(index), KORVA_OK);
  EXPECT_TRUE(camera->refresh_feature(index, nullptr));
  EXPECT_EQ(intOf(first(index)), 127);

  // The device key goes to 0x090C and always refreshes as 0.
  dev.log.clear();
  first(key)->setInt(0x1234);
  EXPECT_EQ(camera->process_feature(key), KORVA_OK);
  EXPECT_EQ(dev.log, (std::vector<Entry>{{"writeRegister", 0x90C, 0x1234, ""}}));
  EXPECT_EQ(camera->mActionDeviceKey, 0x1234u);
  EXPECT_TRUE(camera->refresh_feature(key, nullptr));
  EXPECT_EQ(intOf(first(key)), 0);

  // Failed host reads send nothing: no key 0 written.
  dev.log.clear();
  EXPECT_EQ(withFailedGet(key, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_EQ(withFailedGet(group, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_EQ(withFailedGet(group, 2, KORVA_FAILED), KORVA_FAILED);
  EXPECT_EQ(withFailedGet(index, 1, KORVA_FAILED), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());
  EXPECT_EQ(camera->mActionDeviceKey, 0x1234u);

  // A refused group read fails the refresh with its trace.
  dev.resultAt[0x9800 + 16 * 127] = KORVA_FAILED;
  EXPECT_FALSE(camera->refresh_feature(group, nullptr));
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::refresh_feature[KORVA_FEATUREID_CAMERA_RECEIVERGROUP] failed - "
                     "ReadRegister 9FF0"));
}

// The index takes its maximum and its state from "ActionSelector" of the
// user node map; one the camera keeps out of it (only in the full map)
// counts as missing: the index goes up to 127, and the state shows the
// index locked without control access.
TEST_F(DeviceService, ActionIndexFollowsTheSelectorOfTheUserMap) {
  const std::string selector =
      "<Integer Name=\"ActionSelector\"><Value>0</Value><Min>0</Min><Max>3</Max></Integer>\n";
  struct Row {
    const char* name;
    bool listed;     // in the root category, else only in the full map
    int accepted;   // the largest index a write takes
    bool locked;     // the refreshed state
  };
  const Row rows[] = {
      {"in the user map", true, 3, false},
      {"only in the full map", false, 127, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    gentest::DescriptionBuilder d;
    if (row.listed)
      d.custom("ActionSelector", 4, [&](uint32_t) { return selector; });
    else
      d.custom("Holder", 4, [&](uint32_t) { return "<Integer Name=\"Holder\"><Value>0</Value></Integer>\n" + selector; });
    onPort(d);
    camera->setDevice(&dev);
    camera->mControlAccess = false;
    IKUFeature* index = feature(KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND);
    first(index)->setInt(row.accepted + 1);
    EXPECT_EQ(camera->process_feature(index), KORVA_INVALID_PARAMETER);
    first(index)->setInt(row.accepted);
    EXPECT_EQ(camera->process_feature(index), KORVA_OK);
    EXPECT_EQ(camera->mActionSelector, row.accepted);
    EXPECT_TRUE(camera->refresh_feature(index, nullptr));
    const KORVA_FeatureState s = stateOf(index);
    EXPECT_TRUE(s.implemented && s.available && s.enabled);
    EXPECT_EQ(s.locked, row.locked);
    EXPECT_EQ(intOf(first(index)), row.accepted);
  }
}

// --- Marked software trigger ------------------------------------------------

TEST_F(DeviceService, MarkedTriggerWalksToTheRegisters) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE);
  // No trigger register at all: nothing written, 0.
  first(f)->setInt(7);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());

  gentest::DescriptionBuilder d;
  d.integer("FrameCounter");
  d.command("TriggerSoftware");
  onPort(d);
  camera->setDevice(&dev);
  f = feature(KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE);
  first(f)->setInt(7);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  ASSERT_EQ(dev.log.size(), 1u);
  EXPECT_EQ(dev.log[0].op, "writeRegisterSet");
  EXPECT_EQ(dev.log[0].address, static_cast<int>(d.address("FrameCounter")));
  EXPECT_EQ(dev.regs[static_cast<int>(d.address("FrameCounter"))], 7);
  EXPECT_EQ(dev.regs[static_cast<int>(d.address("TriggerSoftware"))], 1);
}

TEST_F(DeviceService, MarkedTriggerStopsAtALoopOfLinks) {
  // TriggerSoftware links to a node that links back to it: no address.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<RegisterDescription ModelName=\"Loop\" VendorName=\"Korva\">\n"
      "<Category Name=\"Root\"><pFeature>TriggerSoftware</pFeature></Category>\n"
      "<Port Name=\"Device\"/>\n"
      "<Command Name=\"TriggerSoftware\"><pValue>Back</pValue><CommandValue>1</CommandValue></Command>\n"
      "<Integer Name=\"Back\"><pValue>TriggerSoftware</pValue></Integer>\n"
      "</RegisterDescription>\n";
  onWire(xml);
  camera->setDevice(&dev);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_MARKTRIGGERIMAGE);
  first(f)->setInt(7);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  EXPECT_TRUE(dev.log.empty());
}

// --- Responder list ----------------------------------------------------

TEST_F(DeviceService, ResponderListAsBytes) {
  gentest::DescriptionBuilder d;
  d.integer("ActionCommandAckIPSelector", {0, 3, 1});
  d.integer("ActionCommandAckIPAddress");
  d.boolean("ActionCommandAckIPEnable");
  onPort(d);
  camera->setDevice(&dev);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
  IKUValue* list = second(f);
  // Two responders: the last selector entry is left with the last address.
  Bytes two{10, 0, 0, 2, 10, 0, 0, 3};
  list->setLargeArrayByte(two.data(), static_cast<int>(two.size()));
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("ActionCommandAckIPSelector")), 3u);
  EXPECT_EQ(nodes->peek32(d.address("ActionCommandAckIPEnable")), 0u);

  // The builder's nodes keep one register, so the refresh sees the last
  // selector entry only: disabled, an empty list.
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(intOf(first(f)), 4);
  Bytes got(64, 0xEE);
  int n = 64;
  list->getLargeArrayByte(got.data(), &n);
  EXPECT_EQ(n, 0);

  // The last entry enabled: every selector entry shows it.
  Bytes last{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2};
  list->setLargeArrayByte(last.data(), static_cast<int>(last.size()));
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("ActionCommandAckIPEnable")), 1u);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  n = 64;
  list->getLargeArrayByte(got.data(), &n);
  got.resize(static_cast<size_t>(n));
  EXPECT_EQ(got, (Bytes{10, 0, 0, 2, 10, 0, 0, 2, 10, 0, 0, 2, 10, 0, 0, 2}));
  // An address the node refuses fails the write with its error.
  Bytes high{169, 254, 1, 2};
  list->setLargeArrayByte(high.data(), 4);
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);

  first(f)->setInt(8);
  EXPECT_EQ(camera->process_feature(f), KORVA_INVALID_PARAMETER);
}

// A range the selector cannot walk, or one past 65536 entries, is refused
// before anything is written, whatever its three values are: the entries are
// counted from the minimum in unsigned arithmetic, so a range over all of
// int64 or up to its top cannot wrap into a small count.
TEST_F(DeviceService, ResponderListRefusesAnUnusableSelector) {
  const long kMin = std::numeric_limits<long>::min(), kMax = std::numeric_limits<long>::max();
  struct Case {
    const char* name;
    gentest::IntRange range;
    const char* why;
  } cases[] = {
      {"increment 0", {0, 3, 0}, "the selector's increment is below 1."},
      {"maximum below minimum", {5, 3, 1}, "the selector's maximum is below its minimum."},
      {"65537 entries", {0, 65536, 1}, "the selector offers more than 65536 entries."},
      {"more than 65536 entries", {0, 70000, 1}, "the selector offers more than 65536 entries."},
      {"65537 entries at a step of 2", {0, 131072, 2}, "the selector offers more than 65536 entries."},
      {"all of int64", {kMin, kMax, 1}, "the selector offers more than 65536 entries."},
      {"up to the top of int64", {0, kMax, 1}, "the selector offers more than 65536 entries."},
      {"all of int64 at a step of 2^47", {kMin, kMax, 1L << 47}, "the selector offers more than 65536 entries."},
  };
  const std::string id = "[KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST] failed - ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    responderNodes(c.range, c.range.min);
    korvahost::TraceSink::clear();
    nodes->port.clear();
    IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
    first(f)->setInt(4);
    EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::process_feature" + id + c.why));
    EXPECT_FALSE(camera->refresh_feature(f, nullptr));
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature" + id + c.why));
    EXPECT_EQ(nodes->port.writes(), 0u);
  }
}

// The most entries a list walks, and ranges that end at the top of int64,
// are walked entry by entry and end there: the walk never steps past the
// maximum (where a signed index would wrap to the bottom of the range and
// start again).
TEST_F(DeviceService, ResponderListWalksRangesUpToTheTopOfInt64) {
  const long kMin = std::numeric_limits<long>::min(), kMax = std::numeric_limits<long>::max();
  struct Case {
    const char* name;
    gentest::IntRange range;
    size_t entries;
    long first, last;
  } cases[] = {
      {"65536 entries", {0, 65535, 1}, 65536, 0, 65535},
      {"two entries at a step of 2^62", {0, kMax, 1L << 62}, 2, 0, 1L << 62},
      {"the last three of int64", {kMax - 2, kMax, 1}, 3, kMax - 2, kMax},
      // kMin, kMin + kMax = -1, -1 + kMax: the next step would pass kMax.
      {"all of int64 at a step of 2^63 - 1", {kMin, kMax, kMax}, 3, kMin, kMax - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gentest::DescriptionBuilder d = responderNodes(c.range, c.range.max);
    const long selector = d.address("ActionCommandAckIPSelector");
    auto selectorWrites = [&] {
      std::vector<long> v;
      for (const auto& w : nodes->port.written)
        if (w.first == selector) {
          uint64_t x = 0;
          for (unsigned char b : w.second) x = x << 8 | b;
          v.push_back(static_cast<long>(x));
        }
      return v;
    };
    IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
    first(f)->setInt(4);
    Bytes one{10, 0, 0, 2};
    second(f)->setLargeArrayByte(one.data(), 4);
    nodes->port.clear();
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    std::vector<long> walked = selectorWrites();
    ASSERT_EQ(walked.size(), c.entries);
    EXPECT_EQ(walked.front(), c.first);
    EXPECT_EQ(walked.back(), c.last);
    EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPEnable")), c.entries);

    // The refresh walks the same entries and puts the selector back.
    nodes->port.clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    walked = selectorWrites();
    ASSERT_EQ(walked.size(), c.entries + 1);
    EXPECT_EQ(walked.front(), c.first);
    EXPECT_EQ(walked[c.entries - 1], c.last);
    EXPECT_EQ(walked.back(), c.last);
  }
}

// The refresh walks eight responders, each enabled with the address
// 10.0.0.<entry>.  A read that runs into a limit of the node map ends the
// walk at its entry, with the limit traced: the responders before it are
// handed over and the selector is put back.  A read the device refuses
// passes over the entry (an enable read silently, an address read traced).
TEST_F(DeviceService, ResponderListRefreshStopsAtALimit) {
  struct Row {
    const char* name;
    const char* failing;  // the node whose read at entry 3 fails
    const char* error;    // with this text
    std::vector<int> listed;
    size_t selectorWrites;  // entries walked, then the one that puts it back
    const char* trace;      // the error traced, null: none
  } rows[] = {
      {"refused enable", "ActionCommandAckIPEnable", eCamAccessError, {0, 1, 2, 4, 5, 6, 7}, 9, nullptr},
      {"refused address", "ActionCommandAckIPAddress", eCamAccessError, {0, 1, 2, 4, 5, 6, 7}, 9,
       eCamAccessError},
      {"enable at the budget", "ActionCommandAckIPEnable", eAccessBudget, {0, 1, 2}, 5, eAccessBudget},
      {"address at the link depth", "ActionCommandAckIPAddress", eLinkDepth, {0, 1, 2}, 5, eLinkDepth},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    gentest::DescriptionBuilder d;
    d.integer("ActionCommandAckIPSelector", {0, 7, 1}).value(5);
    followingIndex(d, "ActionCommandAckIPAddress", "ActionCommandAckIPSelector", 8);
    followingIndex(d, "ActionCommandAckIPEnable", "ActionCommandAckIPSelector", 8, true);
    onPort(d);
    camera->setDevice(&dev);
    for (uint32_t i = 0; i < 8; ++i) {
      nodes->poke32(d.address("ActionCommandAckIPAddress") + 4 * i, 0x0A000000u + i);
      nodes->poke32(d.address("ActionCommandAckIPEnable") + 4 * i, 1);
    }
    nodes->port.readError = row.error;
    nodes->port.failReadAt(d.address(row.failing) + 4 * 3);
    IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
    nodes->port.clear();
    korvahost::TraceSink::clear();
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    Bytes expected;
    for (int i : row.listed) expected.insert(expected.end(), {10, 0, 0, static_cast<unsigned char>(i)});
    Bytes got(64, 0xEE);
    int n = 64;
    second(f)->getLargeArrayByte(got.data(), &n);
    got.resize(static_cast<size_t>(n));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPSelector")), row.selectorWrites);
    EXPECT_EQ(nodes->peek32(d.address("ActionCommandAckIPSelector")), 5u);
    const std::string failed =
        "CGigeCamera[SN SN1234]::refresh_feature[ID:376] failed. GenICam Node[ActionCommandAckIPSelector] Error: ";
    if (row.trace)
      EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, failed + row.trace));
    else
      EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
  }
}

// An enable node whose availability runs into a limit on every read (here a
// ring of links) costs the walk one read, not one per entry.
TEST_F(DeviceService, ResponderListRefreshStopsAtTheFirstEntryOfALimitedNode) {
  gentest::DescriptionBuilder d;
  d.integer("ActionCommandAckIPSelector", {0, 63, 1}).value(5);
  d.integer("ActionCommandAckIPAddress");
  d.custom("ActionCommandAckIPEnable", 4, [](uint32_t) {
    return std::string(
        "<Boolean Name=\"ActionCommandAckIPEnable\"><pIsAvailable>RingA</pIsAvailable><pValue>On</pValue>"
        "<OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n"
        "<Integer Name=\"On\"><Value>1</Value></Integer>\n"
        "<Integer Name=\"RingA\"><pValue>RingB</pValue></Integer>\n"
        "<Integer Name=\"RingB\"><pValue>RingA</pValue></Integer>\n");
  });
  onPort(d);
  camera->setDevice(&dev);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
  nodes->port.clear();
  korvahost::TraceSink::clear();
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPSelector")), 2u);  // entry 0, then back to 5
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     std::string("CGigeCamera[SN SN1234]::refresh_feature[ID:376] failed. GenICam "
                                 "Node[ActionCommandAckIPSelector] Error: ") + eLinkDepth));
  int n = 64;
  Bytes got(64, 0xEE);
  second(f)->getLargeArrayByte(got.data(), &n);
  EXPECT_EQ(n, 0);
}

// A refused write ends the list's write: after the selector an address would
// go to the wrong entry, after the address the entry would be enabled with
// the address it had before.
TEST_F(DeviceService, ResponderListWriteStopsAtARefusedWrite) {
  struct Case {
    const char* refused;
    size_t selectorWrites, addressWrites, enableWrites;
  } cases[] = {
      {"ActionCommandAckIPSelector", 1, 0, 0},
      {"ActionCommandAckIPAddress", 1, 1, 0},
      {"ActionCommandAckIPEnable", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    gentest::DescriptionBuilder d;
    d.integer("ActionCommandAckIPSelector", {0, 3, 1});
    d.integer("ActionCommandAckIPAddress");
    d.boolean("ActionCommandAckIPEnable");
    onPort(d);
    camera->setDevice(&dev);
    korvahost::TraceSink::clear();
    IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST);
    first(f)->setInt(4);
    Bytes two{10, 0, 0, 2, 10, 0, 0, 3};
    second(f)->setLargeArrayByte(two.data(), static_cast<int>(two.size()));
    nodes->port.clear();
    nodes->port.failWriteAt(d.address(c.refused));
    EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
    EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPSelector")), c.selectorWrites);
    EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPAddress")), c.addressWrites);
    EXPECT_EQ(nodes->port.writesAt(d.address("ActionCommandAckIPEnable")), c.enableWrites);
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                       "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_SENDERRESPONDERLIST] failed - "
                       "GenICam Error: "));
  }
}

// --- Identity texts -------------------------------------------------------

TEST_F(DeviceService, IdentityTexts) {
  camera->mSpecLevel = 7;
  camera->mFirmwareVersion = "stored";
  dev.specMajor = 1;
  dev.specMinor = 2;
  IKUFeature* fw = feature(KORVA_FEATUREID_CAMERA_DEVICEFIRMWAREVERSION);
  EXPECT_TRUE(camera->refresh_feature(fw, nullptr));
  EXPECT_EQ(textOf(first(fw)), "GVS:1.2 KuSpec0 7");
  EXPECT_STREQ(camera->mFirmwareVersion.GetString(), "stored");

  camera->mModelName = "camsim";
  IKUFeature* model = feature(KORVA_FEATUREID_CAMERA_DEVICEMODELNAME);
  EXPECT_TRUE(camera->refresh_feature(model, nullptr));
  EXPECT_EQ(textOf(first(model)), "camsim");

  for (KORVA_FeatureId id :
       {KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME,
        KORVA_FEATUREID_CAMERA_DEVICEMANUFACTORINFO, KORVA_FEATUREID_CAMERA_DEVICEVERSION,
        KORVA_FEATUREID_CAMERA_DEVICEFIRMWAREVERSION, KORVA_FEATUREID_CAMERA_DEVICEID,
        KORVA_FEATUREID_CAMERA_CONFIGFILE}) {
    SCOPED_TRACE(id);
    IKUFeature* f = feature(id);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(camera->process_feature(f), KORVA_WRITE_FAILED);
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  }
  EXPECT_TRUE(dev.log.empty());
}

}  // namespace

// --- Console A on the wire: a failed register access is a failed command ----

namespace {

class ConsoleOnWire : public TranslationTest {};

TEST_F(ConsoleOnWire, FailedConsoleReadAnswersZero) {
  onWire(description());
  dev.regs[0xCCCCA040] = 0x1234;
  IKUFeature* f = tree(KORVA_FEATUREID_CAMERA_COMMAND);
  ASSERT_NE(f, nullptr);
  first(f)->setString("r A040", 6);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  char reply[32] = {};
  second(f)->getString(reply, sizeof reply);
  EXPECT_STREQ(reply, "1234");

  dev.statusAt[0xCCCCA040] = 0x8006;  // access denied
  EXPECT_EQ(camera->process_feature(f), KORVA_FAILED);
  CKuString text;
  EXPECT_FALSE(camera->Command("w A040 1", text));
  // Texts that send nothing still parse.
  EXPECT_TRUE(camera->Command("R 10", text));
  EXPECT_TRUE(camera->Command("", text));
  EXPECT_TRUE(camera->Command("x", text));
}

}  // namespace
