// Directory search over a small hand-made tree:
//
//   root/
//     camera.xml        5 bytes
//     Camera.XML        0 bytes
//     readme            3 bytes (no dot)
//     .hidden           1 byte
//     sub/              directory
//     dangling -> missing-target   (a link whose status cannot be read)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "framework/findfile.h"
#include "framework/kuclock.h"

namespace {

// Keeps the two fields of a match that the tests check, copied out of the shared _finddata_t so
// they survive later _findnext calls overwriting it.
struct Entry {
  uint32_t attributes;
  int64_t size;
};

class FindFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X characters in tmpl with a unique suffix and creates the directory,
  // so separate runs get separate trees; the two camera files differ only in case, and the link
  // target is never created, so dangling stays unreadable.
  void SetUp() override {
    char tmpl[] = "/tmp/korva-findfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    write("camera.xml", "abcde");
    write("Camera.XML", "");
    write("readme", "abc");
    write(".hidden", "x");
    ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("missing-target", (root_ + "/dangling").c_str()), 0);
  }

  // Files and the link are removed before the directories because rmdir only removes empty
  // directories; results are ignored, so a partly built tree still gets cleaned.
  void TearDown() override {
    for (const char* name : {"camera.xml", "Camera.XML", "readme", ".hidden", "dangling"}) {
      unlink((root_ + "/" + name).c_str());
    }
    rmdir((root_ + "/sub").c_str());
    rmdir(root_.c_str());
  }

  // Mode "wb" creates or truncates the file, so an empty content string leaves a 0-byte file such
  // as Camera.XML.
  void write(const char* name, const std::string& content) {
    FILE* f = fopen((root_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }

  // Runs a whole search and collects every match.
  static std::map<std::string, Entry> search(const std::string& pattern) {
    // The map is keyed by name, so results come out in byte order and a name returned twice would
    // be stored once.
    std::map<std::string, Entry> found;
    _finddata_t data{};
    // A -1 handle means there was no first match and there is nothing to close, so the empty map
    // goes back at once.
    long h = _findfirst(pattern.c_str(), &data);
    if (h == -1) return found;
    // _findfirst already filled data with the first match, so the loop records before advancing
    // and stops when _findnext returns nonzero.
    do {
      found[data.name] = Entry{data.attributes, data.size};
    } while (_findnext(h, &data) == 0);
    EXPECT_EQ(_findclose(h), 0);
    return found;
  }

  // Map iteration is ascending by std::string comparison, so the vector comes out sorted: "." and
  // ".." before ".hidden", and "Camera.XML" before "camera.xml" because uppercase letters sort
  // below lowercase.
  static std::vector<std::string> names(const std::map<std::string, Entry>& found) {
    std::vector<std::string> out;
    for (const auto& kv : found) out.push_back(kv.first);
    return out;
  }

  std::string root_;
};

TEST_F(FindFileTest, PatternsSelectTheRightEntries) {
  struct Case {
    const char* name;
    std::string pattern;
    std::vector<std::string> expected;  // sorted
  };
  const std::vector<Case> cases = {
      {"star-dot-star lists everything, names without a dot too", "/*.*",
       {".", "..", ".hidden", "Camera.XML", "camera.xml", "dangling", "readme", "sub"}},
      {"star matches a leading dot as well", "/*",
       {".", "..", ".hidden", "Camera.XML", "camera.xml", "dangling", "readme", "sub"}},
      {"exact names are case-sensitive", "/camera.xml", {"camera.xml"}},
      {"suffix wildcard is case-sensitive", "/*.XML", {"Camera.XML"}},
      {"question mark and brackets", "/[cC]amera.???", {"Camera.XML", "camera.xml"}},
      {"no match", "/*.zip", {}},
  };
  // root_ has no trailing slash, so every pattern starts with "/"; the case name labels any
  // failing comparison.
  for (const Case& c : cases) {
    EXPECT_EQ(names(search(root_ + c.pattern)), c.expected) << c.name;
  }
}

TEST_F(FindFileTest, AttributesAndSizes) {
  auto found = search(root_ + "/*.*");
  struct Case {
    const char* name;
    uint32_t attributes;
    int64_t size;
  };
  // The value expected for "." and ".." is the sum of those for sub and .hidden, 16 + 2 = 18; a
  // size of -1 marks entries whose size is not checked.
  const std::vector<Case> cases = {
      {"camera.xml", 0, 5},
      {"Camera.XML", 0, 0},
      {"readme", 0, 3},
      {".hidden", 2, 1},
      {"sub", 16, -1},
      {".", 18, -1},
      {"..", 18, -1},
      {"dangling", 0, 0},  // status unreadable: attributes and size 0
  };
  for (const Case& c : cases) {
    // Asserting presence first keeps found[c.name] below from inserting a default Entry and
    // comparing against that.
    ASSERT_TRUE(found.count(c.name)) << c.name;
    EXPECT_EQ(found[c.name].attributes, c.attributes) << c.name;
    if (c.size >= 0) {
      EXPECT_EQ(found[c.name].size, c.size) << c.name;
    }
  }
}

TEST_F(FindFileTest, PatternWithoutDirectorySearchesTheWorkingDirectory) {
  char cwd[4096];
  // The working directory is saved and restored so later tests run from where they started; the
  // two relative patterns resolve against root_ in between.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  auto found = search("camera.xml");
  auto upper = search("CAMERA.XML");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(names(found), std::vector<std::string>{"camera.xml"});
  EXPECT_TRUE(upper.empty());
}

// Counts descriptors 0 to 1023 that fcntl reports as open; a search that leaks its directory
// descriptor shows up as a higher count.
int openDescriptors() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) ++n;
  }
  return n;
}

TEST_F(FindFileTest, FailedSearchesLeaveNothingOpen) {
  int before = openDescriptors();
  _finddata_t data{};
  // Missing directory, nothing matching, and an empty directory part.
  EXPECT_EQ(_findfirst((root_ + "/no-such-dir/*.*").c_str(), &data), -1);
  EXPECT_EQ(_findfirst((root_ + "/*.none").c_str(), &data), -1);
  EXPECT_EQ(_findfirst("/only-slash-at-start", &data), -1);
  EXPECT_EQ(_findfirst(nullptr, &data), -1);
  // A -1 handle, the value _findfirst returns on failure, is rejected by both _findnext and
  // _findclose.
  EXPECT_EQ(_findnext(-1, &data), -1);
  EXPECT_EQ(_findclose(-1), -1);
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(FindFileTest, StoppingEarlyAndRunningPastTheEnd) {
  int before = openDescriptors();
  _finddata_t data{};
  long h = _findfirst((root_ + "/*.*").c_str(), &data);
  ASSERT_NE(h, -1);
  // An open search holds exactly one descriptor, and closing it after the first match releases it
  // without reading the rest.
  EXPECT_EQ(openDescriptors(), before + 1);
  EXPECT_EQ(_findclose(h), 0);  // stopped after the first match
  EXPECT_EQ(openDescriptors(), before);

  h = _findfirst((root_ + "/readme").c_str(), &data);
  ASSERT_NE(h, -1);
  EXPECT_STREQ(data.name, "readme");
  // An exact name gives one match, so the first _findnext already reports the end.
  EXPECT_EQ(_findnext(h, &data), -1);
  EXPECT_EQ(_findnext(h, &data), -1);  // stays at the end
  EXPECT_EQ(_findclose(h), 0);
}

TEST(KuClock, WallClockIsWholeMillisecondsSinceTheEpoch) {
  // time() has whole-second resolution, so the window widens by 1000 ms; with time() at 100
  // seconds both times, t must lie in [100000, 101000).
  double before = static_cast<double>(time(nullptr)) * 1000.0;
  double t = KU_GetTime();
  double after = static_cast<double>(time(nullptr)) * 1000.0;
  EXPECT_GE(t, before);
  EXPECT_LT(t, after + 1000.0);
  // Converting to int64_t and back leaves t unchanged only when it has no fractional milliseconds.
  EXPECT_EQ(t, static_cast<double>(static_cast<int64_t>(t)));
}

TEST(KuClock, SleepAdvancesBothClocks) {
  int64_t m0 = KU_GetMonotonicTime();
  double w0 = KU_GetTime();
  EXPECT_EQ(KU_Sleep(30), 0);
  int64_t m1 = KU_GetMonotonicTime();
  double w1 = KU_GetTime();
  // KU_Sleep(30) must advance the monotonic clock by at least 30 ms; the last check holds that the
  // monotonic clock never goes backwards.
  EXPECT_GE(m1 - m0, 30);
  EXPECT_GE(w1 - w0, 29.0);  // the wall clock is rounded down to whole milliseconds
  EXPECT_EQ(KU_Sleep(0), 0);
  EXPECT_GE(KU_GetMonotonicTime(), m1);
}

}  // namespace
