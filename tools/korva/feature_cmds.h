// korva get and korva set: read and write any camera feature.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/korva/session.h"

namespace korvatool {

extern const char kGetHelp[];
extern const char kSetHelp[];

// The arguments after the command name.  Both check the command line first
// (exit 2 on a bad one) and return the exit code.
bool parseGetArgs(int argc, char** argv, int* index, std::vector<KORVA_FeatureId>* features);
bool parseSetArgs(int argc, char** argv, int* index, std::vector<std::pair<KORVA_FeatureId, std::string>>* pairs);
int runGet(const Paths& paths, int index, const std::vector<KORVA_FeatureId>& features);
int runSet(const Paths& paths, int index, const std::vector<std::pair<KORVA_FeatureId, std::string>>& pairs);

}  // namespace korvatool
