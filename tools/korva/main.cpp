// korva: a command-line host for the ethcam and pixmill plug-ins.
//
//   korva [global options] list
//   korva [global options] features N [--dump]
//   korva [global options] xml N
//   korva [global options] grab N --count K --format FMT --out DIR
//
// It loads the plug-ins as the SDK host does and talks to GigE Vision
// cameras, so like the camera emulator it refuses to discover from the
// machine's own network namespace unless told otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/korvahost.h"
#include "tools/common/netns_guard.h"
#include "tools/korva/grab.h"
#include "tools/korva/session.h"

using namespace korvatool;

namespace {

const char kUsage[] =
    "usage: korva [--allow-host-network] [--ethcam PATH] [--pixmill PATH] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  list                 the cameras found: index, address, MAC, model, serial number\n"
    "  features N [--dump]  the feature tree of camera N with its values\n"
    "  xml N                the GenICam description of camera N\n"
    "  grab N --count K --format FMT --out DIR\n"
    "                       K images of camera N, converted to FMT, as PNG files in DIR\n"
    "\n"
    "global options:\n"
    "  --allow-host-network discover on the machine's own network adapters (needed with\n"
    "                       real cameras; without it korva runs only inside a private\n"
    "                       network namespace such as the test harness makes)\n"
    "  --ethcam PATH        the transport plug-in (default: $KORVA_ETHCAM, else the build's)\n"
    "  --pixmill PATH       the image plug-in (default: $KORVA_PIXMILL, else the build's)\n"
    "  --help               this text; COMMAND --help shows the command's own\n"
    "\n"
    "exit codes: 0 done, 1 failure, 2 bad command line or refused namespace, 3 no such camera\n";

const char kListHelp[] =
    "usage: korva list\n"
    "Discovers the GigE Vision cameras and prints one line per camera: its index (for the\n"
    "other commands), IP address, MAC address, model name and serial number.\n"
    "Exit code 3 when no camera answers.\n";

const char kFeaturesHelp[] =
    "usage: korva features N [--dump]\n"
    "Prints the feature tree of camera N (see `korva list`): each feature's id and\n"
    "description, then its values, refreshed from the camera where it supports that.\n"
    "\n"
    "options:\n"
    "  --dump   the tree as the camera built it, nothing refreshed: per feature its id,\n"
    "           name, description and state; below it each value with its id, type,\n"
    "           kind, name, unit and the setter and value it was given (or \"unset\"),\n"
    "           its range values, parameter list and list value.\n";

const char kXmlHelp[] =
    "usage: korva xml N\n"
    "Prints the GenICam description (XML) that camera N delivers.\n";

// A camera index: digits only, within int.
bool parseIndex(const char* text, int* index) {
  if (!text || !*text) return false;
  long v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 100000) return false;
  }
  *index = static_cast<int>(v);
  return true;
}

bool wantsHelp(int argc, char** argv) {
  for (int i = 0; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

int usageError(const char* text, const char* help) {
  std::fprintf(stderr, "korva: %s\n%s", text, help);
  return kExitUsage;
}

int cmdList(const Paths& paths) {
  Session s;
  if (int r = s.start(paths)) return r;
  if (s.cameraCount() == 0) {
    std::fprintf(stderr, "korva: no camera found\n");
    return kExitNoCamera;
  }
  std::printf("%-3s %-16s %-18s %-24s %s\n", "#", "address", "MAC", "model", "serial");
  int failed = 0;
  for (int i = 0; i < s.cameraCount(); ++i) {
    IKUCamera* camera = nullptr;
    if (s.createCamera(i, &camera) != kExitOk) {
      ++failed;
      continue;
    }
    std::string address = addressText(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_GIGECURRENTIPADDRESS)));
    std::string mac = macText(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_GIGEMACADDRESS)));
    std::string model = stringValue(firstValue(findFeature(camera, KORVA_FEATUREID_CAMERA_DEVICEMODELNAME)));
    IKUFeature* id = findFeature(camera, KORVA_FEATUREID_CAMERA_DEVICEID);
    std::string serial = id ? stringValue(firstValue(id)) : "(not offered)";
    std::printf("%-3d %-16s %-18s %-24s %s\n", i, address.c_str(), mac.c_str(), model.c_str(), serial.c_str());
  }
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

void printTree(IKUCamera* camera, IKUFeature* f, int depth) {
  for (int guard = 0; f && guard < 100000 && depth < 64; ++guard) {
    camera->refresh_feature(f, nullptr);
    KORVA_FeatureId id{};
    f->getId(&id);
    char description[256] = {};
    f->getDescription(description, sizeof description);
    std::printf("%*s%d  %s\n", depth * 2, "", static_cast<int>(id), description);
    int n = 0;
    for (IKUValue* v = firstValue(f); v && n < 1000; v = nextValue(v), ++n)
      std::printf("%*s    %s: %s\n", depth * 2, "", valueName(v).c_str(), valueText(v).c_str());
    IKUFeature* sub = nullptr;
    if (f->getSub(&sub) == KORVA_OK && sub) printTree(camera, sub, depth + 1);
    IKUFeature* next = nullptr;
    f->getNext(&next);
    f = next;
  }
}

int cmdFeatures(const Paths& paths, int index, bool dump) {
  Session s;
  if (int r = s.start(paths)) return r;
  IKUCamera* camera = nullptr;
  if (int r = s.createCamera(index, &camera)) return r;
  IKUFeature* root = nullptr;
  if (camera->getRootFeature(&root) != KORVA_OK || !root) {
    std::fprintf(stderr, "korva: camera %d offers no features\n", index);
    return kExitFailure;
  }
  if (dump)
    std::fputs(korvahost::FeatureDump::tree(root).c_str(), stdout);
  else
    printTree(camera, root, 0);
  std::fflush(stdout);
  return kExitOk;
}

int cmdXml(const Paths& paths, int index) {
  Session s;
  if (int r = s.start(paths)) return r;
  IKUCamera* camera = nullptr;
  if (int r = s.createCamera(index, &camera)) return r;
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_CONFIGFILE);
  if (!f) {
    std::fprintf(stderr, "korva: camera %d does not offer its description\n", index);
    return kExitFailure;
  }
  camera->refresh_feature(f, nullptr);
  std::string xml = stringValue(firstValue(f));
  if (xml.empty()) {
    std::fprintf(stderr, "korva: camera %d delivered an empty description\n", index);
    return kExitFailure;
  }
  std::fwrite(xml.data(), 1, xml.size(), stdout);
  if (xml.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Paths paths = defaultPaths();
  bool allowHostNetwork = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--allow-host-network") {
      allowHostNetwork = true;
    } else if ((a == "--ethcam" || a == "--pixmill") && i + 1 < argc) {
      (a == "--ethcam" ? paths.ethcam : paths.pixmill) = argv[++i];
    } else {
      return usageError(("unknown option " + a).c_str(), kUsage);
    }
  }
  if (i >= argc) return usageError("no command given", kUsage);
  const std::string command = argv[i++];
  const int rest = argc - i;
  char** args = argv + i;

  const char* help = command == "list"       ? kListHelp
                     : command == "features" ? kFeaturesHelp
                     : command == "xml"      ? kXmlHelp
                     : command == "grab"     ? kGrabHelp
                                             : nullptr;
  if (!help) return usageError(("unknown command " + command).c_str(), kUsage);
  if (wantsHelp(rest, args)) {
    std::fputs(help, stdout);
    return kExitOk;
  }

  int index = 0;
  bool dump = false;
  GrabOptions grab;
  if (command == "list") {
    if (rest != 0) return usageError("list takes no arguments", help);
  } else if (command == "grab") {
    if (!parseGrabOptions(rest, args, &grab)) return kExitUsage;
  } else if (command == "features") {
    const char* n = nullptr;
    for (int k = 0; k < rest; ++k) {
      if (std::strcmp(args[k], "--dump") == 0) {
        if (dump) return usageError("--dump given twice", help);
        dump = true;
      } else if (args[k][0] == '-') {
        return usageError((std::string("unknown option ") + args[k]).c_str(), help);
      } else if (n) {
        return usageError("expected one camera index", help);
      } else {
        n = args[k];
      }
    }
    if (!parseIndex(n, &index)) return usageError("expected a camera index", help);
  } else {
    if (rest != 1 || !parseIndex(args[0], &index)) return usageError("expected a camera index", help);
  }

  // Discovery sends broadcasts on every adapter: only inside a private
  // namespace unless the user asked for the real network.
  if (!allowHostNetwork) {
    std::string why;
    if (!korva_netns::inPrivateNetworkNamespace(&why)) {
      std::fprintf(stderr,
                   "korva: refusing to discover: %s.\n"
                   "Pass --allow-host-network to use the machine's network adapters (real cameras).\n",
                   why.c_str());
      return kExitUsage;
    }
  }

  if (command == "list") return cmdList(paths);
  if (command == "features") return cmdFeatures(paths, index, dump);
  if (command == "xml") return cmdXml(paths, index);
  return runGrab(paths, grab);
}
