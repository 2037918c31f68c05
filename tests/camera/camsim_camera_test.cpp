// The camera object against camsim in a network namespace: construction
// from every description form and from hostile URLs, device access with and
// without privilege, and the heartbeat holding the privilege.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/system/GigeManager.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("camera_camsim_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.22.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.22.1");

std::string hex(unsigned long v) {
  char b[32];
  std::snprintf(b, sizeof b, "0x%lX", v);
  return b;
}

unsigned long reg(CamsimControl& ctl, unsigned long address) {
  std::string a = ctl.cmd("get " + hex(address));
  return std::stoul(a, nullptr, 16);
}

class CamsimCamera : public ::testing::Test {
 protected:
  void SetUp() override {
    int res = 0;
    record = discoverRecord(kCamera, kLocal, &res);
    ASSERT_NE(record, nullptr) << "no discovery answer from " << kCamera;
    ASSERT_EQ(res, EVLIB_OK);
    ASSERT_EQ(ctl.cmd("endian big"), "");
    // The URLs as camsim serves them, to put back after each case.
    for (int r = 0; r < 2; ++r) urls[r] = readUrl(r == 0 ? 0x0200 : 0x0400);
    ASSERT_EQ(urls[0].rfind("Local:camsim.xml;", 0), 0u) << urls[0];
    ASSERT_EQ(urls[1].rfind("Local:camsim.zip;", 0), 0u) << urls[1];
  }
  void TearDown() override {
    camera.reset();
    if (record) {
      setUrl(0x0200, urls[0]);
      setUrl(0x0400, urls[1]);
      ctl.cmd("endian big");
      record->releaseRef();
    }
    g_gige.setSearchPath("", 0);
  }
  std::string readUrl(int address) {
    int words[128];
    int count = 128;
    if (record->ReadMem(address, words, &count) != static_cast<int>(EVLIB_OK)) return "";
    std::string t = wordsToText(words, count);
    return t.substr(0, t.find('\0'));
  }
  // Lays the text into the URL register word by word, NUL-padded to 512
  // bytes unless it fills them.
  void setUrl(unsigned long address, std::string text) {
    text.resize(512, '\0');
    for (size_t i = 0; i < 512; i += 4) {
      unsigned long w = (static_cast<unsigned char>(text[i]) << 24) | (static_cast<unsigned char>(text[i + 1]) << 16) |
                        (static_cast<unsigned char>(text[i + 2]) << 8) | static_cast<unsigned char>(text[i + 3]);
      ASSERT_EQ(ctl.cmd("set " + hex(address + i) + " " + hex(w)), "");
    }
  }
  CGigeCamera_QKT* build() {
    camera.reset(new CGigeCamera_QKT(0, record));
    return camera.get();
  }
  long width(CGigeCameraBase* cam) {
    auto it = cam->mGenICamParser->userNodemap.find("Width");
    if (it == cam->mGenICamParser->userNodemap.end() || !it->second.second) return -1;
    long v = -1;
    return it->second.second->getValueInt(&v) ? -2 : v;
  }
  int logCount(const std::string& what) {
    std::string log = ctl.cmd("log");
    int n = 0;
    for (size_t p = log.find(what); p != std::string::npos; p = log.find(what, p + 1)) ++n;
    return n;
  }

  CamsimControl ctl;
  EvisionCamera* record = nullptr;
  std::unique_ptr<CGigeCamera_QKT> camera;
  std::string urls[2];
};

}  // namespace

TEST_F(CamsimCamera, DescriptionFromEveryForm) {
  // The description text, for the File case.
  std::string xml = build()->mGenicamXml.GetString();
  ASSERT_FALSE(xml.empty());
  camera.reset();
  char dirTemplate[] = "/tmp/camsimdescXXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  std::ofstream(dir + "/CAMSIM.XML") << xml;

  struct Row {
    const char* name;
    std::string first, second;
    bool little;
    bool nodes;
  };
  const Row rows[] = {
      {"plain Local", urls[0], urls[1], false, true},
      {"zipped Local", urls[1], urls[0], false, true},
      {"little-endian device", urls[0], urls[1], true, true},
      {"little-endian zipped", urls[1], urls[0], true, true},
      {"File in the search directory, other case", "File:missing.xml", "File:camsim.xml", false, true},
      {"web URL stops the road", "http://example.com/camsim.xml", urls[0], false, false},
      {"both URLs failing", "File:gone.xml", "File:gone-too.xml", false, false},
      {"path in a File URL", "File:" + dir + "/CAMSIM.XML", urls[0], false, true},
      {"parent step in a File URL", "File:../CAMSIM.XML", urls[0], false, true},
      {"huge Local length", "Local:camsim.xml;100000;7FFFFFFF", urls[0], false, true},
      {"unaligned Local address", "Local:camsim.xml;100001;100", urls[0], false, true},
      {"URL without NUL", "File:" + std::string(600, 'x'), urls[0], false, true},
  };
  g_gige.setSearchPath(dir.c_str(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    setUrl(0x0200, r.first);
    setUrl(0x0400, r.second);
    ASSERT_EQ(ctl.cmd(r.little ? "endian little" : "endian big"), "");
    CGigeCamera_QKT* cam = build();
    EXPECT_TRUE(cam->mGenicamParsed);
    EXPECT_EQ(cam->mBigEndianDevice, !r.little);
    ASSERT_NE(cam->mGenICamParser, nullptr);
    if (r.nodes) {
      EXPECT_EQ(width(cam), static_cast<long>(reg(ctl, 0x10000)));
    } else {
      EXPECT_TRUE(cam->mGenICamParser->userNodemap.empty());
    }
    camera.reset();
    ctl.cmd("endian big");
  }
  std::remove((dir + "/CAMSIM.XML").c_str());
  rmdir(dir.c_str());
}

TEST_F(CamsimCamera, DeviceAccessWithAndWithoutPrivilege) {
  CGigeCamera_QKT* cam = build();
  unsigned long before = reg(ctl, 0x10000);
  ctl.cmd("log clear");
  EXPECT_EQ(cam->WriteRegister(0x10000, 320), KORVA_FAILED);  // no privilege: nothing sent
  EXPECT_EQ(logCount("WRITEREG"), 0);
  EXPECT_EQ(reg(ctl, 0x10000), before);

  ASSERT_EQ(record->WriteCCP(2), static_cast<int>(EVLIB_OK));
  cam->mControlAccess = true;
  EXPECT_EQ(cam->WriteRegister(0x10000, 320), KORVA_OK);
  EXPECT_EQ(reg(ctl, 0x10000), 320u);

  // Busy: only the single write tells it apart.
  ASSERT_EQ(ctl.cmd("fault status 0x8007 1"), "");
  EXPECT_EQ(cam->WriteRegister(0x10000, 330), KORVA_DEVICE_BUSY);
  int a[2] = {0x10000, 0x10004}, v[2] = {336, 240};
  ASSERT_EQ(ctl.cmd("fault status 0x8007 1"), "");
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 2), KORVA_FAILED);

  // Concatenation: one command for the set, or one per pair.
  ASSERT_TRUE(cam->mCapConcatenation);
  ctl.cmd("log clear");
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 2), KORVA_OK);
  EXPECT_EQ(logCount("WRITEREG"), 1);
  cam->mCapConcatenation = false;
  ctl.cmd("log clear");
  v[0] = 352;
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 2), KORVA_OK);
  EXPECT_EQ(logCount("WRITEREG"), 2);
  EXPECT_EQ(reg(ctl, 0x10000), 352u);
  EXPECT_EQ(reg(ctl, 0x10004), 240u);

  // Another application holds the privilege: the device refuses our writes.
  ASSERT_EQ(record->WriteCCP(0), static_cast<int>(EVLIB_OK));
  int res = 0;
  EvisionCamera* other = makeRecord(kCamera, kLocal, "255.255.255.0", nullptr, &res);
  ASSERT_EQ(other->WriteCCP(2), static_cast<int>(EVLIB_OK));
  EXPECT_EQ(cam->WriteRegister(0x10000, 400), KORVA_FAILED);
  int w = 0;
  EXPECT_EQ(cam->ReadRegister(0x10000, &w), KORVA_OK);  // reads still work
  EXPECT_EQ(w, 352);
  other->WriteCCP(0);
  other->releaseRef();
  cam->mControlAccess = false;
}

TEST_F(CamsimCamera, HeartbeatKeepsThePrivilegeOverSeveralTimeouts) {
  CGigeCamera_QKT* cam = build();
  ASSERT_EQ(record->WriteCCP(2), static_cast<int>(EVLIB_OK));
  cam->mControlAccess = true;
  // The thread beats every 300 ms against a time-out of 1000 ms: a loaded
  // machine has 700 ms of lateness before the device may drop the privilege.
  ASSERT_EQ(cam->WriteRegister(0x0938, 1000), KORVA_OK);
  record->mHeartbeatTimeout = 1000;
  unsigned long long expiries = ctl.stat("heartbeat_expiries");
  cam->mHeartBeatThread.mCamera = cam;
  ASSERT_TRUE(cam->mHeartBeatThread.StartThread());
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));  // two time-outs and more
  EXPECT_NE(ctl.cmd("privilege").rfind("none", 0), 0u);
  EXPECT_EQ(ctl.stat("heartbeat_expiries"), expiries);
  EXPECT_TRUE(cam->mHeartBeatThread.ShutdownThread());
  // Without heartbeats the device drops the privilege: wait for that (a
  // loaded machine may let the device notice late), then check it happened once.
  const auto dropped = [&] { return ctl.cmd("privilege").rfind("none", 0) == 0; };
  for (int i = 0; i < 500 && !dropped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(dropped());
  EXPECT_EQ(ctl.stat("heartbeat_expiries"), expiries + 1);
  record->mCCPValue = 0;
  ctl.cmd("write 0x0938 3000");
  cam->mControlAccess = false;
}
