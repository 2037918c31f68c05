// The system's own features: building the chain, deleting it, applying what
// the host wrote (process_feature) and writing the current values back
// (refresh_feature).  Everything they do goes to the transport library.
#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/system/GigeSystem.h"
#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/Sockets.h"
#include "host/ikubasicapi.h"

namespace {

// Module file name and version make up the text of feature 110 in versionText; the driver file
// name is added only when packet-driver version numbers come back nonzero.
const char* const kModuleFile = "ethcam.dll";
const char* const kModuleVersion = "1.7.0.10080";
const char* const kDriverFile = "kufilt.sys";
const char* const kVendorName = "Ostrel";
// Written into the third vendor value both when the feature is built and on every refresh.
constexpr int kVendorType = 3;

// Builds one feature: the feature is stored through out at once and every
// value is attached as soon as it exists, so a failure half-way leaves a
// tree that DeleteFeatureTree frees completely.
class FeatureBuilder {
 public:
  // *mOut is set to null before the allocation, so if new throws the caller's pointer is null and
  // buildFeature has nothing to delete.
  FeatureBuilder(IKUFeature** out, KORVA_FeatureId id, const char* description) : mOut(out) {
    *mOut = nullptr;
    *mOut = new IKUFeature(id, description);
  }
  // Appends a value to the chain and returns it.
  IKUValue* add(KORVA_ValueId id, KORVA_Type type, KORVA_ValueType kind, const char* name) {
    // The first value hangs on the feature through setValue and each later one on the previous
    // value through setNext, so chain order is call order; valuesOf and the process methods index
    // values by that order.
    IKUValue* v = new IKUValue(id, type, kind, name, "");
    if (mLast)
      mLast->setNext(v);
    else
      (*mOut)->setValue(v);
    mLast = v;
    return v;
  }
  // Marks the feature implemented, available, enabled and unlocked; refreshFeature skips any
  // feature whose state says locked.
  void finish() {
    KORVA_FeatureState state{};
    state.size = sizeof(KORVA_FeatureState);
    state.implemented = true;
    state.available = true;
    state.locked = false;
    state.enabled = true;
    (*mOut)->setState(&state);
  }

 private:
  IKUFeature** mOut;
  IKUValue* mLast = nullptr;
};

// The values of a feature in chain order; missing ones are null.
std::vector<IKUValue*> valuesOf(IKUFeature* feature, size_t wanted) {
  // The result always has exactly wanted slots. Walking stops at the first missing link, so a
  // feature with two values asked for three gives {a, b, null}.
  std::vector<IKUValue*> values(wanted, nullptr);
  IKUValue* v = nullptr;
  if (feature->getValue(&v) != KORVA_OK) v = nullptr;
  for (size_t i = 0; i < wanted && v; ++i) {
    values[i] = v;
    IKUValue* next = nullptr;
    if (v->getNext(&next) != KORVA_OK) next = nullptr;
    v = next;
  }
  return values;
}

// Reads an address list (4-byte entries) into a buffer of
// GIGE_ADDRESS_LIST_BYTES; false when the list is longer than that.  A
// trailing partial entry is ignored.
bool readAddressList(IKUValue* value, unsigned char* buffer, int* entries) {
  *entries = 0;
  // The byte count is checked before any copy, so a list over the buffer size is refused outright
  // rather than cut short.
  int total = 0;
  if (value->getArrayCount(&total) != KORVA_OK) total = 0;
  if (total > GIGE_ADDRESS_LIST_BYTES) return false;
  // count goes in as the buffer's capacity and comes back as the bytes copied; a failed read gives
  // zero entries but still true. Example: 10 bytes gives 2 entries and the last 2 bytes are
  // ignored.
  int count = GIGE_ADDRESS_LIST_BYTES;
  if (value->getLargeArrayByte(buffer, &count) != KORVA_OK) count = 0;
  if (count < 0 || count > GIGE_ADDRESS_LIST_BYTES) return false;
  *entries = count / 4;
  return true;
}

// Features 112 and 113 both start with an entry size of 4 set at build time; any other value makes
// their address lists unusable.
bool entrySizeIs4(IKUValue* value) {
  int size = 0;
  return value && value->getInt(&size) == KORVA_OK && size == 4;
}

// A dotted address from the first four bytes of a host byte array; false
// unless the array holds exactly four bytes.
bool addressText(IKUValue* value, char (&text)[16]) {
  // A missing value counts as not an address, which makes the caller return
  // KORVA_INVALID_PARAMETER.
  if (!value) return false;
  // The scratch buffer holds up to 16 bytes, but any count other than exactly 4 is refused.
  unsigned char bytes[16];
  int count = sizeof bytes;
  if (value->getArrayByte(bytes, &count) != KORVA_OK || count != 4) return false;
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return true;
}

// The packet driver's four-part version.  Only the packet-filter socket type
// has a driver to ask; there is none on this platform, so the numbers stay 0
// unless a socket of that type can be made.
void packetDriverVersion(int (&v)[4]) {
  // Cleared first so that versionText appends nothing when no driver version is read.
  v[0] = v[1] = v[2] = v[3] = 0;
  if (SocketFabric::getDefaultSocketType() != SocketFabric::SOCKET_TYPE_FILTER) return;
  int res = EVLIB_OK;
  // The socket exists only to ask for the driver version; unique_ptr deletes it when the function
  // returns.
  std::unique_ptr<CommonSocketInterface> s(SocketFabric::createSocket(nullptr, 0, &res));
  if (s) s->getSocketDrvVersion(&v[0], &v[1], &v[2], &v[3]);
}

}  // namespace

// Packs the three prefix bytes high to low: bytes 0x00, 0x11, 0x22 give 0x001122.
unsigned int GigeVendorIdentifier() {
  return static_cast<unsigned int>(EVLIB_VENDOR_MAC_PREFIX[0]) << 16 |
         static_cast<unsigned int>(EVLIB_VENDOR_MAC_PREFIX[1]) << 8 | EVLIB_VENDOR_MAC_PREFIX[2];
}

std::string CGigeSystem::versionText() {
  std::string text = std::string(kModuleFile) + ":" + kModuleVersion;
  int v[4];
  packetDriverVersion(v);
  if (v[0] || v[1] || v[2] || v[3]) {
    char driver[64];
    std::snprintf(driver, sizeof driver, " %s:%d.%d.%d.%d", kDriverFile, v[0], v[1], v[2], v[3]);
    text += driver;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Deleting

// The system's tree is built from the same host objects as a camera's, so
// the camera's walk serves both.
void CGigeSystem::DeleteValue(IKUValue* value) { CGigeCameraBase::DeleteValue(value); }

// The destructor calls this on mRootFeature after taking the tree back from the host.
void CGigeSystem::DeleteFeatureTree(IKUFeature* feature) { CGigeCameraBase::DeleteFeatureTree(feature); }

// ---------------------------------------------------------------------------
// Building

namespace {

// Runs one builder; on a failure the part built is deleted, nothing is
// handed out and the builder's text is traced.
template <class Body>
int buildFeature(CGigeSystem* system, IKUFeature** out, const char* failure, Body body) {
  // body throws on a failed allocation. The result, 1 for built and 0 for not, is what
  // createFeatureTree tests.
  try {
    body();
    return 1;
  } catch (...) {
    // The partial tree is taken before *out is cleared, so the caller never receives a half-built
    // feature.
    IKUFeature* partial = *out;
    *out = nullptr;
    // The inner try keeps a failure while deleting or tracing from leaving this function, which
    // runs inside the constructor.
    try {
      CGigeSystem::DeleteFeatureTree(partial);
      system->traceOutput(KORVA_TRACE_FEATURE_ERROR, failure);
    } catch (...) {
    }
    return 0;
  }
}

}  // namespace

// The scalar holds the current socket type: 0 at build, and the actual default after each refresh.
// Under it, a parameter list carries the int array of supported models (Berkeley and raw), which
// processDriverModel checks any request against.
int CGigeSystem::createGVSDriverModelFeature(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL, "Driver model for GigE devices.");
    IKUValue* model = b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Driver model.");
    model->setInt(0);
    IKUValue* params =
        new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST, "Parameter list.", "");
    model->setParameterList(params);
    IKUValue* list = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY,
                                  "Array with supported drivermodels (see KORVA_GVSDriverModel structure).", "");
    params->setListValue(list);
    const int models[] = {SocketFabric::SOCKET_TYPE_BERKELEY, SocketFabric::SOCKET_TYPE_RAW};
    list->setArrayInt(models, 2);
    b.finish();
  });
}

// Name, identifier and type in this order; refreshFeature reads them back by position through
// valuesOf(feature, 3).
int CGigeSystem::createFeatureDeviceVendor(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME, "Vendor informations. Name, Identifer, Type");
    b.add(KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Vendor name.")
        ->setString(kVendorName, static_cast<int>(std::strlen(kVendorName)));
    b.add(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Vendor.")
        ->setInt(static_cast<int>(GigeVendorIdentifier()));
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Vendor type. See KORVAX_DeviceType.")
        ->setInt(kVendorType);
    b.finish();
  });
}

// Six values in the order processForceIP reads them: execute (must be 1), MAC (6 bytes), IP,
// subnet mask and router (4 bytes each), then the adapter index, -1 at build.
int CGigeSystem::createFeatureForceIP(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_GIGEFORCEIP Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_GIGEFORCEIP, "Execute ForceIP for special MAC");
    b.add(KORVA_VALUEID_EXECUTE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Execute.")->setInt(1);
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "MAC address");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "IP address");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "subnetmask");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "default router");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "interface index")->setInt(-1);
    b.finish();
  });
}

// The version text is computed once here; refresh leaves this feature as it is.
int CGigeSystem::createFeatureVersions(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_VERSIONS Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_VERSIONS, "Shows the versions of used system module and drivers.");
    const std::string text = versionText();
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Version string")
        ->setString(text.c_str(), static_cast<int>(text.size()));
    b.finish();
  });
}

// Device key, group key, group mask and wait flag, in the order processAction reads them. A group
// mask of -1 sets all 32 bits.
int CGigeSystem::createFeatureSendAction(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_COMMAND Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_COMMAND, "Send a Command to a group of Cameras.");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Device Key")
        ->setInt(static_cast<int>(GIGE_DEFAULT_ACTION_DEVICE_KEY));
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Group Key")
        ->setInt(static_cast<int>(GIGE_DEFAULT_ACTION_GROUP_KEY));
    // -1 sets every bit of the group mask.
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Group Mask")->setInt(-1);
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "Wait for ack")->setBool(false);
    b.finish();
  });
}

// Entry size, then the addresses expected to answer, then the ones that did not; processAction
// reads the second list and writes the third.
int CGigeSystem::createFeatureCommandResponder(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER, "Group of Cameras to answer a command.");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Size of Entry.")->setInt(4);
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY,
          "Group of Cameras to answer command KORVA_COMMANDID_TRIGGER.");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY,
          "Group of Cameras not answered command KORVA_COMMANDID_TRIGGER.");
    b.finish();
  });
}

// Entry size, the available adapter addresses and their masks (both written by refreshInterfaces),
// then the list of adapters to leave out (read by processInterfaces and reapplied on refresh).
int CGigeSystem::createFeatureInterfaces(IKUFeature** out) {
  return buildFeature(this, out, "GigESytem, KORVA_FEATUREID_SYSTEM_INTERFACES Not created.", [&] {
    FeatureBuilder b(out, KORVA_FEATUREID_SYSTEM_INTERFACES, "Selects interfaces to use");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "Size of Entry.")->setInt(4);
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY, "Group of available interfaces.");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY,
          "Group of subnet masks of the available interfaces.");
    b.add(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY, "Group of interfaces not to use.");
    b.finish();
  });
}

// The builders' order is the chain order that the host walks.
void CGigeSystem::createFeatureTree() {
  using Builder = int (CGigeSystem::*)(IKUFeature**);
  const Builder builders[] = {
      &CGigeSystem::createGVSDriverModelFeature,   &CGigeSystem::createFeatureDeviceVendor,
      &CGigeSystem::createFeatureForceIP,          &CGigeSystem::createFeatureVersions,
      &CGigeSystem::createFeatureSendAction,       &CGigeSystem::createFeatureCommandResponder,
      &CGigeSystem::createFeatureInterfaces,
  };
  // A feature that could not be built is left out of the chain.
  IKUFeature* current = nullptr;
  for (Builder build : builders) {
    IKUFeature* feature = nullptr;
    // A builder that returns 0 or leaves its feature null is skipped, so its successor links
    // directly to the previous feature.
    if (!(this->*build)(&feature) || !feature) continue;
    if (current)
      current->setNext(feature);
    else
      mRootFeature = feature;
    current = feature;
  }
  int count = 0;
  // With no feature built, the root stays null and the host is told the count is 0.
  if (mRootFeature) mRootFeature->countElements(count);
  setFeatureCount(count);
  setRootFeature(mRootFeature);
}

// ---------------------------------------------------------------------------
// Applying

int CGigeSystem::openCameraCount() {
  // createCamera and releaseCamera change mOpenCameraCount under this mutex, so it is read under
  // it too.
  std::lock_guard<std::mutex> lock(mCameraMutex);
  return mOpenCameraCount;
}

// Turns any exception from the handlers into KORVA_FAILED, so none reaches the host.
int CGigeSystem::process_feature(IKUFeature* feature) {
  if (!feature) return KORVA_INVALID_PARAMETER;
  try {
    return processFeature(feature);
  } catch (...) {
    return KORVA_FAILED;
  }
}

int CGigeSystem::processFeature(IKUFeature* feature) {
  // If getId fails, id stays -1 and falls to the default case, KORVA_NOT_AVAILABLE; the versions
  // feature also lands there.
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  feature->getId(&id);
  IKUValue* first = nullptr;
  if (feature->getValue(&first) != KORVA_OK) first = nullptr;
  switch (id) {
    case KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL:
      return processDriverModel(first);
    // The vendor feature is read-only. The responder write is accepted as is, because
    // processAction reads that list only when an action is sent with wait set.
    case KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME:
      return KORVA_WRITE_FAILED;
    case KORVA_FEATUREID_SYSTEM_GIGEFORCEIP:
      return processForceIP(first);
    case KORVA_FEATUREID_SYSTEM_COMMAND:
      return processAction(first);
    case KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER:
      return KORVA_OK;
    case KORVA_FEATUREID_SYSTEM_INTERFACES:
      return processInterfaces(first);
    default:
      return KORVA_NOT_AVAILABLE;
  }
}

// The requested model must appear in the array that the host sent back. Example: requesting the
// raw type while the list holds Berkeley and raw passes, and setDefaultSocketType then decides the
// result.
int CGigeSystem::processDriverModel(IKUValue* value) {
  if (!value) return KORVA_INVALID_PARAMETER;
  int requested = 0;
  if (value->getInt(&requested) != KORVA_OK) return KORVA_INVALID_PARAMETER;
  IKUValue* params = nullptr;
  IKUValue* list = nullptr;
  if (value->getParameterList(&params) != KORVA_OK || !params) return KORVA_INVALID_PARAMETER;
  if (params->getListValue(&list) != KORVA_OK || !list) return KORVA_INVALID_PARAMETER;
  int models[16];
  // count is both the capacity passed in and the entries returned; the loop below is also capped
  // at 16.
  int count = 16;
  list->getArrayInt(models, &count);
  if (count <= 0) return KORVA_INVALID_PARAMETER;
  bool listed = false;
  for (int i = 0; i < count && i < 16; ++i) listed = listed || models[i] == requested;
  if (!listed) return KORVA_INVALID_PARAMETER;
  int res = SocketFabric::setDefaultSocketType(static_cast<SocketFabric::SocketType>(requested));
  return res == static_cast<int>(EVLIB_OK) ? KORVA_OK : KORVA_WRITE_FAILED;
}

int CGigeSystem::processForceIP(IKUValue* first) {
  // Follows the chain for six values; a value missing anywhere means KORVA_INVALID_PARAMETER
  // before anything is sent.
  std::vector<IKUValue*> v(6, nullptr);
  v[0] = first;
  for (size_t i = 1; i < v.size() && v[i - 1]; ++i)
    if (v[i - 1]->getNext(&v[i]) != KORVA_OK) v[i] = nullptr;
  for (IKUValue* value : v)
    if (!value) return KORVA_INVALID_PARAMETER;

  int execute = 0;
  // Only an execute value of exactly 1 sends anything.
  if (v[0]->getInt(&execute) != KORVA_OK || execute != 1) return KORVA_INVALID_PARAMETER;
  unsigned char mac[16];
  int macBytes = sizeof mac;
  // The MAC must be exactly 6 bytes; the larger buffer only lets a longer array be read and then
  // refused.
  if (v[1]->getArrayByte(mac, &macBytes) != KORVA_OK || macBytes != 6) return KORVA_INVALID_PARAMETER;
  char ip[16], mask[16], gateway[16];
  if (!addressText(v[2], ip) || !addressText(v[3], mask) || !addressText(v[4], gateway))
    return KORVA_INVALID_PARAMETER;
  int adapter = -1;
  if (v[5]->getInt(&adapter) != KORVA_OK) return KORVA_INVALID_PARAMETER;

  // The library writes the MAC to the wire last byte first.  Devices read
  // the field either way, so the value's own order goes on the wire first
  // (a reversed copy), then, when nobody acknowledged, the other one.
  unsigned char reversed[6];
  // Example: a value of 01 02 03 04 05 06 gives the copy 06 05 04 03 02 01, which the library
  // sends as 01 02 03 04 05 06.
  for (int i = 0; i < 6; ++i) reversed[i] = mac[5 - i];
  // Held across both attempts, so no discovery or adapter change runs between them.
  std::lock_guard<std::mutex> lock(mDiscoveryMutex);
  if (EvLib::SendForceIP(adapter, reversed, ip, mask, gateway) == static_cast<int>(EVLIB_OK)) return KORVA_OK;
  if (EvLib::SendForceIP(adapter, mac, ip, mask, gateway) == static_cast<int>(EVLIB_OK)) return KORVA_OK;
  return KORVA_FAILED;
}

// Without wait, the action goes out once and the result depends only on the send. With wait, the
// expected responders come from feature 112 and the silent ones are written back there.
int CGigeSystem::processAction(IKUValue* first) {
  std::vector<IKUValue*> v(4, nullptr);
  v[0] = first;
  for (size_t i = 1; i < v.size() && v[i - 1]; ++i)
    if (v[i - 1]->getNext(&v[i]) != KORVA_OK) v[i] = nullptr;
  for (IKUValue* value : v)
    if (!value) return KORVA_INVALID_PARAMETER;
  int deviceKey = 0, groupKey = 0, groupMask = 0;
  bool wait = false;
  // A read that fails leaves the key or mask at 0.
  v[0]->getInt(&deviceKey);
  v[1]->getInt(&groupKey);
  v[2]->getInt(&groupMask);
  v[3]->getBool(&wait);

  if (!wait) {
    int count = 0;
    std::lock_guard<std::mutex> lock(mDiscoveryMutex);
    int res = EvLib::SendAction(static_cast<unsigned>(deviceKey), static_cast<unsigned>(groupKey),
                                static_cast<unsigned>(groupMask), false, nullptr, &count);
    return res == static_cast<int>(EVLIB_OK) ? KORVA_OK : KORVA_FAILED;
  }

  IKUFeature* responders = nullptr;
  if (getFeature(KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER, &responders) != KORVA_OK || !responders)
    return KORVA_INVALID_PARAMETER;
  // r[0] must still be the entry size 4, and both address lists must exist.
  std::vector<IKUValue*> r = valuesOf(responders, 3);
  if (!entrySizeIs4(r[0]) || !r[1] || !r[2]) return KORVA_INVALID_PARAMETER;
  std::vector<unsigned char> list(GIGE_ADDRESS_LIST_BYTES);
  int entries = 0;
  // entries goes in as the number of expected responders and comes back from SendAction with the
  // list rewritten in place.
  if (!readAddressList(r[1], list.data(), &entries)) return KORVA_INVALID_PARAMETER;

  int res;
  {
    std::lock_guard<std::mutex> lock(mDiscoveryMutex);
    res = EvLib::SendAction(static_cast<unsigned>(deviceKey), static_cast<unsigned>(groupKey),
                            static_cast<unsigned>(groupMask), true, list.data(), &entries);
  }
  // The returned count is clamped to the buffer's 1024 entries before indexing.
  if (entries < 0) entries = 0;
  if (entries > GIGE_ADDRESS_LIST_BYTES / 4) entries = GIGE_ADDRESS_LIST_BYTES / 4;
  // The first entries are now those that did not answer.
  std::vector<unsigned char> silent;
  for (int i = 0; i < entries; ++i) {
    const unsigned char* e = &list[static_cast<size_t>(i) * 4];
    // All-zero entries are not listed as silent.
    if (e[0] | e[1] | e[2] | e[3]) silent.insert(silent.end(), e, e + 4);
  }
  r[2]->setLargeArrayByte(silent.data(), static_cast<int>(silent.size()));
  // The silent list is written even when the send failed. KORVA_OK needs both a successful send
  // and every expected responder answering.
  return res == static_cast<int>(EVLIB_OK) && silent.empty() ? KORVA_OK : KORVA_FAILED;
}

// Adapters are matched by position in the configured list. Each adapter whose address appears
// among the entries has broadcast turned off; adapters not listed are left as they are, not turned
// back on.
void CGigeSystem::excludeAdapters(const unsigned char* list, int entries) {
  std::vector<iface_descr*>* adapters = nullptr;
  int count = 0;
  if (EvLib::getConfiguredAdapters(&adapters, &count) != static_cast<int>(EVLIB_OK) || !adapters) return;
  for (int pos = 0; pos < count && pos < GIGE_ADDRESS_LIST_BYTES / 4 && pos < static_cast<int>(adapters->size());
       ++pos) {
    iface_descr* a = (*adapters)[static_cast<size_t>(pos)];
    if (!a) continue;
    // htonl gives the address bytes in the same order that refreshInterfaces writes into the
    // available list, so an entry copied from that list matches here.
    const uint32_t address = htonl(EvLib::ipStringToInt(a->ip ? a->ip : "", nullptr));
    for (int i = 0; i < entries; ++i) {
      uint32_t entry;
      std::memcpy(&entry, list + static_cast<size_t>(i) * 4, 4);
      if (entry == address) EvLib::enableBroadcast(pos, false);
    }
  }
}

int CGigeSystem::processInterfaces(IKUValue* first) {
  // The adapter selection cannot change while any camera is open.
  if (openCameraCount() > 0) return KORVA_BUSY;
  std::vector<IKUValue*> v(4, nullptr);
  v[0] = first;
  for (size_t i = 1; i < v.size() && v[i - 1]; ++i)
    if (v[i - 1]->getNext(&v[i]) != KORVA_OK) v[i] = nullptr;
  // Only the entry size and the fourth value, the exclusion list, are needed; the two available
  // lists are not read.
  if (!entrySizeIs4(v[0]) || !v[3]) return KORVA_INVALID_PARAMETER;
  std::vector<unsigned char> list(GIGE_ADDRESS_LIST_BYTES);
  int entries = 0;
  if (!readAddressList(v[3], list.data(), &entries)) return KORVA_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(mDiscoveryMutex);
  excludeAdapters(list.data(), entries);
  return KORVA_OK;
}

// ---------------------------------------------------------------------------
// Refreshing

bool CGigeSystem::refresh_feature(IKUFeature* feature, void*) {
  if (!feature) return false;
  try {
    return refreshFeature(feature);
  } catch (...) {
    return false;
  }
}

// A locked feature is left untouched and still reported as refreshed.
bool CGigeSystem::refreshFeature(IKUFeature* feature) {
  KORVA_FeatureState state{};
  state.size = sizeof(KORVA_FeatureState);
  if (feature->getState(&state) == KORVA_OK && state.locked) return true;
  KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
  feature->getId(&id);
  IKUValue* first = nullptr;
  if (feature->getValue(&first) != KORVA_OK) first = nullptr;
  switch (id) {
    case KORVA_FEATUREID_SYSTEM_GIGEDRIVERMODEL:
      // Shows the socket type actually in use, whatever model the host last wrote.
      if (first) first->setInt(static_cast<int>(SocketFabric::getDefaultSocketType()));
      return true;
    case KORVA_FEATUREID_SYSTEM_DEVICEVENDORNAME: {
      std::vector<IKUValue*> v = valuesOf(feature, 3);
      if (v[0]) v[0]->setString("", 0);
      if (v[1]) v[1]->setInt(static_cast<int>(GigeVendorIdentifier()));
      if (v[2]) v[2]->setInt(kVendorType);
      return true;
    }
    // These keep the values the host wrote.
    case KORVA_FEATUREID_SYSTEM_GIGEFORCEIP:
    case KORVA_FEATUREID_SYSTEM_VERSIONS:
    case KORVA_FEATUREID_SYSTEM_COMMAND:
    case KORVA_FEATUREID_SYSTEM_COMMANDRESPONDER:
      return true;
    case KORVA_FEATUREID_SYSTEM_INTERFACES:
      refreshInterfaces(first);
      return true;
    default:
      return false;
  }
}

// Fills the available addresses and masks from the adapter list, then reapplies the exclusion list
// that the host last wrote.
void CGigeSystem::refreshInterfaces(IKUValue* first) {
  std::vector<unsigned char> addresses, masks;
  addresses.reserve(GIGE_ADDRESS_LIST_BYTES);
  masks.reserve(GIGE_ADDRESS_LIST_BYTES);
  {
    std::lock_guard<std::mutex> lock(mDiscoveryMutex);
    // With no camera open the list is rebuilt, which enables every adapter.
    if (openCameraCount() == 0) EvLib::detectAvailableAdapters();
    std::vector<iface_descr*>* adapters = nullptr;
    int count = 0;
    if (EvLib::getConfiguredAdapters(&adapters, &count) == static_cast<int>(EVLIB_OK) && adapters) {
      for (int pos = 0; pos < count && pos < GIGE_ADDRESS_LIST_BYTES / 4 && pos < static_cast<int>(adapters->size());
           ++pos) {
        iface_descr* a = (*adapters)[static_cast<size_t>(pos)];
        if (!a) continue;
        const unsigned int ip = EvLib::ipStringToInt(a->ip ? a->ip : "", nullptr);
        // Adapters without an address are skipped, so the lists can be shorter than count; each
        // mask is added alongside its address, keeping both lists in step.
        if (ip == 0) continue;
        const uint32_t ipNet = htonl(ip);
        const uint32_t maskNet = htonl(EvLib::ipStringToInt(a->mask ? a->mask : "", nullptr));
        const unsigned char* ipBytes = reinterpret_cast<const unsigned char*>(&ipNet);
        const unsigned char* maskBytes = reinterpret_cast<const unsigned char*>(&maskNet);
        addresses.insert(addresses.end(), ipBytes, ipBytes + 4);
        masks.insert(masks.end(), maskBytes, maskBytes + 4);
      }
    }
  }
  std::vector<IKUValue*> v(4, nullptr);
  v[0] = first;
  for (size_t i = 1; i < v.size() && v[i - 1]; ++i)
    if (v[i - 1]->getNext(&v[i]) != KORVA_OK) v[i] = nullptr;
  if (v[0]) v[0]->setInt(4);
  if (v[1]) v[1]->setLargeArrayByte(addresses.data(), static_cast<int>(addresses.size()));
  if (v[2]) v[2]->setLargeArrayByte(masks.data(), static_cast<int>(masks.size()));
  // Without the exclusion value, nothing is reapplied.
  if (!v[3]) return;
  std::vector<unsigned char> excluded(GIGE_ADDRESS_LIST_BYTES);
  int entries = 0;
  // A list too long to have been applied is not applied here either.
  if (!readAddressList(v[3], excluded.data(), &entries)) return;
  // mCameraMutex is taken inside mDiscoveryMutex here, as in the block above. Exclusions are
  // applied only when no camera is open, matching processInterfaces.
  std::lock_guard<std::mutex> lock(mDiscoveryMutex);
  if (openCameraCount() == 0) excludeAdapters(excluded.data(), entries);
}
