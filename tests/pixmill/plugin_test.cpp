// pixmill as a host sees it: loaded with dlopen, reached through its two
// exports, its manager and the image interface only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "host/ikuimage.h"
#include "host/korvahost.h"

namespace {

typedef int (*VersionFn)(char**, int);

TEST(PixmillPlugin, HostSequence) {
  korvahost::PluginLibrary lib;
  std::string error;
  ASSERT_TRUE(lib.load(KORVA_PIXMILL_PATH, &error)) << error;

  // No manager before the version call, but success.
  IKUImgManager* mgr = reinterpret_cast<IKUImgManager*>(&lib);
  EXPECT_EQ(lib.getImgObject(&mgr), KORVA_OK);
  EXPECT_EQ(mgr, nullptr);

  auto version = reinterpret_cast<VersionFn>(lib.symbol("DllGetKORVAPluginAPIVersion"));
  ASSERT_NE(version, nullptr);
  struct Case {
    const char* name;
    int len;
    int result;
    const char* text;
  } cases[] = {
      {"too short: cut", 3, KORVA_OK, "1."},      {"exact", 6, KORVA_OK, "1.7.0"},
      {"roomy", 32, KORVA_OK, "1.7.0"},           {"one byte: only the NUL", 1, KORVA_OK, ""},
      {"no room at all", 0, KORVA_INVALID_PARAMETER, nullptr},
      {"negative", -5, KORVA_INVALID_PARAMETER, nullptr},
  };
  for (const Case& c : cases) {
    char buf[40];
    std::memset(buf, 'x', sizeof(buf));
    char* p = buf;
    EXPECT_EQ(version(&p, c.len), c.result) << c.name;
    if (c.text) EXPECT_STREQ(buf, c.text) << c.name;
    else EXPECT_EQ(buf[0], 'x') << c.name;
  }
  char* null = nullptr;
  EXPECT_EQ(version(&null, 10), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(version(nullptr, 10), KORVA_INVALID_PARAMETER);

  ASSERT_EQ(lib.getImgObject(&mgr), KORVA_OK);
  ASSERT_NE(mgr, nullptr);
  EXPECT_EQ(mgr->destroy(reinterpret_cast<IKUImage*>(&lib)), KORVA_INVALID_PARAMETER);  // list empty

  IKUImage* a = nullptr;
  IKUImage* b = nullptr;
  IKUImage* c = nullptr;
  ASSERT_EQ(mgr->create(&a), KORVA_OK);
  ASSERT_EQ(mgr->create(&b), KORVA_OK);
  ASSERT_EQ(mgr->create(&c), KORVA_OK);

  // Fill one image as the transport does and transform it into another.
  ASSERT_EQ(a->allocateBuffer(64 * 4), KORVA_OK);
  unsigned char* pa = nullptr;
  ASSERT_EQ(a->getBuffer(&pa), KORVA_OK);
  for (int i = 0; i < 256; ++i) pa[i] = static_cast<unsigned char>(255 - i);
  EXPECT_EQ(a->setSize(64, 4), KORVA_OK);
  EXPECT_EQ(a->setPixelFormat(KORVA_PIXTYPE_MONO8), KORVA_OK);
  EXPECT_EQ(a->setChunkOfData(KORVA_CHUNKID_IMAGEDATA, pa, 256, 0, 256), KORVA_OK);
  EXPECT_EQ(a->setState(KORVA_IMAGESTATUS_GOOD), KORVA_OK);
  EXPECT_EQ(a->doTransformImageObject(b), KORVA_OK);
  unsigned char* pb = nullptr;
  ASSERT_EQ(b->get(&pb), KORVA_OK);
  EXPECT_EQ(std::memcmp(pa, pb, 256), 0);
  int len = 0;
  EXPECT_EQ(b->getImageLength(&len), KORVA_OK);
  EXPECT_EQ(len, 256);
  EXPECT_EQ(a->doTransformImageObject(a), KORVA_INVALID_PARAMETER);

  EXPECT_EQ(mgr->destroy(c), KORVA_OK);
  EXPECT_EQ(mgr->destroy(c), KORVA_INVALID_PARAMETER);  // already destroyed
  EXPECT_EQ(mgr->destroy(nullptr), KORVA_INVALID_PARAMETER);

  // Unloading with a and b alive deletes both (the leak checker would tell).
  lib.unload();
  EXPECT_FALSE(lib.isLoaded());
}

// Only the two entry points are exported, and the string class is bound from
// the host library instead of carried along.
TEST(PixmillPlugin, ExportsAndBindsTheHostString) {
  const std::string cmd = std::string("nm -D ") + KORVA_PIXMILL_PATH;
  FILE* f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::set<std::string> defined, undefinedString, definedString;
  char line[1024];
  while (std::fgets(line, sizeof(line), f)) {
    std::istringstream in(line);
    std::string a, b, c;
    in >> a >> b >> c;
    std::string type, name;
    if (c.empty()) {  // undefined: "U name"
      type = a;
      name = b;
    } else {
      type = b;
      name = c;
    }
    name = name.substr(0, name.find('@'));
    const bool isString = name.find("CKuString") != std::string::npos;
    if (type == "U") {
      if (isString) undefinedString.insert(name);
    } else if (type != "w" && type != "v") {
      defined.insert(name);
      if (isString) definedString.insert(name);
    }
  }
  ASSERT_EQ(pclose(f), 0);
  EXPECT_EQ(defined, (std::set<std::string>{"DllGetImgObject", "DllGetKORVAPluginAPIVersion"}));
  EXPECT_TRUE(definedString.empty());
  EXPECT_TRUE(undefinedString.count("_ZN9CKuStringC1EPKc")) << "CKuString(const char*) not bound from the host";
  EXPECT_TRUE(undefinedString.count("_ZN9CKuStringD1Ev"));
}

}  // namespace
