// The side channel: a Unix socket speaking one text command per line.  Each
// answer is zero or more lines followed by "ok" or "error: <text>".
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "camsim.h"
#include "registers.h"
#include "wire.h"

namespace camsim {

namespace {
// The help text is returned as is, followed by "ok", and nothing parses it, so a command added to
// controlCommand shows up here only if a line is written for it by hand.
const char* kHelp =
    "get ADDR                      read a register (no access check)\n"
    "set ADDR VALUE                store a register value as is (no side effects)\n"
    "write ADDR VALUE              write a register as its holder would (side effects)\n"
    "log [clear]                   the transactions seen, one per line\n"
    "stats                         counters as name=value lines\n"
    "fault ack KIND [N]            next N acknowledges: drop|duplicate|stale|wrong-source|truncate\n"
    "fault status CODE [N]         answer the next N commands with status CODE\n"
    "fault pending MS [REPEATS [N]] next N commands: REPEATS PENDING_ACKs of MS ms, then the answer\n"
    "fault silent on|off           answer no GVCP at all\n"
    "fault clear                   cancel every acknowledge fault and pending sequence\n"
    "stream loss|reorder|duplicate|drop-leader|drop-trailer PERMILLE\n"
    "stream info-magic good|bad    spoil the info header's head magic\n"
    "stream layout A|B|C           info header layout\n"
    "stream block-id N             id of the next block\n"
    "stream link-rate BITS         pace the stream at BITS bit/s (0: unpaced)\n"
    "discovery full|short|broadcast-only|silent\n"
    "endian big|little             device-mode bit 31; little serves memory words byte-reversed\n"
    "privilege [release]           who holds control; release drops it\n"
    "event ID                      send an event on the message channel\n"
    "quit                          end camsim\n";

// Upper bound on the retry count an event takes from the MCRC register, so that a register value
// of, say, 4000000000 still gives at most 100 resends.
constexpr uint32_t kMaxEventRetries = 100;

// Parses with strtoull base 0, so "66560", "0x10400" and the octal "0201000" all give 66560;
// leading blanks are skipped by strtoull, trailing text such as "12ms" makes it fail. Callers
// check the upper range themselves.
bool parseNumber(const std::string& s, uint64_t& v)
{
    // strtoull on an empty string returns 0 with end at the start, which the final *end == 0 test
    // would accept as a valid zero.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno only on failure, so it must be cleared first for ERANGE on a value above
    // 2^64-1 to be told apart from a stale error.
    errno = 0;
    v = std::strtoull(s.c_str(), &end, 0);
    return errno == 0 && end && *end == 0;
}
}  // namespace

// Accepted sockets are non-blocking, so the single read in onControlReadable returns EAGAIN
// instead of stalling the loop; each client starts with an empty input buffer.
void Camera::onControlAccept()
{
    int fd = accept4(mControlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // At most 16 side-channel clients at once; a seventeenth connection is accepted and closed at
    // once, so its peer sees the connection end.
    if (mClients.size() >= 16) { close(fd); return; }
    mClients.push_back({fd, {}});
}

// Reads one chunk, appends it to the client's buffer and answers every complete line in arrival
// order; a trailing partial line waits in c.in for the next call. On close the entry stays in
// mClients with fd -1, so the index the caller passed stays valid.
void Camera::onControlReadable(size_t index)
{
    ControlClient& c = mClients[index];
    char buf[4096];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n <= 0) {
        // EAGAIN and EINTR leave the client open; a read of 0 means the peer hung up and, like any
        // other error, closes it.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        close(c.fd);
        c.fd = -1;
        return;
    }
    c.in.append(buf, static_cast<size_t>(n));
    // Complete lines are erased each call, so only an unterminated line can grow c.in; one past 64
    // KiB ends the client and discards what it sent.
    if (c.in.size() > 65536) { close(c.fd); c.fd = -1; return; }
    size_t nl;
    while ((nl = c.in.find('\n')) != std::string::npos) {
        std::string line = c.in.substr(0, nl);
        c.in.erase(0, nl + 1);
        // Strips a trailing carriage return, so "stats\r\n" runs as "stats".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Commands run one after another within this call, so a line such as "fault ack drop 2"
        // takes effect before the next line in the same chunk is read.
        std::string answer = controlCommand(line);
        // The client is local and reads its answer; a short blocking write is fine.
        size_t off = 0;
        // Writes the whole answer, sleeping 1 ms whenever the socket buffer is full; any other
        // failure abandons the rest of this answer, but later lines in c.in still run.
        while (off < answer.size()) {
            ssize_t w = write(c.fd, answer.data() + off, answer.size() - off);
            if (w < 0 && errno == EAGAIN) { usleep(1000); continue; }
            if (w <= 0) break;
            off += static_cast<size_t>(w);
        }
    }
}

// Splits the line on whitespace and dispatches on the first word. Every answer ends with "ok\n" or
// a single "error: ...\n" line, the two endings control() in camsim_control.h waits for.
std::string Camera::controlCommand(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> a;
    for (std::string w; in >> w;) a.push_back(w);
    auto err = [](const std::string& t) { return "error: " + t + "\n"; };
    // The index check means a missing argument fails like an unparsable one, so "get" alone gives
    // the usage error.
    auto num = [&](size_t i, uint64_t& v) { return i < a.size() && parseNumber(a[i], v); };
    if (a.empty()) return err("empty command");
    const std::string& c = a[0];
    // Scratch numbers shared by the branches; each branch sets the defaults it needs, such as
    // count 1, before parsing.
    uint64_t x = 0, y = 0, z = 0;
    char out[128];

    if (c == "help") return std::string(kHelp) + "ok\n";
    if (c == "quit") { mQuit = true; return "ok\n"; }
    if (c == "get") {
        // The address must fit 32 bits and be 4-byte aligned: 0x10400 passes, 0x10402 is refused.
        if (!num(1, x) || x > 0xFFFFFFFFu || (x & 3)) return err("usage: get ADDR (aligned)");
        uint32_t v = 0;
        // Reads as the current controlling peer, or as a default Peer when no one holds control;
        // only InvalidAddress is reported, other statuses still print the value read.
        Peer self = mOwned ? mOwner : Peer{};
        if (readRegister(uint32_t(x), v, self) == status::InvalidAddress) return err("no such register");
        std::snprintf(out, sizeof out, "0x%08X\nok\n", v);
        return out;
    }
    if (c == "set" || c == "write") {
        if (!num(1, x) || !num(2, y) || x > 0xFFFFFFFFu || y > 0xFFFFFFFFu || (x & 3))
            return err("usage: " + c + " ADDR VALUE");
        // Both commands refuse addresses that readable() rejects and everything from reg::XmlBase
        // up, so the description file cannot be altered here.
        if (!readable(uint32_t(x), 4) || x >= reg::XmlBase) return err("no such register");
        if (c == "set") {
            // The raw store bypasses writeRegister, so the cached capability is mirrored by hand
            // and the payload size is recomputed after every set, whatever register it touched.
            setRaw32(uint32_t(x), uint32_t(y));
            if (x == reg::GvcpCapability) mCapability = uint32_t(y);
            updatePayloadSize();
            // Logs the argument texts as typed, e.g. "side channel: set 0x10000 640".
            logLine("side channel: set " + a[1] + " " + a[2]);
            return "ok\n";
        }
        Peer self = mOwned ? mOwner : Peer{};
        // Goes through the same path as a host's write; a nonzero status such as 6 comes back as
        // "error: status 0x0006".
        uint16_t st = writeRegister(uint32_t(x), uint32_t(y), self);
        if (st) { std::snprintf(out, sizeof out, "status 0x%04X", st); return err(out); }
        return "ok\n";
    }
    if (c == "log") {
        // "log clear" empties the transaction log; any other second word just prints it.
        if (a.size() > 1 && a[1] == "clear") { mLog.clear(); return "ok\n"; }
        std::string s;
        for (const auto& l : mLog) s += l + "\n";
        return s + "ok\n";
    }
    // One name=value line per counter in a fixed order; resend_queue is the current length of
    // mResends and acquiring is 0 or 1, the rest are running totals.
    if (c == "stats") {
        std::ostringstream s;
        s << "gvcp_commands=" << mStats.gvcpCommands << "\ngvcp_acks=" << mStats.gvcpAcks
          << "\ndiscoveries=" << mStats.discoveries << "\nblocks=" << mStats.blocks << "\npackets=" << mStats.packets
          << "\ndropped=" << mStats.dropped << "\nduplicated=" << mStats.duplicated << "\nreordered=" << mStats.reordered
          << "\nresend_requests=" << mStats.resendRequests << "\nresend_asked=" << mStats.resendAsked
          << "\nresend_queue=" << mResends.size() << "\nresent_packets=" << mStats.resentPackets
          << "\nunavailable_packets=" << mStats.unavailablePackets << "\ntest_packets=" << mStats.testPackets
          << "\nactions=" << mStats.actions << "\nevents=" << mStats.events
          << "\nevent_acks=" << mStats.eventAcks << "\nevent_retries=" << mStats.eventRetries
          << "\nheartbeat_expiries=" << mStats.heartbeatExpiries << "\npayload_size_reads=" << mStats.payloadSizeReads << "\nacquiring=" << (mAcquiring ? 1 : 0)
          << "\nnext_block_id=" << mNextBlockId << "\nok\n";
        return s.str();
    }
    if (c == "fault") {
        // Resets every acknowledge fault at once, silent mode, status and pending settings
        // included.
        if (a.size() >= 2 && a[1] == "clear") {
            // Also ends PENDING_ACK sequences in progress: their acknowledges are dropped.
            mAckFaults = AckFaults{};
            mDeferred.clear();
            return "ok\n";
        }
        // The kind must be one of the five names; N defaults to 1 and is capped at 1000000.
        if (a.size() >= 3 && a[1] == "ack") {
            static const char* kinds[] = {"drop", "duplicate", "stale", "wrong-source", "truncate"};
            bool known = false;
            for (const char* k : kinds) known |= a[2] == k;
            if (!known) return err("unknown acknowledge fault " + a[2]);
            x = 1;
            if (a.size() > 3 && !num(3, x)) return err("bad count");
            mAckFaults.kind = a[2];
            mAckFaults.count = unsigned(std::min<uint64_t>(x, 1000000));
            return "ok\n";
        }
        // CODE must fit 16 bits; N defaults to 1 and is capped like the other counts.
        if (a.size() >= 3 && a[1] == "status") {
            x = 0; y = 1;
            if (!num(2, x) || x > 0xFFFF || (a.size() > 3 && !num(3, y))) return err("usage: fault status CODE [N]");
            mAckFaults.status = uint16_t(x);
            mAckFaults.statusCount = unsigned(std::min<uint64_t>(y, 1000000));
            return "ok\n";
        }
        // MS up to 65535, REPEATS 1 to 10000, N capped at 1000000: "fault pending 200 3 2" gives
        // the next two commands three 200 ms PENDING_ACKs each.
        if (a.size() >= 3 && a[1] == "pending") {
            y = 1; z = 1;
            if (!num(2, x) || x > 0xFFFF || (a.size() > 3 && !num(3, y)) || (a.size() > 4 && !num(4, z)) || y == 0 ||
                y > 10000)
                return err("usage: fault pending MS [REPEATS [N]]");
            mAckFaults.pendingMs = unsigned(x);
            mAckFaults.pendingRepeats = unsigned(y);
            mAckFaults.pendingCount = unsigned(std::min<uint64_t>(z, 1000000));
            return "ok\n";
        }
        // Only the exact word "on" enables silence; "off" or any other word disables it.
        if (a.size() >= 3 && a[1] == "silent") { mAckFaults.silent = a[2] == "on"; return "ok\n"; }
        return err("usage: fault ack|status|pending|silent|clear ...");
    }
    if (c == "stream") {
        // Every stream setting takes exactly one value after its name.
        if (a.size() < 3) return err("usage: stream SETTING VALUE");
        // Any value but "bad" restores the good magic.
        if (a[1] == "info-magic") { mStreamFaults.badInfoMagic = a[2] == "bad"; return "ok\n"; }
        if (a[1] == "layout") {
            if (a[2] != "A" && a[2] != "B" && a[2] != "C") return err("layout A, B or C");
            // Stores the letter itself, 'A', 'B' or 'C'.
            mOpt.infoLayout = a[2][0];
            return "ok\n";
        }
        // Settings below are numeric, so a non-number is refused before the name is checked:
        // "stream colour x" reports "bad number", not an unknown setting.
        if (!num(2, x)) return err("bad number");
        if (a[1] == "block-id") {
            // Block id 0 is refused; the next block uses the given id.
            if (x == 0 || x > 0xFFFF) return err("block ids run 1 to 65535");
            mNextBlockId = uint16_t(x);
            return "ok\n";
        }
        if (a[1] == "link-rate") {
            // 0 turns pacing off; otherwise 1 Mbit/s to 100 Gbit/s.
            if (x != 0 && (x < 1000000 || x > 100000000000ull)) return err("link rate 0 or 1000000 to 100000000000 bit/s");
            mOpt.linkRate = x;
            return "ok\n";
        }
        // Per-mille: 50 affects about 5 percent of packets, 1000 all of them.
        if (x > 1000) return err("per-mille values run 0 to 1000");
        unsigned v = unsigned(x);
        if (a[1] == "loss") mStreamFaults.lossPerThousand = v;
        else if (a[1] == "reorder") mStreamFaults.reorderPerThousand = v;
        else if (a[1] == "duplicate") mStreamFaults.duplicatePerThousand = v;
        else if (a[1] == "drop-leader") mStreamFaults.dropLeaderPerThousand = v;
        else if (a[1] == "drop-trailer") mStreamFaults.dropTrailerPerThousand = v;
        else return err("unknown stream setting " + a[1]);
        return "ok\n";
    }
    if (c == "discovery") {
        // The mode name is stored as given after this check.
        if (a.size() < 2 || (a[1] != "full" && a[1] != "short" && a[1] != "broadcast-only" && a[1] != "silent"))
            return err("usage: discovery full|short|broadcast-only|silent");
        mOpt.discovery = a[1];
        return "ok\n";
    }
    if (c == "endian") {
        if (a.size() < 2 || (a[1] != "big" && a[1] != "little")) return err("usage: endian big|little");
        // Only bit 31 changes: set for big, cleared for little, the other DeviceMode bits kept.
        uint32_t mode = raw32(reg::DeviceMode) & 0x7FFFFFFF;
        setRaw32(reg::DeviceMode, mode | (a[1] == "big" ? 0x80000000u : 0));
        return "ok\n";
    }
    if (c == "privilege") {
        // "privilege release" drops control; with no argument it reports the owner.
        if (a.size() > 1 && a[1] == "release") { releasePrivilege("side channel"); return "ok\n"; }
        if (!mOwned) return "none\nok\n";
        std::snprintf(out, sizeof out, "%u.%u.%u.%u:%u ccp=%u\nok\n", mOwner.address >> 24, mOwner.address >> 16 & 255,
                      mOwner.address >> 8 & 255, mOwner.address & 255, mOwner.port, raw32(reg::Ccp));
        return out;
    }
    if (c == "event") {
        // The event identifier must fit 16 bits.
        if (!num(1, x) || x > 0xFFFF) return err("usage: event ID");
        // The port is the low 16 bits of MCP and the destination is MCDA; either being zero means
        // no host has set up the message channel.
        uint32_t port = raw32(reg::Mcp) & 0xFFFF, dest = raw32(reg::Mcda);
        if (!port || !dest) return err("message channel not open (MCP/MCDA)");
        // Request ids run 1 to 65535 and wrap from 65535 back to 1, never using 0.
        mEventId = mEventId == 0xFFFF ? 1 : uint16_t(mEventId + 1);
        const uint16_t eventId = mEventId;
        // A 24-byte packet: an 8-byte header whose length field at offset 4 counts the 16 body
        // bytes, then the event id at 10, the stream channel at 12 and the 64-bit time stamp at
        // 16; bytes 8-9 and 14-15 stay zero.
        Writer w(24);
        w.u8(0, 0x42);
        w.u8(1, 0x01);
        w.u16(2, 0x00C0);
        w.u16(4, 16);
        w.u16(6, eventId);
        w.u16(10, uint16_t(x));
        w.u16(12, 0xFFFF);   // no stream channel
        // The time stamp goes out high word first, at offset 16, then low word at 20.
        uint64_t t = timestampNs();
        w.u32(16, uint32_t(t >> 32));
        w.u32(20, uint32_t(t));
        Peer to;
        to.address = dest;
        to.port = uint16_t(port);
        // The first copy goes out at once; the queued record keeps the packet for retries, the
        // first due one MCTT later, at least 1 ms: MCRC 3 with MCTT 0 gives three retries, the
        // first after 1 ms.
        sendTo(mGvcpFd, w.buf(), to);
        // Retries follow MCRC, bounded so a huge register value cannot make an endless sender.
        mEvents.push_back({w.buf(), to, std::min<uint32_t>(raw32(reg::Mcrc), kMaxEventRetries),
                           nowMs() + std::max<uint32_t>(1, raw32(reg::Mctt)), eventId});
        // Counts sent events, not retries; acknowledges and retries have their own counters in
        // stats.
        ++mStats.events;
        logLine("event " + a[1] + " sent, request id " + std::to_string(eventId));
        return "ok\n";
    }
    // Any first word not matched above, including a misspelt one, ends here with the help hint.
    return err("unknown command '" + c + "' (try help)");
}

}  // namespace camsim
