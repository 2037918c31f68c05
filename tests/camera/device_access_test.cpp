// Register and memory access of the camera, the register port, and the two
// text consoles (their parsers as pure functions).  No network.
#include "camera_fixture.h"
#include "host/korvahost.h"

using namespace camtest;

class DeviceAccess : public CameraTest {
 protected:
  // Counts the sent commands that are at least 8 bytes long and have 0x0082 or 0x0086 in the
  // big-endian 16-bit field at byte offset 2. Comparing the count before and after a call shows
  // whether that call put any such command on the socket.
  int writesSent() {
    int n = 0;
    for (const Bytes& c : sock->sent())
      if (c.size() >= 8 && (faketest::be16(c, 2) == 0x0082 || faketest::be16(c, 2) == 0x0086)) ++n;
    return n;
  }
};

// Without mControlAccess both write calls fail before anything is sent, yet reads still succeed.
// With it, a device status of 0x8007 yields KORVA_DEVICE_BUSY for a single write but KORVA_FAILED
// for a set, with or without concatenation.
TEST_F(DeviceAccess, RegisterWritesNeedPrivilegeAndReportBusy) {
  CGigeCamera_QKT* cam = build();
  int before = writesSent();
  EXPECT_EQ(cam->WriteRegister(0x1000, 5), KORVA_FAILED);
  int a[2] = {0x1000, 0x1004}, v[2] = {1, 2};
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 2), KORVA_FAILED);
  EXPECT_EQ(writesSent(), before);  // nothing sent without privilege
  // The read after the refused writes shows that the missing privilege blocks only writes.
  dev.regs[0x1000] = 9;
  int r = 0;
  EXPECT_EQ(cam->ReadRegister(0x1000, &r), KORVA_OK);
  EXPECT_EQ(r, 9);

  cam->mControlAccess = true;
  EXPECT_EQ(cam->WriteRegister(0x1000, 5), KORVA_OK);
  EXPECT_EQ(dev.regs[0x1000], 5u);
  // A set of zero pairs succeeds.
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 0), KORVA_OK);

  struct Row {
    const char* name;
    bool concat;
    int single, set;
  };
  const Row rows[] = {{"busy without concatenation", false, KORVA_DEVICE_BUSY, KORVA_FAILED},
                      {"busy with concatenation", true, KORVA_DEVICE_BUSY, KORVA_FAILED}};
  // The status stays set across both rows, so every write in the loop gets the same device answer.
  // It is cleared afterwards so later steps see a normal device.
  dev.status = 0x8007;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cam->mCapConcatenation = row.concat;
    EXPECT_EQ(cam->WriteRegister(0x1000, 6), row.single);
    EXPECT_EQ(cam->WriteRegisterSet(a, v, 2), row.set);
  }
  dev.status = 0;
  // r is preset to 77 so that the check below can tell a failed read left the output variable
  // unchanged.
  r = 77;
  dev.status = 0x8006;
  EXPECT_EQ(cam->ReadRegister(0x1000, &r), KORVA_FAILED);
  EXPECT_EQ(r, 77);  // untouched on failure
  dev.status = 0;
}

// With concatenation, three pairs travel in one transaction each way. Without it, each pair costs
// its own command, giving 3 for the write and 3 for the read.
TEST_F(DeviceAccess, RegisterSetsWithAndWithoutConcatenation) {
  CGigeCamera_QKT* cam = build();
  cam->mControlAccess = true;
  int a[3] = {0x1000, 0x1004, 0x1008}, v[3] = {1, 2, 3};
  struct Row {
    const char* name;
    bool concat;
    size_t commands;
  };
  const Row rows[] = {{"one transaction", true, 1}, {"one write per pair", false, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cam->mCapConcatenation = r.concat;
    size_t before = sock->sentCount();
    EXPECT_EQ(cam->WriteRegisterSet(a, v, 3), KORVA_OK);
    EXPECT_EQ(sock->sentCount() - before, r.commands);
    int got[3] = {};
    before = sock->sentCount();
    EXPECT_EQ(cam->ReadRegisterSet(a, got, 3), KORVA_OK);
    EXPECT_EQ(sock->sentCount() - before, r.commands);
    // got[2] equals 3 only if the read returns the third written value in the address order of a.
    EXPECT_EQ(got[2], 3);
  }
  // Without concatenation a failing pair stops the set.
  cam->mCapConcatenation = false;
  // With the device silent for the next 1000 commands, the first pair is sent 1 +
  // m_dfl_retransmission_count times and then abandoned. A sent count of exactly that number shows
  // the other two pairs were never tried.
  dev.silent = 1000;
  size_t before = sock->sentCount();
  EXPECT_EQ(cam->WriteRegisterSet(a, v, 3), KORVA_FAILED);
  int tries = 1 + EvLib::m_dfl_retransmission_count;
  EXPECT_EQ(sock->sentCount() - before, static_cast<size_t>(tries));
  dev.silent = 0;
  record->mControlValid = 1;
}

// Memory writes are gated by mCapWriteMem, not by mControlAccess, which stays false in this test.
TEST_F(DeviceAccess, MemoryWritesNeedTheWriteMemoryCapability) {
  CGigeCamera_QKT* cam = build();
  int w[2] = {0x11223344, 0x55667788};
  cam->mCapWriteMem = false;
  EXPECT_EQ(cam->WriteMemory(0x3000, w, 2, true), KORVA_NOT_SUPPORTED);
  cam->mCapWriteMem = true;
  EXPECT_EQ(cam->WriteMemory(0x3000, w, 2, true), KORVA_OK);  // no privilege needed
  // With the last argument true, the word 0x11223344 is stored at 0x3000 as bytes 11 22 33 44. The
  // last byte of the second word, at 0x3007, is therefore 0x88.
  EXPECT_EQ(dev.mem[0x3000], 0x11);
  EXPECT_EQ(dev.mem[0x3007], 0x88);
  int got[2] = {};
  int count = 2;
  EXPECT_EQ(cam->ReadMemory(0x3000, got, &count), KORVA_OK);
  EXPECT_EQ(got[1], 0x55667788);
  // count is in words. 134 words is the most one transfer carries, so 135 is refused.
  count = 135;
  EXPECT_EQ(cam->ReadMemory(0x3000, got, &count), KORVA_FAILED);  // beyond one transfer: nothing sent

  unsigned int words[2] = {0x11223344u, 0xA0B0C0D0u};
  // SwapString reverses the bytes of each 32-bit word in place, so 0x11223344 becomes 0x44332211.
  // A count of zero leaves the array as it was.
  EXPECT_EQ(CGigeCameraBase::SwapString(words, 2), KORVA_OK);
  EXPECT_EQ(words[0], 0x44332211u);
  EXPECT_EQ(words[1], 0xD0C0B0A0u);
  EXPECT_EQ(CGigeCameraBase::SwapString(words, 0), KORVA_OK);
  EXPECT_EQ(words[0], 0x44332211u);

  char request[129 * 4] = {}, response[16] = {};
  size_t sent = sock->sentCount();
  // A 129-word request is refused before anything is sent, as the unchanged sentCount shows.
  EXPECT_FALSE(cam->Serialize(request, 129, response, sizeof response, 0));
  EXPECT_EQ(sock->sentCount(), sent);
}

// Serialize needs the ready register at 0x80000 to be nonzero and reads its answer from memory
// starting at 0x80004.
TEST_F(DeviceAccess, MailboxExchange) {
  CGigeCamera_QKT* cam = build();
  const unsigned char answer[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (int i = 0; i < 8; ++i) dev.mem[0x80004 + static_cast<uint32_t>(i)] = answer[i];
  struct Row {
    const char* name;
    bool bigEndian;
    uint32_t ready;
    unsigned int responseBytes;
    bool ok;
    unsigned char first;  // first response byte
  };
  const Row rows[] = {
      {"big-endian device: bytes in address order", true, 1, 8, true, 0x11},
      {"little-endian device: each word reversed", false, 1, 8, true, 0x44},
      {"no answer ready", true, 0, 8, false, 0},
      {"response beyond one memory read", true, 1, 135 * 4, false, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    cam->mBigEndianDevice = r.bigEndian;
    // Each row sets both the byte-order flag and the ready register, so no row depends on the one
    // before it.
    dev.regs[0x80000] = r.ready;
    char request[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    std::vector<char> response(r.responseBytes, 0x7F);
    EXPECT_EQ(cam->Serialize(request, 2, response.data(), r.responseBytes, 0), r.ok);
    if (!r.ok) continue;
    EXPECT_EQ(static_cast<unsigned char>(response[0]), r.first);
    // With answer bytes 11 22 33 44 55 66 77 88, a big-endian device gives 0x11 and 0x55 at
    // response[0] and response[4]. A little-endian device gives 0x44 and 0x88, which is first +
    // 0x44 in both cases.
    EXPECT_EQ(static_cast<unsigned char>(response[4]), r.first + 0x44);
    // The request went to its mailbox as words.
    EXPECT_EQ(dev.mem[0x80104], 'D');
    // 'D' at 0x80104 and 'A' at 0x80107 mean the first request word is stored with its bytes
    // reversed, for both values of mBigEndianDevice.
    EXPECT_EQ(dev.mem[0x80107], 'A');
  }
}

// ---------------------------------------------------------------------------
// Register port

TEST_F(DeviceAccess, PortMovesDeviceBytesInAddressOrder) {
  CGigeCamera_QKT* cam = build();
  cam->mControlAccess = true;
  CGigeGenICamPort& port = cam->mGenICamPort;
  // Port calls return nullptr on success. Register 0x2000 holding 0x11223344 reads as bytes 11 22
  // 33 44, and writing AA BB CC DD gives 0xAABBCCDD.
  dev.regs[0x2000] = 0x11223344;
  unsigned char b4[4] = {};
  EXPECT_EQ(port.Read(b4, 0x2000, 4), nullptr);
  EXPECT_EQ(b4[0], 0x11);
  EXPECT_EQ(b4[3], 0x44);
  unsigned char w4[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  EXPECT_EQ(port.Write(w4, 0x2004, 4), nullptr);
  EXPECT_EQ(dev.regs[0x2004], 0xAABBCCDDu);

  // 1000 bytes: two memory transfers, 134 and 116 words.
  std::string pattern;
  // Byte i of the pattern is i * 7 truncated to a char, so a misplaced or swapped piece shows up
  // as a mismatch.
  for (int i = 0; i < 1000; ++i) pattern += static_cast<char>(i * 7);
  putBytes(0x4000, pattern);
  size_t before = sock->sentCount();
  std::vector<unsigned char> got(1000, 0);
  EXPECT_EQ(port.Read(got.data(), 0x4000, 1000), nullptr);
  auto sent = sock->sent();
  // 1000 bytes are 250 words, split into 134 and 116. The first read covers 536 bytes from 0x4000
  // and the second covers 464 bytes from 0x4000 + 536. Each command carries the address at offset
  // 8 and the byte count at offset 14.
  ASSERT_EQ(sent.size() - before, 2u);
  EXPECT_EQ(faketest::be32(sent[before], 8), 0x4000u);
  EXPECT_EQ(faketest::be16(sent[before], 14), 536);
  EXPECT_EQ(faketest::be32(sent[before + 1], 8), 0x4000u + 536);
  EXPECT_EQ(faketest::be16(sent[before + 1], 14), 464);
  EXPECT_EQ(std::string(got.begin(), got.end()), pattern);

  // An odd length: the caller's buffer is never overrun (ASan checks).
  std::vector<unsigned char> odd(7);
  EXPECT_EQ(port.Read(odd.data(), 0x4000, 7), nullptr);
  EXPECT_EQ(std::string(odd.begin(), odd.end()), pattern.substr(0, 7));
  std::vector<unsigned char> wodd = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(port.Write(wodd.data(), 0x5000, 7), nullptr);
  // The 7 bytes end at 0x5006, and 0x5007 stays zero.
  EXPECT_EQ(dev.mem[0x5006], 7);
  EXPECT_EQ(dev.mem[0x5007], 0);

  // Write of 1000 bytes: 134 and 116 words; without WRITEMEM it fails.
  std::vector<unsigned char> big(1000, 0x5A);
  before = sock->sentCount();
  EXPECT_EQ(port.Write(big.data(), 0x6000, 1000), nullptr);
  EXPECT_EQ(sock->sentCount() - before, 2u);
  // With mCapWriteMem off, the port returns eCamAccessError without sending anything.
  cam->mCapWriteMem = false;
  before = sock->sentCount();
  EXPECT_EQ(port.Write(big.data(), 0x6000, 1000), eCamAccessError);
  EXPECT_EQ(sock->sentCount(), before);

  // Zero and negative lengths are rejected in both directions.
  for (long length : {0L, -4L}) {
    EXPECT_EQ(port.Read(got.data(), 0x4000, length), eCamAccessError);
    EXPECT_EQ(port.Write(got.data(), 0x4000, length), eCamAccessError);
  }
  // A default-constructed port has no camera and answers eInvalidObject, whatever the length.
  CGigeGenICamPort lonely;
  EXPECT_EQ(lonely.Read(b4, 0, 4), eInvalidObject);
  EXPECT_EQ(lonely.Write(b4, 0, 100), eInvalidObject);
}

// A port read made of several pieces reports eCamAccessError if any piece is refused or answered
// short.
TEST_F(DeviceAccess, PortTransferFailsWhenAnyPieceFails) {
  CGigeCamera_QKT* cam = build();
  auto answer = sock->onSend;
  // The first piece of a read is refused by the device, the last one is
  // answered: the transfer still fails.
  faketest::FakeDevice* d = &dev;
  // The wrapper sets status 0x8003 only while answering the read command 0x0084 aimed at 0x4000,
  // which is the first of the two pieces. It then hands the command to the saved handler and
  // clears the status.
  sock->onSend = [answer, d](faketest::FakeSocket& s, const Bytes& c) {
    bool first = c.size() >= 12 && faketest::be16(c, 2) == 0x0084 && faketest::be32(c, 8) == 0x4000;
    d->status = first ? 0x8003 : 0;
    answer(s, c);
    d->status = 0;
  };
  std::vector<unsigned char> got(1000);
  EXPECT_EQ(cam->mGenICamPort.Read(got.data(), 0x4000, 1000), eCamAccessError);
  record->mControlValid = 1;
  // A short answer (fewer words than asked) is a failure too.
  sock->onSend = answer;
  // shortMemWords = 10 makes the device answer memory reads with only 10 words. Setting it to -1
  // turns this off.
  dev.shortMemWords = 10;
  EXPECT_EQ(cam->mGenICamPort.Read(got.data(), 0x4000, 1000), eCamAccessError);
  dev.shortMemWords = -1;
  record->mControlValid = 1;
}

TEST_F(DeviceAccess, PortTracesCarryTheSerialNumberAndHostLevel) {
  CGigeCamera_QKT* cam = build();
  struct Row {
    int level, host;
  };
  // Trace maps levels 1 to 0x01, 10 to 0x02, and both 20 and 5 to 0x14. It prefixes the text with
  // the class name and the camera's serial number.
  const Row rows[] = {{1, 0x01}, {10, 0x02}, {20, 0x14}, {5, 0x14}};
  for (const Row& r : rows) {
    korvahost::TraceSink::clear();
    cam->mGenICamPort.Trace(r.level, "Node[Width]::getValue ok");
    auto lines = korvahost::TraceSink::linesOf(cam);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, r.host);
    EXPECT_EQ(lines[0].text, "CGigeCamera[SN SN1234]::Node[Width]::getValue ok");
  }
}

// ---------------------------------------------------------------------------
// Consoles

TEST(ConsoleA, Parse) {
  // parseConsoleA yields a letter, a hex address and a hex value, skipping the surrounding
  // carriage returns and newlines. Fields that are left out come back as 0, and the presets of 1
  // show they are overwritten.
  struct Row {
    const char* text;
    bool ok;
    char letter;
    uint32_t address, value;
  };
  const Row rows[] = {
      {"r 10", true, 'r', 0x10, 0},   {"\r\n w 20 ff \n", true, 'w', 0x20, 0xFF},
      {"R 10", true, 'R', 0x10, 0},   {"", true, '0', 0, 0},
      {"x", true, 'x', 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    char letter = '?';
    uint32_t a = 1, v = 1;
    EXPECT_EQ(parseConsoleA(r.text, &letter, &a, &v), r.ok);
    EXPECT_EQ(letter, r.letter);
    EXPECT_EQ(a, r.address);
    EXPECT_EQ(v, r.value);
  }
}

TEST(ConsoleB, Parse) {
  struct Row {
    const char* text;
    int result;
    bool write = false;
    uint32_t address = 0;
    int length = 0, dataLength = 0, words = 0;
    uint32_t value = 0, first = 0, last = 0;
  };
  // A read count must be a multiple of 4, and length is that count plus 4. So "R1000 214" gives
  // 0x218, which is 536 bytes or 134 words, while 0x218 as a count would mean 135 words. Write
  // data of up to 8 hex digits becomes one value with dataLength 4. Longer data needs an even
  // digit count and is packed into big-endian words, with the last word zero-padded:
  // "112233445566" is 6 bytes in 2 words ending 0x55660000.
  const Row rows[] = {
      {"R1000", KORVA_OK, false, 0x1000, 4, 0, 0, 0, 0, 0},
      {"R1000 4", KORVA_OK, false, 0x1000, 8, 0, 0, 0, 0, 0},
      {"r12345678 10", KORVA_OK, false, 0x12345678, 0x14, 0, 0, 0, 0, 0},
      {"w1000 1234", KORVA_OK, true, 0x1000, 0, 4, 0, 0x1234, 0, 0},
      {"W2000 112233445566", KORVA_OK, true, 0x2000, 0, 6, 2, 0, 0x11223344, 0x55660000},
      {"W2000 1122334455667788", KORVA_OK, true, 0x2000, 0, 8, 2, 0, 0x11223344, 0x55667788},
      {"R1000 3", KORVA_INVALID_PARAMETER},
      {"W1000", KORVA_INVALID_PARAMETER},
      {"W1000 123456789", KORVA_INVALID_PARAMETER},
      {"X1000", KORVA_INVALID_PARAMETER},
      {"R10G", KORVA_INVALID_PARAMETER},
      {"W", KORVA_INVALID_PARAMETER},
      {"", KORVA_INVALID_PARAMETER},
      {"R1000 214", KORVA_OK, false, 0x1000, 0x218, 0, 0, 0, 0, 0},  // 134 words
      {"R1000 218", KORVA_INVALID_PARAMETER},                       // 135 words
      {"R1000 FFFC", KORVA_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    ConsoleBRequest q;
    ASSERT_EQ(parseConsoleB(r.text, &q), r.result);
    if (r.result != KORVA_OK) continue;
    EXPECT_EQ(q.write, r.write);
    EXPECT_EQ(q.address, r.address);
    if (!r.write) {
      EXPECT_EQ(q.length, r.length);
    } else {
      EXPECT_EQ(q.dataLength, r.dataLength);
      EXPECT_EQ(q.wordCount, r.words);
      // value is compared only for the single-value form.
      if (r.dataLength == 4) {
        EXPECT_EQ(q.value, r.value);
      }
      if (r.words > 0) {
        EXPECT_EQ(q.words[0], r.first);
        EXPECT_EQ(q.words[r.words - 1], r.last);
      }
    }
  }
  // The most data one memory write carries, and one word more.
  std::string ok = "W0 " + std::string(134 * 8, 'A');
  // 134 * 8 hex digits fill exactly 134 words. One word more is refused, and so is a far longer
  // string.
  std::string tooLong = "W0 " + std::string(135 * 8, 'A');
  ConsoleBRequest q;
  EXPECT_EQ(parseConsoleB(ok.c_str(), &q), KORVA_OK);
  EXPECT_EQ(q.wordCount, 134);
  EXPECT_EQ(parseConsoleB(tooLong.c_str(), &q), KORVA_INVALID_PARAMETER);
  std::string huge = "W0 " + std::string(100000, 'B');
  EXPECT_EQ(parseConsoleB(huge.c_str(), &q), KORVA_INVALID_PARAMETER);
}

// Command(text, reply) runs console A and returns bool. The three-argument form runs console B and
// returns a status code.
TEST_F(DeviceAccess, ConsolesAgainstTheDevice) {
  CGigeCamera_QKT* cam = build();
  cam->mControlAccess = true;
  // Console A address 0x10 reaches register 0xCCCC0010, and the reply is in upper-case hex without
  // leading zeros.
  dev.regs[0xCCCC0010] = 0xBEEF;
  CKuString reply = "old";
  EXPECT_TRUE(cam->Command("r 10", reply));
  EXPECT_STREQ(reply.GetString(), "BEEF");
  reply = "old";
  // An upper-case R succeeds but leaves the reply as it was.
  EXPECT_TRUE(cam->Command("R 10", reply));
  EXPECT_STREQ(reply.GetString(), "old");
  EXPECT_TRUE(cam->Command("w 14 abc", reply));
  EXPECT_EQ(dev.regs[0xCCCC0014], 0xABCu);
  EXPECT_STREQ(reply.GetString(), "ABC");

  // Reading 8 bytes replies with all 16 hex digits, leading zeros included. "R1000" without a
  // count, below, replies "1F" from dev.regs.
  putBytes(0x1000, std::string("\x00\x00\x00\x01\x00\x00\x0A\xBC", 8));
  EXPECT_EQ(cam->Command("R1000 4", reply, 0), KORVA_OK);
  EXPECT_STREQ(reply.GetString(), "0000000100000ABC");
  dev.regs[0x1000] = 0x1F;
  EXPECT_EQ(cam->Command("R1000", reply, 0), KORVA_OK);
  EXPECT_STREQ(reply.GetString(), "1F");
  // A write replies with an empty string. The six data bytes land at 0x2000 through 0x2005, and
  // the padding byte at 0x2006 is zero.
  EXPECT_EQ(cam->Command("W2000 112233445566", reply, 0), KORVA_OK);
  EXPECT_STREQ(reply.GetString(), "");
  EXPECT_EQ(dev.mem[0x2000], 0x11);
  EXPECT_EQ(dev.mem[0x2005], 0x66);
  EXPECT_EQ(dev.mem[0x2006], 0x00);
  reply = "keep";
  // A rejected line leaves the reply untouched.
  EXPECT_EQ(cam->Command("X1", reply, 0), KORVA_INVALID_PARAMETER);
  EXPECT_STREQ(reply.GetString(), "keep");
}
