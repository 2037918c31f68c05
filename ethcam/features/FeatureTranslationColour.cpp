// Colour, temperature, HDR and correction tables: the white-balance gains
// (261) and the one-shot white balance (262), the temperature reading (275),
// the HDR parameter and its value (405, 404), and the two tables the camera
// shows one entry at a time through an index node: the defect pixel list
// (341) and the look-up table (361).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::FirstError;
using ranges::next;

// Entries a host array of a table write may hold.
constexpr int kTableCapacity = 4096;
// Entries a table refresh gathers at most.
constexpr int64_t kMaxTableEntries = 65536;

// ---------------------------------------------------------------------------
// White balance (261, 262)

const char* const kColours[3] = {"Red", "Green", "Blue"};

CGenicamNode* gainNode(Call& c) {
  if (CGenicamNode* n = c.findNamed("GainFactor")) return n;
  return c.findNamed("Gain");
}

int processWhiteBalance(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* gains[3] = {next(c.value), nullptr, nullptr};
  gains[1] = next(gains[0]);
  gains[2] = next(gains[1]);
  if (!c.value || !gains[2]) return ranges::lacking(c);
  CGenicamNode* selector = c.findNamed("GainSelector");
  CGenicamNode* gain = gainNode(c);
  if (!selector || !gain) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  bool on = false;
  const int r = c.value->getBool(&on);
  cam.mWhiteBalanceEnabled = on;
  float value[3] = {1.0f, 1.0f, 1.0f};
  if (on)
    for (int i = 0; i < 3; ++i) gains[i]->getFloat(&value[i]);
  // The first refused write ends the case: a gain must not land on the
  // colour that was selected before.
  for (int i = 0; i < 3; ++i) {
    if ((c.error = selector->setValueString(kColours[i]))) return KORVA_FAILED;
    if ((c.error = gain->setValueDouble(static_cast<double>(value[i])))) return KORVA_FAILED;
  }
  return r;
}

int refreshWhiteBalance(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* gains[3] = {next(c.value), nullptr, nullptr};
  gains[1] = next(gains[0]);
  gains[2] = next(gains[1]);
  if (!c.value) return KORVA_INVALID_PARAMETER;
  for (IKUValue* g : gains)
    if (!ranges::ranged(g)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* selector = c.findNamed("GainSelector");
  CGenicamNode* gain = gainNode(c);
  if (!selector || !gain) return KORVA_FAILED;
  FirstError note{c};
  c.node = gain;
  ranges::stateOf(gain, c.state, note);
  c.state.enabled = cam.mWhiteBalanceEnabled;
  c.value->setBool(cam.mWhiteBalanceEnabled);
  if (cam.mWhiteBalanceEnabled)
    for (int i = 0; i < 3; ++i) {
      // The selector stays on the last colour, Blue.
      note(selector->setValueString(kColours[i]));
      ranges::rangedFloat(gain, gains[i], note);
    }
  c.storeState();
  cam.update_featurestate_enable(c.feature, cam.mWhiteBalanceEnabled);
  return KORVA_OK;
}

int processDoWhiteBalance(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int ignored = 0;
  const int r = c.value->getInt(&ignored);
  CGenicamNode* n = c.findNamed("WhiteBalance");
  if (!n) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  c.error = n->Execute();
  return r;
}

int refreshDoWhiteBalance(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* window[4] = {next(c.value), nullptr, nullptr, nullptr};
  for (int i = 1; i < 4; ++i) window[i] = next(window[i - 1]);
  if (!c.value) return KORVA_INVALID_PARAMETER;
  for (IKUValue* w : window)
    if (!ranges::bounded(w)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* n = c.findNamed("WhiteBalance");
  if (!n) {
    c.storeState();
    return KORVA_OK;
  }
  FirstError note{c};
  c.node = n;
  ranges::stateOf(n, c.state, note);
  const int64_t x = cam.mOffsetX, y = cam.mOffsetY, w = cam.mWidth, h = cam.mHeight;
  const int64_t table[4][3] = {{0, 0, w + x - 1}, {0, 0, h + y - 1}, {x + w, 1, x + w}, {y + h, 1, y + h}};
  c.value->setInt(1);
  for (int i = 0; i < 4; ++i) {
    window[i]->setInt(lowBits(table[i][0]));
    window[i]->getMin()->setInt(lowBits(table[i][1]));
    window[i]->getMax()->setInt(lowBits(table[i][2]));
  }
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// HDR parameter selection (405) and value (404)

CGenicamNode* hdrNode(Call& c, int selector) {
  if (selector == 0) return c.findNamed("HDRExposure");
  if (selector == 1) {
    if (CGenicamNode* n = c.findNamed("HDRPotentialAbs")) return n;
    return c.findNamed("HDRPotential");
  }
  return nullptr;
}

int processHdrSelector(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int v = -1;
  const int r = c.value->getInt(&v);
  if ((v == 0 || v == 1) && !hdrNode(c, v)) {
    c.ownCode = true;
    return KORVA_INVALID_PARAMETER;
  }
  // Any other value is stored as it is; the value feature then refuses it.
  if (r == KORVA_OK) c.camera.mHDRParameterSelector = v;
  return r;
}

int refreshHdrSelector(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  CGigeCamera_QKT& cam = c.camera;
  FirstError note{c};
  ranges::allFalse(c.state);
  std::vector<int> codes;
  for (int code = 0; code < 2; ++code)
    if (CGenicamNode* n = hdrNode(c, code)) {
      c.node = n;
      ranges::stateOf(n, c.state, note);
      codes.push_back(code);
      if (cam.mHDRParameterSelector == -1) cam.mHDRParameterSelector = code;
    }
  c.value->setInt(cam.mHDRParameterSelector);
  IKUValue* list = nullptr;
  IKUValue* entries = nullptr;
  c.value->getParameterList(&list);
  if (list) list->getListValue(&entries);
  if (entries) entries->setArrayInt(codes.data(), static_cast<int>(codes.size()));
  c.storeState();
  return KORVA_OK;
}

int processHdrValue(Call& c) {
  if (!c.value) return ranges::lacking(c);
  float v = 0.0f;
  const int r = c.value->getFloat(&v);
  const int selector = c.camera.mHDRParameterSelector;
  if (selector != 0 && selector != 1) {
    c.ownCode = true;
    return KORVA_INVALID_PARAMETER;
  }
  CGenicamNode* n = hdrNode(c, selector);
  if (!n) return r;
  c.error = n->setValueDouble(static_cast<double>(v));
  return r;
}

int refreshHdrValue(Call& c) {
  if (!ranges::bounded(c.value)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* n = hdrNode(c, c.camera.mHDRParameterSelector);
  if (!n) {
    ranges::storeAllFalse(c);
    return KORVA_OK;
  }
  FirstError note{c};
  c.node = n;
  ranges::stateOf(n, c.state, note);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  double v = 0.0, lo = 0.0, hi = 0.0;
  note(n->getValueDouble(&v));
  note(n->getMinDouble(&lo));
  note(n->getMaxDouble(&hi));
  c.value->setFloat(toFloat(v));
  c.value->getMin()->setFloat(toFloat(lo));
  c.value->getMax()->setFloat(toFloat(hi));
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Tables walked through an index node (341, 361)

// The index range of a table: the current index, its limits and step.
struct IndexRange : ranges::IndexSteps {
  long current = 0;
  int64_t count = 0;  // array entries: max + 1 - min
};

// Reads the index node's range; false (traced, nothing written) when the
// range cannot be walked: an increment below 1, a maximum below the
// minimum, or more entries than a refresh gathers.
bool readIndexRange(Call& c, CGenicamNode* index, IndexRange& r, FirstError& note) {
  note(index->getValueInt(&r.current));
  note(index->getMinInt(&r.min));
  note(index->getMaxInt(&r.max));
  note(index->getIncInt(&r.inc));
  if (!r.walkable() || r.span() >= static_cast<uint64_t>(kMaxTableEntries)) {
    c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR,
                         "refresh_feature[%s] failed - index range %ld to %ld in steps of %ld cannot be read.",
                         c.idName(), r.min, r.max, r.inc);
    return false;
  }
  r.count = static_cast<int64_t>(r.span()) + 1;
  return true;
}

// Walks the index from its minimum to its maximum, calling gather with the
// entry's place after each index write, and puts the index back.  A refused
// index write ends the walk: the values behind it belong to another entry.
// So does a gather answering false: one of its reads ran into a limit of the
// node map (see ranges::endsWalk).
//
// Every value the walk writes lies on the index's grid between its limits,
// so an Integer over a plain IntReg has it written to the register straight:
// the node's own write reads its present value first, one more transaction
// per entry.  The node's cache and the values that depend on it are then
// invalidated as the node's write would.
template <typename Gather>
void walkIndex(Call& c, CGenicamNode* index, const IndexRange& r, FirstError& note, Gather gather) {
  CGenicamNode* reg = index->mValueNode.second;
  if (index->mNodeType != "Integer" || !reg || (reg->mNodeType != "IntReg" && reg->mNodeType != "MaskedIntReg"))
    reg = nullptr;
  r.each([&](uint64_t k) {
    const long v = r.at(k);
    if (note(reg ? reg->setValueInt(v) : index->setValueInt(v))) return false;
    if (reg) index->invalidateCache();
    return gather(static_cast<std::size_t>(k));
  });
  // The restore's error is the one reported.
  if (const char* e = index->setValueInt(r.current)) c.error = e;
}

// The index value: current, minimum, maximum capped, next and previous by 1.
void indexValue(IKUValue* v, const IndexRange& r) {
  const int64_t cap = r.max <= 2147483647 ? r.max : 2147483647;
  v->setInt(lowBits(r.current));
  v->getMin()->setInt(lowBits(r.min));
  v->getMax()->setInt(lowBits(cap));
  const int64_t up = addClamped(r.current, 1), down = subClamped(r.current, 1);
  v->getNextData()->setInt(lowBits(up < cap ? up : cap));
  v->getPrevData()->setInt(lowBits(down > r.min ? down : r.min));
}

int processDefectPixels(Call& c) {
  IKUValue* ys = next(c.value);
  IKUValue* actives = next(ys);
  IKUValue* indexIn = next(actives);
  if (!c.value || !indexIn) return ranges::lacking(c);
  std::vector<int> x(kTableCapacity), y(kTableCapacity);
  std::unique_ptr<bool[]> active(new bool[kTableCapacity]());
  int nx = kTableCapacity, ny = kTableCapacity, na = kTableCapacity;
  const int r = c.value->getLargeArrayInt(x.data(), &nx);
  ys->getLargeArrayInt(y.data(), &ny);
  actives->getLargeArrayBool(active.get(), &na);
  int i = 0;
  const int ri = indexIn->getInt(&i);
  if (ri != KORVA_OK) return ri;
  c.ownCode = true;
  if (i < 0 || i >= nx || i >= ny || i >= na) return KORVA_INVALID_PARAMETER;
  FirstError note{c};
  auto step = [&](const char* name, auto write) {
    if (c.error) return;
    if (CGenicamNode* n = c.findNamed(name)) note(write(n));
  };
  step("DefectPixelListIndex", [&](CGenicamNode* n) { return n->setValueInt(i); });
  step("DefectPixelListEntryPosX", [&](CGenicamNode* n) { return n->setValueInt(x[i]); });
  step("DefectPixelListEntryPosY", [&](CGenicamNode* n) { return n->setValueInt(y[i]); });
  step("DefectPixelListEntryActive", [&](CGenicamNode* n) { return n->setValueBool(active[i]); });
  step("DefectPixelListUpdate", [&](CGenicamNode* n) { return n->Execute(); });
  return c.error ? KORVA_FAILED : r;
}

// The list's nodes are missing: all flags false, stored and announced.
int listMissing(Call& c) {
  ranges::storeAllFalse(c);
  c.camera.update_featurestate_enable(c.feature, true);
  return KORVA_OK;
}

int refreshDefectPixels(Call& c) {
  IKUValue* ys = next(c.value);
  IKUValue* actives = next(ys);
  IKUValue* indexOut = next(actives);
  if (!c.value || !ys || !actives || !ranges::ranged(indexOut) || !c.value->getMax() || !ys->getMax())
    return KORVA_INVALID_PARAMETER;
  CGenicamNode* posX = c.findNamed("DefectPixelListEntryPosX");
  CGenicamNode* posY = c.findNamed("DefectPixelListEntryPosY");
  CGenicamNode* act = c.findNamed("DefectPixelListEntryActive");
  CGenicamNode* index = c.findNamed("DefectPixelListIndex");
  if (!posX || !posY || !act || !index) return listMissing(c);
  FirstError note{c};
  c.node = index;
  ranges::stateOf(index, c.state, note);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  IndexRange r;
  if (!readIndexRange(c, index, r, note)) return KORVA_FAILED;
  std::vector<int> x(static_cast<std::size_t>(r.count)), y(static_cast<std::size_t>(r.count));
  std::unique_ptr<bool[]> active(new bool[static_cast<std::size_t>(r.count)]());
  walkIndex(c, index, r, note, [&](std::size_t k) {
    long v = 0;
    const char* e = note(posX->getValueInt(&v));
    if (!e) x[k] = lowBits(v);
    if (ranges::endsWalk(c, e)) return false;
    v = 0;
    if (!(e = note(posY->getValueInt(&v)))) y[k] = lowBits(v);
    if (ranges::endsWalk(c, e)) return false;
    bool b = false;
    if (!(e = note(act->getValueBool(&b)))) active[k] = b;
    return !ranges::endsWalk(c, e);
  });
  const int n = static_cast<int>(r.count);
  long hi = 0;
  c.value->setLargeArrayInt(x.data(), n);
  note(posX->getMaxInt(&hi));
  c.value->getMax()->setInt(hi <= 2147483647 ? lowBits(hi) : 2147483647);
  ys->setLargeArrayInt(y.data(), n);
  hi = 0;
  note(posY->getMaxInt(&hi));
  ys->getMax()->setInt(hi <= 2147483647 ? lowBits(hi) : 2147483647);
  actives->setLargeArrayBool(active.get(), n);
  indexValue(indexOut, r);
  c.storeState();
  c.camera.update_featurestate_enable(c.feature, true);
  return KORVA_OK;
}

int processLut(Call& c) {
  IKUValue* indexIn = next(c.value);
  if (!c.value || !indexIn) return ranges::lacking(c);
  std::vector<int> table(kTableCapacity);
  int n = kTableCapacity;
  const int r = c.value->getLargeArrayInt(table.data(), &n);
  if (r != KORVA_OK) return r;
  int i = 0;
  const int ri = indexIn->getInt(&i);
  if (ri != KORVA_OK) return ri;
  c.ownCode = true;
  if (i < 0 || i >= n) return KORVA_INVALID_PARAMETER;
  if (CGenicamNode* index = c.findNamed("LUTIndex"))
    if ((c.error = index->setValueInt(i))) return KORVA_FAILED;
  if (CGenicamNode* value = c.findNamed("LUTValue"))
    if ((c.error = value->setValueInt(table[static_cast<std::size_t>(i)]))) return KORVA_FAILED;
  return KORVA_OK;
}

int refreshLut(Call& c) {
  IKUValue* indexOut = next(c.value);
  if (!c.value || !ranges::ranged(indexOut)) return KORVA_INVALID_PARAMETER;
  CGenicamNode* value = c.findNamed("LUTValue");
  CGenicamNode* index = c.findNamed("LUTIndex");
  if (!value || !index) return listMissing(c);
  FirstError note{c};
  c.node = index;
  ranges::stateOf(index, c.state, note);
  if (!(c.state.implemented && c.state.available)) return KORVA_OK;
  IndexRange r;
  if (!readIndexRange(c, index, r, note)) return KORVA_FAILED;
  std::vector<int> table(static_cast<std::size_t>(r.count));
  walkIndex(c, index, r, note, [&](std::size_t k) {
    long v = 0;
    const char* e = note(value->getValueInt(&v));
    if (!e) table[k] = lowBits(v);
    return !ranges::endsWalk(c, e);
  });
  c.value->setLargeArrayInt(table.data(), static_cast<int>(r.count));
  indexValue(indexOut, r);
  c.storeState();
  c.camera.update_featurestate_enable(c.feature, true);
  return KORVA_OK;
}

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_WHITEBALANCE, {"GainSelector", "GainFactor", "Gain"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processWhiteBalance, refreshWhiteBalance},
    {KORVA_FEATUREID_CAMERA_DOWHITEBALANCE, {"WhiteBalance"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processDoWhiteBalance, refreshDoWhiteBalance},
    {KORVA_FEATUREID_CAMERA_TEMPERATURESENSOR, {"DeviceTemperature", "CurrentTemperature"},
     WriteForm::kWriteProtected, ReadForm::kFloat, 0, ResultRule::kGetter, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_HDRPARAMETERSELECTOR, {"HDRExposure", "HDRPotentialAbs", "HDRPotential"},
     WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter, processHdrSelector, refreshHdrSelector},
    {KORVA_FEATUREID_CAMERA_HDRPARAMETERVALUE, {"HDRExposure", "HDRPotentialAbs", "HDRPotential"},
     WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter, processHdrValue, refreshHdrValue},
    {KORVA_FEATUREID_CAMERA_DEFECTPIXELLIST,
     {"DefectPixelListIndex", "DefectPixelListEntryPosX", "DefectPixelListEntryPosY", "DefectPixelListEntryActive"},
     WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter, processDefectPixels, refreshDefectPixels},
    {KORVA_FEATUREID_CAMERA_LUTVALUE, {"LUTIndex", "LUTValue"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kOwnOk, processLut, refreshLut},
};

}  // namespace

RowGroup colourRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
