// The loader that tools and tests use to reach the plug-ins.
#include <gtest/gtest.h>

#include <string>

#include "framework/ikusystem.h"
#include "host/ikuimage.h"
#include "host/korvahost.h"

namespace {

TEST(PluginLoader, MissingLibraryReportsWhy) {
  korvahost::PluginLibrary lib;
  std::string error;
  EXPECT_FALSE(lib.load("/nonexistent/libnothing.so", &error));
  EXPECT_FALSE(lib.isLoaded());
  EXPECT_FALSE(error.empty());
  IKUSysManager* sys = reinterpret_cast<IKUSysManager*>(&lib);
  EXPECT_EQ(lib.getSysObject(&sys), KORVA_NOT_SUPPORTED);
  EXPECT_EQ(sys, nullptr);
  std::string version;
  EXPECT_EQ(lib.queryVersion(&version), KORVA_NOT_SUPPORTED);
}

struct PluginCase {
  const char* name;
  const char* path;
  const char* entry;   // the manager entry point it exports
  const char* absent;  // the one of the other plug-in
};

TEST(PluginLoader, EachPluginHasItsEntryPoints) {
  const PluginCase cases[] = {
      {"ethcam", KORVA_ETHCAM_PATH, "DllGetSysObject", "DllGetImgObject"},
      {"pixmill", KORVA_PIXMILL_PATH, "DllGetImgObject", "DllGetSysObject"},
  };
  for (const PluginCase& c : cases) {
    korvahost::PluginLibrary lib;
    std::string error;
    ASSERT_TRUE(lib.load(c.path, &error)) << c.name << ": " << error;
    EXPECT_NE(lib.symbol("DllGetKORVAPluginAPIVersion"), nullptr) << c.name;
    EXPECT_NE(lib.symbol(c.entry), nullptr) << c.name;
    EXPECT_EQ(lib.symbol(c.absent), nullptr) << c.name;
    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
  }
  // The wrong manager of a plug-in is refused without a call.
  korvahost::PluginLibrary ethcam;
  ASSERT_TRUE(ethcam.load(KORVA_ETHCAM_PATH));
  IKUImgManager* img = nullptr;
  EXPECT_EQ(ethcam.getImgObject(&img), KORVA_NOT_SUPPORTED);
  EXPECT_EQ(img, nullptr);
}

}  // namespace
