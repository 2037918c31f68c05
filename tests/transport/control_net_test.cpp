// The control channel against camsim in a network namespace: retries,
// pending acknowledges and their cap, stale, duplicated and foreign
// acknowledges, privilege with heartbeat, memory limits and the MTU probe.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "net_common.h"

KORVA_NETNS_GUARD("transport_control_net_test");

using namespace nettest;

namespace {

// The camera and host addresses come from the environment, with link-local defaults, so the same
// test runs against any namespace layout.
const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");

using Clock = std::chrono::steady_clock;
// Uses the steady clock, so changes to the wall clock cannot bend the timing checks.
long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class CamsimControlTest : public ::testing::Test {
protected:
  // Faults and privilege are cleared first, so a test that failed earlier cannot leave camsim
  // silent or owned. A 100 ms time-out with two retransmissions means three sends per transaction,
  // which the timing bounds below rely on.
  void SetUp() override {
    side.cmd("fault clear");
    side.cmd("privilege release");
    EvLib::m_dfl_ctrl_timeout = 100;
    EvLib::m_dfl_retransmission_count = 2;
    EvLib::mWithBind = 1;
    cam.reset(open());
    ASSERT_NE(cam, nullptr);
  }
  // Release runs before the record is destroyed. The pending cap is restored because one test
  // lowers it to 600 ms, and it is a static shared by every record.
  void TearDown() override {
    if (cam) cam->Release();
    cam.reset();
    side.cmd("fault clear");
    EvisionCamera::sMaxPendingExtensionMs = EvisionCamera::kMaxPendingExtensionMs;
  }
  // The caller owns the record. When construction reports an error, the partly built record is
  // deleted and nullptr comes back, which SetUp's assertion catches.
  EvisionCamera* open() {
    int res = 0;
    EvisionCamera* c = makeRecord(kCamera, kLocal, "255.255.255.0", nullptr, &res);
    if (res != EVLIB_OK) {
      delete c;
      return nullptr;
    }
    return c;
  }
  CamsimControl side;
  std::unique_ptr<EvisionCamera> cam;
};

}  // namespace

TEST_F(CamsimControlTest, ReadsAndWritesRegisters) {
  int cap = 0;
  ASSERT_EQ(cam->ReadRegister(GEV_REG_GVCP_CAPABILITY, &cap), EVLIB_OK);
  EXPECT_NE(cap & (1 << 5), 0);  // pending acknowledge
  EXPECT_EQ(cam->WriteRegister(0x10000, 320, nullptr), EVLIB_OK);
  int w = 0;
  EXPECT_EQ(cam->ReadRegister(0x10000, &w), EVLIB_OK);
  EXPECT_EQ(w, 320);
  int addrs[2] = {0x10000, 0x10004}, vals[2] = {320, 240};
  EXPECT_EQ(cam->WriteRegisterSet(addrs, vals, 2), EVLIB_OK);
  int got[2] = {};
  EXPECT_EQ(cam->ReadRegisterSet(addrs, got, 2), EVLIB_OK);
  EXPECT_EQ(got[1], 240);
}

TEST_F(CamsimControlTest, LostAcknowledgeIsRetriedWithTheSameId) {
  unsigned long long before = side.stat("gvcp_commands");
  // Camsim drops one acknowledge, so the read only succeeds on the retransmission. That is why
  // exactly two commands are counted and the channel stays valid.
  ASSERT_EQ(side.cmd("fault ack drop 1"), "");
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_OK);
  EXPECT_EQ(side.stat("gvcp_commands") - before, 2u);
  EXPECT_EQ(cam->mControlValid, 1);
}

TEST_F(CamsimControlTest, StaleDuplicatedAndForeignAcknowledgesAreSkipped) {
  // Each kind is preceded by a write of 256. A skipped answer taken by mistake would show up as a
  // wrong value.
  for (const char* kind : {"stale", "duplicate", "wrong-source"}) {
    ASSERT_EQ(cam->WriteRegister(0x10000, 256, nullptr), EVLIB_OK) << kind;
    ASSERT_EQ(side.cmd(std::string("fault ack ") + kind + " 1"), "") << kind;
    int v = 0;
    EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_OK) << kind;
    EXPECT_EQ(v, 256) << kind;
    // The next transaction is not fooled by a late copy of the last answer.
    EXPECT_EQ(cam->WriteRegister(0x10000, 288, nullptr), EVLIB_OK) << kind;
    EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_OK) << kind;
    EXPECT_EQ(v, 288) << kind;
  }
}

TEST_F(CamsimControlTest, SilentDeviceInvalidatesTheChannel) {
  ASSERT_EQ(side.cmd("fault silent on"), "");
  Clock::time_point start = Clock::now();
  int v = 0;
  // Three unanswered sends of 100 ms each come to about 300 ms. The 290 ms floor leaves timer
  // slack, and the 2000 ms ceiling catches runaway waiting.
  EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  long long took = msSince(start);
  EXPECT_GE(took, 290);  // three sends, 100 ms each
  EXPECT_LT(took, 2000);
  EXPECT_EQ(cam->mControlValid, 0);
  ASSERT_EQ(side.cmd("fault silent off"), "");
  // Once invalid, the channel is refused for checked operations even though the device answers
  // again. ReadCCP still goes out.
  EXPECT_EQ(cam->WriteRegister(0x10000, 1, nullptr), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(cam->ReadCCP(&v), EVLIB_OK);
}

TEST_F(CamsimControlTest, PendingAcknowledgeExtendsAndIsCapped) {
  // The device asks for more time before answering, so the read outlasts the 100 ms time-out. The
  // socket's time-out must afterwards be back at 100.
  ASSERT_EQ(side.cmd("fault pending 300"), "");
  Clock::time_point start = Clock::now();
  int v = 0;
  EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_OK);
  EXPECT_GE(msSince(start), 250);
  int t = 0;
  cam->mControlSocket->getReadTimeout(&t);
  EXPECT_EQ(t, 100);

  // With the cap at 600 ms, the read gives up near the cap. The 550 ms floor allows for timer
  // slack.
  EvisionCamera::sMaxPendingExtensionMs = 600;
  ASSERT_EQ(side.cmd("fault pending 200 1000"), "");
  start = Clock::now();
  EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_ERROR_RECEIVE_TIMEOUT);
  long long took = msSince(start);
  EXPECT_GE(took, 550);
  EXPECT_LT(took, 2000);
  // A device that only asks for more time has lost the channel; ReadCCP,
  // answered, still works.
  EXPECT_EQ(cam->mControlValid, 0);
  EXPECT_EQ(cam->ReadRegister(0x10000, &v), EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
  EXPECT_EQ(cam->ReadCCP(&v), EVLIB_OK);
}

TEST_F(CamsimControlTest, PrivilegeHeartbeatAndRelease) {
  // A second record from the same host plays the other application competing for the privilege.
  std::unique_ptr<EvisionCamera> other(open());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(cam->WriteCCP(2), EVLIB_OK);
  EXPECT_EQ(other->WriteCCP(2), GEV_STATUS_ACCESS_DENIED);
  // Heartbeats every 150 ms over more than two time-outs of 1000 ms keep the
  // privilege; the time-out leaves a loaded machine 850 ms of lateness.
  ASSERT_EQ(cam->WriteRegister(GEV_REG_HEARTBEAT_TIMEOUT, 1000, nullptr), EVLIB_OK);
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(cam->SendReadCCP(), EVLIB_OK);
  }
  EXPECT_EQ(other->WriteCCP(2), GEV_STATUS_ACCESS_DENIED);
  // Without heartbeat the privilege expires: the other application gets it
  // once the device has noticed (tried at most 100 times, 50 ms apart).
  int taken = GEV_STATUS_ACCESS_DENIED;
  // The wait is bounded at 100 × 50 ms, which is 5 s, before the test fails.
  for (int i = 0; i < 100 && taken == GEV_STATUS_ACCESS_DENIED; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taken = other->WriteCCP(2);
  }
  EXPECT_EQ(taken, EVLIB_OK);
  other->Release();
  // After the other application releases, CCP reads 0, so nobody holds the privilege.
  int ccp = -1;
  EXPECT_EQ(cam->ReadCCP(&ccp), EVLIB_OK);
  EXPECT_EQ(ccp, 0);
}

TEST_F(CamsimControlTest, ReadMemLimits) {
  // The buffer has room for 140 words, so the refused 135-word request cannot write past it.
  std::vector<int> words(140);
  unsigned long long before = side.stat("gvcp_commands");
  // A read of 134 words needs a single command. Both the 135-word request and the unaligned
  // address are refused before sending, which the unchanged command count confirms.
  int count = 134;
  EXPECT_EQ(cam->ReadMem(0x100000, words.data(), &count), EVLIB_OK);
  EXPECT_EQ(count, 134);
  EXPECT_EQ(side.stat("gvcp_commands") - before, 1u);
  std::string text = wordsToText(words.data(), 2);
  EXPECT_EQ(text.substr(0, 5), "<?xml");
  count = 135;
  EXPECT_EQ(cam->ReadMem(0x100000, words.data(), &count), EVLIB_ERROR_INVALID_VALUE);
  count = 1;
  EXPECT_EQ(cam->ReadMem(0x1002, words.data(), &count), EVLIB_ERROR_INVALID_VALUE);
  EXPECT_EQ(side.stat("gvcp_commands") - before, 1u);
}

TEST_F(CamsimControlTest, MtuProbe) {
  int expect = std::stoi(env("KORVA_EXPECT_MTU", "1500"));
  int scps = 0, scda = 0;
  // SCPS0 and SCDA0 are saved so the test can check that the probe puts them back.
  ASSERT_EQ(cam->ReadRegister(GEV_REG_SCPS0, &scps), EVLIB_OK);
  ASSERT_EQ(cam->ReadRegister(GEV_REG_SCDA0, &scda), EVLIB_OK);
  int size = 0;
  EXPECT_EQ(cam->detectPossibleMTU(&size), EVLIB_OK);
  EXPECT_EQ(size, expect);
  int after = 0;
  ASSERT_EQ(cam->ReadRegister(GEV_REG_SCPS0, &after), EVLIB_OK);
  // The low 16 bits, the packet size, must be unchanged, and bit 30 must be set afterwards.
  EXPECT_EQ(after & 0xFFFF, scps & 0xFFFF);
  EXPECT_NE(after & (1 << 30), 0);
  ASSERT_EQ(cam->ReadRegister(GEV_REG_SCDA0, &after), EVLIB_OK);
  EXPECT_EQ(after, scda);
  ASSERT_EQ(cam->ReadRegister(GEV_REG_SCP0, &after), EVLIB_OK);
  EXPECT_EQ(after, 0);
}
