// Loading the plug-ins and walking feature trees.
#include "tools/korva/session.h"

#include "tools/korva/feature_text.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvatool {

// An environment variable set to the empty string counts as unset, so the build's library is used
// instead.
Paths defaultPaths() {
  Paths p;
  const char* e = std::getenv("KORVA_ETHCAM");
  const char* m = std::getenv("KORVA_PIXMILL");
  p.ethcam = e && *e ? e : KORVA_ETHCAM_LIBRARY;
  p.pixmill = m && *m ? m : KORVA_PIXMILL_LIBRARY;
  return p;
}

void Session::releaseCamera() {
  if (mCamera && mSystem) mSystem->releaseCamera(mCamera);
  mCamera = nullptr;
}

Session::~Session() {
  // The camera is given back before the system, and the plug-ins are unloaded last, because the
  // objects' code lives in those libraries.
  releaseCamera();
  if (mSystem) mSystem->release();
  mSystem = nullptr;
  mManager = nullptr;
  mImages = nullptr;
  mPixmill.unload();
  mEthcam.unload();
}

// Returns kExitOk, which is zero, on success, so callers can propagate failure with if (int r =
// loadPlugin(...)) return r.
int Session::loadPlugin(korvahost::PluginLibrary& lib, const std::string& path, const char* what) {
  std::string error;
  if (!lib.load(path, &error)) {
    std::fprintf(stderr, "korva: cannot load the %s plug-in %s: %s\n", what, path.c_str(), error.c_str());
    return kExitFailure;
  }
  std::string version;
  int r = lib.queryVersion(&version);
  if (r != KORVA_OK) {
    std::fprintf(stderr, "korva: the %s plug-in %s did not report its API version (%d)\n", what, path.c_str(), r);
    return kExitFailure;
  }
  if (version != KORVA_PLUGIN_API_VERSION) {
    std::fprintf(stderr, "korva: the %s plug-in has API version %s, expected %s\n", what, version.c_str(),
                 KORVA_PLUGIN_API_VERSION);
    return kExitFailure;
  }
  return kExitOk;
}

int Session::start(const Paths& paths) {
  if (int r = loadPlugin(mEthcam, paths.ethcam, "transport")) return r;
  int r = mEthcam.getSysObject(&mManager);
  if (r != KORVA_OK || !mManager) {
    std::fprintf(stderr, "korva: the transport plug-in handed out no manager (%d)\n", r);
    return kExitFailure;
  }
  int systems = 0;
  if (mManager->count(&systems) != KORVA_OK || systems < 1) {
    std::fprintf(stderr, "korva: the transport plug-in offers no system\n");
    return kExitFailure;
  }
  r = mManager->create(0, &mSystem);
  if (r != KORVA_OK || !mSystem) {
    std::fprintf(stderr, "korva: cannot create the system object (%d)\n", r);
    // Cleared so the destructor does not call release on an object that was not created.
    mSystem = nullptr;
    return kExitFailure;
  }
  // From here on mSystem stays set even on failure, so the destructor still releases it.
  r = mSystem->open();
  if (r != KORVA_OK) {
    std::fprintf(stderr, "korva: cannot open the system (%d)\n", r);
    return kExitFailure;
  }
  r = mSystem->countCameras(&mCameraCount);
  if (r != KORVA_OK) {
    // The system answers KORVA_FAILED for every failed search; its usual cause
    // is a host without an adapter that has an IPv4 address.
    std::fprintf(stderr,
                 "korva: camera discovery failed (%d %s): no network adapter with an IPv4 address could be "
                 "searched; is a network adapter up and addressed?\n",
                 r, resultName(r));
    // A zero count makes later createCamera and selectCamera calls report "no camera found".
    mCameraCount = 0;
    return kExitFailure;
  }
  return kExitOk;
}

int Session::loadImages(const Paths& paths) {
  if (int r = loadPlugin(mPixmill, paths.pixmill, "image")) return r;
  int r = mPixmill.getImgObject(&mImages);
  if (r != KORVA_OK || !mImages) {
    std::fprintf(stderr, "korva: the image plug-in handed out no manager (%d)\n", r);
    mImages = nullptr;
    return kExitFailure;
  }
  return kExitOk;
}

// At most one camera is held: any previous one is released first, and *camera stays null on every
// failure path.
int Session::createCamera(int index, IKUCamera** camera) {
  *camera = nullptr;
  if (mCameraCount == 0) {
    std::fprintf(stderr, "korva: no camera found\n");
    return kExitNoCamera;
  }
  if (index < 0 || index >= mCameraCount) {
    std::fprintf(stderr, "korva: no camera %d (found %d, numbered from 0)\n", index, mCameraCount);
    return kExitNoCamera;
  }
  if (mCamera) {
    mSystem->releaseCamera(mCamera);
    mCamera = nullptr;
  }
  int r = mSystem->createCamera(index, &mCamera);
  // KORVA_ALREADY counts as success as long as a camera object came back.
  if ((r != KORVA_OK && r != KORVA_ALREADY) || !mCamera) {
    std::fprintf(stderr, "korva: cannot create camera %d (%d): its description could not be read\n", index, r);
    mCamera = nullptr;
    return kExitFailure;
  }
  *camera = mCamera;
  return kExitOk;
}

namespace {

std::vector<unsigned char> bytesOf(IKUValue* value);

// Reads the first byte into the top byte, so {192, 168, 1, 10} gives 0xC0A8010A; fewer than four
// bytes give 0, the same as no address.
uint32_t addressOf(IKUValue* value) {
  std::vector<unsigned char> b = bytesOf(value);
  if (b.size() < 4) return 0;
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// The host interface whose subnet holds the address (the one discovery
// reached the camera through).
void findInterface(CameraEntry* e) {
  ifaddrs* list = nullptr;
  // A zero address has nothing to match, so the interface fields stay empty and interfaceText
  // reports an unknown interface.
  if (e->address == 0 || getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || !a->ifa_netmask || a->ifa_addr->sa_family != AF_INET) continue;
    if (a->ifa_flags & IFF_LOOPBACK) continue;
    const uint32_t ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
    const uint32_t mask = ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr);
    if (mask != 0 && (ip & mask) == (e->address & mask)) {
      e->interfaceName = a->ifa_name;
      e->interfaceAddress = ip;
      break;
    }
  }
  // Reached for every list that getifaddrs returned, including after the break.
  freeifaddrs(list);
}

}  // namespace

std::vector<CameraEntry> Session::listCameras() {
  // Each camera is created and released here: none of ours may be open.
  if (mCamera) {
    mSystem->releaseCamera(mCamera);
    mCamera = nullptr;
  }
  std::vector<CameraEntry> cameras;
  for (int i = 0; i < mCameraCount; ++i) {
    CameraEntry e;
    e.discoveryIndex = i;
    IKUCamera* camera = nullptr;
    // A camera that cannot be created still gets an unreadable entry, so the list always has
    // mCameraCount entries, and discoveryIndex keeps the index the system knows.
    if (mSystem->createCamera(i, &camera) == KORVA_OK && camera) {
      e.readable = true;
      IKUValue* ip = firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS));
      e.address = addressOf(ip);
      // The mask is the value that follows the address within the same feature.
      e.mask = addressOf(nextValue(ip));
      e.mac = macText(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_GIGEMACADDRESS)));
      e.model = stringValue(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME)));
      e.serial = stringValue(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_DEVICEID)));
      findInterface(&e);
      // Each camera is released before the next one is created, so at most one object from this
      // loop exists at a time.
      mSystem->releaseCamera(camera);
    }
    cameras.push_back(e);
  }
  sortCameras(&cameras);
  return cameras;
}

// firstValue and nextValue pass null on, so a non-null length means that write, reg and data exist
// too.
int readRegister(IKUCamera* camera, uint32_t address, uint32_t* value) {
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
  IKUValue* write = firstValue(f);
  IKUValue* reg = nextValue(write);
  IKUValue* data = nextValue(reg);
  IKUValue* length = nextValue(data);
  if (!length) return KORVA_NOT_AVAILABLE;
  // With the write flag false, the call asks for a read of one word at the given address; the
  // answer arrives in data after process_feature.
  write->setBool(false);
  reg->setInt(static_cast<int>(address));
  length->setInt(1);
  const int r = camera->process_feature(f);
  if (r != KORVA_OK) return r;
  int words[134] = {};
  int n = 134;
  // n goes in as the buffer's capacity and comes back as the number of words filled.
  data->getLargeArrayInt(words, &n);
  int got = 0;
  // Both the returned count and the length the plug-in reports must show at least one word before
  // words[0] is used.
  if (n < 1 || length->getInt(&got) != KORVA_OK || got < 1) return KORVA_FAILED;
  *value = static_cast<uint32_t>(words[0]);
  return KORVA_OK;
}

bool cameraPixelFormat(IKUCamera* camera, uint32_t* code) {
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_IMAGEFORMAT_CODE);
  if (!f || !camera->refresh_feature(f, nullptr)) return false;
  KORVA_FeatureState state{8, false, false, false, false};
  // The preset state makes fields that the plug-in leaves alone read as not offered.
  if (f->getState(&state) != KORVA_OK || !state.implemented || !state.available) return false;
  int v = 0;
  IKUValue* value = firstValue(f);
  // A code of zero counts as no answer.
  if (!value || value->getInt(&v) != KORVA_OK || v == 0) return false;
  *code = static_cast<uint32_t>(v);
  return true;
}

std::string cameraText(const std::string& word, const CameraEntry& e) {
  return "camera " + word + " (serial " + (e.serial.empty() ? std::string("unknown") : e.serial) + ")";
}

int Session::selectCamera(const std::string& word, CameraEntry* chosen, IKUCamera** camera) {
  *camera = nullptr;
  if (mCameraCount == 0) {
    std::fprintf(stderr, "korva: no camera found\n");
    return kExitNoCamera;
  }
  // The list is rebuilt on every call, which also releases any camera this session held.
  const std::vector<CameraEntry> cameras = listCameras();
  const Selection s = korvatool::selectCamera(cameras, word);
  if (s.position < 0) {
    // An index gets the found count in its message; every other reading of the word is named
    // through s.what.
    if (s.what.compare(0, 6, "index ") == 0)
      std::fprintf(stderr, "korva: no camera %s (found %zu, numbered from 0)\n", word.c_str(), cameras.size());
    else
      std::fprintf(stderr, "korva: no camera with %s\n", s.what.c_str());
    return kExitNoCamera;
  }
  *chosen = cameras[static_cast<size_t>(s.position)];
  // When several entries match, the first in list order is used, and the user is told which
  // interface it goes through.
  if (s.matches > 1)
    std::fprintf(stderr, "korva: %s is reached through %d interfaces; using entry %d through %s\n", s.what.c_str(),
                 s.matches, s.position, interfaceText(*chosen).c_str());
  if (!chosen->readable) {
    std::fprintf(stderr, "korva: cannot create camera %s: its description could not be read\n", word.c_str());
    return kExitFailure;
  }
  // After sorting, the list position and the discovery index differ, and the system needs the
  // discovery index.
  return createCamera(chosen->discoveryIndex, camera);
}

// ---------------------------------------------------------------------------
// Features

namespace {
// Searches depth-first, children before the next sibling, and returns the first match in that
// order; guard caps the siblings walked at one level, and depth caps the nesting.
IKUFeature* search(IKUFeature* f, KORVA_FeatureId id, int depth) {
  // The trees are shallow; the depth bound only guards against a cycle.
  for (int guard = 0; f && guard < 100000 && depth < 64; ++guard) {
    KORVA_FeatureId fid;
    if (f->getId(&fid) == KORVA_OK && fid == id) return f;
    IKUFeature* sub = nullptr;
    if (f->getSub(&sub) == KORVA_OK && sub)
      if (IKUFeature* hit = search(sub, id, depth + 1)) return hit;
    IKUFeature* next = nullptr;
    f->getNext(&next);
    f = next;
  }
  return nullptr;
}
}  // namespace

IKUFeature* findFeature(IKUBasicAPI* object, KORVA_FeatureId id) {
  IKUFeature* root = nullptr;
  if (!object || object->getRootFeature(&root) != KORVA_OK) return nullptr;
  return search(root, id, 0);
}

IKUValue* firstValue(IKUFeature* feature) {
  IKUValue* v = nullptr;
  if (feature) feature->getValue(&v);
  return v;
}

IKUValue* nextValue(IKUValue* value) {
  IKUValue* v = nullptr;
  if (value) value->getNext(&v);
  return v;
}

std::string valueName(IKUValue* value) {
  KORVA_ValueInfo info{};
  info.size = 308;
  if (!value || value->getInfo(&info) != KORVA_OK) return "";
  // Forces a terminator in case the plug-in filled the name buffer to its end.
  info.name[sizeof info.name - 1] = '\0';
  return info.name;
}

std::string stringValue(IKUValue* value) {
  int length = 0;
  if (!value || value->getStringLength(&length) != KORVA_OK || length <= 0) return "";
  // The buffer has one extra zero byte and the result stops at the first NUL, so a shorter write
  // still yields a terminated string.
  std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
  value->getString(text.data(), static_cast<int>(text.size()));
  return text.data();
}

namespace {
std::vector<int> intArray(IKUValue* value, bool large) {
  int count = 0;
  value->getArrayCount(&count);
  if (count <= 0) return {};
  std::vector<int> v(static_cast<size_t>(count));
  int got = count;
  if (large)
    value->getLargeArrayInt(v.data(), &got);
  else
    value->getArrayInt(v.data(), &got);
  // Clamps the reported count to 0..count: -1 gives an empty vector, and 200 against a count of
  // 100 keeps 100.
  v.resize(static_cast<size_t>(got < 0 ? 0 : got < count ? got : count));
  return v;
}

std::vector<unsigned char> byteArray(IKUValue* value, bool large) {
  int count = 0;
  value->getArrayCount(&count);
  if (count <= 0) return {};
  std::vector<unsigned char> v(static_cast<size_t>(count));
  int got = count;
  if (large)
    value->getLargeArrayByte(v.data(), &got);
  else
    value->getArrayByte(v.data(), &got);
  v.resize(static_cast<size_t>(got < 0 ? 0 : got < count ? got : count));
  return v;
}

std::vector<unsigned char> bytesOf(IKUValue* value) {
  return value ? byteArray(value, false) : std::vector<unsigned char>();
}

// For example, 20 values print the first 16, then ", ... (20 in all)".
template <typename T>
std::string listText(const std::vector<T>& v) {
  // Long arrays (register blocks) are shown by their start.
  const size_t shown = v.size() < 16 ? v.size() : 16;
  std::string out = "[";
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<long long>(v[i]));
  }
  if (shown < v.size()) out += ", ... (" + std::to_string(v.size()) + " in all)";
  return out + "]";
}
}  // namespace

std::string valueText(IKUValue* value) {
  if (!value) return "";
  const KORVA_ValueType kind = value->getValueType();
  // intArray and byteArray use this flag to choose between the large-array and plain-array
  // getters.
  const bool large = kind == KORVA_VALUETYPE_LARGEARRAY;
  switch (value->getType()) {
    case KORVA_TYPE_BOOL: {
      if (kind == KORVA_VALUETYPE_LARGEARRAY) return "(bool array)";
      bool b = false;
      value->getBool(&b);
      return b ? "true" : "false";
    }
    case KORVA_TYPE_INT: {
      if (kind == KORVA_VALUETYPE_ARRAY || large) return listText(intArray(value, large));
      int i = 0;
      value->getInt(&i);
      return std::to_string(i);
    }
    case KORVA_TYPE_FLOAT: {
      float f = 0;
      value->getFloat(&f);
      char t[32];
      std::snprintf(t, sizeof t, "%g", static_cast<double>(f));
      return t;
    }
    case KORVA_TYPE_STRING: {
      std::string s = stringValue(value);
      // Descriptions are long: listings show their start only.
      if (s.size() > 80) s = s.substr(0, 77) + "...";
      // Line breaks and tabs become spaces, so each value stays on one listing line.
      for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
      return "\"" + s + "\"";
    }
    case KORVA_TYPE_BYTE:
      if (kind == KORVA_VALUETYPE_ARRAY || large) return listText(byteArray(value, large));
      return "(byte)";
    case KORVA_TYPE_PARAMETERLIST:
      return "(parameter list)";
    default:
      return "(data)";
  }
}

std::string addressText(IKUValue* value) {
  if (!value) return "?";
  std::vector<unsigned char> b = byteArray(value, false);
  // Bytes after the fourth are ignored.
  if (b.size() < 4) return "?";
  char t[24];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return t;
}

std::string macText(IKUValue* value) {
  if (!value) return "?";
  std::vector<unsigned char> b = byteArray(value, false);
  // Gives the same lower-case, colon-separated form that parseMac produces, so the two compare
  // directly.
  if (b.size() < 6) return "?";
  char t[24];
  std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return t;
}

}  // namespace korvatool
