// IKUBasicAPI, the base of every plug-in object, and the host's trace sink.
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "host/ikubasicapi.h"
#include "host/HostLink.h"
#include "host/korvahost.h"

struct IKUBasicAPI::HostData {
  IKUFeature* root = nullptr;
  int featureCount = 0;
};

namespace {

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
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<TraceLine> out;
  for (const TraceLine& line : s.lines) {
    if (line.object == object) out.push_back(line);
  }
  return out;
}

std::size_t TraceSink::count() {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lines.size();
}

void TraceSink::clear() {
  TraceStore& s = traceStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lines.clear();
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

void EnableNotices::clear() {
  NoticeStore& s = noticeStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.notices.clear();
}

}  // namespace korvahost

IKUBasicAPI::IKUBasicAPI() : mHost(new HostData) {}

IKUBasicAPI::~IKUBasicAPI() { delete mHost; }

int IKUBasicAPI::traceOutput(int level, const char* text) {
  // Plug-ins call this from their own threads and must never see an
  // exception, whatever happens to the sink.
  try {
    korvahost::TraceLine line{this, level, text ? text : ""};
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
    s.notices.push_back(korvahost::EnableNotice{this, id, enabled});
  } catch (...) {
    return KORVA_ERROR;
  }
  return KORVA_OK;
}
