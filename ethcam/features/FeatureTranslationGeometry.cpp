// Image geometry and format: the region of interest (250), the return to the
// default user set (254) or the selected one (512), the prepared image
// formats (264) and the frame rate (268).
//
// The camera keeps its own copy of the geometry (mOffsetX, mWidth, ...),
// which the block handler checks every block against: a member follows only
// a node write that succeeded or a read-back that succeeded, never a
// requested value the camera refused and never the 0 of a failed read.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/features/FormatDescriptor.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::FirstError;
using ranges::next;

void store(std::atomic<uint32_t>& member, int64_t v) { member.store(static_cast<uint32_t>(v)); }

// A node write; true on success.
bool writeInt(CGenicamNode* n, int64_t v, FirstError& note) {
  return n && !note(n->setValueInt(static_cast<long>(v)));
}

// A node write whose member follows it only on success, with the value the
// node holds then (an integer node moves a value onto its grid itself).
bool writeMember(CGenicamNode* n, int64_t v, std::atomic<uint32_t>& member, FirstError& note) {
  if (!writeInt(n, v, note)) return false;
  long held = 0;
  store(member, n->getValueInt(&held) ? v : held);
  return true;
}

// The geometry read back into the members, each only when its read succeeds.
void readBackGeometry(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  long v = 0;
  if (CGenicamNode* n = c.findNamed("OffsetX")) {
    if (!n->getValueInt(&v)) store(cam.mOffsetX, v);
    if (!n->getMinInt(&v)) store(cam.mOffsetXMin, v);
  }
  if (CGenicamNode* n = c.findNamed("OffsetY")) {
    if (!n->getValueInt(&v)) store(cam.mOffsetY, v);
    if (!n->getMinInt(&v)) store(cam.mOffsetYMin, v);
  }
  if (CGenicamNode* n = c.findNamed("Width"))
    if (!n->getValueInt(&v)) store(cam.mWidth, v);
  if (CGenicamNode* n = c.findNamed("Height"))
    if (!n->getValueInt(&v)) store(cam.mHeight, v);
  if (CGenicamNode* n = c.findNamed("PixelFormat"))
    if (!n->getValueInt(&v)) store(cam.mPixelFormat, v);
}

// ---------------------------------------------------------------------------
// Region of interest (250)

// One axis of the region: the offset node and the size node with what was
// read of them before any write.
struct Axis {
  CGenicamNode* offset;
  CGenicamNode* size;
  long offsetValue = 0, offsetMin = 0, offsetInc = 1;
  long sizeValue = 0, sizeMin = 0, sizeInc = 1;
};

// The grid of a size: wmin + k * step.  Below the current size the value is
// snapped down, at or above it up, but never past the maximum (the largest
// grid value not above it); never below wmin.
int64_t snapSize(int64_t w, int64_t current, int64_t wmin, int64_t step, int64_t max) {
  if (w <= wmin) return wmin;
  const int64_t k = (w - wmin) / step;
  int64_t s = wmin + k * step;
  if (w >= current && s < w) {
    s += step;
    if (s > max) s -= step;
  }
  return s;
}

const char* readAxis(Axis& a) {
  if (const char* e = a.offset->getValueInt(&a.offsetValue)) return e;
  if (const char* e = a.offset->getMinInt(&a.offsetMin)) return e;
  if (const char* e = a.offset->getIncInt(&a.offsetInc)) return e;
  if (const char* e = a.size->getValueInt(&a.sizeValue)) return e;
  if (const char* e = a.size->getMinInt(&a.sizeMin)) return e;
  return a.size->getIncInt(&a.sizeInc);
}

// Writes one axis: the offset that shrinks before the size, the one that
// grows after it.  The vertical axis first moves its start onto the grid of
// the offset (`snapStart`).
void writeAxis(Call& c, Axis& a, int64_t start, int64_t end, bool snapStart, std::atomic<uint32_t>& offsetMember,
               std::atomic<uint32_t>& sizeMember, FirstError& note) {
  // An increment below 1 counts as 1: the grid needs a step.
  const int64_t offsetInc = a.offsetInc < 1 ? 1 : a.offsetInc;
  const int64_t sizeInc = a.sizeInc < 1 ? 1 : a.sizeInc;
  const int64_t step = offsetInc > sizeInc ? offsetInc : sizeInc;
  const int64_t wmin = step > a.sizeMin ? step : a.sizeMin;
  if (snapStart) {
    long offsetMax = 0;
    const bool hasMax = !note(a.offset->getMaxInt(&offsetMax));
    int64_t t = start;
    if (t <= a.offsetMin) {
      t = a.offsetMin;
    } else {
      const int64_t k = (t - a.offsetMin) / step;
      int64_t s = a.offsetMin + k * step;
      if (t >= a.offsetValue && s < t) s += step;
      // Never past the offset's maximum: the largest grid value not above it.
      if (hasMax && s > offsetMax && offsetMax >= a.offsetMin)
        s = a.offsetMin + (offsetMax - a.offsetMin) / step * step;
      t = s;
    }
    start = t;
  }
  auto size = [&] {
    long max = 0;
    note(a.size->getMaxInt(&max));
    int64_t w = subClamped(end, start);
    if (w > max) w = max;
    return snapSize(w, a.sizeValue, wmin, step, max);
  };
  if (start < a.offsetValue) {
    writeMember(a.offset, start, offsetMember, note);
    writeMember(a.size, size(), sizeMember, note);
  } else {
    writeMember(a.size, size(), sizeMember, note);
    writeMember(a.offset, start, offsetMember, note);
  }
}

int processPartialScan(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* values[5] = {c.value, nullptr, nullptr, nullptr, nullptr};
  for (int i = 1; i < 5; ++i) values[i] = next(values[i - 1]);
  for (IKUValue* v : values)
    if (!v) return ranges::lacking(c);
  bool on = false;
  const int r = values[0]->getBool(&on);
  int edge[4] = {0, 0, 0, 0};  // left, top, right, bottom
  for (int i = 0; i < 4; ++i) values[i + 1]->getInt(&edge[i]);

  Axis x{c.findNamed("OffsetX"), c.findNamed("Width")};
  Axis y{c.findNamed("OffsetY"), c.findNamed("Height")};
  if (!x.offset || !x.size || !y.offset || !y.size) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  FirstError note{c};
  // Without the present geometry no grid can be computed: nothing is written.
  if (note(readAxis(x)) || note(readAxis(y))) return r;

  if (!on) {
    writeMember(x.offset, x.offsetMin, cam.mOffsetX, note);
    writeMember(y.offset, y.offsetMin, cam.mOffsetY, note);
    long max = 0;
    if (!note(x.size->getMaxInt(&max))) writeMember(x.size, max, cam.mWidth, note);
    if (!note(y.size->getMaxInt(&max))) writeMember(y.size, max, cam.mHeight, note);
    cam.mPartialScanEnabled = false;
    return r;
  }
  writeAxis(c, x, edge[0], edge[2], false, cam.mOffsetX, cam.mWidth, note);
  writeAxis(c, y, edge[1], edge[3], true, cam.mOffsetY, cam.mHeight, note);
  cam.mPartialScanEnabled = true;
  return r;
}

int refreshPartialScan(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* values[5] = {c.value, nullptr, nullptr, nullptr, nullptr};
  for (int i = 1; i < 5; ++i) values[i] = next(values[i - 1]);
  if (!values[0]) return KORVA_INVALID_PARAMETER;
  for (int i = 1; i < 5; ++i)
    if (!ranges::bounded(values[i])) return KORVA_INVALID_PARAMETER;
  CGenicamNode* nodes[4] = {c.findNamed("OffsetX"), c.findNamed("OffsetY"), c.findNamed("Width"),
                            c.findNamed("Height")};
  for (CGenicamNode* n : nodes)
    if (!n) return KORVA_OK;
  FirstError note{c};
  long inc[4] = {0, 0, 0, 0}, val[4] = {0, 0, 0, 0}, min[4] = {0, 0, 0, 0}, max[4] = {0, 0, 0, 0};
  bool got[4] = {false, false, false, false};
  for (int i = 0; i < 4; ++i) {
    note(nodes[i]->getIncInt(&inc[i]));
    got[i] = !note(nodes[i]->getValueInt(&val[i]));
    note(nodes[i]->getMinInt(&min[i]));
    note(nodes[i]->getMaxInt(&max[i]));
  }
  if (got[0]) store(cam.mOffsetX, val[0]);
  if (got[1]) store(cam.mOffsetY, val[1]);
  if (got[2]) store(cam.mWidth, val[2]);
  if (got[3]) store(cam.mHeight, val[3]);

  for (int i = 0; i < 4; ++i) {
    const int axis = i % 2;           // 0 horizontal, 1 vertical
    const int off = axis, size = axis + 2;
    ranges::stateOf(nodes[i], c.state, note);
    if (!(c.state.implemented && c.state.available)) continue;
    const int64_t m = std::max<int64_t>({inc[off], min[size], inc[size]});
    int64_t current = 0, hi = 0, lo = 0;
    bool partial = false;
    if (i < 2) {  // left, top
      current = val[off];
      hi = std::max<int64_t>(addClamped(val[off], subClamped(val[size], m)), min[off]);
      lo = min[off];
      partial = val[off] != min[off];
    } else {      // right, bottom
      current = addClamped(val[off], val[size]);
      hi = addClamped(max[size], val[off]);
      lo = addClamped(std::max<int64_t>({min[size], inc[off], inc[size]}), val[off]);
      partial = val[size] != max[size];
    }
    IKUValue* v = values[i + 1];
    v->setInt(lowBits(current));
    v->getMax()->setInt(lowBits(hi));
    v->getMin()->setInt(lowBits(lo));
    if (partial) cam.mPartialScanEnabled = true;
  }
  values[0]->setBool(cam.mPartialScanEnabled);
  c.state.enabled = cam.mPartialScanEnabled;
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Reset (254) and user set load (512)

int processReset(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int ignored = 0;
  const int r = c.value->getInt(&ignored);
  CGenicamNode* selector = c.findNamed("UserSetSelector");
  CGenicamNode* load = c.findNamed("UserSetLoad");
  if (!selector || !load) {
    c.ownCode = true;
    return KORVA_NOT_AVAILABLE;
  }
  // Loading whichever set happens to be selected is no reset.
  if ((c.error = selector->setValueString("Default"))) return KORVA_FAILED;
  if ((c.error = load->Execute())) {
    readBackGeometry(c);
    return KORVA_FAILED;
  }
  c.camera.mPartialScanEnabled = false;
  readBackGeometry(c);
  return r;
}

int processUserSetLoad(Call& c) {
  int r = KORVA_OK;
  if (!ranges::commandAtOne(c, &r)) return r;
  if (CGenicamNode* load = c.findNamed("UserSetLoad")) {
    c.error = load->Execute();
    if (!c.error) c.camera.mPartialScanEnabled = false;
  }
  readBackGeometry(c);
  return r;
}

int refreshUserSet(Call& c) {
  if (CGenicamNode* load = c.findNamed("UserSetLoad")) {
    FirstError note{c};
    c.node = load;
    ranges::stateOf(load, c.state, note);
  } else if (c.id == KORVA_FEATUREID_CAMERA_USERSETLOAD) {
    ranges::allFalse(c.state);
  }
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Image format (264)

// "TripleExposureMode" as a switch: a Boolean, or an enumeration of "Off"
// and "On" (as many cameras describe it).
const char* readSwitch(CGenicamNode* n, bool* on) {
  if (n->mInterface != "IEnumeration") return n->getValueBool(on);
  std::string text;
  if (const char* e = n->getValueString(&text)) return e;
  *on = text == "On";
  return nullptr;
}
const char* writeSwitch(CGenicamNode* n, bool on) {
  if (n->mInterface != "IEnumeration") return n->setValueBool(on);
  return n->setValueString(on ? "On" : "Off");
}

// The ending of an applied descriptor: 1, or 0 with the first node error
// traced.
int applied(Call& c) {
  if (!c.error) return KORVA_OK;
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - GenICam Error: %s", c.error);
  return KORVA_FAILED;
}

// Applies a descriptor; `all` with the decimation keys (descriptors of the
// camera's own list), else the two binning nodes only.  Every node is
// written only when it exists; the first failed write is kept.
void applyDescriptor(Call& c, const FormatDescriptor& d, bool all) {
  CGigeCamera_QKT& cam = c.camera;
  FirstError note{c};
  auto node = [&](const char* name) { return c.findNamed(name); };
  auto setMin = [&](const char* name) {
    if (CGenicamNode* n = node(name)) {
      long m = 0;
      if (!note(n->getMinInt(&m))) note(n->setValueInt(m));
    }
  };
  auto set = [&](const char* name, int v) {
    if (CGenicamNode* n = node(name)) note(n->setValueInt(v));
  };
  CGenicamNode* tem = node("TripleExposureMode");
  if (d.tem.found && d.tem.value == 0 && tem) {
    bool onNow = true;  // a failed read counts as on
    if (readSwitch(tem, &onNow)) onNow = true;
    if (onNow) note(writeSwitch(tem, false));
  }
  if (all) {
    if (d.binX() > 1 || d.binY() > 1) {
      setMin("DecimationHorizontal");
      setMin("DecimationVertical");
      set("BinningHorizontal", d.binX());
      set("BinningVertical", d.binY());
      set("DecimationHorizontal", d.decimationH.value);
      set("DecimationVertical", d.decimationV.value);
    } else {
      setMin("BinningHorizontal");
      setMin("BinningVertical");
      set("DecimationHorizontal", d.decimationH.value);
      set("DecimationVertical", d.decimationV.value);
      set("BinningHorizontal", d.binX());
      set("BinningVertical", d.binY());
    }
  } else {
    set("BinningHorizontal", d.binX());
    set("BinningVertical", d.binY());
  }
  // The offsets are the camera's new minimum too.
  if (CGenicamNode* n = node("OffsetX")) {
    if (writeMember(n, d.offsetX.value, cam.mOffsetX, note)) cam.mOffsetXMin.store(cam.mOffsetX.load());
  }
  if (CGenicamNode* n = node("OffsetY")) {
    if (writeMember(n, d.offsetY.value, cam.mOffsetY, note)) cam.mOffsetYMin.store(cam.mOffsetY.load());
  }
  writeMember(node("Width"), d.width.value, cam.mWidth, note);
  writeMember(node("Height"), d.height.value, cam.mHeight, note);
  CGenicamNode* hq = node("HqMode");
  if (hq) {
    bool impl = false, avail = false, locked = true;
    hq->getImplemented(&impl);
    hq->getAvailable(&avail);
    hq->getLocked(&locked);
    if (impl && avail && !locked) note(hq->setValueInt(d.hq()));
  }
  if (CGenicamNode* n = node("PixelFormat")) {
    if (!note(n->setValueString(d.pixelFormat))) {
      long code = 0;
      if (!n->getValueInt(&code)) store(cam.mPixelFormat, code);
    }
  }
  if (hq) {
    long now = 0;
    if (!hq->getValueInt(&now) && now != d.hq()) note(hq->setValueInt(d.hq()));
  }
  if (d.tem.found && d.tem.value == 1 && tem) note(writeSwitch(tem, true));
}

bool usable(CGenicamNode* n) {
  bool impl = false, avail = false;
  n->getImplemented(&impl);
  n->getAvailable(&avail);
  return impl && avail;
}

int processImageFormat(Call& c) {
  if (!c.value) return ranges::lacking(c);
  int index = 0;
  const int r = c.value->getInt(&index);
  if (r != KORVA_OK) return r;  // nothing applied on a failed read
  c.ownCode = true;
  if (CGenicamNode* formats = c.findNamed("Formats")) {
    GenicamNodeMap* entries = nullptr;
    formats->getEnumNodeMap(&entries);
    if (usable(formats)) {
      // The entry at that position in entry-name order.
      if (!entries || index < 0 || static_cast<std::size_t>(index) >= entries->size()) return KORVA_INVALID_PARAMETER;
      auto it = entries->begin();
      std::advance(it, index);
      long value = 0;
      if (!it->second.second || (c.error = it->second.second->getValueInt(&value))) return KORVA_FAILED;
      if ((c.error = formats->setValueInt(value))) return KORVA_FAILED;
      readBackGeometry(c);
      return KORVA_OK;
    }
    // An unusable node: the entry of that insertion index.
    if (entries)
      for (auto& e : *entries)
        if (e.second.first == index && e.second.second) {
          std::string text;
          e.second.second->getDescription(&text);
          applyDescriptor(c, parseDescriptor(text), false);
          return applied(c);
        }
    return KORVA_INVALID_PARAMETER;
  }
  auto it = c.camera.mImageFormats.find(index);
  if (it == c.camera.mImageFormats.end()) return KORVA_INVALID_PARAMETER;
  applyDescriptor(c, parseDescriptor(it->second.GetString() ? it->second.GetString() : ""), true);
  return applied(c);
}

// The value of an int node, `absent` when the node is missing or its read fails.
long nodeInt(Call& c, const char* name, long absent) {
  CGenicamNode* n = c.findNamed(name);
  long v = 0;
  if (!n || n->getValueInt(&v)) return absent;
  return v;
}

int refreshImageFormat(Call& c) {
  if (!c.value) return KORVA_INVALID_PARAMETER;
  FirstError note{c};
  int index = 0;
  std::string symbolic;
  auto pixelFormatState = [&] {
    if (CGenicamNode* pf = c.findNamed("PixelFormat")) {
      bool f = false;
      note(pf->getImplemented(&f));
      c.state.implemented = f;
      note(pf->getAvailable(&f));
      c.state.available = f;
      note(pf->getLocked(&f));
      c.state.locked = f;
      note(pf->getValueString(&symbolic));
    }
  };
  if (CGenicamNode* formats = c.findNamed("Formats")) {
    c.node = formats;
    ranges::stateOf(formats, c.state, note);
    GenicamNodeMap* entries = nullptr;
    formats->getEnumNodeMap(&entries);
    if (c.state.implemented && c.state.available) {
      long v = 0;
      if (!note(formats->getValueInt(&v)) && entries) {
        int position = 0;
        for (auto& e : *entries) {
          long ev = 0;
          if (e.second.second && !e.second.second->getValueInt(&ev) && ev == v) index = position;
          ++position;
        }
      }
    } else {
      c.state = {8, true, true, false, true};
      readBackGeometry(c);
      pixelFormatState();
      CGenicamNode* hq = c.findNamed("HqMode");
      const long hqNow = hq && usable(hq) ? nodeInt(c, "HqMode", 0) : 0;
      const long binH = nodeInt(c, "BinningHorizontal", 0), binV = nodeInt(c, "BinningVertical", 0);
      if (entries) {
        int position = 0;
        for (auto& e : *entries) {
          std::string text;
          if (e.second.second) e.second.second->getDescription(&text);
          const FormatDescriptor d = parseDescriptor(text);
          bool match = d.binX() == binH && d.binY() == binV && d.hq() == hqNow &&
                       text.find(symbolic) != std::string::npos;
          if (match && d.tem.found) {
            bool tem = false;
            CGenicamNode* t = c.findNamed("TripleExposureMode");
            if (t) readSwitch(t, &tem);
            match = (d.tem.value == 1) == tem;
          }
          if (match) index = position;
          ++position;
        }
      }
    }
  } else {
    c.state = {8, true, true, true, true};
    readBackGeometry(c);
    pixelFormatState();
    int position = 0;
    for (auto& f : c.camera.mImageFormats) {
      const std::string text = f.second.GetString() ? f.second.GetString() : "";
      const FormatDescriptor d = parseDescriptor(text);
      bool match = text.find(symbolic) != std::string::npos;
      auto same = [&](const DescriptorKey& k, const char* name) {
        if (k.found && nodeInt(c, name, -1) != k.value) match = false;
      };
      same(d.binningX.found ? d.binningX : d.binningFactor, "BinningHorizontal");
      same(d.binningY.found ? d.binningY : d.binningFactor, "BinningVertical");
      same(d.decimationH, "DecimationHorizontal");
      same(d.decimationV, "DecimationVertical");
      if (d.hqMode.found) {
        CGenicamNode* hq = c.findNamed("HqMode");
        if (!(hq && usable(hq) && nodeInt(c, "HqMode", -1) == d.hqMode.value)) match = false;
      }
      if (d.tem.found) {
        CGenicamNode* t = c.findNamed("TripleExposureMode");
        bool tem = false;
        if (!t || readSwitch(t, &tem) || (tem ? 1 : 0) != d.tem.value) match = false;
      }
      if (match) index = position;
      ++position;
    }
  }
  c.storeState();
  c.value->setInt(index);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Frame rate (268)

int processFrameRate(Call& c) {
  if (!c.value) return ranges::lacking(c);
  float rate = 0.0f;
  const int r = c.value->getFloat(&rate);
  FirstError note{c};
  CGenicamNode* enable = c.findNamed("AcquisitionFrameRateEnable");
  if (rate > 0.0f) {
    if (enable) note(enable->setValueBool(true));
    if (CGenicamNode* n = c.findNamed("AcquisitionFrameRate")) note(n->setValueDouble(static_cast<double>(rate)));
  } else if (enable) {
    note(enable->setValueBool(false));
  }
  return r;
}

int refreshFrameRate(Call& c) {
  if (!ranges::ranged(c.value)) return KORVA_INVALID_PARAMETER;
  FirstError note{c};
  if (CGenicamNode* n = c.findNamed("AcquisitionFrameRate")) {
    c.node = n;
    ranges::stateOf(n, c.state, note);
    if (!(c.state.implemented && c.state.available)) return KORVA_OK;
    ranges::rangedFloat(n, c.value, note);
  } else {
    ranges::allFalse(c.state);
  }
  if (CGenicamNode* e = c.findNamed("AcquisitionFrameRateEnable")) {
    bool f = false;
    note(e->getImplemented(&f));
    c.state.implemented = f;
    note(e->getAvailable(&f));
    c.state.available = f;
    note(e->getLocked(&f));
    c.state.locked = f;
    bool on = false;
    note(e->getValueBool(&on));
    c.state.enabled = on;
    if (!(c.state.implemented && c.state.available)) return KORVA_OK;
    if (!on) c.value->setFloat(0.0f);
  }
  c.storeState();
  return KORVA_OK;
}

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_PARTIALSCAN, {"OffsetX", "OffsetY", "Width", "Height"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processPartialScan, refreshPartialScan},
    {KORVA_FEATUREID_CAMERA_RESET, {"UserSetSelector", "UserSetLoad"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processReset, refreshUserSet},
    {KORVA_FEATUREID_CAMERA_USERSETLOAD, {"UserSetLoad"}, WriteForm::kNoCase, ReadForm::kNoCase, 0,
     ResultRule::kGetter, processUserSetLoad, refreshUserSet},
    {KORVA_FEATUREID_CAMERA_IMAGEFORMAT, {"Formats"}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kOwnOk,
     processImageFormat, refreshImageFormat},
    {KORVA_FEATUREID_CAMERA_FRAMERATE, {"AcquisitionFrameRate", "AcquisitionFrameRateEnable"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processFrameRate, refreshFrameRate},
};

}  // namespace

RowGroup geometryRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
