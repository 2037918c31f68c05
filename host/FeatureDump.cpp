// Text dump of a feature tree as it stands: features, their value chains,
// ranges, parameter lists and list values, with the setter that last set
// each value.  Reads the objects directly and refreshes nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "host/TreeImpl.h"
#include "host/korva_featureid_names.h"
#include "host/korvahost.h"

namespace {

// Returns null for an id not listed here, so that named() prints the id's number instead; typeName
// and kindName below work the same way.
const char* valueIdName(KORVA_ValueId id) {
  switch (id) {
    case KORVA_VALUEID_VALUE: return "VALUE";
    case KORVA_VALUEID_NAME: return "NAME";
    case KORVA_VALUEID_ONOFF: return "ONOFF";
    case KORVA_VALUEID_TOP: return "TOP";
    case KORVA_VALUEID_LEFT: return "LEFT";
    case KORVA_VALUEID_RIGHT: return "RIGHT";
    case KORVA_VALUEID_BOTTOM: return "BOTTOM";
    case KORVA_VALUEID_POSX: return "POSX";
    case KORVA_VALUEID_POSY: return "POSY";
    case KORVA_VALUEID_SIZEX: return "SIZEX";
    case KORVA_VALUEID_SIZEY: return "SIZEY";
    case KORVA_VALUEID_WIDTH: return "WIDTH";
    case KORVA_VALUEID_HEIGHT: return "HEIGHT";
    case KORVA_VALUEID_INDEX: return "INDEX";
    case KORVA_VALUEID_IDENTIFIER: return "IDENTIFIER";
    case KORVA_VALUEID_SELECTION: return "SELECTION";
    case KORVA_VALUEID_EXECUTE: return "EXECUTE";
    case KORVA_VALUEID_RED: return "RED";
    case KORVA_VALUEID_GREEN: return "GREEN";
    case KORVA_VALUEID_BLUE: return "BLUE";
    case KORVA_VALUEID_SCALEX: return "SCALEX";
    case KORVA_VALUEID_SCALEY: return "SCALEY";
    case KORVA_VALUEID_MINPACKETSIZE: return "MINPACKETSIZE";
    case KORVA_VALUEID_MAXPACKETSIZE: return "MAXPACKETSIZE";
    case KORVA_VALUEID_PIXELFORMAT: return "PIXELFORMAT";
    case KORVA_VALUEID_NUMBER: return "NUMBER";
  }
  return nullptr;
}

const char* typeName(KORVA_Type type) {
  switch (type) {
    case KORVA_TYPE_BOOL: return "bool";
    case KORVA_TYPE_INT: return "int";
    case KORVA_TYPE_FLOAT: return "float";
    case KORVA_TYPE_STRING: return "string";
    case KORVA_TYPE_BYTE: return "byte";
    case KORVA_TYPE_DATA: return "data";
    case KORVA_TYPE_PARAMETERLIST: return "parameterlist";
  }
  return nullptr;
}

const char* kindName(KORVA_ValueType kind) {
  switch (kind) {
    case KORVA_VALUETYPE_SCALAR: return "scalar";
    case KORVA_VALUETYPE_LIST: return "list";
    case KORVA_VALUETYPE_ARRAY: return "array";
    case KORVA_VALUETYPE_LARGEARRAY: return "largearray";
  }
  return nullptr;
}

// A known name, or the number.
std::string named(const char* name, int number) { return name ? name : std::to_string(number); }

// Text in double quotes; quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  // The byte is read as unsigned, so only bytes below 0x20 and 0x7F are escaped, as two hex digits
  // (a tab becomes \x09), while bytes from 0x80 up are copied unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Each element goes through long long, so byte values print as numbers rather than characters and
// bools print as 1 or 0, e.g. {true, false} gives "[1, 0]".
template <typename T>
std::string list(const std::vector<T>& elements) {
  std::string out = "[";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<long long>(elements[i]));
  }
  return out + "]";
}

std::string floatText(float f) {
  char buf[48];
  // %g keeps six significant digits: 0.1f prints as "0.1", 1234567.0f as "1.23457e+06".
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
  return buf;
}

// What the setter that last set the value stored, in that setter's terms.
std::string content(const IKUValue::Impl& v) {
  // The setter is matched by its name, and only the field that setter fills is shown, e.g. setInt
  // with 5 gives "setInt 5"; a setter name not listed here yields just the name and a trailing
  // space.
  if (!v.setter) return "unset";
  std::string setter = v.setter;
  std::string out = setter + " ";
  if (setter == "setInt") return out + std::to_string(v.intValue);
  if (setter == "setBool") return out + (v.boolValue ? "true" : "false");
  if (setter == "setFloat") return out + floatText(v.floatValue);
  if (setter == "setString" || setter == "setData") return out + quoted(v.text);
  if (setter == "setArrayInt" || setter == "setLargeArrayInt") return out + list(v.ints);
  if (setter == "setArrayByte" || setter == "setLargeArrayByte") return out + list(v.bytes);
  if (setter == "setLargeArrayBool") return out + list(v.bools);
  return out;
}

std::string valueLine(IKUValue* value) {
  const IKUValue::Impl& v = *korvahost::valueImpl(value);
  // Fields in order: value id, type, kind, quoted name, quoted unit, then the stored content.
  return named(valueIdName(v.id), v.id) + " " + named(typeName(v.type), v.type) + " " +
         named(kindName(v.kind), v.kind) + " " + quoted(v.name) + " " + quoted(v.unit) + " " + content(v);
}

class Dumper {
 public:
  std::string out;

  // With followNext false only f itself is printed at this level, but its sub tree is still
  // printed whole, because the recursive call always passes true; each depth step indents two
  // spaces.
  void feature(IKUFeature* f, int depth, bool followNext) {
    // Next links walked iteratively, sub trees through recursion.
    for (; f; f = followNext ? korvahost::featureImpl(f)->next : nullptr) {
      const IKUFeature::Impl& impl = *korvahost::featureImpl(f);
      const KORVA_FeatureState& s = impl.state;
      indent(depth);
      // The feature id appears twice, as a number and then as its name (or the number again when
      // no name is known), followed by the state's size field and a +/- mark for each flag.
      out += std::to_string(static_cast<int>(impl.id)) + " " + named(korvaFeatureIdName(impl.id), impl.id) + " " +
             quoted(impl.description) + " state " + std::to_string(s.size) + (s.implemented ? " +" : " -") +
             "implemented" + (s.available ? " +" : " -") + "available" + (s.locked ? " +" : " -") + "locked" +
             (s.enabled ? " +" : " -") + "enabled\n";
      // Values of the feature come before its sub features, one level deeper and without a role.
      chain(impl.value, depth + 1, "");
      if (impl.sub) feature(impl.sub, depth + 1, true);
    }
  }

  // A value chain: each value, then what hangs below it.
  void chain(IKUValue* v, int depth, const char* firstRole) {
    const char* role = firstRole;
    for (; v; v = korvahost::valueImpl(v)->next) {
      // Only the first value of the chain carries firstRole; the rest print without a role.
      line(v, depth, role);
      role = "";
      const IKUValue::Impl& impl = *korvahost::valueImpl(v);
      const struct {
        const char* role;
        IKUValue* sub;
      } ranges[] = {{"min", impl.minimum.get()},
                    {"max", impl.maximum.get()},
                    {"next", impl.nextData.get()},
                    {"prev", impl.prevData.get()}};
      // Range and neighbour values get a single line each, one level deeper, without their own
      // chains, ranges or lists.
      for (const auto& r : ranges)
        if (r.sub) line(r.sub, depth + 1, r.role);
      if (impl.parameterList) {
        // The parameter list is printed after the ranges of the value that holds it.
        chainWithList(impl.parameterList, depth + 1);
      }
    }
  }

  // A parameter list value and the values chained to it, each with its list
  // value (and that value's chain) below it.
  void chainWithList(IKUValue* params, int depth) {
    const char* role = "params";
    for (IKUValue* v = params; v; v = korvahost::valueImpl(v)->next) {
      // Only the first parameter value is marked "params".
      line(v, depth, role);
      role = "";
      const IKUValue::Impl& impl = *korvahost::valueImpl(v);
      // The list value goes through chain(), so its ranges and any parameter lists below it are
      // printed too.
      if (impl.listValue) chain(impl.listValue, depth + 1, "list");
      if (impl.parameterList) chainWithList(impl.parameterList, depth + 1);
    }
  }

 private:
  void indent(int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }
  void line(IKUValue* v, int depth, const char* role) {
    indent(depth);
    // An empty role adds no prefix, so the line begins with the value id.
    if (*role) out += std::string(role) + " ";
    out += valueLine(v) + "\n";
  }
};

}  // namespace

namespace korvahost {

// Prints root and every feature reached from it through next and sub links.
std::string FeatureDump::tree(IKUFeature* root) {
  Dumper d;
  d.feature(root, 0, true);
  return d.out;
}

// Prints only this feature at the top level, not the features that follow it.
std::string FeatureDump::feature(IKUFeature* feature) {
  Dumper d;
  d.feature(feature, 0, false);
  return d.out;
}

// Null gives an empty string rather than a line.
std::string FeatureDump::value(IKUValue* value) { return value ? valueLine(value) : std::string(); }

// Null both for a null value and for a value no setter has set yet.
const char* FeatureDump::setter(IKUValue* value) { return value ? valueImpl(value)->setter : nullptr; }

}  // namespace korvahost
