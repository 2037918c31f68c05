// IKUValue: one typed value of a host feature.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/HostLink.h"
#include "host/TreeImpl.h"



namespace {

// Copies text into a fixed field, cut to fit and always NUL-terminated.
void copyField(char* field, std::size_t size, const std::string& text) {
  // Requires a size of at least 1, which every caller ensures. Example: text "abcdef" into size 4
  // gives n = 3 and the field "abc" with its NUL.
  std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The array setters: the fault check first, the setter remembered on success.
int recordSet(IKUValue::Impl& impl, const char* setter, int result) {
  // On a failed set the recorded setter stays, so it still names the last successful set.
  if (result == KORVA_OK) impl.setter = setter;
  return result;
}

template <typename T>
int setElements(std::vector<T>& store, const T* values, int count) {
  // The fault check comes before the argument checks, so an armed fault answers KORVA_ERROR even
  // for invalid arguments. Count 0 with null values empties the store.
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  if (count < 0 || (values == nullptr && count > 0)) return KORVA_INVALID_PARAMETER;
  try {
    store.assign(values, values + count);
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}

// The caller's *count is the capacity of values in elements; never written
// past.  A value that does not fit is delivered cut with KORVA_INVALID_SIZE.
template <typename T, typename S>
int getElements(const std::vector<S>& store, T* values, int* count) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  // A capacity of 0 accepts null values and writes nothing; the result then only tells whether the
  // store is empty.
  if (count == nullptr || *count < 0) return KORVA_INVALID_PARAMETER;
  std::size_t capacity = static_cast<std::size_t>(*count);
  if (values == nullptr && capacity > 0) return KORVA_INVALID_PARAMETER;
  // Example: a store of 5 elements and *count 3 writes 3, sets *count to 3 and answers
  // KORVA_INVALID_SIZE; *count 8 writes all 5, sets *count to 5 and answers KORVA_OK.
  std::size_t n = std::min(store.size(), capacity);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<T>(store[i]);
  *count = static_cast<int>(n);
  return n == store.size() ? KORVA_OK : KORVA_INVALID_SIZE;
}

int createSub(std::unique_ptr<IKUValue>& slot, const IKUValue& owner) {
  if (korvahost::faultOnCall(korvahost::kFaultCreate)) return KORVA_ERROR;
  // If construction throws, including the injected failure, reset is never reached and an existing
  // sub-value stays; on success reset deletes the previous one.
  try {
    slot.reset(new IKUValue(owner.getId(), owner.getType(), owner.getValueType(), "", ""));
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}

}  // namespace

IKUValue::IKUValue(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* description,
                   const char* unit)
    : mImpl((korvahost::faultOnConstruction(), new Impl)) {
  mImpl->id = id;
  mImpl->type = type;
  mImpl->kind = kind;
  // A throwing constructor gets no destructor call, so Impl is deleted here before the exception
  // is passed on. Null description or unit become empty texts.
  try {
    mImpl->name = description ? description : "";
    mImpl->unit = unit ? unit : "";
  } catch (...) {
    delete mImpl;
    throw;
  }
}

// Deleting Impl deletes the four owned range sub-values; the next, parameter list and list value
// links are not followed.
IKUValue::~IKUValue() { delete mImpl; }

int IKUValue::setNext(IKUValue* next) {
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  // Only the pointer is stored; this value does not own the next value.
  mImpl->next = next;
  return KORVA_OK;
}

int IKUValue::getNext(IKUValue** next) { return korvahost::answerLink(mImpl->next, next); }

int IKUValue::setParameterList(IKUValue* list) {
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  mImpl->parameterList = list;
  return KORVA_OK;
}

int IKUValue::getParameterList(IKUValue** list) { return korvahost::answerLink(mImpl->parameterList, list); }

int IKUValue::setListValue(IKUValue* value) {
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  mImpl->listValue = value;
  return KORVA_OK;
}

int IKUValue::getListValue(IKUValue** value) { return korvahost::answerLink(mImpl->listValue, value); }

int IKUValue::createMin() { return createSub(mImpl->minimum, *this); }
int IKUValue::createMax() { return createSub(mImpl->maximum, *this); }
int IKUValue::createNextData() { return createSub(mImpl->nextData, *this); }
int IKUValue::createPrevData() { return createSub(mImpl->prevData, *this); }
// The pointer is owned by this value and stays valid until this value is deleted or the matching
// create runs again.
IKUValue* IKUValue::getMin() { return mImpl->minimum.get(); }
IKUValue* IKUValue::getMax() { return mImpl->maximum.get(); }
IKUValue* IKUValue::getNextData() { return mImpl->nextData.get(); }
IKUValue* IKUValue::getPrevData() { return mImpl->prevData.get(); }

int IKUValue::setInt(int value) {
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  // Example: setInt(-3) gives bool true and float -3.0f; 16777217 has no exact float and reads
  // back as 16777216.0f.
  mImpl->setter = "setInt";
  mImpl->intValue = value;
  mImpl->boolValue = value != 0;
  mImpl->floatValue = static_cast<float>(value);
  return KORVA_OK;
}

int IKUValue::getInt(int* value) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  if (value == nullptr) return KORVA_INVALID_PARAMETER;
  *value = mImpl->intValue;
  return KORVA_OK;
}

int IKUValue::setBool(bool value) {
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  mImpl->setter = "setBool";
  mImpl->boolValue = value;
  mImpl->intValue = value ? 1 : 0;
  mImpl->floatValue = value ? 1.0f : 0.0f;
  return KORVA_OK;
}

int IKUValue::getBool(bool* value) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  if (value == nullptr) return KORVA_INVALID_PARAMETER;
  *value = mImpl->boolValue;
  return KORVA_OK;
}

int IKUValue::setFloat(float value) {
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  mImpl->setter = "setFloat";
  mImpl->floatValue = value;
  mImpl->boolValue = value != 0.0f;
  // Truncation toward zero, clamped: a float outside the int range has no
  // int value, and converting it would be undefined.
  if (!(value == value)) {
    // The comparison is false only for NaN, which reads back as int 0 but bool true, since NaN !=
    // 0.0f holds.
    mImpl->intValue = 0;
  } else if (value >= 2147483647.0f) {
    // 2147483647.0f rounds to 2^31, so only values at or above 2^31 land here. Example: 3e9f gives
    // 2147483647, 2.7f gives 2, -2.7f gives -2.
    mImpl->intValue = 2147483647;
  } else if (value <= -2147483648.0f) {
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit int.
    mImpl->intValue = -2147483647 - 1;
  } else {
    mImpl->intValue = static_cast<int>(value);
  }
  return KORVA_OK;
}

int IKUValue::getFloat(float* value) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  if (value == nullptr) return KORVA_INVALID_PARAMETER;
  *value = mImpl->floatValue;
  return KORVA_OK;
}

int IKUValue::setArrayInt(const int* values, int count) {
  // setArrayInt and setLargeArrayInt share the ints store, so either getter reads what either
  // setter wrote; the byte pair shares bytes likewise.
  return recordSet(*mImpl, "setArrayInt", setElements(mImpl->ints, values, count));
}
int IKUValue::getArrayInt(int* values, int* count) { return getElements(mImpl->ints, values, count); }
int IKUValue::setLargeArrayInt(const int* values, int count) {
  return recordSet(*mImpl, "setLargeArrayInt", setElements(mImpl->ints, values, count));
}
int IKUValue::getLargeArrayInt(int* values, int* count) { return getElements(mImpl->ints, values, count); }
int IKUValue::setArrayByte(const unsigned char* values, int count) {
  return recordSet(*mImpl, "setArrayByte", setElements(mImpl->bytes, values, count));
}
int IKUValue::getArrayByte(unsigned char* values, int* count) {
  return getElements(mImpl->bytes, values, count);
}
int IKUValue::setLargeArrayByte(const unsigned char* values, int count) {
  return recordSet(*mImpl, "setLargeArrayByte", setElements(mImpl->bytes, values, count));
}
int IKUValue::getLargeArrayByte(unsigned char* values, int* count) {
  return getElements(mImpl->bytes, values, count);
}

int IKUValue::setLargeArrayBool(const bool* values, int count) {
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  if (count < 0 || (values == nullptr && count > 0)) return KORVA_INVALID_PARAMETER;
  try {
    // The resize comes before the copy, so an allocation failure answers KORVA_ERROR with the old
    // elements and setter in place.
    mImpl->bools.resize(static_cast<std::size_t>(count));
  } catch (...) {
    return KORVA_ERROR;
  }
  for (int i = 0; i < count; ++i) mImpl->bools[i] = values[i] ? 1 : 0;
  mImpl->setter = "setLargeArrayBool";
  return KORVA_OK;
}

int IKUValue::getLargeArrayBool(bool* values, int* count) {
  if (count == nullptr || *count < 0) return KORVA_INVALID_PARAMETER;
  std::size_t capacity = static_cast<std::size_t>(*count);
  if (values == nullptr && capacity > 0) return KORVA_INVALID_PARAMETER;
  // Same capacity rule as getElements: for 4 stored and *count 2, two are written, *count becomes
  // 2 and the answer is KORVA_INVALID_SIZE.
  std::size_t n = std::min(mImpl->bools.size(), capacity);
  for (std::size_t i = 0; i < n; ++i) values[i] = mImpl->bools[i] != 0;
  *count = static_cast<int>(n);
  return n == mImpl->bools.size() ? KORVA_OK : KORVA_INVALID_SIZE;
}

int IKUValue::getArrayCount(int* count) {
  if (count == nullptr) return KORVA_INVALID_PARAMETER;
  std::size_t n;
  // The store is chosen by the value's type, not by the last setter: a KORVA_TYPE_INT value filled
  // by setArrayByte reports the size of ints.
  switch (mImpl->type) {
    case KORVA_TYPE_BYTE:
      n = mImpl->bytes.size();
      break;
    case KORVA_TYPE_BOOL:
      n = mImpl->bools.size();
      break;
    default:
      n = mImpl->ints.size();
      break;
  }
  *count = static_cast<int>(n);
  return KORVA_OK;
}

int IKUValue::setString(const char* text, int length) {
  if (korvahost::faultOnCall(korvahost::kFaultSet)) return KORVA_ERROR;
  // A null text is accepted only with length 0 and stores an empty text.
  if (length < 0 || (text == nullptr && length > 0)) return KORVA_INVALID_PARAMETER;
  try {
    // Stops at an earlier NUL, so a length longer than the text never reads
    // past its end.
    mImpl->text.assign(text ? text : "", text ? strnlen(text, static_cast<std::size_t>(length)) : 0);
  } catch (...) {
    return KORVA_ERROR;
  }
  mImpl->setter = "setString";
  return KORVA_OK;
}

int IKUValue::getStringLength(int* length) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  // The answer includes the NUL: "abc" gives 4, the buffer size getString needs.
  if (length == nullptr) return KORVA_INVALID_PARAMETER;
  *length = static_cast<int>(mImpl->text.size() + 1);
  return KORVA_OK;
}

int IKUValue::getString(char* buffer, int size) {
  if (int injected = 0; korvahost::faultOnGet(&injected)) return injected;
  if (buffer == nullptr || size < 1) return KORVA_INVALID_PARAMETER;
  copyField(buffer, static_cast<std::size_t>(size), mImpl->text);
  // Example: "abc" into size 4 answers KORVA_OK; size 3 receives "ab" and KORVA_INVALID_SIZE.
  return mImpl->text.size() < static_cast<std::size_t>(size) ? KORVA_OK : KORVA_INVALID_SIZE;
}

int IKUValue::getInfo(KORVA_ValueInfo* info) {
  // info->size must equal sizeof(KORVA_ValueInfo), 308; it is checked, never written.
  if (info == nullptr || info->size != sizeof(KORVA_ValueInfo)) return KORVA_INVALID_PARAMETER;
  info->id = mImpl->id;
  info->type = static_cast<uint32_t>(mImpl->type);
  info->valueType = static_cast<uint32_t>(mImpl->kind);
  // Name and unit are cut to 255 and 35 characters to fit their fields with the NUL.
  copyField(info->name, sizeof info->name, mImpl->name);
  copyField(info->unit, sizeof info->unit, mImpl->unit);
  return KORVA_OK;
}

KORVA_ValueId IKUValue::getId() const { return mImpl->id; }
KORVA_Type IKUValue::getType() const { return mImpl->type; }
KORVA_ValueType IKUValue::getValueType() const { return mImpl->kind; }
