// Construction of the camera against a scripted in-process device: byte
// order, capabilities, description URLs in every form, hostile URLs, the
// feature tree and the class's slot order.  No network.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <fstream>

#include "camera_fixture.h"
#include "feature_probe.h"
#include "ethcam/genicam/GenICamXmlParser.h"
#include "ethcam/system/GigeManager.h"
#include "host/korvahost.h"

using namespace camtest;

namespace {

// Where the tests place the description in device memory. It lies below the 0x20000 range that the
// hostile Local URLs name and away from the two URL registers at 0x0200 and 0x0400, so memReads
// can count each range on its own.
constexpr uint32_t kDescAt = 0x10000;

// Upper-case hex with no prefix, the form the Local URL fields take. For example, 0x10000 gives
// "10000" and a 677-byte text gives "2A5".
std::string hex(uint64_t v) {
  char b[32];
  std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
  return b;
}

// A camera without a parser counts as having no node, so rows whose parse failed are checked
// without dereferencing null.
bool hasNode(CGigeCameraBase* c, const char* name) {
  return c->mGenICamParser && c->mGenICamParser->userNodemap.count(name) != 0;
}

// A scratch directory removed at the end.
struct TempDir {
  // Holds the name that mkdtemp wrote into its writable template; the six X are replaced by a
  // unique suffix and the directory is created.
  std::string path;
  TempDir() {
    char t[] = "/tmp/camtestXXXXXX";
    path = mkdtemp(t);
  }
  // Removes the whole tree through the shell. The empty branch only takes the return value of
  // system.
  ~TempDir() {
    std::string cmd = "rm -rf '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
  }
  // Binary mode writes the text byte for byte. The temporary stream closes at the end of the
  // statement, so the file is complete before the next line runs.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(path + "/" + name, std::ios::binary) << text;
  }
};

// Points the global manager's File lookups at the directory for one scope and clears the path on
// exit, so later tests never search it.
struct SearchPath {
  explicit SearchPath(const std::string& dir) { g_gige.setSearchPath(dir.c_str(), 0); }
  ~SearchPath() { g_gige.setSearchPath("", 0); }
};

}  // namespace

// Row loops call SetUp and TearDown themselves, in addition to the calls gtest makes, so every row
// starts from a fresh scripted device and camera.
class Construction : public CameraTest {};

TEST_F(Construction, LocalDescriptionInEveryByteOrderAndPacking) {
  struct Row {
    const char* name;
    bool littleEndian;
    bool zipped;
    bool prefix;  // 0x in front of address and length
  };
  const Row rows[] = {
      {"big-endian plain", false, false, false},
      {"big-endian plain with 0x", false, false, true},
      {"little-endian plain", true, false, false},
      {"big-endian zipped", false, true, false},
      {"little-endian zipped, 0X", true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    // A big-endian device has the top bit of register 0x0004 set and a little-endian one has it
    // clear; mBigEndianDevice must follow this.
    dev.regs[0x0004] = r.littleEndian ? 0 : 0x80000000u;
    // The value that the description's Width node reads back.
    dev.regs[0xA000] = 640;
    std::string text = description();
    // Zipped rows wrap the text in a stored entry and name the file cam.zip; the .zip suffix in
    // the URL is what selects unzipping.
    std::string bytes = r.zipped ? storedZip("cam.xml", text) : text;
    std::string p = r.prefix ? (r.littleEndian ? "0X" : "0x") : "";
    // The URL is Local:name;address;length. For example, the big-endian plain row of a 0x2A5-byte
    // text gives "Local:cam.xml;10000;2A5", and the last row prefixes both numbers with "0X".
    putUrl(0x0200, std::string("Local:") + (r.zipped ? "cam.zip" : "cam.xml") + ";" + p + hex(kDescAt) + ";" + p +
                       hex(bytes.size()),
           r.littleEndian);
    // The bytes are stored in the device's own byte order, so reading them back exercises the swap
    // for little-endian devices.
    putBytes(kDescAt, bytes, r.littleEndian);
    CGigeCamera_QKT* cam = build();
    EXPECT_TRUE(cam->mGenicamParsed);
    EXPECT_TRUE(cam->mValid);
    EXPECT_EQ(cam->mBigEndianDevice, !r.littleEndian);
    ASSERT_TRUE(hasNode(cam, "Width"));
    // For zipped rows too, the kept XML is the unpacked text and not the archive.
    EXPECT_STREQ(cam->mGenicamXml.GetString(), text.c_str());
    long width = 0;
    // getValueInt reports success by returning null.
    EXPECT_EQ(cam->mGenICamParser->userNodemap["Width"].second->getValueInt(&width), nullptr);
    EXPECT_EQ(width, 640);
    // 128-word pieces, the last with the words that remain.
    uint64_t words = (bytes.size() + 3) / 4;
    // The description is read in 512-byte pieces. For example, a 1000-byte text is 250 words, so
    // (250+127)/128 gives 2 reads. The range is wide enough to catch any read past the end.
    EXPECT_EQ(memReads(kDescAt, kDescAt + 0x100000), static_cast<int>((words + 127) / 128));
    // The first URL worked, so the 512 bytes of the second URL register are never fetched.
    EXPECT_EQ(memReads(0x0400, 0x0600), 0);  // the second URL is not asked
    TearDown();
  }
}

TEST_F(Construction, FileDescriptionFromTheSearchDirectoryInAnyCase) {
  TempDir dir;
  // Stored in upper case while the URL names camera.xml, so the lookup must ignore case.
  dir.write("CAMERA.XML", description());
  SearchPath search(dir.path);
  // A File name that is not found falls through to the URL at 0x0400.
  putUrl(0x0200, "File:missing.xml");  // not found: the second register is tried
  putUrl(0x0400, "File:camera.xml");
  char before[1024];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  CGigeCamera_QKT* cam = build();
  EXPECT_TRUE(cam->mGenicamParsed);
  EXPECT_TRUE(hasNode(cam, "Height"));
  char after[1024];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  // The lookup searches the directory by path, so the process's current directory is the same
  // after construction.
  EXPECT_STREQ(before, after);  // the working directory is never changed
}

TEST_F(Construction, RoadsWithoutDescriptionGiveAnEmptyNodeMap) {
  struct Row {
    const char* name;
    std::string first, second;
    int secondReads;
  };
  // Web, unknown and empty URLs end the search without reading the second register (0 reads). Two
  // missing File names read it once. In the last row the archive bytes are parsed as XML because
  // only a lower-case .zip is unpacked.
  const Row rows[] = {
      {"web URL stops the road", "http://example.com/cam.xml", "Local:c.xml;10000;100", 0},
      {"unknown form stops the road", "Ftp:cam.xml", "Local:c.xml;10000;100", 0},
      {"empty first URL", "", "Local:c.xml;10000;100", 0},
      {"both File URLs missing", "File:gone.xml", "File:alsogone.xml", 1},
      {"capital .ZIP is not unzipped", "Local:c.ZIP;10000;" + hex(storedZip("c.xml", description()).size()), "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    putUrl(0x0200, r.first);
    putUrl(0x0400, r.second);
    // Every row serves the same archive at 0x10000; only the .ZIP row's URL points at it.
    putBytes(kDescAt, storedZip("c.xml", description()));
    CGigeCamera_QKT* cam = build();
    // Even with no description the parse counts as done and the parser exists with an empty node
    // map.
    EXPECT_TRUE(cam->mGenicamParsed);  // the tree holds what needs no node
    ASSERT_NE(cam->mGenICamParser, nullptr);
    EXPECT_TRUE(cam->mGenICamParser->userNodemap.empty());
    EXPECT_EQ(memReads(0x0400, 0x0600), r.secondReads);
    TearDown();
  }
}

TEST_F(Construction, HostileUrlsAreSkippedForTheNextRegister) {
  std::string good = description();
  const std::string longName(300, 'a');
  struct Row {
    const char* name;
    std::string url;
  };
  // Every Local row points into the 0x20000 range. The addresses and lengths break a rule of the
  // URL check: a length above 0x4000000, a length of zero, an address that is not a multiple of
  // four, or an end past 2^32.
  const Row rows[] = {
      {"File with a path", "File:/etc/passwd"},
      {"File with a parent step", "File:../camera.xml"},
      {"File in a sub directory", "File:sub/camera.xml"},
      {"File with a backslash", "File:..\\camera.xml"},
      {"File name beyond NAME_MAX", "File:" + longName},
      {"File without a name", "File:"},
      {"512 bytes without NUL", "File:" + std::string(507, 'b')},
      {"Local length beyond the cap", "Local:x.xml;20000;FFFFFFF"},
      {"Local length 0", "Local:x.xml;20000;0"},
      {"Local unaligned address", "Local:x.xml;20002;100"},
      {"Local without length", "Local:x.xml;20000"},
      {"Local with a bad address", "Local:x.xml;2zz0;100"},
      {"Local negative length", "Local:x.xml;20000;-100"},
      {"Local past the address space", "Local:x.xml;FFFFFF00;200"},
      {"Local address beyond 32 bits", "Local:x.xml;100000000;100"},
  };
  TempDir dir;
  // A camera.xml that does not parse sits in the search directory. A File row that reached it
  // instead of being skipped would stop at that file and leave no Width node.
  dir.write("camera.xml", "<broken");
  SearchPath search(dir.path);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    putUrl(0x0200, r.url);
    // A good second URL, so each row must end with the description from 0x0400's URL.
    putUrl(0x0400, "Local:y.xml;" + hex(kDescAt) + ";" + hex(good.size()));
    putBytes(kDescAt, good);
    CGigeCamera_QKT* cam = build();
    EXPECT_TRUE(cam->mGenicamParsed);
    EXPECT_TRUE(hasNode(cam, "Width"));
    // No rejected Local URL causes a single read anywhere in the 256 MiB from 0x20000.
    EXPECT_EQ(memReads(0x20000, 0x20000 + 0x10000000), 0);
    TearDown();
  }
}

TEST_F(Construction, UrlFillingAllItsBytesIsReadWithinThem) {
  std::string good = description();
  std::string tail = ";" + hex(kDescAt) + ";" + hex(good.size());
  // The name is padded so that the URL has exactly 512 bytes. With the fixture text of 0x2A5
  // bytes, the tail ";10000;2A5" is 10 characters, which leaves 496 'n' characters.
  std::string url = "Local:" + std::string(512 - 6 - tail.size(), 'n') + tail;
  ASSERT_EQ(url.size(), 512u);
  putUrl(0x0200, url);
  // The bytes after the first register are not NUL either, so a parse that ran past 512 bytes
  // would read 'X' into the length field.
  putBytes(0x0400, std::string(512, 'X'));  // no NUL right after the first URL either
  putBytes(kDescAt, good);
  CGigeCamera_QKT* cam = build();
  EXPECT_TRUE(hasNode(cam, "Width"));
}

TEST_F(Construction, FailedLocalReadLeavesTheCameraUnusable) {
  std::string good = description();
  putUrl(0x0200, "Local:c.xml;" + hex(kDescAt) + ";" + hex(good.size()));
  putBytes(kDescAt, good);
  EvisionCamera* rec = device();
  // Keeps the fixture's reply handler so the wrapper can forward every command it does not drop.
  auto answer = sock->onSend;
  // The device stops answering memory reads in the description's range.
  sock->onSend = [answer](faketest::FakeSocket& s, const Bytes& c) {
    // Drops GVCP memory reads (command 0x0084) whose address field, after the 8-byte header, is at
    // or past the second 512-byte piece. The first piece is answered and a later one gets no
    // reply.
    if (c.size() >= 12 && faketest::be16(c, 2) == 0x0084 && faketest::be32(c, 8) >= kDescAt + 512) return;
    answer(s, c);
  };
  // Constructs directly from the record, so a failed construction can be inspected.
  camera.reset(new CGigeCamera_QKT(0, rec));
  EXPECT_FALSE(camera->mGenicamParsed);
  EXPECT_FALSE(camera->mValid);
  // After the failed read the camera keeps no parser, no feature tree and no port back-pointer.
  EXPECT_EQ(camera->mGenICamParser, nullptr);
  EXPECT_EQ(camera->mRootFeature, nullptr);
  EXPECT_EQ(camera->mGenICamPort.mCamera, nullptr);
}

TEST_F(Construction, ZipArchivesThatCannotBeReadGiveAnEmptyText) {
  std::string good = storedZip("c.xml", description());
  struct Row {
    const char* name;
    std::string bytes;
  };
  std::string badCrc = good;
  // Flipping bits in stored data leaves the sizes intact but the CRC no longer matches.
  badCrc[40] ^= 0x55;  // inside the entry's data: the CRC check fails
  std::string lying = good;
  // Declared sizes in the central directory say 4 bytes: the entry holds more.
  size_t cd = lying.find(std::string("PK\x01\x02", 4));
  for (int i = 0; i < 2; ++i) {
    // i = 0 writes bytes 20..23 and i = 1 writes bytes 24..27, so both sizes read 4.
    lying[cd + 20 + 4 * i] = 4;
    lying[cd + 21 + 4 * i] = lying[cd + 22 + 4 * i] = lying[cd + 23 + 4 * i] = 0;
  }
  const Row rows[] = {
      {"not an archive", std::string(200, 'Z')},
      {"data changed", badCrc},
      {"declared size too small", lying},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    putUrl(0x0200, "Local:c.zip;" + hex(kDescAt) + ";" + hex(r.bytes.size()));
    putBytes(kDescAt, r.bytes);
    CGigeCamera_QKT* cam = build();
    EXPECT_TRUE(cam->mGenicamParsed);
    EXPECT_FALSE(hasNode(cam, "Width"));
    // Each unreadable archive yields an empty text instead of raw archive bytes, and no nodes.
    EXPECT_TRUE(cam->mGenicamXml.IsEmpty());
    TearDown();
  }
}

TEST_F(Construction, CapabilitiesByteOrderAndMarker) {
  struct Row {
    const char* name;
    bool readable;
    uint32_t caps;
    std::string specInfo;
    bool serial, action, writeMem, concat, marker;
  };
  // An unreadable register assumes serial number and action, but not write memory or
  // concatenation. The marker is the exact upper-case string QV7; 45 fill characters plus the 3 of
  // the marker make 48 characters, which puts it at the field's end.
  const Row rows[] = {
      {"unreadable register", false, 0, "", true, true, false, false, false},
      {"serial and concatenation", true, kCapSerial | kCapConcat, "", true, false, false, true, false},
      {"action and write memory", true, (1u << 6) | kCapWriteMem, "xxQV7", false, true, true, false, true},
      {"marker at the end of its field", true, 0, std::string(45, 'i') + "QV7", false, false, false, false, true},
      {"lower case is no marker", true, 0, "qv7", false, false, false, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    if (r.readable)
      dev.regs[0x0934] = r.caps;
    else
      dev.regs.erase(0x0934);
    Identity id;
    id.specInfo = r.specInfo;
    EvisionCamera* rec = device(id);
    if (!r.readable) {
      auto answer = sock->onSend;
      sock->onSend = [answer](faketest::FakeSocket& s, const Bytes& c) {
        if (c.size() >= 12 && faketest::be16(c, 2) == 0x0080 && faketest::be32(c, 8) == 0x0934) return;
        answer(s, c);
      };
    }
    camera.reset(new CGigeCamera_QKT(0, rec));
    EXPECT_EQ(camera->mCapSerialNumber, r.serial);
    EXPECT_EQ(camera->mCapAction, r.action);
    EXPECT_EQ(camera->mCapWriteMem, r.writeMem);
    EXPECT_EQ(camera->mCapConcatenation, r.concat);
    EXPECT_EQ(camera->mPlatformMarker, r.marker);
    TearDown();
  }
}

TEST_F(Construction, CameraWithoutResendTurnsItOffForItsOwnRecordOnly) {
  // Only the serial bit is set; without the resend capability the camera zeroes the resend limits.
  dev.regs[0x0934] = kCapSerial;  // no packet resend
  EvisionCamera* rec = device();
  rec->mMaxResendsPerImage = 50;
  rec->mMaxResendsPerPacket = 5;
  // Snapshots the library-wide limits to show that only the record's copies change.
  int globalImage = EvLib::mMaxResendsPerImage, globalPacket = EvLib::mMaxResendsPerPacket;
  build();
  EXPECT_EQ(rec->mMaxResendsPerImage, 0u);
  EXPECT_EQ(rec->mMaxResendsPerPacket, 0u);
  EXPECT_EQ(EvLib::mMaxResendsPerImage, globalImage);
  EXPECT_EQ(EvLib::mMaxResendsPerPacket, globalPacket);
}

TEST_F(Construction, CameraKeepsItsDeviceRecordAlive) {
  EvisionCamera* rec = device();
  build();
  // Clears the fixture's pointer so that TearDown does not release the record a second time.
  record = nullptr;
  // Drops the library's reference; the camera's own reference keeps the record alive.
  rec->releaseRef();  // the library forgets the record (a rediscovery)
  // The camera still works on it.
  dev.regs[0x0100] = 7;
  int v = 0;
  EXPECT_EQ(camera->ReadRegister(0x0100, &v), KORVA_OK);
  EXPECT_EQ(v, 7);
  // Dropping the camera drops the last reference.
  camera.reset();  // frees the record (ASan checks)
}

TEST_F(Construction, BaseOpenSpecLevelAndReachability) {
  struct Row {
    const char* name;
    uint32_t caps;
    bool kuSpec;
    int level;
  };
  // Only the pending-acknowledge capability sets level 7, and the other bits leave 0. A KuSpec0
  // node overrides this with the register it reads, here 5 from 0xA010.
  const Row rows[] = {
      {"no capability, no KuSpec0", 0, false, 0},
      {"pending acknowledge only", kCapPendingAck, false, 7},
      {"serial and user name do not count", kCapSerial | kCapUserName | (1u << 24), false, 0},
      {"KuSpec0 wins", kCapPendingAck, true, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    dev.regs[0x0934] = r.caps;
    dev.regs[0xA010] = 5;
    std::string text =
        r.kuSpec ? description("<pFeature>KuSpec0</pFeature>",
                               "<IntReg Name=\"KuSpec0\"><Address>0xA010</Address><Length>4</Length><AccessMode>RO"
                               "</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian"
                               "</Endianess></IntReg>\n")
                 : description();
    putUrl(0x0200, "Local:c.xml;" + hex(kDescAt) + ";" + hex(text.size()));
    putBytes(kDescAt, text);
    CGigeCamera_QKT* cam = build();
    // Qualified call, so the base class's open runs even if CGigeCamera_QKT overrides it.
    EXPECT_EQ(cam->CGigeCameraBase::open(), KORVA_OK);
    EXPECT_EQ(cam->mSpecLevel, r.level);
    TearDown();
  }
}

TEST_F(Construction, BaseOpenOfAnUnreachableDeviceTracesItsSerialNumber) {
  build();
  auto answer = sock->onSend;
  // Swallows every command so that the device looks gone; the previous handler is kept and put
  // back at the end for TearDown.
  sock->onSend = [](faketest::FakeSocket&, const Bytes&) {};  // the device went away
  // Marks the control channel as lost before open tries it.
  record->mControlValid = 0;
  korvahost::TraceSink::clear();
  EXPECT_EQ(camera->CGigeCameraBase::open(), KORVA_DEVICE_NOT_REACHABLE);
  bool traced = false;
  for (const auto& l : korvahost::TraceSink::linesOf(camera.get()))
    traced |= l.level == 0x12 && l.text == "Camera::open() Camera (SN: SN1234) is unreachable!";
  EXPECT_TRUE(traced);
  sock->onSend = answer;
}

TEST_F(Construction, DeviceThatOnlyAsksForMoreTimeEndsWithinTheCap) {
  // Every command answered with PENDING_ACK every 500 ms, never with a
  // result. In virtual time: construction and both opens end once the first
  // transaction reached the cap, plus two unanswered tries of 30 ms for each
  // later ReadCCP.
  faketest::VirtualTime time;
  // 500 ms times 200 repeats would keep the first command pending for 100 s, far longer than the
  // pending cap.
  dev.pendingMs = 500;
  dev.pendingRepeat = 200;
  CGigeCamera_QKT* cam = build();
  EXPECT_EQ(record->mControlValid, 0);
  EXPECT_EQ(time.elapsed(), static_cast<uint32_t>(EvisionCamera::kMaxPendingExtensionMs));
  // After the first transaction hits the cap, later reads reach the device through no further
  // command.
  EXPECT_EQ(sock->sentCount(), 1u);  // the ReadCCP; every later read answered at once
  EXPECT_NE(cam->CGigeCameraBase::open(), KORVA_OK);
  EXPECT_NE(cam->open(), KORVA_OK);
  // Each open adds at most two tries of 30 ms, and two opens add 120 ms.
  EXPECT_LE(time.elapsed(), static_cast<uint32_t>(EvisionCamera::kMaxPendingExtensionMs) + 2 * 60u);
}

// ---------------------------------------------------------------------------
// Which features the list builder asks for

namespace {

// A description whose Root lists exactly the names given.
std::string rootListing(const std::string& names, const std::string& body = "") {
  // Splits on single spaces. Empty pieces from doubled spaces or trailing spaces add nothing. For
  // example, "Gain Width" gives two pFeature entries and "" gives an empty Root.
  std::string root;
  size_t at = 0;
  while (at < names.size()) {
    size_t end = names.find(' ', at);
    if (end == std::string::npos) end = names.size();
    if (end > at) root += "<pFeature>" + names.substr(at, end - at) + "</pFeature>";
    at = end + 1;
  }
  // Other nodes name the Port "Device" in their pPort, so register nodes in the body read from the
  // scripted device.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Fake\" VendorName=\"Korva\">\n<Category Name=\"Root\">" +
         root + "</Category>\n<Port Name=\"Device\"/>\n" + body + "</RegisterDescription>\n";
}

// Blue, a separate entry element that the enumeration names; available
// while register 0xB000 is not 0.
const char* const kBlue = "<pEnumEntry>GainBlue</pEnumEntry>";
// The entry is available only while BlueAvailable reads non-zero, and BlueAvailable reads 0xB000.
const char* const kBlueEntry =
    "<EnumEntry Name=\"GainBlue\"><pIsAvailable>BlueAvailable</pIsAvailable><Value>3</Value>"
    "<Symbolic>Blue</Symbolic></EnumEntry>\n";
// GainSelector enumerations: the entries given inline, plus the register
// 0xB000 that says whether an entry naming it is available.
std::string gainSelector(const std::string& entries) {
  // The Blue entry and its register node are appended even when the inline entries do not name
  // GainBlue, so "no blue" rows still contain them.
  return "<Enumeration Name=\"GainSelector\">" + entries +
         "<Value>0</Value></Enumeration>\n" + kBlueEntry +
         "<IntReg Name=\"BlueAvailable\"><Address>0xB000</Address><Length>4</Length><AccessMode>RO</AccessMode>"
         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
}
const char* const kRedGreen =
    "<EnumEntry Name=\"Red\"><Value>1</Value></EnumEntry><EnumEntry Name=\"Green\"><Value>2</Value></EnumEntry>";

}  // namespace

// Base: no node, capability bits 31, 30, 29 and 6 clear, GigE Vision 2.0, no
// marker; each row changes one thing and names the ids it adds.
TEST_F(Construction, ConditionsDecideTheFeaturesAskedFor) {
  // Write memory and resend are in every row because neither adds a feature, as the "nothing" row
  // shows.
  constexpr uint32_t kBaseCaps = kCapWriteMem | kCapResend;
  struct Row {
    const char* name;
    std::string names;     // Root's features ("" and no body: no description)
    std::string body;
    uint32_t caps;
    bool capsReadable;
    unsigned short major, minor;
    std::string specInfo;
    uint32_t blueAvailable;
    std::vector<int> more;
  };
  // Unreadable capabilities add the serial number and action features, in line with the
  // assumptions seen in the capability test. Versions 1.1 and 1.2 add 1494 and 1495, while 1.0 and
  // 2.0 do not. Feature 261 needs a GainSelector enumeration with an available Blue entry, even
  // after a dangling entry.
  const Row rows[] = {
      {"nothing", "", "", kBaseCaps, true, 2, 0, "", 1, {}},
      {"user name bit", "", "", kBaseCaps | kCapUserName, true, 2, 0, "", 1, {507}},
      {"serial number bit", "", "", kBaseCaps | kCapSerial, true, 2, 0, "", 1, {506}},
      {"heartbeat bit", "", "", kBaseCaps | (1u << 29), true, 2, 0, "", 1, {1496}},
      {"action bit", "", "", kBaseCaps | (1u << 6), true, 2, 0, "", 1, {370, 372, 371}},
      {"unreadable capabilities", "", "", kBaseCaps, false, 2, 0, "", 1, {506, 370, 372, 371}},
      {"version 1.0", "", "", kBaseCaps, true, 1, 0, "", 1, {}},
      {"version 1.1", "", "", kBaseCaps, true, 1, 1, "", 1, {1494, 1495}},
      {"version 1.2", "", "", kBaseCaps, true, 1, 2, "", 1, {1494, 1495}},
      {"marker", "", "", kBaseCaps, true, 2, 0, "camera QV7 board", 1, {1447}},
      {"first of a pair", "TriggerDelayAbs GainFactor ExposureTimeAbs HDRPotentialAbs", "", kBaseCaps, true, 2, 0,
       "", 1, {212, 235, 239, 404, 405}},
      {"second of a pair", "TriggerDelay Gain ExposureTime HDRPotential", "", kBaseCaps, true, 2, 0, "", 1,
       {212, 235, 239, 404, 405}},
      {"both of a pair",
       "TriggerDelay TriggerDelayAbs Gain GainFactor ExposureTime ExposureTimeAbs HDRPotential HDRPotentialAbs", "",
       kBaseCaps, true, 2, 0, "", 1, {212, 235, 239, 404, 405}},
      {"current temperature", "CurrentTemperature", "", kBaseCaps, true, 2, 0, "", 1, {274, 275}},
      {"device temperature", "DeviceTemperature", "", kBaseCaps, true, 2, 0, "", 1, {275}},
      {"temperature selector", "DeviceTemperatureSelector", "", kBaseCaps, true, 2, 0, "", 1, {274}},
      {"blue available", "GainSelector WhiteBalance", gainSelector(std::string(kRedGreen) + kBlue), kBaseCaps, true,
       2, 0, "", 1, {261, 262}},
      {"blue not available", "GainSelector WhiteBalance", gainSelector(std::string(kRedGreen) + kBlue), kBaseCaps,
       true, 2, 0, "", 0, {262}},
      {"no blue", "GainSelector WhiteBalance", gainSelector(kRedGreen), kBaseCaps, true, 2, 0, "", 1, {262}},
      {"no gain selector", "WhiteBalance", gainSelector(std::string(kRedGreen) + kBlue), kBaseCaps, true, 2, 0, "",
       1, {262}},
      {"gain selector an integer", "GainSelector WhiteBalance", "<Integer Name=\"GainSelector\"><Value>3</Value></Integer>",
       kBaseCaps, true, 2, 0, "", 1, {262}},
      {"gain selector a placeholder", "GainSelector WhiteBalance", "", kBaseCaps, true, 2, 0, "", 1, {262}},
      {"dangling entry before blue", "GainSelector WhiteBalance",
       gainSelector(std::string("<pEnumEntry>Aaa_Missing</pEnumEntry>") + kBlue), kBaseCaps, true, 2, 0, "", 1,
       {261, 262}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    dev.regs[0x0934] = r.caps;
    // Unlike the erase used above, the scripted device keeps the value but refuses to answer reads
    // of it.
    if (!r.capsReadable) dev.unreadable.insert(0x0934);
    // 0 makes the Blue entry unavailable, which drops 261 while 262 stays.
    dev.regs[0xB000] = r.blueAvailable;
    // Rows with neither names nor body get no description at all.
    if (!r.names.empty() || !r.body.empty()) serveDescription(rootListing(r.names, r.body));
    Identity id;
    id.gevMajor = r.major;
    id.gevMinor = r.minor;
    id.specInfo = r.specInfo;
    korvahost::TraceSink::clear();
    build(id);
    ASSERT_TRUE(camera->mGenicamParsed);
    // Comparison is by joined strings, so the order of asked ids matters as well as the set.
    EXPECT_EQ(joined(askedIds(camera.get())), joined(baseStepsWith(r.more)));
    TearDown();
  }
}

// Each node name a condition looks for, offered on its own (a placeholder in
// Root): exactly the features of the conditions that name it join the base
// list, and none of its neighbours'.  A description that offers every node at
// once cannot tell one condition's name from the next.
TEST_F(Construction, EachConditionNodeOnItsOwn) {
  struct Row {
    const char* node;
    std::vector<int> more;
  };
  // GainSelector alone adds nothing because 261 also needs an available Blue entry. Several names
  // add two ids, and pairs such as Gain and GainFactor add the same id.
  const Row rows[] = {
      {"PixelFormat", {265, 509}},
      {"TriggerMode", {200}},
      {"TriggerSoftware", {202}},
      {"TriggerSource", {201}},
      {"TriggerActivation", {203}},
      {"TriggerDelayAbs", {212}},
      {"TriggerDelay", {212}},
      {"GevSCFTD", {227}},
      {"GainFactor", {235}},
      {"Gain", {235}},
      {"ExposureTimeAbs", {239}},
      {"ExposureTime", {239}},
      {"ExposureTimePart1", {600}},
      {"ExposureTimePart2", {601}},
      {"ExposureTimePart3", {602}},
      {"ExposureDelaySecondExposure", {610}},
      {"ExposureDelayThirdExposure", {611}},
      {"ExposureMode", {614}},
      {"DeviceClockSelector", {616}},
      {"DeviceClockFrequency", {617}},
      {"ReadoutMode", {615}},
      {"BlackLevelRaw", {236}},
      {"Flash", {220}},
      {"FlashPolarity", {225}},
      {"AcquisitionStart", {1102}},
      {"TestImageSelector", {252}},
      {"UserSetLoad", {254, 512}},
      {"UserSetSelector", {511}},
      {"BrightnessCorrection", {303}},
      {"Width", {250, 249}},
      {"Height", {248}},
      {"PayloadSize", {531}},
      {"AcquisitionStop", {1103}},
      {"AcquisitionAbort", {255}},
      {"TrackAndTraceReset", {299}},
      {"FrameCounter", {301}},
      {"AcquisitionPause", {1148}},
      {"AcquisitionResume", {1149}},
      {"KuSequencerEnable", {333}},
      {"KuSequencerStart", {334}},
      {"KuSequencerRunOnce", {335}},
      {"KuSequencerSetSelector", {336, 337}},
      {"KuSequencerLoops", {338}},
      {"GainSelector", {}},  // 261 also needs an available "Blue" entry (above)
      {"WhiteBalance", {262}},
      {"ReadOutTime", {340}},
      {"SensorDigitizationTaps", {256}},
      {"LineSelector", {343}},
      {"LineMode", {344}},
      {"LineStatus", {347}},
      {"LineStatusAll", {348}},
      {"LineSource", {349}},
      {"UserOutputSelector", {350}},
      {"UserOutputValue", {351}},
      {"UserOutputValueAll", {352}},
      {"EventSelector", {353}},
      {"EventNotification", {354}},
      {"LineDebouncerHighTimeAbs", {345}},
      {"LineDebouncerLowTimeAbs", {346}},
      {"LUTSelector", {359}},
      {"LUTEnable", {360}},
      {"LUTValue", {361}},
      {"Gamma", {362}},
      {"DefectPixelCorrection", {342}},
      {"DefectPixelListEntryActive", {341}},
      {"GainAutoBalance", {620}},
      {"UserSetSave", {513}},
      {"UserSetDefaultSelector", {514}},
      {"DeviceTemperatureSelector", {274}},
      {"CurrentTemperature", {274, 275}},
      {"DeviceTemperature", {275}},
      {"OverheatTemperature", {276}},
      {"PWMSelector", {519}},
      {"PWMEnable", {520}},
      {"PWMFrequency", {521}},
      {"PWMDutycycle", {522}},
      {"PWMOverpowerThreshold", {523}},
      {"KuSequencerGain", {524}},
      {"KuSequencerExposure", {525}},
      {"KuSequencerPWMDutycycle", {526}},
      {"KuSequencerIO", {533}},
      {"LinePotential", {363}},
      {"AmplitudeThreshold", {364}},
      {"ModulationFrequency", {415}},
      {"FilterSelector", {418}},
      {"Filterenable", {419}},
      {"DeviceScanType", {508}},
      {"TriggerDeviceConfigMode", {365}},
      {"LineActivation", {366}},
      {"LineDelay", {367}},
      {"LineDelayTimebase", {368}},
      {"LineDelayClockrateDivider", {369}},
      {"TDActionCommandSelector", {373}},
      {"TDDeviceKey", {374}},
      {"TDGroupKey", {375}},
      {"ActionCommandAckIPAddress", {376}},
      {"ActionCommandAckTimeout", {377}},
      {"ActionCommandRetrys", {378}},
      {"PulseDelay", {379}},
      {"PulseDelayTimebase", {380}},
      {"PulseDelayClockrateDivider", {381}},
      {"PulseWidth", {382}},
      {"PulseWidthTimebase", {383}},
      {"PulseWidthClockrateDivider", {384}},
      {"GateControl", {385}},
      {"ReTriggerTime", {386}},
      {"ReTriggerTimeTimebase", {387}},
      {"ReTriggerTimeClockrateDivider", {388}},
      {"LineInverter", {389}},
      {"ReverseX", {390}},
      {"ReverseY", {391}},
      {"ScalingHorizontal", {280}},
      {"ScalingVertical", {281}},
      {"GainL", {282}},
      {"GainA", {283}},
      {"GainB", {284}},
      {"OffsetL", {285}},
      {"OffsetA", {286}},
      {"OffsetB", {287}},
      {"ExposureAuto", {392}},
      {"ExposureAutoTimeAbsMin", {395}},
      {"ExposureAutoTimeAbsMax", {396}},
      {"GainAuto", {397}},
      {"GainAutoFactorMin", {400}},
      {"GainAutoFactorMax", {401}},
      {"TimerSelector", {420}},
      {"TimerDuration", {421}},
      {"TimerDelay", {422}},
      {"TimerTriggerSource", {423}},
      {"TimerTriggerActivation", {424}},
      {"CounterSelector", {430}},
      {"CounterEventSource", {431}},
      {"CounterEventActivation", {432}},
      {"CounterValue", {433}},
      {"CounterValueAtReset", {434}},
      {"CounterReset", {435}},
      {"CounterResetSource", {436}},
      {"CounterResetActivation", {437}},
      {"CounterDuration", {438}},
      {"CounterStatus", {439}},
      {"HDREnable", {402}},
      {"HDRIndex", {403}},
      {"HDRPotentialAbs", {404, 405}},
      {"HDRPotential", {404, 405}},
      {"AcquisitionFrameRate", {268}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    SetUp();
    dev.regs[0x0934] = kCapWriteMem | kCapResend;
    serveDescription(rootListing(r.node));
    Identity id;
    id.gevMajor = 2;
    id.gevMinor = 0;
    korvahost::TraceSink::clear();
    build(id);
    ASSERT_TRUE(camera->mGenicamParsed);
    // A name that only appears in Root still yields a node.
    ASSERT_TRUE(hasNode(camera.get(), r.node));
    EXPECT_EQ(joined(askedIds(camera.get())), joined(baseStepsWith(r.more)));
    TearDown();
  }
}

// ---------------------------------------------------------------------------
// Failures while the list is built

namespace {

// Every feature id the trace lines of the camera name at a level.
std::vector<int> tracedIds(IKUBasicAPI* cam, int level, const char* format) {
  std::vector<int> out;
  for (const korvahost::TraceLine& line : korvahost::TraceSink::linesOf(cam)) {
    int id = 0;
    // Only lines at the given level whose text matches the format with one integer count. For
    // example, "...with ID:235 failed." gives 235.
    if (line.level == level && std::sscanf(line.text.c_str(), format, &id) == 1) out.push_back(id);
  }
  return out;
}

const char* const kFailedText = "GigECamera::createKorvaFeature with ID:%d failed.";

// The features of `now` are those of `full` without `missing`, each dumped
// alike; without the MAC address (1407) the camera's MAC stays zero, so the
// vendor identifier and the multicast proposals differ and are left out.
void expectSameWithout(const std::string& full, const std::string& now, const std::vector<int>& fullIds,
                       const std::vector<int>& nowIds, int missing) {
  // Keeps the full list's order, with only the missing id removed.
  std::vector<int> expected;
  for (int id : fullIds)
    if (id != missing) expected.push_back(id);
  ASSERT_EQ(joined(nowIds), joined(expected)) << "missing " << missing;
  for (int id : nowIds) {
    if (missing == KORVA_FEATUREID_CAMERA_GIGEMACADDRESS && (id == 500 || id == 1494 || id == 1495)) continue;
    const std::string& a = full;
    const std::string& b = now;
    std::string head = std::to_string(id) + " KORVA_";
    auto block = [&head](const std::string& d) {
      // The search is anchored to a line start, either at the beginning or after a newline, so id
      // 12 cannot match a line of 212.
      size_t start = d.rfind(head, 0) == 0 ? 0 : d.find("\n" + head) + 1;
      size_t end = start;
      // A block runs on over the following lines that start with a space. For example, "235
      // KORVA_X\n  v\n236 ..." gives the first two lines.
      do {
        end = d.find('\n', end);
        if (end == std::string::npos) return d.substr(start);
        ++end;
      } while (end < d.size() && d[end] == ' ');
      return d.substr(start, end - start);
    };
    EXPECT_EQ(block(b), block(a)) << "missing " << missing;
  }
}

}  // namespace

// Helpers for running the same full construction repeatedly with one injected failure at a time.
class BuildFailures : public CameraTest {
 protected:
  // A camera with every node name, capability, version 1.1 and the marker.
  void buildEverything() {
    // Every capability bit that adds features, with Blue available, so the list holds the most
    // features one camera can ask for.
    dev.regs[0x0934] = kCapUserName | kCapSerial | (1u << 29) | (1u << 6) | kCapResend;
    dev.regs[0xB000] = 1;
    std::string names = kEveryConditionNode;
    serveDescription(rootListing(names, gainSelector(std::string(kRedGreen) + kBlue)));
    Identity id;
    id.specInfo = "QV7";
    korvahost::TraceSink::clear();
    build(id);
  }
  // Dumps the feature tree as text; each feature starts a line and its values follow on indented
  // lines.
  std::string dump() { return korvahost::FeatureDump::tree(camera->mRootFeature); }
};

// Each construction of a feature or value fails in turn: only the feature
// being built goes missing, with one trace naming it; the rest of the list
// is as without the failure.  A failure inside the root leaves the camera
// without a list.  ASan checks that nothing leaks.
TEST_F(BuildFailures, EveryConstructionFailingInTurn) {
  buildEverything();
  const std::string full = dump();
  const std::vector<int> fullIds = ids(camera->mRootFeature);
  {
    korvahost::FaultScope scope;
    // Run with 0, the scoped pass only counts constructions; the count gives the range of n for
    // the loop.
    korvahost::FaultInjection::failConstruction(0);
    buildEverything();
  }
  const long total = korvahost::FaultInjection::constructions();
  ASSERT_GT(total, 40);
  int rootFailures = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    {
      korvahost::FaultScope scope;
      korvahost::FaultInjection::failConstruction(n);
      buildEverything();
      // Proves that the nth construction was reached and made to fail.
      ASSERT_TRUE(korvahost::FaultInjection::fired());
    }
    std::vector<int> failed = tracedIds(camera.get(), KORVA_TRACE_FEATURE_ERROR, kFailedText);
    // Each failure must leave exactly one trace line that names a feature.
    ASSERT_EQ(failed.size(), 1u);
    // A failure in the register-access root and its values leaves the camera unparsed and without
    // a tree.
    if (!camera->mGenicamParsed) {
      ++rootFailures;
      EXPECT_EQ(failed[0], KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
      EXPECT_EQ(camera->mRootFeature, nullptr);
      continue;
    }
    EXPECT_NE(failed[0], KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
    expectSameWithout(full, dump(), fullIds, ids(camera->mRootFeature), failed[0]);
  }
  EXPECT_EQ(rootFailures, 5);  // the feature and its four values
}

// The same with each host call (create, set, attach) answering KORVA_ERROR in
// turn.  A refused identity write of the list builder leaves that value unset
// and everything else built; a refused link of the builder drops that
// feature without a trace.
TEST_F(BuildFailures, EveryHostCallRefusedInTurn) {
  buildEverything();
  const std::string full = dump();
  const std::vector<int> fullIds = ids(camera->mRootFeature);
  {
    korvahost::FaultScope scope;
    // Counting pass over every kind of host call, as for constructions above.
    korvahost::FaultInjection::failCall(korvahost::FaultInjection::kAnyCall, 0);
    buildEverything();
  }
  const long total = korvahost::FaultInjection::calls();
  ASSERT_GT(total, 100);
  int identityWrites = 0, links = 0;
  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    {
      korvahost::FaultScope scope;
      korvahost::FaultInjection::failCall(korvahost::FaultInjection::kAnyCall, n);
      buildEverything();
      ASSERT_TRUE(korvahost::FaultInjection::fired());
    }
    std::vector<int> failed = tracedIds(camera.get(), KORVA_TRACE_FEATURE_ERROR, kFailedText);
    // A refused host call gives at most one trace. Refused identity writes and refused links give
    // none.
    ASSERT_LE(failed.size(), 1u);
    if (!camera->mGenicamParsed) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0], KORVA_FEATUREID_CAMERA_GIGEREGACCESS);
      EXPECT_EQ(camera->mRootFeature, nullptr);
      continue;
    }
    std::string now = dump();
    std::vector<int> nowIds = ids(camera->mRootFeature);
    if (failed.size() == 1) {
      expectSameWithout(full, now, fullIds, nowIds, failed[0]);
      continue;
    }
    // Exactly one id fewer and no trace means a link was refused.
    if (nowIds.size() + 1 == fullIds.size()) {
      // A link the builder could not make: that feature is dropped, no trace.
      ++links;
      int missing = 0;
      // Finds the first position where the lists differ. If the shorter list matches to its end,
      // the last full id is the one missing.
      for (size_t i = 0; i < fullIds.size(); ++i)
        if (i >= nowIds.size() || nowIds[i] != fullIds[i]) {
          missing = fullIds[i];
          break;
        }
      expectSameWithout(full, now, fullIds, nowIds, missing);
      continue;
    }
    // An identity write: exactly one value line now reads unset.
    ++identityWrites;
    // An identity write changes no ids, only one value line of the dump.
    ASSERT_EQ(joined(nowIds), joined(fullIds));
    size_t a = 0, b = 0;
    int differing = 0;
    while (a < full.size() && b < now.size()) {
      size_t ea = full.find('\n', a), eb = now.find('\n', b);
      std::string la = full.substr(a, ea - a), lb = now.substr(b, eb - b);
      if (la != lb) {
        ++differing;
        // The differing line's last five characters must read "unset".
        EXPECT_EQ(lb.substr(lb.size() - 5), "unset") << la;
      }
      a = ea + 1;
      b = eb + 1;
    }
    EXPECT_EQ(differing, 1);
  }
  // 501, 1407, 339, 507, 506 (three values), 503, 504.
  EXPECT_EQ(identityWrites, 9);
  EXPECT_GT(links, 0);
}

// ---------------------------------------------------------------------------
// Pure parts

TEST(DescriptionUrl, Forms) {
  struct Row {
    const char* url;
    GigeDescriptionUrl::Form form;
    bool usable, zipped;
    uint32_t address, length;
    const char* file;
  };
  // Only the exact prefix "Local" counts, and "LocalX" is also Local. An end exactly at 2^32
  // (FFFFFFFC plus 4) is accepted, while one more byte is not. Lengths up to 0x4000000 inclusive
  // are accepted. File names keep any query suffix, are never unzipped, and reject "..".
  // "Filesystem" has no colon and is unusable.
  const Row rows[] = {
      {"Local:cam.zip;10000;2A5", GigeDescriptionUrl::kLocal, true, true, 0x10000, 0x2A5, ""},
      {"Local:cam.zip;0x10000;0x2A5", GigeDescriptionUrl::kLocal, true, true, 0x10000, 0x2A5, ""},
      {"LocalX:cam.xml;10000;2A5", GigeDescriptionUrl::kLocal, true, false, 0x10000, 0x2A5, ""},
      {"local:cam.xml;10000;2A5", GigeDescriptionUrl::kOther, false, false, 0, 0, ""},
      {"Local:a.xml;FFFFFFFC;4", GigeDescriptionUrl::kLocal, true, false, 0xFFFFFFFC, 4, ""},
      {"Local:a.xml;FFFFFFFC;5", GigeDescriptionUrl::kLocal, false, false, 0, 0, ""},
      {"Local:a.xml;0;4000000", GigeDescriptionUrl::kLocal, true, false, 0, 0x4000000, ""},
      {"Local:a.xml;0;4000001", GigeDescriptionUrl::kLocal, false, false, 0, 0, ""},
      {"https://x/cam.xml", GigeDescriptionUrl::kWeb, false, false, 0, 0, ""},
      {"File:cam.xml?SchemaVersion=1.0", GigeDescriptionUrl::kFile, true, false, 0, 0, "cam.xml?SchemaVersion=1.0"},
      {"File:cam.ZIP", GigeDescriptionUrl::kFile, true, false, 0, 0, "cam.ZIP"},
      {"File:.", GigeDescriptionUrl::kFile, true, false, 0, 0, "."},
      {"File:..", GigeDescriptionUrl::kFile, false, false, 0, 0, ".."},
      {"Filesystem", GigeDescriptionUrl::kFile, false, false, 0, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    GigeDescriptionUrl u =
        parseDescriptionUrl(reinterpret_cast<const unsigned char*>(r.url), std::strlen(r.url) + 1);
    EXPECT_EQ(u.form, r.form);
    EXPECT_EQ(u.usable, r.usable);
    EXPECT_EQ(u.zipped, r.zipped);
    // Address and length are only defined for usable Local URLs.
    if (r.form == GigeDescriptionUrl::kLocal && r.usable) {
      EXPECT_EQ(u.address, r.address);
      EXPECT_EQ(u.length, r.length);
    }
    if (r.form == GigeDescriptionUrl::kFile) {
      EXPECT_EQ(u.fileName, r.file);
    }
  }
}

TEST(DescriptionUrl, CaseInsensitiveLookupWithoutChangingDirectory) {
  TempDir dir;
  dir.write("Camera.Xml", "abc");
  // A longer name that begins with camera.xml, and a directory whose name matches, must both not
  // be taken as the file.
  ASSERT_EQ(mkdir((dir.path + "/camera.xml.d").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir.path + "/dir.xml").c_str(), 0700), 0);
  struct Row {
    const char* name;
    bool found;
  };
  const Row rows[] = {{"camera.xml", true}, {"CAMERA.XML", true}, {"camera.xm", false},
                      {"dir.xml", false},   {"", false},          {"../camera.xml", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int count = 1;
    FILE* f = loadCaseInSensitiveFileName(dir.path.c_str(), r.name, count);
    EXPECT_EQ(f != nullptr, r.found);
    if (f) std::fclose(f);
  }
  char path[1024] = "untouched";
  // A plain name found nowhere still returns true and leaves the path buffer untouched, while a
  // name with a parent step returns false.
  EXPECT_TRUE(LoadConfigXML("no-such-file-anywhere.xml", path, sizeof path));
  EXPECT_STREQ(path, "untouched");
  EXPECT_FALSE(LoadConfigXML("../etc/passwd", path, sizeof path));
}

TEST(GenicamFeatureRecord, StateNeedsSizeEight) {
  CGenicamFeature f(7, "text");
  KORVA_FeatureState s{7, true, true, false, true};
  // Both calls reject a size field of 7; the set fails and the get reports an invalid parameter.
  EXPECT_EQ(f.setState(&s), KORVA_FAILED);
  EXPECT_EQ(f.getState(&s), KORVA_INVALID_PARAMETER);
  s.size = 8;
  EXPECT_EQ(f.setState(&s), KORVA_OK);
  KORVA_FeatureState g{8, false, false, true, false};
  EXPECT_EQ(f.getState(&g), KORVA_OK);
  // The fields read back as set: implemented, available, not locked, enabled.
  EXPECT_TRUE(g.implemented && g.available && !g.locked && g.enabled);
  char buf[3];
  // A 3-byte buffer takes two characters and the NUL, and the call still succeeds.
  EXPECT_EQ(f.getDescription(buf, sizeof buf), KORVA_OK);
  EXPECT_STREQ(buf, "te");
  CGenicamFeature* sub = nullptr;
  // A feature with no sub-feature reports failure.
  EXPECT_EQ(f.getSub(&sub), KORVA_FAILED);
  int n = 0;
  f.countElements(n);
  EXPECT_EQ(n, 1);
}

TEST(GenicamFeatureRecord, TreeIsCountedAndDeletedWhole) {
  // root -> next; root's sub -> its next, which carries a value chain.
  auto* root = new CGenicamFeature(1, "root");
  auto* next = new CGenicamFeature(2, "next");
  auto* sub = new CGenicamFeature(3, "sub");
  auto* subNext = new CGenicamFeature(4, "sub next");
  root->setNext(next);
  root->setSub(sub);
  sub->setNext(subNext);
  auto* value = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "a", "");
  value->setNext(new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "b", ""));
  subNext->setValue(value);
  int n = 0;
  // Counts the four features along next and sub links; values are not counted.
  root->countElements(n);
  EXPECT_EQ(n, 4);
  // Everything goes with the root (the leak checker of the sanitizer build
  // sees what would stay).
  CGigeCameraBase::DeleteFeatureTree(root);
  // A null root is accepted.
  CGigeCameraBase::DeleteFeatureTree(static_cast<CGenicamFeature*>(nullptr));
}
