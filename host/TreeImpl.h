// Inside of the host's feature and value objects, shared by their own files,
// the tree dump and the fault injection.  The plug-ins never see it.
#ifndef KORVA_HOST_TREEIMPL_H
#define KORVA_HOST_TREEIMPL_H

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "host/ikubasicapi.h"

struct IKUFeature::Impl {
  KORVA_FeatureId id;
  std::string description;
  IKUValue* value = nullptr;
  IKUFeature* next = nullptr;
  IKUFeature* sub = nullptr;
  // Until the plug-in sets a state, a feature reads as implemented,
  // available, unlocked and enabled.
  KORVA_FeatureState state{sizeof(KORVA_FeatureState), true, true, false, true};
};

struct IKUValue::Impl {
  KORVA_ValueId id;
  KORVA_Type type;
  KORVA_ValueType kind;
  std::string name;
  std::string unit;

  // The scalar element, kept in all three representations so that a setter
  // of another type than the value's still gives a sensible getter result.
  int intValue = 0;
  bool boolValue = false;
  float floatValue = 0.0f;

  std::vector<int> ints;             // ArrayInt and LargeArrayInt
  std::vector<unsigned char> bytes;  // ArrayByte and LargeArrayByte
  std::vector<unsigned char> bools;  // LargeArrayBool, one byte per element
  std::string text;                  // String and Data

  // The setter that last set the value successfully ("setInt", ...), null
  // while it was never set.
  const char* setter = nullptr;

  IKUValue* next = nullptr;
  IKUValue* parameterList = nullptr;
  IKUValue* listValue = nullptr;

  std::unique_ptr<IKUValue> minimum;
  std::unique_ptr<IKUValue> maximum;
  std::unique_ptr<IKUValue> nextData;
  std::unique_ptr<IKUValue> prevData;
};

namespace korvahost {

// The host's own files reach an object's inside through its one field: both
// classes are standard-layout handles of one pointer, so the object and
// that field share their address.
static_assert(std::is_standard_layout<IKUFeature>::value && sizeof(IKUFeature) == sizeof(void*),
              "IKUFeature is a handle of one pointer");
static_assert(std::is_standard_layout<IKUValue>::value && sizeof(IKUValue) == sizeof(void*),
              "IKUValue is a handle of one pointer");
inline IKUFeature::Impl* featureImpl(IKUFeature* f) { return *reinterpret_cast<IKUFeature::Impl**>(f); }
inline IKUValue::Impl* valueImpl(IKUValue* v) { return *reinterpret_cast<IKUValue::Impl**>(v); }

// Kinds of host calls the fault injection can make fail.
enum FaultKind : unsigned {
  kFaultCreate = 1u,  // createMin, createMax, createNextData, createPrevData
  kFaultSet = 2u,     // the value setters
  kFaultAttach = 4u,  // setValue, setNext, setParameterList, setListValue, setState
  kFaultGet = 8u,     // the value getters of scalars, texts and arrays
};

// Called first by the feature and value constructors: throws std::bad_alloc
// when this is the armed construction.
void faultOnConstruction();
// Called first by a host call of the kind: true when this call must answer
// KORVA_ERROR and do nothing.
bool faultOnCall(FaultKind kind);
// Called first by a value getter: true with the result it must answer when
// this is the armed getter; the getter then leaves its out value alone.
bool faultOnGet(int* result);

}  // namespace korvahost

#endif  // KORVA_HOST_TREEIMPL_H
