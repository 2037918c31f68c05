// Register-backed values over a FakePort: byte order, sign, bit fields,
// floats, texts, implicit maxima, cache modes, address links and refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/genicam/NodeGraph.h"

namespace {

using Bytes = std::vector<unsigned char>;

TEST(NodeRegister, IntRegByteOrderAndSign) {
  struct Row {
    const char* name;
    Bytes device;
    bool bigEndian, isSigned;
    long value;
  };
  // Worked rows: FE FF little-endian is 0xFFFE, so -2 signed or 65534 unsigned; 01 02 is 258
  // big-endian and 513 little-endian; the 3-byte 00 00 80 has its top bit set and extends to
  // -8388608; an 8-byte value already fills all 64 bits.
  const Row rows[] = {
      {"2-byte signed", {0xFE, 0xFF}, false, true, -2},
      {"2-byte unsigned", {0xFE, 0xFF}, false, false, 65534},
      {"big-endian", {0x01, 0x02}, true, false, 258},
      {"little-endian", {0x01, 0x02}, false, false, 513},
      {"3-byte signed", {0x00, 0x00, 0x80}, false, true, -8388608},
      {"1-byte signed positive", {0x7F}, false, true, 127},
      {"8-byte never extended", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, false, true, INT64_MAX},
      {"4-byte big-endian signed", {0xFF, 0xFF, 0xFF, 0xFE}, true, true, -2},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.reg("R", "IntReg", 0x100, static_cast<long>(r.device.size()));
    n->mBigEndian = r.bigEndian;
    n->mSigned = r.isSigned;
    g.port.poke(0x100, r.device);
    long v = 0;
    ASSERT_EQ(n->getValueInt(&v), nullptr) << r.name;
    EXPECT_EQ(v, r.value) << r.name;
    // Writing the value back gives the same device bytes.
    ASSERT_EQ(n->setValueInt(v), nullptr) << r.name;
    EXPECT_EQ(g.port.peek(0x100, r.device.size()), r.device) << r.name;
  }
}

TEST(NodeRegister, MaskedIntRegFields) {
  struct Row {
    const char* name;
    Bytes device;
    bool bigEndian, isSigned;
    long lsb, msb, value, maximum;
  };
  // Big-endian fields number bit 0 as the most significant, so bits 24..31 of 11 22 33 44 are the
  // last byte 0x44 and bits 0..7 the first, 0x11. Little-endian bits 4..7 of 0xA5 are 0xA = 10.
  // The signed 3-bit field 110 reads -2, yet its maximum is 7, 2^3 - 1.
  const Row rows[] = {
      {"little-endian nibble", {0xA5, 0, 0, 0}, false, false, 4, 7, 10, 15},
      {"big-endian low byte", {0x11, 0x22, 0x33, 0x44}, true, false, 31, 24, 0x44, 255},
      {"big-endian high byte", {0x11, 0x22, 0x33, 0x44}, true, false, 7, 0, 0x11, 255},
      {"signed 3-bit field", {0x06}, false, true, 0, 2, -2, 7},
      {"one bit", {0x04}, false, false, 2, 2, 1, 1},
      {"bit 63 comes out sign-extended", {0, 0, 0, 0, 0, 0, 0, 0xF0}, false, false, 60, 63, -1, 15},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.reg("M", "MaskedIntReg", 0x200, static_cast<long>(r.device.size()));
    n->mBigEndian = r.bigEndian;
    n->mSigned = r.isSigned;
    // LSB and MSB are given in the register's own bit order: LSB at most MSB little-endian, LSB at
    // least MSB big-endian, as the refused geometries show.
    n->setLSB(r.lsb);
    n->setMSB(r.msb);
    g.port.poke(0x200, r.device);
    long v = 0;
    ASSERT_EQ(n->getValueInt(&v), nullptr) << r.name;
    EXPECT_EQ(v, r.value) << r.name;
    ASSERT_EQ(n->getMaxInt(&v), nullptr) << r.name;
    EXPECT_EQ(v, r.maximum) << r.name;
  }
}

TEST(NodeRegister, MaskedIntRegWriteIsReadModifyWrite) {
  NodeGraph g;
  CGenicamNode* n = g.reg("M", "MaskedIntReg", 0x200, 4);
  n->setLSB(4);
  n->setMSB(7);
  g.port.poke(0x200, {0xA5, 0, 0, 0});
  // Field 4..7 set to 3 over A5 keeps the low nibble 5 and gives 0x35, costing one read of the
  // register and one write.
  ASSERT_EQ(n->setValueInt(3), nullptr);
  EXPECT_EQ(g.port.peek(0x200, 4), (Bytes{0x35, 0, 0, 0}));
  EXPECT_EQ(g.port.reads(), 1u);
  EXPECT_EQ(g.port.writes(), 1u);

  g.port.clear();
  // With reads failing, the read-modify-write stops before writing and traces the failed get; the
  // 5 lands in mCurInt but the cache is not marked valid.
  g.port.failReads = true;
  EXPECT_EQ(n->setValueInt(5), eCamAccessError);
  EXPECT_EQ(g.port.writes(), 0u);
  EXPECT_TRUE(g.port.traced(1, "Node[M]::get failed."));
  EXPECT_EQ(n->mCurInt, 5);
  EXPECT_FALSE(n->mCacheValid);
}

// Register geometry from a faulty description is refused before any byte
// moves or any shift leaves 0-63.
TEST(NodeRegister, BadGeometryRefused) {
  struct Row {
    const char* name;
    const char* type;
    long length, lsb, msb;
    bool bigEndian;
  };
  // An MSB of 32 on a 4-byte register is one past its last bit, 31; a 2-byte register's bits run
  // 0..15, so LSB 16 is out; 65537 is one byte above 64 KiB.
  const Row rows[] = {
      {"IntReg length 0", "IntReg", 0, 0, 0, false},
      {"IntReg length 9", "IntReg", 9, 0, 0, false},
      {"IntReg negative length", "IntReg", -4, 0, 0, false},
      {"FloatReg length 16", "FloatReg", 16, 0, 0, false},
      {"MaskedIntReg length 12", "MaskedIntReg", 12, 0, 3, false},
      {"MaskedIntReg LSB above MSB little-endian", "MaskedIntReg", 4, 5, 3, false},
      {"MaskedIntReg MSB above LSB big-endian", "MaskedIntReg", 4, 3, 5, true},
      {"MaskedIntReg MSB past the register", "MaskedIntReg", 4, 0, 32, false},
      {"MaskedIntReg LSB past the register big-endian", "MaskedIntReg", 2, 16, 0, true},
      {"MaskedIntReg negative bit", "MaskedIntReg", 4, -1, 3, false},
      {"MaskedIntReg huge bit", "MaskedIntReg", 8, 0, 1L << 40, false},
      {"StringReg length 0", "StringReg", 0, 0, 0, false},
      {"StringReg above 64 KiB", "StringReg", 65537, 0, 0, false},
  };
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.reg("R", r.type, 0, r.length);
    n->setLSB(r.lsb);
    n->setMSB(r.msb);
    n->mBigEndian = r.bigEndian;
    long v = 0;
    double d = 0;
    std::string s;
    // The interface from the type picks the accessors; for integers the implicit maximum, which
    // comes from the geometry, is refused too.
    if (n->mInterface == "IInteger") {
      EXPECT_EQ(n->getValueInt(&v), eParserError) << r.name;
      EXPECT_EQ(n->setValueInt(0), eParserError) << r.name;
      EXPECT_EQ(n->getMaxInt(&v), eParserError) << r.name;
    } else if (n->mInterface == "IFloat") {
      EXPECT_EQ(n->getValueDouble(&d), eParserError) << r.name;
      EXPECT_EQ(n->setValueDouble(0), eParserError) << r.name;
    } else {
      EXPECT_EQ(n->getValueString(&s), eParserError) << r.name;
      EXPECT_EQ(n->setValueString("x"), eParserError) << r.name;
    }
    EXPECT_TRUE(g.port.transfers.empty()) << r.name;
  }
}

TEST(NodeRegister, ImplicitMaxima) {
  struct Row {
    long length;
    bool isSigned;
    long maximum;
  };
  // The unsigned maximum is 2^(8*length)-1 and the signed one 2^(8*length-1)-1: 2 bytes give
  // 65535, 1 signed byte 127. An 8-byte unsigned register also gives INT64_MAX, the largest value
  // a long holds here.
  const Row rows[] = {{2, false, 65535}, {4, true, 2147483647}, {4, false, 4294967295L},
                      {8, true, INT64_MAX}, {8, false, INT64_MAX}, {1, true, 127}};
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.reg("R", "IntReg", 0, r.length);
    n->mSigned = r.isSigned;
    long v = 0;
    ASSERT_EQ(n->getMaxInt(&v), nullptr);
    EXPECT_EQ(v, r.maximum) << r.length << (r.isSigned ? " signed" : " unsigned");
  }
}

TEST(NodeRegister, FloatRegisters) {
  NodeGraph g;
  CGenicamNode* f = g.reg("F", "FloatReg", 0x10, 4);
  float one5 = 1.5f;
  // The device bytes are the host's own float representation of 1.5.
  std::memcpy(&g.port.mem[0x10], &one5, 4);
  double d = 0;
  ASSERT_EQ(f->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 1.5);

  f->setCachable("WriteThrough");
  ASSERT_EQ(f->setValueDouble(0.1), nullptr);
  float written = 0;
  std::memcpy(&written, &g.port.mem[0x10], 4);
  // The device holds the float 0.1f, which differs from the double 0.1 that the next read returns
  // without touching the port.
  EXPECT_EQ(written, 0.1f);
  size_t before = g.port.reads();
  ASSERT_EQ(f->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, 0.1);  // the cache holds the double that was passed
  EXPECT_EQ(g.port.reads(), before);

  CGenicamNode* big = g.reg("D", "FloatReg", 0x20, 8);
  big->setEndianess("BigEndian");
  ASSERT_EQ(big->setValueDouble(-2.25), nullptr);
  // -2.25 is -1.125 * 2^1: sign 1, biased exponent 1024 and mantissa .001 in binary give the
  // leading bits 1100 0000 0000 0010, bytes C0 02.
  EXPECT_EQ(g.port.peek(0x20, 2), (Bytes{0xC0, 0x02}));  // sign/exponent byte first
  // Dropping the cache makes the next read decode those device bytes.
  big->invalidateCache();
  ASSERT_EQ(big->getValueDouble(&d), nullptr);
  EXPECT_EQ(d, -2.25);
}

TEST(NodeRegister, StringRegisters) {
  struct ReadRow {
    const char* name;
    Bytes device;
    std::string text;
  };
  // A read stops at the first zero byte; a register full of text yields all 8 characters with no
  // terminator needed.
  const ReadRow reads[] = {
      {"terminated", {'a', 'b', 0, 0, 0, 0, 0, 0}, "ab"},
      {"full", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "abcdefgh"},
  };
  for (const ReadRow& r : reads) {
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x40, 8);
    g.port.poke(0x40, r.device);
    std::string text;
    ASSERT_EQ(s->getValueString(&text), nullptr) << r.name;
    EXPECT_EQ(text, r.text) << r.name;
  }
  struct WriteRow {
    const char* name;
    std::string text;
    Bytes device;
  };
  // The 9th byte, 0xEE, lies past the 8-byte register and must survive: long text is cut to 8
  // bytes, short text padded with zeros to 8.
  const WriteRow writes[] = {
      {"long text cut", "0123456789", {'0', '1', '2', '3', '4', '5', '6', '7', 0xEE}},
      {"short text padded", "abc", {'a', 'b', 'c', 0, 0, 0, 0, 0, 0xEE}},
  };
  for (const WriteRow& r : writes) {
    NodeGraph g;
    CGenicamNode* s = g.reg("S", "StringReg", 0x40, 8);
    g.port.poke(0x40, Bytes(9, 0xEE));
    ASSERT_EQ(s->setValueString(r.text), nullptr) << r.name;
    EXPECT_EQ(g.port.peek(0x40, 9), r.device) << r.name;
  }
}

TEST(NodeRegister, CacheModesReadReadWriteRead) {
  struct Row {
    const char* mode;
    size_t reads, writes;
  };
  // Each row reads, reads, writes 7 and reads. NoCache reads the device all three times;
  // WriteAround serves the second read from cache and reads again after the write; WriteThrough
  // keeps the written 7, so only the first read reaches the device; an unknown mode counts like
  // WriteAround.
  const Row rows[] = {{"NoCache", 3, 1}, {"WriteAround", 2, 1}, {"WriteThrough", 1, 1}, {"Other", 2, 1}};
  for (const Row& r : rows) {
    NodeGraph g;
    CGenicamNode* n = g.reg("R", "IntReg", 0x80, 4);
    n->setCachable(r.mode);
    long v = 0;
    n->getValueInt(&v);
    n->getValueInt(&v);
    n->setValueInt(7);
    ASSERT_EQ(n->getValueInt(&v), nullptr) << r.mode;
    EXPECT_EQ(v, 7) << r.mode;
    EXPECT_EQ(g.port.reads(), r.reads) << r.mode;
    EXPECT_EQ(g.port.writes(), r.writes) << r.mode;
  }
}

TEST(NodeRegister, WriteThroughBigEndianCachesValueNotBytes) {
  NodeGraph g;
  CGenicamNode* n = g.reg("R", "IntReg", 0x80, 2);
  n->setEndianess("BigEndian");
  n->setCachable("WriteThrough");
  // 258 goes out as 01 02 big-endian, and the read after it comes from the cached value with no
  // port read, giving 258 back.
  ASSERT_EQ(n->setValueInt(258), nullptr);
  EXPECT_EQ(g.port.peek(0x80, 2), (Bytes{0x01, 0x02}));
  long v = 0;
  ASSERT_EQ(n->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 258);
  EXPECT_EQ(g.port.reads(), 0u);
}

TEST(NodeRegister, AddressLinkAndPortFailures) {
  NodeGraph g;
  CGenicamNode* n = g.reg("R", "IntReg", 0x20, 4);
  n->setAddressNode("Off", g.integer("Off", 0x100));
  long v = 0;
  ASSERT_EQ(n->getValueInt(&v), nullptr);
  ASSERT_EQ(g.port.transfers.size(), 1u);
  // The transfer address is the fixed 0x20 plus the pAddress node's 0x100.
  EXPECT_EQ(g.port.transfers[0].address, 0x120);

  // A failed address read fails the transfer instead of using the base address.
  g.port.clear();
  g["Off"]->setImposedAccessMode("WO");
  // The write-only Off refuses its read, and setValueInt answers with that eAccessMode.
  EXPECT_EQ(n->setValueInt(1), eAccessMode);
  EXPECT_TRUE(g.port.transfers.empty());

  g.port.clear();
  // An IntReg with no pPort fails read and write with eNodeNotImplemented and traces each; a pPort
  // naming an Integer is refused the same way.
  CGenicamNode* noPort = g.add("NP", "IntReg");
  noPort->setLength(4);
  EXPECT_EQ(noPort->getValueInt(&v), eNodeNotImplemented);
  EXPECT_TRUE(g.port.traced(1, "Node[NP]::Read failed. - Unsupported Interface!"));
  noPort->setPortNode("I", g.integer("I", 0));
  EXPECT_EQ(noPort->setValueInt(1), eNodeNotImplemented);
  EXPECT_TRUE(g.port.traced(1, "Node[NP]::Write failed. - Unsupported Interface!"));
  CGenicamNode* bare = g.add("Bare", "Port");
  // A Port node with a null port gives eMethodeNotSupprted instead.
  bare->addPort(nullptr);
  noPort->setPortNode("Bare", bare);
  EXPECT_EQ(noPort->getValueInt(&v), eMethodeNotSupprted);

  g.port.clear();
  // A failing device read answers eCamAccessError, traces both the Read and the getValueInt
  // failure, and leaves the cache invalid.
  g.port.failReads = true;
  CGenicamNode* r2 = g.reg("R2", "IntReg", 0, 4);
  EXPECT_EQ(r2->getValueInt(&v), eCamAccessError);
  EXPECT_TRUE(g.port.traced(1, "Node[R2]::Read failed."));
  EXPECT_TRUE(g.port.traced(1, "Node[R2]::getValueInt failed."));
  EXPECT_FALSE(r2->mCacheValid);

  unsigned char buf[4];
  CGenicamNode* i = g["I"];
  EXPECT_EQ(i->get(buf, 4), eNodeNotImplemented);
}

}  // namespace
