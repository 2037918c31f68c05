// The system object against emulated cameras in a namespace topology (see
// CMakeLists.txt): three cameras, SYSA and SYSB healthy, SYSBAD with a
// description URL that points at memory it does not have.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/system/GigeManager.h"
#include "ethcam/system/GigeSystem.h"
#include "host/korvahost.h"
#include "tools/camsim/camsim_control.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("system_net_test");

namespace {

std::string runDir() {
  const char* d = std::getenv("NETNS_RUN_DIR");
  return d ? d : "";
}

// Writes a text into a URL register area of the camera, word by word as the
// device holds it (first character in the most significant byte).
void setUrl(const std::string& socket, unsigned address, const std::string& text) {
  std::string bytes = text;
  bytes.resize((text.size() / 4 + 2) * 4, '\0');
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned word = static_cast<unsigned char>(bytes[i]) << 24 | static_cast<unsigned char>(bytes[i + 1]) << 16 |
                    static_cast<unsigned char>(bytes[i + 2]) << 8 | static_cast<unsigned char>(bytes[i + 3]);
    char command[64];
    std::snprintf(command, sizeof command, "set 0x%X 0x%08X", address + static_cast<unsigned>(i), word);
    ASSERT_EQ(camsim::control(socket, command).rfind("error", 0), std::string::npos) << command;
  }
}

std::string serialOf(IKUCamera* camera) { return static_cast<CGigeCamera_QKT*>(camera)->mSerialNumber.GetString(); }

class SystemNetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("KORVA_NO_CAMERAS")) return;
    const std::string bad = runDir() + "/cam3.sock";
    // Memory the emulator does not have: the description read fails.
    setUrl(bad, 0x0200, "Local:none.xml;7F000000;400");
    setUrl(bad, 0x0400, "Local:none.xml;7F000000;400");
  }
  void SetUp() override {
    IKUSystem* s = nullptr;
    ASSERT_EQ(g_gige.create(0, &s), KORVA_OK);
    system = static_cast<CGigeSystem*>(s);
    ASSERT_EQ(system->open(), KORVA_OK);
  }
  void TearDown() override { system->release(); }

  // Counts the cameras and creates each; serial -> index for those created,
  // index of the bad one in *badIndex.
  std::map<std::string, int> createAll(std::map<std::string, IKUCamera*>* cameras, int* badIndex) {
    std::map<std::string, int> indexOf;
    int n = 0;
    EXPECT_EQ(system->countCameras(&n), KORVA_OK);
    EXPECT_EQ(n, 3);
    for (int i = 0; i < n; ++i) {
      IKUCamera* c = nullptr;
      int r = system->createCamera(i, &c);
      if (r == KORVA_CAMERA_NOT_CREATED) {
        EXPECT_EQ(c, nullptr);
        *badIndex = i;
        continue;
      }
      EXPECT_EQ(r, KORVA_OK);
      if (!c) continue;
      indexOf[serialOf(c)] = i;
      (*cameras)[serialOf(c)] = c;
    }
    return indexOf;
  }

  CGigeSystem* system = nullptr;
};

TEST_F(SystemNetTest, CreateReleaseAndRediscovery) {
  std::map<std::string, IKUCamera*> cameras;
  int bad = -1;
  korvahost::TraceSink::clear();
  const int before = system->mOpenCameraCount;
  std::map<std::string, int> indexOf = createAll(&cameras, &bad);
  ASSERT_EQ(cameras.size(), 2u);
  ASSERT_TRUE(cameras.count("SYSA") && cameras.count("SYSB"));
  ASSERT_GE(bad, 0);
  EXPECT_EQ(system->mOpenCameraCount, before + 2);

  // Both identity lines for every camera, the failed one included.
  int firstLines = 0, secondLines = 0, badLines = 0;
  for (const auto& line : korvahost::TraceSink::linesOf(system)) {
    if (line.level != KORVA_TRACE_SYSTEM_INFO) continue;
    if (line.text.find(" Manufactorinfo: ") != std::string::npos) ++firstLines;
    if (line.text.find(" connected to ") != std::string::npos) ++secondLines;
    if (line.text.find("IP address: 169.254.1.12 connected to ") != std::string::npos &&
        line.text.find("local IP address: 169.254.1.1") != std::string::npos)
      ++badLines;
  }
  EXPECT_EQ(firstLines, 3);
  EXPECT_EQ(secondLines, 3);
  EXPECT_EQ(badLines, 1);

  // Table semantics: the same slot again gives the same object; the failed
  // slot is tried anew; outside the table nothing.
  IKUCamera* again = nullptr;
  EXPECT_EQ(system->createCamera(indexOf["SYSA"], &again), KORVA_ALREADY);
  EXPECT_EQ(again, cameras["SYSA"]);
  EXPECT_EQ(system->mOpenCameraCount, before + 2);
  IKUCamera* none = reinterpret_cast<IKUCamera*>(0x10);
  EXPECT_EQ(system->createCamera(bad, &none), KORVA_CAMERA_NOT_CREATED);
  EXPECT_EQ(none, nullptr);
  for (int index : {-1, 3, 100}) {
    IKUCamera* c = reinterpret_cast<IKUCamera*>(0x10);
    EXPECT_EQ(system->createCamera(index, &c), KORVA_CAMERA_NOT_CREATED) << index;
  }

  // A new discovery while both cameras live: their device records stay
  // theirs and keep working.
  int n = 0;
  ASSERT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_EQ(n, 3);
  for (auto& [serial, camera] : cameras) {
    int capability = 0;
    EXPECT_EQ(static_cast<CGigeCamera_QKT*>(camera)->ReadRegister(0x0934, &capability), KORVA_OK) << serial;
  }

  // Cameras made before the new table are still found and released.
  EXPECT_EQ(system->releaseCamera(cameras["SYSA"]), KORVA_OK);
  EXPECT_EQ(system->releaseCamera(cameras["SYSA"]), KORVA_INVALID_PARAMETER);
  // ... also after release, which drops the table.
  system->release();
  EXPECT_EQ(system->releaseCamera(cameras["SYSB"]), KORVA_OK);
  EXPECT_EQ(system->mOpenCameraCount, before);
  EXPECT_EQ(system->releaseCamera(nullptr), KORVA_INVALID_PARAMETER);
  ASSERT_EQ(system->open(), KORVA_OK);
}

// Run alone in a topology without cameras (KORVA_NO_CAMERAS set).
TEST_F(SystemNetTest, NoCameras) {
  if (!std::getenv("KORVA_NO_CAMERAS")) GTEST_SKIP() << "needs a network without cameras";
  korvahost::TraceSink::clear();
  int n = -1;
  EXPECT_EQ(system->countCameras(&n), KORVA_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(system->mCameraCount, 0);
  EXPECT_TRUE(system->mCameras.empty());
  bool warned = false;
  for (const auto& line : korvahost::TraceSink::linesOf(system))
    if (line.level == KORVA_TRACE_SYSTEM_WARNING && line.text == "countCameras successful. Found 0 cameras.") warned = true;
  EXPECT_TRUE(warned);
  IKUCamera* camera = reinterpret_cast<IKUCamera*>(0x10);
  EXPECT_EQ(system->createCamera(0, &camera), KORVA_CAMERA_NOT_CREATED);
  EXPECT_EQ(camera, reinterpret_cast<IKUCamera*>(0x10));
}

// Streams camera SYSA into images of the image plug-in with the callback
// given; the caller stops or releases.
class StreamingTest : public SystemNetTest {
 protected:
  void SetUp() override {
    SystemNetTest::SetUp();
    std::map<std::string, IKUCamera*> cameras;
    int bad = -1;
    createAll(&cameras, &bad);
    ASSERT_TRUE(cameras.count("SYSA"));
    camera = cameras["SYSA"];
    for (auto& [serial, other] : cameras)
      if (other != camera) system->releaseCamera(other);
    std::string error, version;
    ASSERT_TRUE(pixmill.load(PIXMILL_LIBRARY, &error)) << error;
    ASSERT_EQ(pixmill.queryVersion(&version), KORVA_OK);
    ASSERT_EQ(pixmill.getImgObject(&images), KORVA_OK);
  }
  void TearDown() override {
    for (IKUImage* image : attached) images->destroy(image);
    SystemNetTest::TearDown();
  }
  void start(int (*callback)(IKUImage*, void*), void* user) {
    ASSERT_EQ(camera->open(), KORVA_OK);
    ASSERT_EQ(camera->registerCallback(callback, user), KORVA_OK);
    for (int i = 0; i < static_cast<CGigeCamera_QKT*>(camera)->mBufferTableSize; ++i) {
      IKUImage* image = nullptr;
      ASSERT_EQ(images->create(&image), KORVA_OK);
      attached.push_back(image);
      ASSERT_EQ(camera->setImage(image), KORVA_OK);
    }
    setStart(true);
  }
  void setStart(bool on) {
    IKUFeature* f = nullptr;
    ASSERT_EQ(camera->getFeature(KORVA_FEATUREID_CAMERA_START, &f), KORVA_OK);
    IKUValue* v = nullptr;
    f->getValue(&v);
    v->setBool(on);
    ASSERT_EQ(camera->process_feature(f), KORVA_OK);
  }
  korvahost::PluginLibrary pixmill;
  IKUImgManager* images = nullptr;
  IKUCamera* camera = nullptr;
  std::vector<IKUImage*> attached;
};

// The image callback runs on the stream thread; a release from there would
// join that very thread, so it is refused.
TEST_F(StreamingTest, ReleaseFromOwnImageCallbackIsBusy) {
  struct Probe {
    CGigeSystem* system;
    IKUCamera* camera;
    std::atomic<int> result{1000};
  } probe{system, camera};
  auto callback = [](IKUImage*, void* user) {
    auto* p = static_cast<Probe*>(user);
    int expected = 1000;
    p->result.compare_exchange_strong(expected, p->system->releaseCamera(p->camera));
    return 0;
  };
  start(callback, &probe);
  for (int i = 0; i < 100 && probe.result.load() == 1000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  setStart(false);
  EXPECT_EQ(probe.result.load(), KORVA_BUSY);
  camera->registerCallback(nullptr, nullptr);
  camera->detachImages();
  EXPECT_EQ(system->releaseCamera(camera), KORVA_OK);
}

// A camera released while it streams stops its threads first.
TEST_F(StreamingTest, ReleaseWhileStreaming) {
  static std::atomic<int> delivered{0};
  start([](IKUImage*, void*) { return ++delivered, 0; }, nullptr);
  for (int i = 0; i < 100 && delivered.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(delivered.load(), 3);
  EXPECT_EQ(system->releaseCamera(camera), KORVA_OK);
  const int after = delivered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(delivered.load(), after);
}

}  // namespace
