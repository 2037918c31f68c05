// Device service: raw register and memory access (1445).
#include <cstdint>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/camera/GigeDevice.h"
#include "ethcam/features/FeatureTranslation.h"

namespace featuretr {
namespace {

IKUValue* next(IKUValue* v) {
  IKUValue* n = nullptr;
  if (v) v->getNext(&n);
  return n;
}

// ---------------------------------------------------------------------------
// Register and memory access (1445)

// Words one access may move: one memory transfer.
constexpr int kMaxAccessWords = 134;
// Room for the host's data array.
constexpr int kDataWords = 4096;

int processRegisterAccess(Call& c) {
  c.ownCode = true;
  IKUValue* writeValue = c.value;
  IKUValue* addressValue = next(writeValue);
  IKUValue* dataValue = next(addressValue);
  IKUValue* countValue = next(dataValue);
  if (!countValue) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }
  bool write = false;
  int address = 0;
  int count = 0;
  std::vector<int> data(kDataWords, 0);
  int supplied = kDataWords;
  // Nothing goes to the device unless every value has been read.
  if (int r = writeValue->getBool(&write); r != KORVA_OK) return r;
  if (int r = addressValue->getInt(&address); r != KORVA_OK) return r;
  if (int r = dataValue->getLargeArrayInt(data.data(), &supplied); r != KORVA_OK) return r;
  if (int r = countValue->getInt(&count); r != KORVA_OK) return r;
  if (count < 1 || count > supplied || count > kMaxAccessWords) {
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed - invalid number of registers.");
    return KORVA_INVALID_PARAMETER;
  }

  GigeDevice& device = c.camera.device();
  int guard = static_cast<int>(GIGE_CONSOLE_GUARD_WORD);
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &guard, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed -  WriteRegister %X.", GIGE_CONSOLE_GUARD_ADDRESS);

  int r = KORVA_OK;
  if (write) {
    if (count == 1 && !c.camera.mCapWriteMem) {
      r = device.writeRegister(address, data[0]);
      if (r != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteRegister %X", address);
    } else {
      r = device.writeMemory(address, data.data(), count, true);
      if (r != KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - WriteMemory %X", address);
    }
  } else {
    int got = count;
    r = device.readMemory(address, data.data(), &got);
    if (r != KORVA_OK) {
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - ReadMemory %X", address);
    } else {
      dataValue->setLargeArrayInt(data.data(), supplied);
      countValue->setInt(got);
    }
  }

  int zero = 0;
  if (device.writeMemory(static_cast<int>(GIGE_CONSOLE_GUARD_ADDRESS), &zero, 1, true) != KORVA_OK)
    c.traceProcess(KORVA_TRACE_CAMERA_WARNING, " failed -  WriteMemory %X.", GIGE_CONSOLE_GUARD_ADDRESS);
  if (r == KORVA_OK) c.traceProcess(KORVA_TRACE_CAMERA_INFO, " successful.");
  return r;
}

const Row kRows[] = {
    {KORVA_FEATUREID_CAMERA_GIGEREGACCESS, {}, WriteForm::kNoCase, ReadForm::kNothing, 0, ResultRule::kGetter,
     processRegisterAccess, nullptr},
};

}  // namespace

RowGroup serviceRows() { return {kRows, sizeof kRows / sizeof kRows[0]}; }

}  // namespace featuretr
