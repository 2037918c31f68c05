// Helpers of the transport tests that run inside scripts/netns-run.
#pragma once

#include <cstdlib>
#include <string>

#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/GvcpPackets.h"
#include "tools/common/netns_guard.h"

namespace nettest {

inline std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Sends one unicast discovery to the device and parses its answer (null when
// none arrives from that address).
inline EvisionDiscoveryAcknowledge* discoverUnicast(const std::string& device) {
  int res = EVLIB_OK;
  CommonSocketInterface* s = SocketFabric::createSocket(device.c_str(), 3956, &res);
  if (!s) return nullptr;
  s->setReadTimeout(500);
  unsigned char out[16];
  EvisionDiscoveryCommand cmd(false);
  cmd.getSendBytes(out + 8);
  EvisionDiscoveryAcknowledge* ack = nullptr;
  if (s->send(out + 8, 8, 0) == EVLIB_OK) {
    unsigned char in[28 + 576];
    int len = 576;
    if (s->receive(in + 28, &len) == EVLIB_OK &&
        s->lastSourceAddress() == EvLib::ipStringToInt(device.c_str(), nullptr))
      ack = new EvisionDiscoveryAcknowledge(in + 28, len);
  }
  delete s;
  return ack;
}

// A device record for a known address, as discovery would make it.
inline EvisionCamera* makeRecord(const std::string& device, const std::string& local, const std::string& mask,
                                 EvisionDiscoveryAcknowledge* ack, int* result) {
  unsigned int l = EvLib::ipStringToInt(local.c_str(), nullptr), m = EvLib::ipStringToInt(mask.c_str(), nullptr);
  char* bcast = nullptr;
  EvLib::ipIntToString(l | ~m, &bcast);
  auto* cam = new EvisionCamera(device.c_str(), mask.c_str(), "0.0.0.0", 0, "", local.c_str(), bcast, 3956, ack,
                                result);
  std::free(bcast);
  return cam;
}

// The record of a camera found by a unicast discovery on a /24, as the
// system's discovery makes it; null when the camera does not answer.
inline EvisionCamera* discoverRecord(const std::string& device, const std::string& local, int* result) {
  EvisionDiscoveryAcknowledge* ack = discoverUnicast(device);
  if (!ack) return nullptr;
  return makeRecord(device, local, "255.255.255.0", ack, result);
}

// Text read from a big-endian device's memory: ReadMem hands the words in
// host order, the text lies in them most significant byte first.
inline std::string wordsToText(const int* words, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    unsigned int w = static_cast<unsigned int>(words[i]);
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((w >> shift) & 0xFF));
  }
  return s;
}

}  // namespace nettest

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>

namespace nettest {

// camsim's side channel: one command per line, the answer ends with "ok" or
// an "error: ..." line.
class CamsimControl {
public:
  explicit CamsimControl(const std::string& camera = "cam1") {
    mPath = env("NETNS_RUN_DIR", "/tmp") + "/" + camera + ".sock";
  }
  ~CamsimControl() {
    if (mFd >= 0) ::close(mFd);
  }
  // The answer without its final "ok" line; "error: ..." on failure.
  std::string cmd(const std::string& line) {
    if (mFd < 0 && !connectNow()) return "error: no side channel at " + mPath;
    std::string out = line + "\n";
    if (::write(mFd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return "error: write";
    std::string in;
    char buf[4096];
    for (;;) {
      if (in.size() >= 3 && in.compare(in.size() - 3, 3, "ok\n") == 0 &&
          (in.size() == 3 || in[in.size() - 4] == '\n'))
        return in.substr(0, in.size() - 3);
      size_t e = in.rfind("error:");
      if (e != std::string::npos && in.back() == '\n') return in.substr(e);
      ssize_t n = ::read(mFd, buf, sizeof buf);
      if (n <= 0) return "error: read";
      in.append(buf, static_cast<size_t>(n));
    }
  }
  std::map<std::string, unsigned long long> stats() {
    std::map<std::string, unsigned long long> m;
    std::string s = cmd("stats");
    size_t pos = 0;
    while (pos < s.size()) {
      size_t nl = s.find('\n', pos);
      if (nl == std::string::npos) nl = s.size();
      std::string l = s.substr(pos, nl - pos);
      size_t eq = l.find('=');
      if (eq != std::string::npos) m[l.substr(0, eq)] = std::stoull(l.substr(eq + 1));
      pos = nl + 1;
    }
    return m;
  }
  unsigned long long stat(const std::string& name) { return stats()[name]; }

private:
  bool connectNow() {
    mFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (mFd < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, mPath.c_str(), sizeof a.sun_path - 1);
    if (::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(mFd);
      mFd = -1;
      return false;
    }
    return true;
  }
  std::string mPath;
  int mFd = -1;
};

}  // namespace nettest
