// korva get and korva set: read and write any camera feature through the
// camera's feature operations, as an application does.
#include "tools/korva/feature_cmds.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/korva_featureid_names.h"
#include "tools/korva/feature_text.h"

namespace korvatool {

const char kGetHelp[] =
    "usage: korva get N FEATURE...\n"
    "Opens camera N, refreshes each FEATURE from the camera and prints it: a head line\n"
    "(id, name, description, the state flags I A L E, '-' where clear), then one line per\n"
    "value: '  name = value', with '  [min A, max B, next C, prev D]' after a ranged value\n"
    "and '  {A B C}' after one with a selection list.\n"
    "FEATURE is the feature's id or its name, with or without KORVA_FEATUREID_CAMERA_, in\n"
    "any case (1198, USEINFOHEADER, useinfoheader).\n"
    "The camera's error traces of these calls go to standard error.\n"
    "Exit codes: 0 done, 1 a refresh failed, 2 bad command line or unknown feature name,\n"
    "3 no such camera, 4 the camera does not offer the feature.\n";

const char kSetHelp[] =
    "usage: korva set N FEATURE VALUE [FEATURE VALUE...]\n"
    "Opens camera N and, for each pair in turn, refreshes FEATURE, puts VALUE into its values\n"
    "and writes it to the camera; prints the result with its name (1 KORVA_OK) and the\n"
    "feature refreshed as `korva get` prints it.  Stops at the first result other than 1 or 2.\n"
    "VALUE holds the feature's values in chain order, comma-separated; an empty field keeps\n"
    "the value the refresh found (\"13,\" changes only the first).  Bools: on/off/true/false/1/0;\n"
    "numbers decimal or 0x; array elements ':'-separated, byte arrays also dotted\n"
    "(169.254.1.2); a text value takes the rest of VALUE, commas included.\n"
    "Ranges and selection lists are not checked here: whatever parses goes to the camera,\n"
    "and a refusal by the camera or the plug-in exits 1.\n"
    "A setting lasts only as long as the camera keeps it: korva releases the camera when it\n"
    "ends, and the release puts the chunk mode (USEINFOHEADER) back as it was found at open.\n"
    "Exit codes: 0 done, 1 a result other than 1 or 2 or a failed refresh, 2 bad command line\n"
    "(unknown feature name, a field not of its value's type, too many fields), 3 no such\n"
    "camera, 4 the camera does not offer the feature.\n";

namespace {

bool parseIndexArg(const char* text, int* index) {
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

bool feature(const char* text, KORVA_FeatureId* id, const char* command) {
  if (parseFeatureName(text, id)) return true;
  std::fprintf(stderr, "korva: no camera feature is called %s (see korva %s --help)\n", text, command);
  return false;
}

// The camera's error traces reach standard error while a feature call runs.
bool gTraceCall = false;

void installTraceListener() {
  korvahost::TraceSink::setListener([](const korvahost::TraceLine& line) {
    if (gTraceCall && line.level == KORVA_TRACE_CAMERA_ERROR) std::fprintf(stderr, "%s\n", line.text.c_str());
  });
}

bool refresh(IKUCamera* camera, IKUFeature* f) {
  gTraceCall = true;
  const bool ok = camera->refresh_feature(f, nullptr);
  gTraceCall = false;
  return ok;
}

int process(IKUCamera* camera, IKUFeature* f) {
  gTraceCall = true;
  const int r = camera->process_feature(f);
  gTraceCall = false;
  return r;
}

void print(IKUFeature* f) {
  std::printf("%s\n", headLine(f).c_str());
  int n = 0;
  for (IKUValue* v = firstValue(f); v && n < 1000; v = nextValue(v), ++n) std::printf("%s\n", valueLine(v).c_str());
}

// Opens the session and camera N as grab does.
class Opened {
 public:
  int open(const Paths& paths, int index) {
    // A closed pipe must not end korva before it releases the camera.
    std::signal(SIGPIPE, SIG_IGN);
    installTraceListener();
    if (int r = mSession.start(paths)) return r;
    if (int r = mSession.createCamera(index, &mCamera)) return r;
    const int r = mCamera->open();
    if (r == KORVA_OPENED_NO_CONTROL) {
      std::fprintf(stderr, "monitor mode: another application controls camera %d; its features can be read only\n",
                   index);
    } else if (r == KORVA_DEVICE_BUSY) {
      std::fprintf(stderr, "korva: no privilege: camera %d is controlled by another application\n", index);
      return kExitFailure;
    } else if (r != KORVA_OK) {
      std::fprintf(stderr, "korva: cannot open camera %d (%d)\n", index, r);
      return kExitFailure;
    }
    return kExitOk;
  }
  ~Opened() { korvahost::TraceSink::setListener(nullptr); }

  IKUCamera* camera() const { return mCamera; }

 private:
  Session mSession;
  IKUCamera* mCamera = nullptr;
};

const char* nameOf(KORVA_FeatureId id) {
  const char* name = korvaFeatureIdName(static_cast<int>(id));
  return name ? name : "?";
}

}  // namespace

bool parseGetArgs(int argc, char** argv, int* index, std::vector<KORVA_FeatureId>* features) {
  if (argc < 2 || !parseIndexArg(argv[0], index)) {
    std::fprintf(stderr, "korva get: expected a camera index and at least one feature\n%s", kGetHelp);
    return false;
  }
  for (int i = 1; i < argc; ++i) {
    KORVA_FeatureId id{};
    if (!feature(argv[i], &id, "get")) return false;
    features->push_back(id);
  }
  return true;
}

bool parseSetArgs(int argc, char** argv, int* index, std::vector<std::pair<KORVA_FeatureId, std::string>>* pairs) {
  if (argc < 3 || argc % 2 == 0 || !parseIndexArg(argv[0], index)) {
    std::fprintf(stderr, "korva set: expected a camera index and FEATURE VALUE pairs\n%s", kSetHelp);
    return false;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    KORVA_FeatureId id{};
    if (!feature(argv[i], &id, "set")) return false;
    pairs->emplace_back(id, argv[i + 1]);
  }
  return true;
}

int runGet(const Paths& paths, int index, const std::vector<KORVA_FeatureId>& features) {
  Opened o;
  if (int r = o.open(paths, index)) return r;
  int exit = kExitOk;
  for (KORVA_FeatureId id : features) {
    IKUFeature* f = findFeature(o.camera(), id);
    if (!f) {
      std::fflush(stdout);
      std::fprintf(stderr, "korva: camera %d does not offer %s\n", index, nameOf(id));
      return kExitNotOffered;
    }
    if (!refresh(o.camera(), f)) {
      std::fprintf(stderr, "korva: the refresh of %s failed\n", nameOf(id));
      exit = kExitFailure;
    }
    print(f);
  }
  std::fflush(stdout);
  return exit;
}

int runSet(const Paths& paths, int index, const std::vector<std::pair<KORVA_FeatureId, std::string>>& pairs) {
  Opened o;
  if (int r = o.open(paths, index)) return r;
  // Every pair is checked before anything is written.
  std::vector<IKUFeature*> features;
  for (const auto& p : pairs) {
    IKUFeature* f = findFeature(o.camera(), p.first);
    if (!f) {
      std::fprintf(stderr, "korva: camera %d does not offer %s\n", index, nameOf(p.first));
      return kExitNotOffered;
    }
    FieldError error;
    if (!checkFields(f, p.second, &error)) {
      std::fprintf(stderr, "korva set: %s %s: %s (see korva set --help)\n", nameOf(p.first), p.second.c_str(),
                   error.text.c_str());
      return kExitUsage;
    }
    features.push_back(f);
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    IKUFeature* f = features[i];
    if (!refresh(o.camera(), f)) {
      std::fprintf(stderr, "korva: the refresh of %s failed\n", nameOf(pairs[i].first));
      return kExitFailure;
    }
    applyFields(f, pairs[i].second);
    const int r = process(o.camera(), f);
    std::printf("%d %s\n", r, resultName(r));
    const bool refreshed = refresh(o.camera(), f);
    print(f);
    std::fflush(stdout);
    if (r != KORVA_OK && r != KORVA_ALREADY) return kExitFailure;
    if (!refreshed) {
      std::fprintf(stderr, "korva: the refresh of %s failed\n", nameOf(pairs[i].first));
      return kExitFailure;
    }
  }
  return kExitOk;
}

}  // namespace korvatool
