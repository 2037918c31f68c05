// korva end to end on a camera whose region keeps to a grid of 8 (camsim
// --region-step 8, see CMakeLists.txt): the region of interest and the grab
// that follows it, the reset, the frame rate, the look-up table and the
// white balance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/korva/korva_run.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_geometry_test");

namespace {

using namespace korvatest;

// Width and height from a PNG file's header chunk.
bool pngSize(const std::string& path, unsigned* w, unsigned* h) {
  const std::string b = slurp(path);
  if (b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return false;
  auto be32 = [&](size_t at) {
    return (unsigned(static_cast<unsigned char>(b[at])) << 24) | (unsigned(static_cast<unsigned char>(b[at + 1])) << 16) |
           (unsigned(static_cast<unsigned char>(b[at + 2])) << 8) | unsigned(static_cast<unsigned char>(b[at + 3]));
  };
  *w = be32(16);
  *h = be32(20);
  return true;
}

// The maximum korva prints for a value ("  NAME = V  [min A, max B, ...]"); -1
// when the line or its range is missing.
long maxOf(const std::string& out, const std::string& name) {
  const size_t line = out.find("  " + name + " = ");
  if (line == std::string::npos) return -1;
  const size_t end = out.find('\n', line);
  const size_t at = out.find("max ", line);
  if (at == std::string::npos || at > end) return -1;
  return std::strtol(out.c_str() + at + 4, nullptr, 10);
}

// One test: the rows share the camera and run in this order.
TEST(KorvaGeometry, RegionResetFrameRateTablesAndWhiteBalance) {
  {
    SCOPED_TRACE("region snapped onto the grid of 8");
    const Result r = korva("set 0 PARTIALSCAN on,16,24,339,259");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "1 KORVA_OK")) << r.out;
    EXPECT_TRUE(has(r.out, "  Left coordinate from ROI = 16 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Top coordinate from ROI = 24 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Right coordinate from ROI = 336 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Bottom coordinate from ROI = 256 ")) << r.out;
  }
  {
    SCOPED_TRACE("the grab streams the region");
    const std::string dir = tempDir();
    const Result r = korva("grab 0 --out " + dir + " --count 2");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    for (const char* name : {"/image_0001.png", "/image_0002.png"}) {
      unsigned w = 0, h = 0;
      EXPECT_TRUE(pngSize(dir + name, &w, &h)) << name;
      EXPECT_EQ(w, 320u) << name;
      EXPECT_EQ(h, 232u) << name;
      std::remove((dir + name).c_str());
    }
    rmdir(dir.c_str());
  }
  {
    SCOPED_TRACE("reset brings the start geometry back");
    Result r = korva("set 0 RESET 1");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = korva("get 0 PARTIALSCAN");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  Right coordinate from ROI = 640 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Left coordinate from ROI = 0 ")) << r.out;
  }
  {
    SCOPED_TRACE("frame rate 5, then 0 switches it off");
    Result r = korva("set 0 FRAMERATE 5");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  Framerate = 5 ")) << r.out;
    r = korva("set 0 FRAMERATE 0");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  Framerate = 0 ")) << r.out;
  }
  {
    SCOPED_TRACE("the look-up table lists its 4096 entries");
    const Result r = korva("get 0 LUTVALUE");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const size_t at = r.out.find("  Look up table. = ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    size_t entries = 1;
    for (char ch : line) entries += ch == ':' ? 1 : 0;
    EXPECT_EQ(entries, 4096u);
    EXPECT_TRUE(has(line, ":4095")) << line.substr(line.size() > 80 ? line.size() - 80 : 0);
  }
  {
    SCOPED_TRACE("white balance reads back");
    const Result r = korva("set 0 WHITEBALANCE on,1.5,1,2");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  OnOff Switch. = on")) << r.out;
    EXPECT_TRUE(has(r.out, "  red channel = 1.5 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  green channel = 1 ")) << r.out;
    EXPECT_TRUE(has(r.out, "  blue channel = 2 ")) << r.out;
  }
  // The region's limits follow its offsets: at offset k of the 4096 x 4096
  // sensor the right and bottom edges reach 4096 (a size of 4096 - k), and a
  // region to those edges is taken.  Each row first shrinks the region to
  // 16 x 16 at the origin, so that its offsets may reach 4080.
  struct Shift { int offset, sizeMax; };
  const Shift shifts[] = {{0, 4096}, {32, 4064}, {4080, 16}};
  for (const Shift& s : shifts) {
    SCOPED_TRACE("region from offset " + std::to_string(s.offset) + " to the sensor's edge");
    Result r = korva("set 0 PARTIALSCAN on,0,0,16,16");
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string k = std::to_string(s.offset), k16 = std::to_string(s.offset + 16);
    r = korva("set 0 PARTIALSCAN on," + k + "," + k + "," + k16 + "," + k16);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  Left coordinate from ROI = " + k + " ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Top coordinate from ROI = " + k + " ")) << r.out;
    const std::string edge = std::to_string(s.offset + s.sizeMax);
    const long right = maxOf(r.out, "Right coordinate from ROI"), bottom = maxOf(r.out, "Bottom coordinate from ROI");
    EXPECT_EQ(std::to_string(right), edge) << r.out;
    EXPECT_EQ(std::to_string(bottom), edge) << r.out;
    r = korva("set 0 PARTIALSCAN on," + k + "," + k + "," + std::to_string(right) + "," + std::to_string(bottom));
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "1 KORVA_OK")) << r.out;
    EXPECT_TRUE(has(r.out, "  Left coordinate from ROI = " + k + " ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Right coordinate from ROI = " + edge + " ")) << r.out;
    EXPECT_TRUE(has(r.out, "  Bottom coordinate from ROI = " + edge + " ")) << r.out;
  }
}

}  // namespace
