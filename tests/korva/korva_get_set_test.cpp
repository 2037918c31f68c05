// korva get and set end to end against the emulated camera (serial KORVA2,
// side channel at $NETNS_RUN_DIR/cam1.sock; see CMakeLists.txt).  Every
// feature named here is one the camera's catalogue offers: a feature missing
// from its tree makes korva answer 4, and the row fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/korva/korva_run.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_get_set_test");

namespace {

using namespace korvatest;

TEST(KorvaGetSet, CommandLineRows) {
  struct Case {
    const char* name;
    const char* args;
    int code;
    const char* out;  // a part of standard output, or null
    const char* err;  // a part of standard error, or null
  } cases[] = {
      {"data access 13,4 shows both", "set 0 DATAACCESS 13,4", 0, "  Data access mode. = 13  {10 11 12 13}", nullptr},
      {"data access count shown", "set 0 dataaccess 13,4", 0, "  number of internal used buffers = 4", nullptr},
      {"data access 12,1 names -2", "set 0 KORVA_FEATUREID_CAMERA_DATAACCESS 12,1", 1,
       "-2 KORVA_INVALID_PARAMETER", "createBufferTable failed"},
      {"start without images", "set 0 START on", 1, "0 KORVA_FAILED",
       "process_feature[KORVA_FEATUREID_CAMERA_START] failed - freeBuffertablesize 0 should be"},
      {"get by id and name", "get 0 300 start", 0, "251 KORVA_FEATUREID_CAMERA_START \"", nullptr},
      {"unknown name", "get 0 NOSUCHFEATURE", 2, nullptr, "no camera feature is called NOSUCHFEATURE"},
      {"unknown name in set", "set 0 NOSUCH 1", 2, nullptr, "no camera feature"},
      {"field of another type", "set 0 DATAACCESS 13,x", 2, nullptr, "is not a 32-bit number"},
      {"too many fields", "set 0 DATAACCESS 13,4,5", 2, nullptr, "more fields"},
      {"not offered", "get 0 REBOOT", 4, nullptr, "does not offer KORVA_FEATUREID_CAMERA_REBOOT"},
      {"no such camera", "get 5 START", 3, nullptr, nullptr},
      {"help", "set --help", 0, "usage: korva set CAMERA FEATURE VALUE", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = korva(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.out) {
      EXPECT_TRUE(has(r.out, c.out)) << r.out;
    }
    if (c.err) {
      EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
  }
}

TEST(KorvaGetSet, ChunkModeRefreshesAsWritten) {
  const Result r = korva("set 0 USEINFOHEADER on");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "1 KORVA_OK")) << r.out;
  EXPECT_TRUE(has(r.out, " = on")) << r.out;
}

TEST(KorvaGetSet, AcquisitionStartCommand) {
  ASSERT_EQ(control("log clear"), "");
  Result r = korva("set 0 ACQUISITIONSTART 0");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(has(control("log"), " 0x1001C=")) << "value 0 sent the command";
  r = korva("set 0 ACQUISITIONSTART 1");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(control("log"), " 0x1001C=0x1"));
}

// A reader that is gone before korva prints: korva still ends normally and
// the camera's control privilege is given back at once.
TEST(KorvaGetSet, ClosedPipeStillReleasesTheCamera) {
  const std::string command = "sh -c '" + std::string(KORVA_TOOL) +
                              " get 0 CONFIGFILE CONFIGFILE CONFIGFILE 2>/dev/null | true'";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_TRUE(has(control("privilege"), "none")) << control("privilege");
}

// Timing, gain and image values: each korva run is a process of its own, so a
// value read back is the one the camera kept.
TEST(KorvaGetSetValues, ExposureGainAndWidthRows) {
  Result r = korva("set 0 EXPOSURE 20000");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = korva("get 0 EXPOSURE");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " = 20000  [")) << r.out;

  // The gain is that of the selector's "All" entry: a selector left on Red
  // is moved back.
  ASSERT_EQ(control("write 0x10264 1"), "");
  r = korva("set 0 AGAIN 2.5");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(control("get 0x10264"), "0x00000000\n");
  r = korva("get 0 AGAIN");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " = 2.5  [")) << r.out;

  r = korva("set 0 WIDTH 320");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "-60 KORVA_READ_ONLY")) << r.out;
}

// Every timing, counter, action-sender, gain, offset, image and data value
// the camera offers is written (one korva run, which stops at the first
// result other than 1) and refreshed (another run, which fails on any failed
// refresh).
TEST(KorvaGetSetValues, EveryTimingAndValueFeatureAnswers) {
  const char* writes =
      "TRIGGERDELAY 100 EXPOSURE 20000 EXPOSURE_PART1 2000 EXPOSURE_PART2 3000 EXPOSURE_PART3 4000 "
      "EXPOSURE_DELAY1 50 EXPOSURE_DELAY2 60 EXPOSUREAUTOMIN 20 EXPOSUREAUTOMAX 90000 LINEDEBOUNCERHIGHTIME 7 "
      "LINEDEBOUNCERLOWTIME 8 TIMERDURATION 300 TIMERDELAY 40 GIGEFRAMETRANSMISSIONDELAY 0 LINEDELAY 5 "
      "LINEDELAYCLOCKRATEDIVIDER 4 PULSEDELAY 9 PULSEDELAYCLOCKRATEDIVIDER 2 PULSEWIDTH 11 "
      "PULSEWIDTHCLOCKRATEDIVIDER 3 RETRIGGERTIME 12 RETRIGGERTIMECLOCKRATEDIVIDER 2 COUNTERVALUE 13 "
      "COUNTERDURATION 14 SENDERACTIONCOMMAND 2 SENDERDEVICEKEY 0x12345678 SENDERGROUP 1,0x80000001 "
      "SENDERACKTIMEOUT 200 SENDERRETRYS 4 AGAIN 2.5 AOFFSET 64 GAINAUTOMIN 2 GAINAUTOMAX 8 GAINL 1.5 GAINA 2.5 "
      "GAINB 3.5 OFFSETL -5 OFFSETA 6 OFFSETB 7 GAMMA 1.2 AMPLITUDETHRESHOLD 30 HDRINDEX 2 OVERHEATTEMPERATURE 75 "
      "SCALINGHORIZONTAL 1 SCALINGVERTICAL 1 PWMFREQUENCY 500 PWMDUTYCYCLE 25 PWMOVERPOWERTHRESHOLD 80 "
      "USEROUTPUTVALUEALL 5 FRAMECOUNTER 5,6";
  Result r = korva(std::string("set 0 ") + writes);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Maximum 32 groups are possible. = -2147483647")) << r.out;

  r = korva(
      "get 0 COUNTERVALUEATRESET DEVICECLOCKFREQUENCY HEIGHT WIDTH DATALENGTH READOUTTIME LINESTATEALL "
      "IMAGEFORMAT_CODE SENDERDEVICEKEY AOFFSET PULSEWIDTH");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "current device key = 0")) << r.out;
  EXPECT_TRUE(has(r.out, " = 64  [")) << r.out;
}

unsigned long camsimRegister(const char* address) {
  return std::stoul(control(std::string("get ") + address), nullptr, 16);
}

// The trigger mode switched on and off, each step seen by camsim and by a
// new korva process.
TEST(KorvaGetSetValues, TriggerModeOnAndOff) {
  for (const char* position : {"on", "off"}) {
    SCOPED_TRACE(position);
    Result r = korva(std::string("set 0 TRIGGER ") + position);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, std::string(" = ") + position)) << r.out;
    EXPECT_EQ(camsimRegister("0x10400"), std::string(position) == "on" ? 1u : 0u);
    r = korva("get 0 TRIGGER");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, std::string(" = ") + position)) << r.out;
  }
}

// Needs a camera with the user-name capability (bit 31); CMakeLists.txt runs
// it on one of its own.
TEST(KorvaGetSetUserName, WrittenThenReadByAnotherProcess) {
  Result r = korva("set 0 DEVICEUSERNAME Station7");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " = Station7")) << r.out;
  r = korva("get 0 DEVICEUSERNAME");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, " = Station7")) << r.out;
  // Sixteen characters do not fit; the name stays.
  r = korva("set 0 DEVICEUSERNAME ABCDEFGHIJKLMNOP");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "-2 KORVA_INVALID_PARAMETER")) << r.out;
  r = korva("get 0 DEVICEUSERNAME");
  EXPECT_TRUE(has(r.out, " = Station7")) << r.out;
}

// The value lines of korva's output, in order: the text after " = ".
std::vector<std::string> valuesIn(const std::string& out) {
  std::vector<std::string> v;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("  ", 0) == 0 && line.find(" = ") != std::string::npos) v.push_back(line.substr(line.find(" = ") + 3));
  return v;
}
// The numbers between the braces of a value text.
std::vector<int> listIn(const std::string& value) {
  std::vector<int> codes;
  const size_t open = value.find('{'), close = value.find('}');
  if (open == std::string::npos || close == std::string::npos) return codes;
  std::istringstream in(value.substr(open + 1, close - open - 1));
  int c = 0;
  while (in >> c) codes.push_back(c);
  return codes;
}
int leadingInt(const std::string& value) { return std::atoi(value.c_str()); }
size_t countOf(const std::vector<int>& codes, int c) {
  size_t n = 0;
  for (int x : codes) n += x == c ? 1 : 0;
  return n;
}

TEST(KorvaGetSetEvents, EventSelectorListsEveryEventTheCameraNames) {
  const Result r = korva("get 0 EVENTSELECTOR");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> v = valuesIn(r.out);
  ASSERT_EQ(v.size(), 1u) << r.out;
  const std::vector<int> codes = listIn(v[0]);
  EXPECT_GT(codes.size(), 32u) << v[0];
  EXPECT_EQ(countOf(codes, 65), 1u) << v[0];  // Counter8Start
  EXPECT_EQ(countOf(codes, 64), 0u) << v[0];
  for (int timer = 80; timer <= 95; ++timer) EXPECT_EQ(countOf(codes, timer), 1u) << timer;
}

TEST(KorvaGetSetEvents, EventNotificationOfTheSelectedEvent) {
  // Selector and notification in one call, after another event's.
  Result r = korva("set 0 EVENTSELECTOR 17 EVENTNOTIFICATION 2 EVENTSELECTOR 16 EVENTNOTIFICATION 1");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::vector<std::string> v = valuesIn(r.out);
  ASSERT_EQ(v.size(), 4u) << r.out;
  EXPECT_EQ(leadingInt(v[3]), 1) << r.out;
  // A new process finds the selection and its notification.
  r = korva("get 0 EVENTSELECTOR EVENTNOTIFICATION");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  v = valuesIn(r.out);
  ASSERT_EQ(v.size(), 2u) << r.out;
  EXPECT_EQ(leadingInt(v[0]), 16) << r.out;
  EXPECT_EQ(leadingInt(v[1]), 1) << r.out;
  EXPECT_EQ(listIn(v[1]).size(), 3u) << r.out;
}

TEST(KorvaGetSetEvents, TestPatternLastsBeyondTheProcess) {
  Result r = korva("set 0 TESTPATTERN on,1");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(std::stoul(control("get 0x1056C"), nullptr, 16), 2ul);  // GreyVerticalRamp
  r = korva("get 0 TESTPATTERN");
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::vector<std::string> v = valuesIn(r.out);
  ASSERT_EQ(v.size(), 2u) << r.out;
  EXPECT_EQ(v[0], "on");
  EXPECT_EQ(leadingInt(v[1]), 1);
  EXPECT_EQ(listIn(v[1]).size(), 5u) << v[1];
  // Off again: camsim's own images.
  EXPECT_EQ(korva("set 0 TESTPATTERN off,1").code, 0);
  EXPECT_EQ(std::stoul(control("get 0x1056C"), nullptr, 16), 0ul);
}

// Selections: a value set by one process is read back by the next with the
// list the camera offers.
TEST(KorvaGetSetSelection, SignalRows) {
  ASSERT_EQ(control("log clear"), "");
  struct Case {
    const char* name;
    const char* args;
    int code;
    const char* out;
  } cases[] = {
      {"trigger source 1", "set 0 TRIGGERSOURCE 1", 0, "1 KORVA_OK"},
      {"trigger source read back", "get 0 TRIGGERSOURCE", 0, " = 1  {10 100 1 2 3 4 0}"},
      {"trigger activation 2", "set 0 TRIGGERACTIVATION 2", 0, "1 KORVA_OK"},
      {"trigger activation read back", "get 0 TRIGGERACTIVATION", 0, " = 2  {4 3 2 0 1}"},
      {"line 16 has no entry", "set 0 LINESELECTOR 16", 1, "0 KORVA_FAILED"},
      {"line selector kept", "get 0 LINESELECTOR", 0, " = 0  {0 1 2 3}"},
      // The line mode follows the selected line.
      {"line 1 to output", "set 0 LINESELECTOR 1 LINEMODE 0", 0, " = 0  {1 0}"},
      {"line 1 read back as an output", "get 0 LINESELECTOR LINEMODE", 0, " = 0  {1 0}"},
      {"line 0 still an input", "set 0 LINESELECTOR 0 LINEMODE 1", 0, " = 1  {1 0}"},
      {"line 1 still an output", "set 0 LINESELECTOR 1", 0, " = 1  {0 1 2 3}"},
      {"line 1 mode", "get 0 LINEMODE", 0, " = 0  {1 0}"},
      {"every line source listed", "get 0 LINESOURCE", 0,
       " = 256  {100 199 131 132 133 134 256 32 33 34 35 110 90 202 203 204 205 206 207 208 209 141 142 143 144 "
       "200 121 120 122 0 1 2 3 4 5 6 7}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = korva(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
  }
  // Spec level 7 after open: 2 is the rising edge (entry 2), not exchanged.
  EXPECT_TRUE(has(control("log"), " 0x1040C=0x2")) << control("log");
}

}  // namespace
