// ZIP reader facade over archives built here with minizip's writer.
#include <gtest/gtest.h>

#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/unzip.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Describes one archive member for buildZip. Every field except name and data maps onto an
// argument of minizip's writer. Fields left at their defaults give a deflated entry with a CRC
// computed by minizip, no extra field, no password, and zero attributes and date.
struct Entry {
  std::string name;
  std::string data;
  int method = Z_DEFLATED;
  std::string localExtra;
  // Raw entries: data is written as it stands, with the size and CRC given.
  bool raw = false;
  // Uncompressed size written into the headers when raw is set. It may differ from the length of
  // data, which lets a test declare a size that the stored bytes do not back.
  unsigned long rawSize = 0;
  unsigned long rawCrc = 0;
  unsigned long versionMadeBy = 0;
  unsigned long externalAttr = 0;
  unsigned long dosDate = 0;
  const char* password = nullptr;  // traditional PKWARE encryption
};

// Shorthand for the common entry. Pass method 0 for a stored entry instead of a deflated one.
Entry E(const std::string& name, const std::string& data, int method = Z_DEFLATED) {
  Entry e;
  e.name = name;
  e.data = data;
  e.method = method;
  return e;
}

// Owns a fresh directory for the lifetime of the object and deletes it recursively on destruction.
// If mkdtemp fails, path stays empty and the destructor does nothing.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kuzipXXXXXX";
    // mkdtemp overwrites the X's of tmpl in place and returns it, so tmpl then holds the created
    // directory's name.
    path = mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    if (!path.empty()) {
      // The path is single-quoted so the shell treats it as one word.
      std::string cmd = "rm -rf '" + path + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path.c_str());
    }
  }
  std::string path;
};

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, because
// the iterator starts at end.
Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// zlib CRC-32 seeded with 0, the start value for a fresh checksum. Used both for raw entries'
// declared CRC and for the encryption header.
unsigned long crcOf(const std::string& s) {
  return crc32(0L, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
}

// Writes the entries through minizip into a temporary file, then returns its bytes. readFile runs
// before dir is destroyed, so the file still exists when it is read, and the directory is removed
// on return.
Bytes buildZip(const std::vector<Entry>& entries) {
  TempDir dir;
  std::string path = dir.path + "/a.zip";
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  EXPECT_NE(zf, nullptr);
  // With no writer there is nothing to return. An empty buffer then makes the caller's OpenZip
  // fail.
  if (!zf) return {};
  for (const Entry& e : entries) {
    zip_fileinfo zi;
    // Zeroes the fields not set below, such as tmz_date and internal_fa.
    std::memset(&zi, 0, sizeof zi);
    zi.dosDate = e.dosDate;
    zi.external_fa = e.externalAttr;
    // Arguments in order: local extra field, no global extra, no comment, method, level (0 for
    // stored), raw flag, negative window bits for headerless deflate, memory level, strategy,
    // password and plaintext CRC for the encryption header, version made by, no flag bits, no
    // ZIP64.
    int rc = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, e.localExtra.empty() ? nullptr : e.localExtra.data(),
                                     static_cast<uInt>(e.localExtra.size()), nullptr, 0, nullptr, e.method,
                                     e.method ? Z_DEFAULT_COMPRESSION : 0, e.raw ? 1 : 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, e.password, e.password ? crcOf(e.data) : 0,
                                     e.versionMadeBy, 0, 0);
    EXPECT_EQ(rc, ZIP_OK) << e.name;
    // Empty entries, such as the directory entry, get no write call at all.
    if (!e.data.empty()) {
      EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())), ZIP_OK);
    }
    // For raw entries the given size and CRC are what the headers declare. Otherwise minizip
    // records the values of the bytes actually written.
    if (e.raw) {
      EXPECT_EQ(zipCloseFileInZipRaw(zf, e.rawSize, e.rawCrc), ZIP_OK);
    } else {
      EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
  }
  // Only zipClose writes the central directory, so the file is not a readable archive before this.
  EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
  return readFile(path);
}

// Deterministic text: the generator restarts from the same seed on every call, so equal n gives
// equal strings. It is lowercase letters with scattered spaces, which deflate compresses well.
std::string pseudoText(size_t n) {
  std::string s;
  s.reserve(n);
  unsigned x = 12345;
  while (s.size() < n) {
    // Unsigned arithmetic, so the product wraps modulo 2^32.
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('a' + (x >> 16) % 26);
    // A letter and a space can both be added in one pass, so the loop may overshoot n by one. The
    // resize below trims it back.
    if ((x >> 8) % 11 == 0) s += ' ';
  }
  s.resize(n);
  return s;
}

// Unzips entry i completely with a buffer of the given size, collecting every
// result code.
std::string unzipAll(HZIP hz, int i, unsigned size, std::vector<ZRESULT>* codes) {
  std::string out;
  std::vector<char> buf(size);
  // Caps the number of calls so that a decoder that never finishes cannot hang the test.
  for (int guard = 0; guard < 100000; ++guard) {
    ZRESULT r = UnzipItem(hz, i, buf.data(), size);
    codes->push_back(r);
    // Any error code ends the loop. It is already recorded in codes.
    if (r != ZIPRES_MORE_DATA && r != ZIPRES_OK) break;
    // The last call reports how much it wrote only through the entry size.
    out.append(buf.data(), size);
    // out may hold stale bytes past the entry's end. With 100000 bytes in 40000-byte pieces, out
    // ends at 120000, so callers compare only a prefix.
    if (r == ZIPRES_OK) break;
  }
  return out;
}

TEST(Zip, StoredAndDeflatedEntries) {
  const std::string text = "<?xml version=\"1.0\"?><RegisterDescription/>";
  Bytes zip = buildZip({E("stored.xml", text, 0), E("deflated.xml", text)});
  HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  EXPECT_TRUE(IsZipHandleU(hz));

  ZIPENTRY ze;
  // Index -1 fills ze.index with the number of entries instead of describing one.
  ASSERT_EQ(GetZipItem(hz, -1, &ze), ZIPRES_OK);
  EXPECT_EQ(ze.index, 2);
  // The valid range is -1 to count-1. Both the count itself and -2 are rejected.
  EXPECT_EQ(GetZipItem(hz, 2, &ze), ZIPRES_BAD_ARGS);
  EXPECT_EQ(GetZipItem(hz, -2, &ze), ZIPRES_BAD_ARGS);

  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(GetZipItem(hz, i, &ze), ZIPRES_OK);
    EXPECT_EQ(ze.index, i);
    EXPECT_STREQ(ze.name, i == 0 ? "stored.xml" : "deflated.xml");
    ASSERT_EQ(ze.uncompressedSize, static_cast<long long>(text.size()));
    if (i == 0) {
      // A stored entry's compressed and uncompressed sizes are equal.
      EXPECT_EQ(ze.compressedSize, ze.uncompressedSize);
    }
    std::vector<char> buf(text.size() + 1);
    // A length of exactly the entry size is enough to get ZIPRES_OK in one call rather than
    // ZIPRES_MORE_DATA.
    EXPECT_EQ(UnzipItem(hz, i, buf.data(), static_cast<unsigned>(ze.uncompressedSize)), ZIPRES_OK);
    EXPECT_EQ(std::string(buf.data(), text.size()), text);
  }
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
}

TEST(Zip, MultiEntryInAnyOrder) {
  std::vector<Entry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back(E("e" + std::to_string(i), pseudoText(100 + 37 * i)));
  Bytes zip = buildZip(entries);
  HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  // Out of archive order with index 2 read twice, so each call must position on its entry anew.
  // Data sizes are 100, 137, 174, 211, 248.
  for (int i : {4, 1, 3, 0, 2, 2}) {
    SCOPED_TRACE(i);
    ZIPENTRY ze;
    ASSERT_EQ(GetZipItem(hz, i, &ze), ZIPRES_OK);
    EXPECT_EQ(std::string(ze.name), entries[i].name);
    std::vector<char> buf(static_cast<size_t>(ze.uncompressedSize));
    ASSERT_EQ(UnzipItem(hz, i, buf.data(), static_cast<unsigned>(buf.size())), ZIPRES_OK);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), entries[i].data);
  }
  // Index 5 equals the entry count and is rejected whether or not a buffer is given.
  EXPECT_EQ(UnzipItem(hz, 5, nullptr, 0), ZIPRES_BAD_ARGS);
  char b[4];
  EXPECT_EQ(UnzipItem(hz, 5, b, sizeof b), ZIPRES_BAD_ARGS);
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
}

TEST(Zip, MoreDataIntoSmallBuffers) {
  const std::string big = pseudoText(100000);
  Bytes zip = buildZip({E("desc.xml", big)});
  struct Case {
    const char* name;
    unsigned size;
    std::vector<ZRESULT> codes;
  };
  // For 100000 bytes, 40000-byte pieces give 40000, 40000 and then 20000 with OK. A buffer of
  // exactly or more than the entry size finishes in one OK call.
  const Case cases[] = {
      {"whole", 100000, {ZIPRES_OK}},
      {"thirds", 40000, {ZIPRES_MORE_DATA, ZIPRES_MORE_DATA, ZIPRES_OK}},
      {"larger", 150000, {ZIPRES_OK}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh handle per case, so no case starts with another's entry half read.
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    std::vector<ZRESULT> codes;
    std::string out = unzipAll(hz, 0, c.size, &codes);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(out.substr(0, big.size()), big);
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
  // A tiny buffer: many calls, the pieces put together give the entry.
  HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  std::string out;
  char buf[7];
  ZRESULT r;
  int calls = 0;
  while ((r = UnzipItem(hz, 0, buf, sizeof buf)) == ZIPRES_MORE_DATA && ++calls < 20000) out.append(buf, sizeof buf);
  ASSERT_EQ(r, ZIPRES_OK);
  // Takes the tail length from the known entry size: 100000 − 99995 = 5 bytes.
  out.append(buf, big.size() - out.size());
  EXPECT_EQ(out, big);
  // After the end the entry was closed: the next call starts it again.
  EXPECT_EQ(UnzipItem(hz, 0, buf, sizeof buf), ZIPRES_MORE_DATA);
  EXPECT_EQ(std::string(buf, sizeof buf), big.substr(0, sizeof buf));
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);  // with an entry in progress
}

TEST(Zip, NotAZipAndMessages) {
  std::string junk = "this is not a zip archive at all, just text";
  HZIP hz = OpenZip(&junk[0], static_cast<unsigned>(junk.size()), nullptr);
  EXPECT_EQ(hz, nullptr);
  // lasterrorU keeps the code of the failed open, since there is no handle to ask.
  EXPECT_EQ(lasterrorU, ZIPRES_OPEN_FILE);
  char buf[10];
  // The return value is the full message length (25). The copy is cut to fit the 10-byte buffer: 9
  // characters and a terminator.
  EXPECT_EQ(FormatZipMessageU(1, buf, sizeof buf), 25u);
  EXPECT_STREQ(buf, "Couldn't ");
  char big[100];
  FormatZipMessageU(ZIPRES_MORE_DATA, big, sizeof big);
  EXPECT_STREQ(big, "Still more data to unzip");
  FormatZipMessageU(0x1234, big, sizeof big);
  EXPECT_STREQ(big, "unknown zip result code");
  // A null buffer only measures: 7 is returned and nothing is written.
  EXPECT_EQ(FormatZipMessageU(ZIPRES_OK, nullptr, 5), 7u);

  // A null buffer and a zero length are both refused as an open failure.
  EXPECT_EQ(OpenZip(static_cast<void*>(nullptr), 10, nullptr), nullptr);
  EXPECT_EQ(OpenZip(&junk[0], 0, nullptr), nullptr);
  EXPECT_EQ(lasterrorU, ZIPRES_OPEN_FILE);
}

TEST(Zip, HandleChecks) {
  EXPECT_EQ(CloseZipU(nullptr), ZIPRES_BAD_ARGS);
  EXPECT_FALSE(IsZipHandleU(nullptr));
  ZIPENTRY ze;
  // Stale values are preset so the checks below prove that GetZipItem clears the entry.
  ze.index = 9;
  std::strcpy(ze.name, "stale");
  ze.uncompressedSize = 77;
  EXPECT_EQ(GetZipItem(nullptr, 0, &ze), ZIPRES_BAD_ARGS);
  EXPECT_EQ(ze.index, 0);  // cleared before anything can fail
  EXPECT_EQ(ze.name[0], 0);
  EXPECT_EQ(ze.uncompressedSize, 0);
  // A handle whose first field is 2 and whose second is null is answered with MIXED_MODE and is
  // not accepted as a ZIP handle.
  TZipHandleData writer = {2, nullptr};
  EXPECT_EQ(GetZipItem(&writer, 0, &ze), ZIPRES_MIXED_MODE);
  EXPECT_EQ(CloseZipU(&writer), ZIPRES_MIXED_MODE);
  EXPECT_FALSE(IsZipHandleU(&writer));
  char b[4];
  EXPECT_EQ(UnzipItem(nullptr, 0, b, 4), ZIPRES_BAD_ARGS);
  EXPECT_EQ(lasterrorU, ZIPRES_BAD_ARGS);
}

TEST(Zip, DeclaredSizeLimit) {
  struct Case {
    const char* name;
    unsigned long declared;
    ZRESULT get;
    long long size;
  };
  // Each case stores the 4 real bytes but declares a different size. Above the limit, the entry is
  // refused as corrupt and reports size 0. At the limit, the declared size is accepted.
  const Case cases[] = {
      {"aboveLimit", static_cast<unsigned long>(ZIP_MAX_ENTRY_SIZE) + 1, ZIPRES_CORRUPT, 0},
      {"hugeLimit", 0xFFFFFFF0UL, ZIPRES_CORRUPT, 0},
      {"atLimit", static_cast<unsigned long>(ZIP_MAX_ENTRY_SIZE), ZIPRES_OK,
       static_cast<long long>(ZIP_MAX_ENTRY_SIZE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = E("big.xml", "tiny", 0);
    e.raw = true;
    e.rawSize = c.declared;
    // The CRC matches the stored bytes, so only the size is wrong.
    e.rawCrc = crcOf("tiny");
    Bytes zip = buildZip({e});
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze;
    EXPECT_EQ(GetZipItem(hz, 0, &ze), c.get);
    EXPECT_EQ(ze.uncompressedSize, c.size);
    char buf[16];
    ZRESULT r = UnzipItem(hz, 0, buf, sizeof buf);
    if (c.get == ZIPRES_CORRUPT) {
      EXPECT_EQ(r, ZIPRES_CORRUPT);
    } else {
      EXPECT_NE(r, ZIPRES_OK);  // the data ends long before the declared size
    }
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

// Stored 11 bytes, read as 6 and then 5. The CRC outcome shows only on the call that reaches the
// end: flipping its low bit turns OK into CORRUPT.
TEST(Zip, CrcMismatchAtEndIsCorrupt) {
  struct Case {
    const char* name;
    unsigned long crc;
    ZRESULT want;
  };
  const Case cases[] = {
      {"goodCrc", crcOf("hello world"), ZIPRES_OK},
      {"badCrc", crcOf("hello world") ^ 1, ZIPRES_CORRUPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = E("x.xml", "hello world", 0);
    e.raw = true;
    e.rawSize = 11;
    e.rawCrc = c.crc;
    Bytes zip = buildZip({e});
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    char buf[11];
    EXPECT_EQ(UnzipItem(hz, 0, buf, 6), ZIPRES_MORE_DATA);
    EXPECT_EQ(UnzipItem(hz, 0, buf, sizeof buf), c.want);
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

TEST(Zip, CorruptAndTruncatedArchivesFailCleanly) {
  const std::string text = pseudoText(5000);
  Bytes good = buildZip({E("a.xml", text), E("b.xml", "second entry", 0)});
  ASSERT_GT(good.size(), 200u);
  // Damage one byte at a time across the whole archive, then cut it at every
  // length: each variant either opens and fails on a call, or unpacks, and
  // nothing reads outside the buffer (the sanitizers watch).
  auto exercise = [&](Bytes bytes) {
    HZIP hz = OpenZip(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
    if (!hz) return;
    ZIPENTRY ze;
    for (int i = 0; i < 2; ++i) {
      if (GetZipItem(hz, i, &ze) != ZIPRES_OK) continue;
      // The piece size is about a third of the entry plus one, so each entry takes several calls.
      // The guard caps them at 100.
      std::vector<char> buf(static_cast<size_t>(ze.uncompressedSize) + 1);
      int guard = 0;
      while (UnzipItem(hz, i, buf.data(), static_cast<unsigned>(buf.size() / 3 + 1)) == ZIPRES_MORE_DATA &&
             ++guard < 100) {
      }
    }
    // Close must succeed whatever the entry calls returned.
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  };
  for (size_t i = 0; i < good.size(); i += 3) {
    Bytes bad = good;
    bad[i] ^= 0x5A;
    exercise(bad);
  }
  // Prefixes every 7 bytes starting from the empty buffer, n = 0.
  for (size_t n = 0; n < good.size(); n += 7) exercise(Bytes(good.begin(), good.begin() + n));

  // Damaged deflate data in the first entry is reported, not passed as success.
  Bytes bad = good;
  // Inverts 30 bytes inside the first entry's deflated data. The headers before it stay intact.
  for (size_t i = 60; i < 90; ++i) bad[i] ^= 0xFF;
  HZIP hz = OpenZip(bad.data(), static_cast<unsigned>(bad.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  std::vector<char> buf(text.size());
  ZRESULT r = UnzipItem(hz, 0, buf.data(), static_cast<unsigned>(buf.size()));
  EXPECT_TRUE(r == ZIPRES_INFLATE_ERROR || r == ZIPRES_CORRUPT) << std::hex << r;
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);

  // The central directory intact but the archive data cut short: the local
  // header of the second entry lies past the end.
  Bytes cut = good;
  size_t secondLocal = 0;
  // Keeps the last local header signature at or after offset 4, skipping the first entry's header
  // at offset 0.
  for (size_t i = 4; i + 4 <= cut.size(); ++i)
    if (std::memcmp(&cut[i], "PK\x03\x04", 4) == 0) secondLocal = i;
  ASSERT_GT(secondLocal, 0u);
  // Zeroing the signature leaves the central directory pointing at bytes that no longer form a
  // local header.
  std::memset(&cut[secondLocal], 0, 4);
  hz = OpenZip(cut.data(), static_cast<unsigned>(cut.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  ZIPENTRY ze;
  // Only entry 1 is affected: its record is refused, and so is its data.
  EXPECT_EQ(GetZipItem(hz, 1, &ze), ZIPRES_CORRUPT);
  char small[8];
  EXPECT_EQ(UnzipItem(hz, 1, small, sizeof small), ZIPRES_CORRUPT);
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
}

// A central directory entry whose local header lies outside the archive:
// the seek there is refused and the entry reported corrupt, with no read
// outside the buffer.
TEST(Zip, LocalHeaderOutsideTheBufferIsCorrupt) {
  const Bytes good = buildZip({E("a.xml", "<a/>", 0)});
  size_t central = 0;
  for (size_t i = 0; i + 4 <= good.size(); ++i)
    if (std::memcmp(&good[i], "PK\x01\x02", 4) == 0) central = i;
  ASSERT_GT(central, 0u);
  struct Case {
    const char* name;
    unsigned offset;
  };
  const Case cases[] = {
      {"justPastTheEnd", static_cast<unsigned>(good.size())},
      {"farBeyond", 0x7FFFFFF0u},
      {"topOfRange", 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    // Bytes 42 to 45 of a central directory record hold the local header offset, written here
    // little-endian.
    for (int k = 0; k < 4; ++k) bad[central + 42 + k] = static_cast<unsigned char>(c.offset >> (8 * k));
    HZIP hz = OpenZip(bad.data(), static_cast<unsigned>(bad.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze;
    EXPECT_EQ(GetZipItem(hz, 0, &ze), ZIPRES_CORRUPT);
    char buf[8];
    EXPECT_EQ(UnzipItem(hz, 0, buf, sizeof buf), ZIPRES_CORRUPT);
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

TEST(Zip, HostileNamesAreCleaned) {
  struct Case {
    const char* stored;
    const char* want;
  };
  // Drive prefixes, leading separators of either kind and ".." steps are removed, with each ".."
  // dropping the step before it. "a/b/../../../c.xml" climbs past the top and keeps only "c.xml".
  // A step merely containing dots, such as "..name", stays.
  const Case cases[] = {
      {"E:\\dir\\..\\x.xml", "x.xml"},
      {"/abs/name", "abs/name"},
      {"../../etc/passwd", "etc/passwd"},
      {"..\\..\\win.ini", "win.ini"},
      {"a/b/../../../c.xml", "c.xml"},
      {"a/../b/..\\c", "c"},
      {"//\\\\C:/x", "x"},
      {"dir/..", ""},
      {"..", ""},
      {"ok/..name/x", "ok/..name/x"},  // '..name' is not a parent step
      {"a..b/c", "a..b/c"},
      {"x/../C:\\y", "y"},
      {"plain.xml", "plain.xml"},
  };
  std::vector<Entry> entries;
  for (const Case& c : cases) entries.push_back(E(c.stored, "data", 0));
  Bytes zip = buildZip(entries);
  HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(cases[i].stored);
    ZIPENTRY ze;
    ASSERT_EQ(GetZipItem(hz, static_cast<int>(i), &ze), ZIPRES_OK);
    EXPECT_STREQ(ze.name, cases[i].want);
  }
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);

  // A long name is cut to 1023 characters and terminated.
  std::string longName(3000, 'n');
  Bytes lz = buildZip({E(longName, "x", 0)});
  hz = OpenZip(lz.data(), static_cast<unsigned>(lz.size()), nullptr);
  ASSERT_NE(hz, nullptr);
  ZIPENTRY ze;
  ASSERT_EQ(GetZipItem(hz, 0, &ze), ZIPRES_OK);
  EXPECT_EQ(std::strlen(ze.name), 1023u);
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
}

// Builds an extra-field block: two id bytes, a 16-bit little-endian length, then the data. For
// example, 5 data bytes give the header "UT\x05\x00".
std::string block(const char id[2], const std::string& data) {
  std::string b(id, 2);
  b += static_cast<char>(data.size() & 0xFF);
  b += static_cast<char>(data.size() >> 8);
  return b + data;
}

// Little-endian 32-bit value as four characters.
std::string le32(unsigned v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

TEST(Zip, TimesFromDosDateAndExtendedTimestamp) {
  // 2020-05-17 10:20:30 in DOS form.
  unsigned long dosDate = ((2020UL - 1980) << 25) | (5UL << 21) | (17UL << 16) | (10UL << 11) | (20UL << 5) | 15UL;
  struct tm t;
  std::memset(&t, 0, sizeof t);
  // struct tm counts years from 1900 and months from 0. tm_isdst −1 lets mktime decide daylight
  // saving.
  t.tm_year = 120;
  t.tm_mon = 4;
  t.tm_mday = 17;
  t.tm_hour = 10;
  t.tm_min = 20;
  t.tm_sec = 30;
  t.tm_isdst = -1;
  const time_t dos = mktime(&t);

  struct Case {
    const char* name;
    std::string extra;
    time_t modify, access, create;
  };
  // The first UT byte flags which times follow: bit 0 modify, bit 1 access, bit 2 create. A
  // missing, empty or overlong block falls back to the DOS time for all three. Flags promising
  // more times than present give 0 for the absent ones. An unknown block before UT is skipped.
  const Case cases[] = {
      {"none", "", dos, dos, dos},
      {"allThree", block("UT", std::string("\x07") + le32(1000) + le32(2000) + le32(3000)), 1000, 2000, 3000},
      {"afterLongBlock", block("XX", std::string(300, 'z')) + block("UT", std::string("\x01") + le32(4000)), 4000, dos,
       dos},
      {"flagsPromiseMoreThanThere", block("UT", std::string("\x07") + le32(5000)), 5000, 0, 0},
      {"blockLongerThanField", std::string("UT\x40\x00\x01", 5) + le32(6000), dos, dos, dos},
      {"emptyUT", block("UT", ""), dos, dos, dos},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = E("t.xml", "time", 0);
    e.localExtra = c.extra;
    e.dosDate = dosDate;
    Bytes zip = buildZip({e});
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze;
    ASSERT_EQ(GetZipItem(hz, 0, &ze), ZIPRES_OK);
    EXPECT_EQ(ze.modifyTime, c.modify);
    EXPECT_EQ(ze.accessTime, c.access);
    EXPECT_EQ(ze.createTime, c.create);
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

TEST(Zip, Attributes) {
  struct Case {
    const char* name;
    unsigned long madeBy;
    unsigned long external;
    unsigned want;
  };
  // With made-by host 3 the high 16 bits of the external attributes are the mode as stored. The
  // DOS directory bit 0x10 yields 0x4000. The DOS read-only bit 0x01 clears 0x80 from the mode in
  // the high word: 0x81B6 becomes 0x8136.
  const Case cases[] = {
      {"unixFile", 3UL << 8, 0100644UL << 16, 0100644},
      {"unixReadOnly", 3UL << 8, 0100444UL << 16, 0100444},
      {"unixDir", 3UL << 8, 0040755UL << 16, 0040755},
      {"dosDir", 0, 0x10, 0x4000},
      {"dosReadOnly", 0, (0x81B6UL << 16) | 0x01, 0x81B6 & ~0x80u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entry e = E("f", "x", 0);
    e.versionMadeBy = c.madeBy;
    e.externalAttr = c.external;
    Bytes zip = buildZip({e});
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), nullptr);
    ASSERT_NE(hz, nullptr);
    ZIPENTRY ze;
    ASSERT_EQ(GetZipItem(hz, 0, &ze), ZIPRES_OK);
    EXPECT_EQ(ze.attributes, c.want);
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

TEST(Zip, FileFormsAndFind) {
  TempDir dir;
  Entry dirEntry = E("sub/", "", 0);
  dirEntry.externalAttr = 0x10;  // MS-DOS directory bit
  Bytes zip = buildZip({E("Desc.XML", "<a/>"), dirEntry, E("sub/inner.txt", "inner")});
  std::string path = dir.path + "/arch.zip";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
  }
  HZIP hz = OpenZip(path.c_str(), nullptr);
  ASSERT_NE(hz, nullptr);
  int index = 99;
  ZIPENTRY ze;
  // Passing true makes the match ignore case. ze still reports the stored name.
  EXPECT_EQ(FindZipItem(hz, "desc.xml", true, &index, &ze), ZIPRES_OK);
  EXPECT_EQ(index, 0);
  EXPECT_STREQ(ze.name, "Desc.XML");
  EXPECT_EQ(FindZipItem(hz, "desc.xml", false, &index, &ze), ZIPRES_NOT_FOUND);
  // A miss sets both the index and ze.index to −1.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(ze.index, -1);
  EXPECT_EQ(FindZipItem(hz, "sub/inner.txt", false, &index, &ze), ZIPRES_OK);
  EXPECT_EQ(index, 2);

  std::string out = dir.path + "/out";
  // Names given to UnzipItem below are relative to this directory. "deep/er" does not exist
  // beforehand, so its directories must be created.
  EXPECT_EQ(SetUnzipBaseDir(hz, out.c_str()), ZIPRES_OK);
  EXPECT_EQ(UnzipItem(hz, 1, "sub"), ZIPRES_OK);  // directory entry
  EXPECT_EQ(UnzipItem(hz, 2, "sub/inner.txt"), ZIPRES_OK);
  EXPECT_EQ(UnzipItem(hz, 0, "deep/er/desc.xml"), ZIPRES_OK);
  Bytes inner = readFile(out + "/sub/inner.txt");
  EXPECT_EQ(std::string(inner.begin(), inner.end()), "inner");
  Bytes desc = readFile(out + "/deep/er/desc.xml");
  EXPECT_EQ(std::string(desc.begin(), desc.end()), "<a/>");
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);

  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Same archive read through an open stream instead of a path.
  hz = OpenZipHandle(f, nullptr);
  ASSERT_NE(hz, nullptr);
  std::string copy = dir.path + "/copy.txt";
  FILE* w = std::fopen(copy.c_str(), "wb");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(UnzipItemHandle(hz, 2, w), ZIPRES_OK);
  std::fclose(w);
  Bytes c = readFile(copy);
  EXPECT_EQ(std::string(c.begin(), c.end()), "inner");
  EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  std::fclose(f);  // a handle given by the caller stays open

  EXPECT_EQ(OpenZip((dir.path + "/missing.zip").c_str(), nullptr), nullptr);
  EXPECT_EQ(lasterrorU, ZIPRES_OPEN_FILE);
  // A pipe cannot seek, so it is refused with ZIPRES_UNSEEKABLE rather than read.
  FILE* pipeEnd = popen("true", "r");
  ASSERT_NE(pipeEnd, nullptr);
  EXPECT_EQ(OpenZipHandle(pipeEnd, nullptr), nullptr);
  EXPECT_EQ(lasterrorU, ZIPRES_UNSEEKABLE);
  pclose(pipeEnd);
}

TEST(Zip, EncryptedEntryIsNeverReportedAsRead) {
  // Debian's minizip is built without decryption: it refuses any password and
  // reads an encrypted entry without one as the ciphertext.  Whatever the
  // password, the facade must report a failure, never garbage with success.
  const std::string text = pseudoText(3000);
  Entry e = E("secret.xml", text);
  e.password = "pw";
  Bytes zip = buildZip({e});
  // The right password, a wrong one, and none.
  for (const char* password : {"pw", "nope", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(password ? password : "(none)");
    HZIP hz = OpenZip(zip.data(), static_cast<unsigned>(zip.size()), password);
    ASSERT_NE(hz, nullptr);
    std::vector<char> buf(text.size());
    ZRESULT r = UnzipItem(hz, 0, buf.data(), static_cast<unsigned>(buf.size()));
    EXPECT_TRUE(r == ZIPRES_INFLATE_ERROR || r == ZIPRES_CORRUPT) << std::hex << r;
    EXPECT_EQ(CloseZipU(hz), ZIPRES_OK);
  }
}

TEST(Zip, CleanNameFunction) {
  char name[64];
  // The drive letter and both leading ".." steps go, and "a\.." cancels out, leaving "b".
  std::strcpy(name, "C:\\..\\..\\a\\..\\b");
  CleanZipEntryName(name);
  EXPECT_STREQ(name, "b");
}

}  // namespace
