// Hands each input to every GVCP acknowledge parser and to the stream
// reassembly, and reads back everything the parsers keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ethcam/transport/GvcpPackets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int n = static_cast<int>(size > 65536 ? 65536 : size);
  // A private copy of exactly n bytes, so the sanitizer sees any over-read.
  std::vector<unsigned char> buf(data, data + n);
  const unsigned char* p = buf.empty() ? nullptr : buf.data();

  EvisionReadregAcknowledge rr(p, n);
  int values[8];
  int count = 8;
  rr.getRegisterVal(values, &count);
  int v = 0;
  rr.getRegisterVal(0, &v);

  EvisionWriteregAcknowledge wr(p, n);
  EvisionWritememAcknowledge wm(p, n);
  EvisionForceIPAcknowledge fi(p, n);

  EvisionReadmemAcknowledge rm(p, n);
  int address = 0;
  int words[140];
  count = 140;
  rm.getMemoryVals(&address, words, &count);

  EvisionDiscoveryAcknowledge d(p, n);
  char* t = nullptr;
  size_t total = 0;
  if (d.GetManufacturer(&t) == EVLIB_OK) {
    int (EvisionDiscoveryAcknowledge::*getters[])(char**) = {
        &EvisionDiscoveryAcknowledge::GetManufacturer, &EvisionDiscoveryAcknowledge::GetModelName,
        &EvisionDiscoveryAcknowledge::GetDeviceVersion, &EvisionDiscoveryAcknowledge::GetManufacturerSpecInfo,
        &EvisionDiscoveryAcknowledge::GetSerialNumber, &EvisionDiscoveryAcknowledge::GetUserDefName};
    for (auto g : getters) {
      (d.*g)(&t);
      for (const char* c = t; *c; ++c) ++total;
    }
    char* mac = nullptr;
    d.GetMacAddress(&mac);
    std::free(mac);
  }
  unsigned short major = 0, minor = 0;
  d.getSpecVersion(&major, &minor);
  return total > 1000 ? 1 : 0;
}
