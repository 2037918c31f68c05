// Camera features of one group: image-format list (format list and pixel
// format code).
//
// The format list is built in two steps: the format descriptors are stored in
// mImageFormats (from the description's "Formats" enumeration when it has
// one, else synthesised from the binning, decimation, HQ and triple-exposure
// nodes), then the host list is built from that map.  A descriptor is a text
// of key=value; pairs; applying a format later reads it back by the
// identifier the host sees, so the texts written here are exact.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"
#include "ethcam/genicam/GenICamXmlParser.h"

using namespace featurerows;

namespace {

// Bounds that keep the build's cost independent of what a camera reports.
constexpr int32_t kMaxFactor = 64;               // binning or decimation steps per direction
constexpr std::size_t kMaxDescriptors = 1024;    // descriptors stored per build
constexpr int kMaxDescriptorPixelFormats = 256;  // pixel-format pairs in a synthesised descriptor
constexpr int kMaxListPixelFormats = 32;         // pixel-format entries per list entry

// A text operation that answered false: out of memory.
void ok(bool done) {
  if (!done) throw std::bad_alloc();
}

// The node map of the camera's description, found by name.
class Nodes {
 public:
  explicit Nodes(CGenICamParser* parser) : mMap(parser ? &parser->userNodemap : nullptr) {}
  bool has(const char* name) const { return mMap && mMap->find(name) != mMap->end(); }
  CGenicamNode* node(const char* name) const {
    if (!mMap) return nullptr;
    auto it = mMap->find(name);
    return it == mMap->end() ? nullptr : it->second.second;
  }
  // The entries of an enumeration; null for a missing node or one that is
  // not an enumeration.
  GenicamNodeMap* entries(const char* name) const {
    CGenicamNode* n = node(name);
    GenicamNodeMap* map = nullptr;
    if (n) n->getEnumNodeMap(&map);
    return map;
  }

 private:
  GenicamNodeMap* mMap;
};

// Every number of the synthesis is used as a 32-bit signed integer.
int32_t maxOf(CGenicamNode* n) {
  long v = 0;
  if (n) n->getMaxInt(&v);
  return static_cast<int32_t>(v);
}
int32_t currentOf(CGenicamNode* n, long preset) {
  long v = preset;
  if (n) n->getValueInt(&v);
  return static_cast<int32_t>(v);
}
// A binning or decimation maximum as loop bound: below 1 none, at most kMaxFactor.
int32_t loopBound(int32_t max) { return max < 1 ? 0 : (max > kMaxFactor ? kMaxFactor : max); }
// A sensor size: the product in 64 bits, 0 when it does not fit a
// non-negative int.
int32_t sensorSize(int32_t max, int32_t a, int32_t b) {
  int64_t size = 0;
  if (__builtin_mul_overflow(static_cast<int64_t>(max) * a, static_cast<int64_t>(b), &size)) return 0;
  return size < 0 || size > INT_MAX ? 0 : static_cast<int32_t>(size);
}

// The pixel formats of the description, read once per build (the node map
// does not change while the list is built).
struct PixelFormats {
  bool present = false;      // the description has a PixelFormat node
  std::string readable;      // "PixelFormat1=name;" of the RO and RW entries
  std::string all;           // the same of every entry, whatever its access mode
  std::map<std::string, int> codes;  // symbolic name -> value, first entry in name order

  explicit PixelFormats(const Nodes& nodes) {
    present = nodes.has("PixelFormat");
    GenicamNodeMap* entries = nodes.entries("PixelFormat");
    if (!entries) return;
    // Names by ordinal: the order of the entries in the description; a later
    // name under an equal ordinal replaces the earlier.
    std::map<int64_t, std::string> readableByOrdinal, allByOrdinal;
    for (auto& e : *entries) {
      CGenicamNode* n = e.second.second;
      if (!n) continue;
      std::string mode = "NA";
      n->getCurrentAccessMode(&mode);
      std::string checked;
      bool named = n->getValueString(&checked) == nullptr;
      long value = 0;
      if (named && !checked.empty() && n->getValueInt(&value) == nullptr) codes.emplace(checked, static_cast<int>(value));
      if ((mode == "RO" || mode == "RW") && named && !checked.empty()) readableByOrdinal[e.second.first] = checked;
      // Listed whatever its access mode: the symbolic as the description gives it.
      if (!n->mValueString.empty()) allByOrdinal[e.second.first] = n->mValueString;
    }
    readable = pairs(readableByOrdinal);
    all = pairs(allByOrdinal);
  }

  static std::string pairs(const std::map<int64_t, std::string>& names) {
    std::string out;
    int count = 0;
    for (auto& n : names) {
      if (count++ == kMaxDescriptorPixelFormats) break;
      out += "PixelFormat1=" + n.second + ";";
    }
    return out;
  }
};

// L3: the value text of key, searched from pos.  Returns the position of the
// key's occurrence or npos; value is empty when no "=" follows the key before
// its ";".  valueEnd is where the value text ends (its ";" or the end), or
// npos when the key has no value.
std::size_t keyValue(const std::string& d, const char* key, std::size_t pos, std::string* value,
                     std::size_t* valueEnd = nullptr) {
  value->clear();
  if (valueEnd) *valueEnd = std::string::npos;
  std::size_t at = d.find(key, pos);
  if (at == std::string::npos) return at;
  std::size_t eq = d.find('=', at);
  std::size_t semi = d.find(';', at);
  if (eq == std::string::npos || (semi != std::string::npos && semi < eq)) return at;
  std::size_t end = semi == std::string::npos ? d.size() : semi;
  *value = d.substr(eq + 1, end - eq - 1);
  if (valueEnd) *valueEnd = end;
  return at;
}

int toInt(const std::string& text) {
  CKuString s(text.c_str());
  return s.ToInt();
}

}  // namespace

bool CGigeCameraBase::createImageFormatFeature(KORVA_FeatureId id, IKUFeature** out) {
  if (id == KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE)
    return buildFeature(
        {id, "image code option",
         {value(KORVA_VALUEID_PIXELFORMAT, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "actual used pixel format")}},
        out);
  if (id != KORVA_FEATUREID_CAMERA_IMAGEFORMAT) return featureWithoutCase(id);

  IKUFeature* feature = new IKUFeature(id, "camera format feature  with a  selection list of type");
  *out = feature;

  const Nodes nodes(mGenICamParser);
  std::optional<PixelFormats> pixelFormats;  // read once, after stage F (which reads no other node)
  bool cut = false;
  auto full = [&] {
    if (mImageFormats.size() < kMaxDescriptors) return false;
    if (!cut) {
      char line[96];
      std::snprintf(line, sizeof line, "Image format list cut at %d formats.\n", static_cast<int>(kMaxDescriptors));
      traceOutput(KORVA_TRACE_CAMERA_WARNING, line);
    }
    cut = true;
    return true;
  };

  if (nodes.has("Formats")) {
    // Descriptors from the description, under their entry's value.
    if (GenicamNodeMap* entries = nodes.entries("Formats")) {
      for (auto& e : *entries) {
        CGenicamNode* n = e.second.second;
        if (!n) continue;
        long key = 0;
        if (n->getValueInt(&key) != nullptr || key < INT_MIN || key > INT_MAX) continue;
        if (!mImageFormats.count(key) && full()) break;
        std::string description;
        n->getDescription(&description);
        CKuString text;
        if (!description.empty()) ok(text.AppendString(description.c_str()));
        mImageFormats[key] = text;
      }
    }
  } else {
    // Synthesised descriptors.
    pixelFormats.emplace(nodes);
    bool hasOn = false, hasOff = !nodes.has("HqMode");
    if (GenicamNodeMap* entries = nodes.entries("HqMode")) {
      for (auto& e : *entries) {
        if (!e.second.second) continue;
        std::string symbolic;
        e.second.second->getValueString(&symbolic);
        hasOn = hasOn || symbolic == "On";
        hasOff = hasOff || symbolic == "Off";
      }
    }
    int32_t maxBH = 1, maxBV = 1, maxDH = 1, maxDV = 1, curH = 1, curV = 1;
    bool binning = false, decimation = false;
    if (nodes.has("BinningHorizontal")) {
      CGenicamNode* n = nodes.node("BinningHorizontal");
      maxBH = maxOf(n);
      curH = currentOf(n, 1);
      binning = true;
    }
    if (nodes.has("BinningVertical")) {
      CGenicamNode* n = nodes.node("BinningVertical");
      maxBV = maxOf(n);
      curV = currentOf(n, 1);
      binning = true;
    }
    int32_t decH = 1, decV = 1;
    if (nodes.has("DecimationHorizontal")) {
      CGenicamNode* n = nodes.node("DecimationHorizontal");
      maxDH = maxOf(n);
      decH = currentOf(n, 1);
      decimation = true;
    }
    if (nodes.has("DecimationVertical")) {
      CGenicamNode* n = nodes.node("DecimationVertical");
      maxDV = maxOf(n);
      decV = currentOf(n, 1);
      decimation = true;
    }
    maxBH = loopBound(maxBH);
    maxBV = loopBound(maxBV);
    maxDH = loopBound(maxDH);
    maxDV = loopBound(maxDV);
    const bool tem = nodes.has("TripleExposureMode");
    const int32_t fullW = nodes.has("Width") ? sensorSize(maxOf(nodes.node("Width")), curH, decH) : 0;
    const int32_t fullH = nodes.has("Height") ? sensorSize(maxOf(nodes.node("Height")), curV, decV) : 0;

    // One descriptor per variant made (HQ first, then normal); false once the
    // map is full.
    enum Kind { Binning, Subsampling, TripleExposure };
    auto emit = [&](Kind kind, int32_t i, int32_t j) {
      for (int k = 1; k >= 0; --k) {
        if ((k == 1 && !hasOn) || (k == 0 && !hasOff)) continue;
        if (!pixelFormats->present) continue;  // nothing stored without pixel formats
        if (full()) return false;
        CKuString d;
        if (kind == Binning && i == 1 && j == 1)
          ok(d.Format("realName=Full Frame"));
        else if (kind == Binning)
          ok(d.Format("realName=Binning %dx%d", i, j));
        else if (kind == Subsampling)
          ok(d.Format("realName=Subsampling %dx%d", i, j));
        else
          ok(d.Format("realName=Triple Exposure"));
        ok(d.AppendString(k ? " HQ;" : ";"));
        ok(d.FormatAppend("Width=%d;Height=%d;", fullW / i, fullH / j));
        const std::string& formats = kind == Subsampling ? pixelFormats->all : pixelFormats->readable;
        if (!formats.empty()) ok(d.AppendString(formats.c_str()));
        if (kind == Binning) {
          ok(d.FormatAppend("BinningX=%d;BinningY=%d;", i, j));
          if (decimation) ok(d.AppendString("DecimationHorizontal=1;DecimationVertical=1;"));
        } else {
          if (binning) ok(d.AppendString("BinningX=1;BinningY=1;"));
          if (kind == Subsampling || decimation)
            ok(d.FormatAppend("DecimationHorizontal=%d;DecimationVertical=%d;HQMode=%d;\n", i, j, k));
        }
        if (hasOn) ok(d.FormatAppend("HQMode=%d;", k));
        if (kind == TripleExposure)
          ok(d.AppendString("TEM=1;\n"));
        else if (tem)
          ok(d.AppendString("TEM=0;"));
        mImageFormats[static_cast<long>(mImageFormats.size())] = d;
      }
      return true;
    };
    bool more = true;
    for (int32_t i = 1; more && i <= maxBH; ++i)
      for (int32_t j = 1; more && j <= maxBV; ++j) more = emit(Binning, i, j);
    for (int32_t i = 1; more && i <= maxDH; ++i)
      for (int32_t j = 1; more && j <= maxDV; ++j)
        if (i != 1 || j != 1) more = emit(Subsampling, i, j);
    if (more && tem) emit(TripleExposure, 1, 1);
  }

  // The host list.  The INDEX value goes to the feature first and every entry
  // is attached as it is made, so a failure frees the whole list with the
  // feature.
  const int count = static_cast<int>(mImageFormats.size());
  char maxText[16];
  std::snprintf(maxText, sizeof maxText, "%d", count);
  IKUValue* index =
      buildValue(value(KORVA_VALUEID_INDEX, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "list index in format list")
                     .setInt(0)
                     .bounds(Init::ofData("0"), Init::ofData(maxText), Init::ofData(count ? "1" : "0"),
                             Init::ofData("0")),
                 [&](IKUValue* v) { return feature->setValue(v); });

  if (!pixelFormats) pixelFormats.emplace(nodes);
  const std::map<std::string, int>& codes = pixelFormats->codes;
  const ValueRow entryRow = value(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST, "");
  IKUValue* lastEntry = nullptr;
  for (auto& f : mImageFormats) {
    const std::string d = f.second.GetString() ? f.second.GetString() : "";
    IKUValue* entry = buildValue(entryRow, [&](IKUValue* v) {
      return lastEntry ? lastEntry->setNext(v) : index->setParameterList(v);
    });
    lastEntry = entry;

    std::string val;
    const bool hasName = keyValue(d, "realName", 0, &val) != std::string::npos;
    const std::string name = hasName ? val : "Format0";
    auto number = [&](const char* key) { return keyValue(d, key, 0, &val) != std::string::npos ? toInt(val) : 0; };
    const int width = number("Width"), height = number("Height");
    const int offsetX = number("OffsetX"), offsetY = number("OffsetY");
    int s = 1;
    for (const char* key : {"BinningFactor", "BinningX", "DecimationHorizontal"})
      if (keyValue(d, key, 0, &val) != std::string::npos) s = toInt(val);
    const float scaleX = static_cast<float>(s);
    for (const char* key : {"BinningY", "DecimationVertical"})
      if (keyValue(d, key, 0, &val) != std::string::npos) s = toInt(val);
    const float scaleY = static_cast<float>(s);

    IKUValue* last = nullptr;
    auto chain = [&](const ValueRow& row) {
      last = buildValue(row, [&](IKUValue* v) { return last ? last->setNext(v) : entry->setListValue(v); });
      return last;
    };
    auto intRow = [](KORVA_ValueId vid, const char* n, int x) {
      return value(vid, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, n).setInt(x);
    };
    chain(intRow(KORVA_VALUEID_IDENTIFIER, "Identifier", static_cast<int>(f.first)));
    chain(text(KORVA_VALUEID_NAME, "name of format").setString(name.c_str()));
    chain(intRow(KORVA_VALUEID_SIZEX, "Size X", width));
    chain(intRow(KORVA_VALUEID_SIZEY, "Size Y", height));
    chain(intRow(KORVA_VALUEID_POSX, "Offset in x dircection relative to the format.", offsetX));
    chain(intRow(KORVA_VALUEID_POSY, "Offset in y dircection relative to the format.", offsetY));
    chain(value(KORVA_VALUEID_SCALEX, KORVA_TYPE_FLOAT, KORVA_VALUETYPE_SCALAR,
                "Scale factor in x direction relative to the format.")
              .setFloat(scaleX));
    chain(value(KORVA_VALUEID_SCALEY, KORVA_TYPE_FLOAT, KORVA_VALUETYPE_SCALAR,
                "Scale factor in y direction relative to the format.")
              .setFloat(scaleY));
    IKUValue* formatIndex = chain(intRow(KORVA_VALUEID_INDEX, "actual pixel format", 0));

    // L5: the pixel-format names, at most 32.
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (static_cast<int>(names.size()) < kMaxListPixelFormats) {
      std::size_t end = std::string::npos;
      std::size_t at = keyValue(d, "PixelFormat", pos, &val, &end);
      if (at == std::string::npos) break;
      names.push_back(val);
      pos = end != std::string::npos ? end : at + sizeof("PixelFormat") - 1;
    }
    IKUValue* lastFormat = nullptr;
    for (const std::string& pixelName : names) {
      IKUValue* pf = buildValue(entryRow, [&](IKUValue* v) {
        return lastFormat ? lastFormat->setNext(v) : formatIndex->setParameterList(v);
      });
      lastFormat = pf;
      auto code = codes.find(pixelName);
      IKUValue* lastValue = nullptr;
      auto chainPf = [&](const ValueRow& row) {
        lastValue =
            buildValue(row, [&](IKUValue* v) { return lastValue ? lastValue->setNext(v) : pf->setListValue(v); });
      };
      chainPf(intRow(KORVA_VALUEID_PIXELFORMAT, "Pixel Format", code == codes.end() ? 0 : code->second));
      chainPf(text(KORVA_VALUEID_NAME, "Name of color Code").setString(pixelName.c_str()));
      if (pixelName.find("Mono") == std::string::npos) mColorSensor = true;
      chainPf(intRow(KORVA_VALUEID_MINPACKETSIZE, "Minimum packet Size", 12));
      chainPf(intRow(KORVA_VALUEID_MAXPACKETSIZE, "Maximum packet Size", 16384));
      chainPf(value(KORVA_VALUEID_VALUE, KORVA_TYPE_DATA, KORVA_VALUETYPE_ARRAY, "array with not suported feature id's"));
    }
  }

  KORVA_FeatureState state = standardState();
  check(feature->setState(&state));
  return true;
}
