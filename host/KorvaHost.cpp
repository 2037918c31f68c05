// IKUBasicAPI, the base of every plug-in object, and the host's trace sink.
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/HostLink.h"
#include "host/korvahost.h"

struct IKUBasicAPI::HostData {
  IKUFeature* root = nullptr;
  int featureCount = 0;
  std::uint64_t serial = 0;  // see ObjectRegistry
};

namespace {

// Every object gets a serial number of its own when it is made, and every
// trace line and notice carries the serial of the object that sent it.  A
// lookup by address goes through the serial of the object that was made last
// at that address: a new object that the allocator places where a released
// one lived starts with no lines, while the lines of a released object can
// still be read until another object takes its address.
struct ObjectRegistry {
  struct Entry {
    std::uint64_t serial;
    bool alive;
  };
  std::mutex mutex;
  std::uint64_t lastSerial = 0;
  std::unordered_map<const IKUBasicAPI*, Entry> byAddress;
};

ObjectRegistry& objectRegistry() {
  static ObjectRegistry* registry = new ObjectRegistry;  // never destroyed, like the sink
  return *registry;
}

// 0 (no object ever has it) for an address where no object was made.
std::uint64_t serialAt(const IKUBasicAPI* object) {
  ObjectRegistry& r = objectRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byAddress.find(object);
  return it == r.byAddress.end() ? 0 : it->second.serial;
}

void forgetReleasedObjects();

struct TraceStore {
  std::mutex mutex;
  std::deque<korvahost::TraceLine> lines;
  std::function<void(const korvahost::TraceLine&)> listener;
};

TraceStore& traceStore() {
  static TraceStore* store = new TraceStore;  // never destroyed: plug-ins may trace during unload
  return *store;
}

struct NoticeStore {
  std::mutex mutex;
  std::deque<korvahost::EnableNotice> notices;
};

NoticeStore& noticeStore() {
  static NoticeStore* store = new NoticeStore;
  return *store;
}

}  // namespace

namespace korvahost {

std::vector<TraceLine> TraceSink::lines() {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::vector<TraceLine>(s.lines.begin(), s.lines.end());
}

std::vector<TraceLine> TraceSink::linesOf(const IKUBasicAPI* object) {
  const std::uint64_t serial = serialAt(object);
  std::vector<TraceLine> out;
  if (serial == 0) return out;
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const TraceLine& line : s.lines) {
    if (line.serial == serial) out.push_back(line);
  }
  return out;
}

std::size_t TraceSink::count() {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lines.size();
}

void TraceSink::clear() {
  {
    TraceStore& s = traceStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.clear();
  }
  forgetReleasedObjects();
}

void TraceSink::setListener(std::function<void(const TraceLine&)> listener) {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.listener = std::move(listener);
}

std::vector<EnableNotice> EnableNotices::list() {
  NoticeStore& s = noticeStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return std::vector<EnableNotice>(s.notices.begin(), s.notices.end());
}

std::vector<EnableNotice> EnableNotices::listOf(const IKUBasicAPI* object) {
  const std::uint64_t serial = serialAt(object);
  std::vector<EnableNotice> out;
  if (serial == 0) return out;
  NoticeStore& s = noticeStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const EnableNotice& notice : s.notices) {
    if (notice.serial == serial) out.push_back(notice);
  }
  return out;
}

void EnableNotices::clear() {
  {
    NoticeStore& s = noticeStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.notices.clear();
  }
  forgetReleasedObjects();
}

}  // namespace korvahost

namespace {

bool traceHolds(std::uint64_t serial) {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const korvahost::TraceLine& line : s.lines)
    if (line.serial == serial) return true;
  return false;
}

bool noticesHold(std::uint64_t serial) {
  NoticeStore& s = noticeStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const korvahost::EnableNotice& notice : s.notices)
    if (notice.serial == serial) return true;
  return false;
}

// A released object's entry stays only while the sink or the notices still
// hold something of it, so the registry does not grow with every object made.
void forgetIfUnheld(const IKUBasicAPI* object, std::uint64_t serial) {
  if (traceHolds(serial) || noticesHold(serial)) return;
  ObjectRegistry& r = objectRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.byAddress.find(object);
  // Another object may have taken the address meanwhile: leave its entry.
  if (it != r.byAddress.end() && it->second.serial == serial && !it->second.alive) r.byAddress.erase(it);
}

void forgetReleasedObjects() {
  ObjectRegistry& r = objectRegistry();
  std::vector<std::pair<const IKUBasicAPI*, std::uint64_t>> released;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& entry : r.byAddress)
      if (!entry.second.alive) released.emplace_back(entry.first, entry.second.serial);
  }
  for (const auto& object : released) forgetIfUnheld(object.first, object.second);
}

}  // namespace

IKUBasicAPI::IKUBasicAPI() : mHost(new HostData) {
  try {
    ObjectRegistry& r = objectRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    mHost->serial = ++r.lastSerial;
    r.byAddress[this] = ObjectRegistry::Entry{mHost->serial, true};
  } catch (...) {
    // No destructor runs for an object whose constructor throws.
    delete mHost;
    throw;
  }
}

IKUBasicAPI::~IKUBasicAPI() {
  const std::uint64_t serial = mHost->serial;
  delete mHost;
  {
    ObjectRegistry& r = objectRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byAddress.find(this);
    if (it == r.byAddress.end() || it->second.serial != serial) return;
    it->second.alive = false;
  }
  try {
    forgetIfUnheld(this, serial);
  } catch (...) {
    // Only bookkeeping for tests; a destructor must not throw.
  }
}

int IKUBasicAPI::traceOutput(int level, const char* text) {
  // Plug-ins call this from their own threads and must never see an
  // exception, whatever happens to the sink.
  try {
    korvahost::TraceLine line{this, level, text ? text : "", mHost->serial};
    std::function<void(const korvahost::TraceLine&)> listener;
    {
      TraceStore& s = traceStore();
      std::lock_guard<std::mutex> lock(s.mutex);
      if (s.lines.size() >= korvahost::TraceSink::kCapacity) s.lines.pop_front();
      s.lines.push_back(line);
      listener = s.listener;
    }
    if (listener) listener(line);
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}

int IKUBasicAPI::getFeature(KORVA_FeatureId id, IKUFeature** feature) {
  if (feature == nullptr) return KORVA_INVALID_PARAMETER;
  *feature = nullptr;
  try {
    std::vector<IKUFeature*> pending;
    if (mHost->root) pending.push_back(mHost->root);
    while (!pending.empty()) {
      IKUFeature* f = pending.back();
      pending.pop_back();
      while (f != nullptr) {
        KORVA_FeatureId fid;
        if (f->getId(&fid) == KORVA_OK && fid == id) {
          *feature = f;
          return KORVA_OK;
        }
        IKUFeature* sub = nullptr;
        if (f->getSub(&sub) == KORVA_OK && sub) pending.push_back(sub);
        IKUFeature* next = nullptr;
        f->getNext(&next);
        f = next;
      }
    }
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_FAILED;
}

int IKUBasicAPI::setFeatureCount(int count) {
  mHost->featureCount = count;
  return KORVA_OK;
}

int IKUBasicAPI::getFeatureCount(int* count) {
  if (count == nullptr) return KORVA_INVALID_PARAMETER;
  *count = mHost->featureCount;
  return KORVA_OK;
}

int IKUBasicAPI::setRootFeature(IKUFeature* root) {
  mHost->root = root;
  return KORVA_OK;
}

int IKUBasicAPI::getRootFeature(IKUFeature** root) { return korvahost::answerLink(mHost->root, root); }

int IKUBasicAPI::update_featurestate_enable(IKUFeature* feature, bool enabled) {
  if (feature == nullptr) return KORVA_INVALID_PARAMETER;
  KORVA_FeatureState state{};
  state.size = sizeof state;
  if (feature->getState(&state) != KORVA_OK) return KORVA_ERROR;
  state.enabled = enabled;
  feature->setState(&state);
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  feature->getId(&id);
  try {
    NoticeStore& s = noticeStore();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.notices.size() >= korvahost::EnableNotices::kCapacity) s.notices.pop_front();
    s.notices.push_back(korvahost::EnableNotice{this, id, enabled, mHost->serial});
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}
