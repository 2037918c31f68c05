// Stand-in for the kernel in placed batch receives: scatters one datagram
// over a slot's parts as recvmmsg does with the slot's iovecs (header into
// the area, payload into its place, the rest after the header in the area).
#pragma once

#include <algorithm>
#include <cstring>

#include "ethcam/transport/Sockets.h"

namespace placementsim {

inline void scatter(StreamSlot& slot, const unsigned char* d, int len) {
  len = std::min(len, slot.areaLength);
  slot.length = len;
  if (len <= 0) return;
  if (!slot.place) {
    std::memcpy(slot.area, d, static_cast<size_t>(len));
    return;
  }
  const int head = std::min(len, kStreamSlotHead);
  std::memcpy(slot.area, d, static_cast<size_t>(head));
  const int inPlace = std::min(len - head, slot.placeLength);
  if (inPlace > 0) std::memcpy(slot.place, d + head, static_cast<size_t>(inPlace));
  const int rest = len - head - std::max(inPlace, 0);
  if (rest > 0) std::memcpy(slot.area + kStreamSlotHead + slot.placeLength, d + head + inPlace, static_cast<size_t>(rest));
}

}  // namespace placementsim
