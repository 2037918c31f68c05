// korva: a command-line host for the ethcam and pixmill plug-ins.
//
//   korva [global options] list
//   korva [global options] features CAMERA [--dump]
//   korva [global options] xml CAMERA
//   korva [global options] grab CAMERA --out DIR [options]
//   korva [global options] get CAMERA FEATURE...
//   korva [global options] set CAMERA FEATURE VALUE [FEATURE VALUE...]
//
// It loads the plug-ins as the SDK host does and talks to GigE Vision
// cameras, so like the camera emulator it refuses to discover from the
// machine's own network namespace unless told otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/common/netns_guard.h"
#include "host/korvahost.h"
#include "tools/korva/cli.h"
#include "tools/korva/feature_cmds.h"
#include "tools/korva/grab.h"
#include "tools/korva/session.h"

using namespace korvatool;

namespace {

// Printed by --version together with the plug-in interface version, as "korva 1.0.0 (plug-in
// interface ...)".
const char kVersion[] = "1.0.0";

// The help strings go into the command table in main. When parseCommandLine returns Parsed::Help,
// it hands the chosen string back through its help pointer, and main prints that string unchanged.
const char kListHelp[] =
    "usage: korva list\n"
    "Discovers the GigE Vision cameras and prints one line per camera, sorted by serial\n"
    "number: its index (for the other commands), IP address, MAC address, the host\n"
    "interface it is reached through, model name and serial number.  A camera on two\n"
    "networks shows up once per network.\n"
    "Exit code 3 when no camera answers.\n";

const char kFeaturesHelp[] =
    "usage: korva features CAMERA [--dump]\n"
    "Prints the feature tree of the camera (index, serial number, IP or MAC address; see\n"
    "`korva list`): each feature's id and description, then its values, refreshed from\n"
    "the camera where it supports that.\n"
    "\n"
    "options:\n"
    "  --dump   the tree as the camera built it, nothing refreshed: per feature its id,\n"
    "           name, description and state; below it each value with its id, type,\n"
    "           kind, name, unit and the setter and value it was given (or \"unset\"),\n"
    "           its range values, parameter list and list value.\n";

const char kXmlHelp[] =
    "usage: korva xml CAMERA\n"
    "Prints the GenICam description (XML) that the camera delivers.\n";

// Shared as the argument description for features and xml, the two commands that take exactly one
// camera word.
const char kCameraArg[] = "a camera (index, serial number, IP or MAC address)";

// Returns kExitNoCamera when discovery found nothing, so an empty network prints no header.
// Unreadable entries still take their slot, so each printed index is the entry's position in
// listCameras' result. Readable rows are printed either way, but one unreadable entry makes the
// exit code kExitFailure.
int cmdList(Session& s) {
  if (s.cameraCount() == 0) {
    std::fprintf(stderr, "korva: no camera found\n");
    return kExitNoCamera;
  }
  const std::vector<CameraEntry> cameras = s.listCameras();
  // The header widths match the row format below, so the columns line up.
  std::printf("%-3s %-16s %-18s %-26s %-24s %s\n", "#", "address", "MAC", "interface", "model", "serial");
  int failed = 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    const CameraEntry& e = cameras[i];
    if (!e.readable) {
      std::printf("%-3zu (its description could not be read)\n", i);
      ++failed;
      continue;
    }
    std::printf("%-3zu %-16s %-18s %-26s %-24s %s\n", i, dotted(e.address).c_str(), e.mac.c_str(),
                interfaceText(e).c_str(), e.model.c_str(), e.serial.c_str());
  }
  std::fflush(stdout);
  return failed ? kExitFailure : kExitOk;
}

// Walks siblings in a loop through getNext and recurses into each child list through getSub. The
// guard stops a level after 100000 siblings, depth 64 ends recursion, and each feature's values
// are capped at 1000. A looping or very deep tree from the plug-in therefore cannot spin forever
// or exhaust the stack.
void printTree(IKUCamera* camera, IKUFeature* f, int depth) {
  for (int guard = 0; f && guard < 100000 && depth < 64; ++guard) {
    // Each feature is refreshed from the camera before its description and values are read, so the
    // values printed are current ones.
    camera->refresh_feature(f, nullptr);
    KORVA_FeatureId id{};
    f->getId(&id);
    char description[256] = {};
    f->getDescription(description, sizeof description);
    // Features are indented two spaces per level and their values four more. At depth 2, feature 5
    // prints as four spaces then "5  description", and its values follow with eight spaces.
    std::printf("%*s%d  %s\n", depth * 2, "", static_cast<int>(id), description);
    int n = 0;
    for (IKUValue* v = firstValue(f); v && n < 1000; v = nextValue(v), ++n)
      std::printf("%*s    %s: %s\n", depth * 2, "", valueName(v).c_str(), valueText(v).c_str());
    IKUFeature* sub = nullptr;
    // Recurses only when getSub succeeds and yields a non-null child, one level deeper.
    if (f->getSub(&sub) == KORVA_OK && sub) printTree(camera, sub, depth + 1);
    // next starts null, so the loop ends once getNext leaves no sibling.
    IKUFeature* next = nullptr;
    f->getNext(&next);
    f = next;
  }
}

// A nonzero result from selectCamera is already an exit code and is passed straight back. With
// --dump the tree is printed by FeatureDump::tree as built, nothing refreshed; otherwise printTree
// refreshes each feature.
int cmdFeatures(Session& s, const std::string& word, bool dump) {
  IKUCamera* camera = nullptr;
  CameraEntry entry;
  if (int r = s.selectCamera(word, &entry, &camera)) return r;
  IKUFeature* root = nullptr;
  if (camera->getRootFeature(&root) != KORVA_OK || !root) {
    std::fprintf(stderr, "korva: %s offers no features\n", cameraText(word, entry).c_str());
    return kExitFailure;
  }
  if (dump)
    std::fputs(korvahost::FeatureDump::tree(root).c_str(), stdout);
  else
    printTree(camera, root, 0);
  std::fflush(stdout);
  return kExitOk;
}

// Refreshes the config-file feature and takes its first value as a string. An empty string counts
// as failure, which also keeps the xml.back() call below from running on an empty string.
int cmdXml(Session& s, const std::string& word) {
  IKUCamera* camera = nullptr;
  CameraEntry entry;
  if (int r = s.selectCamera(word, &entry, &camera)) return r;
  IKUFeature* f = findFeature(camera, KORVA_FEATUREID_CAMERA_CONFIGFILE);
  if (!f) {
    std::fprintf(stderr, "korva: %s does not offer its description\n", cameraText(word, entry).c_str());
    return kExitFailure;
  }
  camera->refresh_feature(f, nullptr);
  std::string xml = stringValue(firstValue(f));
  if (xml.empty()) {
    std::fprintf(stderr, "korva: %s delivered an empty description\n", cameraText(word, entry).c_str());
    return kExitFailure;
  }
  // Written by size rather than as a C string, and a missing final newline is added so the output
  // always ends with one.
  std::fwrite(xml.data(), 1, xml.size(), stdout);
  if (xml.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  return kExitOk;
}

}  // namespace

// Usage errors from parsing grab, get and set options are reported before the network namespace
// check. A bad command line therefore fails with kExitUsage even outside a private namespace.
int main(int argc, char** argv) {
  const std::vector<CommandSpec> commands = {
      {"list", kListHelp, {}, 0, 0, "no arguments"},
      {"features", kFeaturesHelp, {{"--dump", nullptr}}, 1, 1, kCameraArg},
      {"xml", kXmlHelp, {}, 1, 1, kCameraArg},
      kGrabCommand,
      {"get", kGetHelp, {}, 2, 10000, "a camera and at least one feature"},
      {"set", kSetHelp, {}, 3, 10001, "a camera and FEATURE VALUE pairs"},
  };
  Invocation in;
  const char* help = nullptr;
  switch (parseCommandLine(argc, argv, commands, &in, &help)) {
    case Parsed::Help:
      std::fputs(help, stdout);
      return kExitOk;
    case Parsed::Version:
      std::printf("korva %s (plug-in interface %s)\n", kVersion, KORVA_PLUGIN_API_VERSION);
      return kExitOk;
    case Parsed::Error:
      return kExitUsage;
    case Parsed::Run:
      break;
  }
  const std::string command = in.command->name;
  GrabOptions grab;
  if (command == "grab" && !parseGrabOptions(in, &grab)) return kExitUsage;
  // Drops the first argument, the camera word, leaving feature names or FEATURE VALUE pairs. The
  // empty check keeps begin() + 1 from passing end() for commands with no arguments, such as list.
  const std::vector<std::string> featureArgs(in.args.begin() + (in.args.empty() ? 0 : 1), in.args.end());
  std::vector<KORVA_FeatureId> getFeatures;
  std::vector<std::pair<KORVA_FeatureId, std::string>> setPairs;
  if (command == "get" && !parseGetArgs(featureArgs, &getFeatures)) return kExitUsage;
  if (command == "set" && !parseSetArgs(featureArgs, &setPairs)) return kExitUsage;

  // Discovery sends broadcasts on every adapter: only inside a private
  // namespace unless the user asked for the real network.
  if (!in.allowHostNetwork) {
    std::string why;
    if (!korva_netns::inPrivateNetworkNamespace(&why)) {
      std::fprintf(stderr,
                   "korva: refusing to discover: %s.\n"
                   "korva broadcasts discovery on every adapter; run it in a namespace made by scripts/netns-run\n"
                   "(or pass --allow-host-network to use the machine's network adapters with real cameras).\n",
                   why.c_str());
      return kExitUsage;
    }
  }

  // grab, get and set are given only the paths and start their own session. The other commands
  // share the Session started here, and a nonzero result from start is returned as the exit code.
  if (command == "grab") return runGrab(in.paths, grab);
  if (command == "get") return runGet(in.paths, in.args[0], getFeatures);
  if (command == "set") return runSet(in.paths, in.args[0], setPairs);
  Session s;
  if (int r = s.start(in.paths)) return r;
  if (command == "list") return cmdList(s);
  if (command == "features") return cmdFeatures(s, in.args[0], in.has("--dump"));
  // list and features are handled above, so the only command left in the table is xml.
  return cmdXml(s, in.args[0]);
}
