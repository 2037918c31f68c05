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

// Shown by `korva get --help`; the head and value line formats it describes come from headLine and
// valueLine, and its exit codes from runGet and Opened::open.
const char kGetHelp[] =
    "usage: korva get CAMERA FEATURE...\n"
    "Opens the camera (index, serial number, IP or MAC address), refreshes each FEATURE from the camera and prints it: a head line\n"
    "(id, name, description, the state flags I A L E, '-' where clear), then one line per\n"
    "value: '  name = value', with '  [min A, max B, next C, prev D]' after a ranged value\n"
    "and '  {A B C}' after one with a selection list.\n"
    "FEATURE is the feature's id or its name, with or without KORVA_FEATUREID_CAMERA_, in\n"
    "any case (1198, USEINFOHEADER, useinfoheader).\n"
    "The camera's error traces of these calls go to standard error.\n"
    "Exit codes: 0 done, 1 a refresh failed, 2 bad command line or unknown feature name,\n"
    "3 no such camera, 4 the camera does not offer the feature.\n";

// Shown by `korva set --help`; the order it describes (check every pair first, then per pair
// refresh, store, write, refresh again) is the one runSet follows.
const char kSetHelp[] =
    "usage: korva set CAMERA FEATURE VALUE [FEATURE VALUE...]\n"
    "Opens the camera and, for each pair in turn, refreshes FEATURE, puts VALUE into its values\n"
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

// Resolves FEATURE through parseFeatureName; on failure prints the reason with the command's name,
// pointing at its help, and returns false so argument parsing stops at the first bad name.
bool feature(const char* text, KORVA_FeatureId* id, const char* command) {
  if (parseFeatureName(text, id)) return true;
  std::fprintf(stderr, "korva: no camera feature is called %s (see korva %s --help)\n", text, command);
  return false;
}

// The camera's error traces reach standard error while a feature call runs.
bool gTraceCall = false;

// Replaces the trace sink's listener; the lambda prints only camera-error traces and only while
// refresh or process has set gTraceCall, so traces of opening the camera stay silent. ~Opened
// removes it again.
void installTraceListener() {
  korvahost::TraceSink::setListener([](const korvahost::TraceLine& line) {
    if (gTraceCall && line.level == KORVA_TRACE_CAMERA_ERROR) std::fprintf(stderr, "%s\n", line.text.c_str());
  });
}

// Wraps refresh_feature so camera-error traces raised inside it reach standard error; the flag is
// cleared again before returning.
bool refresh(IKUCamera* camera, IKUFeature* f) {
  gTraceCall = true;
  const bool ok = camera->refresh_feature(f, nullptr);
  gTraceCall = false;
  return ok;
}

// Like refresh, for process_feature; the plug-in's result code is returned unchanged for runSet to
// print and judge.
int process(IKUCamera* camera, IKUFeature* f) {
  gTraceCall = true;
  const int r = camera->process_feature(f);
  gTraceCall = false;
  return r;
}

// Prints headLine, then one valueLine per value of the chain; the counter ends the walk after 1000
// values even if nextValue keeps returning more.
void print(IKUFeature* f) {
  std::printf("%s\n", headLine(f).c_str());
  int n = 0;
  for (IKUValue* v = firstValue(f); v && n < 1000; v = nextValue(v), ++n) std::printf("%s\n", valueLine(v).c_str());
}

// Opens the session and camera N as grab does.
class Opened {
 public:
  // Returns 0 when the camera can be used, else an exit code: the one start or selectCamera
  // returned, or kExitFailure. An open without control still returns 0 after a note on standard
  // error, so features can be read.
  int open(const Paths& paths, const std::string& word) {
    // A closed pipe must not end korva before it releases the camera.
    std::signal(SIGPIPE, SIG_IGN);
    installTraceListener();
    if (int r = mSession.start(paths)) return r;
    CameraEntry entry;
    if (int r = mSession.selectCamera(word, &entry, &mCamera)) return r;
    mName = cameraText(word, entry);
    const int r = mCamera->open();
    if (r == KORVA_OPENED_NO_CONTROL) {
      std::fprintf(stderr, "monitor mode: another application controls %s; its features can be read only\n",
                   mName.c_str());
    } else if (r == KORVA_DEVICE_BUSY) {
      std::fprintf(stderr, "korva: no privilege: %s is controlled by another application\n", mName.c_str());
      return kExitFailure;
    } else if (r != KORVA_OK) {
      std::fprintf(stderr, "korva: cannot open %s (%d)\n", mName.c_str(), r);
      return kExitFailure;
    }
    return kExitOk;
  }
  // Removes the listener first; the members, the session among them, are destroyed only after this
  // body has run.
  ~Opened() { korvahost::TraceSink::setListener(nullptr); }

  IKUCamera* camera() const { return mCamera; }
  const char* name() const { return mName.c_str(); }

 private:
  Session mSession;
  IKUCamera* mCamera = nullptr;
  std::string mName;
};

// Name for messages; "?" when the id has none, so printf never receives a null pointer.
const char* nameOf(KORVA_FeatureId id) {
  const char* name = korvaFeatureIdName(static_cast<int>(id));
  return name ? name : "?";
}

}  // namespace

// Stops at the first unknown name, which feature has already reported; ids parsed before it stay
// in *features.
bool parseGetArgs(const std::vector<std::string>& args, std::vector<KORVA_FeatureId>* features) {
  for (const std::string& a : args) {
    KORVA_FeatureId id{};
    if (!feature(a.c_str(), &id, "get")) return false;
    features->push_back(id);
  }
  return true;
}

bool parseSetArgs(const std::vector<std::string>& args, std::vector<std::pair<KORVA_FeatureId, std::string>>* pairs) {
  // An odd count means the last FEATURE has no VALUE; an empty list is even and passes with no
  // pairs.
  if (args.size() % 2 != 0) {
    std::fprintf(stderr, "korva set: %s has no value (FEATURE VALUE pairs; see korva set --help)\n",
                 args.back().c_str());
    return false;
  }
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    KORVA_FeatureId id{};
    if (!feature(args[i].c_str(), &id, "set")) return false;
    pairs->emplace_back(id, args[i + 1]);
  }
  return true;
}

// A feature the camera lacks ends the run at once with kExitNotOffered; a failed refresh is
// reported, the feature is still printed as it stands, and the run goes on but exits kExitFailure.
// stdout is flushed before the error so printed lines come first.
int runGet(const Paths& paths, const std::string& camera, const std::vector<KORVA_FeatureId>& features) {
  Opened o;
  if (int r = o.open(paths, camera)) return r;
  int exit = kExitOk;
  for (KORVA_FeatureId id : features) {
    IKUFeature* f = findFeature(o.camera(), id);
    if (!f) {
      std::fflush(stdout);
      std::fprintf(stderr, "korva: %s does not offer %s\n", o.name(), nameOf(id));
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

int runSet(const Paths& paths, const std::string& camera,
           const std::vector<std::pair<KORVA_FeatureId, std::string>>& pairs) {
  Opened o;
  if (int r = o.open(paths, camera)) return r;
  // Every pair is checked before anything is written.
  std::vector<IKUFeature*> features;
  // A missing feature or a VALUE that checkFields rejects ends the run before the first write, so
  // no pair is written while a later one is bad.
  for (const auto& p : pairs) {
    IKUFeature* f = findFeature(o.camera(), p.first);
    if (!f) {
      std::fprintf(stderr, "korva: %s does not offer %s\n", o.name(), nameOf(p.first));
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
  // Per pair: refresh first so empty fields keep the values the camera has now, then store the
  // fields, write, print the result code, refresh again and print the feature as the camera now
  // holds it.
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
    // The result is judged only after printing, so even a refused write shows its code and the
    // feature's state; KORVA_ALREADY counts as success.
    if (r != KORVA_OK && r != KORVA_ALREADY) return kExitFailure;
    if (!refreshed) {
      std::fprintf(stderr, "korva: the refresh of %s failed\n", nameOf(pairs[i].first));
      return kExitFailure;
    }
  }
  return kExitOk;
}

}  // namespace korvatool
