// The selection write and refresh: a host enumeration value against the
// entries of a GenICam enumeration node, driven by one descriptor per
// feature (FeatureSelection.h).
#include "ethcam/features/FeatureSelection.h"

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "ethcam/camera/GigeCamera.h"

namespace featuretr {
namespace {

constexpr const char* kUndefined = "UNDEF";

// Rows made from descriptors, and which descriptor each row stands for.
struct Registry {
  std::mutex lock;
  std::deque<std::vector<Row>> rows;
  std::map<const Row*, const Selection*, std::less<const Row*>> byRow;
  std::map<const Selection*, const Row*, std::less<const Selection*>> bySelection;
};

Registry& registry() {
  static Registry r;
  return r;
}

int processCase(Call& c) {
  const Selection* s = selectionOf(c.row);
  return s ? writeSelection(c, *s) : KORVA_NOT_SUPPORTED;
}

int refreshCase(Call& c) {
  const Selection* s = selectionOf(c.row);
  return s ? refreshSelection(c, *s) : KORVA_FAILED;
}

Row rowOf(const Selection& s) {
  return Row{s.id, {s.node, nullptr, nullptr, nullptr}, WriteForm::kNoCase, ReadForm::kNoCase, s.markers, s.rule,
             processCase, refreshCase};
}

void notify(Call& c, const Options& o) {
  if (o.notify == 1)
    c.camera.update_featurestate_enable(c.feature, true);
  else if (o.notify == 2)
    c.camera.update_featurestate_enable(c.feature, c.state.enabled);
}

void storeAndNotify(Call& c, const Options& o) {
  c.state.size = 8;
  c.feature->setState(&c.state);
  notify(c, o);
}

// Steps 6 to 8 of the refresh: the current value, the list, the state.
void finish(Call& c, const Selection& s, const Walk& w) {
  if (w.position >= 0)
    c.value->setInt(w.codes[static_cast<std::size_t>(w.position)]);
  else if (s.options.current == 1)
    c.value->setInt(-1);
  handList(c.value, w.codes);
  storeAndNotify(c, s.options);
}

// A node that is not implemented or not available, under option R.
int unusable(Call& c, const Selection& s) {
  switch (s.options.unusable) {
    case 1:
      storeAndNotify(c, s.options);
      break;
    case 2:
      finish(c, s, Walk());
      break;
    default:
      break;
  }
  return KORVA_OK;
}

bool readable(const std::string& mode) { return mode == "RW" || mode == "RO"; }

// A feature whose value comes from the current entry's name alone: the name
// is read first, then the entries (none without a map) are listed without
// comparing them; the state is stored and notified.
int fromCurrent(Call& c, const Selection& s, CGenicamNode& node, const GenicamNodeMap* map) {
  std::string current;
  if (node.getValueString(&current)) current.clear();
  c.value->setInt(s.hooks->valueFromCurrent(current));
  const Walk w = map ? walkEntries(*map, s.reverse, s.options, nullptr) : Walk();
  if (w.limit) c.error = w.limit;
  handList(c.value, w.codes);
  storeAndNotify(c, s.options);
  return KORVA_OK;
}

}  // namespace

RowGroup selectionGroup(const Selection* items, std::size_t count) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.rows.emplace_back();
  std::vector<Row>& rows = r.rows.back();
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back(rowOf(items[i]));
  for (std::size_t i = 0; i < count; ++i) {
    r.byRow[&rows[i]] = &items[i];
    r.bySelection[&items[i]] = &rows[i];
  }
  return RowGroup{rows.data(), rows.size()};
}

const Row& selectionRow(const Selection& s) {
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.bySelection.find(&s);
    if (it != r.bySelection.end()) return *it->second;
  }
  return *selectionGroup(&s, 1).rows;
}

const Selection* selectionOf(const Row& row) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto it = r.byRow.find(&row);
  return it == r.byRow.end() ? nullptr : it->second;
}

const char* entryName(const Names& table, int v) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (table.items[i].value == v) return table.items[i].name;
  return nullptr;
}

const Name* reverseEntry(const Names& table, const std::string& name) {
  for (std::size_t i = 0; i < table.count; ++i)
    if (name == table.items[i].name) return &table.items[i];
  return nullptr;
}

Walk walkEntries(const GenicamNodeMap& map, const Names& reverse, const Options& o, const std::string* current) {
  // The readable names, in map order or (O1) keyed by their description index.
  // Each entry's reads are an access of their own: one whose state links
  // fan out would pay the whole budget again per entry, so the first limit
  // ends the walk.
  std::vector<std::string> inMapOrder;
  std::map<int64_t, std::string> byIndex;
  const char* limit = nullptr;
  auto limited = [&limit](const char* e) {
    if (genicamLimitError(e)) limit = e;
    return limit != nullptr;
  };
  for (const auto& entry : map) {
    CGenicamNode* node = entry.second.second;
    if (!node) continue;
    if (o.filter == 1) {
      std::string mode;
      const char* e = node->getCurrentAccessMode(&mode);
      if (limited(e)) break;
      if (e || !readable(mode)) continue;
    }
    std::string name;
    const char* e = node->getValueString(&name);
    if (limited(e)) break;
    if (e) continue;
    if (o.order == 1)
      byIndex.emplace(entry.second.first, std::move(name));
    else
      inMapOrder.push_back(std::move(name));
  }
  if (o.order == 1)
    for (auto& e : byIndex) inMapOrder.push_back(std::move(e.second));

  Walk w;
  w.limit = limit;
  std::vector<unsigned char> groupsListed;
  for (std::string& name : inMapOrder) {
    const Name* e = reverseEntry(reverse, name);
    if (!e) continue;
    if (e->group) {
      if (groupsListed.size() <= e->group) groupsListed.resize(e->group + 1u, 0);
      if (groupsListed[e->group]) continue;
      groupsListed[e->group] = 1;
    }
    if (current && name == *current) w.position = static_cast<int>(w.codes.size());
    w.codes.push_back(e->value);
    w.names.push_back(std::move(name));
  }
  return w;
}

void handList(IKUValue* value, const std::vector<int>& codes) {
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  if (!value || value->getParameterList(&params) != KORVA_OK || !params) return;
  if (params->getListValue(&list) != KORVA_OK || !list) return;
  list->setArrayInt(codes.empty() ? nullptr : codes.data(), static_cast<int>(codes.size()));
}

bool selectionChain(Call& c) {
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  if (c.value && c.value->getParameterList(&params) == KORVA_OK && params &&
      params->getListValue(&list) == KORVA_OK && list)
    return true;
  c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - the feature lacks a value.",
                       static_cast<int>(c.id));
  return false;
}

int writeSelection(Call& c, const Selection& s) {
  if (!c.value) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  int v = 0;
  const int r = c.value->getInt(&v);
  const bool own = s.rule == ResultRule::kOwnOk;
  // A feature that answers 1 of its own must not answer 1 for a value it
  // could not read.
  if (own && r != KORVA_OK) return r;
  CGenicamNode* node = c.find();
  if (!node) {
    if (s.markers & kTracedWhenMissing) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
    return own ? KORVA_OK : r;
  }
  if (s.hooks && s.hooks->adjust) {
    int result = r;
    if (!s.hooks->adjust(c, &v, &result)) {
      c.ownCode = true;
      return result;
    }
  }
  const char* first = entryName(s.write, v);
  c.error = node->setValueString(first ? first : kUndefined);
  if (c.error && !s.alternative.empty()) {
    const char* second = entryName(s.alternative, v);
    c.error = node->setValueString(second ? second : kUndefined);
  }
  return own ? KORVA_OK : r;
}

int refreshSelection(Call& c, const Selection& s) {
  if (!selectionChain(c)) return KORVA_INVALID_PARAMETER;
  const Options& o = s.options;
  CGenicamNode* node = c.find();
  if (!node) {
    if (s.hooks && s.hooks->missing) return s.hooks->missing(c);
    c.state.implemented = false;
    c.state.available = false;
    c.state.locked = (s.markers & kMissingKeepsLocked) != 0;
    c.state.enabled = false;
    if (o.unusable == 2)
      finish(c, s, Walk());
    else
      storeAndNotify(c, o);
    return KORVA_OK;
  }
  c.readState(o.enabled == 1);
  if (o.enabled == 1) c.state.enabled = true;
  if (o.guard == 1 && !(c.state.implemented && c.state.available)) return unusable(c, s);

  GenicamNodeMap* map = nullptr;
  const char* mapError = node->getEnumNodeMap(&map);
  if (mapError || !map) {
    // Nothing to walk: the error is traced and the refresh goes on without
    // the camera's entries.
    c.error = mapError ? mapError : "no entry map";
    if (s.hooks && s.hooks->valueFromCurrent) return fromCurrent(c, s, *node, nullptr);
    if (o.guard == 0) {
      handList(c.value, {});
      c.state.size = 8;
      c.feature->setState(&c.state);
      c.camera.update_featurestate_enable(c.feature, true);
      return KORVA_OK;
    }
    return unusable(c, s);
  }

  c.error = nullptr;  // the entry map's
  if (s.hooks && s.hooks->valueFromCurrent) return fromCurrent(c, s, *node, map);
  std::string current;
  c.error = node->getValueString(&current);
  if (c.error) current.clear();
  Walk w = walkEntries(*map, s.reverse, o, c.error ? nullptr : &current);
  if (w.limit) c.error = w.limit;
  if (w.position >= 0 && s.hooks && s.hooks->onCurrent)
    s.hooks->onCurrent(c, w.names[static_cast<std::size_t>(w.position)].c_str(),
                       w.codes[static_cast<std::size_t>(w.position)]);
  finish(c, s, w);
  return KORVA_OK;
}

}  // namespace featuretr
