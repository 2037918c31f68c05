// The plug-in manager: the process-wide object the host reaches through
// DllGetSysObject.  It offers the one system object and keeps the directory
// in which the configuration file and local GenICam description files are
// looked for.
#pragma once

#include "framework/CKuString.h"
#include "framework/ikusystem.h"

class CGigeSystem;

// Longest search directory the manager accepts (the system's path limit).
constexpr int GIGE_MAX_SEARCH_PATH = 4096;

class CGigeManager : public IKUSysManager {
 public:
  CGigeManager();
  ~CGigeManager() override;
  CGigeManager(const CGigeManager&) = delete;
  CGigeManager& operator=(const CGigeManager&) = delete;

  int count(int* number) override;
  int create(int index, IKUSystem** system) override;
  // Stores the directory.  With a length above 0 the text ends at its first
  // NUL or after length bytes, whichever comes first; otherwise it must end
  // in a NUL within GIGE_MAX_SEARCH_PATH bytes.  An empty text means the
  // working directory and PATH.  A longer text is refused (-2) and the
  // previous directory stays.
  int setSearchPath(const char* directory, int length) override;

  // Deletes every system (and with it every camera left) and cleans the
  // transport library up.  Runs once, when the plug-in goes.
  void shutdown();

  CGigeSystem** mSystems = nullptr;
  int mSystemCount = 1;
  // The directory last given with setSearchPath, empty until then.
  CKuString mSearchPath;

 private:
  bool mShutDown = false;
};

extern CGigeManager g_gige;
