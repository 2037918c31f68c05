// Acquisition features: start and stop of the stream (251), the data access
// mode with its buffer count (300), the acquisition commands (1102, 1103,
// 1148, 1149), the chunk mode (1198), and the description (530) as the
// camera keeps it.  The statistics (332) are with the sequencer.
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {
namespace {

using ranges::next;

// Names the mode only for the trace. Any other value gives "UNDEFINED", yet processDataAccess
// still stores that mode.
const char* accessName(int mode) {
  switch (mode) {
    case NORMALINTERN: return "NORMALINTERN";
    case NORMALEXTERN: return "NORMALEXTERN";
    case QUEUEDINTERN: return "QUEUEDINTERN";
    case QUEUEDEXTERN: return "QUEUEDEXTERN";
    default: return "UNDEFINED";
  }
}

// ---------------------------------------------------------------------------
// Start and stop (251)

int processStart(Call& c) {
  // Case 251: true starts the stream and false stops it. A missing value or a getter failure still
  // goes through the frame's common ending.
  CGigeCamera_QKT& cam = c.camera;
  if (!c.value) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  bool on = false;
  // A value that cannot be read neither starts nor stops the stream.
  const int r = c.value->getBool(&on);
  if (r != KORVA_OK) return r;
  // From here on every result is final, including ALREADY and BUSY.
  c.ownCode = true;
  const char* word = nullptr;
  if (on) {
    // Starting a running stream, or stopping a stopped one, answers ALREADY and changes nothing.
    if (cam.mStreamRunning) return KORVA_ALREADY;
    const size_t waiting = cam.freedCount();
    // Every buffer of the table must be back in the free list. With a table of 10 and 9 freed, the
    // start fails with the trace "9 should be 10".
    if (waiting != static_cast<size_t>(cam.mBufferTableSize)) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - freeBuffertablesize %d should be %d",
                     static_cast<int>(waiting), cam.mBufferTableSize);
      return KORVA_FAILED;
    }
    c.traceProcess(KORVA_TRACE_CAMERA_INFO, " - internal free buffertable size %d OK", static_cast<int>(waiting));
    // Success is judged by mStreamRunning afterwards, not by a returned code.
    cam.openStream();
    if (!cam.mStreamRunning) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - could not open stream.");
      return KORVA_FAILED;
    }
    word = "START";
  } else {
    if (!cam.mStreamRunning) return KORVA_ALREADY;
    // The stream thread runs this camera's callback: it cannot stop itself.
    if (cam.inImageCallback()) return KORVA_BUSY;
    cam.closeStream();
    if (cam.mStreamRunning) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - could not close stream.");
      return KORVA_FAILED;
    }
    cam.mStatistics[6] = 0;
    word = "STOP";
  }
  std::string line = std::string(" Set ") + word + " sucessful.";
  // The trigger mode and exposure time are appended only while the stream runs, which means after
  // a successful start.
  if (cam.mStreamRunning) {
    line += cam.mTriggerMode == 1 ? " Triggermode is on." : " Triggermode is off.";
    line += " Exposuretime: " + std::to_string(cam.mExposureTime);
  }
  c.traceProcess(KORVA_TRACE_CAMERA_INFO, "%s", line.c_str());
  cam.update_featurestate_enable(c.feature, cam.mStreamRunning);
  return KORVA_OK;
}

// Without control access, the flags are reported as implemented, available and unlocked, with
// enabled set to `running`. With access, they come from AcquisitionStart while running, otherwise
// from AcquisitionStop. If that node is missing, the frame's preset is stored: locked, with all
// other flags false.
int refreshStart(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  if (!c.value) return KORVA_INVALID_PARAMETER;
  const bool running = cam.mStreamRunning;
  if (!cam.mControlAccess) {
    c.state.implemented = true;
    c.state.available = true;
    c.state.locked = false;
    c.state.enabled = running;
  } else if (CGenicamNode* n = c.findNamed(running ? "AcquisitionStart" : "AcquisitionStop")) {
    c.node = n;
    c.readState(true);
    c.state.enabled = running;
  }
  c.storeState();
  c.value->setBool(running);
  cam.update_featurestate_enable(c.feature, running);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Data access (300)

int processDataAccess(Call& c) {
  // ownCode is set at once, so LOCKED, BUSY, ERROR and the result of createBufferTable are all
  // final.
  CGigeCamera_QKT& cam = c.camera;
  c.ownCode = true;
  if (cam.mStreamRunning) return KORVA_LOCKED;
  // The stream thread runs this camera's callback: the table it delivers
  // from cannot be rebuilt under it.
  if (cam.inImageCallback()) return KORVA_BUSY;
  IKUValue* countValue = next(c.value);
  if (!c.value || !countValue) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  // Both values first: a value that cannot be read changes nothing.
  int mode = 0, count = 0;
  int r = c.value->getInt(&mode);
  if (r == KORVA_OK) r = countValue->getInt(&count);
  if (r != KORVA_OK) {
    // A getter failure goes back to the frame's ending, which traces a NOT_SUPPORTED result.
    c.ownCode = false;  // the ending reports a getter's -50
    return r;
  }
  std::string line = std::string(" Try to set ") + accessName(mode) + " ";
  // The rebuild is refused while any buffer is out. It answers ERROR before anything is detached
  // or freed.
  if (cam.outCount() != 0) {
    line += "failed. - One or More Buffers are still in use.";
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, "%s", line.c_str());
    return KORVA_ERROR;
  }
  // The old table is freed before the new mode and count are stored. If createBufferTable then
  // fails, the new values stay stored and the old table is already gone.
  cam.detachImages();
  cam.freeBufferTable();
  cam.mDataAccessMode = mode;
  cam.mBufferTableSize = count;
  // Every mode except QUEUEDEXTERN uses internal buffers.
  cam.mInternalBuffers = mode != QUEUEDEXTERN;
  const int created = cam.createBufferTable();
  if (created == KORVA_OK) {
    line += " successful.";
    c.traceProcess(KORVA_TRACE_CAMERA_INFO, "%s", line.c_str());
    return KORVA_OK;
  }
  line += "- createBufferTable failed.";
  c.traceProcess(KORVA_TRACE_CAMERA_ERROR, "%s", line.c_str());
  return created;
}

// No node is used: the values and flags come from the camera object's fields, and the feature is
// locked while the stream runs.
int refreshDataAccess(Call& c) {
  CGigeCamera_QKT& cam = c.camera;
  IKUValue* countValue = next(c.value);
  if (!c.value || !countValue) return KORVA_INVALID_PARAMETER;
  c.value->setInt(cam.mDataAccessMode);
  countValue->setInt(cam.mBufferTableSize);
  c.state.implemented = true;
  c.state.available = true;
  c.state.locked = cam.mStreamRunning;
  c.state.enabled = true;
  c.storeState();
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// The description (530)

int refreshConfigFile(Call& c) {
  // Copies the stored GenICam XML with its length. No state is stored, and writes are refused
  // through the row's kWriteProtected form.
  if (!c.value) return KORVA_INVALID_PARAMETER;
  CGigeCamera_QKT& cam = c.camera;
  c.value->setString(cam.mGenicamXml.GetString(), static_cast<int>(cam.mGenicamXml.GetLength()));
  cam.traceStream(KORVA_TRACE_FEATURE_INFO, "refresh_feature[KORVA_FEATUREID_CAMERA_CONFIGFILE] sucessful.");
  return KORVA_OK;
}

// ---------------------------------------------------------------------------

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_START, {"AcquisitionStart", "AcquisitionStop"}, WriteForm::kNoCase,
     ReadForm::kNoCase, 0, ResultRule::kGetter, processStart, refreshStart},
    {KORVA_FEATUREID_CAMERA_DATAACCESS, {}, WriteForm::kNoCase, ReadForm::kNoCase, 0, ResultRule::kGetter,
     processDataAccess, refreshDataAccess},
    {KORVA_FEATUREID_CAMERA_CONFIGFILE, {}, WriteForm::kWriteProtected, ReadForm::kNoCase, 0, ResultRule::kGetter,
     nullptr, refreshConfigFile},
    {KORVA_FEATUREID_CAMERA_ACQUISITIONSTART, {"AcquisitionStart"}, WriteForm::kCommandIf1, ReadForm::kNothing, 0,
     ResultRule::kOwnOk, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_ACQUISITIONSTOP, {"AcquisitionStop"}, WriteForm::kCommandIf1, ReadForm::kNothing, 0,
     ResultRule::kOwnOk, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_ACQUISITIONPAUSE, {"AcquisitionPause"}, WriteForm::kCommandIf1, ReadForm::kStateOnly,
     kStateAlways, ResultRule::kOwnOk, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_ACQUISITIONRESUME, {"AcquisitionResume"}, WriteForm::kCommandIf1, ReadForm::kStateOnly,
     kStateAlways, ResultRule::kOwnOk, nullptr, nullptr},
    {KORVA_FEATUREID_CAMERA_USEINFOHEADER, {"ChunkModeActive"}, WriteForm::kBool, ReadForm::kBool, 0,
     ResultRule::kGetter, nullptr, nullptr},
};

}  // namespace

// The count comes from sizeof, so adding a row to kRows needs no other change.
RowGroup acquisitionRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
