// korva grab: images from a camera, converted by the image plug-in (or as
// the camera's own samples) and written as PNG files.
#pragma once

#include <string>

#include "tools/korva/cli.h"
#include "tools/korva/session.h"

namespace korvatool {

extern const CommandSpec kGrabCommand;

struct GrabOptions {
  std::string camera;       // the word naming the camera
  int count = 10;
  std::string format = "auto";
  int demosaic = -1;        // KORVA_Demosaic, -1: the image plug-in's default
  int timeoutSeconds = 10;  // wait for one image; 0 waits for ever
  std::string outDir;
};

// false (after printing why) for a bad command line.
bool parseGrabOptions(const Invocation& invocation, GrabOptions* options);
int runGrab(const Paths& paths, const GrabOptions& options);

}  // namespace korvatool
