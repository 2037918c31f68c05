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
