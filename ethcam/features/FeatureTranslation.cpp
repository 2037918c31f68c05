// The camera's feature operations: a host feature written to the camera
// (process_feature) or brought up to date from it (refresh_feature).
#include <cstdio>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
const char* accessName(int mode) {
  switch (mode) {
    case NORMALINTERN: return "NORMALINTERN";
    case NORMALEXTERN: return "NORMALEXTERN";
    case QUEUEDINTERN: return "QUEUEDINTERN";
    case QUEUEDEXTERN: return "QUEUEDEXTERN";
    default: return "UNDEFINED";
  }
}

IKUValue* next(IKUValue* v) {
  IKUValue* n = nullptr;
  if (v) v->getNext(&n);
  return n;
}
}  // namespace

int CGigeCamera_QKT::process_feature(IKUFeature* feature) {
  if (!mValid || !feature) return KORVA_FAILED;
  if (!mEvisionCamera || !mEvisionCamera->mControlValid) return KORVA_DEVICE_NOT_REACHABLE;
  KORVA_FeatureState state{8, false, false, false, false};
  feature->getState(&state);
  if (state.locked) return KORVA_LOCKED;
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  IKUValue* value = nullptr;
  feature->getId(&id);
  feature->getValue(&value);
  switch (id) {
    case KORVA_FEATUREID_CAMERA_START:
      return processStart(feature, value);
    case KORVA_FEATUREID_CAMERA_DATAACCESS:
      return processDataAccess(value);
    default:
      traceStream(KORVA_TRACE_CAMERA_ERROR, "process_feature[ID:%d] not supported.", static_cast<int>(id));
      return KORVA_NOT_SUPPORTED;
  }
}

bool CGigeCamera_QKT::refresh_feature(IKUFeature* feature, void*) {
  if (!mValid || !feature) return false;
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  IKUValue* value = nullptr;
  KORVA_FeatureState state{8, false, false, false, false};
  feature->getId(&id);
  feature->getValue(&value);
  feature->getState(&state);
  state.size = 8;
  state.implemented = false;
  state.available = false;
  state.locked = true;
  state.enabled = false;
  const char* error = nullptr;
  std::string nodeName = "undef";
  bool nodeFound = false;
  int result = KORVA_NOT_AVAILABLE;
  switch (id) {
    case KORVA_FEATUREID_CAMERA_START:
      result = refreshStart(feature, value, state, error, nodeName);
      nodeFound = nodeName != "undef";
      break;
    case KORVA_FEATUREID_CAMERA_DATAACCESS:
      result = refreshDataAccess(feature, value, state);
      break;
    case KORVA_FEATUREID_CAMERA_STATISTIC:
      result = refreshStatistic(feature, value, state);
      break;
    case KORVA_FEATUREID_CAMERA_CONFIGFILE:
      result = refreshConfigFile(feature, value, state);
      break;
    default:
      return false;
  }
  if (error) {
    std::string line = "refresh_feature[ID:" + std::to_string(static_cast<int>(id)) + "] failed. GenICam ";
    if (nodeFound) line += "Node[" + nodeName + "] ";
    line += "Error: ";
    line += error;
    traceStream(KORVA_TRACE_CAMERA_ERROR, "%s", line.c_str());
  }
  return result == KORVA_OK;
}

// ---------------------------------------------------------------------------
// Start and stop (251)

int CGigeCamera_QKT::processStart(IKUFeature* feature, IKUValue* value) {
  bool on = false;
  if (value) value->getBool(&on);
  const char* word = nullptr;
  if (on) {
    if (mStreamRunning) return KORVA_ALREADY;
    const size_t waiting = freedCount();
    if (waiting != static_cast<size_t>(mBufferTableSize)) {
      traceStream(KORVA_TRACE_CAMERA_ERROR,
                  "process_feature[KORVA_FEATUREID_CAMERA_START] failed - freeBuffertablesize %d should be %d",
                  static_cast<int>(waiting), mBufferTableSize);
      return KORVA_FAILED;
    }
    traceStream(KORVA_TRACE_CAMERA_INFO,
                "process_feature[KORVA_FEATUREID_CAMERA_START] - internal free buffertable size %d OK",
                static_cast<int>(waiting));
    openStream();
    if (!mStreamRunning) {
      traceStream(KORVA_TRACE_CAMERA_ERROR, "process_feature[KORVA_FEATUREID_CAMERA_START] failed - could not open stream.");
      return KORVA_FAILED;
    }
    word = "START";
  } else {
    if (!mStreamRunning) return KORVA_ALREADY;
    // The stream thread runs this camera's callback: it cannot stop itself.
    if (inImageCallback()) return KORVA_BUSY;
    closeStream();
    if (mStreamRunning) {
      traceStream(KORVA_TRACE_CAMERA_ERROR,
                  "process_feature[KORVA_FEATUREID_CAMERA_START] failed - could not close stream.");
      return KORVA_FAILED;
    }
    mStatistics[6] = 0;
    word = "STOP";
  }
  std::string line = std::string("process_feature[KORVA_FEATUREID_CAMERA_START] Set ") + word + " sucessful.";
  if (mStreamRunning) {
    line += mTriggerMode == 1 ? " Triggermode is on." : " Triggermode is off.";
    line += " Exposuretime: " + std::to_string(mExposureTime);
  }
  traceStream(KORVA_TRACE_CAMERA_INFO, "%s", line.c_str());
  update_featurestate_enable(feature, mStreamRunning);
  return KORVA_OK;
}

int CGigeCamera_QKT::refreshStart(IKUFeature* feature, IKUValue* value, KORVA_FeatureState& state,
                                  const char*& error, std::string& nodeName) {
  if (!mControlAccess) {
    state.implemented = true;
    state.available = true;
    state.locked = false;
    state.enabled = mStreamRunning;
  } else {
    const char* name = mStreamRunning ? "AcquisitionStart" : "AcquisitionStop";
    if (CGenicamNode* n = userNode(name)) {
      nodeName = name;
      // The error kept is that of the last node operation.
      bool f = false;
      error = n->getImplemented(&f);
      state.implemented = f;
      f = false;
      error = n->getAvailable(&f);
      state.available = f;
      f = false;
      error = n->getLocked(&f);
      state.locked = f;
      state.enabled = mStreamRunning;
    }
  }
  feature->setState(&state);
  if (value) value->setBool(mStreamRunning);
  update_featurestate_enable(feature, mStreamRunning);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Data access (300)

int CGigeCamera_QKT::processDataAccess(IKUValue* value) {
  if (mStreamRunning) return KORVA_LOCKED;
  // The stream thread runs this camera's callback: the table it delivers
  // from cannot be rebuilt under it.
  if (inImageCallback()) return KORVA_BUSY;
  int mode = 0;
  if (value) value->getInt(&mode);
  std::string line =
      std::string("process_feature[KORVA_FEATUREID_CAMERA_DATAACCESS] Try to set ") + accessName(mode) + " ";
  if (outCount() != 0) {
    line += "failed. - One or More Buffers are still in use.";
    traceStream(KORVA_TRACE_CAMERA_ERROR, "%s", line.c_str());
    return KORVA_ERROR;
  }
  detachImages();
  freeBufferTable();
  mDataAccessMode = mode;
  int count = mBufferTableSize;
  if (IKUValue* n = next(value)) n->getInt(&count);
  mBufferTableSize = count;
  mInternalBuffers = mode != QUEUEDEXTERN;
  int r = createBufferTable();
  if (r == KORVA_OK) {
    line += " successful.";
    traceStream(KORVA_TRACE_CAMERA_INFO, "%s", line.c_str());
    return KORVA_OK;
  }
  line += "- createBufferTable failed.";
  traceStream(KORVA_TRACE_CAMERA_ERROR, "%s", line.c_str());
  return r;
}

int CGigeCamera_QKT::refreshDataAccess(IKUFeature* feature, IKUValue* value, KORVA_FeatureState& state) {
  if (value) {
    value->setInt(mDataAccessMode);
    if (IKUValue* n = next(value)) n->setInt(mBufferTableSize);
  }
  state.implemented = true;
  state.available = true;
  state.locked = mStreamRunning;
  state.enabled = true;
  feature->setState(&state);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Statistics (332) and the description (530)

int CGigeCamera_QKT::refreshStatistic(IKUFeature*, IKUValue* value, KORVA_FeatureState&) {
  if (!value) return KORVA_OK;
  value->setInt(0);
  IKUValue* array = next(value);
  if (!array) return KORVA_OK;
  int counts[32] = {};
  int n = 32;  // the capacity of what is read back
  array->getArrayInt(counts, &n);
  if (n < 0) n = 0;
  if (n > 32) n = 32;
  for (int i = 0; i < n; ++i) counts[i] = mStatistics[i];
  array->setArrayInt(counts, n);
  return KORVA_OK;
}

int CGigeCamera_QKT::refreshConfigFile(IKUFeature*, IKUValue* value, KORVA_FeatureState&) {
  if (value) value->setString(mGenicamXml.GetString(), static_cast<int>(mGenicamXml.GetLength()));
  traceStream(KORVA_TRACE_FEATURE_INFO, "refresh_feature[KORVA_FEATUREID_CAMERA_CONFIGFILE] sucessful.");
  return KORVA_OK;
}
