// Camera selection by index, serial number, IP address or MAC address.
#include "tools/korva/selection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <tuple>

namespace korvatool {

std::string dotted(uint32_t a) {
  char t[20];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return t;
}

std::string interfaceText(const CameraEntry& e) {
  if (e.interfaceName.empty()) return "an unknown interface";
  return e.interfaceName + " (" + dotted(e.interfaceAddress) + ")";
}

void sortCameras(std::vector<CameraEntry>* cameras) {
  // Readable entries come before unreadable ones, and unreadable ones keep their discovery order.
  std::stable_sort(cameras->begin(), cameras->end(), [](const CameraEntry& a, const CameraEntry& b) {
    if (a.readable != b.readable) return a.readable;
    if (!a.readable) return a.discoveryIndex < b.discoveryIndex;
    // Full ties fall to the discovery index, so the same set of cameras gets the same positions on
    // every run.
    return std::tie(a.serial, a.address, a.mac, a.discoveryIndex) <
           std::tie(b.serial, b.address, b.mac, b.discoveryIndex);
  });
}

namespace {

bool parseIPv4(const std::string& w, uint32_t* out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(w.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  // Rejects text that sscanf itself tolerates, such as leading spaces or a sign before a number.
  if (w.find_first_not_of("0123456789.") != std::string::npos) return false;
  *out = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

// Six hex pairs joined by ':' or '-'; the canonical lower-case colon form.
bool parseMac(const std::string& w, std::string* out) {
  // Separators sit at positions 2, 5, 8, 11 and 14, and the two kinds may be mixed:
  // "AA-bb:CC-dd-EE-ff" yields "aa:bb:cc:dd:ee:ff".
  if (w.size() != 17) return false;
  std::string m;
  for (size_t i = 0; i < 17; ++i) {
    const char c = w[i];
    if (i % 3 == 2) {
      if (c != ':' && c != '-') return false;
      m += ':';
    } else {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      m += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  *out = m;
  return true;
}

}  // namespace

Selection selectCamera(const std::vector<CameraEntry>& sorted, const std::string& word) {
  Selection s;
  // Counts every readable match but keeps the position of the first, so a camera seen on two
  // networks gives matches 2 and the earlier list entry.
  auto pick = [&](auto matches) {
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (!sorted[i].readable || !matches(sorted[i])) continue;
      if (s.position < 0) s.position = static_cast<int>(i);
      ++s.matches;
    }
  };
  uint32_t ip = 0;
  std::string mac;
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    s.what = "index " + word;
    // Nine digits always fit an unsigned long, so stoul cannot throw; a longer index, or one past
    // the end, leaves position at -1. This branch does not check readable.
    if (word.size() <= 9) {
      const size_t i = static_cast<size_t>(std::stoul(word));
      if (i < sorted.size()) {
        s.position = static_cast<int>(i);
        s.matches = 1;
      }
    }
  } else if (word.compare(0, 7, "serial:") == 0) {
    const std::string serial = word.substr(7);
    s.what = "serial number " + serial;
    pick([&](const CameraEntry& e) { return e.serial == serial; });
  } else if (parseIPv4(word, &ip)) {
    s.what = "address " + word;
    pick([&](const CameraEntry& e) { return e.address == ip; });
  } else if (parseMac(word, &mac)) {
    s.what = "MAC address " + mac;
    pick([&](const CameraEntry& e) { return e.mac == mac; });
  } else {
    s.what = "serial number " + word;
    // Also receives the empty word, which then matches readable entries that have an empty serial.
    pick([&](const CameraEntry& e) { return e.serial == word; });
  }
  return s;
}

}  // namespace korvatool
