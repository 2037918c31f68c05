// The host library's base class of plug-in objects and its feature-tree
// classes, as the plug-ins see them.
//
// IKUFeature and IKUValue are handles of one pointer: the plug-in creates them
// with new and deletes them itself.  Deleting a feature deletes neither its
// value chain nor its next or sub feature, and deleting a value deletes neither
// its next value, its parameter list nor its list value: the plug-in's own tree
// deletion walks those.  The four range sub-values (min, max, next, prev)
// belong to their value and go with it.
//
// Getters return KORVA_OK (1) on success.  Array and string getters take the
// caller's capacity and never write past it; when the value does not fit they
// deliver what fits and answer KORVA_INVALID_SIZE.
#ifndef KORVA_HOST_IKUBASICAPI_H
#define KORVA_HOST_IKUBASICAPI_H

#include "host/korva_types.h"

class CKuString;
class IKUFeature;
class IKUValue;

class KORVA_HOST_API IKUValue {
 public:
  IKUValue(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* description,
           const char* unit);
  ~IKUValue();
  IKUValue(const IKUValue&) = delete;
  IKUValue& operator=(const IKUValue&) = delete;

  // Chain of values of one feature.  getNext answers 1 and the next value when
  // there is one, else KORVA_FAILED and null.
  int setNext(IKUValue* next);
  int getNext(IKUValue** next);

  // A selection value carries a parameter list value, which carries the list
  // value holding the selectable entries.
  int setParameterList(IKUValue* list);
  int getParameterList(IKUValue** list);
  int setListValue(IKUValue* value);
  int getListValue(IKUValue** value);

  // Range sub-values; created empty with this value's id, type and kind.
  // The getters answer null until the matching create ran.
  int createMin();
  int createMax();
  int createNextData();
  int createPrevData();
  IKUValue* getMin();
  IKUValue* getMax();
  IKUValue* getNextData();
  IKUValue* getPrevData();

  // Scalars.  The three share one element: a setter of another type than the
  // value's converts (bool as 0/1, float truncated toward zero for int).
  int setInt(int value);
  int getInt(int* value);
  int setBool(bool value);
  int getBool(bool* value);
  int setFloat(float value);
  int getFloat(float* value);

  // Arrays: set copies count elements; get takes the capacity in elements in
  // *count and writes the number delivered there.
  int setArrayInt(const int* values, int count);
  int getArrayInt(int* values, int* count);
  int setArrayByte(const unsigned char* values, int count);
  int getArrayByte(unsigned char* values, int* count);
  int setLargeArrayInt(const int* values, int count);
  int getLargeArrayInt(int* values, int* count);
  int setLargeArrayBool(const bool* values, int count);
  int getLargeArrayBool(bool* values, int* count);
  int setLargeArrayByte(const unsigned char* values, int count);
  int getLargeArrayByte(unsigned char* values, int* count);
  // Number of elements the value's array holds now.
  int getArrayCount(int* count);

  // Text: setString takes the length without NUL; getStringLength answers the
  // length with NUL; getString writes the text with its NUL into a buffer of
  // size bytes (cut to size - 1 characters and KORVA_INVALID_SIZE when longer).
  int setString(const char* text, int length);
  int getStringLength(int* length);
  int getString(char* buffer, int size);
  // Sets the text from a string block shared by the plug-in; the text is
  // copied, the block is not kept.
  int setData(CKuString text);

  // Id, type, kind, name and unit; info->size must be preset to 308.
  int getInfo(KORVA_ValueInfo* info);
  KORVA_ValueId getId() const;
  KORVA_Type getType() const;
  KORVA_ValueType getValueType() const;

  struct Impl;

 private:
  Impl* mImpl;
};

class KORVA_HOST_API IKUFeature {
 public:
  IKUFeature(KORVA_FeatureId id, const char* description);
  ~IKUFeature();
  IKUFeature(const IKUFeature&) = delete;
  IKUFeature& operator=(const IKUFeature&) = delete;

  int setValue(IKUValue* first);
  int getValue(IKUValue** first);
  int setNext(IKUFeature* next);
  int getNext(IKUFeature** next);   // null and KORVA_FAILED at the end of the chain
  int setSub(IKUFeature* sub);
  int getSub(IKUFeature** sub);     // null and KORVA_FAILED without sub feature
  int getId(KORVA_FeatureId* id);
  // Description text into a buffer of size bytes (NUL included, cut to fit).
  int getDescription(char* buffer, int size);
  // Adds the number of features in this feature's tree to count: itself, its
  // sub tree and everything after it in the next chain.
  int countElements(int& count);
  // The record is copied; state->size must be 8.
  int setState(KORVA_FeatureState* state);
  int getState(KORVA_FeatureState* state);

  struct Impl;

 private:
  Impl* mImpl;
};

// Base of the system, camera and image objects.  Its part of an object is the
// table of virtual operations and one host field.  The five virtual operations
// are implemented by the plug-in objects and are the first slots after the two
// destructors of every derived interface.
class KORVA_HOST_API IKUBasicAPI {
 public:
  IKUBasicAPI();
  virtual ~IKUBasicAPI();
  IKUBasicAPI(const IKUBasicAPI&) = delete;
  IKUBasicAPI& operator=(const IKUBasicAPI&) = delete;

  virtual int process_feature(IKUFeature* feature) = 0;
  virtual bool refresh_feature(IKUFeature* feature, void* context) = 0;
  virtual bool validate_feature(IKUFeature* feature) = 0;
  virtual bool isFeatureImplemented(KORVA_FeatureId id) = 0;
  virtual int enable_logging(bool enable) = 0;

  // Host operations called on the object.
  // One trace line; the host adds nothing to the text.
  int traceOutput(int level, const char* text);
  // The feature of that id in the object's tree, searched through the next
  // and sub links; null and KORVA_FAILED when there is none.
  int getFeature(KORVA_FeatureId id, IKUFeature** feature);
  // The plug-in hands over its finished tree: the count first, then the root.
  // The plug-in keeps owning the tree.
  int setFeatureCount(int count);
  int getFeatureCount(int* count);
  int setRootFeature(IKUFeature* root);
  int getRootFeature(IKUFeature** root);
  // The plug-in changed the feature's on/off state: the host records the
  // enabled flag in the feature's state.
  int update_featurestate_enable(IKUFeature* feature, bool enabled);

  struct HostData;

 private:
  HostData* mHost;
};

#endif  // KORVA_HOST_IKUBASICAPI_H
