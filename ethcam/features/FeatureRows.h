// A camera feature as one row: id, description, value rows and state.  The
// shape functions below make the value rows that recur across the feature
// groups; a row's modifiers give its initial value, range and list.  One
// builder turns a row into the host's feature objects.
//
// Example, a ranged int with its initial value and fixed bounds:
//
//   return buildFeature({id, "Packetsize in Bytes",
//                        {rangedInt("Packetsize in Bytes includeing all headers", "Byte")
//                             .setInt(size)
//                             .bounds(Init::ofInt(576), Init::ofInt(16383), Init::ofInt(size + 1),
//                                     Init::ofInt(size - 1))}},
//                       out);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"

namespace featurerows {

// What one setter call sets: an initial value, a range bound or a list's
// elements.  Setter None: nothing is set.
struct Init {
  enum Setter { None, Int, Bool, Float, String, Data, ArrayInt, ArrayByte, LargeArrayInt, LargeArrayByte };
  Setter setter = None;
  int i = 0;
  bool b = false;
  float f = 0.0f;
  std::string text;
  std::vector<int> ints;
  std::vector<unsigned char> bytes;

  static Init none() { return Init(); }
  static Init ofInt(int v);
  static Init ofBool(bool v);
  static Init ofFloat(float v);
  static Init ofString(const char* v);
  static Init ofData(const char* v);
  static Init ofArrayInt(std::vector<int> v);
  static Init ofArrayByte(std::vector<unsigned char> v);
  static Init ofLargeArrayInt(std::vector<int> v);
  static Init ofLargeArrayByte(std::vector<unsigned char> v);
};

// One value of a feature's chain.
struct ValueRow {
  KORVA_ValueId id = KORVA_VALUEID_VALUE;
  KORVA_Type type = KORVA_TYPE_INT;
  KORVA_ValueType kind = KORVA_VALUETYPE_SCALAR;
  const char* name = "";
  const char* unit = "";
  Init initial;
  // The four range sub-values are created together; each bound is set only
  // where it names a setter.
  bool range = false;
  Init min, max, next, prev;
  // A parameter list value (VALUE, parameter list, kind list) carrying the
  // list value.
  bool list = false;
  const char* paramName = "";
  KORVA_ValueId listId = KORVA_VALUEID_IDENTIFIER;
  KORVA_Type listType = KORVA_TYPE_INT;
  KORVA_ValueType listKind = KORVA_VALUETYPE_ARRAY;
  const char* listName = "";
  Init listElements;

  // Initial value through the named setter (replacing one given before).
  ValueRow& setInt(int v);
  ValueRow& setBool(bool v);
  ValueRow& setFloat(float v);
  ValueRow& setString(const char* v);
  ValueRow& setData(const char* v);
  ValueRow& setArrayInt(std::vector<int> v);
  ValueRow& setArrayByte(std::vector<unsigned char> v);
  ValueRow& setLargeArrayInt(std::vector<int> v);
  ValueRow& setLargeArrayByte(std::vector<unsigned char> v);
  ValueRow& noInitial();
  // The four range sub-values, created and left unset ...
  ValueRow& withRange();
  // ... or with the bounds given (Init::none() leaves one unset).
  ValueRow& bounds(Init minimum, Init maximum, Init nextData = Init(), Init prevData = Init());
  // A parameter list whose list value is an int array of that id and name.
  ValueRow& withList(KORVA_ValueId id, const char* name, const char* parameterListName = "");
  // The list value's elements, set at construction.
  ValueRow& listArray(std::vector<int> elements);
  // A list value of another type or kind than int array.
  ValueRow& listShape(KORVA_Type type, KORVA_ValueType kind);
};

// The standard state: size 8, implemented, available, not locked, enabled.
KORVA_FeatureState standardState();
// The standard state with enabled false.
KORVA_FeatureState disabledState();

struct FeatureRow {
  KORVA_FeatureId id;
  const char* description;
  std::vector<ValueRow> values;
  KORVA_FeatureState state = standardState();
};

// --- the recurring shapes ---

// Any value: id, type, kind, name and unit, nothing set.
ValueRow value(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* name, const char* unit = "");
// Switch: ONOFF bool, no initial (add setBool for one).
ValueRow switchValue(const char* name);
// Command: EXECUTE int with the initial 1 (override with setInt, setBool, noInitial).
ValueRow command(const char* name);
// Command of type bool: EXECUTE bool with the initial given.
ValueRow commandBool(const char* name, bool initial);
// Plain int: VALUE int with an initial value and no range.
ValueRow plainInt(const char* name, int initial, const char* unit = "");
// Ranged int: VALUE int with its four range sub-values, unset.
ValueRow rangedInt(const char* name, const char* unit = "");
// Ranged float: VALUE float with its four range sub-values, unset.
ValueRow rangedFloat(const char* name, const char* unit = "");
// Selector: an int of the given id carrying a parameter list whose list
// value (listId, int array, listName) holds the selectable entries; the
// entries stay empty unless listArray gives them.
ValueRow selector(KORVA_ValueId id, const char* name, KORVA_ValueId listId, const char* listName);
// Activation of an input signal (a line, a timer's trigger): an IDENTIFIER
// selector over the KORVA_Activation codes the camera offers.
FeatureRow activationRow(KORVA_FeatureId id);
// Text: a string value of the given id, no initial.
ValueRow text(KORVA_ValueId id, const char* name);
// Byte array: VALUE byte array, no initial.
ValueRow byteArray(const char* name);

// Builds the row's feature and stores it through out at once, before any
// value exists; then the values in chain order, each attached as soon as it
// exists; then the state.  Every host call's result and every range
// sub-value is checked: a failure throws (std::bad_alloc from memory or the
// text pair, HostRefused from a host call), with the feature left behind out
// for the caller's handler to delete.  Returns true.
bool buildFeature(const FeatureRow& row, IKUFeature** out);

// Builds one value row (initial value, range, list) as a value handed to
// attach at once, for trees whose shape a row list cannot give (nested
// lists).  attach's result is checked like every host call; a refused value
// is freed.  Failures throw as in buildFeature.
IKUValue* buildValue(const ValueRow& row, const std::function<int(IKUValue*)>& attach);

// A host call answered other than KORVA_OK, or a range sub-value is missing.
struct HostRefused : std::exception {
  const char* what() const noexcept override { return "host refused a feature call"; }
};
// Throws HostRefused unless result is KORVA_OK.
void check(int result);

}  // namespace featurerows
