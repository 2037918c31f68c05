// Hostile behaviours (--fault): a device that answers GigE Vision but never
// lets a client finish. Each one is bounded in count and time, like every
// sender of camsim.
//   repeat-discovery-ack  sends every DISCOVERY_ACK again every 100 ms, for 60 s
//   pending-forever       answers commands with PENDING_ACK only, again and again
//                         (reads of the current address and mask, which discovery
//                         makes, are answered, so the camera is still listed)
//   mtu-probe-flood       after a test packet, 100-byte datagrams to the stream
//                         destination every 20 ms while it stays the same, for 60 s
//   short-blocks          image blocks (chunk mode or not) carry at most two payload
//                         packets, half the image at most, while the leader announces
//                         the whole image
//   payload-fanout=N      the description's PayloadSize is a chain of N IntSwissKnife
//                         nodes, each naming the next twice, over the PayloadSize
//                         register (NoCache): one read of it costs 2^N register reads
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "camsim.h"
#include "registers.h"
#include "wire.h"

namespace camsim {

namespace {
constexpr int64_t kAckRepeatMs = 100;
constexpr unsigned kAckRepeats = 600;
constexpr size_t kMaxRepeating = 8;
constexpr uint16_t kPendingAnnouncedMs = 1000;
constexpr int64_t kPendingEveryMs = 500;
constexpr unsigned kPendingRepeats = 240;
constexpr int64_t kFloodEveryMs = 20;
constexpr int64_t kFloodMs = 60000;
constexpr size_t kFloodBytes = 100;
constexpr unsigned long kMaxPayloadFanOut = 64;
}  // namespace

bool parseHostileFaults(const std::string& list, HostileFaults& f, std::string& error)
{
    for (size_t p = 0; p <= list.size();) {
        size_t c = list.find(',', p);
        if (c == std::string::npos) c = list.size();
        const std::string v = list.substr(p, c - p);
        p = c + 1;
        if (v == "repeat-discovery-ack") f.repeatDiscoveryAck = true;
        else if (v == "pending-forever") f.pendingForever = true;
        else if (v == "mtu-probe-flood") f.mtuProbeFlood = true;
        else if (v == "short-blocks") f.shortBlocks = true;
        else if (v.compare(0, 15, "payload-fanout=") == 0) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(v.c_str() + 15, &end, 10);
            if (end == v.c_str() + 15 || *end != 0 || n < 1 || n > kMaxPayloadFanOut) {
                error = "payload-fanout takes a depth of 1 to " + std::to_string(kMaxPayloadFanOut);
                return false;
            }
            f.payloadFanOut = unsigned(n);
        } else {
            error = "unknown fault '" + v + "'";
            return false;
        }
    }
    return true;
}

void Camera::hostileDiscoveryAnswered(const std::vector<uint8_t>& ack, const Peer& to)
{
    if (!mOpt.hostile.repeatDiscoveryAck) return;
    if (mRepeating.size() >= kMaxRepeating) mRepeating.erase(mRepeating.begin());
    mRepeating.push_back({ack, to, nowMs() + kAckRepeatMs, kAckRepeats, false, 0});
}

bool Camera::hostilePending(uint16_t cmd, const uint8_t* data, size_t size, const Peer& peer, uint16_t id)
{
    if (!mOpt.hostile.pendingForever) return false;
    if (cmd == 0x0080) {
        // Discovery's reads of the current address and mask are answered.
        Reader r(data, size);
        bool network = size > 8;
        for (size_t o = 8; o + 4 <= size; o += 4) network &= r.u32(o) == reg::CurrentIp || r.u32(o) == reg::CurrentMask;
        if (network) return false;
    }
    for (size_t i = 0; i < mRepeating.size(); ++i)
        if (mRepeating[i].pending && mRepeating[i].pendingId == id && mRepeating[i].to == peer) mRepeating.erase(mRepeating.begin() + long(i));
    if (mRepeating.size() >= kMaxRepeating) mRepeating.erase(mRepeating.begin());
    Writer w(12);
    w.u16(2, 0x0089);
    w.u16(4, 4);
    w.u16(6, id);
    w.u16(10, kPendingAnnouncedMs);
    sendTo(mGvcpFd, w.buf(), peer);
    mRepeating.push_back({w.buf(), peer, nowMs() + kPendingEveryMs, kPendingRepeats, true, id});
    logLine("  fault: PENDING_ACK, and never an answer");
    return true;
}

void Camera::hostileTestPacketFired()
{
    if (!mOpt.hostile.mtuProbeFlood) return;
    mFlood.port = raw32(reg::Scp0) & 0xFFFF;
    mFlood.address = raw32(reg::Scda0);
    mFlood.untilMs = nowMs() + kFloodMs;
    mFlood.nextMs = nowMs() + kFloodEveryMs;
}

void Camera::hostileShortBlock(Block& blk)
{
    if (!mOpt.hostile.shortBlocks || blk.payloadType != 1 || blk.perPacket == 0) return;
    const size_t keep = std::min<size_t>(blk.payload.size() / 2, size_t(2) * blk.perPacket);
    blk.payload.resize(keep);
    blk.dataPackets = static_cast<uint32_t>((keep + blk.perPacket - 1) / blk.perPacket);
    logLine("  fault: block " + std::to_string(blk.id) + " cut to " + std::to_string(keep) + " bytes");
}

int64_t Camera::hostileDueMs() const
{
    int64_t due = INT64_MAX;
    for (const Repeat& r : mRepeating) due = std::min(due, r.dueMs);
    if (mFlood.untilMs > 0) due = std::min(due, mFlood.nextMs);
    return due;
}

void Camera::runHostile()
{
    const int64_t now = nowMs();
    for (size_t i = 0; i < mRepeating.size();) {
        Repeat& r = mRepeating[i];
        if (r.dueMs > now) { ++i; continue; }
        sendTo(mGvcpFd, r.bytes, r.to);
        r.dueMs = now + (r.pending ? kPendingEveryMs : kAckRepeatMs);
        if (--r.left == 0) mRepeating.erase(mRepeating.begin() + long(i));
        else ++i;
    }
    if (mFlood.untilMs > 0 && mFlood.nextMs <= now) {
        // The flood ends with its time, or when the stream destination changes.
        if (now >= mFlood.untilMs || (raw32(reg::Scp0) & 0xFFFF) != mFlood.port || raw32(reg::Scda0) != mFlood.address) {
            mFlood = Flood{};
            return;
        }
        std::vector<uint8_t> junk(kFloodBytes, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(mFlood.port));
        to.sin_addr.s_addr = htonl(mFlood.address);
        sendto(mStreamFd, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        mFlood.nextMs = now + kFloodEveryMs;
    }
}

}  // namespace camsim
