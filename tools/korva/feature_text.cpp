// Feature names and values as korva get and set read and print them.
#include "tools/korva/feature_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/korva_featureid_names.h"
#include "tools/korva/session.h"

namespace korvatool {
namespace {

// Prefix of every camera feature's enumerator name; parseFeatureName adds it to a bare name and
// accepts an id only when its name carries it.
const char kCameraPrefix[] = "KORVA_FEATUREID_CAMERA_";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares only the prefix's characters; sizeof counts the terminator, hence the minus one.
bool isCameraName(const char* name) { return std::strncmp(name, kCameraPrefix, sizeof kCameraPrefix - 1) == 0; }

// A 32-bit number: decimal with an optional sign (-2147483648 to 4294967295)
// or 0x and up to 8 hex digits; values above INT_MAX keep their bits.
bool parseInt(const std::string& t, int* out) {
  if (t.empty()) return false;
  // "0x" alone is not hex: it takes the decimal path, where strtoll stops at 'x' and the *end
  // check rejects it.
  const bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  const char* begin = t.c_str() + (hex ? 2 : 0);
  // Hex takes no sign and at most 8 digits (10 characters with 0x); without the isxdigit check
  // strtoll would accept "0x-1" or leading blanks.
  if (hex && (t.size() > 10 || !std::isxdigit(static_cast<unsigned char>(*begin)))) return false;
  // Decimal must start with a digit, or with a sign followed by more, so " 5", "-" and "+" fail
  // here.
  if (!hex && !(std::isdigit(static_cast<unsigned char>(t[0])) || ((t[0] == '-' || t[0] == '+') && t.size() > 1)))
    return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(begin, &end, hex ? 16 : 10);
  if (errno || *end != '\0' || v < -2147483648LL || v > 4294967295LL) return false;
  *out = static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v)));
  return true;
}

bool parseByte(const std::string& t, unsigned char* out) {
  int v = 0;
  // Any parseInt form counts, so "0x1F" gives 31; "-1" and "0xFFFFFFFF" both become -1 and are
  // refused.
  if (!parseInt(t, &v) || v < 0 || v > 255) return false;
  *out = static_cast<unsigned char>(v);
  return true;
}

bool parseFloat(const std::string& t, float* out) {
  // strtod would skip leading blanks, so they are refused here; it also accepts forms such as
  // "inf", "nan" and hex floats, which pass on. A text strtod reports as out of range (ERANGE)
  // fails.
  if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (*end != '\0' || errno == ERANGE) return false;
  *out = static_cast<float>(v);
  return true;
}

bool parseBool(const std::string& t, bool* out) {
  const std::string l = lower(t);
  if (l == "on" || l == "true" || l == "1") return *out = true, true;
  if (l == "off" || l == "false" || l == "0") return *out = false, true;
  return false;
}

// Every separator cuts, so the result always has at least one part: "" gives [""], "1:" gives
// ["1", ""], and such empty parts then fail their parser.
std::vector<std::string> split(const std::string& t, const char* separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = t.find_first_of(separators, start);
    parts.push_back(t.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Both array kinds are parsed and printed alike; isLarge only picks which setter and getter family
// serves the value.
bool isArray(IKUValue* v) {
  return v->getValueType() == KORVA_VALUETYPE_ARRAY || v->getValueType() == KORVA_VALUETYPE_LARGEARRAY;
}
bool isLarge(IKUValue* v) { return v->getValueType() == KORVA_VALUETYPE_LARGEARRAY; }

// The values in chain order, at most 1000 like print; walk matches field k to element k of this
// vector.
std::vector<IKUValue*> chain(IKUFeature* f) {
  std::vector<IKUValue*> out;
  for (IKUValue* v = firstValue(f); v && out.size() < 1000; v = nextValue(v)) out.push_back(v);
  return out;
}

// Parses (and with `store`, stores) one field into its value.
bool field(IKUValue* v, const std::string& t, bool store, std::string* why) {
  const KORVA_Type type = v->getType();
  if (isArray(v)) {
    if (type == KORVA_TYPE_BYTE) {
      std::vector<unsigned char> bytes;
      for (const std::string& e : split(t, ":.")) {
        unsigned char b = 0;
        if (!parseByte(e, &b)) return *why = "\"" + e + "\" is not a byte (0 to 255)", false;
        bytes.push_back(b);
      }
      if (store) {
        if (isLarge(v))
          v->setLargeArrayByte(bytes.data(), static_cast<int>(bytes.size()));
        else
          v->setArrayByte(bytes.data(), static_cast<int>(bytes.size()));
      }
      return true;
    }
    if (type == KORVA_TYPE_INT) {
      std::vector<int> ints;
      for (const std::string& e : split(t, ":")) {
        int i = 0;
        if (!parseInt(e, &i)) return *why = "\"" + e + "\" is not a 32-bit number", false;
        ints.push_back(i);
      }
      if (store) {
        if (isLarge(v))
          v->setLargeArrayInt(ints.data(), static_cast<int>(ints.size()));
        else
          v->setArrayInt(ints.data(), static_cast<int>(ints.size()));
      }
      return true;
    }
    if (type == KORVA_TYPE_BOOL) {
      std::vector<bool> bools;
      for (const std::string& e : split(t, ":")) {
        bool b = false;
        if (!parseBool(e, &b)) return *why = "\"" + e + "\" is not on/off/true/false/1/0", false;
        bools.push_back(b);
      }
      if (store) {
        // std::vector<bool> stores packed bits, not bools, so the values are copied into a plain
        // bool buffer for the setter.
        std::unique_ptr<bool[]> raw(new bool[bools.size()]);
        for (size_t i = 0; i < bools.size(); ++i) raw[i] = bools[i];
        v->setLargeArrayBool(raw.get(), static_cast<int>(bools.size()));
      }
      return true;
    }
    return *why = "this array cannot be set", false;
  }
  switch (type) {
    case KORVA_TYPE_BOOL: {
      bool b = false;
      if (!parseBool(t, &b)) return *why = "\"" + t + "\" is not on/off/true/false/1/0", false;
      if (store) v->setBool(b);
      return true;
    }
    case KORVA_TYPE_INT: {
      int i = 0;
      if (!parseInt(t, &i)) return *why = "\"" + t + "\" is not a 32-bit number", false;
      if (store) v->setInt(i);
      return true;
    }
    case KORVA_TYPE_FLOAT: {
      float f = 0.0f;
      if (!parseFloat(t, &f)) return *why = "\"" + t + "\" is not a number", false;
      if (store) v->setFloat(f);
      return true;
    }
    case KORVA_TYPE_STRING:
      // Any text is a valid string, so this case never fails.
      if (store) v->setString(t.c_str(), static_cast<int>(t.size()));
      return true;
    default:
      return *why = "this value cannot be set", false;
  }
}

// Walks the fields of VALUE over the chain; a string takes the rest.
bool walk(IKUFeature* f, const std::string& text, bool store, FieldError* error) {
  // With a chain int, string, "5,a,b" gives "5" to the int and the string takes "a,b" whole. With
  // two ints, "13," stores 13 and leaves the second; "1,2,3" fails at index 2 with the count 2.
  const std::vector<IKUValue*> values = chain(f);
  size_t start = 0;
  size_t index = 0;
  for (;; ++index) {
    if (index >= values.size()) {
      if (error) error->text = "more fields than the feature has values (" + std::to_string(values.size()) + ")";
      return false;
    }
    IKUValue* v = values[index];
    // A plain string takes the rest of VALUE, commas included, so values after it in the chain
    // never get a field.
    const bool rest = v->getType() == KORVA_TYPE_STRING && !isArray(v);
    size_t at = rest ? std::string::npos : text.find(',', start);
    const std::string t = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    // An empty field leaves the value as the refresh found it; an empty VALUE therefore passes
    // unchanged, but a chain with no values fails even then, since index 0 lies past its end.
    if (!t.empty()) {
      std::string why;
      if (!field(v, t, store, &why)) {
        if (error) error->text = "value " + std::to_string(index + 1) + " (" + valueName(v) + "): " + why;
        return false;
      }
    }
    if (at == std::string::npos) return true;
    start = at + 1;
  }
}

// Keeps the description on one line and free of the markers the value lines use: '=', '{' and '}'.
std::string sanitized(std::string s) {
  for (char& c : s) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == '=') c = ':';
    if (c == '{') c = '(';
    if (c == '}') c = ')';
  }
  return s;
}

}  // namespace

bool parseFeatureName(const std::string& text, KORVA_FeatureId* id) {
  if (text.empty()) return false;
  // A leading digit means an id: it must parse as a number and have a name with the camera prefix.
  // "+5" and "-5" take the name path and fail there.
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    int n = 0;
    if (!parseInt(text, &n)) return false;
    const char* name = korvaFeatureIdName(n);
    if (!name || !isCameraName(name)) return false;
    *id = static_cast<KORVA_FeatureId>(n);
    return true;
  }
  std::string want = upper(text);
  // "useinfoheader" becomes KORVA_FEATUREID_CAMERA_USEINFOHEADER; a text already carrying the
  // prefix, in any case, is kept. Only table entries named with the prefix can match.
  if (want.compare(0, sizeof kCameraPrefix - 1, kCameraPrefix) != 0) want = kCameraPrefix + want;
  for (const KORVA_FeatureIdName& entry : KORVA_FEATUREID_NAMES)
    if (want == entry.name) {
      *id = entry.id;
      return true;
    }
  return false;
}

const char* resultName(int code) {
  switch (code) {
    case KORVA_OK: return "KORVA_OK";
    case KORVA_ALREADY: return "KORVA_ALREADY";
    case KORVA_OPENED_NO_CONTROL: return "KORVA_OPENED_NO_CONTROL";
    case KORVA_FAILED: return "KORVA_FAILED";
    case KORVA_ERROR: return "KORVA_ERROR";
    case KORVA_INVALID_PARAMETER: return "KORVA_INVALID_PARAMETER";
    case KORVA_NOT_IMPLEMENTED: return "KORVA_NOT_IMPLEMENTED";
    case KORVA_INVALID_INDEX: return "KORVA_INVALID_INDEX";
    case KORVA_NOT_OPENED: return "KORVA_NOT_OPENED";
    case KORVA_BUSY: return "KORVA_BUSY";
    case KORVA_DEVICE_NOT_REACHABLE: return "KORVA_DEVICE_NOT_REACHABLE";
    case KORVA_CAMERA_NOT_CREATED: return "KORVA_CAMERA_NOT_CREATED";
    case KORVA_OPEN_FAILED: return "KORVA_OPEN_FAILED";
    case KORVA_CAMERA_RUNNING: return "KORVA_CAMERA_RUNNING";
    case KORVA_DEVICE_BUSY: return "KORVA_DEVICE_BUSY";
    case KORVA_NOT_SUPPORTED: return "KORVA_NOT_SUPPORTED";
    case KORVA_NOT_AVAILABLE: return "KORVA_NOT_AVAILABLE";
    case KORVA_WRITE_FAILED: return "KORVA_WRITE_FAILED";
    case KORVA_LOCKED: return "KORVA_LOCKED";
    case KORVA_READ_ONLY: return "KORVA_READ_ONLY";
    case KORVA_INVALID_SIZE: return "KORVA_INVALID_SIZE";
    default: return "UNKNOWN";
  }
}

std::string headLine(IKUFeature* feature) {
  KORVA_FeatureId id{};
  feature->getId(&id);
  // Zeroed, so a getDescription that writes nothing gives an empty description.
  char description[256] = {};
  feature->getDescription(description, sizeof description);
  // All four flags start clear, so a getState that sets none prints them as '-'.
  KORVA_FeatureState s{8, false, false, false, false};
  feature->getState(&s);
  const char* name = korvaFeatureIdName(static_cast<int>(id));
  std::string line = std::to_string(static_cast<int>(id)) + " " + (name ? name : "?") + " \"" +
                     sanitized(description) + "\" ";
  line += s.implemented ? "I " : "- ";
  line += s.available ? "A " : "- ";
  line += s.locked ? "L " : "- ";
  line += s.enabled ? "E" : "-";
  return line;
}

std::string valueSyntax(IKUValue* v) {
  if (!v) return "";
  const KORVA_Type type = v->getType();
  // The element count comes first; a negative count reads as none. The getter may lower got, and
  // each loop stops at the smaller of got and count.
  if (isArray(v)) {
    int count = 0;
    v->getArrayCount(&count);
    if (count < 0) count = 0;
    std::string out;
    if (type == KORVA_TYPE_BYTE) {
      std::vector<unsigned char> b(static_cast<size_t>(count));
      int got = count;
      if (isLarge(v))
        v->getLargeArrayByte(b.data(), &got);
      else
        v->getArrayByte(b.data(), &got);
      for (int i = 0; i < got && i < count; ++i) out += (i ? "." : "") + std::to_string(b[static_cast<size_t>(i)]);
    } else if (type == KORVA_TYPE_INT) {
      std::vector<int> a(static_cast<size_t>(count));
      int got = count;
      if (isLarge(v))
        v->getLargeArrayInt(a.data(), &got);
      else
        v->getArrayInt(a.data(), &got);
      for (int i = 0; i < got && i < count; ++i) out += (i ? ":" : "") + std::to_string(a[static_cast<size_t>(i)]);
    } else if (type == KORVA_TYPE_BOOL) {
      // One element more than count, so the buffer never has length zero.
      std::unique_ptr<bool[]> a(new bool[static_cast<size_t>(count) + 1]);
      int got = count;
      v->getLargeArrayBool(a.get(), &got);
      for (int i = 0; i < got && i < count; ++i) out += std::string(i ? ":" : "") + (a[static_cast<size_t>(i)] ? "on" : "off");
    }
    return out;
  }
  switch (type) {
    case KORVA_TYPE_BOOL: {
      bool b = false;
      v->getBool(&b);
      return b ? "on" : "off";
    }
    case KORVA_TYPE_INT: {
      int i = 0;
      v->getInt(&i);
      return std::to_string(i);
    }
    case KORVA_TYPE_FLOAT: {
      float f = 0.0f;
      v->getFloat(&f);
      char t[32];
      // %g shows at most six significant digits: 0.5 prints as "0.5", 1e-7 as "1e-07".
      std::snprintf(t, sizeof t, "%g", static_cast<double>(f));
      return t;
    }
    case KORVA_TYPE_STRING:
      return stringValue(v);
    default:
      return "";
  }
}

std::string valueLine(IKUValue* v) {
  std::string line = "  " + valueName(v) + " = " + valueSyntax(v);
  if (v->getType() == KORVA_TYPE_STRING) return line;
  std::string range;
  const struct {
    const char* word;
    IKUValue* sub;
  } subs[] = {{"min", v->getMin()}, {"max", v->getMax()}, {"next", v->getNextData()}, {"prev", v->getPrevData()}};
  for (const auto& s : subs)
    if (s.sub) range += std::string(range.empty() ? "" : ", ") + s.word + " " + valueSyntax(s.sub);
  if (!range.empty()) line += "  [" + range + "]";
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  // The selection list, when the value has a parameter list holding one; its ':' or '.' separators
  // become blanks, so "1:2:4" prints as "  {1 2 4}".
  if (v->getParameterList(&params) == KORVA_OK && params && params->getListValue(&list) == KORVA_OK && list) {
    std::string entries = valueSyntax(list);
    for (char& c : entries)
      if (c == ':' || c == '.') c = ' ';
    line += "  {" + entries + "}";
  }
  return line;
}

// The same walk as applyFields with store false: every field is parsed and nothing is written.
bool checkFields(IKUFeature* feature, const std::string& text, FieldError* error) {
  return walk(feature, text, false, error);
}

// The walk's result is not returned; runSet calls this only for a VALUE that checkFields accepted.
void applyFields(IKUFeature* feature, const std::string& text) { walk(feature, text, true, nullptr); }

}  // namespace korvatool
