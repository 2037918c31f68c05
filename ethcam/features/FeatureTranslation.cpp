// The camera's feature operations: a host feature written to the camera
// (process_feature) or brought up to date from it (refresh_feature).  The
// frame checks the camera, finds the feature's row and ends every case the
// same way; the rows and forms are in the FeatureTranslation*.cpp files.
#include "ethcam/features/FeatureTranslation.h"

#include <array>
#include <cstdarg>
#include <cstdio>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/transport/EvisionCamera.h"
#include "host/korva_featureid_names.h"

namespace featuretr {
namespace {

// Every group's rows; a new group adds its function here.
const RowGroup* featureGroups(std::size_t* count) {
  static const RowGroup groups[] = {
      acquisitionRows(),
      imageRows(),
      serviceRows(),
      timingRows(),
      valueRows(),
      switchRows(),
      signalRows(),
      controlRows(),
      testPatternRows(),
      eventRows(),
      geometryRows(),
      colourRows(),
      sequencerRows(),
      transportRows(),
  };
  *count = sizeof groups / sizeof groups[0];
  return groups;
}

// Only ids from 200 to 1497 get a slot in the index, which makes 1298 slots. A row whose id lies
// outside this span is skipped by buildIndex and never found by findRow.
constexpr int kFirstCameraId = 200;
constexpr int kLastCameraId = 1497;

using RowIndex = std::array<const Row*, kLastCameraId - kFirstCameraId + 1>;

// Walks every group in the order featureGroups lists them. A later row with the same id overwrites
// an earlier one, so among duplicates the last one listed wins. Slots of ids without a row stay
// null from the value-initialised array.
RowIndex buildIndex() {
  RowIndex index{};
  std::size_t n = 0;
  const RowGroup* groups = featureGroups(&n);
  for (std::size_t g = 0; g < n; ++g)
    for (std::size_t i = 0; i < groups[g].count; ++i) {
      const Row& row = groups[g].rows[i];
      const int id = static_cast<int>(row.id);
      // The slot is the id minus the first id: for example, id 251 goes to slot 51.
      if (id >= kFirstCameraId && id <= kLastCameraId) index[static_cast<std::size_t>(id - kFirstCameraId)] = &row;
    }
  return index;
}

}  // namespace

const Row* findRow(int id) {
  // A function-local static: the index is built on the first call and kept for the program's life.
  static const RowIndex index = buildIndex();
  // The range is checked before the subtraction. A preset id of -1, left when getId fails,
  // therefore answers null instead of reading outside the array.
  if (id < kFirstCameraId || id > kLastCameraId) return nullptr;
  return index[static_cast<std::size_t>(id - kFirstCameraId)];
}

// Looks the name up in the parser's userNodemap, where the mapped value's second member is the
// node. A null parser or a null name gives null.
CGenicamNode* Call::findNamed(const char* name) {
  CGenICamParser* parser = camera.mGenICamParser;
  if (!parser || !name) return nullptr;
  auto it = parser->userNodemap.find(name);
  return it == parser->userNodemap.end() ? nullptr : it->second.second;
}

// Stops at the first null slot, since unused slots are null. Only a found node is remembered in
// `node`; when no name matches, `node` keeps its earlier value.
CGenicamNode* Call::find() {
  for (const char* name : row.nodes) {
    if (!name) break;
    if (CGenicamNode* n = findNamed(name)) {
      node = n;
      return n;
    }
  }
  return nullptr;
}

// Each query starts from false, so a failed getter leaves its flag false. `error` is overwritten
// by each query, so only the last one's result survives. Needs `node` to be set.
void Call::readState(bool enabledFromValue) {
  bool f = false;
  error = node->getImplemented(&f);
  state.implemented = f;
  f = false;
  error = node->getAvailable(&f);
  state.available = f;
  f = false;
  error = node->getLocked(&f);
  state.locked = f;
  if (!enabledFromValue) {
    f = false;
    error = node->getAvailable(&f);
    state.enabled = f;
  }
}

void Call::storeState() {
  state.size = 8;
  feature->setState(&state);
  if (row.markers & kNotifyOnRefresh) camera.update_featurestate_enable(feature, state.enabled);
}

const char* Call::idName() const {
  const char* name = korvaFeatureIdName(static_cast<int>(id));
  return name ? name : "KORVA_FEATUREID_UNKNOWN";
}

// vsnprintf truncates the body to 447 characters. The body follows the bracket directly, so
// callers begin it with a space or a dash.
void Call::traceProcess(int level, const char* fmt, ...) {
  char body[448];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(body, sizeof body, fmt, args);
  va_end(args);
  camera.traceStream(level, "process_feature[%s]%s", idName(), body);
}

}  // namespace featuretr

namespace featuretr {

// The checks come in a fixed order: an invalid camera or a null feature gives FAILED, a missing or
// invalid control channel gives DEVICE_NOT_REACHABLE, and a locked feature gives LOCKED. Only then
// is the row looked up.
int process(CGigeCamera_QKT& cam, IKUFeature* feature, const Row* only) {
  if (!cam.mValid || !feature) return KORVA_FAILED;
  if (!cam.mEvisionCamera || !cam.mEvisionCamera->mControlValid) return KORVA_DEVICE_NOT_REACHABLE;
  // All flags are preset false, so a getState that fails leaves `locked` false and lets the write
  // go ahead.
  KORVA_FeatureState state{8, false, false, false, false};
  feature->getState(&state);
  if (state.locked) return KORVA_LOCKED;
  // This preset falls outside the index, so a failed getId ends in NOT_SUPPORTED.
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  IKUValue* value = nullptr;
  feature->getId(&id);
  feature->getValue(&value);
  const Row* row = only ? only : findRow(static_cast<int>(id));
  const bool hasCase = row && (row->process || row->write != WriteForm::kNoCase);
  if (!hasCase) {
    cam.traceStream(KORVA_TRACE_CAMERA_ERROR, "process_feature[ID:%d] not supported.", static_cast<int>(id));
    return KORVA_NOT_SUPPORTED;
  }
  try {
    Call call(cam, feature, value, *row, id);
    const int r = row->process ? row->process(call) : writeForm(call);
    // A case that set ownCode has its result returned unchanged, even when a node error was kept.
    if (call.ownCode) return r;
    if (r == KORVA_NOT_SUPPORTED) {
      cam.traceStream(KORVA_TRACE_CAMERA_ERROR, "process_feature[ID:%d] not supported.", static_cast<int>(id));
      return KORVA_NOT_SUPPORTED;
    }
    // Otherwise a kept node error turns any result into FAILED.
    if (call.error) return KORVA_FAILED;
    return r;
  } catch (...) {
    // Memory ran out inside a case: nothing may leave the plug-in.
    cam.traceStream(KORVA_TRACE_CAMERA_ERROR, "process_feature[ID:%d] failed - out of memory.",
                    static_cast<int>(id));
    return KORVA_ERROR;
  }
}

// Unlike process, refresh checks neither reachability nor the locked flag.
bool refresh(CGigeCamera_QKT& cam, IKUFeature* feature, const Row* only) {
  if (!cam.mValid || !feature) return false;
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  IKUValue* value = nullptr;
  KORVA_FeatureState stored{8, false, false, false, false};
  feature->getId(&id);
  feature->getValue(&value);
  feature->getState(&stored);
  const Row* row = only ? only : findRow(static_cast<int>(id));
  // A row with no refresh case and the read form kNoCase answers false without a trace.
  if (!row || (!row->refresh && row->read == ReadForm::kNoCase)) return false;
  try {
    Call call(cam, feature, value, *row, id);
    const int result = row->refresh ? row->refresh(call) : readForm(call);
    if (call.error) {
      // The node's own name, so that no case can name another node than the
      // one it worked on.
      char nodePart[160] = "";
      if (call.node) {
        std::string name = "undef";
        call.node->getName(&name);
        std::snprintf(nodePart, sizeof nodePart, "Node[%s] ", name.c_str());
      }
      cam.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed. GenICam %sError: %s",
                      static_cast<int>(id), nodePart, call.error);
    }
    // The error trace does not change the answer: only a KORVA_OK result gives true.
    return result == KORVA_OK;
  } catch (...) {
    cam.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - out of memory.",
                    static_cast<int>(id));
    return false;
  }
}

}  // namespace featuretr

int CGigeCamera_QKT::process_feature(IKUFeature* feature) { return featuretr::process(*this, feature, nullptr); }

bool CGigeCamera_QKT::refresh_feature(IKUFeature* feature, void*) {
  return featuretr::refresh(*this, feature, nullptr);
}
