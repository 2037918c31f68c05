// camsim over the network, from a small client of our own: discovery,
// registers, memory and the description, privilege and heartbeat, acknowledge
// faults, streaming with resend, test packets, actions, events and ForceIP.
// Runs inside scripts/netns-run (see CMakeLists.txt for the topology).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/camsim/camsim_control.h"
#include "tools/camsim/test_pattern.h"
#include "tools/common/netns_guard.h"

// Keeps the test binary tied to the name given here; the tests below expect to run inside the
// network namespaces set up by scripts/netns-run, and the camera side channel is found through
// NETNS_RUN_DIR.
KORVA_NETNS_GUARD("camsim_gvcp_test");

namespace {

using Bytes = std::vector<uint8_t>;
// The default target of transact, reg and setReg, so a call without an address talks to c1 over
// network a.
constexpr const char* kCam = "169.254.1.10";      // c1 on network a
constexpr const char* kCamB = "169.254.2.10";     // c1 on network b
constexpr const char* kCam2 = "169.254.1.11";     // c2, short discovery form
// The bind address of a default Udp; as a 32-bit big-endian value it is the 0xA9FE0101u that the
// streaming tests write as the stream destination.
constexpr const char* kHostA = "169.254.1.1";
// Used only by sockets that must reach c1 through network b, where c2 is absent.
constexpr const char* kHostB = "169.254.2.1";

// Big-endian read of four bytes, as every GVCP and GVSP field is sent; the bytes 00 02 00 00 give
// 0x00020000.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Big-endian read of two bytes; the caller must have at least two bytes at p, and nothing here
// checks it.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Big-endian write of four bytes at offset o; b must already hold o + 4 bytes, as command() sizes
// it.
void put32(Bytes& b, size_t o, uint32_t v) { for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (24 - 8 * i)); }
void put16(Bytes& b, size_t o, uint16_t v) { b[o] = uint8_t(v >> 8); b[o + 1] = uint8_t(v); }

// Builds an IPv4 address with the port in network order; port 0 is what Udp binds to so the kernel
// picks a free port.
sockaddr_in addr(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// A UDP endpoint of the host namespace.
struct Udp {
    // Stays -1 only if socket() fails; every method uses it as it stands.
    int fd = -1;
    explicit Udp(const char* local = kHostA, bool broadcast = false)
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        if (broadcast) setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in a = addr(local, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    }
    // Closes the socket, so any port registered with the camera (stream, message, privilege
    // holder) stops receiving once the object goes out of scope.
    ~Udp() { close(fd); }
    // Reads back the port the kernel chose at bind time; tests write it into 0x0D00, 0x0B00 or
    // compare it with 0x0A04.
    uint16_t port() const
    {
        sockaddr_in a{};
        socklen_t n = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        return ntohs(a.sin_port);
    }
    // Port 3956 is the GVCP control port; streams and events pass other ports. The ASSERT ends
    // only this helper on a short send, not the calling test.
    void send(const Bytes& b, const char* ip, uint16_t port = 3956)
    {
        sockaddr_in a = addr(ip, port);
        ASSERT_EQ(sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a), ssize_t(b.size()));
    }
    // One datagram, or empty after the time-out; the sender goes to *from.
    Bytes recv(int timeoutMs = 500, sockaddr_in* from = nullptr)
    {
        // A time-out and a poll error both yield an empty vector, which every caller reads as
        // nothing arriving.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return {};
        // Datagrams larger than 16384 bytes would be cut to this size; the largest one the tests
        // expect is a 9000-byte test packet, 8972 bytes of UDP payload.
        Bytes b(16384);
        sockaddr_in f{};
        socklen_t n = sizeof f;
        ssize_t got = recvfrom(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&f), &n);
        if (got < 0) return {};
        b.resize(size_t(got));
        // Only a datagram that was received fills *from; on a time-out it keeps what the caller
        // put there.
        if (from) *from = f;
        return b;
    }
};

// Request id shared by every command in the binary, so ids keep rising across tests and transact
// can tell a late acknowledge of an earlier request from the one awaited.
uint16_t gId = 1;
// Lays out the 8-byte GVCP command header: key byte 0x42, flags (1 asks for an acknowledge),
// command code, payload length and request id, then payload zeroed. A READREG of two addresses
// gives payload 8 and a 16-byte datagram.
Bytes command(uint16_t code, size_t payload, uint8_t flags = 1)
{
    Bytes b(8 + payload, 0);
    b[0] = 0x42;
    b[1] = flags;
    put16(b, 2, code);
    put16(b, 4, uint16_t(payload));
    put16(b, 6, gId++);
    // After 65535 the counter steps to 1, so id 0 is never sent.
    if (gId == 0) gId = 1;
    return b;
}
// READREG (0x0080): one 4-byte address per entry from offset 8, so the payload length is 4 times
// the count.
Bytes readreg(std::initializer_list<uint32_t> addresses)
{
    Bytes b = command(0x0080, 4 * addresses.size());
    size_t o = 8;
    for (uint32_t a : addresses) { put32(b, o, a); o += 4; }
    return b;
}
// WRITEREG (0x0082) with a single address and value pair.
Bytes writereg(uint32_t a, uint32_t v)
{
    Bytes b = command(0x0082, 8);
    put32(b, 8, a);
    put32(b, 12, v);
    return b;
}
// READMEM (0x0084): address at offset 8, bytes 12 and 13 left zero, byte count at 14.
Bytes readmem(uint32_t a, uint16_t count)
{
    Bytes b = command(0x0084, 8);
    put32(b, 8, a);
    put16(b, 14, count);
    return b;
}

// Sends and waits for the acknowledge of this request id (skipping others).
Bytes transact(Udp& u, const Bytes& cmd, const char* ip = kCam, int timeoutMs = 1000)
{
    // Waits against one deadline: each pass recomputes what is left, so skipped datagrams never
    // extend the wait beyond timeoutMs.
    u.send(cmd, ip);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0) return {};
        Bytes a = u.recv(left);
        // A reply counts only with at least a header, this request's id, and a code other than
        // 0x0089 (the pending acknowledge), so stale answers and pending notices are passed over.
        // An empty result means the deadline passed.
        if (a.size() >= 8 && be16(&a[6]) == be16(&cmd[6]) && be16(&a[2]) != 0x0089) return a;
    }
}

// A good READREG acknowledge of one address is 12 bytes: the 8-byte header and the value.
uint32_t reg(Udp& u, uint32_t a, const char* ip = kCam)
{
    Bytes ack = transact(u, readreg({a}), ip);
    EXPECT_EQ(ack.size(), 12u);
    EXPECT_EQ(be16(&ack[0]), 0);
    // 0xDEADBEEF is returned when the size is wrong, so the caller's own comparison fails as well
    // as the checks above.
    return ack.size() == 12 ? be32(&ack[8]) : 0xDEADBEEF;
}
// Returns the status word of the acknowledge (0 for success) or 0xFFFF when nothing came back in
// time.
uint16_t setReg(Udp& u, uint32_t a, uint32_t v, const char* ip = kCam)
{
    Bytes ack = transact(u, writereg(a, v), ip);
    return ack.size() >= 8 ? be16(&ack[0]) : 0xFFFF;
}

// The side channel of camera c1 (or c2).
std::string control(const std::string& line, const char* cam = "c1")
{
    // Without NETNS_RUN_DIR the path points nowhere, connect fails and the answer is "error:
    // connect", which no assertion accepts as "ok\n".
    const char* dir = std::getenv("NETNS_RUN_DIR");
    std::string path = std::string(dir ? dir : "/nonexistent") + "/" + cam + ".sock";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path instead of overflowing it.
    std::snprintf(sa.sun_path, sizeof sa.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) { close(fd); return "error: connect"; }
    // The side channel takes one command per line, hence the appended newline.
    std::string l = line + "\n", answer;
    if (write(fd, l.data(), l.size()) != ssize_t(l.size())) { close(fd); return "error: write"; }
    char buf[65536];
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
        // Reading stops at an answer ending in "ok\n" (so multi-line answers such as "none\nok\n"
        // come whole), at any "error: " text, after 2 s of silence or at end of stream.
        if (answer.size() >= 3 && (answer.compare(answer.size() - 3, 3, "ok\n") == 0 ||
                                   answer.find("error: ") != std::string::npos))
            break;
    }
    close(fd);
    return answer;
}

// Reads in requests of at most 512 bytes, each rounded up to a multiple of 4. For size 1000: 512
// bytes at offset 0, then (488 + 3) & ~3 = 488 at offset 512; for size 10 one read of 12, trimmed
// back to 10. Any failed request makes the whole result empty.
std::string readMemory(Udp& u, uint32_t a, uint32_t size, const char* ip = kCam)
{
    std::string out;
    for (uint32_t off = 0; off < size; off += 512) {
        uint16_t n = uint16_t(std::min<uint32_t>(512, (size - off + 3) & ~3u));
        Bytes ack = transact(u, readmem(a + off, n), ip);
        // A READMEM acknowledge echoes the 4-byte address after the header, so the data begins at
        // offset 12 and the size must be exactly 12 plus the count.
        if (ack.size() != 12u + n || be16(&ack[0]) != 0) return "";
        out.append(reinterpret_cast<const char*>(&ack[12]), n);
    }
    out.resize(size);
    return out;
}

// A zero address and size with an empty name mean the text did not parse.
struct Url { std::string name; uint32_t address = 0, size = 0; };
Url parseUrl(const std::string& text)
{
    Url u;
    // The URL field is read as a fixed 512-byte block, so the text ends at its first NUL.
    std::string t = text.substr(0, text.find('\0'));
    // If there is no first ';', a + 1 wraps to 0 and the second search starts at the beginning;
    // the check below rejects that case anyway.
    size_t a = t.find(';'), b = t.find(';', a + 1);
    if (t.rfind("Local:", 0) != 0 || a == std::string::npos || b == std::string::npos) return u;
    // The name is what lies between "Local:" (6 characters) and the first ';'; address and size
    // follow as hex. "Local:camsim.xml;10000;2a0" gives camsim.xml, 0x10000 and 0x2A0.
    u.name = t.substr(6, a - 6);
    u.address = uint32_t(std::stoul(t.substr(a + 1, b - a - 1), nullptr, 16));
    u.size = uint32_t(std::stoul(t.substr(b + 1), nullptr, 16));
    return u;
}

// The single entry of a ZIP archive, inflated (or empty if the archive is bad).
std::string unzipSingle(const std::string& z)
{
    // ZIP header fields are little-endian, unlike the big-endian camera protocol.
    auto le16 = [&](size_t o) { return uint32_t(uint8_t(z[o])) | uint32_t(uint8_t(z[o + 1])) << 8; };
    auto le32 = [&](size_t o) { return le16(o) | le16(o + 2) << 16; };
    // Requires a local file header (signature 0x04034b50) whose method at offset 8 is 8, deflate;
    // anything shorter than the 30-byte fixed header is rejected before any field is read.
    if (z.size() < 30 || le32(0) != 0x04034b50 || le16(8) != 8) return "";
    // CRC-32 at 14, compressed size at 18, uncompressed size at 22 of the local header.
    uint32_t csize = le32(18), usize = le32(22), crc = le32(14);
    // The data follows the fixed header, the file name (length at 26) and the extra field (length
    // at 28).
    size_t data = 30 + le16(26) + le16(28);
    // A compressed size running past the archive is refused before inflating.
    if (data + csize > z.size()) return "";
    std::string out(usize, '\0');
    z_stream s{};
    // A negative window size selects raw deflate without a zlib header, the form ZIP stores.
    inflateInit2(&s, -15);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data() + data));
    s.avail_in = csize;
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = usize;
    // One call with Z_FINISH suffices because the whole input and an output buffer of the declared
    // size are given at once.
    int rc = inflate(&s, Z_FINISH);
    inflateEnd(&s);
    // Anything but the end of the deflate stream, such as output not fitting usize, counts as a
    // bad archive.
    if (rc != Z_STREAM_END) return "";
    // The CRC of the inflated bytes must equal the header's, so corrupted data yields an empty
    // string rather than wrong text.
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) != crc) return "";
    return out;
}

// ---------------------------------------------------------------- discovery

TEST(CamsimDiscovery, BroadcastFindsBothCamerasWithTheirForms)
{
    // Broadcast is enabled because the discovery goes to 255.255.255.255.
    Udp u(kHostA, true);
    std::vector<std::pair<std::string, Bytes>> replies;
    // Flags 0x11: an acknowledge is asked for and, per the ForceIP test below, an answer by
    // broadcast is allowed.
    Bytes d = command(0x0002, 0, 0x11);
    u.send(d, "255.255.255.255");
    sockaddr_in from{};
    // Every reply is collected until 500 ms pass with none, keeping the sender's address to tell
    // the cameras apart.
    for (Bytes r; !(r = u.recv(500, &from)).empty();) {
        char ip[20];
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
        replies.push_back({ip, r});
    }
    // Network a holds exactly c1 and c2, so two answers and no more.
    ASSERT_EQ(replies.size(), 2u);
    for (auto& [ip, r] : replies) {
        // 220 bytes is the short form; the full form is 256.
        ASSERT_GE(r.size(), 220u);
        EXPECT_EQ(be16(&r[2]), 0x0003);
        EXPECT_EQ(be16(&r[6]), be16(&d[6]));
        if (ip == kCam) {
            ASSERT_EQ(r.size(), 256u);
            EXPECT_EQ(be16(&r[8]), 2);                       // GigE Vision 2.0
            // Bit 31 of the device mode word, the same bit that register 0x0004 shows for a
            // big-endian device.
            EXPECT_EQ(be32(&r[12]) & 0x80000000u, 0x80000000u);
            // The first three bytes of the MAC address field.
            EXPECT_EQ(r[18], 0x02); EXPECT_EQ(r[19], 0xE7); EXPECT_EQ(r[20], 0xCA);
            // Current IP at 44, subnet mask at 60, manufacturer at 80, model at 112 and serial at
            // 224 of the full form.
            EXPECT_EQ(be32(&r[44]), 0xA9FE010Au);           // 169.254.1.10
            EXPECT_EQ(be32(&r[60]), 0xFFFFFF00u);
            EXPECT_STREQ(reinterpret_cast<const char*>(&r[80]), "Korva");
            EXPECT_STREQ(reinterpret_cast<const char*>(&r[112]), "camsim");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[224]), 8), "CS000001");
        } else {
            EXPECT_EQ(ip, kCam2);
            // The short form places model (76) and serial (188) 36 bytes earlier than the full
            // form (112, 224), just as it is 36 bytes shorter.
            ASSERT_EQ(r.size(), 220u);                       // the short form
            EXPECT_EQ(be16(&r[8]), 0);
            EXPECT_EQ(r[16], 0x02);
            EXPECT_STREQ(reinterpret_cast<const char*>(&r[76]), "camsim");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[188]), 8), "CS000002");
        }
    }
}

TEST(CamsimDiscovery, OneCameraOnTwoNetworksAnswersWithEachAddress)
{
    // A socket on network b, so the subnet broadcast reaches only what is on that network.
    Udp b(kHostB, true);
    Bytes d = command(0x0002, 0, 0x11);
    b.send(d, "169.254.2.255");
    sockaddr_in from{};
    Bytes r = b.recv(500, &from);
    ASSERT_EQ(r.size(), 256u);
    EXPECT_EQ(be32(&r[44]), 0xA9FE020Au);   // 169.254.2.10
    // The answer comes from c1's address on network b, and the address field reports that address,
    // not the one on network a.
    EXPECT_EQ(from.sin_addr.s_addr, addr(kCamB, 0).sin_addr.s_addr);
    EXPECT_TRUE(b.recv(300).empty());       // c2 is not on network b
    // The interface registers answer for the network asked on.
    EXPECT_EQ(reg(b, 0x0024, kCamB), 0xA9FE020Au);
    // A default socket on network a asks the same register and gets the network a address.
    Udp a;
    EXPECT_EQ(reg(a, 0x0024), 0xA9FE010Au);
}

TEST(CamsimDiscovery, ModesFromTheSideChannel)
{
    // One socket serves every case; the loop ends in "full" so later tests find discovery
    // answering normally again.
    Udp u(kHostA, true);
    struct Case { const char* mode; bool unicastAnswered, broadcastAnswered; };
    for (Case c : {Case{"silent", false, false}, Case{"broadcast-only", false, true}, Case{"full", true, true}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(control(std::string("discovery ") + c.mode), "ok\n");
        // Flags 0x01 sent straight to c1: the unicast form.
        u.send(command(0x0002, 0, 0x01), kCam);
        EXPECT_EQ(!u.recv(300).empty(), c.unicastAnswered);
        u.send(command(0x0002, 0, 0x11), "169.254.1.255");
        bool fromC1 = false;
        sockaddr_in from{};
        // c2 also answers the broadcast, so only replies from c1's address decide the case.
        for (Bytes r; !(r = u.recv(300, &from)).empty();)
            fromC1 |= from.sin_addr.s_addr == addr(kCam, 0).sin_addr.s_addr;
        EXPECT_EQ(fromC1, c.broadcastAnswered);
    }
}

// ---------------------------------------------------------------- registers and memory

TEST(CamsimRegisters, ReadSeveralAndErrors)
{
    Udp u;
    // Four addresses in one READREG; the acknowledge carries 8 + 4 × 4 = 24 bytes.
    Bytes ack = transact(u, readreg({0x0000, 0x0934, 0x0004, 0x0938}));
    ASSERT_EQ(ack.size(), 24u);
    EXPECT_EQ(be16(&ack[0]), 0);
    EXPECT_EQ(be16(&ack[2]), 0x0081);
    // Version register 0x0000: major 2 in the high half, minor 0 in the low.
    EXPECT_EQ(be32(&ack[8]), 0x00020000u);
    uint32_t capability = be32(&ack[12]);
    for (int bit : {0, 1, 2, 5, 27, 30}) EXPECT_TRUE(capability >> bit & 1) << "capability bit " << bit;
    EXPECT_EQ(be32(&ack[16]) >> 31, 1u);          // big-endian device
    EXPECT_EQ(be32(&ack[20]), 3000u);             // heartbeat time-out

    struct Case { uint32_t address; uint16_t status; size_t values; };
    // An address not on a 4-byte boundary gives 0x8005, an unmapped one 0x8003; in both cases the
    // value of 0x0000 read first is still in the acknowledge.
    for (Case c : {Case{0x0002, 0x8005, 1}, Case{0x20000000, 0x8003, 1}}) {
        ack = transact(u, readreg({0x0000, c.address}));
        ASSERT_GE(ack.size(), 8u);
        EXPECT_EQ(be16(&ack[0]), c.status);
        EXPECT_EQ(ack.size(), 8 + 4 * c.values);   // the value read before the error
    }
    // The console window reaches the registers only while the guard word stands.
    EXPECT_EQ(be16(&transact(u, readreg({0xCCCC0938u}))[0]), 0x8003);
    ASSERT_EQ(control("set 0xA02C 0x4B4F5256"), "ok\n");
    EXPECT_EQ(reg(u, 0xCCCC0938u), 3000u);
    ASSERT_EQ(control("set 0xA02C 0"), "ok\n");

    // Without the concatenation and WRITEMEM bits, what they name is refused.
    ASSERT_EQ(control("set 0x934 0"), "ok\n");
    EXPECT_EQ(be16(&transact(u, readreg({0x0000, 0x0004}))[0]), 0x8001);
    // WRITEMEM payload: address 0xA000 at offset 8 and four zero data bytes after it, which is why
    // 0xA000 later reads 0.
    Bytes wm = command(0x0086, 8);
    put32(wm, 8, 0xA000);
    EXPECT_EQ(be16(&transact(u, wm)[0]), 0x8001);
    EXPECT_EQ(transact(u, readreg({0x0000})).size(), 12u);
    // Restores a capability word so the two forms refused above are served again.
    ASSERT_EQ(control("set 0x934 0x4800006F"), "ok\n");
    EXPECT_EQ(be16(&transact(u, wm)[0]), 0);
    EXPECT_EQ(reg(u, 0xA000), 0u);
    // Width writes go through without the privilege because nobody holds it here.
    EXPECT_EQ(setReg(u, 0x0000, 1), 0x8004);       // read-only
    EXPECT_EQ(setReg(u, 0x10000, 8), 0x8002);      // width below the minimum
    EXPECT_EQ(setReg(u, 0x10000, 320), 0);
    // PayloadSize (0x10014) is width × height at one byte per pixel: 320 × 480 = 153600; width
    // goes back to 640 for the following tests.
    EXPECT_EQ(reg(u, 0x10014), 320u * 480u);       // PayloadSize follows
    EXPECT_EQ(setReg(u, 0x10000, 640), 0);
}

TEST(CamsimRegisters, DescriptionPlainAndZippedBehindLocalUrls)
{
    Udp u;
    // 0x0200 and 0x0400 hold the first and second URL, each read as a 512-byte NUL-padded text.
    Url plain = parseUrl(readMemory(u, 0x0200, 512));
    Url zipped = parseUrl(readMemory(u, 0x0400, 512));
    ASSERT_EQ(plain.name, "camsim.xml");
    ASSERT_EQ(zipped.name, "camsim.zip");
    std::string xml = readMemory(u, plain.address, plain.size);
    ASSERT_EQ(xml.size(), plain.size);
    for (const char* name : {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "PayloadSize", "AcquisitionMode",
                             "AcquisitionStart", "AcquisitionStop", "AcquisitionFrameRate", "TLParamsLocked",
                             "GevSCPSPacketSize", "GevSCPD", "GevHeartbeatTimeout", "DeviceVendorName",
                             "DeviceModelName", "DeviceVersion", "DeviceID", "ChunkModeActive"})
        EXPECT_NE(xml.find(std::string("Name=\"") + name + "\""), std::string::npos) << name;
    // The zipped entry must inflate to exactly the plain description.
    EXPECT_EQ(unzipSingle(readMemory(u, zipped.address, zipped.size)), xml);

    // 536 bytes is the most one READMEM carries; beyond the description is no memory.
    EXPECT_EQ(transact(u, readmem(plain.address, 536)).size(), 12u + 536u);
    // 540 is four bytes past the 536 limit, so it is refused with 0x8002.
    EXPECT_EQ(be16(&transact(u, readmem(plain.address, 540))[0]), 0x8002);
    // The first aligned address after the description: a size of 0x2A1 would round to 0x2A4 here.
    // It answers 0x8003.
    EXPECT_EQ(be16(&transact(u, readmem(plain.address + ((plain.size + 3) & ~3u), 4))[0]), 0x8003);
    // An unaligned READMEM address answers 0x8005.
    EXPECT_EQ(be16(&transact(u, readmem(plain.address + 2, 4))[0]), 0x8005);
}

TEST(CamsimRegisters, LittleEndianDeviceServesWordsReversed)
{
    Udp u;
    std::string big = readMemory(u, 0x0200, 16);
    // The device is switched back to big-endian before any fatal assertion, so a failure here
    // cannot leave c1 little-endian for later tests.
    ASSERT_EQ(control("endian little"), "ok\n");
    std::string little = readMemory(u, 0x0200, 16);
    uint32_t mode = reg(u, 0x0004);
    ASSERT_EQ(control("endian big"), "ok\n");
    EXPECT_EQ(mode >> 31, 0u);
    ASSERT_EQ(big.substr(0, 6), "Local:");
    // Each 4-byte word comes reversed: index i maps to (i & ~3) + 3 - (i & 3), so 0 to 3, 1 to 2,
    // 5 to 6.
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(little[i], big[(i & ~3u) + 3 - (i & 3)]) << i;
}

// ---------------------------------------------------------------- privilege

TEST(CamsimPrivilege, HolderOthersAndHeartbeatExpiry)
{
    // Two sockets on the same host address, told apart only by their ports.
    Udp a, b;
    // Writing 2 to 0x0A00 asks for exclusive access; the holder's port is then visible in 0x0A04.
    ASSERT_EQ(setReg(a, 0x0A00, 2), 0);
    EXPECT_EQ(reg(a, 0x0A04), a.port());               // primary application port
    // The second application is refused with 0x8006 both for the privilege and for any write.
    EXPECT_EQ(setReg(b, 0x0A00, 2), 0x8006);
    EXPECT_EQ(setReg(b, 0x10000, 320), 0x8006);
    EXPECT_EQ(reg(b, 0x10000), 640u);                  // reads stay open without exclusive access
    EXPECT_EQ(setReg(a, 0x10000, 640), 0);
    ASSERT_EQ(setReg(a, 0x0A00, 0), 0);
    // This helper from camsim_control.h takes the socket path itself and is expected to answer
    // "none\n", where the local control() returns "none\nok\n" for the same command.
    EXPECT_EQ(camsim::control(std::string(std::getenv("NETNS_RUN_DIR")) + "/c1.sock", "privilege"), "none\n");

    // Heartbeat: contact within the time-out keeps the privilege, silence ends
    // it.  Contact every 300 ms over more than a time-out of 1200 ms leaves a
    // loaded machine 900 ms of lateness; the end is waited for (at most 5 s).
    ASSERT_EQ(setReg(a, 0x0938, 1200), 0);
    ASSERT_EQ(setReg(a, 0x0A00, 2), 0);
    // Six reads 300 ms apart, 1.8 s in all, outlast one time-out; each contact resets it, so the
    // privilege holds.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(reg(a, 0x0A00), 2u);
    }
    std::string privilege;
    // After the last read, silence; the answer is polled every 50 ms, at most 100 times (5 s).
    for (int i = 0; i < 100 && (privilege = control("privilege")) != "none\nok\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(privilege, "none\nok\n");
    // Once the privilege has lapsed b can take it, put the time-out back to 3000 and release it.
    EXPECT_EQ(setReg(b, 0x0A00, 2), 0);
    EXPECT_EQ(setReg(b, 0x0938, 3000), 0);
    EXPECT_EQ(setReg(b, 0x0A00, 0), 0);
}

// ---------------------------------------------------------------- acknowledge faults

TEST(CamsimFaults, AcknowledgeFaultsAsATable)
{
    Udp u;
    struct Case {
        const char* fault;
        // What arrives for one READREG of 0x0938 (value 3000).
        size_t datagrams;
        // False when the first datagram fails the genuine check below.
        bool firstIsGenuine;
    };
    for (Case c : {Case{"fault ack drop 1", 0, false}, Case{"fault ack duplicate 1", 2, true},
                   Case{"fault ack stale 1", 2, false}, Case{"fault ack wrong-source 1", 2, false},
                   Case{"fault ack truncate 1", 1, false}}) {
        SCOPED_TRACE(c.fault);
        // Each fault is armed for a single acknowledge.
        ASSERT_EQ(control(c.fault), "ok\n");
        Bytes cmd = readreg({0x0938});
        u.send(cmd, kCam);
        std::vector<std::pair<Bytes, uint16_t>> got;
        sockaddr_in from{};
        // Collects every datagram until 300 ms of silence, with the sender's port, since the
        // wrong-source case differs only there.
        for (Bytes r; !(r = u.recv(300, &from)).empty();) got.push_back({r, ntohs(from.sin_port)});
        ASSERT_EQ(got.size(), c.datagrams);
        auto genuine = [&](const std::pair<Bytes, uint16_t>& g) {
            // Genuine: from port 3956, 12 bytes, this request's id and the value 3000 of 0x0938.
            return g.second == 3956 && g.first.size() == 12 && be16(&g.first[6]) == be16(&cmd[6]) &&
                   be32(&g.first[8]) == 3000;
        };
        if (c.datagrams) {
            EXPECT_EQ(genuine(got[0]), c.firstIsGenuine);
        }
        if (c.datagrams == 2) {
            EXPECT_TRUE(genuine(got[1]));
        }
        // The fault was used up: the same bytes again are answered normally.
        u.send(cmd, kCam);
        Bytes again = u.recv(500, &from);
        ASSERT_EQ(again.size(), 12u);
        EXPECT_EQ(be32(&again[8]), 3000u);
    }
}

TEST(CamsimFaults, InjectedStatusAndPendingAcknowledge)
{
    Udp u;
    // The injected status replaces one acknowledge; the next READREG reads 3000 normally.
    ASSERT_EQ(control("fault status 0x8007 1"), "ok\n");
    Bytes ack = transact(u, readreg({0x0938}));
    ASSERT_GE(ack.size(), 8u);
    EXPECT_EQ(be16(&ack[0]), 0x8007);
    EXPECT_EQ(reg(u, 0x0938), 3000u);

    // Two pending acknowledges of 150 ms each come before the real one, per the expectations
    // below.
    ASSERT_EQ(control("fault pending 150 2 1"), "ok\n");
    Bytes cmd = readreg({0x0938});
    auto start = std::chrono::steady_clock::now();
    u.send(cmd, kCam);
    std::vector<Bytes> got;
    // A raw recv rather than transact, which would skip the 0x0089 datagrams this test checks.
    for (Bytes r; got.size() < 3 && !(r = u.recv(1000)).empty();) got.push_back(r);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(be16(&got[i][2]), 0x0089);
        EXPECT_EQ(be16(&got[i][6]), be16(&cmd[6]));
        // The promised wait, in milliseconds, is in bytes 10 and 11 of each pending acknowledge.
        EXPECT_EQ(be16(&got[i][10]), 150);
    }
    EXPECT_EQ(be16(&got[2][2]), 0x0081);
    // Two waits of 150 ms give 300; 290 leaves 10 ms of slack for timer rounding.
    EXPECT_GE(ms, 290);
    std::string log = control("log");
    EXPECT_NE(log.find("READREG id=" + std::to_string(be16(&cmd[6]))), std::string::npos);
    EXPECT_NE(log.find("PENDING_ACK 150 ms"), std::string::npos);
}

// ---------------------------------------------------------------- streaming

struct Packet { uint16_t status, block; uint8_t format; uint32_t id; Bytes body; };
// Splits the 8-byte stream header: status, 16-bit block id, format in the low nibble of byte 4 (1
// leader, 2 trailer, 3 payload here), 24-bit packet id. The bytes 00 00 FF FE 03 00 00 02 give
// block 65534, payload, packet 2. Shorter datagrams give an all-zero packet.
Packet parse(const Bytes& b)
{
    Packet p{};
    if (b.size() < 8) return p;
    p.status = be16(&b[0]);
    p.block = be16(&b[2]);
    p.format = b[4] & 0x0F;
    p.id = uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
    p.body.assign(b.begin() + 8, b.end());
    return p;
}

TEST(CamsimStream, BlocksWithPatternResendAndWrap)
{
    Udp ctl, data;
    // The privilege is taken first; the stream registers are then written by its holder.
    ASSERT_EQ(setReg(ctl, 0x0A00, 2), 0);
    ASSERT_EQ(setReg(ctl, 0x10000, 64), 0);
    ASSERT_EQ(setReg(ctl, 0x10004, 32), 0);
    // 576 minus 20 bytes of IP, 8 of UDP and 8 of stream header leaves 540 bytes of image per
    // packet.
    ASSERT_EQ(setReg(ctl, 0x0D04, 576), 0);                 // 540 payload bytes per packet
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    // Starting at 65534 makes the third block show the wrap.
    ASSERT_EQ(control("stream block-id 65534"), "ok\n");
    // Writing 1 to 0x1001C starts the acquisition; 0x10020 stops it further down.
    ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);

    // Three whole blocks: ids 65534, 65535, then 1.
    std::vector<uint16_t> ids;
    // Not cleared between blocks: a block that lost a packet would keep the previous block's bytes
    // there and fail the pattern check.
    Bytes image(64 * 32);
    uint16_t lastBlock = 0;
    uint32_t trailerId = 0;
    while (ids.size() < 3) {
        Bytes raw = data.recv(2000);
        ASSERT_FALSE(raw.empty());
        Packet p = parse(raw);
        ASSERT_EQ(p.status, 0);
        if (p.format == 1) {
            ASSERT_EQ(p.id, 0u);
            ASSERT_GE(p.body.size(), 36u);
            EXPECT_EQ(be16(&p.body[2]), 1);                     // image payload
            EXPECT_EQ(be32(&p.body[12]), 0x01080001u);          // Mono8
            EXPECT_EQ(be32(&p.body[16]), 64u);
            EXPECT_EQ(be32(&p.body[20]), 32u);
        } else if (p.format == 3) {
            // Packet id p carries image bytes from (p - 1) × 540; the check keeps the copy inside
            // the 2048-byte image.
            ASSERT_LE((p.id - 1) * 540 + p.body.size(), image.size());
            std::copy(p.body.begin(), p.body.end(), image.begin() + (p.id - 1) * 540);
        } else if (p.format == 2) {
            // 2048 bytes need four packets of 540 (the last carries 428), so the leader is id 0,
            // payload ids 1 to 4, trailer id 5.
            EXPECT_EQ(p.id, 5u);                                // 2048 bytes in 4 packets
            EXPECT_EQ(be32(&p.body[4]), 32u);
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 64; ++x)
                    ASSERT_EQ(image[y * 64 + x], uint8_t(x + 2 * y + p.block)) << x << "," << y;
            ids.push_back(p.block);
            lastBlock = p.block;
            trailerId = p.id;
        }
    }
    // After 65535 the block id goes to 1, not 0.
    EXPECT_EQ(ids, (std::vector<uint16_t>{65534, 65535, 1}));
    ASSERT_EQ(setReg(ctl, 0x10020, 1), 0);                      // stop
    // The wait and the drain empty the stream socket, so the resend replies are not mixed with
    // acquisition packets.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (!data.recv(50).empty()) {}

    // PACKETRESEND (0x0040) with flags 0, no acknowledge asked: channel index at 8, block id at
    // 10, first and last packet id at 12 and 16. Replies are taken until 300 ms of silence.
    auto resend = [&](uint16_t block, uint32_t first, uint32_t last) {
        Bytes r = command(0x0040, 12, 0);
        put16(r, 8, 0);
        put16(r, 10, block);
        put32(r, 12, first);
        put32(r, 16, last);
        ctl.send(r, kCam);
        std::vector<Packet> got;
        for (Bytes raw; !(raw = data.recv(300)).empty();) got.push_back(parse(raw));
        return got;
    };
    // One packet; 0xFFFFFF and ids past the trailer mean up to the trailer.
    auto got = resend(lastBlock, 2, 2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, 2u);
    EXPECT_EQ(got[0].block, lastBlock);
    for (uint32_t last : {0xFFFFFFu, 99u}) {
        // Both an open end and an id past 5 give packets 3, 4 and the trailer.
        got = resend(lastBlock, 3, last);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got.back().format, 2);
        EXPECT_EQ(got.back().id, trailerId);
    }
    // A block never sent: 0x800C for each id, never more than a block has packets.
    got = resend(30000, 0, 0xFFFFFF);
    ASSERT_FALSE(got.empty());
    // Six is the number of packets a block of this size has: leader, four payload and trailer.
    EXPECT_LE(got.size(), 6u);
    for (auto& p : got) EXPECT_EQ(p.status, 0x800C);
    // The stream settings go back to the start geometry before the privilege is released.
    EXPECT_EQ(setReg(ctl, 0x0A00, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
}

// With TriggerMode (0x10400) On, blocks go out only for TriggerSoftware (0x10404): one each.
TEST(CamsimStream, TriggerModeSendsOneBlockPerSoftwareTrigger)
{
    Udp ctl, data;
    ASSERT_EQ(setReg(ctl, 0x0A00, 2), 0);
    ASSERT_EQ(setReg(ctl, 0x10000, 64), 0);
    ASSERT_EQ(setReg(ctl, 0x10004, 32), 0);
    ASSERT_EQ(setReg(ctl, 0x0D04, 576), 0);
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    // TriggerMode on before the acquisition starts.
    ASSERT_EQ(setReg(ctl, 0x10400, 1), 0);
    ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
    // Trailers received until `want` of them, or until nothing comes for waitMs.
    auto trailers = [&](int waitMs, int want = 1 << 30) {
        int n = 0;
        for (Bytes raw; n < want && !(raw = data.recv(waitMs)).empty();) n += parse(raw).format == 2;
        return n;
    };
    EXPECT_EQ(trailers(400), 0);   // four frame times at 10 fps: nothing free-running
    // Three software triggers in a row must give three blocks, not fewer.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(setReg(ctl, 0x10404, 1), 0);
    EXPECT_EQ(trailers(5000, 3), 3);
    EXPECT_EQ(trailers(400), 0);   // and no more
    EXPECT_EQ(setReg(ctl, 0x10020, 1), 0);
    // A trigger after the stop is acknowledged with status 0 but sends nothing, and is logged.
    EXPECT_EQ(setReg(ctl, 0x10404, 1), 0);   // not acquiring: ignored
    EXPECT_EQ(trailers(300), 0);
    EXPECT_NE(control("log").find("software trigger ignored"), std::string::npos);
    EXPECT_EQ(setReg(ctl, 0x10400, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x0A00, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
}

// One whole block (SingleFrame) as leader, payload bytes and trailer.
struct WholeBlock { Bytes leader, trailer, payload; uint16_t id = 0; };
// Collects one block until its trailer or 2 s of silence; payload packet p goes to (p - 1) ×
// perPacket and the buffer grows to the furthest end seen. perPacket must equal packet size minus
// 36. If the trailer never comes, the trailer stays empty and the payload holds whatever arrived.
WholeBlock receiveBlock(Udp& data, uint32_t perPacket)
{
    WholeBlock b;
    for (Bytes raw; !(raw = data.recv(2000)).empty();) {
        Packet p = parse(raw);
        // The id of the last packet received, which for a whole block is the trailer's.
        b.id = p.block;
        if (p.format == 1) b.leader = p.body;
        else if (p.format == 3) {
            size_t end = (p.id - 1) * perPacket + p.body.size();
            if (b.payload.size() < end) b.payload.resize(end);
            std::copy(p.body.begin(), p.body.end(), b.payload.begin() + (p.id - 1) * perPacket);
        } else if (p.format == 2) {
            b.trailer = p.body;
            break;
        }
    }
    return b;
}

// TestImageSelector (0x1056C) other than Off replaces the pattern by its test image.
TEST(CamsimStream, TestImagesReplaceThePattern)
{
    Udp ctl, data;
    ASSERT_EQ(setReg(ctl, 0x0A00, 2), 0);
    ASSERT_EQ(setReg(ctl, 0x10000, 64), 0);
    ASSERT_EQ(setReg(ctl, 0x10004, 32), 0);
    ASSERT_EQ(setReg(ctl, 0x10018, 1), 0);                  // SingleFrame
    // 1500 minus 36 header bytes leaves 1464 image bytes per packet, the perPacket given to
    // receiveBlock.
    ASSERT_EQ(setReg(ctl, 0x0D04, 1500), 0);
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    using camsim::pattern::TestImage;
    struct Case { TestImage image; uint32_t format; unsigned depth; };
    const Case cases[] = {
        {TestImage::GreyHorizontalRamp, 0x01080001, 8},  {TestImage::GreyVerticalRamp, 0x01080001, 8},
        {TestImage::VerticalLineMoving, 0x01080001, 8},  {TestImage::HorizontalLineMoving, 0x01080001, 8},
        {TestImage::HorizontalAndVerticalLineMoving, 0x01080001, 8},
        {TestImage::GreyHorizontalRamp, 0x01100007, 16},   // Mono16: 16-bit little-endian
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.image));
        ASSERT_EQ(setReg(ctl, 0x10010, c.format), 0);
        ASSERT_EQ(setReg(ctl, 0x1056C, uint32_t(c.image)), 0);
        ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
        // A Mono16 image of 4096 bytes arrives in three packets: 1464, 1464 and 1168.
        WholeBlock b = receiveBlock(data, 1500 - 36);
        const unsigned bytes = c.depth / 8;
        ASSERT_EQ(b.payload.size(), 64u * 32u * bytes);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const uint8_t* p = &b.payload[(y * 64 + x) * bytes];
                // Sixteen-bit pixels are read low byte first.
                const uint32_t got = bytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
                ASSERT_EQ(got, camsim::pattern::testImage(c.image, x, y, b.id, 64, 32, c.depth)) << x << "," << y;
            }
        // 0x10038 is polled every 20 ms for up to 1 s until it reads 0, so the next start is not
        // sent while this acquisition is still winding down.
        for (int i = 0; i < 50 && reg(ctl, 0x10038); ++i)   // SingleFrame ends the acquisition
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Every register changed above returns to its start value, including port 0 for the stream
    // destination.
    EXPECT_EQ(setReg(ctl, 0x1056C, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10010, 0x01080001), 0);
    EXPECT_EQ(setReg(ctl, 0x10018, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
    EXPECT_EQ(setReg(ctl, 0x0D00, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x0A00, 0), 0);
}

TEST(CamsimStream, ChunkPayloadWithInfoHeaderLayouts)
{
    Udp ctl, data;
    ASSERT_EQ(setReg(ctl, 0x0A00, 2), 0);
    ASSERT_EQ(setReg(ctl, 0x10000, 64), 0);
    ASSERT_EQ(setReg(ctl, 0x10004, 32), 0);
    // OffsetX 8, which the info header is checked to report.
    ASSERT_EQ(setReg(ctl, 0x10008, 8), 0);
    ASSERT_EQ(setReg(ctl, 0x10034, 1), 0);                  // ChunkModeActive
    ASSERT_EQ(setReg(ctl, 0x10018, 1), 0);                  // SingleFrame
    ASSERT_EQ(setReg(ctl, 0x0D04, 1500), 0);
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    // The 272 extra bytes are a 256-byte info chunk plus two 8-byte chunk tags (id, length): 2048
    // + 272 = 2320.
    EXPECT_EQ(reg(ctl, 0x10014), 64u * 32u + 272u);
    auto le16 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
    auto le32 = [&](const uint8_t* p) { return le16(p) | le16(p + 2) << 16; };
    struct Layout { const char* name; uint32_t head, tail; size_t ox, oy, sx, sy, pf, counter; };
    // Per layout: the head and tail magic words and the byte offsets of OffsetX, OffsetY, SizeX,
    // SizeY, pixel format and counter inside the info header; pf 0 means the layout has no
    // pixel-format field.
    const Layout layouts[] = {
        {"A", 0x99992DD2, 0x99995AA5, 16, 18, 20, 22, 0, 8},
        {"B", 0x1A2A3A4A, 0x9A8A7A6A, 84, 86, 88, 90, 116, 100},
        {"C", 0x1B2B3B4B, 0x9B8B7B6B, 20, 22, 24, 26, 28, 116},
    };
    // FrameCounter (0x10574) sets the counter the next block's header carries.
    ASSERT_EQ(setReg(ctl, 0x10574, 1000), 0);
    EXPECT_EQ(reg(ctl, 0x10574), 1000u);
    // One below the 1000 written, so the first header must carry 1000.
    uint32_t lastCounter = 999;
    for (const Layout& l : layouts) {
        for (bool badMagic : {false, true}) {
            SCOPED_TRACE(std::string(l.name) + (badMagic ? " bad magic" : ""));
            // Each layout runs with good and with bad magic, six blocks in all.
            ASSERT_EQ(control(std::string("stream layout ") + l.name), "ok\n");
            ASSERT_EQ(control(badMagic ? "stream info-magic bad" : "stream info-magic good"), "ok\n");
            ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
            WholeBlock b = receiveBlock(data, 1500 - 36);
            // A chunk leader is only 12 bytes, against 36 for an image leader, and the trailer 8.
            ASSERT_EQ(b.leader.size(), 12u);
            EXPECT_EQ(be16(&b.leader[2]), 4);               // chunk data
            ASSERT_EQ(b.trailer.size(), 8u);
            EXPECT_EQ(be16(&b.trailer[2]), 4);
            const uint32_t image = 64 * 32;
            ASSERT_EQ(b.payload.size(), image + 272u);
            EXPECT_EQ(be32(&b.trailer[4]), image + 272u);
            // Walk from the end: (id 1, 256) then (id 2, image size).
            const uint8_t* end = b.payload.data() + b.payload.size();
            EXPECT_EQ(be32(end - 8), 1u);
            EXPECT_EQ(be32(end - 4), 256u);
            // The chunk tag (1, 256) ends the payload, so the info header starts 264 bytes before
            // the end; the tag (2, image size) sits just before it.
            const uint8_t* hdr = end - 8 - 256;
            EXPECT_EQ(be32(hdr - 8), 2u);
            EXPECT_EQ(be32(hdr - 4), image);
            // The image chunk comes first; pixel (5, 3) is 5 + 2 × 3 + block id.
            EXPECT_EQ(b.payload[5 + 64 * 3], uint8_t(5 + 6 + b.id));   // pattern pixel (5, 3)
            EXPECT_EQ(le32(hdr) == l.head, !badMagic);
            // Only the head magic is spoiled by "bad"; the tail at 252 (256 - 4) stays right
            // either way.
            EXPECT_EQ(le32(hdr + 252), l.tail);
            EXPECT_EQ(le16(hdr + l.ox), 8u);
            EXPECT_EQ(le16(hdr + l.oy), 0u);
            EXPECT_EQ(le16(hdr + l.sx), 64u);
            EXPECT_EQ(le16(hdr + l.sy), 32u);
            if (l.pf) {
                EXPECT_EQ(le32(hdr + l.pf), 0x01080001u);
            }
            uint32_t counter = le32(hdr + l.counter);
            // Counters follow one another across every block: 1000 to 1005 over the six blocks.
            EXPECT_EQ(counter, lastCounter + 1);
            lastCounter = counter;
            for (int i = 0; i < 50 && reg(ctl, 0x10038); ++i)   // SingleFrame ends the acquisition
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // After six blocks the register stands at 1006, the counter of the next block.
    EXPECT_EQ(reg(ctl, 0x10574), lastCounter + 1);
    ASSERT_EQ(control("stream info-magic good"), "ok\n");
    EXPECT_EQ(setReg(ctl, 0x10034, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10018, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10008, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
    EXPECT_EQ(setReg(ctl, 0x0D00, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x0A00, 0), 0);
}

TEST(CamsimStream, EveryFormatCarriesItsPattern)
{
    namespace pat = camsim::pattern;
    Udp ctl, data;
    // With 48 columns the scene shows eight bars of 6 columns each.
    ASSERT_EQ(setReg(ctl, 0x10000, 48), 0);                 // 48 wide: bars of 6 columns
    ASSERT_EQ(setReg(ctl, 0x10004, 20), 0);
    ASSERT_EQ(setReg(ctl, 0x10018, 1), 0);                  // SingleFrame
    ASSERT_EQ(setReg(ctl, 0x0D04, 1500), 0);
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    struct Case { const char* name; uint32_t code; unsigned bytesPerPixel; };
    for (Case c : {Case{"Mono8", 0x01080001, 1}, Case{"Mono10", 0x01100003, 2}, Case{"Mono12", 0x01100005, 2},
                   Case{"Mono16", 0x01100007, 2}, Case{"BayerGR8", 0x01080008, 1}, Case{"BayerRG8", 0x01080009, 1},
                   Case{"BayerGB8", 0x0108000A, 1}, Case{"BayerBG8", 0x0108000B, 1}, Case{"RGB8", 0x02180014, 3},
                   Case{"BGR8", 0x02180015, 3}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setReg(ctl, 0x10010, c.code), 0);
        // PayloadSize follows the format: RGB8 gives 48 × 20 × 3 = 2880.
        EXPECT_EQ(reg(ctl, 0x10014), 48u * 20u * c.bytesPerPixel);
        ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
        WholeBlock b = receiveBlock(data, 1500 - 36);
        ASSERT_EQ(b.payload.size(), 48u * 20u * c.bytesPerPixel);
        ASSERT_EQ(b.leader.size(), 36u);
        EXPECT_EQ(be32(&b.leader[12]), c.code);
        std::string n = c.name;
        for (uint32_t y = 0; y < 20; ++y) {
            for (uint32_t x = 0; x < 48; ++x) {
                const uint8_t* p = &b.payload[(y * 48 + x) * c.bytesPerPixel];
                if (n.rfind("Mono", 0) == 0) {
                    // The depth comes from the name: "Mono10" gives 10, "Mono8" 8.
                    unsigned depth = n == "Mono8" ? 8 : unsigned(std::stoi(n.substr(4)));
                    uint32_t got = c.bytesPerPixel == 1 ? p[0] : uint32_t(p[0] | p[1] << 8);
                    ASSERT_EQ(got, pat::mono(x, y, b.id, depth)) << x << "," << y;
                } else if (n.rfind("Bayer", 0) == 0) {
                    // The tile order is taken from the name; anything not GR, RG or GB falls to
                    // BG.
                    pat::Bayer tile = n == "BayerGR8" ? pat::Bayer::GR : n == "BayerRG8" ? pat::Bayer::RG
                                    : n == "BayerGB8" ? pat::Bayer::GB : pat::Bayer::BG;
                    ASSERT_EQ(p[0], pat::bayer(tile, x, y, 48, b.id)) << x << "," << y;
                } else {
                    const uint8_t* rgb = pat::sceneColour(x, 48, b.id);
                    bool bgr = n == "BGR8";
                    // BGR8 sends the same colour with the first and third bytes swapped.
                    ASSERT_EQ(p[0], rgb[bgr ? 2 : 0]);
                    ASSERT_EQ(p[1], rgb[1]);
                    ASSERT_EQ(p[2], rgb[bgr ? 0 : 2]);
                }
            }
        }
        for (int i = 0; i < 50 && reg(ctl, 0x10038); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A sample of the scene itself: bar 0 is light grey, bar 5 red, an RG tile's first site is red.
    EXPECT_EQ(pat::sceneColour(0, 48)[0], 220);
    // Column 30 lies in bar 5 (30 / 6), the red one; its green part is 40.
    EXPECT_EQ(pat::sceneColour(30, 48)[1], 40);
    // The scene moves with the block: in block 1 bar 0 starts at column 8 and
    // column 0 shows bar 6 (blue); a whole turn later it is back in place.
    EXPECT_EQ(pat::sceneColour(8, 48, 1), pat::kBars[0]);
    // The scene shifts 8 columns per block, so after 6 blocks it has moved 48, the full width.
    EXPECT_EQ(pat::sceneColour(0, 48, 1), pat::kBars[6]);
    EXPECT_EQ(pat::sceneColour(0, 48, 6), pat::kBars[0]);
    // An RG tile starts with its red site, a BG tile has it at (1, 1); index 0 is red.
    EXPECT_EQ(pat::bayerColour(pat::Bayer::RG, 0, 0), 0);
    EXPECT_EQ(pat::bayerColour(pat::Bayer::BG, 1, 1), 0);
    EXPECT_EQ(setReg(ctl, 0x10010, 0x01080001), 0);
    EXPECT_EQ(setReg(ctl, 0x10018, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
    EXPECT_EQ(setReg(ctl, 0x0D00, 0), 0);
}

TEST(CamsimStream, SeededStreamFaultsAsATable)
{
    Udp ctl, data;
    ASSERT_EQ(setReg(ctl, 0x10000, 64), 0);
    // 4096 / 540 rounds up to 8 payload packets; with leader and trailer a whole block is 10.
    ASSERT_EQ(setReg(ctl, 0x10004, 64), 0);                 // 4096 bytes: 8 payload packets of 540
    ASSERT_EQ(setReg(ctl, 0x10018, 1), 0);                  // SingleFrame
    ASSERT_EQ(setReg(ctl, 0x0D04, 576), 0);
    ASSERT_EQ(setReg(ctl, 0x0D18, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0D00, data.port()), 0);
    struct Case { const char* fault; size_t packets; bool leader, trailer, ordered, duplicates; };
    // A rate of 1000 hits every packet, as the counts show: loss 1000 leaves none, duplicate 1000
    // turns 10 into 20.
    for (Case c : {Case{"stream loss 0", 10, true, true, true, false},
                   Case{"stream loss 1000", 0, false, false, true, false},
                   Case{"stream drop-leader 1000", 9, false, true, true, false},
                   Case{"stream drop-trailer 1000", 9, true, false, true, false},
                   Case{"stream duplicate 1000", 20, true, true, true, true},
                   Case{"stream reorder 1000", 10, true, true, false, false}}) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(control(c.fault), "ok\n");
        ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
        std::vector<Packet> got;
        for (Bytes raw; !(raw = data.recv(300)).empty();) got.push_back(parse(raw));
        EXPECT_EQ(got.size(), c.packets);
        bool leader = false, trailer = false, ordered = true, duplicates = false;
        for (size_t i = 0; i < got.size(); ++i) {
            leader |= got[i].format == 1;
            trailer |= got[i].format == 2;
            // Compares neighbours only: a duplicate is seen only when both copies arrive next to
            // each other, and a reorder when some id is lower than the one before.
            if (i && got[i].id < got[i - 1].id) ordered = false;
            if (i && got[i].id == got[i - 1].id) duplicates = true;
        }
        EXPECT_EQ(leader, c.leader);
        EXPECT_EQ(trailer, c.trailer);
        EXPECT_EQ(ordered, c.ordered);
        EXPECT_EQ(duplicates, c.duplicates);
        // The fault is turned off by replacing its last word with 0: "stream drop-leader 1000"
        // becomes "stream drop-leader 0".
        ASSERT_EQ(control(std::string(c.fault).substr(0, std::string(c.fault).rfind(' ')) + " 0"), "ok\n");
    }
    // GevSCPD spaces the packets: 10 packets 1 ms apart span at least 9 ms.
    // The span is read on a test thread, which a loaded machine may let run
    // only after the first packets have queued up, shortening it: a block
    // without spacing never reaches it, a spaced one does in one of a few.
    ASSERT_EQ(setReg(ctl, 0x0D08, 1000000), 0);
    long long span = 0;
    // At most three blocks; the loop stops at the first span of 8500 µs or more.
    for (int attempt = 0; attempt < 3 && span < 8500; ++attempt) {
        ASSERT_EQ(setReg(ctl, 0x1001C, 1), 0);
        std::vector<std::chrono::steady_clock::time_point> arrivals;
        while (!data.recv(300).empty()) arrivals.push_back(std::chrono::steady_clock::now());
        ASSERT_EQ(arrivals.size(), 10u);
        span = std::chrono::duration_cast<std::chrono::microseconds>(arrivals.back() - arrivals.front()).count();
    }
    // Nine gaps of 1 ms make 9000 µs; 8500 leaves 500 µs for timing noise.
    EXPECT_GE(span, 8500);
    ASSERT_EQ(setReg(ctl, 0x0D08, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10018, 0), 0);
    EXPECT_EQ(setReg(ctl, 0x10000, 640), 0);
    EXPECT_EQ(setReg(ctl, 0x10004, 480), 0);
    EXPECT_EQ(setReg(ctl, 0x0D00, 0), 0);
}

TEST(CamsimStream, TestPacketHonoursDontFragment)
{
    struct Case { const char* host; const char* cam; uint32_t host32; uint32_t size; bool arrives; };
    // Network a does not carry 3000 bytes unfragmented, so with don't-fragment that packet never
    // comes; network b carries 9000.
    for (Case c : {Case{kHostA, kCam, 0xA9FE0101u, 1500, true}, Case{kHostA, kCam, 0xA9FE0101u, 3000, false},
                   Case{kHostB, kCamB, 0xA9FE0201u, 9000, true}}) {
        SCOPED_TRACE(c.size);
        Udp ctl(c.host), data(c.host);
        ASSERT_EQ(setReg(ctl, 0x0D18, c.host32, c.cam), 0);
        ASSERT_EQ(setReg(ctl, 0x0D00, data.port(), c.cam), 0);
        // Bits 31 and 30 are set together with the size: the test packet is asked for with
        // don't-fragment.
        ASSERT_EQ(setReg(ctl, 0x0D04, 0xC0000000u | c.size, c.cam), 0);
        Bytes t = data.recv(300);
        if (c.arrives) {
            // The packet arrives as UDP payload, without the 20 bytes of IP and 8 of UDP: 1500
            // gives 1472.
            ASSERT_EQ(t.size(), c.size - 28);
            EXPECT_EQ(t[2], 0);
            EXPECT_EQ(t[3], 0);
        } else {
            EXPECT_TRUE(t.empty());
        }
        // Bit 31 reads back clear after the test packet has been sent or refused.
        EXPECT_EQ(reg(ctl, 0x0D04, c.cam) & 0x80000000u, 0u);
        // Puts back don't-fragment with 1500 and port 0, the state the other tests expect.
        ASSERT_EQ(setReg(ctl, 0x0D04, 0x40000000u | 1500, c.cam), 0);
        ASSERT_EQ(setReg(ctl, 0x0D00, 0, c.cam), 0);
    }
}

// ---------------------------------------------------------------- actions, events, ForceIP

TEST(CamsimMisc, ActionsMatchTheirKeys)
{
    Udp u;
    // The device key, group key (0x9800) and group mask (0x9804) the actions are matched against.
    ASSERT_EQ(setReg(u, 0x090C, 0x1234), 0);
    ASSERT_EQ(setReg(u, 0x9800, 1), 0);
    ASSERT_EQ(setReg(u, 0x9804, 0xF), 0);
    struct Case { uint32_t device, group, mask; bool acked; };
    // Only the first case matches on all three: a different device key, a different group key, or
    // a mask sharing no bit with 0xF (0x10 & 0xF = 0) each leave the action unanswered.
    for (Case c : {Case{0x1234, 1, 0x1, true}, Case{0x1235, 1, 0x1, false}, Case{0x1234, 2, 0x1, false},
                   Case{0x1234, 1, 0x10, false}}) {
        // ACTION_CMD (0x0100) payload: device key at 8, group key at 12, group mask at 16.
        Bytes a = command(0x0100, 12);
        put32(a, 8, c.device);
        put32(a, 12, c.group);
        put32(a, 16, c.mask);
        u.send(a, kCam);
        Bytes ack = u.recv(300);
        EXPECT_EQ(!ack.empty(), c.acked);
        if (!ack.empty()) {
            EXPECT_EQ(be16(&ack[2]), 0x0101);
        }
    }
}

TEST(CamsimMisc, EventOnTheMessageChannel)
{
    Udp ctl, msg;
    // Message channel destination, then the port last, which is what makes events go out.
    ASSERT_EQ(setReg(ctl, 0x0B10, 0xA9FE0101u), 0);
    ASSERT_EQ(setReg(ctl, 0x0B14, 100), 0);          // MCTT: resend after 100 ms ...
    ASSERT_EQ(setReg(ctl, 0x0B18, 2), 0);            // ... at most twice
    ASSERT_EQ(setReg(ctl, 0x0B00, msg.port()), 0);
    ASSERT_EQ(control("event 0x9001"), "ok\n");
    Bytes e = msg.recv(500);
    // 8-byte header and 16-byte payload, the length in bytes 4 and 5; the event id is at offset
    // 10.
    ASSERT_EQ(e.size(), 24u);
    EXPECT_EQ(e[0], 0x42);
    EXPECT_EQ(e[1], 0x01);
    EXPECT_EQ(be16(&e[2]), 0x00C0);
    EXPECT_EQ(be16(&e[4]), 16);
    EXPECT_EQ(be16(&e[10]), 0x9001);
    // Not acknowledged: the same request id again, then an acknowledge ends it.
    Bytes again = msg.recv(500);
    // The retry after the 100 ms time-out repeats the event byte for byte, request id included.
    ASSERT_EQ(again, e);
    // EVENT acknowledge (0x00C1) with the event's request id; the other header bytes stay zero.
    Bytes ack(8, 0);
    put16(ack, 2, 0x00C1);
    put16(ack, 6, be16(&e[6]));
    msg.send(ack, kCam);
    EXPECT_TRUE(msg.recv(400).empty());
    std::string stats = control("stats");
    EXPECT_NE(stats.find("event_acks=1\n"), std::string::npos) << stats;
    // The one retry before the acknowledge is counted, as is the acknowledge.
    EXPECT_NE(stats.find("event_retries=1\n"), std::string::npos) << stats;
    // Never acknowledged: the first send and MCRC retries, then camsim gives up.
    ASSERT_EQ(control("event 0x9002"), "ok\n");
    int sends = 0;
    while (!msg.recv(400).empty()) ++sends;
    // One first send plus the two retries set in 0x0B18, then nothing more.
    EXPECT_EQ(sends, 3);
    // Port 0 closes the message channel for the later tests.
    ASSERT_EQ(setReg(ctl, 0x0B00, 0), 0);
}

TEST(CamsimMisc, ForceIpMovesCameraTwoAndDiscoveryFindsItByBroadcast)
{
    // A socket on the bridge of network a that may send to 255.255.255.255.
    Udp u("0.0.0.0", true);
    const char* id = std::getenv("NETNS_RUN_ID");
    // The bridge name is "b", the run id and "n0"; binding to it keeps the broadcast on network a.
    std::string bridge = std::string("b") + (id ? id : "") + "n0";
    ASSERT_EQ(setsockopt(u.fd, SOL_SOCKET, SO_BINDTODEVICE, bridge.c_str(), socklen_t(bridge.size())), 0) << bridge;
    Udp q;
    // c2's MAC as the two registers give it: high 16 bits in 0x0008, low 32 in 0x000C.
    uint32_t high = reg(q, 0x0008, kCam2), low = reg(q, 0x000C, kCam2);
    // Another MAC is ignored; c2's MAC (standard byte order) moves it to another subnet.
    for (bool ours : {false, true}) {
        // FORCEIP (0x0004) payload: MAC high at 10, MAC low at 12, new address at 28, subnet mask
        // at 44.
        Bytes f = command(0x0004, 56);
        put16(f, 10, uint16_t(high));
        // Flipping the lowest bit gives a MAC no camera has, so that first round must stay
        // unanswered.
        put32(f, 12, ours ? low : low ^ 1);
        put32(f, 28, 0xA9FE094Du);   // 169.254.9.77
        put32(f, 44, 0xFFFFFF00u);
        u.send(f, "255.255.255.255");
        Bytes ack = u.recv(500);
        // Only the round with c2's own MAC is acknowledged, with code 0x0005.
        EXPECT_EQ(!ack.empty(), ours);
        if (!ack.empty()) {
            EXPECT_EQ(be16(&ack[2]), 0x0005);
            EXPECT_EQ(be16(&ack[0]), 0);
            EXPECT_EQ(be16(&ack[6]), be16(&f[6]));
        }
    }
    // Now outside the host's subnet, c2 answers a discovery that allows it by broadcast.
    Bytes d = command(0x0002, 0, 0x11);
    u.send(d, "255.255.255.255");
    bool found = false;
    sockaddr_in from{};
    for (Bytes r; !(r = u.recv(500, &from)).empty();)
        if (r.size() >= 220 && from.sin_addr.s_addr == addr("169.254.9.77", 0).sin_addr.s_addr) found = true;
    EXPECT_TRUE(found);
    EXPECT_NE(control("log", "c2").find("answered by broadcast"), std::string::npos);
}

// ---------------------------------------------------------------- described registers

// Registers past the base rows follow their description row: access, range,
// entries, and the selector banks that keep one value per selected entry.
TEST(CamsimDescribed, RowsCheckWritesAndSelectorsKeepOneValuePerEntry)
{
    Udp u;
    // Each write, its status and what the register reads afterwards (then the start value is put back).
    struct Case { const char* name; uint32_t address, value; uint16_t status; uint32_t after; };
    // IEEE single-precision patterns, as the float registers take them.
    const uint32_t f5 = 0x40A00000u, f25 = 0x41C80000u;   // 5.0f and 25.0f
    // Order matters: the binning case that writes 2 restores the start value, which is 1, and that
    // is the "after" the next two cases expect. The command case writes 0x10230, which the end of
    // this test uses as UserSetLoad.
    const Case cases[] = {
        {"frame transmission delay", 0x10100, 1000, 0, 1000},
        {"scan type is read-only", 0x10104, 1, 0x8004, 0},
        {"binning at its maximum", 0x10200, 2, 0, 2},
        {"binning above its maximum", 0x10200, 3, 0x8002, 1},
        {"binning 0", 0x10204, 0, 0x8002, 1},
        {"HQ mode On", 0x10210, 1, 0, 1},
        {"HQ mode without such an entry", 0x10210, 2, 0x8002, 0},
        {"exposure below 10 us", 0x1023C, 0x40000000u, 0x8002, 0x461C4000u},   // 2.0f refused, 10000.0f kept
        {"gain above 24", 0x10268, f25, 0x8002, 0},
        {"a command reads 0", 0x10230, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The start value, so a successful change can be undone before the next case.
        const uint32_t before = reg(u, c.address);
        EXPECT_EQ(setReg(u, c.address, c.value), c.status);
        EXPECT_EQ(reg(u, c.address), c.after);
        // Restored only when the write succeeded and changed the value.
        if (c.status == 0 && c.after != before) {
            EXPECT_EQ(setReg(u, c.address, before), 0);
        }
    }
    // Registers no row describes refuse writes and read 0.
    EXPECT_EQ(setReg(u, 0x11FFC, 1), 0x8004);
    EXPECT_EQ(reg(u, 0x11FFC), 0u);

    // GainSelector (0x10264: All, Red, Green, Blue) selects Gain (0x10268):
    // each entry keeps its own value, a new one starts at 0.
    EXPECT_EQ(setReg(u, 0x10264, 1), 0);
    EXPECT_EQ(setReg(u, 0x10268, f5), 0);
    EXPECT_EQ(setReg(u, 0x10264, 3), 0);
    EXPECT_EQ(reg(u, 0x10268), 0u);
    EXPECT_EQ(setReg(u, 0x10264, 4), 0x8002);   // no such entry: Blue stays selected
    EXPECT_EQ(reg(u, 0x10264), 3u);
    EXPECT_EQ(setReg(u, 0x10264, 1), 0);
    EXPECT_EQ(reg(u, 0x10268), f5);
    // Red is zeroed and All selected again before the LUT part.
    EXPECT_EQ(setReg(u, 0x10268, 0), 0);
    EXPECT_EQ(setReg(u, 0x10264, 0), 0);

    // LUTValue (0x10528) follows LUTSelector (0x10520) and LUTIndex (0x1100C):
    // an identity table per selector entry, each entry kept.
    EXPECT_EQ(setReg(u, 0x1100C, 100), 0);
    // With nothing written, each entry reads back its own index, 100 at index 100.
    EXPECT_EQ(reg(u, 0x10528), 100u);
    EXPECT_EQ(setReg(u, 0x10528, 7), 0);
    EXPECT_EQ(setReg(u, 0x1100C, 4095), 0);
    EXPECT_EQ(reg(u, 0x10528), 4095u);
    // 4095 is the highest index; 4096 is refused.
    EXPECT_EQ(setReg(u, 0x1100C, 4096), 0x8002);
    EXPECT_EQ(setReg(u, 0x1100C, 100), 0);
    EXPECT_EQ(reg(u, 0x10528), 7u);
    // Red has its own identity table, so index 100 reads 100 there while the selector-0 table
    // keeps 7.
    EXPECT_EQ(setReg(u, 0x10520, 1), 0);            // Red: its own table
    EXPECT_EQ(reg(u, 0x10528), 100u);
    EXPECT_EQ(setReg(u, 0x10520, 0), 0);
    EXPECT_EQ(reg(u, 0x10528), 7u);
    // Entry 100 is put back to identity and the index to 0.
    EXPECT_EQ(setReg(u, 0x10528, 100), 0);
    EXPECT_EQ(setReg(u, 0x1100C, 0), 0);

    // UserSetLoad (0x10230) of Default (UserSetSelector 0x1022C = 0) restores the
    // start geometry; the other sets hold nothing.
    EXPECT_EQ(setReg(u, 0x10000, 320), 0);
    EXPECT_EQ(setReg(u, 0x1022C, 1), 0);
    // Loading set 1 changes nothing: width stays 320.
    EXPECT_EQ(setReg(u, 0x10230, 1), 0);
    EXPECT_EQ(reg(u, 0x10000), 320u);
    EXPECT_EQ(setReg(u, 0x1022C, 0), 0);
    // Loading Default brings back 640 and with it PayloadSize 640 × 480 = 307200.
    EXPECT_EQ(setReg(u, 0x10230, 1), 0);
    EXPECT_EQ(reg(u, 0x10000), 640u);
    EXPECT_EQ(reg(u, 0x10014), 640u * 480u);
}

// ---------------------------------------------------------------- identity options

// Runs in a topology of its own (see CMakeLists.txt): c1 with version 1.1,
// the capability bits 31, 30, 29, 6, 2, 1, 0, the platform marker behind a
// 48-byte manufacturer information, and identity texts that fill their
// fields; c2 with version 1.2 and the same information without the marker.
TEST(CamsimIdentity, OptionsReachDiscoveryAndRegisters)
{
    // 48 characters, exactly the manufacturer information field, so it carries no NUL.
    const std::string info48 = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";
    struct Case {
        const char* ip;
        uint16_t major, minor;
        uint32_t capability;
        std::string info, user, version;
    };
    const Case cases[] = {
        {kCam, 1, 1, 0xE0000047u, info48.substr(0, 44) + " QV7", "user-name-16-chr",
         "device-version-of-32-characters!"},
        {kCam2, 1, 2, 0x4800006Fu, info48, "", "1.0"},
    };
    Udp u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        // A unicast discovery (flags 0x01) to each camera in turn.
        Bytes d = command(0x0002, 0, 0x01);
        u.send(d, c.ip);
        Bytes r = u.recv(1000);
        ASSERT_EQ(r.size(), 256u);
        EXPECT_EQ(be16(&r[8]), c.major);
        EXPECT_EQ(be16(&r[10]), c.minor);
        // The version register packs major and minor as major << 16 | minor: 1.1 gives 0x00010001.
        EXPECT_EQ(reg(u, 0x0000, c.ip), uint32_t(c.major) << 16 | c.minor);
        EXPECT_EQ(reg(u, 0x0934, c.ip), c.capability);
        // Texts as long as their field carry no NUL.
        auto field = [&](size_t at, size_t width) {
            // Trims at the first NUL; a text as long as its field keeps the whole field.
            std::string f(reinterpret_cast<const char*>(&r[at]), width);
            return f.substr(0, f.find('\0'));
        };
        // Manufacturer information at 176 of the acknowledge, payload offset 168, the 0x00A8 read
        // from memory below.
        EXPECT_EQ(field(176, 48), c.info);
        EXPECT_EQ(field(240, 16), c.user);
        EXPECT_EQ(field(144, 32), c.version);
        EXPECT_EQ(readMemory(u, 0x00A8, 48, c.ip), c.info);
    }
}

}  // namespace
