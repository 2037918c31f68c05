// Running the korva tool from a test (KORVA_TOOL, its output captured) and
// talking to the emulated camera's side channel at $NETNS_RUN_DIR/cam1.sock.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/camsim/camsim_control.h"

namespace korvatest {

struct Result {
  int code;
  std::string out;
  std::string err;
  double seconds;  // wall time of the whole process
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A fresh directory of its own under /tmp.
inline std::string tempDir() {
  char pattern[] = "/tmp/korva-test-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

// korva with its arguments given as they stand (a shell word list, quoted by
// the caller), started through `launcher` when one is given (e.g. "unshare
// --net" for a namespace of its own). The run time includes the end of every
// thread of the system, since the process has ended.
inline Result korva(const std::string& args, const std::string& launcher = "") {
  const std::string dir = tempDir();
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string command =
      (launcher.empty() ? "" : launcher + " ") + std::string(KORVA_TOOL) + " " + args + " >" + out + " 2>" + err;
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out), slurp(err), seconds};
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir.c_str());
  return r;
}

// One command to the camera's side channel, its answer.
inline std::string control(const std::string& command) {
  const char* run = std::getenv("NETNS_RUN_DIR");
  return camsim::control(std::string(run ? run : "/tmp") + "/cam1.sock", command);
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace korvatest
