// Command-line parsing shared by every korva command.
#include "tools/korva/cli.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace korvatool {

// Help text for korva as a whole; parseCommandLine hands it out through *help until a command word
// is seen, after which that command's own help replaces it.
const char kUsage[] =
    "usage: korva [global options] COMMAND [ARGS] [options]\n"
    "\n"
    "commands:\n"
    "  list                 the cameras found, sorted by serial number: index, address, MAC,\n"
    "                       host interface, model, serial number\n"
    "  features CAMERA [--dump]\n"
    "                       the feature tree of a camera with its values\n"
    "  xml CAMERA           the GenICam description of a camera\n"
    "  grab CAMERA --out DIR [--count K] [--format FMT] [--demosaic M] [--timeout S]\n"
    "                       images of a camera as PNG files in DIR\n"
    "  get CAMERA FEATURE...\n"
    "                       refresh and print features of a camera\n"
    "  set CAMERA FEATURE VALUE [FEATURE VALUE...]\n"
    "                       write features of a camera, then print them as get does\n"
    "\n"
    "CAMERA is an index of `korva list` (0, 1, ...), a serial number (serial:NNN for one\n"
    "made only of digits), an IP address (169.254.1.10) or a MAC address (02:e7:ca:00:00:01).\n"
    "\n"
    "global options (before or after the command):\n"
    "  --allow-host-network discover on the machine's own network adapters (needed with\n"
    "                       real cameras; without it korva runs only inside a private\n"
    "                       network namespace such as the test harness makes)\n"
    "  --ethcam PATH        the transport plug-in (default: $KORVA_ETHCAM, else the build's)\n"
    "  --pixmill PATH       the image plug-in (default: $KORVA_PIXMILL, else the build's)\n"
    "  --version            korva's version and the plug-in interface version\n"
    "  --help               this text; COMMAND --help shows the command's own\n"
    "\n"
    "exit codes: 0 done, 1 failure, 2 bad command line, refused format or refused namespace,\n"
    "3 no such camera, 4 the camera does not offer the feature (get, set),\n"
    "130 stopped by SIGINT, 143 stopped by SIGTERM\n";

// Accepts only plain decimal digits, at most 12 of them, so a sign, spaces or hex are refused
// before strtol runs; *value is written only on success. Example: "007" with range 0..10 gives 7,
// while "-3" fails at the digit check.
bool parseNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

namespace {

// Options valid before or after the command; a null value marks a flag. Globals are searched
// first, so a command option with the same name never matches.
const OptionSpec kGlobal[] = {
    {"--allow-host-network", nullptr}, {"--ethcam", "PATH"}, {"--pixmill", "PATH"},
    {"--version", nullptr},            {"--help", nullptr},
};

// Linear search over [begin, end) that returns the first entry whose name matches exactly, or
// null.
const OptionSpec* findOption(const OptionSpec* begin, const OptionSpec* end, const std::string& name) {
  for (const OptionSpec* o = begin; o != end; ++o)
    if (name == o->name) return o;
  return nullptr;
}

// "-5" and "-0.5" are values (a negative number), not options.
bool looksLikeOption(const char* word) {
  // A lone "-" is an argument, not an option. "--" passes this test and is caught by the caller.
  return word[0] == '-' && word[1] != '\0' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// Prints the error under the name of the command reached so far, or plain "korva" before one is
// chosen.
int fail(const std::string& who, const std::string& text) {
  std::fprintf(stderr, "%s: %s; see `%s --help`\n", who.c_str(), text.c_str(), who.c_str());
  return 0;
}

}  // namespace

// Single pass over argv: the first non-option word picks the command and later ones become its
// arguments. Options are matched against the globals and, once a command is known, against that
// command's own list. Help, version and argument counts are checked after the loop.
Parsed parseCommandLine(int argc, char** argv, const std::vector<CommandSpec>& commands, Invocation* out,
                        const char** help) {
  *help = kUsage;
  out->paths = defaultPaths();
  std::map<std::string, std::string> globals;
  std::string who = "korva";
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // After "--", every word is positional, even one starting with '-'.
    if (optionsEnded || !looksLikeOption(word)) {
      if (!out->command) {
        for (const CommandSpec& c : commands)
          if (c.name == std::string(word)) out->command = &c;
        if (!out->command) {
          fail(who, std::string("unknown command ") + word);
          return Parsed::Error;
        }
        // From here on, errors and --help refer to the chosen command.
        who = std::string("korva ") + word;
        *help = out->command->help;
      } else {
        out->args.push_back(word);
      }
      continue;
    }
    if (std::strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    std::string name = std::strcmp(word, "-h") == 0 ? "--help" : word;
    std::string value;
    bool inlineValue = false;
    const size_t eq = name.find('=');
    // Only long options split at '=': "--ethcam=/p.so" gives the name "--ethcam" and the value
    // "/p.so".
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    const OptionSpec* spec = findOption(std::begin(kGlobal), std::end(kGlobal), name);
    std::map<std::string, std::string>* into = &globals;
    // A command option given before the command word is reported as unknown, because no command
    // list is searched yet.
    if (!spec && out->command) {
      const std::vector<OptionSpec>& own = out->command->options;
      spec = findOption(own.data(), own.data() + own.size(), name);
      into = &out->options;
    }
    if (!spec) {
      fail(who, "unknown option " + name);
      return Parsed::Error;
    }
    // The next word is taken as the value even if it looks like an option.
    if (spec->value && !inlineValue) {
      if (i + 1 >= argc) {
        fail(who, name + " needs a value (" + spec->value + ")");
        return Parsed::Error;
      }
      value = argv[++i];
    } else if (!spec->value && inlineValue) {
      fail(who, name + " takes no value");
      return Parsed::Error;
    }
    // The same option given twice is refused, whether its value came inline or as the next word.
    if (into->count(name)) {
      fail(who, name + " given twice");
      return Parsed::Error;
    }
    (*into)[name] = value;
  }
  // Checked before the missing-command test, so "korva --help" works alone and shows whichever
  // help text was set last.
  if (globals.count("--help")) return Parsed::Help;
  if (globals.count("--version")) return Parsed::Version;
  if (!out->command) {
    fail(who, "no command given");
    return Parsed::Error;
  }
  out->allowHostNetwork = globals.count("--allow-host-network") != 0;
  if (globals.count("--ethcam")) out->paths.ethcam = globals["--ethcam"];
  if (globals.count("--pixmill")) out->paths.pixmill = globals["--pixmill"];
  const int n = static_cast<int>(out->args.size());
  if (n < out->command->minArgs) {
    fail(who, std::string("expected ") + out->command->argsText);
    return Parsed::Error;
  }
  // Example: with maxArgs 1 and the arguments "0 x", n is 2 and the message names args[1], "x".
  if (n > out->command->maxArgs) {
    fail(who, "unexpected argument '" + out->args[static_cast<size_t>(out->command->maxArgs)] + "': " +
                  out->command->name + " takes " + out->command->argsText);
    return Parsed::Error;
  }
  return Parsed::Run;
}

}  // namespace korvatool
