// korva grab over a lossy link, inside a namespace topology with one
// emulated camera that drops 3% of its stream packets on first send (seeded;
// see CMakeLists.txt): every image arrives complete, the camera is asked for
// few packets more than it dropped, and korva's counts agree with each other
// and with the camera's.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_recovery_test");

namespace {

std::string run(const std::string& command, int* code) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// "name value" lines of korva's end statistics, and "name=value" of camsim's.
std::map<std::string, long long> counts(const std::string& text, char separator) {
  std::map<std::string, long long> m;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = separator == '=' ? line.find('=') : line.find_last_of(' ');
    if (at == std::string::npos || at + 1 >= line.size()) continue;
    std::string name = line.substr(0, at);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    char* end = nullptr;
    const long long v = std::strtoll(line.c_str() + at + 1, &end, 10);
    if (end && *end == '\0') m[name] = v;
  }
  return m;
}

TEST(KorvaRecovery, EveryImageCompleteAtThreePercentLoss) {
  const char* dir = std::getenv("NETNS_RUN_DIR");
  ASSERT_NE(dir, nullptr);
  char pattern[] = "/tmp/korva-recovery-XXXXXX";
  const std::string out = mkdtemp(pattern) ? pattern : "/tmp";
  int code = 0;
  const std::string korva = run(std::string(KORVA_TOOL) + " grab 0 --count 60 --format mono8 --out " + out, &code);
  ASSERT_EQ(code, 0) << korva;
  const std::string camsim = run(std::string(CAMSIM_TOOL) + " --ctl " + dir + "/cam1.sock stats", &code);
  ASSERT_EQ(code, 0) << camsim;
  std::filesystem::remove_all(out);

  const auto k = counts(korva.substr(korva.find("statistics:")), ' ');
  const auto c = counts(camsim, '=');
  for (const char* name : {"complete", "incomplete", "lost blocks", "packets missing", "packets requested",
                           "packets resent", "data rate (bit/s)"})
    ASSERT_EQ(k.count(name), 1u) << name << " missing in\n" << korva;
  ASSERT_GT(c.at("dropped"), 0) << camsim;

  EXPECT_GE(k.at("complete"), 60) << korva;
  EXPECT_EQ(k.at("incomplete"), 0) << korva;
  EXPECT_EQ(k.at("lost blocks"), 0) << korva;
  EXPECT_EQ(k.at("packets missing"), 0) << korva;
  // Measured while streaming: 640 x 480 bytes 10 times a second is about 25 Mbit/s.
  EXPECT_GT(k.at("data rate (bit/s)"), 5000000) << korva;
  // Requested packets per packet lost, as the camera counts them.
  const double perLoss = double(c.at("resent_packets")) / double(c.at("dropped"));
  EXPECT_LE(perLoss, 1.2) << camsim;
  // What korva counts the camera also counts: every packet korva got back
  // was resent, and every one it asked for was asked (the camera may still
  // have been sending when korva stopped).
  EXPECT_GE(k.at("packets requested"), k.at("packets resent")) << korva;
  EXPECT_LE(k.at("packets resent"), c.at("resent_packets")) << korva << camsim;
  EXPECT_LE(k.at("packets requested"), c.at("resent_packets")) << korva << camsim;
  EXPECT_GT(k.at("packets resent"), 0) << korva;
  // The progress line used the same words.
  EXPECT_NE(korva.find("complete "), std::string::npos);
  EXPECT_NE(korva.find("  packets requested "), std::string::npos) << korva;
}

}  // namespace
