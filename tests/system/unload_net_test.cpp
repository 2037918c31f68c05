// Unloading the plug-in while the host still holds a streaming camera and
// its plug-and-play and action callbacks are registered: the camera is
// released with everything it runs and both system threads are stopped, so
// no thread of the plug-in is left when its code goes.  One emulated camera (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/ikusystem.h"
#include "host/korvahost.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("system_unload_net_test");

namespace {

IKUFeature* feature(IKUCamera* camera, KORVA_FeatureId id) {
  IKUFeature* f = nullptr;
  camera->getFeature(id, &f);
  return f;
}

TEST(SystemUnload, UnloadWithStreamingCameraLeft) {
  korvahost::PluginLibrary pixmill, ethcam;
  std::string error, version;
  ASSERT_TRUE(pixmill.load(PIXMILL_LIBRARY, &error)) << error;
  ASSERT_EQ(pixmill.queryVersion(&version), KORVA_OK);
  IKUImgManager* images = nullptr;
  ASSERT_EQ(pixmill.getImgObject(&images), KORVA_OK);

  ASSERT_TRUE(ethcam.load(ETHCAM_LIBRARY, &error)) << error;
  ASSERT_EQ(ethcam.queryVersion(&version), KORVA_OK);
  IKUSysManager* manager = nullptr;
  ASSERT_EQ(ethcam.getSysObject(&manager), KORVA_OK);
  IKUSystem* system = nullptr;
  ASSERT_EQ(manager->create(0, &system), KORVA_OK);
  ASSERT_EQ(system->open(), KORVA_OK);
  // Discovery on a loaded machine may miss the camera's answer once; the
  // test is about unloading, so it asks again.
  int n = 0;
  for (int attempt = 0; attempt < 3 && n != 1; ++attempt) ASSERT_EQ(system->countCameras(&n), KORVA_OK);
  ASSERT_EQ(n, 1);
  IKUCamera* camera = nullptr;
  ASSERT_EQ(system->createCamera(0, &camera), KORVA_OK);
  ASSERT_EQ(system->registerPnPCallback([](void*, KORVA_Pnp*) { return 0; }, nullptr), KORVA_OK);
  ASSERT_EQ(system->registerActionCallback([](void*, KORVA_Action*) { return 0; }, nullptr), KORVA_OK);
  ASSERT_EQ(camera->open(), KORVA_OK);

  static std::atomic<int> delivered{0};
  ASSERT_EQ(camera->registerCallback([](IKUImage*, void*) { return ++delivered, 0; }, nullptr), KORVA_OK);
  int buffers = 10;
  for (IKUValue* v = nullptr; !v;) {
    feature(camera, KORVA_FEATUREID_CAMERA_DATAACCESS)->getValue(&v);
    for (; v; v->getNext(&v))
      if (v->getId() == KORVA_VALUEID_NUMBER) {
        v->getInt(&buffers);
        break;
      }
    break;
  }
  std::vector<IKUImage*> attached;
  for (int i = 0; i < buffers; ++i) {
    IKUImage* image = nullptr;
    ASSERT_EQ(images->create(&image), KORVA_OK);
    attached.push_back(image);
    ASSERT_EQ(camera->setImage(image), KORVA_OK);
  }
  IKUFeature* start = feature(camera, KORVA_FEATUREID_CAMERA_START);
  ASSERT_NE(start, nullptr);
  IKUValue* on = nullptr;
  start->getValue(&on);
  on->setBool(true);
  ASSERT_EQ(camera->process_feature(start), KORVA_OK);
  for (int i = 0; i < 100 && delivered.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_GE(delivered.load(), 3);

  // No releaseCamera, no release: the plug-in goes while its camera streams
  // (stream, heartbeat threads).  Nothing may run its code afterwards.
  korvahost::TraceSink::clear();
  ethcam.unload();
  int ended = 0;
  for (const auto& line : korvahost::TraceSink::lines())
    ended += line.text == "CPnPThread terminated!" || line.text == "CActionThread terminated!";
  EXPECT_EQ(ended, 2);
  const int after = delivered.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(delivered.load(), after);

  for (IKUImage* image : attached) images->destroy(image);
  pixmill.unload();
}

}  // namespace
