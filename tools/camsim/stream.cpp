// GVSP: blocks at the set frame rate, packet resend from a history of recent
// blocks, test packets for the packet-size probe, and stream faults.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "camsim.h"
#include "registers.h"
#include "test_pattern.h"
#include "wire.h"

namespace camsim {

namespace {
constexpr size_t kHistoryBytes = 256u << 20;   // keep up to 256 MiB of recent blocks
constexpr size_t kHistoryBlocks = 64;
constexpr int kBurst = 32;                      // packets per event-loop turn
constexpr size_t kMaxQueuedResends = 1u << 20;   // requests beyond this are not queued
// Bytes a stream datagram takes on an Ethernet link besides its UDP payload:
// IPv4 and UDP headers (28), Ethernet header and FCS (18), preamble and
// inter-frame gap (20).
constexpr uint64_t kWireOverhead = 28 + 18 + 20;

}  // namespace

// The test pattern (test_pattern.h), which receivers can recompute for every
// byte: Mono formats a ramp that moves with the block id, Bayer and RGB formats
// the colour scene of eight bars, which moves with the block id too.
void Camera::fillImage(uint8_t* out, uint16_t b) const
{
    const PixelFormatInfo* f = findPixelFormat(raw32(reg::PixelFormat));
    const uint32_t w = raw32(reg::Width), h = raw32(reg::Height);
    if (mTestImageAddress && raw32(mTestImageAddress) != 0) {
        fillTestImage(out, b, f, w, h, static_cast<pattern::TestImage>(raw32(mTestImageAddress)));
        return;
    }
    if (f->layout == Layout::Mono && f->bits == 8) {
        // Fast path for the common case: each row is a slice of one 256-periodic ramp.
        std::vector<uint8_t> ramp(size_t(w) + 256);
        for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(pattern::mono(uint32_t(i), 0, 0, 8));
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(out + size_t(y) * w, ramp.data() + pattern::mono(0, y, b, 8), w);
        return;
    }
    if (f->layout != Layout::Mono && h >= 2) {
        // The scene does not change down a column pair: fill two rows, copy the rest.
        const size_t rowBytes = size_t(w) * f->bits / 8;
        for (uint32_t y = 0; y < 2; ++y) fillRows(out + y * rowBytes, y, 1, b, f, w);
        for (uint32_t y = 2; y < h; ++y) std::memcpy(out + y * rowBytes, out + (y & 1) * rowBytes, rowBytes);
        return;
    }
    fillRows(out, 0, h, b, f, w);
}

void Camera::fillRows(uint8_t* out, uint32_t y0, uint32_t rows, uint16_t b, const PixelFormatInfo* f, uint32_t w) const
{
    for (uint32_t y = y0; y < y0 + rows; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            switch (f->layout) {
            case Layout::Mono: {
                uint32_t v = pattern::mono(x, y, b, f->depth);
                if (f->bits == 8) *out++ = static_cast<uint8_t>(v);
                else { putLe16(out, static_cast<uint16_t>(v)); out += 2; }
                break;
            }
            case Layout::Rgb:
            case Layout::Bgr: {
                const uint8_t* c = pattern::sceneColour(x, w, b);
                bool bgr = f->layout == Layout::Bgr;
                *out++ = c[bgr ? 2 : 0];
                *out++ = c[1];
                *out++ = c[bgr ? 0 : 2];
                break;
            }
            default: {
                pattern::Bayer tile = f->layout == Layout::BayerGR   ? pattern::Bayer::GR
                                      : f->layout == Layout::BayerRG ? pattern::Bayer::RG
                                      : f->layout == Layout::BayerGB ? pattern::Bayer::GB
                                                                     : pattern::Bayer::BG;
                *out++ = pattern::bayer(tile, x, y, w, b);
                break;
            }
            }
        }
    }
}

// A test image of TestImageSelector: the grey value in every sample.
void Camera::fillTestImage(uint8_t* out, uint16_t b, const PixelFormatInfo* f, uint32_t w, uint32_t h,
                           pattern::TestImage image) const
{
    const bool mono = f->layout == Layout::Mono;
    const unsigned depth = mono ? f->depth : 8;
    const int samples = f->layout == Layout::Rgb || f->layout == Layout::Bgr ? 3 : 1;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = pattern::testImage(image, x, y, b, w, h, depth);
            for (int s = 0; s < samples; ++s) {
                if (f->bits / samples == 8) *out++ = static_cast<uint8_t>(v);
                else { putLe16(out, static_cast<uint16_t>(v)); out += 2; }
            }
        }
    }
}

std::shared_ptr<Block> Camera::makeBlock()
{
    auto blk = std::make_shared<Block>();
    blk->id = mNextBlockId;
    mNextBlockId = mNextBlockId == 0xFFFF ? 1 : uint16_t(mNextBlockId + 1);
    ++mFrameCounter;
    const uint32_t w = raw32(reg::Width), h = raw32(reg::Height);
    const uint32_t ox = raw32(reg::OffsetX), oy = raw32(reg::OffsetY), pf = raw32(reg::PixelFormat);
    const uint64_t ts = timestampNs();
    const uint32_t image = imageBytes();
    // A camera sending short blocks sends plain image blocks, chunk mode or not.
    const bool chunks = raw32(reg::ChunkModeActive) != 0 && !mOpt.hostile.shortBlocks;

    if (!chunks) {
        blk->payloadType = 1;
        blk->payload.resize(image);
        fillImage(blk->payload.data(), blk->id);
        Writer l(36);   // leader body after the GVSP header
        l.u16(2, 0x0001);
        l.u32(4, uint32_t(ts >> 32));
        l.u32(8, uint32_t(ts));
        l.u32(12, pf);
        l.u32(16, w);
        l.u32(20, h);
        l.u32(24, ox);
        l.u32(28, oy);
        l.u16(32, 0);
        l.u16(34, 0);
        blk->leader = l.buf();
        Writer t(8);
        t.u16(2, 0x0001);
        t.u32(4, h);
        blk->trailer = t.buf();
    } else {
        // Chunk data: the image chunk, then the vendor info header chunk, each
        // followed by its big-endian (id, length) pair.
        blk->payloadType = 4;
        blk->payload.resize(size_t(image) + 8 + 256 + 8);
        uint8_t* p = blk->payload.data();
        fillImage(p, blk->id);
        putBe32(p + image, 2);
        putBe32(p + image + 4, image);
        uint8_t* hdr = p + image + 8;
        std::memset(hdr, 0, 256);
        // The info header's fields are little-endian, in one of three layouts.
        switch (mOpt.infoLayout) {
        case 'A':
            putLe32(hdr, 0x99992DD2); putLe32(hdr + 252, 0x99995AA5);
            putLe32(hdr + 8, mFrameCounter);
            putLe16(hdr + 16, uint16_t(ox)); putLe16(hdr + 18, uint16_t(oy));
            putLe16(hdr + 20, uint16_t(w)); putLe16(hdr + 22, uint16_t(h));
            break;
        case 'B':
            putLe32(hdr, 0x1A2A3A4A); putLe32(hdr + 252, 0x9A8A7A6A);
            putLe16(hdr + 84, uint16_t(ox)); putLe16(hdr + 86, uint16_t(oy));
            putLe16(hdr + 88, uint16_t(w)); putLe16(hdr + 90, uint16_t(h));
            putLe32(hdr + 100, mFrameCounter);
            putLe32(hdr + 116, pf);
            break;
        default:
            putLe32(hdr, 0x1B2B3B4B); putLe32(hdr + 252, 0x9B8B7B6B);
            putLe16(hdr + 20, uint16_t(ox)); putLe16(hdr + 22, uint16_t(oy));
            putLe16(hdr + 24, uint16_t(w)); putLe16(hdr + 26, uint16_t(h));
            putLe32(hdr + 28, pf);
            putLe32(hdr + 116, mFrameCounter);
            break;
        }
        if (mStreamFaults.badInfoMagic) hdr[0] ^= 0xFF;
        putBe32(p + image + 8 + 256, 1);
        putBe32(p + image + 8 + 256 + 4, 256);
        Writer l(12);
        l.u16(2, 0x0004);
        l.u32(4, uint32_t(ts >> 32));
        l.u32(8, uint32_t(ts));
        blk->leader = l.buf();
        Writer t(8);
        t.u16(2, 0x0004);
        t.u32(4, static_cast<uint32_t>(blk->payload.size()));
        blk->trailer = t.buf();
    }
    uint32_t packetSize = raw32(reg::Scps0) & 0xFFFF;
    blk->perPacket = packetSize > 36 + 4 ? packetSize - 36 : 4;
    blk->dataPackets = static_cast<uint32_t>((blk->payload.size() + blk->perPacket - 1) / blk->perPacket);
    hostileShortBlock(*blk);
    return blk;
}

// Header and body of one stream packet, as two pieces for a gather send.
static void preparePacket(const Block& blk, uint32_t packetId, uint16_t statusCode, uint8_t* header, iovec* iov)
{
    header[0] = static_cast<uint8_t>(statusCode >> 8);
    header[1] = static_cast<uint8_t>(statusCode);
    header[2] = static_cast<uint8_t>(blk.id >> 8);
    header[3] = static_cast<uint8_t>(blk.id);
    uint8_t format = packetId == 0 ? 1 : packetId == blk.trailerId() ? 2 : 3;
    header[4] = format;
    header[5] = static_cast<uint8_t>(packetId >> 16);
    header[6] = static_cast<uint8_t>(packetId >> 8);
    header[7] = static_cast<uint8_t>(packetId);
    iov[0] = {header, 8};
    iov[1] = {nullptr, 0};
    if (statusCode != 0) return;
    if (format == 1) iov[1] = {const_cast<uint8_t*>(blk.leader.data()), blk.leader.size()};
    else if (format == 2) iov[1] = {const_cast<uint8_t*>(blk.trailer.data()), blk.trailer.size()};
    else {
        size_t off = size_t(packetId - 1) * blk.perPacket;
        size_t n = std::min<size_t>(blk.perPacket, blk.payload.size() - off);
        iov[1] = {const_cast<uint8_t*>(blk.payload.data() + off), n};
    }
}

void Camera::sendStreamPackets(const Block* const* blocks, const uint32_t* packetIds, const uint16_t* statuses, size_t n)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(raw32(reg::Scp0) & 0xFFFF));
    to.sin_addr.s_addr = htonl(raw32(reg::Scda0));
    uint8_t headers[kBurst][8];
    iovec iov[kBurst][2];
    mmsghdr msgs[kBurst];
    size_t done = 0;
    while (done < n) {
        size_t batch = std::min<size_t>(n - done, kBurst);
        for (size_t i = 0; i < batch; ++i) {
            preparePacket(*blocks[done + i], packetIds[done + i], statuses ? statuses[done + i] : 0, headers[i], iov[i]);
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &to;
            msgs[i].msg_hdr.msg_namelen = sizeof to;
            msgs[i].msg_hdr.msg_iov = iov[i];
            msgs[i].msg_hdr.msg_iovlen = 2;
        }
        // One call for the batch; a full socket buffer is waited out briefly
        // rather than turned into loss, and a hard error drops the rest.
        size_t sent = 0;
        for (int tries = 0; sent < batch && tries < 200; ++tries) {
            int rc = sendmmsg(mStreamFd, msgs + sent, static_cast<unsigned>(batch - sent), 0);
            if (rc > 0) { sent += size_t(rc); continue; }
            if (rc < 0 && errno != ENOBUFS && errno != EAGAIN && errno != EINTR) break;
            struct timespec ts = {0, 50000};
            nanosleep(&ts, nullptr);
        }
        if (mOpt.linkRate > 0) {
            // The link is busy for the time these frames take on it.
            for (size_t i = 0; i < batch; ++i) mLinkFreeNs += wireNs(iov[i][0].iov_len + iov[i][1].iov_len);
        }
        mStats.packets += batch;
        done += batch;
    }
}

int64_t Camera::wireNs(size_t udpBytes) const
{
    return static_cast<int64_t>((uint64_t(udpBytes) + kWireOverhead) * 8u * 1000000000u / mOpt.linkRate);
}

void Camera::sendStreamPacket(const Block& blk, uint32_t packetId, uint16_t statusCode)
{
    const Block* b = &blk;
    sendStreamPackets(&b, &packetId, &statusCode, 1);
}

void Camera::applyDontFragment(bool on)
{
    int v = on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    setsockopt(mStreamFd, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof v);
}

void Camera::fireTestPacket(uint32_t scps)
{
    uint32_t size = scps & 0xFFFF;
    uint32_t port = raw32(reg::Scp0) & 0xFFFF, dest = raw32(reg::Scda0);
    if (size < 28 + 8 || port == 0 || dest == 0) {
        logLine("test packet not sent: no destination or size too small");
        return;
    }
    applyDontFragment(scps & 0x40000000u);
    // One datagram whose IP packet is the written size; bytes 2-3 (block id) zero.
    std::vector<uint8_t> body(size - 28, 0);
    for (size_t i = 8; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(dest);
    ssize_t rc = sendto(mStreamFd, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++mStats.testPackets;
    logLine("test packet of " + std::to_string(size) + " bytes" + ((scps & 0x40000000u) ? " (don't fragment)" : "") +
            (rc < 0 ? std::string(" refused: ") + std::strerror(errno) : std::string(" sent")));
    applyDontFragment(raw32(reg::Scps0) & 0x40000000u);
    hostileTestPacketFired();
}

void Camera::startAcquisition()
{
    if (mAcquiring) return;
    if ((raw32(reg::Scp0) & 0xFFFF) == 0 || raw32(reg::Scda0) == 0) {
        logLine("AcquisitionStart without stream destination: nothing sent");
    }
    mAcquiring = true;
    mFramesLeft = raw32(reg::AcquisitionMode) == 1 ? 1 : 0;
    mNextFrameMs = nowMs();
    mTriggersPending = 0;
    logLine("acquisition started");
}

void Camera::stopAcquisition(const char* why)
{
    if (!mAcquiring) return;
    mAcquiring = false;
    logLine(std::string("acquisition stopped: ") + why);
}

int64_t Camera::streamDueMs() const
{
    if (!mResends.empty() || mSending) return 0;
    if (mAcquiring && triggerMode()) return mTriggersPending ? 0 : INT64_MAX;
    if (mAcquiring) return mNextFrameMs;
    return INT64_MAX;
}

void Camera::streamWork()
{
    int sent = 0;
    // A link that had nothing to carry starts its schedule now.
    if (mOpt.linkRate > 0 && (!mSending || mSendPos == 0)) {
        const int64_t now = static_cast<int64_t>(timestampNs());
        if (mLinkFreeNs < now) mLinkFreeNs = now;
    }
    // Resends first: they answer a receiver that is waiting.
    while (!mResends.empty() && sent < kBurst) {
        Resend r = mResends.front();
        mResends.pop_front();
        if (r.block) {
            sendStreamPacket(*r.block, r.packetId);
            ++mStats.resentPackets;
        } else {
            Block ghost;
            ghost.id = r.blockId;
            ghost.dataPackets = 0xFFFFFF;
            sendStreamPacket(ghost, r.packetId, status::PacketUnavailable);
            ++mStats.unavailablePackets;
        }
        ++sent;
    }
    bool streaming = mAcquiring && (raw32(reg::Scp0) & 0xFFFF) && raw32(reg::Scda0);
    // In trigger mode a block goes out per software trigger, else at the frame rate.
    const bool due = triggerMode() ? mTriggersPending > 0 : nowMs() >= mNextFrameMs;
    if (!mSending && streaming && due) {
        if (triggerMode()) --mTriggersPending;
        mSending = makeBlock();
        ++mStats.blocks;
        mHistory.push_back(mSending);
        size_t bytes = 0;
        for (auto& b : mHistory) bytes += b->payload.size();
        while (mHistory.size() > kHistoryBlocks || (mHistory.size() > 2 && bytes > kHistoryBytes)) {
            bytes -= mHistory.front()->payload.size();
            mHistory.pop_front();
        }
        // Send order, with the seeded stream faults applied once per block.
        mSendOrder.clear();
        std::uniform_int_distribution<unsigned> perMille(0, 999);
        const unsigned loss = std::max(mStreamFaults.lossPerThousand, 0u);
        for (uint32_t p = 0; p <= mSending->trailerId(); ++p) {
            bool lost = perMille(mRng) < loss;
            if (p == 0 && perMille(mRng) < mStreamFaults.dropLeaderPerThousand) lost = true;
            if (p == mSending->trailerId() && perMille(mRng) < mStreamFaults.dropTrailerPerThousand) lost = true;
            if (lost) { ++mStats.dropped; continue; }
            mSendOrder.push_back(p);
            if (perMille(mRng) < mStreamFaults.duplicatePerThousand) { mSendOrder.push_back(p); ++mStats.duplicated; }
        }
        for (size_t i = 0; i + 1 < mSendOrder.size(); ++i)
            if (perMille(mRng) < mStreamFaults.reorderPerThousand) {
                std::swap(mSendOrder[i], mSendOrder[i + 1]);
                ++mStats.reordered;
                ++i;
            }
        mSendPos = 0;
        double fps = 10;
        {
            uint32_t bits = raw32(reg::AcquisitionFrameRate);
            float f;
            std::memcpy(&f, &bits, 4);
            if (f >= 0.1f && f <= 1000.0f) fps = f;
        }
        int64_t period = std::max<int64_t>(1, std::llround(1000.0 / fps));
        mNextFrameMs += period;
        if (mNextFrameMs < nowMs()) mNextFrameMs = nowMs() + period;   // behind: do not try to catch up
    }
    if (mSending && sent < kBurst) {
        size_t n = std::min<size_t>(kBurst - sent, mSendOrder.size() - mSendPos);
        const Block* blocks[kBurst];
        for (size_t i = 0; i < n; ++i) blocks[i] = mSending.get();
        // GevSCPD: a delay between packets in time-stamp ticks (ns).  Packets then
        // go one at a time, at most 1 ms of delays per event-loop turn.
        const uint32_t delayNs = std::min<uint32_t>(raw32(reg::Scpd0), 1000000);
        if (mOpt.linkRate > 0 && n > 0) {
            // Paced like a camera on a link of that rate: the packets whose
            // turn on the link has come (a late turn sends those it missed,
            // back to back), the first one after at most 1 ms.
            if (mSendPos == 0 && mLinkFreeNs < static_cast<int64_t>(timestampNs()))
                mLinkFreeNs = static_cast<int64_t>(timestampNs());
            int64_t now = static_cast<int64_t>(timestampNs());
            if (mLinkFreeNs > now) {
                const int64_t wait = std::min<int64_t>(mLinkFreeNs - now, 1000000);
                struct timespec ts = {0, long(wait)};
                nanosleep(&ts, nullptr);
                now = static_cast<int64_t>(timestampNs());
            }
            int64_t start = std::min(mLinkFreeNs, now);
            size_t due = 0;
            while (due < n && start <= now) {
                const Block& blk = *mSending;
                const uint32_t pid = mSendOrder[mSendPos + due];
                size_t body = pid == 0 ? blk.leader.size() : pid == blk.trailerId() ? blk.trailer.size()
                                  : std::min<size_t>(blk.perPacket, blk.payload.size() - size_t(pid - 1) * blk.perPacket);
                start += wireNs(8 + body);
                ++due;
            }
            n = std::max<size_t>(due, 1);
        }
        if (delayNs > 0) {
            n = std::min<size_t>(n, std::max<uint32_t>(1, 1000000 / delayNs));
            for (size_t i = 0; i < n; ++i) {
                sendStreamPackets(blocks, mSendOrder.data() + mSendPos + i, nullptr, 1);
                struct timespec ts = {time_t(delayNs / 1000000000u), long(delayNs % 1000000000u)};
                nanosleep(&ts, nullptr);
            }
        } else {
            sendStreamPackets(blocks, mSendOrder.data() + mSendPos, nullptr, n);
        }
        mSendPos += n;
        if (mSendPos >= mSendOrder.size()) {
            mSending.reset();
            if (mFramesLeft && --mFramesLeft == 0) stopAcquisition("single frame sent");
        }
    }
}

void Camera::handleResend(const uint8_t* data, size_t size, const Peer& peer)
{
    Reader r(data, size);
    uint16_t channel = r.u16(8), blockId = r.u16(10);
    uint32_t first = r.u32(12) & 0xFFFFFF, last = r.u32(16) & 0xFFFFFF;
    char line[160];
    std::snprintf(line, sizeof line, "%u.%u.%u.%u:%u PACKETRESEND id=%u channel=%u block=%u first=%u last=%u",
                  peer.address >> 24, peer.address >> 16 & 255, peer.address >> 8 & 255, peer.address & 255,
                  peer.port, r.u16(6), channel, blockId, first, last);
    if (!r.ok() || channel != 0) {
        logLine(std::string(line) + " -> ignored");
        return;
    }
    ++mStats.resendRequests;
    std::shared_ptr<Block> blk;
    for (auto& b : mHistory)
        if (b->id == blockId) blk = b;
    // 0xFFFFFF, or anything past the trailer, means up to and including the trailer.
    if (blk && last > blk->trailerId()) last = blk->trailerId();
    // Counted before the queue can refuse them, so that a refused request
    // shows as packets asked for and never resent.
    if (blk && first <= last) mStats.resendAsked += last - first + 1;
    if (mResends.size() >= kMaxQueuedResends) {
        logLine(std::string(line) + " -> dropped, resend queue full");
        return;
    }
    if (blk) {
        if (first > last) {
            logLine(std::string(line) + " -> nothing to send");
            return;
        }
        for (uint32_t p = first; p <= last; ++p) mResends.push_back({blk, blockId, p});
        logLine(std::string(line) + " -> resending " + std::to_string(last - first + 1));
        return;
    }
    // A block we no longer hold: say so for each id, no more than a block of the
    // current geometry has packets.
    uint32_t per = (raw32(reg::Scps0) & 0xFFFF) > 40 ? (raw32(reg::Scps0) & 0xFFFF) - 36 : 4;
    uint32_t blockPackets = static_cast<uint32_t>((uint64_t(raw32(reg::PayloadSize)) + per - 1) / per) + 2;
    if (first > last) return;
    uint32_t n = std::min<uint32_t>(last - first + 1, blockPackets);
    for (uint32_t i = 0; i < n; ++i) mResends.push_back({nullptr, blockId, first + i});
    logLine(std::string(line) + " -> block not held, " + std::to_string(n) + " x 0x800C");
}

}  // namespace camsim
