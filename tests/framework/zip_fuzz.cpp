// Fuzz target: the ZIP facade over an archive held in memory, the way the
// camera reads a zipped description: every entry's record, then its data in
// pieces through a small buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/unzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // the facade takes a writable buffer
  HZIP hz = OpenZip(copy.empty() ? nullptr : copy.data(), static_cast<unsigned>(copy.size()), nullptr);
  if (!hz) return 0;
  ZIPENTRY ze;
  GetZipItem(hz, -1, &ze);
  int count = ze.index < 8 ? ze.index : 8;
  char buf[4096];
  for (int i = 0; i < count; ++i) {
    if (GetZipItem(hz, i, &ze) != ZIPRES_OK) continue;
    // Bounded: at most 64 MiB / 4 KiB pieces, far fewer for any real input.
    for (int guard = 0; guard < 20000; ++guard)
      if (UnzipItem(hz, i, buf, sizeof buf) != ZIPRES_MORE_DATA) break;
  }
  int index = 0;
  FindZipItem(hz, "desc.xml", true, &index, &ze);
  CloseZipU(hz);
  return 0;
}
