// korva get and korva set: read and write any camera feature.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/korva/session.h"

namespace korvatool {

extern const char kGetHelp[];
extern const char kSetHelp[];

// The arguments after the camera: false (the reason printed) on a bad one.
bool parseGetArgs(const std::vector<std::string>& args, std::vector<KORVA_FeatureId>* features);
bool parseSetArgs(const std::vector<std::string>& args, std::vector<std::pair<KORVA_FeatureId, std::string>>* pairs);
// The camera is chosen as every command chooses it (index, serial, IP or MAC);
// both return the exit code.
int runGet(const Paths& paths, const std::string& camera, const std::vector<KORVA_FeatureId>& features);
int runSet(const Paths& paths, const std::string& camera,
           const std::vector<std::pair<KORVA_FeatureId, std::string>>& pairs);

}  // namespace korvatool
