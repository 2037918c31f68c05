// The node map against Debian's fake GigE Vision camera (a peer written
// elsewhere), inside a network namespace made by scripts/netns-run: its
// description, fetched with arv-tool at test time, parses; every feature
// reachable from Root is found by name; Width, Height, PixelFormat and
// PayloadSize read through a port over the camera's registers and agree
// with what arv-tool reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ethcam/genicam/GenICamXmlParser.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("genicam_interop_aravis_test");

using namespace nettest;

namespace {
const std::string kCamera = env("KORVA_CAM_IP", "169.254.1.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.1.1");

// Output of an arv-tool call, bounded in time.
std::string arvTool(const std::string& args) {
  std::string cmd = "timeout 30 arv-tool-0.8 -a " + kCamera + " " + args + " 2>/dev/null";
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0 && out.size() < (8u << 20)) out.append(buf, n);
  pclose(p);
  return out;
}

// "Name = value ..." lines of `arv-tool control`.
std::map<std::string, std::string> controlValues(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) {
      size_t stop = line.find(' ', eq + 3);
      values[line.substr(0, eq)] = line.substr(eq + 3, stop == std::string::npos ? std::string::npos : stop - eq - 3);
    }
    pos = end + 1;
  }
  return values;
}

// Register port over the device record, as the camera's port does it: the
// buffer holds the device's bytes in address order.
class RecordPort : public CGenicamPort {
 public:
  explicit RecordPort(EvisionCamera* cam) : CGenicamPort("Device"), mCam(cam) {}

  const char* Read(unsigned char* buffer, long address, long length) override {
    if (length == 4) {
      int v = 0;
      if (mCam->ReadRegister(static_cast<int>(address), &v) != EVLIB_OK) return eCamAccessError;
      putWord(buffer, static_cast<unsigned int>(v), 4);
      return nullptr;
    }
    if (length < 1) return eCamAccessError;
    for (long off = 0; off < length; off += 536) {
      long chunk = std::min(length - off, 536L);
      int words[134];
      int count = static_cast<int>((chunk + 3) / 4);
      if (mCam->ReadMem(static_cast<int>(address + off), words, &count) != EVLIB_OK) return eCamAccessError;
      if (count * 4L < chunk) return eCamAccessError;
      for (long i = 0; i < chunk; i += 4)
        putWord(buffer + off + i, static_cast<unsigned int>(words[i / 4]), std::min(4L, chunk - i));
    }
    return nullptr;
  }
  const char* Write(unsigned char* buffer, long address, long length) override {
    if (length != 4) return eCamAccessError;  // the fake camera's features are 4-byte registers
    unsigned int v = (unsigned(buffer[0]) << 24) | (unsigned(buffer[1]) << 16) | (unsigned(buffer[2]) << 8) | buffer[3];
    return mCam->WriteRegister(static_cast<int>(address), static_cast<int>(v), nullptr) == EVLIB_OK
               ? nullptr
               : eCamAccessError;
  }
  void Trace(int level, std::string text) override {
    if (level == GENICAM_TRACE_ERROR) errors.push_back(text);
  }

  std::vector<std::string> errors;

 private:
  static void putWord(unsigned char* out, unsigned int w, long n) {
    for (long i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(w >> (24 - 8 * i));
  }
  EvisionCamera* mCam;
};

TEST(AravisFakeCamera, DescriptionParsesAndFeaturesRead) {
  const std::string xml = arvTool("genicam");
  ASSERT_NE(xml.find("RegisterDescription"), std::string::npos) << "arv-tool gave no description";
  const auto expected = controlValues(arvTool("control Width Height PixelFormat PayloadSize"));
  ASSERT_EQ(expected.size(), 4u);

  EvisionDiscoveryAcknowledge* ack = discoverUnicast(kCamera);
  ASSERT_NE(ack, nullptr) << "no discovery answer from " << kCamera;
  int res = 0;
  std::unique_ptr<EvisionCamera> cam(makeRecord(kCamera, kLocal, "255.255.255.0", ack, &res));
  ASSERT_EQ(res, EVLIB_OK);
  // It reports little-endian; declare it big-endian so registers and texts
  // arrive in natural order.
  ASSERT_EQ(cam->WriteRegister(0x0004, static_cast<int>(0x80000000u), nullptr), EVLIB_OK);

  RecordPort port(cam.get());
  testing::internal::CaptureStdout();
  CGenICamParser parser(xml, &port);
  const std::string unresolved = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(parser.fullNodemap.empty());
  EXPECT_EQ(unresolved, "");

  // Every feature reachable from Root through the categories is a real node.
  std::deque<std::string> todo{"Root"};
  std::set<std::string> seen;
  size_t reached = 0;
  while (!todo.empty()) {
    std::string name = todo.front();
    todo.pop_front();
    if (!seen.insert(name).second) continue;
    auto it = parser.userNodemap.find(name);
    ASSERT_NE(it, parser.userNodemap.end()) << name;
    ASSERT_NE(it->second.second, nullptr) << name;
    EXPECT_NE(it->second.second->mNodeType, "Undef") << name;
    ++reached;
    GenicamNodeMap* features = nullptr;
    if (it->second.second->mInterface == "ICategory" && it->second.second->getNodeMap(&features) == nullptr)
      for (auto& f : *features) todo.push_back(f.first);
  }
  EXPECT_GT(reached, 20u);
  EXPECT_EQ(reached, parser.userNodemap.size());

  for (const char* name : {"Width", "Height", "PayloadSize"}) {
    CGenicamNode* n = parser.userNodemap.at(name).second;
    long v = -1;
    ASSERT_EQ(n->getValueInt(&v), nullptr) << name;
    EXPECT_EQ(std::to_string(v), expected.at(name)) << name;
  }
  std::string pf;
  ASSERT_EQ(parser.userNodemap.at("PixelFormat").second->getValueString(&pf), nullptr);
  EXPECT_EQ(pf, expected.at("PixelFormat"));

  // A write goes to the camera and PayloadSize follows it.
  CGenicamNode* width = parser.userNodemap.at("Width").second;
  ASSERT_EQ(width->setValueInt(256), nullptr);
  int raw = 0;
  ASSERT_EQ(cam->ReadRegister(0x100, &raw), EVLIB_OK);
  EXPECT_EQ(raw, 256);
  long payload = 0;
  ASSERT_EQ(parser.userNodemap.at("PayloadSize").second->getValueInt(&payload), nullptr);
  EXPECT_EQ(std::to_string(payload * 2), expected.at("PayloadSize"));
  ASSERT_EQ(width->setValueInt(std::stol(expected.at("Width"))), nullptr);
  EXPECT_TRUE(port.errors.empty()) << port.errors.front();
}

}  // namespace
