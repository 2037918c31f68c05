// korva get and set end to end against the emulated camera (serial KORVA2,
// side channel at $NETNS_RUN_DIR/cam1.sock; see CMakeLists.txt).  Rows whose
// feature the camera's catalogue does not build yet answer 4 and are skipped
// with a note.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/camsim/camsim_control.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_get_set_test");

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

Result korva(const std::string& args) {
  char pattern[] = "/tmp/korva-getset-XXXXXX";
  const char* d = mkdtemp(pattern);
  const std::string dir = d ? d : "/tmp";
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string command = std::string(KORVA_TOOL) + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(command.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out), slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir.c_str());
  return r;
}

std::string control(const std::string& command) {
  const char* run = std::getenv("NETNS_RUN_DIR");
  return camsim::control(std::string(run ? run : "/tmp") + "/cam1.sock", command);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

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
  if (r.code == 4) GTEST_SKIP() << "the camera's tree has no USEINFOHEADER yet";
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "1 KORVA_OK")) << r.out;
  EXPECT_TRUE(has(r.out, " = on")) << r.out;
}

TEST(KorvaGetSet, AcquisitionStartCommand) {
  ASSERT_EQ(control("log clear"), "");
  Result r = korva("set 0 ACQUISITIONSTART 0");
  if (r.code == 4) GTEST_SKIP() << "the camera's tree has no ACQUISITIONSTART yet";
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

// Selections: a value set by one process is read back by the next with the
// list the camera offers.
TEST(KorvaGetSet, SelectionRows) {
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
    if (r.code == 4) GTEST_SKIP() << "the camera's tree lacks " << c.args;
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_TRUE(has(r.out, c.out)) << r.out;
  }
  // Spec level 7 after open: 2 is the rising edge (entry 2), not exchanged.
  EXPECT_TRUE(has(control("log"), " 0x1040C=0x2")) << control("log");
}

}  // namespace
