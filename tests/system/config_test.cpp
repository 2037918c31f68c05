// The configuration file: where it is found, what each key does to the
// transport settings and the system, and what enable_logging reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ethcam/system/GigeConfig.h"
#include "ethcam/system/GigeManager.h"
#include "ethcam/system/GigeSystem.h"
#include "ethcam/transport/EvLib.h"
#include "host/korvahost.h"

namespace {

// A private directory under the test's temporary area, removed at the end.
class TempDir {
 public:
  // mkdtemp replaces the XXXXXX in the array with a unique name and creates the directory. On
  // failure it returns null and path_ stays empty, which the destructor takes as nothing to
  // remove.
  TempDir() {
    char pattern[] = "/tmp/korva-config-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempDir() {
    // The error_code overload makes remove_all report failures instead of throwing, so cleanup
    // cannot throw out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  // The stream is a temporary, so the file is flushed and closed when this statement ends, before
  // any open or lookup reads it. An existing file of that name is truncated and replaced, and
  // binary mode writes the text byte for byte.
  std::string write(const std::string& name, const std::string& text) const {
    std::string full = path_ + "/" + name;
    std::ofstream(full, std::ios::binary) << text;
    return full;
  }

 private:
  std::string path_;
};

// Wraps body in an XML declaration and the ConfigFile root the loader looks for. An empty body
// gives a root with no keys.
std::string configFile(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<ConfigFile>\n" + body + "\n</ConfigFile>\n";
}

// Restores PATH after a test changed it.
class PathGuard {
 public:
  // An unset PATH is saved as the empty string, so afterwards the destructor leaves PATH set but
  // empty rather than unset.
  PathGuard() {
    const char* p = std::getenv("PATH");
    saved_ = p ? p : "";
  }
  ~PathGuard() { setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// The transport settings and system fields after an open, by key.
struct Settings {
  // Brace initialisation is positional. The field order here must match current, kDefaults and the
  // EveryKey case, or values land in the wrong fields.
  int maxResendsPerImage, maxResendsPerPacket, firstResendWaitPackets, firstResendWaitTime,
      nextResendWaitPackets, nextResendWaitTime, ctrlTimeout, ctrlRetries, msgTimeout, msgRetries;
  bool globalDisc;
  int discRetries, discTimeout, withBind, imgInSdram, useInfoHeader, discardWrongHeader, checkInfoHeader, mtu,
      setMtu;
  bool detectAdd;
  int pnpWait;
};

// Reads process-wide EvLib statics plus two atomics of the given system. The result therefore
// reflects the last open in the process for every field but the last two.
Settings current(const CGigeSystem& s) {
  return Settings{EvLib::mMaxResendsPerImage,  EvLib::mMaxResendsPerPacket,
                  EvLib::mFirstResendWaitPackets, EvLib::mFirstResendWaitTime,
                  EvLib::mNextResendWaitPackets, EvLib::mNextResendWaitTime,
                  EvLib::m_dfl_ctrl_timeout,   EvLib::m_dfl_retransmission_count,
                  EvLib::mMessageChannelTimeout, EvLib::mMessageChannelRetrys,
                  EvLib::m_globalDiscMode,     EvLib::mDiscoveryRetrys,
                  EvLib::mDiscoveryTimeOut,    EvLib::mWithBind,
                  EvLib::m_IMG_IN_SDRAM,       EvLib::mGlobalUseInfoHeader,
                  EvLib::mGlobalDiscardImagesWithWrongHeader, EvLib::mGlobalCheckInfoHeader,
                  EvLib::mGlobalMTU,           EvLib::mGlobalSetMTU,
                  s.mDetectDeviceAdd.load(),   s.mPnPWaitTime.load()};
}

// What open writes when the file sets nothing. ctrlTimeout 1000 and ctrlRetries 5 differ on
// purpose from the 200 and 2 that SetUp installs. A missing key yields 1000, while a refused value
// leaves the 200 that was there before open.
const Settings kDefaults{500, 3, 20, 150, 0, 100, 1000, 5, 100, 2, false, 3, 500, 1, 0, 1, 1, 1, 0, 1, true, 3000};

// Compared field by field so that a failure names the setting that differs.
void expectSettings(const Settings& got, const Settings& want) {
  EXPECT_EQ(got.maxResendsPerImage, want.maxResendsPerImage);
  EXPECT_EQ(got.maxResendsPerPacket, want.maxResendsPerPacket);
  EXPECT_EQ(got.firstResendWaitPackets, want.firstResendWaitPackets);
  EXPECT_EQ(got.firstResendWaitTime, want.firstResendWaitTime);
  EXPECT_EQ(got.nextResendWaitPackets, want.nextResendWaitPackets);
  EXPECT_EQ(got.nextResendWaitTime, want.nextResendWaitTime);
  EXPECT_EQ(got.ctrlTimeout, want.ctrlTimeout);
  EXPECT_EQ(got.ctrlRetries, want.ctrlRetries);
  EXPECT_EQ(got.msgTimeout, want.msgTimeout);
  EXPECT_EQ(got.msgRetries, want.msgRetries);
  EXPECT_EQ(got.globalDisc, want.globalDisc);
  EXPECT_EQ(got.discRetries, want.discRetries);
  EXPECT_EQ(got.discTimeout, want.discTimeout);
  EXPECT_EQ(got.withBind, want.withBind);
  EXPECT_EQ(got.imgInSdram, want.imgInSdram);
  EXPECT_EQ(got.useInfoHeader, want.useInfoHeader);
  EXPECT_EQ(got.discardWrongHeader, want.discardWrongHeader);
  EXPECT_EQ(got.checkInfoHeader, want.checkInfoHeader);
  EXPECT_EQ(got.mtu, want.mtu);
  EXPECT_EQ(got.setMtu, want.setMtu);
  EXPECT_EQ(got.detectAdd, want.detectAdd);
  EXPECT_EQ(got.pnpWait, want.pnpWait);
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Before any open the control channel uses its initial values; each case
    // starts from them so refused values show.
    EvLib::m_dfl_ctrl_timeout = 200;
    EvLib::m_dfl_retransmission_count = 2;
    // Length 0 takes the whole NUL-terminated text. With a search path set, only this directory is
    // searched, so files on PATH or in the working directory do not reach these cases.
    g_gige.setSearchPath(dir.path().c_str(), 0);
  }
  // g_gige is global and outlives the fixture, so the path is cleared for the lookup tests that
  // follow.
  void TearDown() override { g_gige.setSearchPath("", 0); }
  TempDir dir;
};

struct ConfigCase {
  const char* name;
  const char* body;            // inside ConfigFile; null: no file at all
  void (*expect)(Settings&);   // changes to the defaults
};

// Worked values: 0x7D0 is read as hex, giving 2000. A timeout of 1 or 70000, and retries of 101 or
// -1, are out of range and skipped, so the field keeps its pre-open 200 or 2 rather than the
// default 1000 or 5. Text that is no number is not refused but read as 0. A switch is on only for
// exactly 1, so 2 turns DetectDeviceAdd off although its default is on.
const ConfigCase kConfigCases[] = {
    {"NoFileMeansDefaults", nullptr, [](Settings&) {}},
    {"EmptyRootMeansDefaults", "", [](Settings&) {}},
    {"HexTimeoutOnlyKey", "<GVCP><ControlChannelTimeout>0x7D0</ControlChannelTimeout></GVCP>",
     [](Settings& s) { s.ctrlTimeout = 2000; }},
    {"TimeoutTooSmallRefused", "<GVCP><ControlChannelTimeout>1</ControlChannelTimeout></GVCP>",
     [](Settings& s) { s.ctrlTimeout = 200; }},
    {"TimeoutTooLargeRefused", "<GVCP><ControlChannelTimeout>70000</ControlChannelTimeout></GVCP>",
     [](Settings& s) { s.ctrlTimeout = 200; }},
    {"RetriesOutOfRangeRefused",
     "<GVCP><ControlChannelRetrys>101</ControlChannelRetrys></GVCP>", [](Settings& s) { s.ctrlRetries = 2; }},
    {"NegativeRetriesRefused", "<GVCP><ControlChannelRetrys>-1</ControlChannelRetrys></GVCP>",
     [](Settings& s) { s.ctrlRetries = 2; }},
    {"TextThatIsNoNumberIsZero", "<Discovery><DiscoveryRetrys>abc</DiscoveryRetrys></Discovery>",
     [](Settings& s) { s.discRetries = 0; }},
    {"SwitchesAreTrueOnlyForOne",
     "<Discovery><DetectDeviceAdd>2</DetectDeviceAdd><GlobalDiscovery>2</GlobalDiscovery></Discovery>",
     [](Settings& s) { s.detectAdd = false; s.globalDisc = false; }},
    {"GlobalDiscoveryOn", "<Discovery><GlobalDiscovery>1</GlobalDiscovery></Discovery>",
     [](Settings& s) { s.globalDisc = true; }},
    {"ResendSetSelectedByVersion",
     "<Resend><Version>2</Version>"
     "<Version1><MaxResendsPerImage>11</MaxResendsPerImage></Version1>"
     "<Version2><MaxResendsPerImage>22</MaxResendsPerImage><NextResendWaitTime>33</NextResendWaitTime></Version2>"
     "</Resend>",
     [](Settings& s) { s.maxResendsPerImage = 22; s.nextResendWaitTime = 33; }},
    {"ResendWithoutVersionFirstTakesSetZero",
     "<Resend><Version1><MaxResendsPerImage>11</MaxResendsPerImage></Version1><Version>1</Version>"
     "<Version0><MaxResendsPerPacket>7</MaxResendsPerPacket></Version0></Resend>",
     [](Settings& s) { s.maxResendsPerPacket = 7; }},
    {"ResendSetNumberCarriesToLaterSection",
     "<Resend><Version>1</Version></Resend>"
     "<Resend><Version1><FirstResendWaitTime>44</FirstResendWaitTime></Version1></Resend>",
     [](Settings& s) { s.firstResendWaitTime = 44; }},
    {"VersionTenIsNotVersionOne",
     "<Resend><Version>1</Version><Version10><MaxResendsPerImage>9</MaxResendsPerImage></Version10></Resend>",
     [](Settings&) {}},
    {"KeyOutsideItsSectionIgnored",
     "<GVCP><DiscoveryRetrys>9</DiscoveryRetrys></GVCP><DiscoveryRetrys>8</DiscoveryRetrys>", [](Settings&) {}},
    {"LaterSectionWins",
     "<Camera><CurrentMaxMtu>1000</CurrentMaxMtu></Camera><Camera><CurrentMaxMtu>2000</CurrentMaxMtu></Camera>",
     [](Settings& s) { s.mtu = 2000; }},
    {"EveryKey",
     "<Resend><Version>3</Version><Version3>"
     "<MaxResendsPerImage>101</MaxResendsPerImage><MaxResendsPerPacket>102</MaxResendsPerPacket>"
     "<FirstResendWaitPackets>103</FirstResendWaitPackets><FirstResendWaitTime>104</FirstResendWaitTime>"
     "<NextResendWaitPackets>105</NextResendWaitPackets><NextResendWaitTime>106</NextResendWaitTime>"
     "</Version3></Resend>"
     "<GVCP><ControlChannelTimeout>300</ControlChannelTimeout><ControlChannelRetrys>7</ControlChannelRetrys>"
     "<MessageChannelTimeout>301</MessageChannelTimeout><MessageChannelRetrys>8</MessageChannelRetrys></GVCP>"
     "<Discovery><GlobalDiscovery>1</GlobalDiscovery><DiscoveryRetrys>4</DiscoveryRetrys>"
     "<DiscoveryTimeout>250</DiscoveryTimeout><DetectDeviceAdd>0</DetectDeviceAdd>"
     "<PnPWaitTime>1234</PnPWaitTime><UseBind>0</UseBind></Discovery>"
     "<Camera><BufferNumber>5</BufferNumber><UseInfoHeader>0</UseInfoHeader>"
     "<CheckImageSettings>0</CheckImageSettings><DiscardCorruptedImages>0</DiscardCorruptedImages>"
     "<CurrentMaxMtu>8000</CurrentMaxMtu><OptimizePacketsize>0</OptimizePacketsize>"
     "<IncreaseThreadPriority>0</IncreaseThreadPriority></Camera>",
     [](Settings& s) {
       // BufferNumber lands in imgInSdram, UseBind in withBind, CheckImageSettings in
       // checkInfoHeader, DiscardCorruptedImages in discardWrongHeader and OptimizePacketsize in
       // setMtu. IncreaseThreadPriority has no field here and shows only in the logging report.
       s = Settings{101, 102, 103, 104, 105, 106, 300, 7, 301, 8, true, 4, 250, 0, 5, 0, 0, 0, 8000, 0, false, 1234};
     }},
};

// Resend keys come from the VersionN block that the set number selects. Version counts only as the
// first child of a Resend section; otherwise the number from before stays, starting at 0 and
// carrying into later sections. So in the second Resend case set 0 applies: Version1's 11 is
// ignored and Version0's 7 is taken. Version10 does not match Version1. A key outside its own
// section is ignored, and when a section repeats, the later one wins.
TEST_F(ConfigTest, OpenWritesEveryKeyFromFileOrDefault) {
  for (const ConfigCase& c : kConfigCases) {
    SCOPED_TRACE(c.name);
    // Removed first so that a case without a body sees no file left by the previous case.
    std::remove((dir.path() + "/ethcamcfg.xml").c_str());
    if (c.body) dir.write("ethcamcfg.xml", configFile(c.body));
    // The previous case's open changed these, so they are reset for a refused value to show 200
    // and 2 again.
    EvLib::m_dfl_ctrl_timeout = 200;
    EvLib::m_dfl_retransmission_count = 2;
    CGigeSystem system;
    // An ASSERT failure here ends the whole loop, not just this case.
    ASSERT_EQ(system.open(), KORVA_OK);
    Settings want = kDefaults;
    // expect edits a copy of the defaults, so each case states only what differs from them.
    c.expect(want);
    expectSettings(current(system), want);
    // Release brings an open counter of 1 back to 0. Without it the counter would be above 1 for
    // the next case, and release would no longer reset it (see EachOpenStartsFromDefaults).
    system.release();
  }
}

// Each of these texts counts as no file at all: ctrlTimeout comes out as the default 1000, not the
// 200 that a refused value would leave.
TEST_F(ConfigTest, FilesThatGiveDefaults) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"EmptyFile", ""},
      {"NotXml", "this is no document"},
      {"OtherRoot", "<Other><GVCP><ControlChannelTimeout>300</ControlChannelTimeout></GVCP></Other>"},
      {"Unterminated", "<ConfigFile><GVCP><ControlChannelTimeout>300</ControlChannelTimeout>"},
      // Longer than the cap: taken for no file, although it would parse.
      {"TooLong", "<ConfigFile><GVCP><ControlChannelTimeout>300</ControlChannelTimeout></GVCP>" +
                      std::string(static_cast<size_t>(GIGE_CONFIG_MAX_BYTES), ' ') + "</ConfigFile>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("ethcamcfg.xml", c.text);
    CGigeSystem system;
    system.open();
    expectSettings(current(system), kDefaults);
    system.release();
  }
}

TEST_F(ConfigTest, EachOpenStartsFromDefaults) {
  dir.write("ethcamcfg.xml", configFile("<Discovery><DiscoveryRetrys>9</DiscoveryRetrys></Discovery>"));
  CGigeSystem system;
  system.open();
  EXPECT_EQ(EvLib::mDiscoveryRetrys, 9);
  dir.write("ethcamcfg.xml", configFile("<GVCP/>"));
  system.open();
  // The second file names no Discovery key, yet retries return to 3. Each open writes every
  // setting, from the file or the default, instead of keeping the previous open's value.
  EXPECT_EQ(EvLib::mDiscoveryRetrys, 3);
  // Two opens: only a counter of exactly 1 is brought back to 0 by release.
  system.release();
  EXPECT_EQ(CGigeSystem::mOpenSystemCounter, 2);
  system.release();
  EXPECT_EQ(CGigeSystem::mOpenSystemCounter, 2);
  // The counter is a static shared by every test in the process, so it is reset by hand for the
  // tests that follow.
  CGigeSystem::mOpenSystemCounter = 0;
}

// ---------------------------------------------------------------------------
// Locating the file

TEST(ConfigLookup, SearchPathIsTheOnlyPlaceWhenSet) {
  PathGuard guard;
  TempDir onPath, search;
  onPath.write("ethcamcfg.xml", configFile(""));
  setenv("PATH", onPath.path().c_str(), 1);
  std::string found;
  // A file sits on PATH but is not found, because a set search path is the only place looked in.
  EXPECT_FALSE(LoadConfigXML(search.path(), &found));
  search.write("ethcamcfg.xml", configFile(""));
  ASSERT_TRUE(LoadConfigXML(search.path(), &found));
  EXPECT_EQ(found, search.path() + "/ethcamcfg.xml");
  // A search path that ends in "/" is used as given.
  ASSERT_TRUE(LoadConfigXML(search.path() + "/", &found));
  // Directory and file name are joined with "/" without trimming, which gives the double slash in
  // the reported name.
  EXPECT_EQ(found, search.path() + "//ethcamcfg.xml");
}

TEST(ConfigLookup, PathEntries) {
  PathGuard guard;
  TempDir holder, empty;
  holder.write("ethcamcfg.xml", configFile(""));
  // A directory name longer than any fixed path buffer.
  std::string deep = holder.path() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
  ASSERT_TRUE(std::filesystem::create_directories(deep));
  std::ofstream(deep + "/ethcamcfg.xml") << configFile("");

  struct Case {
    const char* name;
    std::string path;
    bool found;
    std::string where;
  };
  // Entries that are a missing directory, a regular file or a directory without the file are
  // passed over, and empty entries from runs of colons are skipped too. Entries are tried left to
  // right, and the first hit is reported as the entry's text plus the file name.
  const std::vector<Case> cases = {
      {"Found", holder.path(), true, holder.path() + "/ethcamcfg.xml"},
      {"UnreadableEntriesPassedOver", "/nonexistent-korva:/etc/passwd:" + empty.path() + ":" + holder.path(), true,
       holder.path() + "/ethcamcfg.xml"},
      {"RunsOfColons", "::" + empty.path() + ":::" + holder.path() + ":", true, holder.path() + "/ethcamcfg.xml"},
      {"FirstMatchWins", deep + ":" + holder.path(), true, deep + "/ethcamcfg.xml"},
      {"NowhereOnPath", empty.path(), false, ""},
      {"EmptyPath", "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("PATH", c.path.c_str(), 1);
    std::string found;
    // An empty search path makes the lookup fall back to the working directory and then PATH.
    // found is compared only when the lookup succeeds.
    EXPECT_EQ(LoadConfigXML("", &found), c.found);
    if (c.found) {
      EXPECT_EQ(found, c.where);
    }
  }
  // With PATH unset there is nowhere left to look, and the test's own working directory is
  // expected to hold no file.
  unsetenv("PATH");
  std::string found;
  EXPECT_FALSE(LoadConfigXML("", &found));
}

// The test runs in a directory of its own (see CMakeLists.txt), so a file in
// the working directory is found before PATH and named relatively.
TEST(ConfigLookup, WorkingDirectoryBeforePath) {
  PathGuard guard;
  TempDir onPath;
  onPath.write("ethcamcfg.xml", configFile(""));
  setenv("PATH", onPath.path().c_str(), 1);
  std::string found;
  ASSERT_TRUE(LoadConfigXML("", &found));
  EXPECT_EQ(found, onPath.path() + "/ethcamcfg.xml");
  { std::ofstream("ethcamcfg.xml") << configFile(""); }
  // The braces above closed the stream, so the file is complete when this lookup reads it.
  ASSERT_TRUE(LoadConfigXML("", &found));
  EXPECT_EQ(found, "ethcamcfg.xml");
  // Removed so that other lookups run from this directory fall through to PATH again.
  std::remove("ethcamcfg.xml");
}

// ---------------------------------------------------------------------------
// The logging report

std::vector<std::string> textsOf(const IKUBasicAPI* object) {
  std::vector<std::string> out;
  // Every line this object traced must be at system-info level; any other level fails here, with
  // the line's text shown.
  for (const auto& line : korvahost::TraceSink::linesOf(object)) {
    EXPECT_EQ(line.level, KORVA_TRACE_SYSTEM_INFO) << line.text;
    out.push_back(line.text);
  }
  return out;
}

TEST_F(ConfigTest, LoggingReportsVersionsAndValuesOnChangeOnly) {
  dir.write("ethcamcfg.xml", configFile("<FileVersion>2.3</FileVersion><Resend><Version>1</Version>"
                                        "<Version1><MaxResendsPerImage>0x10</MaxResendsPerImage></Version1></Resend>"
                                        "<GVCP><ControlChannelTimeout>300</ControlChannelTimeout></GVCP>"
                                        "<Camera><IncreaseThreadPriority>0</IncreaseThreadPriority></Camera>"));
  CGigeSystem system;
  korvahost::TraceSink::clear();
  // The report lists the plug-in API and library versions, then the file's FileVersion text as
  // written, then one tab-indented line per key in file order. Values are shown parsed, so 0x10
  // appears as 16.
  const std::vector<std::string> report = {"KORVA Plugin API Version 1.7.0",
                                           "ethcam.dll Version 1.7.0.10080",
                                           "ethcamcfg.xml Version: 2.3",
                                           "Values:",
                                           "\tVersion: 1",
                                           "\tMaxResendsPerImage: 16",
                                           "\tControlChannelTimeout: 300",
                                           "\tIncreaseThreadPriority: 0"};
  EXPECT_EQ(system.enable_logging(true), KORVA_OK);
  EXPECT_EQ(textsOf(&system), report);
  korvahost::TraceSink::clear();
  // Enabling again while already enabled reports nothing; the report is written only when the
  // state changes.
  EXPECT_EQ(system.enable_logging(true), KORVA_OK);
  EXPECT_TRUE(textsOf(&system).empty());
  // Disabling is a change, so the same report comes again. Across all three calls nothing was
  // applied: the timeout keeps SetUp's 200 rather than the file's 300.
  EXPECT_EQ(system.enable_logging(false), KORVA_OK);
  EXPECT_EQ(textsOf(&system), report);
  // Nothing was applied.
  EXPECT_EQ(EvLib::m_dfl_ctrl_timeout, 200);
}

TEST_F(ConfigTest, LoggingReportWithoutUsableFile) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
    std::string version;
    bool values;
  };
  // Without a file there is no Values line. With a root other than ConfigFile the version reads
  // "No XML found!", yet a Values line still follows, with no keys after it.
  const Case cases[] = {
      {"NoFile", nullptr, "No XML found!", false},
      {"NoRoot", "<Other/>", "No XML found!", true},
      {"NoFileVersion", "<ConfigFile><GVCP/></ConfigFile>", "Unknown Version!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove((dir.path() + "/ethcamcfg.xml").c_str());
    if (c.text) dir.write("ethcamcfg.xml", c.text);
    CGigeSystem system;
    korvahost::TraceSink::clear();
    system.enable_logging(true);
    std::vector<std::string> want = {"KORVA Plugin API Version 1.7.0", "ethcam.dll Version 1.7.0.10080",
                                     "ethcamcfg.xml Version: " + c.version};
    if (c.values) want.push_back("Values:");
    EXPECT_EQ(textsOf(&system), want);
  }
}

}  // namespace
