// korva set and get of the transport, device service, action and identity
// features against the emulated camera (side channel at
// $NETNS_RUN_DIR/cam1.sock; see CMakeLists.txt): what each write leaves in
// camsim's registers, read back through the side channel.
//   KorvaTransport.*  camsim --gev-version 1.2
//   KorvaPlatform.*   camsim --gev-version 1.2 --platform-marker
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/korva/korva_run.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_transport_test");

namespace {

using namespace korvatest;

// A register of camsim as "0x%08X".
std::string reg(const char* address) {
  const std::string answer = control(std::string("get ") + address);
  return answer.substr(0, answer.find('\n'));
}

TEST(KorvaTransport, HeartbeatTimeoutBelowTheMinimum) {
  const Result r = korva("set 0 GIGEHEARTBEATTIMEOUT 100");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "= 500")) << r.out;
  EXPECT_EQ(reg("0x938"), "0x000001F4");
}

TEST(KorvaTransport, StreamMulticast) {
  Result r = korva("set 0 GIGEMULTICAST 239.1.2.3,on");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(reg("0xD18"), "0xEF010203");
  r = korva("set 0 GIGEMULTICAST 192.168.1.1,on");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "-2 KORVA_INVALID_PARAMETER")) << r.out;
  EXPECT_EQ(reg("0xD18"), "0xEF010203");
  r = korva("set 0 GIGEMULTICAST 239.1.2.3,off");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(reg("0xD18"), "0x00000000");
}

TEST(KorvaTransport, ActionReceiverGroupOfTheChosenIndex) {
  Result r = korva("set 0 RECEIVERACTIONCOMMAND 2 RECEIVERGROUP 5,255");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(reg("0x9820"), "0x00000005");
  EXPECT_EQ(reg("0x9824"), "0x000000FF");
  EXPECT_EQ(reg("0x9800"), "0x00000000");
  // korva checks no range itself: the camera's -2 decides.
  r = korva("set 0 RECEIVERACTIONCOMMAND 300");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "-2 KORVA_INVALID_PARAMETER")) << r.out;
}

TEST(KorvaTransport, ConsoleUnderTheGuardWord) {
  Result r = korva("set 0 COMMAND 'w A040 1234'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  r = korva("set 0 COMMAND 'r A040'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "1234")) << r.out;
  EXPECT_EQ(reg("0xA040"), "0x00001234");
  EXPECT_EQ(reg("0xA02C"), "0x00000000");
  // Without the guard word the console window does not answer.
  EXPECT_TRUE(has(control("get 0xCCCCA040"), "no such register"));
}

TEST(KorvaTransport, RegisterAccessLandsInTheCamera) {
  const Result r = korva("set 0 GIGEREGACCESS on,0xA050,0x11223344,1");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(reg("0xA050"), "0x11223344");
  EXPECT_EQ(reg("0xA02C"), "0x00000000");
}

TEST(KorvaTransport, FirmwareVersionFromTheDiscoveryVersion) {
  const Result r = korva("get 0 DEVICEFIRMWAREVERSION");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "GVS:1.2 KuSpec0 7")) << r.out;
}

// The responder list as bytes: two responders go into selector entries 0
// and 1, and the refresh reads back the enabled ones in order.
TEST(KorvaTransport, ResponderListThroughTheSelector) {
  Result r = korva("set 0 SENDERRESPONDERLIST 4,169.254.1.2.169.254.1.3");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "169.254.1.2.169.254.1.3")) << r.out;
  r = korva("set 0 SENDERRESPONDERLIST 4,0.0.0.0.10.0.0.7");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "= 10.0.0.7")) << r.out;
  r = korva("set 0 SENDERRESPONDERLIST 5,10.0.0.7");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
}

// Where korva cannot discover, it says why.  Both runs stay inside the
// harness: PID 1's network namespace is the harness's own, empty one, and
// `unshare --net` makes a new namespace whose only adapter is a loopback
// that is down.
TEST(KorvaTransport, DiscoveryRefusedOrWithoutAdapterSaysWhy) {
  struct Case {
    const char* name;
    const char* launcher;
    int code;
    std::vector<const char*> said;
  };
  const Case cases[] = {
      {"in PID 1's namespace", "nsenter --net=/proc/1/ns/net", 2,
       {"korva: refusing to discover", "scripts/netns-run", "--allow-host-network"}},
      {"no adapter with an address", "unshare --net", 1,
       {"camera discovery failed (0 KORVA_FAILED)", "no network adapter with an IPv4 address"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = korva("list", c.launcher);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const char* text : c.said) EXPECT_TRUE(has(r.err, text)) << text << " in: " << r.err;
  }
}

// A grab that its time-out stops after some images says how many it wrote and
// where.  The camera's acquisition is stopped once the first file is there.
TEST(KorvaTransport, GrabStoppedByItsTimeOutSaysWhatItWrote) {
  const std::string dir = tempDir();
  Result r{};
  std::thread grab([&] { r = korva("grab 0 --count 100000 --timeout 2 --out " + dir); });
  struct stat st {};
  for (int i = 0; i < 600 && stat((dir + "/image_0001.png").c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(control("write 0x10020 1"), "");   // AcquisitionStop, as the holder: no error
  grab.join();
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.err, "no image from")) << r.err;
  int written = 0, last = 0;
  const size_t at = r.out.find(" of 100000 images written to " + dir + " (image_0001.png to image_");
  ASSERT_NE(at, std::string::npos) << r.out;
  const size_t lineStart = r.out.rfind('\n', at) + 1;
  written = std::atoi(r.out.c_str() + lineStart);
  last = std::atoi(r.out.c_str() + r.out.find("to image_", at) + 9);
  EXPECT_GE(written, 1) << r.out;
  EXPECT_EQ(last, written) << r.out;
  for (int i = 1; i <= written + 1; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/image_%04d.png", i);
    EXPECT_EQ(stat((dir + name).c_str(), &st) == 0, i <= written) << name;
    std::remove((dir + name).c_str());
  }
  rmdir(dir.c_str());
}

TEST(KorvaPlatform, ConsoleUsesTheParserWithoutGuardWord) {
  ASSERT_EQ(control("set 0xA040 0xBEEF"), "");
  ASSERT_EQ(control("log clear"), "");
  const Result r = korva("set 0 COMMAND 'R 0000A040'");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "BEEF")) << r.out;
  EXPECT_FALSE(has(control("log"), "addr=0xA02C")) << control("log");
}

}  // namespace
