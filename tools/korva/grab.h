// korva grab: images from a camera, converted by the image plug-in and
// written as PNG files.
#pragma once

#include <string>

#include "tools/korva/session.h"

namespace korvatool {

extern const char kGrabHelp[];

struct GrabOptions {
  int index = 0;
  int count = 10;
  std::string format = "rgb8";
  std::string outDir;
};

// false (after printing why) for a bad command line.
bool parseGrabOptions(int argc, char** argv, GrabOptions* options);
int runGrab(const Paths& paths, const GrabOptions& options);

}  // namespace korvatool
