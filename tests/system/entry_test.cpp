// The plug-in's entry points and the manager and system operations that need
// no network, reached the way the host reaches them: dlopen, the version
// export, DllGetSysObject and the interface slots.  Nothing here discovers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ikusystem.h"
#include "host/korvahost.h"

#ifndef ETHCAM_LIBRARY
#error "ETHCAM_LIBRARY must name libethcam.so"
#endif

namespace {

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(lib.load(ETHCAM_LIBRARY, &error)) << error;
    version = reinterpret_cast<KORVA_GetPluginAPIVersionFn>(lib.symbol("DllGetKORVAPluginAPIVersion"));
    sysObject = reinterpret_cast<KORVA_GetSysObjectFn>(lib.symbol("DllGetSysObject"));
    ASSERT_NE(version, nullptr);
    ASSERT_NE(sysObject, nullptr);
  }
  korvahost::PluginLibrary lib;
  KORVA_GetPluginAPIVersionFn version = nullptr;
  KORVA_GetSysObjectFn sysObject = nullptr;
};

// The order matters: the flag set by the version export is never cleared
// while the library stays loaded, so the "before" cases come first.
TEST_F(EntryTest, VersionBeforeObject) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(sysObject(&object), KORVA_OK);
  EXPECT_EQ(object, nullptr) << "manager handed out before the version call";

  // Refused calls leave the flag clear.
  char text[16];
  char* buffer = text;
  char* none = nullptr;
  EXPECT_EQ(version(nullptr, 16), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(version(&none, 16), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(version(&buffer, 0), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(version(&buffer, -5), KORVA_INVALID_PARAMETER);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(sysObject(&object), KORVA_OK);
  EXPECT_EQ(object, nullptr);

  struct Case {
    const char* name;
    int length;
    const char* want;
  };
  const Case cases[] = {
      {"Large", 16, "1.7.0"}, {"Exact", 6, "1.7.0"}, {"Five", 5, "1.7."}, {"Four", 4, "1.7"}, {"One", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(text, 'X', sizeof text);
    EXPECT_EQ(version(&buffer, c.length), KORVA_OK);
    EXPECT_STREQ(text, c.want);
    // Nothing written past the host's length.
    for (int i = c.length; i < static_cast<int>(sizeof text); ++i) EXPECT_EQ(text[i], 'X') << "byte " << i;
  }

  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(sysObject(&first), KORVA_OK);
  EXPECT_EQ(sysObject(&second), KORVA_OK);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(sysObject(nullptr), KORVA_INVALID_PARAMETER);
}

class ManagerTest : public EntryTest {
 protected:
  void SetUp() override {
    EntryTest::SetUp();
    std::string v;
    ASSERT_EQ(lib.queryVersion(&v), KORVA_OK);
    ASSERT_EQ(v, "1.7.0");
    ASSERT_EQ(lib.getSysObject(&manager), KORVA_OK);
    ASSERT_NE(manager, nullptr);
  }
  IKUSysManager* manager = nullptr;
};

TEST_F(ManagerTest, CountAndCreate) {
  int n = 0;
  EXPECT_EQ(manager->count(&n), KORVA_OK);
  EXPECT_EQ(n, 1);
  for (int index : {1, -1, 7}) {
    IKUSystem* system = reinterpret_cast<IKUSystem*>(0x10);
    EXPECT_EQ(manager->create(index, &system), KORVA_INVALID_INDEX) << index;
    EXPECT_EQ(system, reinterpret_cast<IKUSystem*>(0x10)) << "written for index " << index;
  }
  IKUSystem* a = nullptr;
  IKUSystem* b = nullptr;
  EXPECT_EQ(manager->create(0, &a), KORVA_OK);
  EXPECT_EQ(manager->create(0, &b), KORVA_OK);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
}

// System operations without a network: states, refusals and the feature
// tree handed to the host.
TEST_F(ManagerTest, SystemWithoutNetwork) {
  IKUSystem* system = nullptr;
  ASSERT_EQ(manager->create(0, &system), KORVA_OK);
  auto pnp = [](void*, KORVA_Pnp*) { return 0; };
  auto action = [](void*, KORVA_Action*) { return 0; };

  EXPECT_EQ(system->registerPnPCallback(pnp, nullptr), KORVA_NOT_OPENED);
  EXPECT_EQ(system->registerActionCallback(action, nullptr), KORVA_NOT_OPENED);
  EXPECT_EQ(system->open(), KORVA_OK);
  // Only unregistrations here: a thread started here would discover on the
  // machine's own network.
  EXPECT_EQ(system->registerPnPCallback(nullptr, nullptr), KORVA_OK);
  EXPECT_EQ(system->registerActionCallback(nullptr, nullptr), KORVA_OK);
  EXPECT_EQ(system->registerBusResetCallback(nullptr, nullptr), KORVA_NOT_IMPLEMENTED);

  // The seven system features; one the system does not have is refused.
  int count = -1;
  EXPECT_EQ(system->getFeatureCount(&count), KORVA_OK);
  EXPECT_EQ(count, 7);
  IKUFeature feature(KORVA_FeatureId(1445), "x");
  EXPECT_EQ(system->process_feature(&feature), KORVA_NOT_AVAILABLE);
  EXPECT_FALSE(system->refresh_feature(&feature, nullptr));
  EXPECT_FALSE(system->validate_feature(&feature));
  EXPECT_TRUE(system->isFeatureImplemented(KORVA_FeatureId(108)));

  IKUSystem* next = system;
  EXPECT_EQ(system->getNext(&next), KORVA_OK);
  EXPECT_EQ(next, nullptr);

  // No countCameras yet: no table.
  IKUCamera* camera = reinterpret_cast<IKUCamera*>(0x10);
  EXPECT_EQ(system->createCamera(0, &camera), KORVA_CAMERA_NOT_CREATED);
  EXPECT_EQ(camera, reinterpret_cast<IKUCamera*>(0x10));
  EXPECT_EQ(system->releaseCamera(nullptr), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(system->releaseCamera(reinterpret_cast<IKUCamera*>(&feature)), KORVA_INVALID_PARAMETER);

  EXPECT_EQ(system->release(), KORVA_OK);
  EXPECT_EQ(system->registerPnPCallback(pnp, nullptr), KORVA_NOT_OPENED);
}

// The search path reaches the configuration lookup; the logging report names
// the file version it found.
TEST_F(ManagerTest, SearchPath) {
  char pattern[] = "/tmp/korva-entry-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/ethcamcfg.xml") << "<ConfigFile><FileVersion>entry-test</FileVersion></ConfigFile>";

  IKUSystem* system = nullptr;
  ASSERT_EQ(manager->create(0, &system), KORVA_OK);
  auto reportedVersion = [&](bool on) {
    korvahost::TraceSink::clear();
    system->enable_logging(on);
    for (const auto& line : korvahost::TraceSink::lines())
      if (line.text.rfind("ethcamcfg.xml Version: ", 0) == 0) return line.text.substr(23);
    return std::string("(none)");
  };

  // The length does not cut a NUL-terminated text at 0 ...
  EXPECT_EQ(manager->setSearchPath(dir.c_str(), 0), KORVA_OK);
  EXPECT_EQ(reportedVersion(true), "entry-test");
  // ... and bounds a text without NUL.
  std::vector<char> unterminated(dir.begin(), dir.end());
  EXPECT_EQ(manager->setSearchPath("/nonexistent", 0), KORVA_OK);
  EXPECT_EQ(reportedVersion(false), "No XML found!");
  EXPECT_EQ(manager->setSearchPath(unterminated.data(), static_cast<int>(unterminated.size())), KORVA_OK);
  EXPECT_EQ(reportedVersion(true), "entry-test");

  // Overlong: refused, the previous directory stays.
  std::string overlong(5000, 'a');
  EXPECT_EQ(manager->setSearchPath(overlong.c_str(), 0), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(reportedVersion(false), "entry-test");

  EXPECT_EQ(manager->setSearchPath("", 0), KORVA_OK);
  std::remove((dir + "/ethcamcfg.xml").c_str());
  rmdir(dir.c_str());
}

}  // namespace
