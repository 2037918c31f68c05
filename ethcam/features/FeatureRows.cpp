// Feature rows: the shape functions and the one builder of a row.
#include "ethcam/features/FeatureRows.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "framework/CKuString.h"

namespace featurerows {

// Each factory sets the setter tag and only the payload field that tag reads. The other fields
// keep their defaults, and apply ignores them.
Init Init::ofInt(int v) {
  Init x;
  x.setter = Int;
  x.i = v;
  return x;
}
Init Init::ofBool(bool v) {
  Init x;
  x.setter = Bool;
  x.b = v;
  return x;
}
Init Init::ofFloat(float v) {
  Init x;
  x.setter = Float;
  x.f = v;
  return x;
}
// A null text becomes the empty text, so apply always has a string to write.
Init Init::ofString(const char* v) {
  Init x;
  x.setter = String;
  x.text = v ? v : "";
  return x;
}
// As with ofString, null becomes the empty text, but apply writes it with setData instead of
// setString.
Init Init::ofData(const char* v) {
  Init x;
  x.setter = Data;
  x.text = v ? v : "";
  return x;
}
Init Init::ofArrayInt(std::vector<int> v) {
  Init x;
  x.setter = ArrayInt;
  x.ints = std::move(v);
  return x;
}
Init Init::ofArrayByte(std::vector<unsigned char> v) {
  Init x;
  x.setter = ArrayByte;
  x.bytes = std::move(v);
  return x;
}
Init Init::ofLargeArrayInt(std::vector<int> v) {
  Init x;
  x.setter = LargeArrayInt;
  x.ints = std::move(v);
  return x;
}
Init Init::ofLargeArrayByte(std::vector<unsigned char> v) {
  Init x;
  x.setter = LargeArrayByte;
  x.bytes = std::move(v);
  return x;
}

// Each setter replaces the single initial value and returns the row so that calls can be chained.
// The last setter called wins.
ValueRow& ValueRow::setInt(int v) {
  initial = Init::ofInt(v);
  return *this;
}
ValueRow& ValueRow::setBool(bool v) {
  initial = Init::ofBool(v);
  return *this;
}
ValueRow& ValueRow::setFloat(float v) {
  initial = Init::ofFloat(v);
  return *this;
}
ValueRow& ValueRow::setString(const char* v) {
  initial = Init::ofString(v);
  return *this;
}
ValueRow& ValueRow::setData(const char* v) {
  initial = Init::ofData(v);
  return *this;
}
ValueRow& ValueRow::setArrayInt(std::vector<int> v) {
  initial = Init::ofArrayInt(std::move(v));
  return *this;
}
ValueRow& ValueRow::setArrayByte(std::vector<unsigned char> v) {
  initial = Init::ofArrayByte(std::move(v));
  return *this;
}
ValueRow& ValueRow::setLargeArrayInt(std::vector<int> v) {
  initial = Init::ofLargeArrayInt(std::move(v));
  return *this;
}
ValueRow& ValueRow::setLargeArrayByte(std::vector<unsigned char> v) {
  initial = Init::ofLargeArrayByte(std::move(v));
  return *this;
}
// Resets the initial value to a default-constructed Init.
ValueRow& ValueRow::noInitial() {
  initial = Init();
  return *this;
}
// Marks the row as ranged without giving bounds. The min, max, next and prev values are still
// created, each given whatever the row's default Init applies.
ValueRow& ValueRow::withRange() {
  range = true;
  return *this;
}
// Sets the range flag together with the four bound values, which apply writes into the created
// range values in the order min, max, next, prev.
ValueRow& ValueRow::bounds(Init minimum, Init maximum, Init nextData, Init prevData) {
  range = true;
  min = std::move(minimum);
  max = std::move(maximum);
  next = std::move(nextData);
  prev = std::move(prevData);
  return *this;
}
// Requests the parameter-list and list-value pair under this value. The list's type and shape come
// from listShape or from the row's defaults.
ValueRow& ValueRow::withList(KORVA_ValueId id, const char* name, const char* parameterListName) {
  list = true;
  listId = id;
  listName = name;
  paramName = parameterListName;
  return *this;
}
ValueRow& ValueRow::listArray(std::vector<int> elements) {
  listElements = Init::ofArrayInt(std::move(elements));
  return *this;
}
ValueRow& ValueRow::listShape(KORVA_Type t, KORVA_ValueType k) {
  listType = t;
  listKind = k;
  return *this;
}

// The enabled and disabled states differ only in their last field.
KORVA_FeatureState standardState() { return KORVA_FeatureState{8, true, true, false, true}; }
KORVA_FeatureState disabledState() { return KORVA_FeatureState{8, true, true, false, false}; }

ValueRow value(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* name, const char* unit) {
  ValueRow v;
  v.id = id;
  v.type = type;
  v.kind = kind;
  v.name = name;
  v.unit = unit;
  return v;
}
ValueRow switchValue(const char* name) {
  return value(KORVA_VALUEID_ONOFF, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, name);
}
ValueRow command(const char* name) {
  // The command starts with the value 1.
  return value(KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name).setInt(1);
}
ValueRow commandBool(const char* name, bool initial) {
  return value(KORVA_VALUEID_EXECUTE, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, name).setBool(initial);
}
ValueRow plainInt(const char* name, int initial, const char* unit) {
  return value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name, unit).setInt(initial);
}
// A ranged int uses the VALUE id and has no initial value of its own.
ValueRow rangedInt(const char* name, const char* unit) {
  return value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name, unit).withRange();
}
ValueRow rangedFloat(const char* name, const char* unit) {
  return value(KORVA_VALUEID_VALUE, KORVA_TYPE_FLOAT, KORVA_VALUETYPE_SCALAR, name, unit).withRange();
}
// The selector's list is attached with an empty parameter-list name unless withList is given a
// third argument elsewhere.
ValueRow selector(KORVA_ValueId id, const char* name, KORVA_ValueId listId, const char* listName) {
  return value(id, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name).withList(listId, listName);
}
ValueRow text(KORVA_ValueId id, const char* name) {
  return value(id, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, name);
}
ValueRow byteArray(const char* name) {
  return value(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, name);
}

// Turns any result other than KORVA_OK into a HostRefused exception, so that each builder step
// either succeeds or stops the build.
void check(int result) {
  if (result != KORVA_OK) throw HostRefused();
}

namespace {

// The construction's text pair: a value's name and unit pass through it.  An
// assignment that could not take its text leaves the old one in place
// (which would name a value after the one before): that is out of memory.
class TextPair {
 public:
  // Sets the name before the unit. A null text becomes empty, and a text that could not be stored
  // throws bad_alloc instead of leaving the previous value's text.
  void assign(const char* name, const char* unit) {
    take(mName, name);
    take(mUnit, unit);
  }
  const char* name() const { return mName.GetString(); }
  const char* unit() const { return mUnit.GetString(); }

 private:
  static void take(CKuString& s, const char* text) {
    if (!text) text = "";
    s = text;
    const char* now = s.GetString();
    // A null result from GetString is compared as the empty text, so assigning an empty name does
    // not throw.
    if (std::strcmp(now ? now : "", text) != 0) throw std::bad_alloc();
  }
  CKuString mName, mUnit;
};

// Writes one initial value. None writes nothing, and every other tag sends the host's result
// through check.
void apply(IKUValue* v, const Init& init) {
  switch (init.setter) {
    case Init::None:
      return;
    case Init::Int:
      check(v->setInt(init.i));
      return;
    case Init::Bool:
      check(v->setBool(init.b));
      return;
    case Init::Float:
      check(v->setFloat(init.f));
      return;
    case Init::String:
      check(v->setString(init.text.c_str(), static_cast<int>(init.text.size())));
      return;
    case Init::Data:
      check(v->setData(CKuString(init.text.c_str())));
      return;
    case Init::ArrayInt:
      check(v->setArrayInt(init.ints.data(), static_cast<int>(init.ints.size())));
      return;
    case Init::ArrayByte:
      check(v->setArrayByte(init.bytes.data(), static_cast<int>(init.bytes.size())));
      return;
    case Init::LargeArrayInt:
      check(v->setLargeArrayInt(init.ints.data(), static_cast<int>(init.ints.size())));
      return;
    case Init::LargeArrayByte:
      check(v->setLargeArrayByte(init.bytes.data(), static_cast<int>(init.bytes.size())));
      return;
  }
}

// A new value attached through attach(value) at once; freed when the
// attachment is refused.
template <typename Attach>
IKUValue* attached(TextPair& pair, KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* name,
                   const char* unit, Attach attach) {
  pair.assign(name, unit);
  // The unique_ptr owns the value until attach succeeds. If check throws, the value is freed here
  // and is never reachable from the tree.
  std::unique_ptr<IKUValue> fresh(new IKUValue(id, type, kind, pair.name(), pair.unit()));
  check(attach(fresh.get()));
  // After a successful attach, ownership passes to whatever the value was attached to.
  return fresh.release();
}

void rangeBound(IKUValue* sub, const Init& init) {
  // A range value that the host did not create is treated as a refusal.
  if (!sub) throw HostRefused();
  apply(sub, init);
}

}  // namespace

namespace {

// One value row: the value attached through attach at once, its initial
// value, range and list.
IKUValue* buildValueWith(TextPair& pair, const ValueRow& r, const std::function<int(IKUValue*)>& attach) {
  // The value is attached before its initial value, range and list are set, so a later failure
  // leaves it in the tree that the caller frees.
  IKUValue* v = attached(pair, r.id, r.type, r.kind, r.name, r.unit, attach);
  apply(v, r.initial);
  if (r.range) {
    // All four range values are created before any bound is written.
    check(v->createMin());
    check(v->createMax());
    check(v->createNextData());
    check(v->createPrevData());
    rangeBound(v->getMin(), r.min);
    rangeBound(v->getMax(), r.max);
    rangeBound(v->getNextData(), r.next);
    rangeBound(v->getPrevData(), r.prev);
  }
  if (r.list) {
    // The parameter list hangs off v and the list value hangs off the parameter list. Each one is
    // attached as soon as it is built.
    IKUValue* params = attached(pair, KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST,
                                r.paramName, "", [&](IKUValue* fresh) { return v->setParameterList(fresh); });
    IKUValue* list = attached(pair, r.listId, r.listType, r.listKind, r.listName, "",
                              [&](IKUValue* fresh) { return params->setListValue(fresh); });
    apply(list, r.listElements);
  }
  return v;
}

}  // namespace

bool buildFeature(const FeatureRow& row, IKUFeature** out) {
  // *out is set before any value is built, so after a throw the caller holds the partial feature
  // to free. The function either returns true or throws.
  IKUFeature* feature = new IKUFeature(row.id, row.description);
  *out = feature;
  TextPair pair;
  IKUValue* last = nullptr;
  for (const ValueRow& r : row.values)
    last = buildValueWith(pair, r, [&](IKUValue* fresh) { return last ? last->setNext(fresh) : feature->setValue(fresh); });
  // The state is copied because setState takes a non-const pointer.
  KORVA_FeatureState state = row.state;
  check(feature->setState(&state));
  return true;
}

// Builds one value row with a fresh text pair and attaches it through attach.
IKUValue* buildValue(const ValueRow& row, const std::function<int(IKUValue*)>& attach) {
  TextPair pair;
  return buildValueWith(pair, row, attach);
}

// A one-value row: the line activation selector with its list of supported activation identifiers.
FeatureRow activationRow(KORVA_FeatureId id) {
  return {id,
          "Set the activation state of an input line. See definition of KORVA_Activation.",
          {selector(KORVA_VALUEID_IDENTIFIER, "Line activation.", KORVA_VALUEID_IDENTIFIER,
                    "Array with supported line activation identifiers for current selected input line.")}};
}

}  // namespace featurerows
