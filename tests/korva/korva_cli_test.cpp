// The korva tool end to end, inside a namespace topology with one emulated
// colour camera (serial KORVA1, BayerRG8, 1% packet loss; see CMakeLists.txt):
// exit codes and output of every command, and the PNG files of a grab
// compared with the emulator's test scene.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_cli_test");

namespace {

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string tempDir() {
  char pattern[] = "/tmp/korva-cli-XXXXXX";
  const char* d = mkdtemp(pattern);
  return d ? d : "/tmp";
}

// Runs korva with the arguments (a shell word list) and collects its output.
Result korva(const std::string& args) {
  static const std::string dir = tempDir();
  const std::string out = dir + "/out", err = dir + "/err";
  const std::string command = std::string(KORVA_TOOL) + " " + args + " >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  Result r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out), slurp(err)};
  return r;
}

TEST(KorvaCli, CommandsAndExitCodes) {
  struct Case {
    const char* name;
    std::string args;
    int code;
    const char* inOut;  // expected in standard output ("" for none)
    const char* inErr;  // expected in standard error
  };
  const std::string scratch = tempDir();
  const std::vector<Case> cases = {
      {"List", "list", 0, "169.254.1.10", ""},
      {"ListMac", "list", 0, "02:e7:ca:", ""},
      {"ListSerial", "list", 0, "KORVA1", ""},
      {"Features", "features 0", 0, "251  starts/stops the data transfer", ""},
      {"FeatureValues", "features 0", 0, "Serial number in string format.: \"KORVA1\"", ""},
      {"FeaturesDump", "features 0 --dump", 0,
       "251 KORVA_FEATUREID_CAMERA_START \"starts/stops the data transfer\" state 8 +implemented", ""},
      {"FeaturesDumpValues", "features 0 --dump", 0,
       "  IDENTIFIER string scalar \"Serial number in string format.\" \"\" setString \"KORVA1\"", ""},
      {"FeaturesDumpTwice", "features 0 --dump --dump", 2, "", "--dump given twice"},
      {"FeaturesUnknownOption", "features 0 --all", 2, "", "unknown option --all"},
      {"FeaturesHelp", "features --help", 0, "--dump", ""},
      {"Xml", "xml 0", 0, "<RegisterDescription", ""},
      {"NoSuchCamera", "features 1", 3, "", "no camera 1"},
      {"XmlNoSuchCamera", "xml 5", 3, "", "no camera 5"},
      {"BadIndex", "xml abc", 2, "", "expected a camera index"},
      {"UnknownCommand", "frobnicate", 2, "", "unknown command"},
      {"NoCommand", "", 2, "", "no command"},
      {"ListTakesNoArguments", "list 3", 2, "", "list takes no arguments"},
      {"Help", "--help", 0, "usage: korva", ""},
      {"ListHelp", "list --help", 0, "usage: korva list", ""},
      {"GrabHelp", "grab --help", 0, "usage: korva grab", ""},
      {"BadFormat", "grab 0 --count 2 --format yuv9 --out " + scratch, 2, "", "unknown format yuv9"},
      {"BadCount", "grab 0 --count 0 --format rgb8 --out " + scratch, 2, "", "--count"},
      {"MissingOut", "grab 0 --count 2 --format rgb8", 2, "", "--out DIR is required"},
      {"GrabNoSuchCamera", "grab 4 --count 1 --format rgb8 --out " + scratch, 3, "", "no camera 4"},
      {"NoWriteAccess", "grab 0 --count 1 --format rgb8 --out /proc/korva-out", 1, "", "output directory"},
      {"OutIsAFile", "grab 0 --count 1 --format rgb8 --out /etc/hostname", 1, "", "not a directory"},
      {"PluginMissing", "--ethcam /nonexistent/libethcam.so list", 1, "", "cannot load the transport plug-in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = korva(c.args);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (*c.inOut) {
      EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    }
    if (*c.inErr) {
      EXPECT_NE(r.err.find(c.inErr), std::string::npos) << r.err;
    }
  }
}

// A camera reporting GigE Vision 1.1, capability bits 31, 30, 29 and 6 and the
// platform marker (korva_cli_full_camera in CMakeLists.txt): its listing holds
// the device, transport and capability features of steps 1 to 35 and 181 (the
// image-format list aside) and the node-driven 509, 227, 531 and 508, each once
// and in the list's order.
// Disabled until the emulator has --gev-version, --capabilities and --platform-marker.
TEST(KorvaCli, DISABLED_FeatureListOfAFullCamera) {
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
  ASSERT_EQ(expected.size(), 39u);
  size_t at = 0;
  for (int id : listed)
    if (at < expected.size() && id == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "first missing or out of order: " << (at < expected.size() ? expected[at] : 0)
                                 << "\n" << r.out;
  for (int id : expected) EXPECT_EQ(std::count(listed.begin(), listed.end(), id), 1) << id;
}

// ---------------------------------------------------------------------------
// PNG against the scene

struct Png {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;
};

bool readPng(const std::string& path, Png* png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  png->width = static_cast<int>(image.width);
  png->height = static_cast<int>(image.height);
  png->channels = 3;
  png->pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png->pixels.data(), 0, nullptr)) return false;
  return true;
}

// The emulator's colour scene: eight vertical bars.
const unsigned char kBars[8][3] = {{220, 220, 220}, {220, 220, 40}, {40, 220, 220}, {40, 220, 40},
                                   {220, 40, 220},  {220, 40, 40},  {40, 40, 220},  {40, 40, 40}};

TEST(KorvaCli, GrabWritesTheSceneAsRgbPng) {
  const std::string out = tempDir() + "/grab";
  Result r = korva("grab 0 --count 5 --format rgb8 --out " + out);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("5/5 images"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("good images"), std::string::npos) << r.out;
  for (int i = 1; i <= 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/image_%04d.png", i);
    SCOPED_TRACE(name);
    Png png;
    ASSERT_TRUE(readPng(out + name, &png));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    long long total = 0;
    int flatMismatches = 0;
    for (int y = 0; y < png.height; ++y) {
      for (int x = 0; x < png.width; ++x) {
        const int bar = x * 8 / png.width;
        const unsigned char* p = &png.pixels[(static_cast<size_t>(y) * png.width + x) * 3];
        // Nearest-neighbour demosaicing reads a 2x2 cell: away from the bar
        // edges and the last row and column every site is of the same bar.
        const bool flat = x >= 2 && x < png.width - 2 && y >= 2 && y < png.height - 2 &&
                          (x - 2) * 8 / png.width == bar && (x + 2) * 8 / png.width == bar;
        for (int c = 0; c < 3; ++c) {
          const int d = std::abs(static_cast<int>(p[c]) - kBars[bar][c]);
          total += d;
          if (flat && d != 0) ++flatMismatches;
        }
      }
    }
    EXPECT_EQ(flatMismatches, 0);
    // Only the columns at the seven bar edges may differ.
    const double mean = static_cast<double>(total) / (png.width * png.height * 3.0);
    EXPECT_LT(mean, 2.0);
  }
  std::filesystem::remove_all(std::filesystem::path(out).parent_path());
}

// ---------------------------------------------------------------------------
// Monitor mode: another application holds control privilege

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

TEST(KorvaCli, GrabInMonitorModeSaysSoAndFails) {
  PrivilegeHolder holder("169.254.1.10");
  ASSERT_TRUE(holder.taken());
  const std::string out = tempDir();
  Result r = korva("grab 0 --count 1 --format rgb8 --out " + out);
  EXPECT_NE(r.out.find("monitor mode"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.code, 0) << r.out << r.err;
  std::filesystem::remove_all(out);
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

TEST(KorvaCli, DISABLED_SynthesisedFormats) {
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

TEST(KorvaCli, DISABLED_DescribedFormats) {
  expectCatalogueFeatures();
  Result r = korva("features 0 --dump");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> expected = {
      "Full Frame 4096 x 4096", "Binning 2x2 2048 x 2048",     "Binning 2x1 2048 x 4096", "Binning 1x2 4096 x 2048",
      "Subsampling 2x2 2048 x 2048", "Centre 2048 2048 x 2048", "Full HD 1920 x 1080",   "VGA 640 x 480",
      "Colour Full Frame 4096 x 4096", "Binning Factor 2 2048 x 2048"};
  EXPECT_EQ(dumpedFormats(r.out), expected) << r.out;
}
