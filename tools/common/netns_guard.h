// Guard for programs that send GigE Vision traffic in tests, benchmarks and
// tools: they must run inside a network namespace made by scripts/netns-run,
// never in the machine's own one, which we take to be that of PID 1.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korva_netns {

// True only when both namespaces can be read and differ.  An unreadable
// /proc/1/ns/net (for example under a supervisor that hides PID 1) counts as
// "not proven private", so the caller refuses to run.
inline bool inPrivateNetworkNamespace(std::string* why = nullptr)
{
    struct stat self {}, init {};
    if (stat("/proc/self/ns/net", &self) != 0) {
        if (why) *why = "cannot read /proc/self/ns/net";
        return false;
    }
    if (stat("/proc/1/ns/net", &init) != 0) {
        if (why) *why = "cannot read /proc/1/ns/net, so cannot tell this namespace from the machine's";
        return false;
    }
    if (self.st_ino == init.st_ino && self.st_dev == init.st_dev) {
        if (why) *why = "this process is in the machine's own network namespace (that of PID 1)";
        return false;
    }
    return true;
}

// Call first thing in main() of every test program that sends: exits with
// status 2 and a message unless the process runs in a private namespace.
inline void requirePrivateNetworkNamespace(const char* program)
{
    std::string why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "%s: refusing to run: %s; run it through scripts/netns-run\n",
                     program ? program : "test", why.c_str());
        std::exit(2);
    }
}

}  // namespace korva_netns

// For test programs linked with gtest_main (no main() of their own): put this
// once at namespace scope in one source file; the check runs before any test.
#define KORVA_NETNS_GUARD(program) \
    static const bool korva_netns_guard_checked_ = \
        (korva_netns::requirePrivateNetworkNamespace(program), true)
