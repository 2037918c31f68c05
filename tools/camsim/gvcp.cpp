// GVCP: discovery, registers, memory, privilege, pending acknowledges,
// ForceIP, actions, and the acknowledge faults a test can ask for.
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "camsim.h"
#include "registers.h"
#include "wire.h"

namespace camsim {

namespace {
// Byte 0 of every command must equal this value; handleCommand drops any other datagram as
// malformed, except an 8-byte EVENT_ACK.
constexpr uint8_t kKey = 0x42;
// Cap on the number of kept log lines: logLine drops the oldest entry once the deque grows past
// it.
constexpr size_t kMaxLog = 20000;

std::string ipText(uint32_t a)
{
    char s[20];
    std::snprintf(s, sizeof s, "%u.%u.%u.%u", a >> 24, a >> 16 & 255, a >> 8 & 255, a & 255);
    return s;
}

// Used only for log text; dispatch in handleCommand goes by the numeric code, so an "UNKNOWN"
// command may still be answered.
const char* commandName(uint16_t c)
{
    switch (c) {
    case 0x0002: return "DISCOVERY";
    case 0x0004: return "FORCEIP";
    case 0x0040: return "PACKETRESEND";
    case 0x0080: return "READREG";
    case 0x0082: return "WRITEREG";
    case 0x0084: return "READMEM";
    case 0x0086: return "WRITEMEM";
    case 0x00C0: return "EVENT";
    case 0x00E0: return "MAKER_ACTION";
    case 0x0100: return "ACTION";
    default: return "UNKNOWN";
    }
}

// Builds the 8-byte acknowledge header in a buffer sized for the payload too; callers write the
// payload afterwards, e.g. ackHeader(st, 0x0083, 4, id) gives 12 bytes whose bytes 8 to 11 are
// then set with putBe32.
std::vector<uint8_t> ackHeader(uint16_t status, uint16_t answer, uint16_t payload, uint16_t id)
{
    Writer w(8 + payload);
    w.u16(0, status);
    w.u16(2, answer);
    w.u16(4, payload);
    w.u16(6, id);
    return w.buf();
}
}  // namespace

// Each entry is prefixed with nowMs() in milliseconds; the deque stays bounded by kMaxLog, and
// verbose mode also echoes the newest entry to stderr.
void Camera::logLine(const std::string& line)
{
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, "%lld ", static_cast<long long>(nowMs()));
    mLog.push_back(stamp + line);
    if (mLog.size() > kMaxLog) mLog.pop_front();
    if (mOpt.verbose) std::fprintf(stderr, "camsim: %s\n", mLog.back().c_str());
}

// Sends one datagram to the peer's host-order address and port; a failed send is reported only in
// verbose mode and is never retried.
void Camera::sendTo(int fd, const std::vector<uint8_t>& bytes, const Peer& peer)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(peer.port);
    to.sin_addr.s_addr = htonl(peer.address);
    iovec iov{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    // Answer from the address and interface the command came in on.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // Only the GVCP socket, and only for a peer with a known interface, gets IP_PKTINFO; otherwise
    // msg_controllen stays 0 and the kernel picks the source, so the wrong-source socket never
    // borrows it.
    if (peer.iface && fd == mGvcpFd) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo pi{};
        pi.ipi_ifindex = peer.iface->index;
        pi.ipi_spec_dst.s_addr = htonl(peer.iface->address);
        std::memcpy(CMSG_DATA(c), &pi, sizeof pi);
    }
    if (sendmsg(fd, &msg, 0) < 0 && mOpt.verbose)
        std::fprintf(stderr, "camsim: send to %s:%u failed: %s\n", ipText(peer.address).c_str(), peer.port,
                     std::strerror(errno));
}

// Sends an acknowledge, applying the next queued acknowledge fault.
void Camera::sendAck(const std::vector<uint8_t>& ack, const Peer& peer, bool allowFaults)
{
    // kind stays empty unless faults are allowed and some remain; each acknowledge that takes one
    // decrements the count, so a count of N spoils exactly N acknowledges.
    std::string kind;
    if (allowFaults && mAckFaults.count > 0) {
        kind = mAckFaults.kind;
        --mAckFaults.count;
    }
    // A copy with every payload byte inverted: a client that takes it is caught.
    auto spoiled = [&](uint16_t id) {
        std::vector<uint8_t> s = ack;
        for (size_t i = 8; i < s.size(); ++i) s[i] = static_cast<uint8_t>(~s[i]);
        s[6] = static_cast<uint8_t>(id >> 8);
        s[7] = static_cast<uint8_t>(id);
        return s;
    };
    // The acknowledge id is read back from header bytes 6 and 7, where ackHeader placed it.
    uint16_t id = static_cast<uint16_t>(ack[6] << 8 | ack[7]);
    if (kind == "drop") {
        logLine("  fault: acknowledge dropped");
        return;
    }
    if (kind == "truncate") {
        // Keeps half the acknowledge but never fewer than 4 bytes, e.g. a 12-byte WRITEREG
        // acknowledge is cut to 6 and an 8-byte header-only one to 4; truncated and dropped
        // acknowledges are not counted in gvcpAcks.
        std::vector<uint8_t> cut(ack.begin(), ack.begin() + std::max<size_t>(4, ack.size() / 2));
        sendTo(mGvcpFd, cut, peer);
        logLine("  fault: acknowledge truncated to " + std::to_string(cut.size()) + " bytes");
        return;
    }
    if (kind == "stale") {
        // id - 1 wraps through uint16_t, so id 0 gives a stale id of 65535; the real acknowledge
        // still follows.
        sendTo(mGvcpFd, spoiled(static_cast<uint16_t>(id - 1)), peer);
        logLine("  fault: stale acknowledge (id " + std::to_string(uint16_t(id - 1)) + ") sent first");
    }
    if (kind == "wrong-source") {
        sendTo(mWrongSourceFd, spoiled(id), peer);
        logLine("  fault: acknowledge from a wrong source port sent first");
    }
    sendTo(mGvcpFd, ack, peer);
    // Counted once per real acknowledge, even when the duplicate fault sends it twice.
    ++mStats.gvcpAcks;
    if (kind == "duplicate") {
        sendTo(mGvcpFd, ack, peer);
        logLine("  fault: acknowledge duplicated");
    }
}

std::vector<uint8_t> Camera::discoveryAck(uint16_t id, const Peer& peer) const
{
    // Falls back to the first interface when the peer has none; commands from onGvcpReadable
    // always carry one.
    const Interface& in = peer.iface ? *peer.iface : mIfaces[0];
    const char* maker = reinterpret_cast<const char*>(mBoot.data() + reg::ManufacturerName);
    // Reads a bootstrap text of at most width bytes, stopping at the first NUL, so a text that
    // fills its field stays bounded.
    auto field = [&](uint32_t address, size_t width) {
        return std::string(reinterpret_cast<const char*>(mBoot.data() + address),
                           strnlen(reinterpret_cast<const char*>(mBoot.data() + address), width));
    };
    (void)maker;
    // In the short layout the version words are never written, and no address, mask or gateway
    // fields are filled.
    if (mOpt.discovery == "short") {
        // The older 220-byte layout, version fields 0.
        Writer w(220);
        w.u16(0, 0);
        w.u16(2, 0x0003);
        w.u16(4, 212);
        w.u16(6, id);
        w.bytes(16, in.mac, 6);
        w.text(44, field(reg::ManufacturerName, 32).c_str(), 32);
        w.text(76, field(reg::ModelName, 32).c_str(), 32);
        w.text(108, field(reg::DeviceVersion, 32).c_str(), 32);
        w.text(140, field(reg::ManufacturerInfo, 48).c_str(), 48);
        w.text(188, field(reg::SerialNumber, 16).c_str(), 16);
        w.text(204, field(reg::UserName, 16).c_str(), 16);
        return w.buf();
    }
    // Full layout: 256 bytes with payload length 248, version at 8 and 10, device mode at 12, MAC
    // at 18 to 23, IP configuration at 24 and 28, address at 44, mask at 60, gateway at 76, then
    // the texts from 80 to 255.
    Writer w(256);
    w.u16(0, 0);
    w.u16(2, 0x0003);
    w.u16(4, 248);
    w.u16(6, id);
    w.u16(8, static_cast<uint16_t>(mOpt.gevMajor));
    w.u16(10, static_cast<uint16_t>(mOpt.gevMinor));
    w.u32(12, raw32(reg::DeviceMode));
    w.bytes(18, in.mac, 6);
    w.u32(24, raw32(reg::IpConfigOptions));
    w.u32(28, raw32(reg::IpConfigCurrent));
    w.u32(44, in.address);
    w.u32(60, in.mask);
    w.u32(76, raw32(reg::CurrentGateway));
    // Fixed-width texts: a text that fills its field has no NUL.
    w.bytes(80, mBoot.data() + reg::ManufacturerName, 32);
    w.bytes(112, mBoot.data() + reg::ModelName, 32);
    w.bytes(144, mBoot.data() + reg::DeviceVersion, 32);
    w.bytes(176, mBoot.data() + reg::ManufacturerInfo, 48);
    w.bytes(224, mBoot.data() + reg::SerialNumber, 16);
    w.bytes(240, mBoot.data() + reg::UserName, 16);
    return w.buf();
}

// Drains at most 64 datagrams per call without blocking, returning on the first recvmsg error such
// as an empty queue; anything left waits for the next readiness so other work is not starved.
void Camera::onGvcpReadable()
{
    for (int budget = 0; budget < 64; ++budget) {
        uint8_t buf[2048];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = recvmsg(mGvcpFd, &msg, MSG_DONTWAIT);
        if (n < 0) return;
        Peer peer;
        peer.address = ntohl(from.sin_addr.s_addr);
        peer.port = ntohs(from.sin_port);
        int ifindex = 0;
        // IP_PKTINFO gives the receiving interface index and the datagram's destination address;
        // discovery uses that address to tell broadcast from unicast.
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo pi;
                std::memcpy(&pi, CMSG_DATA(c), sizeof pi);
                ifindex = pi.ipi_ifindex;
                peer.localAddress = ntohl(pi.ipi_addr.s_addr);
            }
        }
        // peer.iface points at an element of mIfaces; forceIp compares pointers against it and
        // sendTo reads its index and address.
        for (const Interface& i : mIfaces)
            if (i.index == ifindex) peer.iface = &i;
        // A datagram whose interface index matches no entry of mIfaces, including one with no
        // IP_PKTINFO (index left 0), is skipped without a log line.
        if (!peer.iface) continue;   // not one of our interfaces
        handleCommand(buf, static_cast<size_t>(n), peer);
    }
}

void Camera::handleCommand(const uint8_t* data, size_t size, const Peer& peer)
{
    Reader r(data, size);
    std::string from = ipText(peer.address) + ":" + std::to_string(peer.port);
    // Tested before the key check because an EVENT_ACK starts with a status, not the key; it
    // matches a pending event by id and sender address only, and removes the first such event.
    if (size == 8 && r.u16(2) == 0x00C1) {   // EVENT_ACK for one of our events
        uint16_t id = r.u16(6);
        for (size_t i = 0; i < mEvents.size(); ++i)
            if (mEvents[i].id == id && mEvents[i].to.address == peer.address) {
                mEvents.erase(mEvents.begin() + long(i));
                ++mStats.eventAcks;
                logLine(from + " EVENT_ACK id=" + std::to_string(id));
                return;
            }
        logLine(from + " EVENT_ACK id=" + std::to_string(id) + " for no pending event, ignored");
        return;
    }
    if (size < 8 || r.u8(0) != kKey) {
        logLine(from + " malformed datagram of " + std::to_string(size) + " bytes, ignored");
        return;
    }
    const uint8_t flags = r.u8(1);
    const uint16_t cmd = r.u16(2), length = r.u16(4), id = r.u16(6);
    // Flag bit 0 asks for an acknowledge; without it the command is still carried out.
    const bool wantAck = flags & 1;
    std::string line = from + " " + commandName(cmd) + " id=" + std::to_string(id);
    char hex[16];
    std::snprintf(hex, sizeof hex, " flags=0x%02X", flags);
    line += hex;
    ++mStats.gvcpCommands;

    // Payload length must equal the datagram size minus 8, e.g. a two-address READREG has length 8
    // in a 16-byte datagram; discovery is exempt, and the refusal skips acknowledge faults.
    if (size_t(length) + 8 != size && cmd != 0x0002) {
        // A length field that disagrees with the datagram: refuse rather than guess.
        logLine(line + " bad length field " + std::to_string(length) + " for " + std::to_string(size) + " bytes");
        if (wantAck) sendAck(ackHeader(status::InvalidParameter, uint16_t(cmd + 1), 0, id), peer, false);
        return;
    }
    // Any well-formed command from the owner refreshes the heartbeat, before dispatch and whatever
    // its outcome.
    if (mOwned && peer == mOwner) mLastOwnerContact = nowMs();

    // A command sent again while its acknowledge is still deferred (the
    // sender's time-out was shorter than our first PENDING_ACK took to leave
    // under load): still in progress, so it gets another PENDING_ACK and is
    // not carried out twice.
    for (const Deferred& d : mDeferred) {
        // Matches the deferred entry by id and peer; only a sender that wants an acknowledge gets
        // the repeated PENDING_ACK, announcing pendingMs cut to 16 bits.
        if (d.id != id || !(d.peer == peer) || !wantAck) continue;
        std::vector<uint8_t> pending = ackHeader(0, 0x0089, 4, id);
        putBe32(pending.data() + 8, d.pendingMs & 0xFFFF);
        sendTo(mGvcpFd, pending, peer);
        logLine(line + " again, still in progress: PENDING_ACK " + std::to_string(d.pendingMs) + " ms");
        return;
    }

    if (cmd == 0x0002) {   // discovery
        ++mStats.discoveries;
        bool toBroadcast = peer.localAddress == 0xFFFFFFFFu ||
                           (peer.iface && peer.localAddress == (peer.iface->address | ~peer.iface->mask));
        if (mOpt.discovery == "silent" || mAckFaults.silent) {
            logLine(line + " -> not answered (silent)");
            return;
        }
        if (mOpt.discovery == "broadcast-only" && !toBroadcast) {
            logLine(line + " -> unicast discovery not answered (broadcast-only)");
            return;
        }
        // A sender outside our subnet cannot be reached by unicast: when it
        // allows it (flag 0x10), the acknowledge goes out by broadcast.
        Peer to = peer;
        bool foreign = (peer.address & peer.iface->mask) != (peer.iface->address & peer.iface->mask);
        if (foreign && (flags & 0x10)) to.address = 0xFFFFFFFFu;
        logLine(line + (toBroadcast ? " (broadcast)" : " (unicast)") +
                (to.address == 0xFFFFFFFFu ? " -> answered by broadcast" : " -> answered"));
        // The acknowledge is built from the receiving peer's interface but sent to `to`;
        // allowFaults is false, so acknowledge faults never touch discovery.
        const std::vector<uint8_t> ack = discoveryAck(id, peer);
        sendAck(ack, to, false);
        hostileDiscoveryAnswered(ack, to);
        return;
    }
    // The silent fault leaves every command after discovery unanswered too.
    if (mAckFaults.silent) {
        logLine(line + " -> not answered (silent)");
        return;
    }
    if (cmd == 0x0040) {
        if (!(raw32(reg::GvcpCapability) & cap::PacketResend)) {
            logLine(line + " -> ignored (packet resend not in the capability register)");
            return;
        }
        handleResend(data, size, peer);
        return;
    }
    if (cmd == 0x0004) {
        forceIp(data, size, id, flags, peer);
        return;
    }
    if (cmd == 0x0100 || cmd == 0x00E0) {
        // ACTION carries its group key and mask at 12 and 16, MAKER_ACTION four bytes later at 16
        // and 20; a short datagram makes the Reader fail.
        uint32_t deviceKey = r.u32(8), groupKey = cmd == 0x0100 ? r.u32(12) : r.u32(16);
        uint32_t groupMask = cmd == 0x0100 ? r.u32(16) : r.u32(20);
        if (!r.ok()) {
            logLine(line + " too short, ignored");
            return;
        }
        // Any of the action signals whose group key and mask match fires.
        bool match = false;
        // Zero iterations when the device key differs; signal registers are 16 bytes apart, and a
        // signal fires on an equal group key with at least one common mask bit, e.g. mask 0x1
        // against 0x3.
        for (uint32_t i = 0; i < reg::kActionSignals && deviceKey == raw32(reg::ActionDeviceKey); ++i)
            match = match || (groupKey == raw32(reg::ActionGroupKey0 + 16 * i) &&
                              (groupMask & raw32(reg::ActionGroupMask0 + 16 * i)) != 0);
        char detail[96];
        std::snprintf(detail, sizeof detail, " device_key=0x%X group_key=0x%X group_mask=0x%X -> %s", deviceKey,
                      groupKey, groupMask, match ? "fired" : "not for us");
        logLine(line + detail);
        if (match) {
            ++mStats.actions;
            // Only a matching ACTION gets an acknowledge (0x0101); MAKER_ACTION and non-matching
            // actions are never acknowledged.
            if (wantAck && cmd == 0x0100) sendAck(ackHeader(0, 0x0101, 0, id), peer, true);
        }
        return;
    }

    std::vector<uint8_t> ack;
    uint16_t st = status::Success;
    std::string detail;
    // What the capability register denies (a test may clear bits with `set`) is refused.
    const uint32_t capability = raw32(reg::GvcpCapability);
    // More than one address: READREG uses 4 bytes per address, WRITEREG 8 per address-value pair.
    const bool several = (cmd == 0x0080 && length > 4) || (cmd == 0x0082 && length > 8);
    if ((several && !(capability & cap::Concatenation)) || (cmd == 0x0086 && !(capability & cap::WriteMem))) {
        st = status::NotImplemented;
        // Write refusals keep their 4-byte payload field, read refusals have none.
        ack = ackHeader(st, uint16_t(cmd + 1), cmd == 0x0082 || cmd == 0x0086 ? 4 : 0, id);
        logLine(line + " -> 0x8001 (not in the capability register)");
        if (wantAck) sendAck(ack, peer, true);
        return;
    }
    switch (cmd) {
    case 0x0080: {   // READREG
        size_t n = length / 4;
        // Length must be a nonzero multiple of 4; a refusal carries no values.
        if (length % 4 || n == 0) { st = status::InvalidParameter; ack = ackHeader(st, 0x0081, 0, id); break; }
        std::vector<uint32_t> values;
        for (size_t i = 0; i < n; ++i) {
            uint32_t a = r.u32(8 + 4 * i), v = 0;
            char t[24];
            std::snprintf(t, sizeof t, "%s0x%X", i ? "," : " addr=", a);
            detail += t;
            st = readRegister(a, v, peer);
            // Stops at the first failing address, and st keeps that address's status.
            if (st) break;
            if (a == reg::PayloadSize) ++mStats.payloadSizeReads;
            values.push_back(v);
        }
        // On an error the acknowledge holds the values read before it.
        ack = ackHeader(st, 0x0081, uint16_t(4 * values.size()), id);
        for (size_t i = 0; i < values.size(); ++i) putBe32(ack.data() + 8 + 4 * i, values[i]);
        break;
    }
    case 0x0082: {   // WRITEREG
        size_t n = length / 8;
        if (length % 8 || n == 0) { st = status::InvalidParameter; ack = ackHeader(st, 0x0083, 4, id); break; }
        // done counts writes that succeeded before a failure and is reported so the client sees
        // which index failed; its upper 16 bits are always zero.
        uint16_t done = 0;
        for (size_t i = 0; i < n; ++i) {
            uint32_t a = r.u32(8 + 8 * i), v = r.u32(12 + 8 * i);
            char t[40];
            std::snprintf(t, sizeof t, "%s0x%X=0x%X", i ? "," : " ", a, v);
            detail += t;
            st = writeRegister(a, v, peer);
            if (st) break;
            ++done;
        }
        ack = ackHeader(st, 0x0083, 4, id);
        putBe32(ack.data() + 8, done);   // reserved 16 bits, then the index
        break;
    }
    case 0x0084: {   // READMEM
        // Address at 8 and a 16-bit count at 14; bytes 12 and 13 are skipped.
        uint32_t a = r.u32(8), count = r.u16(14);
        if (!r.ok()) { st = status::InvalidParameter; ack = ackHeader(st, 0x0085, 0, id); break; }
        char t[40];
        std::snprintf(t, sizeof t, " addr=0x%X count=%u", a, count);
        detail = t;
        std::vector<uint8_t> bytes;
        st = readMemory(a, count, bytes, peer);
        // Counted when [a, a + count) covers PayloadSize, e.g. a = PayloadSize - 4 with count 8
        // gives 4 < 8; the subtraction runs only once a is at or below it.
        if (!st && a <= reg::PayloadSize && reg::PayloadSize - a < count) ++mStats.payloadSizeReads;
        // On an error only the address is echoed; on success the bytes follow it.
        ack = ackHeader(st, 0x0085, uint16_t(st ? 4 : 4 + bytes.size()), id);
        putBe32(ack.data() + 8, a);
        if (!st) std::memcpy(ack.data() + 12, bytes.data(), bytes.size());
        break;
    }
    case 0x0086: {   // WRITEMEM
        uint32_t a = r.u32(8);
        if (!r.ok() || length < 4) { st = status::InvalidParameter; ack = ackHeader(st, 0x0087, 4, id); break; }
        // The length check above guarantees count bytes after offset 12; length 4 writes nothing.
        uint32_t count = length - 4;
        char t[40];
        std::snprintf(t, sizeof t, " addr=0x%X count=%u", a, count);
        detail = t;
        st = writeMemory(a, data + 12, count, peer);
        ack = ackHeader(st, 0x0087, 4, id);
        // Echoes the written byte count, or 0 on error.
        putBe32(ack.data() + 8, st ? 0 : count);
        break;
    }
    default:
        // Any other code, EVENT included, is answered NotImplemented with answer code cmd + 1.
        st = status::NotImplemented;
        ack = ackHeader(st, uint16_t(cmd + 1), 0, id);
        break;
    }

    // Overrides only the status in bytes 0 and 1, leaving the payload as built; it counts down
    // even when no acknowledge is asked.
    if (mAckFaults.statusCount > 0) {
        --mAckFaults.statusCount;
        st = mAckFaults.status;
        ack[0] = static_cast<uint8_t>(st >> 8);
        ack[1] = static_cast<uint8_t>(st);
        detail += " (injected status)";
    }
    std::snprintf(hex, sizeof hex, " -> 0x%04X", st);
    logLine(line + detail + hex + (wantAck ? "" : " (no acknowledge asked)"));
    if (!wantAck) return;
    // The pending-forever fault, when set, takes over before the deferred-acknowledge fault below.
    if (hostilePending(cmd, data, size, peer, id)) return;

    if (mAckFaults.pendingCount > 0) {
        --mAckFaults.pendingCount;
        // The command has already taken effect; only its acknowledge is deferred, and one
        // PENDING_ACK goes now, so pendingRepeats - 1 remain.
        Deferred d{nowMs() + mAckFaults.pendingMs, ack, peer, mAckFaults.pendingRepeats - 1, mAckFaults.pendingMs, id};
        std::vector<uint8_t> pending = ackHeader(0, 0x0089, 4, id);
        putBe32(pending.data() + 8, mAckFaults.pendingMs & 0xFFFF);
        sendTo(mGvcpFd, pending, peer);
        logLine("  PENDING_ACK " + std::to_string(mAckFaults.pendingMs) + " ms");
        mDeferred.push_back(d);
        return;
    }
    sendAck(ack, peer, true);
}

// Due entries with repeats left send another PENDING_ACK and are rescheduled; the others are
// copied before erase invalidates d, then their final acknowledge goes through sendAck with faults
// allowed.
void Camera::runDeferred()
{
    int64_t now = nowMs();
    for (size_t i = 0; i < mDeferred.size();) {
        Deferred& d = mDeferred[i];
        if (d.dueMs > now) { ++i; continue; }
        if (d.pendingLeft > 0) {
            --d.pendingLeft;
            d.dueMs = now + d.pendingMs;
            std::vector<uint8_t> pending = ackHeader(0, 0x0089, 4, d.id);
            putBe32(pending.data() + 8, d.pendingMs & 0xFFFF);
            sendTo(mGvcpFd, pending, d.peer);
            logLine("  PENDING_ACK " + std::to_string(d.pendingMs) + " ms (again)");
            ++i;
            continue;
        }
        Deferred done = d;
        mDeferred.erase(mDeferred.begin() + static_cast<long>(i));
        sendAck(done.ack, done.peer, true);
    }
}

// Event requests are resent until handleCommand sees their EVENT_ACK or retries run out, every
// Mctt milliseconds but at least 1, so a zero register still waits a tick.
void Camera::runEvents()
{
    int64_t now = nowMs();
    for (size_t i = 0; i < mEvents.size();) {
        PendingEvent& e = mEvents[i];
        if (e.dueMs > now) { ++i; continue; }
        if (e.retriesLeft == 0) {
            logLine("event request id " + std::to_string(e.id) + " not acknowledged, given up");
            mEvents.erase(mEvents.begin() + long(i));
            continue;
        }
        --e.retriesLeft;
        ++mStats.eventRetries;
        e.dueMs = now + std::max<uint32_t>(1, raw32(reg::Mctt));
        sendTo(mGvcpFd, e.bytes, e.to);
        logLine("event request id " + std::to_string(e.id) + " sent again");
        ++i;
    }
}

void Camera::checkHeartbeat()
{
    // Only an owned device with bit 0 clear checks the heartbeat.
    if (!mOwned || (raw32(reg::GvcpConfig) & 1)) return;   // bit 0: heartbeat disabled
    // e.g. timeout 3000 with last contact at 10000 expires at 13001; privilege and acquisition
    // stop, then the stream and message channel ports are cleared.
    if (nowMs() - mLastOwnerContact > int64_t(raw32(reg::HeartbeatTimeout))) {
        ++mStats.heartbeatExpiries;
        releasePrivilege("heartbeat expired");
        if (mAcquiring) stopAcquisition("heartbeat expired");
        setRaw32(reg::Scp0, 0);
        setRaw32(reg::Mcp, 0);
    }
}

// MAC at 10, address at 28, mask at 44, gateway at 60; only the interface that received the
// command and has that MAC can be re-addressed.
void Camera::forceIp(const uint8_t* data, size_t size, uint16_t id, uint8_t flags, const Peer& peer)
{
    Reader r(data, size);
    std::string line = ipText(peer.address) + ":" + std::to_string(peer.port) + " FORCEIP id=" + std::to_string(id);
    const uint8_t* mac = r.bytes(10, 6);
    uint32_t ip = r.u32(28), mask = r.u32(44), gateway = r.u32(60);
    if (!r.ok()) {
        logLine(line + " too short, ignored");
        return;
    }
    char t[96];
    std::snprintf(t, sizeof t, " mac=%02x:%02x:%02x:%02x:%02x:%02x ip=%s", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5], ipText(ip).c_str());
    line += t;
    Interface* target = nullptr;
    for (Interface& i : mIfaces)
        if (std::memcmp(i.mac, mac, 6) == 0 && (&i == peer.iface)) target = &i;
    if (!target) {
        logLine(line + " -> not our MAC");
        return;
    }
    uint16_t st = status::Success;
    // With the host network allowed the answer is NotImplemented and nothing changes.
    if (mOpt.allowHostNetwork) {
        // Never re-address an interface that may be the machine's own.
        st = status::NotImplemented;
    } else if (ip != 0) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq req{};
        std::snprintf(req.ifr_name, IFNAMSIZ, "%s", target->name.c_str());
        auto set = [&](unsigned long op, uint32_t value) {
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(value);
            std::memcpy(&req.ifr_addr, &sa, sizeof sa);
            return ioctl(fd, op, &req) == 0;
        };
        // Either failed ioctl, or no socket, gives status::Error and leaves the stored address and
        // mask as they were.
        if (fd < 0 || !set(SIOCSIFADDR, ip) || !set(SIOCSIFNETMASK, mask)) st = status::Error;
        if (fd >= 0) close(fd);
        // Only after both ioctls succeed do the stored address and mask change, which later
        // discovery acknowledges report.
        if (!st) {
            target->address = ip;
            target->mask = mask;
            setRaw32(reg::CurrentGateway, gateway);
        }
    }
    std::snprintf(t, sizeof t, " -> 0x%04X", st);
    logLine(line + t);
    // Sent straight through sendTo, so acknowledge faults and the gvcpAcks count do not apply.
    if (flags & 1) {
        // The new address may not be on the sender's network: answer by broadcast.
        Peer to = peer;
        to.address = 0xFFFFFFFFu;
        sendTo(mGvcpFd, ackHeader(st, 0x0005, 0, id), to);
    }
}

}  // namespace camsim
