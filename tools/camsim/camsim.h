// camsim: a GigE Vision camera emulator for the project's tests, benchmarks
// and demo.  One process, one event loop: GVCP on UDP 3956, GVSP from its own
// socket, and a text side channel on a Unix socket.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "description/description.h"
#include "pixel_formats.h"
#include "test_pattern.h"

namespace camsim {

// Hostile behaviours chosen with --fault (hostile.cpp).
struct HostileFaults {
    bool repeatDiscoveryAck = false, pendingForever = false, mtuProbeFlood = false, shortBlocks = false;
    unsigned payloadFanOut = 0;   // payload-fanout=N: PayloadSize is a chain of N formulas
};
// Parses a comma list of fault names into `f`; false with a message on error.
bool parseHostileFaults(const std::string& list, HostileFaults& f, std::string& error);

struct Options {
    std::vector<std::string> interfaces;     // -i, names or addresses
    std::string serial = "CS000001";
    unsigned width = 640, height = 480;
    std::string pixelFormat = "Mono8";
    double fps = 10.0;
    unsigned lossPerThousand = 0;
    uint32_t seed = 1;
    unsigned maxSeconds = 600;
    bool allowHostNetwork = false;
    std::string controlPath;
    uint8_t macPrefix[3] = {0x02, 0xE7, 0xCA};
    bool littleEndian = false;
    bool serialCapability = true;
    std::string discovery = "full";           // full, short, broadcast-only, silent
    unsigned packetSize = 1500;
    uint64_t linkRate = 0;                    // bit/s of the stream's link; 0: as fast as the socket takes them
    bool chunkMode = false;
    char infoLayout = 'C';
    std::string firstUrl = "plain";           // which description the first URL names
    bool verbose = false;
    // Identity and description.
    unsigned gevMajor = 2, gevMinor = 0;      // GigE Vision version (discovery, register 0x0000)
    bool capabilitiesGiven = false;
    uint32_t capabilities = 0;                // register 0x0934 when given
    bool platformMarker = false;              // the maker's platform marker in the manufacturer information
    std::string userName;                     // 16 bytes at 0x00E8
    std::string deviceVersion = "1.0";        // 32 bytes at 0x0088
    std::string manufacturerInfo = "GigE Vision camera emulator";   // 48 bytes at 0x00A8
    bool formats = false;                     // serve the "Formats" enumeration
    unsigned regionStep = 1;                  // increment of OffsetX, OffsetY, Width and Height
    bool gevNodes = true;                     // describe the Gev* transport nodes (--no-gev-nodes: registers only)
    HostileFaults hostile;
};

// The platform marker that the manufacturer information carries with --platform-marker.
constexpr const char kPlatformMarker[] = "QV7";
// The manufacturer information text camsim reports (marker included).
std::string manufacturerInfo(const Options& options);

struct Interface {
    std::string name;
    int index = 0;
    uint32_t address = 0, mask = 0;           // host order
    uint8_t mac[6] = {};                       // as reported (maker prefix applied)
};

// Who sent a command: address and port in host order, and the interface it came in on.
struct Peer {
    uint32_t address = 0;
    uint16_t port = 0;
    const Interface* iface = nullptr;
    uint32_t localAddress = 0;                 // the address the datagram was sent to
    bool operator==(const Peer& o) const { return address == o.address && port == o.port; }
};

// One block kept for resends.
struct Block {
    uint16_t id = 0;
    uint32_t payloadType = 1;                  // 1 image, 4 chunk data
    std::vector<uint8_t> leader, trailer;      // bodies after the 8-byte GVSP header
    std::vector<uint8_t> payload;
    uint32_t perPacket = 0;                    // payload bytes per payload packet
    uint32_t dataPackets = 0;
    uint32_t trailerId() const { return dataPackets + 1; }
};

// Faults the side channel can ask for.
struct AckFaults {
    std::string kind;                          // drop, duplicate, stale, wrong-source, truncate
    unsigned count = 0;
    uint16_t status = 0;                       // forced status ...
    unsigned statusCount = 0;                  // ... for that many commands
    unsigned pendingMs = 0, pendingRepeats = 1, pendingCount = 0;
    bool silent = false;                       // answer no GVCP at all
};

struct StreamFaults {
    unsigned lossPerThousand = 0, reorderPerThousand = 0, duplicatePerThousand = 0;
    unsigned dropLeaderPerThousand = 0, dropTrailerPerThousand = 0;
    bool badInfoMagic = false;
};

struct Stats {
    uint64_t gvcpCommands = 0, gvcpAcks = 0, discoveries = 0;
    uint64_t blocks = 0, packets = 0, dropped = 0, duplicated = 0, reordered = 0;
    uint64_t resendRequests = 0, resentPackets = 0, unavailablePackets = 0, testPackets = 0;
    // Packet ids of held blocks that resend requests asked for (each id once
    // per request): with an empty resend queue, equal to resentPackets when
    // every such packet was sent again.
    uint64_t resendAsked = 0;
    uint64_t actions = 0, events = 0, eventAcks = 0, eventRetries = 0, heartbeatExpiries = 0;
    uint64_t payloadSizeReads = 0;   // reads of the PayloadSize register (READREG and READMEM)
};

class Camera {
public:
    explicit Camera(Options options);
    ~Camera();
    // Sets up interfaces, sockets and the register space; false with a message on error.
    bool init(std::string& error);
    // Runs until a signal, the time limit, or `quit` on the side channel.
    int run();

private:
    using Clock = std::chrono::steady_clock;
    int64_t nowMs() const;
    uint64_t timestampNs() const;

    // Register space (device.cpp).
    void initRegisters();
    uint32_t raw32(uint32_t address) const;
    void setRaw32(uint32_t address, uint32_t value);
    bool readable(uint32_t address, uint32_t size) const;
    uint16_t readRegister(uint32_t address, uint32_t& value, const Peer& peer);
    uint16_t writeRegister(uint32_t address, uint32_t value, const Peer& peer);
    uint16_t readMemory(uint32_t address, uint32_t size, std::vector<uint8_t>& out, const Peer& peer);
    uint16_t writeMemory(uint32_t address, const uint8_t* data, uint32_t size, const Peer& peer);
    uint16_t checkWriteAccess(const Peer& peer) const;
    uint16_t checkReadAccess(const Peer& peer) const;
    void updatePayloadSize();
    uint32_t imageBytes() const;
    void setUrls();
    void releasePrivilege(const char* why);
    // The maker's registers: the guarded console window, the privilege
    // override and the reboot registers.  True when `a` was one of them.
    bool makerWrite(uint32_t a, uint32_t v, const Peer& peer, uint16_t& status);
    bool consoleWindowOpen() const;
    uint16_t writeRow(const description::Row& row, uint32_t value);

    // GVCP (gvcp.cpp).
    void onGvcpReadable();
    void handleCommand(const uint8_t* data, size_t size, const Peer& peer);
    void sendAck(const std::vector<uint8_t>& ack, const Peer& peer, bool allowFaults);
    void sendTo(int fd, const std::vector<uint8_t>& bytes, const Peer& peer);
    std::vector<uint8_t> discoveryAck(uint16_t id, const Peer& peer) const;
    void forceIp(const uint8_t* data, size_t size, uint16_t id, uint8_t flags, const Peer& peer);
    void logLine(const std::string& line);
    void checkHeartbeat();
    void runDeferred();

    // Streaming (stream.cpp).
    void startAcquisition();
    void stopAcquisition(const char* why);
    void streamWork();
    std::shared_ptr<Block> makeBlock();
    void fillImage(uint8_t* out, uint16_t blockId) const;
    void fillTestImage(uint8_t* out, uint16_t blockId, const PixelFormatInfo* f, uint32_t w, uint32_t h,
                       pattern::TestImage image) const;
    void fillRows(uint8_t* out, uint32_t y0, uint32_t rows, uint16_t blockId, const PixelFormatInfo* f, uint32_t w) const;
    void sendStreamPacket(const Block& block, uint32_t packetId, uint16_t statusCode = 0);
    int64_t wireNs(size_t udpBytes) const;     // time a datagram takes on the --link-rate link
    void sendStreamPackets(const Block* const* blocks, const uint32_t* packetIds, const uint16_t* statuses, size_t n);
    void handleResend(const uint8_t* data, size_t size, const Peer& peer);
    void fireTestPacket(uint32_t scps);
    void applyDontFragment(bool on);
    int64_t streamDueMs() const;

    // Side channel (control.cpp).
    void onControlAccept();
    void onControlReadable(size_t index);
    std::string controlCommand(const std::string& line);

    Options mOpt;
    std::vector<Interface> mIfaces;
    Clock::time_point mStart;
    bool mQuit = false;

    std::vector<uint8_t> mBoot, mDev, mXml, mZip;
    std::string mXmlName, mZipName;
    uint32_t mCapability = 0;

    // Registers the description's rows describe (generic ones), the rows each
    // selector switches, the selectors of each selected register, and the
    // values a selected register holds per combination of its selectors' values.
    std::map<uint32_t, const description::Row*> mRows;
    std::map<uint32_t, std::vector<const description::Row*>> mSelected;
    std::map<uint32_t, std::vector<uint32_t>> mSelectorsOf;
    std::map<std::pair<uint32_t, std::vector<uint32_t>>, uint32_t> mBanks;
    // Trigger mode ("TriggerMode" On): one block per "TriggerSoftware" execution.
    uint32_t mTriggerModeAddress = 0, mTriggerSoftwareAddress = 0;
    // "FrameCounter" reads and sets the frame counter of the next block's info
    // header; "UserSetLoad" of the "Default" set restores the start geometry.
    uint32_t mFrameCounterAddress = 0, mUserSetLoadAddress = 0, mUserSetSelectorAddress = 0;
    // "TestImageSelector" other than Off replaces the pattern by a test image.
    uint32_t mTestImageAddress = 0;
    unsigned mTriggersPending = 0;
    bool triggerMode() const;
    uint16_t loadUserSet();

    // Control privilege.
    bool mOwned = false;
    Peer mOwner;
    int64_t mLastOwnerContact = 0;

    int mGvcpFd = -1, mStreamFd = -1, mWrongSourceFd = -1, mControlFd = -1;
    struct ControlClient { int fd; std::string in; };
    std::vector<ControlClient> mClients;

    AckFaults mAckFaults;
    StreamFaults mStreamFaults;
    Stats mStats;
    std::deque<std::string> mLog;
    uint16_t mLastAckId = 0;

    struct Deferred { int64_t dueMs; std::vector<uint8_t> ack; Peer peer; unsigned pendingLeft; unsigned pendingMs; uint16_t id; };
    std::vector<Deferred> mDeferred;
    // Events waiting for their acknowledge: resent after MCTT, at most MCRC times.
    struct PendingEvent { std::vector<uint8_t> bytes; Peer to; unsigned retriesLeft; int64_t dueMs; uint16_t id; };
    std::vector<PendingEvent> mEvents;
    uint16_t mEventId = 0;
    void runEvents();

    // Streaming state.
    bool mAcquiring = false;
    uint16_t mNextBlockId = 1;
    uint32_t mFrameCounter = 0;
    uint64_t mTimestampResetNs = 0;   // the time stamp counts from here (GevTimestampControlReset)
    int64_t mNextFrameMs = 0;
    unsigned mFramesLeft = 0;                  // SingleFrame: 1, else 0 = unlimited
    std::shared_ptr<Block> mSending;
    std::vector<uint32_t> mSendOrder;
    size_t mSendPos = 0;
    std::deque<std::shared_ptr<Block>> mHistory;
    struct Resend { std::shared_ptr<Block> block; uint16_t blockId; uint32_t packetId; };
    std::deque<Resend> mResends;
    std::mt19937 mRng;

    // Hostile behaviours (hostile.cpp).
    void hostileDiscoveryAnswered(const std::vector<uint8_t>& ack, const Peer& to);
    bool hostilePending(uint16_t cmd, const uint8_t* data, size_t size, const Peer& peer, uint16_t id);
    void hostileTestPacketFired();
    void hostileShortBlock(Block& blk);
    int64_t hostileDueMs() const;
    void runHostile();
    // Datagrams sent again and again: discovery acknowledges, PENDING_ACKs.
    struct Repeat { std::vector<uint8_t> bytes; Peer to; int64_t dueMs; unsigned left; bool pending; uint16_t pendingId; };
    std::vector<Repeat> mRepeating;
    struct Flood { uint32_t address = 0, port = 0; int64_t untilMs = 0, nextMs = 0; };
    Flood mFlood;
    // --link-rate: when the link is free for the next stream packet (ns on the time-stamp scale).
    int64_t mLinkFreeNs = 0;
};

}  // namespace camsim
