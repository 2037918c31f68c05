// The korva tool end to end, inside a namespace topology of emulated cameras
// (see CMakeLists.txt):
//   KORVA1  BayerRG8, 1% packet loss     169.254.1.10
//   KORVA2  Mono12                       169.254.1.20   side channel cam2.sock
//   KORVA3  BayerBG8                     169.254.1.30
//   123     Mono8, on networks a and b   169.254.1.40, 169.254.2.40
//           side channel cam4.sock, pid in cam4.pid; the last test kills it
// Exit codes and output of every command, camera selection, and the PNG files
// of grabs compared with the emulator's test pattern.  korva runs in a
// directory whose configuration file makes one discovery pass instead of
// three (the cameras answer at once): everything else keeps its default.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/korva/korva_run.h"
#include "tools/camsim/camsim_control.h"
#include "tools/camsim/test_pattern.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_cli_test");

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One scratch directory for the whole run, removed at the end.
std::string gDir;

class ScratchDir : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/korva-cli-XXXXXX";
    const char* d = mkdtemp(pattern);
    ASSERT_NE(d, nullptr);
    gDir = d;
    std::ofstream(gDir + "/ethcamcfg.xml")
        << "<ConfigFile><Discovery><DiscoveryRetrys>1</DiscoveryRetrys></Discovery></ConfigFile>\n";
  }
  void TearDown() override {
    std::error_code ec;
    if (!gDir.empty()) fs::remove_all(gDir, ec);
  }
};
const auto* const kScratch = ::testing::AddGlobalTestEnvironment(new ScratchDir);

using korvatest::slurp;

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Starts korva with SIGINT and SIGTERM at their defaults (the harness starts
// this test as a background job, with SIGINT ignored) and its output in files.
pid_t spawnKorva(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  std::vector<std::string> all = {KORVA_TOOL};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addchdir_np(&files, gDir.c_str());
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, all[0].c_str(), &files, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return pid;
}

int exitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

struct Result {
  int code;
  std::string out;
  std::string err;
};

Result korva(const std::vector<std::string>& args) {
  static std::atomic<int> n{0};
  const std::string base = gDir + "/run" + std::to_string(++n);
  pid_t pid = spawnKorva(args, base + ".out", base + ".err");
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return {-1, "", "spawn failed"};
  return {exitCode(status), slurp(base + ".out"), slurp(base + ".err")};
}
Result korva(const std::string& args) { return korva(words(args)); }

// A korva started in the background, waited for by the test.
struct Background {
  pid_t pid = -1;
  std::string out, err;
  explicit Background(const std::vector<std::string>& args, const std::string& name)
      : out(gDir + "/" + name + ".out"), err(gDir + "/" + name + ".err") {
    pid = spawnKorva(args, out, err);
  }
  int wait() {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return exitCode(status);
  }
  ~Background() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Waits for a state, up to a bound that only a broken run reaches.
bool waitUntil(const std::function<bool()>& done, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string socketOf(const char* cam) {
  const char* dir = std::getenv("NETNS_RUN_DIR");
  return std::string(dir ? dir : "/nonexistent") + "/" + cam + ".sock";
}

// The first answer line of a side-channel command.
std::string ctl(const char* cam, const std::string& command) {
  std::string a = camsim::control(socketOf(cam), command);
  return a.substr(0, a.find('\n'));
}

std::string stat(const char* cam, const std::string& name) {
  std::istringstream in(camsim::control(socketOf(cam), "stats"));
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, name.size() + 1, name + "=") == 0) return line.substr(name.size() + 1);
  return "?";
}

bool exists(const std::string& path) { return fs::exists(path); }

// ---------------------------------------------------------------------------
// Command line

// The list's entries, one per line after the header: index, address, MAC, ...
struct ListLine {
  std::string index, address, mac, interface, model, serial;
};
std::vector<ListLine> parseList(const std::string& out) {
  std::vector<ListLine> lines;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> w = words(line);
    if (w.size() < 7) continue;
    lines.push_back({w[0], w[1], w[2], w[3] + " " + w[4], w[5], w[6]});
  }
  return lines;
}

TEST(KorvaCli, ListIsSortedStableAndTellsTheInterfaces) {
  Result first = korva("list");
  ASSERT_EQ(first.code, 0) << first.err;
  std::vector<ListLine> l = parseList(first.out);
  ASSERT_EQ(l.size(), 5u) << first.out;
  const char* serials[] = {"123", "123", "KORVA1", "KORVA2", "KORVA3"};
  const char* addresses[] = {"169.254.1.40", "169.254.2.40", "169.254.1.10", "169.254.1.20", "169.254.1.30"};
  for (size_t i = 0; i < l.size(); ++i) {
    EXPECT_EQ(l[i].index, std::to_string(i));
    EXPECT_EQ(l[i].serial, serials[i]);
    EXPECT_EQ(l[i].address, addresses[i]);
    EXPECT_EQ(l[i].mac.rfind("02:e7:ca:", 0), 0u) << l[i].mac;
  }
  // One camera on two networks: two entries, reached through two interfaces.
  EXPECT_NE(l[0].interface, l[1].interface);
  EXPECT_NE(l[0].interface.find("(169.254.1.1)"), std::string::npos) << l[0].interface;
  EXPECT_NE(l[1].interface.find("(169.254.2.1)"), std::string::npos) << l[1].interface;
  Result again = korva("list");
  EXPECT_EQ(again.out, first.out);
}

TEST(KorvaCli, CommandsSelectionAndExitCodes) {
  std::vector<ListLine> l = parseList(korva("list").out);
  ASSERT_EQ(l.size(), 5u);
  std::string korva2Mac = l[3].mac;
  for (char& c : korva2Mac) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string out = gDir + "/cases";
  // A file where the first image should go: its write fails with the system's reason.
  fs::create_directories(gDir + "/blocked/image_0001.png");
  struct Case {
    const char* name;
    std::string args;
    int code;
    const char* inOut;  // expected in standard output ("" for none)
    const char* inErr;  // expected in standard error
  };
  const std::vector<Case> cases = {
      {"ListMac", "list", 0, "02:e7:ca:", ""},
      {"Features", "features 2", 0, "251  starts/stops the data transfer", ""},
      {"FeatureValuesByIndex", "features 2", 0, "Serial number in string format.: \"KORVA1\"", ""},
      {"BySerial", "features KORVA3", 0, "\"KORVA3\"", ""},
      {"ByAddress", "features 169.254.1.20", 0, "\"KORVA2\"", ""},
      {"ByMacAnyCase", "features " + korva2Mac, 0, "\"KORVA2\"", ""},
      {"DigitSerialNeedsItsPrefix", "xml 123", 3, "", "no camera 123 (found 5"},
      {"DigitSerialWithPrefix", "xml serial:123", 0, "<RegisterDescription",
       "serial number 123 is reached through 2 interfaces; using entry 0 through"},
      {"SecondNetworkByAddress", "features 169.254.2.40", 0, "\"123\"", ""},
      {"NoSuchSerial", "xml NOPE", 3, "", "no camera with serial number NOPE"},
      {"NoSuchAddress", "xml 169.254.1.99", 3, "", "no camera with address 169.254.1.99"},
      {"NoSuchIndex", "xml 5", 3, "", "no camera 5 (found 5, numbered from 0)"},
      {"Extra", "features 0 extra", 2, "", "unexpected argument 'extra': features takes a camera"},
      {"MissingCamera", "xml", 2, "", "expected a camera"},
      {"UnknownCommand", "frobnicate", 2, "", "unknown command"},
      {"NoCommand", "", 2, "", "no command"},
      {"ListTakesNoArguments", "list 3", 2, "", "unexpected argument '3'"},
      {"UnknownOption", "list --fast", 2, "", "unknown option --fast"},
      {"Help", "--help", 0, "usage: korva", ""},
      {"FeaturesDump", "features KORVA1 --dump", 0,
       "251 KORVA_FEATUREID_CAMERA_START \"starts/stops the data transfer\" state 8 +implemented", ""},
      {"FeaturesDumpValues", "features KORVA1 --dump", 0,
       "  IDENTIFIER string scalar \"Serial number in string format.\" \"\" setString \"KORVA1\"", ""},
      {"FeaturesDumpTwice", "features KORVA1 --dump --dump", 2, "", "--dump given twice"},
      {"FeaturesUnknownOption", "features KORVA1 --all", 2, "", "unknown option --all"},
      {"FeaturesHelp", "features --help", 0, "--dump", ""},
      {"CommandHelp", "grab --help", 0, "usage: korva grab", ""},
      {"HelpAfterCommand", "list --help", 0, "usage: korva list", ""},
      {"Version", "--version", 0, "korva 1.", ""},
      {"GlobalAfterCommand", "list --ethcam /nonexistent/libethcam.so", 1, "", "cannot load the transport plug-in"},
      {"GlobalBeforeCommand", "--ethcam /nonexistent/libethcam.so list", 1, "", "cannot load the transport plug-in"},
      {"RepeatedGlobal", "--ethcam a list --ethcam b", 2, "", "--ethcam given twice"},
      {"RepeatedOption", "grab 0 --count 1 --count 2 --out " + out, 2, "", "--count given twice"},
      {"OptionWithoutValue", "grab 0 --out", 2, "", "--out needs a value"},
      {"BadFormat", "grab 0 --format yuv9 --out " + out, 2, "", "unknown format yuv9"},
      {"BadDemosaic", "grab 0 --demosaic magic --out " + out, 2, "", "unknown demosaicing method magic"},
      {"BadCount", "grab 0 --count 0 --out " + out, 2, "", "--count"},
      {"NegativeTimeout", "grab 0 --timeout -1 --out " + out, 2, "", "--timeout"},
      {"MissingOut", "grab 0 --count 2", 2, "", "--out DIR is required"},
      {"GrabNoSuchCamera", "grab 9 --count 1 --out " + out, 3, "", "no camera 9"},
      {"NoWriteAccess", "grab 0 --count 1 --out /proc/korva-out", 1, "", "output directory"},
      {"OutIsAFile", "grab 0 --count 1 --out /etc/hostname", 1, "", "not a directory"},
      {"FailedWriteNamesTheReason", "grab KORVA2 --count 1 --out " + gDir + "/blocked", 1, "", "Is a directory"},
      {"ConversionRefused", "grab KORVA1 --count 1 --format mono16 --out " + out, 2, "",
       "delivers BayerRG8, which korva cannot write as mono16; it can write: rgb8, bgr8, raw"},
  };
  // The cases use different cameras and never the same one for a grab, so
  // they run four at a time.
  std::vector<Result> results(cases.size());
  std::vector<std::thread> workers;
  std::atomic<size_t> next{0};
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < cases.size();) results[i] = korva(cases[i].args);
    });
  for (std::thread& t : workers) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (*c.inOut) {
      EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    }
    if (*c.inErr) {
      EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
  }
}

// ---------------------------------------------------------------------------
// PNG against the test pattern

struct Png {
  int width = 0, height = 0, channels = 0, depth = 0;
  std::vector<std::vector<unsigned char>> rows;
  // Sample c of pixel (x, y); 16-bit samples are big-endian in the file.
  int at(int x, int y, int c = 0) const {
    const unsigned char* p = &rows[static_cast<size_t>(y)][static_cast<size_t>((x * channels + c) * depth / 8)];
    return depth == 16 ? (p[0] << 8 | p[1]) : p[0];
  }
};

bool readPng(const std::string& path, Png* png) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = rd ? png_create_info_struct(rd) : nullptr;
  if (!rd || !info || setjmp(png_jmpbuf(rd))) {
    png_destroy_read_struct(&rd, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(rd, f);
  png_read_png(rd, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png->width = static_cast<int>(png_get_image_width(rd, info));
  png->height = static_cast<int>(png_get_image_height(rd, info));
  png->channels = png_get_channels(rd, info);
  png->depth = png_get_bit_depth(rd, info);
  png_bytepp rows = png_get_rows(rd, info);
  const size_t bytes = png_get_rowbytes(rd, info);
  png->rows.clear();
  for (int y = 0; y < png->height; ++y) png->rows.emplace_back(rows[y], rows[y] + bytes);
  png_destroy_read_struct(&rd, &info, nullptr);
  std::fclose(f);
  return true;
}

std::string imageName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/image_%04d.png", i);
  return name;
}

namespace pat = camsim::pattern;

// The block whose scene shift explains the image best (the scene repeats
// after width / step blocks).
uint32_t likeliestBlock(const std::function<int(uint32_t block)>& mismatches, uint32_t width) {
  uint32_t best = 0;
  int fewest = -1;
  for (uint32_t b = 0; b < width / pat::kSceneStep; ++b) {
    const int m = mismatches(b);
    if (fewest < 0 || m < fewest) {
      fewest = m;
      best = b;
    }
  }
  return best;
}

// RGB pixels against the moving bar scene: every pixel whose neighbourhood
// lies inside one bar is the bar's colour (demosaicing mixes only at edges).
void checkColourScene(const Png& png, int tolerance) {
  ASSERT_EQ(png.channels, 3);
  ASSERT_EQ(png.depth, 8);
  const uint32_t w = static_cast<uint32_t>(png.width);
  const uint32_t b = likeliestBlock(
      [&](uint32_t block) {
        // All three components: no single one tells every bar apart.
        int m = 0;
        for (uint32_t x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k)
            m += std::abs(png.at(static_cast<int>(x), png.height / 2, k) - pat::sceneColour(x, w, block)[k]) > 20;
        return m;
      },
      w);
  int checked = 0, wrong = 0;
  for (int y = 3; y < png.height - 3; ++y) {
    for (uint32_t x = 3; x + 3 < w; ++x) {
      const uint8_t* c = pat::sceneColour(x, w, b);
      if (pat::sceneColour(x - 3, w, b) != c || pat::sceneColour(x + 3, w, b) != c) continue;
      ++checked;
      for (int k = 0; k < 3; ++k)
        if (std::abs(png.at(static_cast<int>(x), y, k) - c[k]) > tolerance) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, png.width * png.height / 2);
}

// A camera reporting GigE Vision 1.1, capability bits 31, 30, 29 and 6 and the
// platform marker (korva_cli_full_camera in CMakeLists.txt): its listing holds
// the device, transport and capability features of steps 1 to 35 and 181 (the
// image-format list aside) and the node-driven 509, 227, 531 and 508, each once
// and in the list's order.
TEST(KorvaCli, FeatureListOfAFullCamera) {
  Result r = korva("features 0");
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<int> listed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    int id = 0;
    char gap[3] = {};
    if (!line.empty() && line[0] != ' ' && std::sscanf(line.c_str(), "%d%2c", &id, gap) == 2 &&
        std::string(gap) == "  ")
      listed.push_back(id);
  }
  const std::vector<int> expected = {1445, 501,  1407, 339,  507,  506,  500,  1412, 503,  504,
                                     505,  530,  1418, 1409, 1428, 1449, 300,  1446, 1497, 1010,
                                     332,  266,  1448, 1198, 251,  263,  1432, 1444, 370,  372,
                                     371,  1494, 1495, 1496, 509,  227,  531,  508,  1447};
  size_t at = 0;
  for (int id : listed)
    if (at < expected.size() && id == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "first missing or out of order: " << (at < expected.size() ? expected[at] : 0)
                                 << "\n" << r.out;
  for (int id : expected) EXPECT_EQ(std::count(listed.begin(), listed.end(), id), 1) << id;
}

TEST(KorvaCli, GrabAutoWritesTheCameraAsItIs) {
  // A colour camera gives RGB, by each demosaicing method.
  for (const char* method : {"", "nearest", "bilinear", "5x5"}) {
    SCOPED_TRACE(method);
    const std::string out = gDir + "/colour-" + method;
    std::vector<std::string> args = words("grab KORVA1 --count 3 --out " + out);
    if (*method) args.insert(args.end(), {"--demosaic", method});
    Result r = korva(args);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("3/3 images"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  complete "), std::string::npos) << r.out;
    std::vector<std::vector<std::vector<unsigned char>>> images;
    for (int i = 1; i <= 3; ++i) {
      SCOPED_TRACE(i);
      Png png;
      ASSERT_TRUE(readPng(out + imageName(i), &png));
      ASSERT_EQ(png.width, 320);
      ASSERT_EQ(png.height, 240);
      checkColourScene(png, 2);
      images.push_back(png.rows);
    }
    // The scene moves: no two images alike.
    EXPECT_NE(images[0], images[1]);
    EXPECT_NE(images[1], images[2]);
  }

  // A 12-bit mono camera gives 16-bit grey, the ramp stretched to full range.
  const std::string mono = gDir + "/mono";
  Result r = korva("grab KORVA2 --count 2 --out " + mono);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (int i = 1; i <= 2; ++i) {
    Png png;
    ASSERT_TRUE(readPng(mono + imageName(i), &png));
    ASSERT_EQ(png.channels, 1);
    ASSERT_EQ(png.depth, 16);
    auto stretched = [](uint32_t v) { return static_cast<int>((v * 65535u + 2047) / 4095); };
    // The block from pixel (0, 0), then every pixel of the ramp.
    const uint32_t b = static_cast<uint32_t>((png.at(0, 0) * 4095 + 32767) / 65535);
    int wrong = 0;
    for (int y = 0; y < png.height; ++y)
      for (int x = 0; x < png.width; ++x)
        wrong += png.at(x, y) != stretched(pat::mono(static_cast<uint32_t>(x), static_cast<uint32_t>(y), b, 12));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(KorvaCli, RawKeepsBayerBG8AndAutoRefusesIt) {
  // The image plug-in leaves BayerBG8 unconverted: auto is refused, naming
  // the camera's format and what korva can write.
  const std::string refused = gDir + "/refused";
  Result r = korva("grab KORVA3 --count 1 --out " + refused);
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("delivers BayerBG8, which korva cannot write as RGB (auto); it can write: raw"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(exists(refused + imageName(1)));

  const std::string out = gDir + "/raw";
  r = korva("grab KORVA3 --count 2 --format raw --out " + out);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  for (int i = 1; i <= 2; ++i) {
    Png png;
    ASSERT_TRUE(readPng(out + imageName(i), &png));
    ASSERT_EQ(png.channels, 1);
    ASSERT_EQ(png.depth, 8);
    const uint32_t w = static_cast<uint32_t>(png.width);
    auto mismatches = [&](uint32_t block) {
      int m = 0;
      for (int y = 0; y < png.height; ++y)
        for (uint32_t x = 0; x < w; ++x)
          m += png.at(static_cast<int>(x), y) != pat::bayer(pat::Bayer::BG, x, static_cast<uint32_t>(y), w, block);
      return m;
    };
    EXPECT_EQ(mismatches(likeliestBlock(mismatches, w)), 0);
  }
}

// ---------------------------------------------------------------------------
// Stopping

TEST(KorvaCli, SignalsStopCleanlyAndRestoreTheCamera) {
  const std::string chunkBefore = ctl("cam4", "get 0x10034");
  ASSERT_EQ(chunkBefore.rfind("0x", 0), 0u) << chunkBefore;
  struct Case {
    const char* name;
    int signal;
    int code;
  };
  for (const Case c : {Case{"SIGINT", SIGINT, 130}, Case{"SIGTERM", SIGTERM, 143}}) {
    SCOPED_TRACE(c.name);
    const std::string out = gDir + "/signal-" + c.name;
    Background k(words("grab serial:123 --count 100000 --out " + out), c.name);
    ASSERT_TRUE(waitUntil([&] { return exists(out + imageName(3)); })) << slurp(k.err);
    // korva changed chunk mode for its grab.
    EXPECT_NE(ctl("cam4", "get 0x10034"), chunkBefore);
    const std::string expiries = stat("cam4", "heartbeat_expiries");
    kill(k.pid, c.signal);
    EXPECT_EQ(k.wait(), c.code) << slurp(k.err);
    EXPECT_NE(slurp(k.out).find("  complete "), std::string::npos);
    EXPECT_EQ(stat("cam4", "acquiring"), "0");
    EXPECT_EQ(ctl("cam4", "privilege"), "none");
    EXPECT_EQ(stat("cam4", "heartbeat_expiries"), expiries);
    EXPECT_EQ(ctl("cam4", "get 0x10034"), chunkBefore);
  }
}

// ---------------------------------------------------------------------------
// Another application controls the camera

// Holds control privilege over the camera from a UDP socket of its own,
// heartbeating every 500 ms, until stopped.
class PrivilegeHolder {
 public:
  explicit PrivilegeHolder(const char* camera) {
    mSocket = socket(AF_INET, SOCK_DGRAM, 0);
    mPeer.sin_family = AF_INET;
    mPeer.sin_port = htons(3956);
    inet_pton(AF_INET, camera, &mPeer.sin_addr);
    timeval tv{0, 500000};
    setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // WRITEREG CCP (0x0A00) := 2, control without exclusivity.
    mTaken = transact(0x0082, {0x00000A00u, 0x00000002u});
    mThread = std::thread([this] {
      for (int i = 0; i < 240 && !mStop; ++i) {
        transact(0x0080, {0x00000A00u});  // READREG CCP as heartbeat
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  }
  ~PrivilegeHolder() {
    mStop = true;
    mThread.join();
    transact(0x0082, {0x00000A00u, 0u});
    close(mSocket);
  }
  bool taken() const { return mTaken; }

 private:
  bool transact(uint16_t command, std::vector<uint32_t> words) {
    std::vector<unsigned char> b = {0x42, 0x01, static_cast<unsigned char>(command >> 8),
                                    static_cast<unsigned char>(command),
                                    static_cast<unsigned char>(words.size() * 4 >> 8),
                                    static_cast<unsigned char>(words.size() * 4),
                                    static_cast<unsigned char>(++mId >> 8), static_cast<unsigned char>(mId)};
    for (uint32_t w : words)
      for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(w >> s));
    sendto(mSocket, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&mPeer), sizeof mPeer);
    unsigned char ack[64];
    ssize_t n = recv(mSocket, ack, sizeof ack, 0);
    return n >= 8 && ack[0] == 0 && ack[1] == 0;
  }
  int mSocket;
  sockaddr_in mPeer{};
  uint16_t mId = 0;
  bool mTaken = false;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

TEST(KorvaCli, AnotherApplicationInControl) {
  {
    // An application that holds the privilege but does not stream.
    PrivilegeHolder holder("169.254.1.10");
    ASSERT_TRUE(holder.taken());
    Result r = korva("grab KORVA1 --count 1 --out " + gDir + "/held");
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("monitor mode: camera KORVA1 (serial KORVA1) is controlled by another application"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("no image"), std::string::npos) << r.err;
  }
  // A second korva while the first grabs: told so, the first goes on.
  const std::string out = gDir + "/first";
  Background first(words("grab KORVA2 --count 100000 --out " + out), "first");
  ASSERT_TRUE(waitUntil([&] { return exists(out + imageName(2)); })) << slurp(first.err);
  Result second = korva("grab KORVA2 --count 1 --out " + gDir + "/second");
  EXPECT_EQ(second.code, 1) << second.out << second.err;
  EXPECT_NE(second.out.find("is controlled by another application"), std::string::npos) << second.out;
  EXPECT_NE(second.err.find("no image"), std::string::npos) << second.err;
  // The first grab still runs and writes on.
  int written = 0;
  while (exists(out + imageName(written + 1))) ++written;
  ASSERT_TRUE(waitUntil([&] { return exists(out + imageName(written + 3)); })) << slurp(first.err);
  kill(first.pid, SIGINT);
  EXPECT_EQ(first.wait(), 130) << slurp(first.err);
}

// ---------------------------------------------------------------------------
// A camera that goes away (last: the camera does not come back)

TEST(KorvaCli, CameraKilledMidGrabIsReported) {
  const char* dir = std::getenv("NETNS_RUN_DIR");
  ASSERT_NE(dir, nullptr);
  const pid_t camera = static_cast<pid_t>(std::atol(slurp(std::string(dir) + "/cam4.pid").c_str()));
  ASSERT_GT(camera, 1);
  const std::string out = gDir + "/killed";
  Background k(words("grab 169.254.1.40 --count 100000 --timeout 0 --out " + out), "killed");
  ASSERT_TRUE(waitUntil([&] { return exists(out + imageName(3)); })) << slurp(k.err);
  const auto killed = Clock::now();
  ASSERT_EQ(kill(camera, SIGKILL), 0);
  const std::string message = "korva: camera 169.254.1.40 (serial 123) stopped answering";
  const std::string note = "offers no register reads";
  // The message within 10 s; a plug-in that reads no register for korva
  // leaves it to the plug-in's own loss report, which this bound does not hold.
  waitUntil([&] { return slurp(k.err).find(message) != std::string::npos; }, 10);
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  const std::string err = slurp(k.err);
  if (err.find(message) == std::string::npos && err.find(note) != std::string::npos)
    GTEST_SKIP() << "the transport plug-in offers korva no register reads";
  ASSERT_NE(err.find(message), std::string::npos) << err;
  EXPECT_LT(seconds, 10.0) << err;
  EXPECT_EQ(k.wait(), 1) << err;
}

}  // namespace

// ---------------------------------------------------------------------------
// The image-format, geometry, user-set, exposure, gain and white-balance
// features of the emulator's camera, as a new user sees them.  Run by their
// own tests against a camera with default options and one with --formats
// (korva_cli_formats, korva_cli_formats_list in CMakeLists.txt).

namespace {

// The ids listed, in their order.
std::vector<int> listedIds(const std::string& out) {
  std::vector<int> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    int id = 0;
    char gap[3] = {};
    if (!line.empty() && line[0] != ' ' && std::sscanf(line.c_str(), "%d%2c", &id, gap) == 2 &&
        std::string(gap) == "  ")
      listed.push_back(id);
  }
  return listed;
}

// "name width x height" of every entry of the dumped format list.
std::vector<std::string> dumpedFormats(const std::string& dump) {
  std::vector<std::string> formats;
  std::istringstream lines(dump);
  const std::string nameTag = "\"name of format\" \"\" setString \"";
  for (std::string line; std::getline(lines, line);) {
    size_t at = line.find(nameTag);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + nameTag.size());
    name = name.substr(0, name.rfind('"'));
    std::string sx, sy;
    std::getline(lines, sx);
    std::getline(lines, sy);
    formats.push_back(name + " " + sx.substr(sx.rfind(' ') + 1) + " x " + sy.substr(sy.rfind(' ') + 1));
  }
  return formats;
}

void expectCatalogueFeatures() {
  Result r = korva("features 0");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<int> group = {264, 265, 235, 239, 600, 601, 602, 610, 611, 614, 236, 254,
                                  512, 511, 303, 250, 249, 248, 261, 262, 256, 620, 513, 514,
                                  390, 391, 280, 281, 392, 395, 396, 397, 400, 401, 268};
  std::vector<int> ours;
  for (int id : listedIds(r.out))
    if (std::count(group.begin(), group.end(), id)) ours.push_back(id);
  EXPECT_EQ(ours, group) << r.out;
}

}  // namespace

TEST(KorvaCli, SynthesisedFormats) {
  expectCatalogueFeatures();
  Result r = korva("features 0 --dump");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> expected = {
      "Full Frame HQ 4096 x 4096",      "Full Frame 4096 x 4096",         "Binning 1x2 HQ 4096 x 2048",
      "Binning 1x2 4096 x 2048",        "Binning 2x1 HQ 2048 x 4096",     "Binning 2x1 2048 x 4096",
      "Binning 2x2 HQ 2048 x 2048",     "Binning 2x2 2048 x 2048",        "Subsampling 1x2 HQ 4096 x 2048",
      "Subsampling 1x2 4096 x 2048",    "Subsampling 2x1 HQ 2048 x 4096", "Subsampling 2x1 2048 x 4096",
      "Subsampling 2x2 HQ 2048 x 2048", "Subsampling 2x2 2048 x 2048",    "Triple Exposure HQ 4096 x 4096",
      "Triple Exposure 4096 x 4096"};
  EXPECT_EQ(dumpedFormats(r.out), expected) << r.out;
}

TEST(KorvaCli, DescribedFormats) {
  expectCatalogueFeatures();
  Result r = korva("features 0 --dump");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> expected = {
      "Full Frame 4096 x 4096", "Binning 2x2 2048 x 2048",     "Binning 2x1 2048 x 4096", "Binning 1x2 4096 x 2048",
      "Subsampling 2x2 2048 x 2048", "Centre 2048 2048 x 2048", "Full HD 1920 x 1080",   "VGA 640 x 480",
      "Colour Full Frame 4096 x 4096", "Binning Factor 2 2048 x 2048"};
  EXPECT_EQ(dumpedFormats(r.out), expected) << r.out;
}
