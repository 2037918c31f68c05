// korva's command line, shared by every command: global options (accepted
// before or after the command), each command's own options, its positional
// arguments, and the exit codes.  A command declares what it takes in one
// CommandSpec; parsing, help, repeated and unknown options are handled here
// in one style for all of them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/korva/session.h"

namespace korvatool {

struct OptionSpec {
  const char* name;   // "--count"
  const char* value;  // the value's name in messages ("K"), null for a switch
};

struct CommandSpec {
  const char* name;
  const char* help;                 // the text of `korva COMMAND --help`
  std::vector<OptionSpec> options;  // the command's own options
  int minArgs;                      // positional arguments
  int maxArgs;
  const char* argsText;             // what the positional arguments are, for messages
};

struct Invocation {
  const CommandSpec* command = nullptr;
  Paths paths;
  bool allowHostNetwork = false;
  std::vector<std::string> args;               // positional arguments
  std::map<std::string, std::string> options;  // the command options given ("" for a switch)

  bool has(const char* name) const { return options.count(name) != 0; }
  std::string value(const char* name, const std::string& fallback) const {
    auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

enum class Parsed { Run, Help, Version, Error };

// Parses argv (argv[0] is the program).  Error: the reason was printed on
// standard error and the exit code is kExitUsage.  Help: *help is the text
// to print (the general one, or the command's).
Parsed parseCommandLine(int argc, char** argv, const std::vector<CommandSpec>& commands, Invocation* out,
                        const char** help);

// The general help text listing the commands.
extern const char kUsage[];

// A whole non-negative number within [low, high]; false when the text is not one.
bool parseNumber(const std::string& text, long low, long high, long* value);

}  // namespace korvatool
