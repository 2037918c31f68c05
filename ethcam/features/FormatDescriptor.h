// An image-format descriptor: a text of "Key=value;" pairs describing one
// prepared image format ("Width=640;Height=480;PixelFormat1=Mono8;").
//
// A key is found by searching its text anywhere in the descriptor, so a key
// that sits inside a longer one ("OffsetX" in "OffsetXMax=...") is found
// there; its value is the text after the first "=" and before the first ";"
// that follow the key (or up to the end), read as a signed decimal number
// (0 without digits, saturated at the int range).  Pure: no camera, no node.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace featuretr {

struct DescriptorKey {
  bool found = false;
  int value = 0;
};

struct FormatDescriptor {
  DescriptorKey hqMode;          // "HQMode"
  DescriptorKey binningFactor;   // "BinningFactor"
  DescriptorKey binningX;        // "BinningX" (overrides BinningFactor)
  DescriptorKey binningY;        // "BinningY"
  DescriptorKey decimationH;     // "DecimationHorizontal"
  DescriptorKey decimationV;     // "DecimationVertical"
  DescriptorKey width, height, offsetX, offsetY;
  DescriptorKey tem;             // "TEM": 1 on, 0 off; absent: leave the mode alone
  bool hasPixelFormat = false;
  std::string pixelFormat;       // "DefaultPixFormat", else "PixelFormat1"

  // Binning per direction: BinningX / BinningY, else BinningFactor, else 0.
  int binX() const { return binningX.found ? binningX.value : binningFactor.found ? binningFactor.value : 0; }
  int binY() const { return binningY.found ? binningY.value : binningFactor.found ? binningFactor.value : 0; }
  int hq() const { return hqMode.found ? hqMode.value : 0; }
  int temOr(int absent) const { return tem.found ? tem.value : absent; }
};

namespace descriptor {

// The value text of a key: after the first "=" behind the key, up to the
// first ";" behind that "=" (or the end).  False when the key is absent.
inline bool valueText(const std::string& text, const char* key, std::string* out) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return false;
  const std::size_t eq = text.find('=', at);
  if (eq == std::string::npos) {
    out->clear();
    return true;
  }
  const std::size_t end = text.find(';', eq + 1);
  *out = text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
  return true;
}

// A signed decimal number at the start of the text (leading blanks skipped),
// 0 without digits, saturated at the int range.
inline int number(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  int64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
    v = v * 10 + (t[i] - '0');
    if (v > static_cast<int64_t>(INT_MAX) + 1) v = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

inline DescriptorKey key(const std::string& text, const char* name) {
  DescriptorKey k;
  std::string value;
  if (valueText(text, name, &value)) {
    k.found = true;
    k.value = number(value);
  }
  return k;
}

}  // namespace descriptor

inline FormatDescriptor parseDescriptor(const std::string& text) {
  using descriptor::key;
  FormatDescriptor d;
  d.hqMode = key(text, "HQMode");
  d.binningFactor = key(text, "BinningFactor");
  d.binningX = key(text, "BinningX");
  d.binningY = key(text, "BinningY");
  d.decimationH = key(text, "DecimationHorizontal");
  d.decimationV = key(text, "DecimationVertical");
  d.width = key(text, "Width");
  d.height = key(text, "Height");
  d.offsetX = key(text, "OffsetX");
  d.offsetY = key(text, "OffsetY");
  d.tem = key(text, "TEM");
  d.hasPixelFormat = descriptor::valueText(text, "DefaultPixFormat", &d.pixelFormat) ||
                     descriptor::valueText(text, "PixelFormat1", &d.pixelFormat);
  return d;
}

}  // namespace featuretr
