// Loading the plug-ins and walking feature trees.
#include "tools/korva/session.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvatool {

Paths defaultPaths() {
  Paths p;
  const char* e = std::getenv("KORVA_ETHCAM");
  const char* m = std::getenv("KORVA_PIXMILL");
  p.ethcam = e && *e ? e : KORVA_ETHCAM_LIBRARY;
  p.pixmill = m && *m ? m : KORVA_PIXMILL_LIBRARY;
  return p;
}

Session::~Session() {
  if (mCamera && mSystem) mSystem->releaseCamera(mCamera);
  mCamera = nullptr;
  if (mSystem) mSystem->release();
  mSystem = nullptr;
  mManager = nullptr;
  mImages = nullptr;
  mPixmill.unload();
  mEthcam.unload();
}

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
    mSystem = nullptr;
    return kExitFailure;
  }
  r = mSystem->open();
  if (r != KORVA_OK) {
    std::fprintf(stderr, "korva: cannot open the system (%d)\n", r);
    return kExitFailure;
  }
  r = mSystem->countCameras(&mCameraCount);
  if (r != KORVA_OK) {
    std::fprintf(stderr, "korva: camera discovery failed (%d); is a network adapter up?\n", r);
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
  if ((r != KORVA_OK && r != KORVA_ALREADY) || !mCamera) {
    std::fprintf(stderr, "korva: cannot create camera %d (%d): its description could not be read\n", index, r);
    mCamera = nullptr;
    return kExitFailure;
  }
  *camera = mCamera;
  return kExitOk;
}

// ---------------------------------------------------------------------------
// Features

namespace {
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
  info.name[sizeof info.name - 1] = '\0';
  return info.name;
}

std::string stringValue(IKUValue* value) {
  int length = 0;
  if (!value || value->getStringLength(&length) != KORVA_OK || length <= 0) return "";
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
  if (b.size() < 4) return "?";
  char t[24];
  std::snprintf(t, sizeof t, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return t;
}

std::string macText(IKUValue* value) {
  if (!value) return "?";
  std::vector<unsigned char> b = byteArray(value, false);
  if (b.size() < 6) return "?";
  char t[24];
  std::snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return t;
}

}  // namespace korvatool
