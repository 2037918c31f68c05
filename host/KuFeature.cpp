// IKUFeature: one numbered feature of a host feature tree.
#include <cstring>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/HostLink.h"
#include "host/TreeImpl.h"

// The comma operator runs the fault hook before anything is allocated, so an injected bad_alloc
// leaves nothing to free.
IKUFeature::IKUFeature(KORVA_FeatureId id, const char* description)
    : mImpl((korvahost::faultOnConstruction(), new Impl)) {
  mImpl->id = id;
  // If copying the description throws, no destructor runs for a half-made object, so the Impl is
  // freed here.
  try {
    mImpl->description = description ? description : "";
  } catch (...) {
    delete mImpl;
    throw;
  }
}

IKUFeature::~IKUFeature() { delete mImpl; }

int IKUFeature::setValue(IKUValue* first) {
  // The fault check comes first, so an armed failure returns KORVA_ERROR and leaves the old link
  // in place; setNext and setState do the same.
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  mImpl->value = first;
  return KORVA_OK;
}

int IKUFeature::getValue(IKUValue** first) { return korvahost::answerLink(mImpl->value, first); }

int IKUFeature::setNext(IKUFeature* next) {
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  mImpl->next = next;
  return KORVA_OK;
}

int IKUFeature::getNext(IKUFeature** next) { return korvahost::answerLink(mImpl->next, next); }

int IKUFeature::setSub(IKUFeature* sub) {
  mImpl->sub = sub;
  return KORVA_OK;
}

int IKUFeature::getSub(IKUFeature** sub) { return korvahost::answerLink(mImpl->sub, sub); }

int IKUFeature::getId(KORVA_FeatureId* id) {
  if (id == nullptr) return KORVA_INVALID_PARAMETER;
  *id = mImpl->id;
  return KORVA_OK;
}

int IKUFeature::getDescription(char* buffer, int size) {
  if (buffer == nullptr || size < 1) return KORVA_INVALID_PARAMETER;
  const std::string& text = mImpl->description;
  // Copies the whole text only when it fits with its terminator: text "abc" with size 4 copies 3
  // bytes and returns KORVA_OK, with size 3 copies "ab" and returns KORVA_INVALID_SIZE.
  std::size_t n = text.size() < static_cast<std::size_t>(size) ? text.size() : static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n == text.size() ? KORVA_OK : KORVA_INVALID_SIZE;
}

// count is only incremented, never reset, so the result adds to whatever value the caller passes
// in.
int IKUFeature::countElements(int& count) {
  // Walks the next chain iteratively and descends into sub trees through an
  // explicit stack, so that long chains cannot exhaust the call stack.
  std::vector<IKUFeature*> pending;
  try {
    pending.push_back(this);
    while (!pending.empty()) {
      IKUFeature* f = pending.back();
      pending.pop_back();
      for (; f != nullptr; f = f->mImpl->next) {
        ++count;
        if (f->mImpl->sub) pending.push_back(f->mImpl->sub);
      }
    }
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}

int IKUFeature::setState(KORVA_FeatureState* state) {
  if (korvahost::faultOnCall(korvahost::kFaultAttach)) return KORVA_ERROR;
  // The fault is counted even for calls the size check would reject; the caller must set size to
  // sizeof(KORVA_FeatureState).
  if (state == nullptr || state->size != sizeof(KORVA_FeatureState)) return KORVA_INVALID_PARAMETER;
  mImpl->state = *state;
  return KORVA_OK;
}

int IKUFeature::getState(KORVA_FeatureState* state) {
  // The caller fills in size before the call, as update_featurestate_enable does; the copy then
  // overwrites it with the stored state's size.
  if (state == nullptr || state->size != sizeof(KORVA_FeatureState)) return KORVA_INVALID_PARAMETER;
  *state = mImpl->state;
  return KORVA_OK;
}
