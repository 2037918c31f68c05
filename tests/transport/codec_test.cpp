// GVCP commands byte for byte, and the acknowledge parsers fed good, short,
// long and inconsistent datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ethcam/transport/GvcpPackets.h"
#include "ethcam/transport/Sockets.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Allocates the announced size plus four guard bytes preset to 0xEE and lets the command write
// into it. The guards are checked, then dropped, so the returned vector is exactly
// getNumSendBytes() long. Each call also draws a new sequence id, as EachBuildDrawsANewId shows.
Bytes build(EvisionCommand& cmd) {
  Bytes out(static_cast<size_t>(cmd.getNumSendBytes()) + 4, 0xEE);
  cmd.getSendBytes(out.data());
  // Nothing beyond the announced size is written.
  for (size_t i = out.size() - 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
  out.resize(out.size() - 4);
  return out;
}

// Prints each byte as two lowercase hex digits and a space, so 0x0A becomes "0a ". A failed
// comparison then shows both rows as readable text; t holds three characters plus the terminating
// zero.
std::string hex(const Bytes& b) {
  std::string s;
  char t[4];
  for (unsigned char c : b) {
    std::snprintf(t, sizeof t, "%02x ", c);
    s += t;
  }
  return s;
}

// Header bytes 6-7 carry the drawn id; a golden row writes them as II II.
void expectGolden(const Bytes& got, const Bytes& want, unsigned short id, const char* name) {
  // Works on a copy so the golden row itself is left unchanged.
  Bytes w = want;
  // The id goes in big-endian: id 0x1234 gives w[6] = 0x12 and w[7] = 0x34.
  w[6] = static_cast<unsigned char>(id >> 8);
  w[7] = static_cast<unsigned char>(id);
  EXPECT_EQ(hex(got), hex(w)) << name;
}

}  // namespace

// Every expected row starts with 0x42, then a flag byte (0x01 where an acknowledge is asked for,
// 0x00 without, 0x11 for the broadcast discovery), a two-byte command code, a two-byte payload
// length and the two-byte id. Two packetresend rows pin edge cases. With last below first, the
// last field is sent as the first block (10, 10). A -1 block id goes out as FF FF.
TEST(GvcpCommands, GoldenBytes) {
  struct Case {
    const char* name;
    std::function<EvisionCommand*()> make;
    Bytes want;
  };
  static const unsigned char mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The -1 shows that a negative int is sent as FF FF FF FF.
  int words[3] = {0x01020304, 0x0A0B0C0D, -1};
  // The writemem case captures words by reference, so the array must outlive the loop below.
  std::vector<Case> cases = {
      {"discovery broadcast ack", [] { return new EvisionDiscoveryCommand(true); },
       {0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0, 0}},
      {"discovery unicast", [] { return new EvisionDiscoveryCommand(false); },
       {0x42, 0x01, 0x00, 0x02, 0x00, 0x00, 0, 0}},
      {"readreg three addresses",
       [] {
         // Three addresses give the payload length 0x0C = 3 × 4.
         auto* c = new EvisionReadregCommand(0x0934, true);
         c->append(0x0A00);
         c->append(0x12345678);
         return c;
       },
       {0x42, 0x01, 0x00, 0x80, 0x00, 0x0C, 0, 0, 0x00, 0x00, 0x09, 0x34, 0x00, 0x00, 0x0A, 0x00, 0x12,
        0x34, 0x56, 0x78}},
      {"readreg without ack", [] { return new EvisionReadregCommand(0x0A00, false); },
       {0x42, 0x00, 0x00, 0x80, 0x00, 0x04, 0, 0, 0x00, 0x00, 0x0A, 0x00}},
      {"writereg two pairs",
       [] {
         // The constructor gives the first pair (0x0A00, 2) and append adds the second; two pairs
         // make 0x10 = 16 payload bytes. 0xC0000000 | 1500 is sent as C0 00 05 DC.
         auto* c = new EvisionWriteregCommand(0x0A00, 2);
         c->append(0x0D04, static_cast<int>(0xC0000000u | 1500));
         return c;
       },
       {0x42, 0x01, 0x00, 0x82, 0x00, 0x10, 0, 0, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
        0x00, 0x0D, 0x04, 0xC0, 0x00, 0x05, 0xDC}},
      {"readmem 516 bytes at 0x200", [] { return new EvisionReadmemCommand(0x200, 516); },
       {0x42, 0x01, 0x00, 0x84, 0x00, 0x08, 0, 0, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x04}},
      {"writemem words without ack", [&] { return new EvisionWritememCommand(0xA02C, words, 3, false); },
       {0x42, 0x00, 0x00, 0x86, 0x00, 0x10, 0, 0, 0x00, 0x00, 0xA0, 0x2C, 0x01, 0x02, 0x03, 0x04, 0x0A,
        0x0B, 0x0C, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"writemem one value, appended",
       [] {
         // The address plus two values give a payload length of 0x0C.
         auto* c = new EvisionWritememCommand(0x10, 7);
         c->append(8);
         return c;
       },
       {0x42, 0x01, 0x00, 0x86, 0x00, 0x0C, 0, 0, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 7, 0, 0, 0, 8}},
      {"packetresend", [] { return new EvisionPacketresendCommand(0, 0x1234, 3, 9); },
       {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0, 0, 0x00, 0x00, 0x12, 0x34, 0, 0, 0, 3, 0, 0, 0, 9}},
      {"packetresend last below first", [] { return new EvisionPacketresendCommand(1, 7, 10, 5); },
       {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0, 0, 0x00, 0x01, 0x00, 0x07, 0, 0, 0, 10, 0, 0, 0, 10}},
      {"packetresend open gap", [] { return new EvisionPacketresendCommand(0, -1, 5, 0xFFFFFF); },
       {0x42, 0x00, 0x00, 0x40, 0x00, 0x0C, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 5, 0, 0xFF, 0xFF,
        0xFF}},
  };
  for (Case& c : cases) {
    EvisionCommand* cmd = c.make();
    Bytes got = build(*cmd);
    EXPECT_EQ(got.size(), c.want.size()) << c.name;
    // The golden comparison runs only when the sizes agree, so a length mismatch is reported once.
    if (got.size() == c.want.size()) expectGolden(got, c.want, cmd->getSequenceId(), c.name);
    // Id 0 is never drawn.
    EXPECT_NE(cmd->getSequenceId(), 0) << c.name;
    // Each factory returns a new object, so the loop owns it and deletes it.
    delete cmd;
  }

  // ForceIP: 64 bytes, MAC reversed, addresses at 28, 44, 60.
  EvisionForceIPCommand force(mac, "169.254.1.20", "255.255.0.0", "169.254.0.1");
  Bytes f = build(force);
  ASSERT_EQ(f.size(), 64u);
  Bytes want(64, 0);
  // The length 0x38 = 56 is the 64-byte command minus its 8-byte header.
  const unsigned char head[] = {0x42, 0x01, 0x00, 0x04, 0x00, 0x38};
  std::memcpy(want.data(), head, sizeof head);
  const unsigned char rev[] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
  std::memcpy(&want[10], rev, 6);
  const unsigned char ip[] = {169, 254, 1, 20}, mask[] = {255, 255, 0, 0}, gw[] = {169, 254, 0, 1};
  std::memcpy(&want[28], ip, 4);
  std::memcpy(&want[44], mask, 4);
  // All other bytes of want stay zero, so a stray byte anywhere in the 64 fails the test. Bytes
  // 6-7 are filled in by expectGolden.
  std::memcpy(&want[60], gw, 4);
  expectGolden(f, want, force.getSequenceId(), "forceip");

  // Actions take their id from the caller.
  EvisionActionCommand action(0x0102, 0x11223344, 1, 0xFFFFFFFF, 0x01);
  // Compared directly, without expectGolden, because the caller's id 0x0102 must appear unchanged
  // at bytes 6-7. Device key, group key and group mask follow.
  EXPECT_EQ(hex(build(action)), hex({0x42, 0x01, 0x01, 0x00, 0x00, 0x0C, 0x01, 0x02, 0x11, 0x22, 0x33,
                                     0x44, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(action.getSequenceId(), 0x0102);
  // Code 0xE0 with id 7 and four words (1, 2, 3, 4) gives a payload length of 0x10. In both action
  // rows the last argument shows up as the flag byte.
  EvisionOstrelActionCommand maker(7, 1, 2, 3, 4, 0x00);
  EXPECT_EQ(hex(build(maker)), hex({0x42, 0x00, 0x00, 0xE0, 0x00, 0x10, 0x00, 0x07, 0, 0, 0, 1, 0, 0, 0,
                                    2, 0, 0, 0, 3, 0, 0, 0, 4}));
}

TEST(GvcpCommands, EachBuildDrawsANewId) {
  EvisionDiscoveryCommand d(true);
  Bytes a = build(d);
  unsigned short first = d.getSequenceId();
  Bytes b = build(d);
  unsigned short second = d.getSequenceId();
  // The id counter skips 0 on wrap: a first id of 0xFFFF is followed by 1, any other by first + 1.
  EXPECT_EQ(static_cast<unsigned short>(first + 1 == 0 ? 1 : first + 1), second);
  // The built bytes carry the same id big-endian at bytes 6-7.
  EXPECT_EQ((a[6] << 8) | a[7], first);
  EXPECT_EQ((b[6] << 8) | b[7], second);
}

TEST(GvcpCommands, SizesOfRegisterSets) {
  EvisionWriteregCommand w(0, 0);
  // 73 pairs (one from the constructor, 72 appended) give 8 + 73 × 8 = 592 bytes.
  for (int i = 1; i < 73; ++i) w.append(4 * i, i);
  EXPECT_EQ(w.getNumSendBytes(), 592);
  EvisionReadregCommand r(0, true);
  // 147 addresses give 8 + 147 × 4 = 596 bytes.
  for (int i = 1; i < 147; ++i) r.append(4 * i);
  EXPECT_EQ(r.getNumSendBytes(), 596);
}

// --- acknowledges ------------------------------------------------------------

namespace {
Bytes ack(uint16_t status, uint16_t answer, uint16_t id, const Bytes& payload, int lengthField = -1) {
  // Sized once and filled (growing an 8-byte vector by insert trips a false
  // -Warray-bounds of GCC 12 in optimised builds).
  Bytes b(8 + payload.size());
  // lengthField lets a case state a payload length that differs from the bytes actually appended;
  // -1 means the true size. Example: ack(0, 0x81, 5, four bytes) starts 00 00 00 81 00 04 00 05.
  size_t len = lengthField < 0 ? payload.size() : static_cast<size_t>(lengthField);
  const unsigned char head[8] = {static_cast<unsigned char>(status >> 8), static_cast<unsigned char>(status),
                                 static_cast<unsigned char>(answer >> 8), static_cast<unsigned char>(answer),
                                 static_cast<unsigned char>(len >> 8),    static_cast<unsigned char>(len),
                                 static_cast<unsigned char>(id >> 8),     static_cast<unsigned char>(id)};
  std::copy(head, head + 8, b.begin());
  std::copy(payload.begin(), payload.end(), b.begin() + 8);
  return b;
}
// The parsers take the datagram size as int.
int n(const Bytes& b) { return static_cast<int>(b.size()); }
}  // namespace

TEST(GvcpAcks, Readreg) {
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    int values;
  } cases[] = {
      {"two values", ack(0, 0x81, 5, {0, 0, 0, 1, 0x80, 0, 0, 2}), EVLIB_OK, 2},
      {"status 0x8000 is success", ack(0x8000, 0x81, 5, {0, 0, 0, 1}), EVLIB_OK, 1},
      {"empty payload", ack(0, 0x81, 5, {}), EVLIB_OK, 0},
      {"short", {0, 0, 0, 0x81, 0, 0, 0}, EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"empty", {}, EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"device status", ack(0x8006, 0x81, 5, {0, 0, 0, 1}), GEV_STATUS_ACCESS_DENIED, 0},
      {"wrong answer", ack(0, 0x83, 5, {0, 0, 0, 1}), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"payload not multiple of 4", ack(0, 0x81, 5, {0, 0, 0, 1, 2}), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"length field claims more", ack(0, 0x81, 5, {0, 0, 0, 1}, 8), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"length field claims less", ack(0, 0x81, 5, {0, 0, 0, 1, 0, 0, 0, 2}, 4),
       EVLIB_ERROR_UNEXPECTED_PACKET, 0},
  };
  // A readreg acknowledge is accepted only with answer 0x81, a payload that is a multiple of 4,
  // and a length field equal to the bytes after the header. Status 0x8000 counts as success. Every
  // rejected datagram reports zero values.
  for (Case& c : cases) {
    EvisionReadregAcknowledge a(c.bytes.data(), n(c.bytes));
    EXPECT_EQ(a.getStatus(), c.status) << c.name;
    EXPECT_EQ(a.getValueCount(), c.values) << c.name;
    int v = 0;
    // Index c.values is one past the last value, so valid indexes run from 0 to count - 1.
    EXPECT_EQ(a.getRegisterVal(c.values, &v), EVLIB_ERROR_WRONG_ARGUMENT) << c.name;
  }
  Bytes two = ack(0, 0x81, 5, {0, 0, 0, 1, 0x80, 0, 0, 2});
  EvisionReadregAcknowledge a(two.data(), n(two));
  int v = 0;
  EXPECT_EQ(a.getRegisterVal(1, &v), EVLIB_OK);
  // A value with the top bit set comes back through int unchanged in its bits.
  EXPECT_EQ(static_cast<unsigned int>(v), 0x80000002u);
  int vals[4] = {};
  int count = 1;
  // count goes in as the capacity and comes back as the number written: capacity 1 gives 1,
  // capacity 4 gives the 2 that exist.
  EXPECT_EQ(a.getRegisterVal(vals, &count), EVLIB_OK);
  EXPECT_EQ(count, 1);
  count = 4;
  a.getRegisterVal(vals, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(a.getRegisterVal(-1, &v), EVLIB_ERROR_WRONG_ARGUMENT);
}

TEST(GvcpAcks, WriteregAndWritemem) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool mem;
    int status;
  } cases[] = {
      {"writereg ok", ack(0, 0x83, 9, {0, 1, 0, 0}), false, EVLIB_OK},
      {"writemem ok", ack(0, 0x87, 9, {0, 0, 0, 0}), true, EVLIB_OK},
      {"status before answer", ack(0x8006, 0x81, 9, {0, 0, 0, 0}), false, GEV_STATUS_ACCESS_DENIED},
      {"wrong answer", ack(0, 0x81, 9, {0, 0, 0, 0}), false, EVLIB_ERROR_UNEXPECTED_PACKET},
      {"writemem answer on writereg", ack(0, 0x87, 9, {0, 0, 0, 0}), false, EVLIB_ERROR_UNEXPECTED_PACKET},
      {"11 bytes", ack(0, 0x83, 9, {0, 1, 0}), false, EVLIB_ERROR_UNEXPECTED_PACKET},
      {"13 bytes", ack(0, 0x83, 9, {0, 1, 0, 0, 0}), false, EVLIB_ERROR_UNEXPECTED_PACKET},
      {"payload length 8", ack(0, 0x83, 9, {0, 1, 0, 0}, 8), false, EVLIB_ERROR_UNEXPECTED_PACKET},
  };
  // Write acknowledges need exactly 4 payload bytes (11- and 13-byte datagrams fail) and the
  // answer code of their own kind: 0x83 for writereg, 0x87 for writemem. A device status wins over
  // a wrong answer code.
  for (Case& c : cases) {
    int status = c.mem ? EvisionWritememAcknowledge(c.bytes.data(), n(c.bytes)).getStatus()
                       : EvisionWriteregAcknowledge(c.bytes.data(), n(c.bytes)).getStatus();
    EXPECT_EQ(status, c.status) << c.name;
  }
  Bytes ok = ack(0, 0x83, 9, {0x01, 0x02, 0, 0});
  EvisionWriteregAcknowledge w(ok.data(), n(ok));
  // The index is read from the first two payload bytes, 01 02.
  EXPECT_EQ(w.getIndex(), 0x0102);
  EXPECT_EQ(w.getPayloadLength(), 4);
}

TEST(GvcpAcks, Readmem) {
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    int words;
  } cases[] = {
      {"two words", ack(0, 0x85, 1, {0, 0, 2, 0, 'a', 'b', 'c', 'd', 1, 2, 3, 4}), EVLIB_OK, 2},
      {"address only", ack(0, 0x85, 1, {0, 0, 2, 0}), EVLIB_OK, 0},
      {"nothing", ack(0, 0x85, 1, {}), EVLIB_OK, 0},
      {"short", {0, 0, 0, 0x85}, EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"device status", ack(0x8003, 0x85, 1, {}), GEV_STATUS_INVALID_ADDRESS, 0},
      {"wrong answer", ack(0, 0x81, 1, {0, 0, 2, 0}), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"length mismatch", ack(0, 0x85, 1, {0, 0, 2, 0, 1, 2, 3, 4}, 12), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
      {"odd data", ack(0, 0x85, 1, {0, 0, 2, 0, 1, 2}), EVLIB_ERROR_UNEXPECTED_PACKET, 0},
  };
  // The readmem payload is a 4-byte address plus data in whole words, so "two words" has 12
  // payload bytes. An address alone or an empty payload is accepted with zero words.
  for (Case& c : cases) {
    EvisionReadmemAcknowledge a(c.bytes.data(), n(c.bytes));
    EXPECT_EQ(a.getStatus(), c.status) << c.name;
    EXPECT_EQ(a.getWordCount(), c.words) << c.name;
    int address = -1, words[4] = {}, count = 4;
    int r = a.getMemoryVals(&address, words, &count);
    // With no words, getMemoryVals reports VALUE_NOT_FOUND and sets count to 0 rather than leaving
    // it at the capacity.
    if (c.words == 0) {
      EXPECT_EQ(r, EVLIB_ERROR_VALUE_NOT_FOUND) << c.name;
      EXPECT_EQ(count, 0) << c.name;
    } else {
      EXPECT_EQ(r, EVLIB_OK);
      EXPECT_EQ(count, c.words);
      EXPECT_EQ(address, 0x200);
      // The bytes 'a' 'b' 'c' 'd' are read big-endian, giving 0x61626364.
      EXPECT_EQ(static_cast<unsigned int>(words[0]), 0x61626364u);
    }
  }
}

TEST(GvcpAcks, ForceIP) {
  Bytes ok = ack(0, 0x05, 3, {});
  EXPECT_EQ(EvisionForceIPAcknowledge(ok.data(), n(ok)).getStatus(), EVLIB_OK);
  // The length field claims 4 payload bytes where none follow.
  Bytes bad = ack(0, 0x05, 3, {}, 4);
  EXPECT_EQ(EvisionForceIPAcknowledge(bad.data(), n(bad)).getStatus(), EVLIB_ERROR_UNEXPECTED_PACKET);
  Bytes denied = ack(0x8006, 0x05, 3, {});
  EXPECT_EQ(EvisionForceIPAcknowledge(denied.data(), n(denied)).getStatus(), GEV_STATUS_ACCESS_DENIED);
}

namespace {
Bytes discoveryAck(size_t size, uint16_t major, uint16_t answer = 0x0003, uint16_t status = 0) {
  // The vector is first made at least 12 bytes long so the header writes fit, then resized to the
  // requested size; size 0 ends empty.
  Bytes b(size < 12 ? 12 : size, 0);
  b[0] = static_cast<unsigned char>(status >> 8);
  b[1] = static_cast<unsigned char>(status);
  b[2] = static_cast<unsigned char>(answer >> 8);
  b[3] = static_cast<unsigned char>(answer);
  // The length field is 0x00F8 = 248, the payload of a 256-byte datagram.
  b[5] = 0xF8;
  if (size > 9) {
    b[8] = static_cast<unsigned char>(major >> 8);
    b[9] = static_cast<unsigned char>(major);
  }
  b.resize(size);
  return b;
}
// Copies the characters without a terminating zero; the surrounding zeros from discoveryAck end
// shorter strings.
void put(Bytes& b, size_t off, const std::string& s) { std::memcpy(&b[off], s.data(), s.size()); }
}  // namespace

TEST(GvcpAcks, DiscoveryLayouts) {
  struct Case {
    const char* name;
    size_t size;
    uint16_t major;
    int status;
    bool full;
  } cases[] = {
      {"256 bytes, version 2", 256, 2, EVLIB_OK, true},
      {"300 bytes, version 1", 300, 1, EVLIB_OK, true},
      {"256 bytes, version 0", 256, 0, EVLIB_OK, false},
      {"248 bytes, version 1", 248, 1, EVLIB_OK, false},
      {"212 bytes", 212, 1, EVLIB_OK, false},
      {"211 bytes", 211, 1, EVLIB_ERROR_UNEXPECTED_PACKET, false},
      {"empty", 0, 0, EVLIB_ERROR_UNEXPECTED_PACKET, false},
  };
  // In these cases 212 bytes is the smallest accepted size. The full form appears only with at
  // least 256 bytes and major version 1 or more: 248 bytes with version 1, and version 0 at 256
  // bytes, both give the short form.
  for (const Case& c : cases) {
    Bytes b = discoveryAck(c.size, c.major);
    // An empty datagram is passed as nullptr with size 0.
    EvisionDiscoveryAcknowledge a(b.empty() ? nullptr : b.data(), n(b));
    EXPECT_EQ(a.getPackageStat(), c.status) << c.name;
    if (c.status == EVLIB_OK) {
      EXPECT_EQ(a.isFullForm(), c.full) << c.name;
    }
  }
  // Here the wrong answer code is reported even though a device status is set. Getters on such a
  // packet return ACK_NOT_INITIALIZED.
  Bytes wrong = discoveryAck(256, 2, 0x0081, 0x8006);
  EvisionDiscoveryAcknowledge w(wrong.data(), n(wrong));
  EXPECT_EQ(w.getPackageStat(), EVLIB_ERROR_UNEXPECTED_PACKET);
  char* text = nullptr;
  EXPECT_EQ(w.GetModelName(&text), EVLIB_ERROR_ACK_NOT_INITIALIZED);
  Bytes denied = discoveryAck(256, 2, 0x0003, 0x8006);
  EXPECT_EQ(EvisionDiscoveryAcknowledge(denied.data(), n(denied)).getPackageStat(), GEV_STATUS_ACCESS_DENIED);
}

TEST(GvcpAcks, DiscoveryFullFormFields) {
  Bytes b = discoveryAck(256, 2);
  // Byte 11 is the low byte of the minor version, read back as 1 below.
  b[11] = 1;
  const unsigned char mac[6] = {0x02, 0xE7, 0xCA, 0x00, 0x00, 0x07};
  std::memcpy(&b[18], mac, 6);
  const unsigned char mask[] = {255, 255, 255, 0}, gw[] = {169, 254, 1, 1};
  std::memcpy(&b[60], mask, 4);
  std::memcpy(&b[76], gw, 4);
  put(b, 80, "Korva Devices");
  put(b, 112, std::string(32, 'M'));  // fills its field: no terminating zero
  put(b, 144, "1.0");
  put(b, 176, std::string(48, 'I'));
  put(b, 224, std::string(16, 'S'));
  // Fields sit at 80, 112, 144, 176, 224 and 240 with widths 32, 32, 32, 48, 16 and 16. The
  // full-width fields prove the getters return a terminated copy.
  put(b, 240, std::string(16, 'U'));  // last field, ends at the datagram's end
  EvisionDiscoveryAcknowledge a(b.data(), n(b));
  ASSERT_EQ(a.getPackageStat(), EVLIB_OK);
  char* t = nullptr;
  a.GetManufacturer(&t);
  EXPECT_STREQ(t, "Korva Devices");
  a.GetModelName(&t);
  EXPECT_EQ(std::string(t), std::string(32, 'M'));
  // GetName returns the model name.
  a.GetName(&t);
  EXPECT_EQ(std::string(t), std::string(32, 'M'));
  a.GetDeviceVersion(&t);
  EXPECT_STREQ(t, "1.0");
  a.GetManufacturerSpecInfo(&t);
  EXPECT_EQ(std::string(t), std::string(48, 'I'));
  a.GetSerialNumber(&t);
  EXPECT_EQ(std::string(t), std::string(16, 'S'));
  a.GetUserDefName(&t);
  EXPECT_EQ(std::string(t), std::string(16, 'U'));
  unsigned char got[6];
  // Given a byte array, GetMacAddress fills six raw bytes. Given a char** it returns an allocated
  // lowercase colon string, freed with std::free.
  EXPECT_EQ(a.GetMacAddress(got), EVLIB_OK);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
  char* mt = nullptr;
  a.GetMacAddress(&mt);
  EXPECT_STREQ(mt, "02:e7:ca:00:00:07");
  std::free(mt);
  unsigned short major = 0, minor = 0;
  a.getSpecVersion(&major, &minor);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(a.getSubnetMask(), 0xFFFFFF00u);
  EXPECT_EQ(a.getGateway(), 0xA9FE0101u);
  EvisionDiscoveryAcknowledge same(b.data(), n(b));
  EXPECT_TRUE(a.equals(&same));
  // Byte 23 is the last MAC byte, so changing it alone makes equals false.
  b[23] = 8;
  EvisionDiscoveryAcknowledge other(b.data(), n(b));
  EXPECT_FALSE(a.equals(&other));
}

TEST(GvcpAcks, DiscoveryShortForm) {
  // The layout older devices (and Debian's fake camera) send: version 0.
  Bytes b = discoveryAck(256, 0);
  const unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(&b[16], mac, 6);
  put(b, 44, "Maker");
  put(b, 76, "Model");
  put(b, 188, std::string(16, 'S'));
  put(b, 204, std::string(16, 'U'));
  EvisionDiscoveryAcknowledge a(b.data(), n(b));
  ASSERT_EQ(a.getPackageStat(), EVLIB_OK);
  EXPECT_FALSE(a.isFullForm());
  char* t = nullptr;
  a.GetManufacturer(&t);
  EXPECT_STREQ(t, "Maker");
  a.GetModelName(&t);
  EXPECT_STREQ(t, "Model");
  a.GetSerialNumber(&t);
  EXPECT_EQ(std::string(t), std::string(16, 'S'));
  a.GetUserDefName(&t);
  EXPECT_EQ(std::string(t), std::string(16, 'U'));
  unsigned char got[6];
  a.getMac(got);
  EXPECT_EQ(std::memcmp(got, mac, 6), 0);
  EXPECT_EQ(a.getSubnetMask(), 0u);

  // 215 bytes: copied as far as it reaches, the user name field is zero.
  Bytes cut = discoveryAck(215, 0);
  // 204 + 11 = 215, so the name runs to the last byte and the getter still returns it terminated.
  put(cut, 204, "ABCDEFGHIJK");
  EvisionDiscoveryAcknowledge c(cut.data(), n(cut));
  ASSERT_EQ(c.getPackageStat(), EVLIB_OK);
  c.GetUserDefName(&t);
  EXPECT_STREQ(t, "ABCDEFGHIJK");
}

TEST(RawSocketHeader, EightBytesBeforeTheData) {
  unsigned char h[8];
  RawSocket::buildUdpHeader(h, 50000, 8);
  // Source port 50000 = 0xC350, destination 0x0F74 = 3956, length 16 = 8 header + 8 data, checksum
  // 0.
  const unsigned char want[8] = {0xC3, 0x50, 0x0F, 0x74, 0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(h, want, 8), 0);
}
