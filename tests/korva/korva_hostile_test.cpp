// The korva tool against an emulated camera that misbehaves on purpose
// (camsim --fault, one behaviour per topology; see CMakeLists.txt): every
// command ends within its bound, and no image the camera did not fill is
// written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/korva/korva_run.h"
#include "tools/common/netns_guard.h"

KORVA_NETNS_GUARD("korva_hostile_test");

namespace {

using namespace korvatest;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One counter of the camera's side channel ("stats": name=value lines).
unsigned long long stat(const std::string& name) {
  const std::string stats = control("stats");
  const size_t at = stats.find("\n" + name + "=");
  return at == std::string::npos ? ~0ull : std::strtoull(stats.c_str() + at + name.size() + 2, nullptr, 10);
}

std::vector<std::string> pngsIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  return names;
}

struct Row {
  const char* name;
  std::string args;
  bool succeeds;       // exit 0, or an error reported as "korva: ..."
  double boundSeconds;  // generous: the suite runs under load
  bool images;         // images may be written
};

void runRows(const std::vector<Row>& rows, const std::string& out) {
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const Result res = korva(r.args);
    EXPECT_LT(res.seconds, r.boundSeconds) << res.out << res.err;
    if (r.succeeds) {
      EXPECT_EQ(res.code, 0) << res.out << res.err;
    } else {
      EXPECT_NE(res.code, 0) << res.out << res.err;
      EXPECT_NE(res.err.find("korva: "), std::string::npos) << res.err;
    }
    if (!r.images) {
      EXPECT_TRUE(pngsIn(out).empty());
    }
  }
  std::filesystem::remove_all(out);
}

}  // namespace

// camsim --fault repeat-discovery-ack: every acknowledge again every 100 ms for 60 s.
TEST(HostileDevice, RepeatedDiscoveryAcknowledge) {
  const Result list = korva("list");
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_LT(list.seconds, 20.0);
  EXPECT_EQ(count(list.out, "169.254.1.10"), 1u) << list.out;
  const std::string out = tempDir();
  runRows({{"list again", "list", true, 20.0, false},
           {"grab", "grab 0 --count 2 --format mono8 --out " + out, true, 30.0, true}},
          out);
}

// camsim --fault pending-forever: PENDING_ACK to every command, never an answer.
TEST(HostileDevice, PendingAcknowledgeForever) {
  const std::string out = tempDir();
  runRows({{"xml", "xml 0", false, 45.0, false},
           {"grab", "grab 0 --count 1 --format mono8 --out " + out, false, 45.0, false}},
          out);
}

// camsim --fault mtu-probe-flood: 100-byte datagrams every 20 ms after each test packet.
TEST(HostileDevice, FloodDuringThePacketSizeProbe) {
  const std::string out = tempDir();
  runRows({{"grab", "grab 0 --count 2 --format mono8 --out " + out, true, 30.0, true}}, out);
}

// camsim --fault short-blocks: blocks end after two payload packets.
TEST(HostileDevice, ShortBlocks) {
  const std::string out = tempDir();
  runRows({{"grab", "grab 0 --count 2 --format mono8 --out " + out, false, 45.0, false}}, out);
}

// camsim --fault payload-fanout=40: PayloadSize is a chain of 40 formulas, each
// naming the next twice, over a register read anew (2^40 reads unbounded).
// The refresh fails with the node map's limit of port transactions, and the
// command reads the register no more often than two accesses may: the
// refresh reads PayloadSize twice, each read ending at its 4,096
// transactions.  (korva get traces a failed refresh and goes on, as for any
// feature.)
TEST(HostileDevice, PayloadSizeFormulasFanOut) {
  const unsigned long long before = stat("payload_size_reads");
  ASSERT_NE(before, ~0ull);
  const Result res = korva("get 0 531");
  EXPECT_TRUE(has(res.err, "refresh_feature[ID:531] failed.")) << res.err;
  EXPECT_TRUE(has(res.err, "#Too many port transactions for one access. Maybe xml links fan out!")) << res.err;
  const unsigned long long reads = stat("payload_size_reads") - before;
  EXPECT_GT(reads, 0u);
  EXPECT_LE(reads, 2u * 4096u);
}
