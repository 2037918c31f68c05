// The whole feature tree of a fully featured camsim (GigE Vision 1.1, every
// capability, the platform marker), as construction built it, against the
// hand-reviewed file data/full_camera_tree.txt: every feature, every value,
// every field -- ids, descriptions, states, value ids, types, kinds, name and
// unit texts, initial values, ranges, parameter lists and list values.
//
// The expected file is in the tree dump's own format.  A token `<device>`
// accepts any value: it stands where construction takes the value from the
// device or the host's settings (discovery data, registers, the description's
// nodes).  Inside a list `[...]` each element is compared on its own, so
// `[232, <device>, <device>, <device>]` still holds the constant and the count.
// Lines starting with `#` and empty lines are comments.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "host/korvahost.h"
#include "tests/transport/net_common.h"

KORVA_NETNS_GUARD("camera_camsim_tree_test");

using namespace nettest;

namespace {

const std::string kCamera = env("KORVA_CAM_IP", "169.254.26.10");
const std::string kLocal = env("KORVA_HOST_IP", "169.254.26.1");
const char kDevice[] = "<device>";

// Splits a dump line into tokens: quoted texts (with their escapes) and
// bracketed lists stay whole.
std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t start = i;
    if (line[i] == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i)
        if (line[i] == '\\') ++i;
      ++i;
    } else if (line[i] == '[') {
      i = line.find(']', i);
      i = i == std::string::npos ? line.size() : i + 1;
    } else {
      while (i < line.size() && line[i] != ' ') ++i;
    }
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::vector<std::string> elements(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream s(list.substr(1, list.size() - 2));
  std::string e;
  while (std::getline(s, e, ',')) {
    std::size_t a = e.find_first_not_of(' '), b = e.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(e.substr(a, b - a + 1));
  }
  return out;
}

bool tokenMatches(const std::string& expected, const std::string& got) {
  if (expected == kDevice || expected == got) return true;
  if (expected.size() < 2 || expected.front() != '[' || got.empty() || got.front() != '[') return false;
  std::vector<std::string> e = elements(expected), g = elements(got);
  if (e.size() != g.size()) return false;
  for (std::size_t i = 0; i < e.size(); ++i)
    if (e[i] != kDevice && e[i] != g[i]) return false;
  return true;
}

struct Line {
  int number;  // in its file or dump, from 1 (the expected file's is the one reported)
  int depth;
  std::string text;
};

struct Feature {
  std::string head;
  std::vector<Line> lines;  // the feature line first
};

// Features of the top level keyed by id; what is indented belongs to the
// feature above it.
std::map<int, Feature> features(const std::string& text, std::vector<int>* order = nullptr) {
  std::map<int, Feature> out;
  Feature* current = nullptr;
  std::stringstream s(text);
  std::string raw;
  int number = 0;
  while (std::getline(s, raw)) {
    ++number;
    std::size_t first = raw.find_first_not_of(' ');
    if (first == std::string::npos || raw[first] == '#') continue;
    Line l{number, static_cast<int>(first / 2), raw.substr(first)};
    if (l.depth == 0) {
      int id = std::atoi(l.text.c_str());
      current = &out[id];
      current->head = l.text;
      if (order) order->push_back(id);
    }
    if (current) current->lines.push_back(l);
  }
  return out;
}

// The name of each field of a line, for the failure message.
std::string fieldName(bool featureLine, const std::vector<std::string>& t, std::size_t i) {
  static const char* feature[] = {"id", "id name", "description", "state", "size", "implemented",
                                  "available", "locked", "enabled"};
  static const char* value[] = {"value id", "type", "kind", "name", "unit", "setter", "initial"};
  if (featureLine) return i < sizeof feature / sizeof *feature ? feature[i] : "field " + std::to_string(i);
  std::size_t role = 0;
  static const char* roles[] = {"min", "max", "next", "prev", "params", "list"};
  for (const char* r : roles)
    if (!t.empty() && t[0] == r) role = 1;
  if (role && i == 0) return "role";
  std::size_t k = i - role;
  return k < sizeof value / sizeof *value ? value[k] : "field " + std::to_string(i);
}

std::string where(const Line& l, const std::vector<std::string>& t) {
  std::string what = "expected file line " + std::to_string(l.number) + " (";
  for (std::size_t i = 0; i < t.size() && i < 4; ++i) what += (i ? " " : "") + t[i];
  return what + (t.size() > 4 ? " ...)" : ")");
}

// Every difference between the expected and the built feature, one line
// each: feature id, place, field, expected, got.
std::vector<std::string> compare(int id, const Feature& expected, const Feature& got) {
  std::vector<std::string> out;
  const std::string head = "feature " + std::to_string(id) + ", ";
  std::size_t n = std::min(expected.lines.size(), got.lines.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Line& e = expected.lines[i];
    const Line& g = got.lines[i];
    std::vector<std::string> te = tokens(e.text), tg = tokens(g.text);
    if (e.depth != g.depth) {
      out.push_back(head + "expected " + where(e, te) + " at depth " + std::to_string(e.depth) + ", got " +
                    std::to_string(g.depth) + ": " + g.text);
      continue;
    }
    // `<device>` where the setter stands covers the setter and the value
    // (also "unset").
    std::size_t count = std::max(te.size(), tg.size());
    for (std::size_t f = 0; f < count; ++f) {
      if (f < te.size() && te[f] == kDevice && f + 1 == te.size() && fieldName(i == 0, te, f) == "setter") break;
      std::string ev = f < te.size() ? te[f] : "(nothing)", gv = f < tg.size() ? tg[f] : "(nothing)";
      if (!tokenMatches(ev, gv))
        out.push_back(head + where(e, te) + ", " + fieldName(i == 0, te, f) + ": expected " + ev + ", got " + gv);
    }
  }
  for (std::size_t i = n; i < expected.lines.size(); ++i)
    out.push_back(head + "missing value line (expected file line " + std::to_string(expected.lines[i].number) +
                  "): " + expected.lines[i].text);
  for (std::size_t i = n; i < got.lines.size(); ++i)
    out.push_back(head + "unexpected value line: " + got.lines[i].text);
  return out;
}

class CamsimTree : public ::testing::Test {
 protected:
  void SetUp() override {
    int res = 0;
    record = discoverRecord(kCamera, kLocal, &res);
    ASSERT_NE(record, nullptr) << "no discovery answer from " << kCamera;
    ASSERT_EQ(res, EVLIB_OK);
  }
  void TearDown() override {
    camera.reset();
    if (record) record->releaseRef();
  }
  EvisionCamera* record = nullptr;
  std::unique_ptr<CGigeCamera_QKT> camera;
};

}  // namespace

// The comparison itself: a device value in a literal place, a changed text or
// list element, and a missing or extra line are all reported.
TEST(TreeComparison, ReportsEveryKindOfDifference) {
  const std::string expected =
      "7 X \"d\" state 8 +implemented +available -locked +enabled\n"
      "  VALUE int scalar \"n\" \"\" setInt <device>\n"
      "  VALUE byte array \"a\" \"\" setArrayByte [232, <device>]\n"
      "  ONOFF bool scalar \"s\" \"\" <device>\n";
  struct Row {
    const char* name;
    std::string got;
    std::vector<std::string> differences;
  };
  const Row rows[] = {
      {"device values accepted",
       "7 X \"d\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"n\" \"\" setInt 99\n"
       "  VALUE byte array \"a\" \"\" setArrayByte [232, 5]\n"
       "  ONOFF bool scalar \"s\" \"\" unset\n",
       {}},
      {"text, state, constant element and setter",
       "7 X \"e\" state 8 +implemented +available -locked -enabled\n"
       "  VALUE int scalar \"n\" \"\" setBool true\n"
       "  VALUE byte array \"a\" \"\" setArrayByte [231, 5]\n"
       "  ONOFF bool scalar \"s\" \"\" setBool true\n",
       {"feature 7, expected file line 1 (7 X \"d\" state ...), description: expected \"d\", got \"e\"",
        "feature 7, expected file line 1 (7 X \"d\" state ...), enabled: expected +enabled, got -enabled",
        "feature 7, expected file line 2 (VALUE int scalar \"n\" ...), setter: expected setInt, got setBool",
        "feature 7, expected file line 3 (VALUE byte array \"a\" ...), initial: expected [232, <device>], got [231, 5]"}},
      {"list length and a missing line",
       "7 X \"d\" state 8 +implemented +available -locked +enabled\n"
       "  VALUE int scalar \"n\" \"\" setInt 1\n"
       "  VALUE byte array \"a\" \"\" setArrayByte [232, 5, 6]\n",
       {"feature 7, expected file line 3 (VALUE byte array \"a\" ...), initial: expected [232, <device>], got [232, 5, 6]",
        "feature 7, missing value line (expected file line 4): ONOFF bool scalar \"s\" \"\" <device>"}},
  };
  std::map<int, Feature> e = features(expected);
  for (const Row& r : rows) {
    std::map<int, Feature> g = features(r.got);
    EXPECT_EQ(compare(7, e[7], g[7]), r.differences) << r.name;
  }
}

TEST_F(CamsimTree, EveryFeatureAsTheCatalogueWritesIt) {
  std::ifstream file(KORVA_TREE_EXPECTED);
  ASSERT_TRUE(file) << KORVA_TREE_EXPECTED;
  std::stringstream text;
  text << file.rdbuf();
  std::map<int, Feature> expected = features(text.str());
  ASSERT_FALSE(expected.empty());

  camera.reset(new CGigeCamera_QKT(0, record));
  ASSERT_NE(camera->mRootFeature, nullptr);
  const std::string dump = korvahost::FeatureDump::tree(camera->mRootFeature);
  std::vector<int> order;
  std::map<int, Feature> got = features(dump, &order);
  // The register-access feature is the root of every tree.
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 1445);
  EXPECT_EQ(order.size(), got.size()) << "a feature id built twice";

  for (const auto& e : expected) {
    auto g = got.find(e.first);
    if (g == got.end()) {
      ADD_FAILURE() << "feature " << e.first << ": missing from the tree";
      continue;
    }
    for (const std::string& d : compare(e.first, e.second, g->second)) ADD_FAILURE() << d;
  }
  for (const auto& g : got)
    if (!expected.count(g.first)) ADD_FAILURE() << "feature " << g.first << ": not expected: " << g.second.head;
}
