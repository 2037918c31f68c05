// The plug-in manager: the process-wide object the host reaches through
// DllGetSysObject.  It keeps the directory in which the configuration file
// and local GenICam description files are looked for.
#pragma once

#include "framework/CKuString.h"
#include "framework/ikusystem.h"

class CGigeManager : public IKUSysManager {
 public:
  CGigeManager();
  ~CGigeManager() override;

  int count(int* number) override;
  int create(int index, IKUSystem** system) override;
  // Stores the NUL-terminated directory; length is not used.  An empty text
  // means the working directory.
  int setSearchPath(const char* directory, int length) override;

  // The directory last given with setSearchPath, empty until then.
  CKuString mSearchPath;
};

extern CGigeManager g_gige;
