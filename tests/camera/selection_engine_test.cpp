// The selection engine on descriptors made here: one refresh row per option
// value, the alias groups and filters of the walk, the camera's entries in
// their two orders, nodes without an entry map, the list beyond 32 codes,
// and the write with its tables, alternative, result rules and hook.
#include <deque>

#include "tests/camera/selection_fixture.h"

using namespace camtest;
using featuretr::Name;
using featuretr::Names;
using featuretr::ResultRule;
using featuretr::Selection;
using featuretr::SelectionHooks;

namespace {

// Every selection in this file is built for this one feature id, so `selectionFeature(kId)` and
// `notices(kId)` all refer to the same feature.
constexpr KORVA_FeatureId kId = KORVA_FEATUREID_CAMERA_LINESELECTOR;

// Write table from value to name. Value 3 has no row, so writing it fails. 100 names "All", which
// no entry in kEntries reports, so it fails too unless an alternative name is given.
constexpr Name kWrite[] = {{0, "Line0"}, {2, "Line2"}, {10, "Line10"}, {20, "Alpha"}, {100, "All"}};
// Second name for value 100. With it, a write of 100 selects Beta and the register becomes 21
// instead of staying at 30.
constexpr Name kAlternative[] = {{100, "Beta"}};
// "Alpha" and "Beta" are one alias group; "Hidden" names an entry the camera
// cannot read; "Odd" is not here at all.
constexpr Name kReverse[] = {{0, "Line0"},     {2, "Line2"},     {10, "Line10"},
                             {20, "Alpha", 1}, {20, "Beta", 1},  {30, "Hidden"}};

// Description order: Line2, Line10, Line0, Odd, Alpha, Beta, Hidden.  Entry
// node names in text order: Sel_Alpha, Sel_Beta, Sel_Line0, Sel_Line10,
// Sel_Line2, Sel_Odd, Sel_Zhidden.
const std::vector<EnumEntry> kEntries = {
    {"Sel_Line2", "Line2", 2},   {"Sel_Line10", "Line10", 10}, {"Sel_Line0", "Line0", 0},
    {"Sel_Odd", "Odd", 7},       {"Sel_Alpha", "Alpha", 20},   {"Sel_Beta", "Beta", 21},
    {"Sel_Zhidden", "Hidden", 30, false},
};
// Trace in entry node name order. Sel_Alpha gives 20. Sel_Beta shares Alpha's alias group, so 20
// is not listed again. Then Sel_Line0 gives 0, Sel_Line10 gives 10 and Sel_Line2 gives 2. Sel_Odd
// has no reverse row and Sel_Zhidden is unavailable, so neither adds a code.
const std::vector<int> kMapOrder = {20, 0, 10, 2};
// Same filtering walked in description order: Line2 (2), Line10 (10), Line0 (0), Odd skipped,
// Alpha (20), Beta skipped as an alias, Hidden skipped.
const std::vector<int> kDescriptionOrder = {2, 10, 0, 20};

// Descriptors live as long as the rows made from them.
const Selection& selection(const char* opts, const SelectionHooks* hooks = nullptr,
                           ResultRule rule = ResultRule::kGetter, unsigned markers = 0, Names alternative = {}) {
  // A deque keeps references to earlier elements valid across push_back. Every returned Selection
  // therefore stays usable for the whole run, including those held by reference in the case
  // tables.
  static std::deque<Selection> kept;
  // Each call builds a fresh Selection, so cases with different option strings, hooks, rules or
  // markers never share one.
  kept.push_back(Selection{kId, "Sel", featuretr::names(kWrite), alternative, featuretr::names(kReverse),
                           featuretr::options(opts), rule, markers, hooks});
  return kept.back();
}

// Expected feature flags, written in the same order as KORVA_FeatureState so case tables can list
// them as four booleans.
struct State {
  bool implemented, available, locked, enabled;
};
// Compares field by field, so a case passes only when all four flags match.
bool operator==(const State& a, const KORVA_FeatureState& b) {
  return a.implemented == b.implemented && a.available == b.available && a.locked == b.locked &&
         a.enabled == b.enabled;
}
// Prints the flags as digits in that order for failure messages; kUntouched shows as {1101}.
std::string show(const KORVA_FeatureState& s) {
  return std::string("{") + (s.implemented ? "1" : "0") + (s.available ? "1" : "0") + (s.locked ? "1" : "0") +
         (s.enabled ? "1" : "0") + "}";
}
// The state a made feature starts with.
constexpr State kUntouched{true, true, false, true};

// Only the start of the refresh failure trace; `traced` is given this prefix, or the prefix plus a
// suffix.
#define KORVA_NODE_FAILED "CGigeCamera[SN SN1234]::refresh_feature[ID:343] failed. GenICam Node[Sel] Error: "

// Example from the cases: register 2 makes Line2 current and the value becomes 1. The integer node
// has no readable entry, so the name is empty and the value becomes 5.
int lineTwoIsOne(const std::string& current) { return current == "Line2" ? 1 : current.empty() ? 5 : 0; }
// Only the third hook slot is filled, so the write hooks and the notification hook stay unset.
const SelectionHooks kFromCurrent = {nullptr, nullptr, lineTwoIsOne, nullptr};

// With N2 and register 0, Line0 is current. This clears enabled, so the stored state ends with
// false and the single notice is false.
void disableOnLineZero(featuretr::Call& c, const char* name, int) {
  if (std::string(name) == "Line0") c.state.enabled = false;
}
const SelectionHooks kOnCurrent = {nullptr, nullptr, nullptr, disableOnLineZero};

using SelectionEngine = SelectionTest;

// How the node is given: the enumeration as described, or something that
// has no entry map under its name.
enum class Node { kEnum, kUnavailable, kUnimplemented, kMissing, kPlaceholder, kInteger };

// Builds the description for each way the "Sel" node can be given; every variant except
// kPlaceholder and kInteger reuses kEntries.
std::string xmlFor(Node n) {
  switch (n) {
    case Node::kUnavailable:
      return SelectionTest::enumXml("Sel", kEntries, false);
    case Node::kUnimplemented:
      return SelectionTest::enumXml("Sel", kEntries, true, false);
    case Node::kMissing:
      // Entries exist, but the enumeration is named "Other", so nothing is called "Sel".
      return SelectionTest::enumXml("Other", kEntries);
    case Node::kPlaceholder:
      // Root names Sel, but the body defines no node of that name.
      return SelectionTest::withRoot("<pFeature>Sel</pFeature>", "");
    case Node::kInteger:
      // Sel exists as a plain integer with a fixed value and no entries to walk.
      return SelectionTest::withRoot("<pFeature>Sel</pFeature>",
                                     "<Integer Name=\"Sel\"><Value>2</Value></Integer>\n");
    default:
      return SelectionTest::enumXml("Sel", kEntries);
  }
}

TEST_F(SelectionEngine, RefreshUnderEachOption) {
  struct Case {
    const char* name;
    const char* options;
    const SelectionHooks* hooks;
    Node node;
    uint32_t current;  // register value: which entry is current
    int value;         // 77: untouched
    std::vector<int> list;  // {99}: untouched
    State state;  // as the host holds it: a notification sets its enabled flag
    std::vector<bool> notices;
    const char* traced;  // start of the refresh failure trace, or null
  } cases[] = {
      {"O0 lists in entry node name order", "G1 R0 E0 F0 O0 V0 N0", nullptr, Node::kEnum, 10, 10, kMapOrder,
       {true, true, false, true}, {}, nullptr},
      {"O1 lists in description order", "G1 R0 E0 F0 O1 V0 N0", nullptr, Node::kEnum, 2, 2, kDescriptionOrder,
       {true, true, false, true}, {}, nullptr},
      {"F1 lists readable access modes", "G1 R0 E0 F1 O0 V0 N0", nullptr, Node::kEnum, 0, 0, kMapOrder,
       {true, true, false, true}, {}, nullptr},
      {"V0 keeps the value for the other alias member", "G1 R0 V0", nullptr, Node::kEnum, 21, 77, kMapOrder,
       {true, true, false, true}, {}, nullptr},
      {"V1 gives -1 for the other alias member", "G1 R0 V1", nullptr, Node::kEnum, 21, -1, kMapOrder,
       {true, true, false, true}, {}, nullptr},
      {"V0 keeps the value for a name the table lacks", "G1 R0 V0", nullptr, Node::kEnum, 7, 77, kMapOrder,
       {true, true, false, true}, {}, nullptr},
      {"N1 notifies true", "G1 R0 N1", nullptr, Node::kEnum, 0, 0, kMapOrder, {true, true, false, true}, {true},
       nullptr},
      {"N2 notifies the enabled flag", "G1 R0 N2", &kOnCurrent, Node::kEnum, 0, 0, kMapOrder,
       {true, true, false, false}, {false}, nullptr},
      {"R0 leaves an unavailable node's feature alone", "G1 R0 N1", nullptr, Node::kUnavailable, 2, 77, {99},
       kUntouched, {}, nullptr},
      {"R1 stores and notifies the state", "G1 R1 E0 N2", nullptr, Node::kUnavailable, 2, 77, {99},
       {true, false, false, false}, {false}, nullptr},
      {"R1 with E1 says enabled", "G1 R1 E1 N2", nullptr, Node::kUnavailable, 2, 77, {99},
       {true, false, false, true}, {true}, nullptr},
      {"R2 empties the list", "G1 R2 V0 N0", nullptr, Node::kUnimplemented, 2, 77, {}, {false, true, false, true},
       {}, nullptr},
      {"R2 with V1 sets -1", "G1 R2 V1 N1", nullptr, Node::kUnavailable, 2, -1, {}, {true, false, false, true},
       {true}, nullptr},
      {"G0 lists an unavailable node and reports the failed current read", "G0 N1", nullptr, Node::kUnavailable, 2,
       77, kMapOrder, {true, false, false, true}, {true}, KORVA_NODE_FAILED},
      {"missing node: all false", "G1 R0 N0", nullptr, Node::kMissing, 2, 77, {99}, {false, false, false, false},
       {}, nullptr},
      {"missing node under R2 V1", "G1 R2 V1 N2", nullptr, Node::kMissing, 2, -1, {}, {false, false, false, false},
       {false}, nullptr},
      {"missing node under N1", "G1 R0 N1", nullptr, Node::kMissing, 2, 77, {99}, {false, false, false, true},
       {true}, nullptr},
      {"placeholder under R0: nothing written", "G1 R0 N1", nullptr, Node::kPlaceholder, 2, 77, {99}, kUntouched,
       {}, KORVA_NODE_FAILED},
      {"integer under R1: state and notification", "G1 R1 N1", nullptr, Node::kInteger, 2, 77, {99},
       {true, true, false, true}, {true}, KORVA_NODE_FAILED},
      {"integer under R2 V1: -1 and an empty list", "G1 R2 V1 N0", nullptr, Node::kInteger, 2, -1, {},
       {true, true, false, true}, {}, KORVA_NODE_FAILED},
      {"placeholder under G0: state, empty list, true", "G0 N1", nullptr, Node::kPlaceholder, 2, 77, {},
       {true, true, false, true}, {true}, KORVA_NODE_FAILED},
      {"value from the current entry, walk not compared", "G1 R0 N1", &kFromCurrent, Node::kEnum, 2, 1, kMapOrder,
       {true, true, false, true}, {true}, nullptr},
      {"value from an unreadable current entry, empty list", "G1 R0 N1", &kFromCurrent, Node::kInteger, 2, 5, {},
       {true, true, false, true}, {true}, KORVA_NODE_FAILED},
  };
  // Each case reinstalls the description and builds a new feature, so no value, list or state
  // carries over between cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The register starts at `c.current`. For example, 21 makes Beta current, the alias of Alpha:
    // V0 leaves 77, while V1 writes -1.
    install(xmlFor(c.node), c.current);
    // Traces and notices are cleared per case so that the counts checked below belong to this
    // refresh alone.
    korvahost::TraceSink::clear();
    korvahost::EnableNotices::clear();
    const Selection& s = selection(c.options, c.hooks);
    IKUFeature* f = selectionFeature(kId);
    // Refresh reports true in every case here, even where the node fails and a trace is expected.
    EXPECT_TRUE(refresh(s, f));
    EXPECT_EQ(intOf(first(f)), c.value);
    EXPECT_EQ(listOf(f), c.list);
    EXPECT_TRUE(c.state == stateOf(f)) << show(stateOf(f));
    EXPECT_EQ(notices(kId), c.notices);
    // Cases without an expected trace must produce no camera error trace at all.
    if (c.traced)
      EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, c.traced));
    else
      EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
  }
}

// The list takes every entry the camera offers, well beyond 32.
TEST_F(SelectionEngine, ListGrowsWithTheCamera) {
  // Static because the static Selection below points into these strings and this table, so they
  // must outlive it.
  static std::vector<std::string> symbolic;
  static std::vector<Name> reverse;
  std::vector<EnumEntry> entries;
  symbolic.clear();
  reverse.clear();
  // Seventy names, E100 to E169, which is more than twice 32.
  for (int i = 0; i < 70; ++i) symbolic.push_back("E" + std::to_string(100 + i));
  for (int i = 0; i < 70; ++i) {
    // Reverse codes run from 1000 to 1069, while the register values at the line below run from 0
    // to 69, so list codes and entry values differ.
    reverse.push_back({1000 + i, symbolic[static_cast<size_t>(i)].c_str()});
    entries.push_back({symbolic[static_cast<size_t>(i)].c_str(), symbolic[static_cast<size_t>(i)].c_str(), i});
  }
  static const Selection s{kId, "Sel", {}, {}, {reverse.data(), reverse.size()}, featuretr::options("G1 R0"),
                           ResultRule::kGetter, 0, nullptr};
  // Register 69 makes E169 current, so the value is expected to be 1069.
  install(enumXml("Sel", entries), 69);
  IKUFeature* f = selectionFeature(kId);
  EXPECT_TRUE(refresh(s, f));
  const std::vector<int> list = listOf(f);
  ASSERT_EQ(list.size(), 70u);
  EXPECT_EQ(list.front(), 1000);
  EXPECT_EQ(list.back(), 1069);
  EXPECT_EQ(intOf(first(f)), 1069);
}

// An entry whose reads run into a limit of the node map (a ring behind its
// availability) ends the walk there: the entries before it in the walk's
// order are listed, the rest are not read, and the limit is traced.
TEST_F(SelectionEngine, WalkStopsAtAnEntryThatRunsIntoALimit) {
  // RingA and RingB each take their value from the other, forming a cycle that a read can never
  // resolve.
  std::string xml = enumXml("Sel", kEntries, true, true,
                            "<Integer Name=\"RingA\"><pValue>RingB</pValue></Integer>\n"
                            "<Integer Name=\"RingB\"><pValue>RingA</pValue></Integer>\n");
  const std::string entry = "<EnumEntry Name=\"Sel_Line10\">";
  // Makes Line10's availability depend on the cycle by inserting the reference right after that
  // entry's opening tag.
  xml.insert(xml.find(entry) + entry.size(), "<pIsAvailable>RingA</pIsAvailable>");
  // F0 and F1 both walk in entry node name order (O0), so each must stop at Sel_Line10.
  for (const char* options : {"G1 R0 F0 O0 V0", "G1 R0 F1 O0 V0"}) {
    SCOPED_TRACE(options);
    install(xml, 2);
    korvahost::TraceSink::clear();
    const Selection& s = selection(options);
    IKUFeature* f = selectionFeature(kId);
    EXPECT_TRUE(refresh(s, f));
    EXPECT_EQ(listOf(f), (std::vector<int>{20, 0}));  // Alpha (with Beta), Line0; not Line2 after Line10
    EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR, std::string(KORVA_NODE_FAILED) + eLinkDepth));
  }
}

// First hook slot. It turns 2 into 10 and returns true, so writing 2 leaves the register at 10.
bool exchangeTwoAndTen(featuretr::Call&, int* v, int*) {
  if (*v == 2) *v = 10;
  return true;
}
// For a negative value it sets the result and returns false; writing -1 then returns
// KORVA_INVALID_PARAMETER and the register stays 30.
bool refuseNegative(featuretr::Call&, int* v, int* result) {
  if (*v >= 0) return true;
  *result = KORVA_INVALID_PARAMETER;
  return false;
}
const SelectionHooks kExchange = {exchangeTwoAndTen, nullptr, nullptr, nullptr};
const SelectionHooks kRefuse = {refuseNegative, nullptr, nullptr, nullptr};

TEST_F(SelectionEngine, WriteThroughTheTables) {
  const Names alternative = featuretr::names(kAlternative);
  struct Case {
    const char* name;
    // A reference into the deque kept by `selection`, so building the table copies no Selection.
    const Selection& s;
    int v;
    int failedRead;  // the read answers this (0: the read succeeds)
    bool missing;
    int result;
    uint32_t selected;  // register afterwards; it starts at 30
  } cases[] = {
      {"known value", selection("G1"), 10, 0, false, KORVA_OK, 10},
      {"value without an entry writes UNDEF", selection("G1"), 3, 0, false, KORVA_FAILED, 30},
      {"a name the camera lacks", selection("G1"), 100, 0, false, KORVA_FAILED, 30},
      {"the alternative name taken", selection("G1", nullptr, ResultRule::kGetter, 0, alternative), 100, 0, false,
       KORVA_OK, 21},
      {"rejected without an alternative name: UNDEF again", selection("G1", nullptr, ResultRule::kGetter, 0,
                                                                         alternative),
       3, 0, false, KORVA_FAILED, 30},
      {"failed read still writes the entry of 0", selection("G1"), 10, KORVA_INVALID_PARAMETER, false,
       KORVA_INVALID_PARAMETER, 0},
      {"own result: a failed read writes nothing", selection("G1", nullptr, ResultRule::kOwnOk), 10,
       KORVA_INVALID_PARAMETER, false, KORVA_INVALID_PARAMETER, 30},
      {"own result: accepted", selection("G1", nullptr, ResultRule::kOwnOk), 2, 0, false, KORVA_OK, 2},
      {"own result: rejected", selection("G1", nullptr, ResultRule::kOwnOk), 5, 0, false, KORVA_FAILED, 30},
      {"missing node answers the read", selection("G1"), 2, KORVA_INVALID_PARAMETER, true, KORVA_INVALID_PARAMETER,
       30},
      {"missing node, own result", selection("G1", nullptr, ResultRule::kOwnOk), 2, 0, true, KORVA_OK, 30},
      {"hook adjusts the value", selection("G1", &kExchange), 2, 0, false, KORVA_OK, 10},
      {"hook ends the write", selection("G1", &kRefuse), -1, 0, false, KORVA_INVALID_PARAMETER, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Register 30 is Hidden, which no write here selects, so a case that writes nothing still
    // reads back 30.
    install(xmlFor(c.missing ? Node::kMissing : Node::kEnum), 30);
    IKUFeature* f = selectionFeature(kId);
    first(f)->setInt(c.v);
    int result = 0;
    {
      // Fault injection is set up inside this scope only, so it stops applying once the block
      // ends.
      korvahost::FaultScope scope;
      // Only the first get is made to fail, with the case's code. With kGetter, the entry of 0 is
      // still written and that code is returned; with kOwnOk, nothing is written.
      if (c.failedRead) korvahost::FaultInjection::failGet(1, c.failedRead);
      // Calls process directly rather than `write`, since the value was already set and the fault
      // must be in place first.
      result = featuretr::process(*camera, f, &featuretr::selectionRow(c.s));
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(selected(), c.selected);
    // A write never touches the list or the state.
    EXPECT_EQ(listOf(f), std::vector<int>{99});
    EXPECT_TRUE(kUntouched == stateOf(f));
  }
}

// The same write to a missing node returns OK both times. Only the kTracedWhenMissing marker adds
// a process_feature trace.
TEST_F(SelectionEngine, MissingNodeTracedWhereTheFeatureSaysSo) {
  install(xmlFor(Node::kMissing));
  IKUFeature* f = selectionFeature(kId);
  EXPECT_EQ(write(selection("G1"), f, 2), KORVA_OK);
  EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
  EXPECT_EQ(write(selection("G1", nullptr, ResultRule::kGetter, featuretr::kTracedWhenMissing), f, 2), KORVA_OK);
  EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_LINESELECTOR] failed."));
}

// A feature without its list value: the refresh refuses before touching the
// camera, the write does not need it.
TEST_F(SelectionEngine, FeatureWithoutAListValue) {
  install(xmlFor(Node::kEnum), 2);
  // Made without carryList, so this feature has no parameter list to receive the codes.
  IKUFeature* f = make(kId, Shape::kInt);
  first(f)->setInt(77);
  // Refresh returns false and leaves the value at 77.
  EXPECT_FALSE(refresh(selection("G1"), f));
  EXPECT_EQ(intOf(first(f)), 77);
  // The write does not use the list, so it still succeeds: 10 maps to Line10 and the register
  // reads back 10.
  EXPECT_EQ(write(selection("G1"), f, 10), KORVA_OK);
  EXPECT_EQ(selected(), 10u);
}

}  // namespace
