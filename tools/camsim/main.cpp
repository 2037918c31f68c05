// camsim's command line, set-up and event loop.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "camsim.h"
#include "registers.h"
#include "tools/common/netns_guard.h"

namespace camsim {

namespace {
// Set only by onSignal and checked at the top of each turn of Camera::run; it is volatile
// sig_atomic_t so that the handler's store is seen by the loop.
volatile sig_atomic_t gSignal = 0;
// Records which signal arrived, and run ends on any nonzero value.
void onSignal(int s) { gSignal = s; }

// Printed to stdout by -h or --help; every usage error points the user here.
const char* kUsage =
    "usage: camsim -i <address or interface> [options]\n"
    "       camsim --ctl <socket> <command...>\n"
    "\n"
    "A GigE Vision camera emulator for tests.  It answers GVCP on UDP 3956, serves\n"
    "its GenICam description from memory (plain and zipped), streams GVSP with\n"
    "packet resend, and takes test commands on a Unix socket.\n"
    "\n"
    "  -i, --interface A       interface name or IPv4 address to serve on; repeat\n"
    "                          (or give a comma list) for a camera on several networks\n"
    "  -s, --serial S          serial number (default CS000001; 16 characters at most)\n"
    "  --width W, --height H   image size (default 640 x 480)\n"
    "  --pixel-format NAME     Mono8, Mono10, Mono12, Mono16, BayerGR8, BayerRG8,\n"
    "                          BayerGB8, BayerBG8, RGB8, BGR8 (default Mono8)\n"
    "  --fps F                 frame rate (default 10)\n"
    "  --packet-size N         initial stream packet size (default 1500)\n"
    "  --link-rate BITS        pace the stream like a camera on a link of BITS bit/s\n"
    "                          (e.g. 1000000000); 0 (default): as fast as the socket takes it\n"
    "  --packet-loss N         drop N per thousand stream packets (seeded)\n"
    "  --seed N                seed of the stream faults (default 1)\n"
    "  --chunk                 start with ChunkModeActive on\n"
    "  --info-layout A|B|C     layout of the vendor info header chunk (default C)\n"
    "  --first-url plain|zip   which description the first URL names (default plain)\n"
    "  --little-endian         clear device-mode bit 31: memory words served byte-reversed\n"
    "  --no-serial-capability  clear the serial-number bit of the GVCP capability\n"
    "  --discovery MODE        full (default), short, broadcast-only or silent\n"
    "  --mac-prefix XX:XX:XX   first three MAC bytes reported (default 02:e7:ca)\n"
    "  --gev-version M.N       GigE Vision version reported (default 2.0)\n"
    "  --capabilities 0xHEX    GVCP capability register 0x0934 (default 0x4800006F)\n"
    "  --platform-marker       the platform marker in the manufacturer information\n"
    "  --user-name S           user-defined name (16 bytes at most; default empty)\n"
    "  --device-version S      device version (32 bytes at most; default 1.0)\n"
    "  --manufacturer-info S   manufacturer information (48 bytes at most)\n"
    "  --formats               describe a Formats enumeration of ten image formats\n"
    "  --region-step N         increment of OffsetX, OffsetY, Width and Height (default 1)\n"
    "  --no-gev-nodes          leave the Gev* transport nodes out of the description\n"
    "  --control PATH          Unix socket for the side channel (see README)\n"
    "  --max-seconds S         end after S seconds (default 600)\n"
    "  --fault LIST            hostile behaviours, comma list or repeated: repeat-discovery-ack,\n"
    "                          pending-forever, mtu-probe-flood, short-blocks,\n"
    "                          payload-fanout=N (see hostile.cpp)\n"
    "  --allow-host-network    run even in the machine's own network namespace\n"
    "  -v, --verbose           log every transaction on stderr\n"
    "  -h, --help              this text\n";

// Writes the message with the program prefix to stderr and returns exit status 2, so main can end
// with `return usageError(...)` in one step.
int usageError(const std::string& text)
{
    std::fprintf(stderr, "camsim: %s\n(see camsim --help)\n", text.c_str());
    return 2;
}

// Accepts decimal, 0x-prefixed hex or 0-prefixed octal (base 0). It rejects a null or empty
// string, a leading minus (strtoull would turn "-1" into its maximum), trailing characters,
// overflow and values above max. For example "0x10" gives 16, and "12a" fails because end stops at
// 'a'. v can be overwritten even when false is returned.
bool toUnsigned(const char* s, unsigned long long max, unsigned long long& v)
{
    char* end = nullptr;
    // strtoull only sets errno on failure, so it is cleared first to make the ERANGE test
    // meaningful.
    errno = 0;
    if (!s || !*s || *s == '-') return false;
    v = std::strtoull(s, &end, 0);
    return errno == 0 && *end == 0 && v <= max;
}

// The --ctl client: one command, answer printed, exit 0 on "ok".
int controlClient(const char* path, int argc, char** argv)
{
    std::string line;
    // Joins the command words with single spaces, so the words "a", "b" and "c" become the line "a
    // b c".
    for (int i = 0; i < argc; ++i) line += std::string(i ? " " : "") + argv[i];
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The >= leaves room for the terminating NUL that strcpy writes into sun_path.
    if (std::strlen(path) >= sizeof sa.sun_path) return usageError("socket path too long");
    std::strcpy(sa.sun_path, path);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "camsim: cannot connect to %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    // The newline ends the command line sent to the server.
    line += "\n";
    // A short write is treated as failure, with exit 1.
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) return 1;
    std::string answer;
    char buf[4096];
    // Reads until EOF, a read error, or a final line that is exactly "ok" or starts with "error:
    // ".
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
        // A cheap pre-check before isolating the last line: the answer ends in "ok\n", or it
        // contains "error: " and ends with a newline.
        if (answer.size() >= 3 && (answer.compare(answer.size() - 3, 3, "ok\n") == 0 ||
                                   answer.rfind("error: ") != std::string::npos) && answer.back() == '\n') {
            // Searching from size-2 skips the final newline and finds the one before it. For
            // "a\nok\n" (size 5), rfind('\n', 3) gives 1 and the tail is "ok\n". With no earlier
            // newline the whole answer is the tail.
            size_t last = answer.rfind('\n', answer.size() - 2);
            std::string tail = answer.substr(last == std::string::npos ? 0 : last + 1);
            if (tail == "ok\n" || tail.rfind("error: ", 0) == 0) break;
        }
    }
    close(fd);
    std::fputs(answer.c_str(), stdout);
    // The same last-line extraction on the final answer. The size guard covers empty and one-byte
    // answers, and an empty answer gives an empty tail and exit 1.
    size_t last = answer.rfind('\n', answer.size() >= 2 ? answer.size() - 2 : 0);
    std::string tail = answer.substr(last == std::string::npos ? 0 : last + 1);
    // Exit 0 only when the last line is exactly "ok". An "error: " line, any other line, or a
    // connection closed early gives 1.
    return tail == "ok\n" ? 0 : 1;
}
}  // namespace

// mRng is seeded from mOpt.seed, which reads the already-moved member, so mOpt must be declared
// before mRng in the class. mStart is time zero for nowMs and timestampNs.
Camera::Camera(Options options) : mOpt(std::move(options)), mStart(Clock::now()), mRng(mOpt.seed)
{
    // The stream faults start from the command-line loss rate, and streamWork reads the rate from
    // mStreamFaults.
    mStreamFaults.lossPerThousand = mOpt.lossPerThousand;
}

Camera::~Camera()
{
    // A descriptor of -1 was never opened and is skipped. The control socket file bound in init is
    // unlinked as well.
    for (int fd : {mGvcpFd, mStreamFd, mWrongSourceFd, mControlFd})
        if (fd >= 0) close(fd);
    for (auto& c : mClients)
        if (c.fd >= 0) close(c.fd);
    if (!mOpt.controlPath.empty()) unlink(mOpt.controlPath.c_str());
}

int64_t Camera::nowMs() const
{
    // Milliseconds since construction, the clock for the loop's deadlines and for --max-seconds.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - mStart).count();
}

uint64_t Camera::timestampNs() const
{
    // Nanoseconds since construction, reduced by mTimestampResetNs. The subtraction is done in
    // uint64_t.
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - mStart).count()) -
           mTimestampResetNs;
}

// On failure this fills error and returns false. Sockets opened so far stay in their members and
// are closed by the destructor.
bool Camera::init(std::string& error)
{
    // Interfaces: names or addresses, each resolved to one IPv4 interface here.
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) { error = "getifaddrs failed"; return false; }
    for (const std::string& want : mOpt.interfaces) {
        in_addr asAddress{};
        bool isAddress = inet_pton(AF_INET, want.c_str(), &asAddress) == 1;
        const ifaddrs* found = nullptr;
        for (const ifaddrs* i = list; i; i = i->ifa_next) {
            // getifaddrs lists one entry per address and family, so entries that are not IPv4 or
            // have no address are skipped.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            auto* sin = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (isAddress ? sin->sin_addr.s_addr == asAddress.s_addr : want == i->ifa_name) { found = i; break; }
        }
        if (!found) {
            freeifaddrs(list);
            error = "no IPv4 interface or address '" + want + "' in this network namespace";
            return false;
        }
        Interface in;
        in.name = found->ifa_name;
        in.index = static_cast<int>(if_nametoindex(found->ifa_name));
        // The address and mask are kept in host byte order; the mask is 0 when the entry has none.
        in.address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ifa_addr)->sin_addr.s_addr);
        in.mask = found->ifa_netmask ? ntohl(reinterpret_cast<const sockaddr_in*>(found->ifa_netmask)->sin_addr.s_addr) : 0;
        // Compared by index, so a name and that same interface's address given together are caught
        // as duplicates.
        for (const Interface& other : mIfaces)
            if (other.index == in.index) { freeifaddrs(list); error = "interface " + in.name + " given twice"; return false; }
        // The hardware address is read with SIOCGIFHWADDR on a throwaway datagram socket. If that
        // fails, hw stays zero and the reported MAC ends in three zero bytes.
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq req{};
        std::snprintf(req.ifr_name, IFNAMSIZ, "%s", in.name.c_str());
        uint8_t hw[6] = {};
        if (fd >= 0 && ioctl(fd, SIOCGIFHWADDR, &req) == 0) std::memcpy(hw, req.ifr_hwaddr.sa_data, 6);
        if (fd >= 0) close(fd);
        // The maker's prefix, then the interface's own last three bytes.
        std::memcpy(in.mac, mOpt.macPrefix, 3);
        std::memcpy(in.mac + 3, hw + 3, 3);
        mIfaces.push_back(in);
    }
    freeifaddrs(list);
    // main already rejects an empty interface list, so this only guards direct callers.
    if (mIfaces.empty()) { error = "no interface given (-i)"; return false; }

    // Runs before the stream socket's source port is written into Scsp0 below.
    initRegisters();

    // One socket on the wildcard address serves every interface. SO_BROADCAST allows sending to
    // broadcast addresses, and IP_PKTINFO reports each datagram's destination address and arriving
    // interface.
    mGvcpFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(mGvcpFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(mGvcpFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    setsockopt(mGvcpFd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(3956);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (mGvcpFd < 0 || bind(mGvcpFd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        error = std::string("cannot bind UDP port 3956: ") + std::strerror(errno);
        return false;
    }
    // Port 0 lets the kernel choose each socket's port.
    mStreamFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    mWrongSourceFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    any.sin_port = 0;
    if (mStreamFd < 0 || mWrongSourceFd < 0 || bind(mStreamFd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        bind(mWrongSourceFd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        error = std::string("cannot make the stream socket: ") + std::strerror(errno);
        return false;
    }
    // 4 MiB. SO_SNDBUFFORCE needs CAP_NET_ADMIN, and because the result is not checked the default
    // buffer stays when it is refused.
    int sndbuf = 4 << 20;
    setsockopt(mStreamFd, SOL_SOCKET, SO_SNDBUFFORCE, &sndbuf, sizeof sndbuf);
    sockaddr_in local{};
    socklen_t len = sizeof local;
    // The port the kernel chose is published as the stream source port in Scsp0.
    getsockname(mStreamFd, reinterpret_cast<sockaddr*>(&local), &len);
    setRaw32(reg::Scsp0, ntohs(local.sin_port));
    // The stream socket starts with don't-fragment set.
    applyDontFragment(true);

    if (!mOpt.controlPath.empty()) {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        if (mOpt.controlPath.size() >= sizeof sa.sun_path) { error = "control socket path too long"; return false; }
        std::strcpy(sa.sun_path, mOpt.controlPath.c_str());
        // Removes a leftover socket file, which would otherwise make bind fail.
        unlink(sa.sun_path);
        // A non-blocking listener with a backlog of 8; new clients are taken on when poll reports
        // it readable.
        mControlFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (mControlFd < 0 || bind(mControlFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            listen(mControlFd, 8) != 0) {
            error = "cannot listen on " + mOpt.controlPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Each turn rebuilds the poll set, sleeps until the earliest deadline, dispatches readable
// sockets, then runs the timed work. It returns 0 on a signal, on mQuit or at the time limit, and
// 1 if poll fails.
int Camera::run()
{
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a control client that has gone fails with EPIPE instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    // The default of 600 seconds gives 600000 ms after construction.
    const int64_t endMs = int64_t(mOpt.maxSeconds) * 1000;
    for (;;) {
        if (gSignal) { logLine("signal, ending"); break; }
        if (mQuit) break;
        if (nowMs() >= endMs) {
            std::fprintf(stderr, "camsim: --max-seconds %u reached, ending\n", mOpt.maxSeconds);
            break;
        }
        // Rebuilt every turn because mClients changes. The order is GVCP at index 0, then the
        // listener if present, then one entry per client in mClients order, and the dispatch below
        // relies on that order.
        std::vector<pollfd> fds;
        fds.push_back({mGvcpFd, POLLIN, 0});
        if (mControlFd >= 0) fds.push_back({mControlFd, POLLIN, 0});
        for (auto& c : mClients) fds.push_back({c.fd, POLLIN, 0});
        int64_t now = nowMs();
        // The timeout is the time to the earliest of the end, a 100 ms tick, stream work, deferred
        // items, events and hostile work, and a passed deadline gives 0. For example, at now =
        // 5000 with the next frame due at 5040, poll waits 40 ms. streamDueMs returns 0 while
        // resends or a block are pending, so those turns never block.
        int64_t due = std::min<int64_t>(endMs, now + 100);   // heartbeat checks at least every 100 ms
        due = std::min(due, streamDueMs());
        for (auto& d : mDeferred) due = std::min(due, d.dueMs);
        for (auto& e : mEvents) due = std::min(due, e.dueMs);
        due = std::min(due, hostileDueMs());
        int timeout = int(std::max<int64_t>(0, due - now));
        int rc = poll(fds.data(), fds.size(), timeout);
        // EINTR falls through to the timed work, and the next turn sees gSignal.
        if (rc < 0 && errno != EINTR) { std::perror("camsim: poll"); return 1; }
        if (rc > 0) {
            if (fds[0].revents & POLLIN) onGvcpReadable();
            size_t k = 1;
            if (mControlFd >= 0) {
                if (fds[k].revents & POLLIN) onControlAccept();
                ++k;
            }
            size_t clients = fds.size() - k;
            for (size_t i = 0; i < clients; ++i)
                if (fds[k + i].revents & (POLLIN | POLLHUP | POLLERR)) onControlReadable(i);
            // Clients closed during dispatch (fd < 0) are removed only afterwards, so the indices
            // used above stay valid. Walking backwards means erase never shifts an entry not yet
            // visited.
            for (size_t i = mClients.size(); i-- > 0;)
                if (mClients[i].fd < 0) mClients.erase(mClients.begin() + long(i));
        }
        // The timed work runs every turn, whether poll timed out or had input.
        runDeferred();
        runEvents();
        runHostile();
        checkHeartbeat();
        streamWork();
    }
    return 0;
}

}  // namespace camsim

// "--ctl" as the first argument runs the one-shot client and nothing else. Otherwise main parses
// the options, checks the network namespace, initialises and runs. It exits 2 on a usage error or
// refusal, 1 if init fails, and otherwise with run's result.
int main(int argc, char** argv)
{
    using namespace camsim;
    if (argc >= 2 && std::strcmp(argv[1], "--ctl") == 0) {
        // Needs the socket path and at least one command word.
        if (argc < 4) return usageError("usage: camsim --ctl <socket> <command...>");
        return controlClient(argv[2], argc - 3, argv + 3);
    }
    Options o;
    unsigned long long v = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument by advancing i. A missing value exits with status 2 from inside
        // the lambda, since it cannot return from main.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) { usageError(a + " needs " + what); std::exit(2); }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") { std::fputs(kUsage, stdout); return 0; }
        else if (a == "-i" || a == "--interface") {
            std::string list = value("an interface or address");
            for (size_t p = 0; p <= list.size();) {
                size_t c = list.find(',', p);
                if (c == std::string::npos) c = list.size();
                if (c > p) o.interfaces.push_back(list.substr(p, c - p));
                p = c + 1;
            }
        } else if (a == "-s" || a == "--serial") {
            o.serial = value("a serial number");
            if (o.serial.empty() || o.serial.size() > 16) return usageError("serial number must be 1 to 16 characters");
        } else if (a == "--width" || a == "--height") {
            // One check serves both options, and the conditional picks the field to store into.
            if (!toUnsigned(value("a size"), 65535, v) || v < 16) return usageError(a + " must be 16 to 65535");
            (a == "--width" ? o.width : o.height) = unsigned(v);
        } else if (a == "--pixel-format") {
            o.pixelFormat = value("a format name");
            if (!findPixelFormat(o.pixelFormat.c_str())) return usageError("unknown pixel format '" + o.pixelFormat + "'");
        } else if (a == "--fps") {
            char* end = nullptr;
            const char* s = value("a frame rate");
            o.fps = std::strtod(s, &end);
            // The whole text must be consumed. The negated range test also rejects NaN, so "25" is
            // accepted while "0.05" and "nan" are not.
            if (*end || !(o.fps >= 0.1 && o.fps <= 1000)) return usageError("--fps must be 0.1 to 1000");
        } else if (a == "--packet-size") {
            if (!toUnsigned(value("a size"), 16000, v) || v < 576) return usageError("--packet-size must be 576 to 16000");
            o.packetSize = unsigned(v);
        } else if (a == "--link-rate") {
            // 0 means no pacing; any other rate must be from 1e6 to 1e11 bit/s.
            if (!toUnsigned(value("bits per second"), 100000000000ull, v) || (v != 0 && v < 1000000))
                return usageError("--link-rate must be 0 or 1000000 to 100000000000 bit/s");
            o.linkRate = v;
        } else if (a == "--packet-loss") {
            if (!toUnsigned(value("a per-mille value"), 1000, v)) return usageError("--packet-loss must be 0 to 1000");
            o.lossPerThousand = unsigned(v);
        } else if (a == "--seed") {
            if (!toUnsigned(value("a number"), 0xFFFFFFFFu, v)) return usageError("--seed must be a 32-bit number");
            o.seed = uint32_t(v);
        } else if (a == "--max-seconds") {
            if (!toUnsigned(value("seconds"), 86400, v) || v == 0) return usageError("--max-seconds must be 1 to 86400");
            o.maxSeconds = unsigned(v);
        } else if (a == "--chunk") o.chunkMode = true;
        else if (a == "--info-layout") {
            std::string l = value("A, B or C");
            if (l != "A" && l != "B" && l != "C") return usageError("--info-layout must be A, B or C");
            o.infoLayout = l[0];
        } else if (a == "--first-url") {
            o.firstUrl = value("plain or zip");
            if (o.firstUrl != "plain" && o.firstUrl != "zip") return usageError("--first-url must be plain or zip");
        } else if (a == "--little-endian") o.littleEndian = true;
        else if (a == "--no-serial-capability") o.serialCapability = false;
        else if (a == "--discovery") {
            o.discovery = value("a mode");
            if (o.discovery != "full" && o.discovery != "short" && o.discovery != "broadcast-only" && o.discovery != "silent")
                return usageError("--discovery must be full, short, broadcast-only or silent");
        } else if (a == "--mac-prefix") {
            unsigned b[3];
            char tail;
            // The trailing %c catches extra text, so a count of exactly 3 means nothing followed
            // the third byte. "02:e7:ca" gives 3, while "02:e7:ca:ff" gives 4 and is rejected.
            if (std::sscanf(value("XX:XX:XX"), "%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &tail) != 3)
                return usageError("--mac-prefix must look like 02:e7:ca");
            for (int k = 0; k < 3; ++k) o.macPrefix[k] = uint8_t(b[k]);
        } else if (a == "--gev-version") {
            unsigned major = 0, minor = 0;
            char tail;
            // The same trailing-%c check. %5u limits each part to five digits, and each part must
            // still be at most 0xFFFF.
            if (std::sscanf(value("M.N"), "%5u.%5u%c", &major, &minor, &tail) != 2 || major > 0xFFFF || minor > 0xFFFF)
                return usageError("--gev-version must look like 2.0 (each part 0 to 65535)");
            o.gevMajor = major;
            o.gevMinor = minor;
        } else if (a == "--capabilities") {
            if (!toUnsigned(value("a register value"), 0xFFFFFFFFu, v)) return usageError("--capabilities must be a 32-bit number");
            o.capabilities = uint32_t(v);
            // Marks the value as given explicitly, so it can be told apart from the default.
            o.capabilitiesGiven = true;
        } else if (a == "--platform-marker") o.platformMarker = true;
        else if (a == "--user-name" || a == "--device-version" || a == "--manufacturer-info") {
            // Identity texts fill their bootstrap field; one as long as its field has no NUL.
            const size_t width = a == "--user-name" ? 16 : a == "--device-version" ? 32 : 48;
            std::string t = value("a text");
            if (t.size() > width) return usageError(a + " takes at most " + std::to_string(width) + " bytes");
            (a == "--user-name" ? o.userName : a == "--device-version" ? o.deviceVersion : o.manufacturerInfo) = t;
        } else if (a == "--formats") o.formats = true;
        else if (a == "--region-step") {
            unsigned long long v = 0;
            // The increment must be from 1 to 256.
            if (!toUnsigned(value("an increment"), 256, v) || v < 1) return usageError("--region-step must be 1 to 256");
            o.regionStep = unsigned(v);
        }
        else if (a == "--no-gev-nodes") o.gevNodes = false;
        else if (a == "--fault") {
            std::string why;
            // parseHostileFaults fills why with the reason on failure.
            if (!parseHostileFaults(value("a fault list"), o.hostile, why)) return usageError(why);
        } else if (a == "--control") o.controlPath = value("a socket path");
        else if (a == "--allow-host-network") o.allowHostNetwork = true;
        else if (a == "-v" || a == "--verbose") o.verbose = true;
        else return usageError("unknown argument '" + a + "'");
    }
    // Checked after every argument is read, so -i may appear anywhere on the line.
    if (o.interfaces.empty()) return usageError("no interface given: use -i <address or interface>");

    std::string why;
    // Refuses to start outside a private network namespace unless --allow-host-network was given;
    // why says what was found.
    if (!korva_netns::inPrivateNetworkNamespace(&why) && !o.allowHostNetwork) {
        std::fprintf(stderr,
                     "camsim: refusing to start: %s.\n"
                     "camsim sends GigE Vision traffic; run it in a namespace made by scripts/netns-run\n"
                     "(or pass --allow-host-network to use a real network on purpose).\n",
                     why.c_str());
        return 2;
    }
    // Pacing (--link-rate, or later from the side channel) sleeps for
    // microseconds: without timer slack the sleeps are what they ask.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    // The constructor takes Options by value, so cam gets its own copy of o.
    Camera cam(o);
    std::string error;
    // An init failure exits 1, and whatever init opened is closed when cam is destroyed.
    if (!cam.init(error)) {
        std::fprintf(stderr, "camsim: %s\n", error.c_str());
        return 1;
    }
    return cam.run();
}
