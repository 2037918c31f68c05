// The camera's host feature list: which camera features the camera offers,
// in which order, with the device's identity written into them.
#include <cstring>
#include <new>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// Widths of the identity text fields of the discovery acknowledge.
constexpr size_t kModelWidth = 32;
constexpr size_t kSerialWidth = 16;

// Replaces member by the device's text (cut at the field width, trailing
// white space removed) when the getter yields one; otherwise the member keeps
// its text.
void takeText(int result, const char* text, size_t width, CKuString& member) {
  if (result != static_cast<int>(EVLIB_OK) || !text) return;
  std::string t(text, strnlen(text, width));
  member = t.c_str();
  member.TrimRight();
}

void setText(IKUValue* v, const CKuString& text) {
  if (v) v->setString(text.GetString(), static_cast<int>(text.GetLength()));
}

IKUValue* firstValue(IKUFeature* f) {
  IKUValue* v = nullptr;
  if (f) f->getValue(&v);
  return v;
}

IKUValue* nextValue(IKUValue* v) {
  IKUValue* n = nullptr;
  if (v) v->getNext(&n);
  return n;
}
}  // namespace

bool CGigeCameraBase::parseGenICamXML(CKuString) {
  releaseFeatures();
  mGenicamFeatureMap = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();
  mGenicamFeatureIndexMap = new (std::nothrow) std::map<GENICAM_FeatureId, int>();
  mGenicamFeatureMap2 = new (std::nothrow) std::map<GENICAM_FeatureId, CGenicamFeature*>();

  mRootFeature = nullptr;
  if (!createKorvaFeature(KORVA_FEATUREID_CAMERA_GIGEREGACCESS, &mRootFeature)) {
    mRootFeature = nullptr;
    return false;
  }
  IKUFeature* tail = mRootFeature;

  // The creation table: steps in order, each with its condition.  The
  // remaining steps of the catalogue join this table as they are built.
  struct Step {
    KORVA_FeatureId id;
    bool when;
  };
  const Step steps[] = {
      {KORVA_FEATUREID_CAMERA_DEVICEMODELNAME, true},
      {KORVA_FEATUREID_CAMERA_GIGEMACADDRESS, true},
      {KORVA_FEATUREID_CAMERA_DEVICEID, mCapSerialNumber},
      {KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS, true},
      {KORVA_FEATUREID_CAMERA_CONFIGFILE, true},
      {KORVA_FEATUREID_CAMERA_DATAACCESS, true},
      {KORVA_FEATUREID_CAMERA_STATISTIC, true},
      {KORVA_FEATUREID_CAMERA_START, true},
  };
  for (const Step& step : steps) {
    if (!step.when) continue;
    IKUFeature* slot = nullptr;
    if (!createKorvaFeature(step.id, &slot)) continue;
    tail->setNext(slot);
    IKUFeature* next = nullptr;
    tail->getNext(&next);
    if (next) tail = next;

    char* text = nullptr;
    switch (step.id) {
      case KORVA_FEATUREID_CAMERA_DEVICEMODELNAME: {
        int r = mEvisionCamera ? mEvisionCamera->GetModelName(&text) : -1;
        takeText(r, text, kModelWidth, mModelName);
        setText(firstValue(slot), mModelName);
        break;
      }
      case KORVA_FEATUREID_CAMERA_GIGEMACADDRESS: {
        unsigned char mac[6];
        if (mEvisionCamera && mEvisionCamera->GetMacAddress(mac) == static_cast<int>(EVLIB_OK))
          std::memcpy(mMacAddress, mac, 6);
        if (IKUValue* v = firstValue(slot)) v->setArrayByte(mMacAddress, 6);
        break;
      }
      case KORVA_FEATUREID_CAMERA_DEVICEID: {
        int r = mEvisionCamera ? mEvisionCamera->GetSerialNumber(&text) : -1;
        takeText(r, text, kSerialWidth, mSerialNumber);
        IKUValue* v = firstValue(slot);
        setText(v, mSerialNumber);
        // ToInt upper-cases the text it reads: read a copy, keep the member.
        CKuString copy = mSerialNumber.GetString();
        if (IKUValue* low = nextValue(v)) {
          low->setInt(copy.ToInt());
          if (IKUValue* high = nextValue(low)) high->setInt(0);
        }
        break;
      }
      default:
        break;
    }
  }

  int count = 0;
  mRootFeature->countElements(count);
  setFeatureCount(count);
  setRootFeature(mRootFeature);
  return true;
}
