// Transport and device-service features through the opened camera object
// against camsim in a network namespace: the heartbeat time-out and switch as
// the emulator sees them, the time stamp, the packet size and a reboot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/transport/EvisionCamera.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("camera_camsim_transport_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.25.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.25.1");

using Clock = std::chrono::steady_clock;

class CamsimTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    int res = 0;
    EvisionCamera* record = discoverRecord(kCamera, kLocal, &res);
    ASSERT_NE(record, nullptr) << "no discovery answer from " << kCamera;
    ASSERT_EQ(res, EVLIB_OK);
    camera.reset(new CGigeCamera_QKT(0, record));
    record->releaseRef();
    ASSERT_EQ(camera->open(), KORVA_OK);
    ASSERT_TRUE(camera->mControlAccess);
  }
  void TearDown() override {
    if (camera) camera->release();
    camera.reset();
    ctl.cmd("write 0x938 3000");
    ctl.cmd("set 0x954 0");
  }
  IKUFeature* feature(KORVA_FeatureId id) {
    IKUFeature* f = nullptr;
    camera->getFeature(id, &f);
    EXPECT_NE(f, nullptr) << id;
    return f;
  }
  static IKUValue* value(IKUFeature* f, int n = 0) {
    IKUValue* v = nullptr;
    f->getValue(&v);
    for (int i = 0; i < n && v; ++i) {
      IKUValue* next = nullptr;
      v->getNext(&next);
      v = next;
    }
    return v;
  }
  unsigned long reg(unsigned long address) {
    char a[32];
    std::snprintf(a, sizeof a, "get 0x%lX", address);
    return std::stoul(ctl.cmd(a), nullptr, 16);
  }
  int heartbeatReads() {
    const std::string log = ctl.cmd("log");
    int n = 0;
    for (size_t p = log.find(" addr=0xA00 ->"); p != std::string::npos; p = log.find(" addr=0xA00 ->", p + 1))
      ++n;
    return n;
  }
  bool privilegeHeld() { return ctl.cmd("privilege").rfind("none", 0) != 0; }
  int setHeartbeat(int ms) {
    IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEHEARTBEATTIMEOUT);
    value(f)->setInt(ms);
    return camera->process_feature(f);
  }

  CamsimControl ctl;
  std::unique_ptr<CGigeCamera_QKT> camera;
};

// Heartbeat time-out 500: the record's period and camsim's register follow,
// and the heartbeats that keep coming hold the privilege across several of
// the shorter time-outs.
TEST_F(CamsimTransport, HeartbeatTimeoutChangesTheCadence) {
  ASSERT_EQ(setHeartbeat(100), KORVA_OK);
  EXPECT_EQ(camera->mEvisionCamera->mHeartbeatTimeout.load(), 500u);
  EXPECT_EQ(reg(0x938), 500u);
  const unsigned long long expiries = ctl.stat("heartbeat_expiries");
  ASSERT_EQ(ctl.cmd("log clear"), "");
  const auto start = Clock::now();
  // Twelve heartbeats: 1.5 s at the new cadence; at the old one (every
  // 750 ms) camsim's 500 ms time-out would have expired long before.
  while (heartbeatReads() < 12 && Clock::now() - start < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(heartbeatReads(), 12);
  EXPECT_TRUE(privilegeHeld());
  EXPECT_EQ(ctl.stat("heartbeat_expiries"), expiries);
}

// Heartbeat off: camsim's disable bit is set, the thread stops, and the
// privilege outlives several time-outs without heartbeats.
TEST_F(CamsimTransport, HeartbeatOffKeepsThePrivilege) {
  ASSERT_EQ(setHeartbeat(500), KORVA_OK);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT);
  ASSERT_NE(f, nullptr);
  value(f)->setBool(false);
  ASSERT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(reg(0x954) & 1, 1u);
  EXPECT_FALSE(camera->mHeartBeatThread.isRunning());
  ASSERT_EQ(ctl.cmd("log clear"), "");
  // Four time-outs of 500 ms pass without a heartbeat.
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(2000)) {
    ASSERT_TRUE(privilegeHeld());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(heartbeatReads(), 0);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  bool on = true;
  value(f)->getBool(&on);
  EXPECT_FALSE(on);

  value(f)->setBool(true);
  ASSERT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(reg(0x954) & 1, 0u);
  EXPECT_TRUE(camera->mHeartBeatThread.isRunning());
}

TEST_F(CamsimTransport, TimestampRises) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGETIMESTAMP);
  auto stamp = [&] {
    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    int high = 0, low = 0;
    value(f, 0)->getInt(&high);
    value(f, 1)->getInt(&low);
    return uint64_t(uint32_t(high)) << 32 | uint32_t(low);
  };
  const uint64_t first = stamp();
  const uint64_t second = stamp();
  EXPECT_GT(second, first);
  int tickLow = 0;
  value(f, 3)->getInt(&tickLow);
  EXPECT_EQ(tickLow, 1000000000);
}

TEST_F(CamsimTransport, PacketSize) {
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE);
  value(f)->setInt(1400);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(reg(0xD04) & 0xFFFF, 1400u);
  EXPECT_EQ(camera->mPacketSize, 1400);
  EXPECT_TRUE(camera->refresh_feature(f, nullptr));
  int shown = 0;
  value(f)->getInt(&shown);
  EXPECT_EQ(shown, 1400);
}

// Another application holds the privilege: the override word hands it to us.
TEST_F(CamsimTransport, OverrideSeizesThePrivilege) {
  const std::string ours = ctl.cmd("privilege");
  ASSERT_EQ(ctl.cmd("privilege release"), "");
  int res = 0;
  EvisionCamera* other = makeRecord(kCamera, kLocal, "255.255.255.0", nullptr, &res);
  ASSERT_EQ(other->WriteCCP(2), static_cast<int>(EVLIB_OK));
  ASSERT_NE(ctl.cmd("privilege"), ours);
  IKUFeature* f = feature(KORVA_FEATUREID_CAMERA_GIGECCPOVERRIDE);
  value(f)->setBool(true);
  EXPECT_EQ(camera->process_feature(f), KORVA_OK);
  EXPECT_EQ(ctl.cmd("privilege").substr(0, ours.find(' ')), ours.substr(0, ours.find(' ')));
  other->releaseRef();
}

// A reboot the camera accepted: camsim gives up the privilege, the camera
// object answers every later call as an invalid camera.
TEST_F(CamsimTransport, RebootLeavesTheCameraInvalid) {
  std::unique_ptr<IKUFeature> f(new IKUFeature(KORVA_FEATUREID_CAMERA_REBOOT, "reboot"));
  IKUValue* v = new IKUValue(KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "execute", "");
  f->setValue(v);
  KORVA_FeatureState s{8, true, true, false, true};
  f->setState(&s);
  v->setInt(1);
  IKUFeature* size = feature(KORVA_FEATUREID_CAMERA_GIGEPACKETSIZE);
  EXPECT_EQ(camera->process_feature(f.get()), KORVA_OK);
  EXPECT_FALSE(camera->mValid);
  EXPECT_FALSE(privilegeHeld());
  EXPECT_EQ(camera->process_feature(size), KORVA_FAILED);
  CGigeCameraBase::DeleteFeatureTree(f.release());
}

}  // namespace
