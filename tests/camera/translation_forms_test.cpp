// The write and read forms of node-backed features through the whole frame,
// one table per direction: form x node state x host value.  The node map is
// a built description over an in-memory port, so every register transfer
// and failure is the test's to see and choose.
#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/camera/translation_fixture.h"

using namespace camtest;
using featuretr::ReadForm;
using featuretr::ResultRule;
using featuretr::Row;
using featuretr::WriteForm;

namespace {

// How the case's node stands.
enum class NodeState { kOk, kMissing, kPlaceholder, kUnavailable, kLocked, kReadFailing, kWriteFailing };

// The node under test is always called "N"; its kind follows the form.
enum class Kind { kInt, kFloat, kBool, kOnOff, kCommand };

// Describes the single node "N" a case builds. value feeds the integer, boolean and on/off kinds,
// and valueDouble feeds only the float kind. ints and floats are used only by the integer and
// float kinds. A command node uses only kind and state.
struct NodeSpec {
  Kind kind;
  NodeState state = NodeState::kOk;
  int64_t value = 0;
  double valueDouble = 0.0;
  gentest::IntRange ints = gentest::IntRange();
  gentest::FloatRange floats = gentest::FloatRange();
};

// kMissing builds only an unrelated integer "Other", so nothing named "N" exists. kPlaceholder
// only lists "N" without any kind. kReadFailing and kWriteFailing build an ordinary node; the
// tests arm their port failure after the description is installed.
gentest::DescriptionBuilder describe(const NodeSpec& s) {
  gentest::DescriptionBuilder d;
  if (s.state == NodeState::kMissing) {
    d.integer("Other").value(1);
    return d;
  }
  if (s.state == NodeState::kPlaceholder) {
    d.listed("N");
    return d;
  }
  switch (s.kind) {
    case Kind::kInt: {
      auto n = d.integer("N", s.ints, true);
      n.value(s.value);
      if (s.state == NodeState::kUnavailable) n.available(false);
      if (s.state == NodeState::kLocked) n.locked(true);
      break;
    }
    case Kind::kFloat: {
      auto n = d.floating("N", s.floats);
      // Float nodes take their content through valueDouble, because value is an int64_t and would
      // truncate 10.7 or NaN.
      n.valueDouble(s.valueDouble);
      if (s.state == NodeState::kUnavailable) n.available(false);
      if (s.state == NodeState::kLocked) n.locked(true);
      break;
    }
    case Kind::kBool: {
      auto n = d.boolean("N");
      n.value(s.value);
      if (s.state == NodeState::kUnavailable) n.available(false);
      if (s.state == NodeState::kLocked) n.locked(true);
      break;
    }
    case Kind::kOnOff: {
      // Only entries 0 and 1 exist, so a stored value such as 7 (used in the read table) has no
      // entry text to read back.
      auto n = d.enumeration("N", {{"Off", 0}, {"On", 1}});
      n.value(s.value);
      if (s.state == NodeState::kUnavailable) n.available(false);
      if (s.state == NodeState::kLocked) n.locked(true);
      break;
    }
    case Kind::kCommand: {
      // Command nodes carry no value; only availability and the lock can be set on them.
      auto n = d.command("N");
      if (s.state == NodeState::kUnavailable) n.available(false);
      if (s.state == NodeState::kLocked) n.locked(true);
      break;
    }
  }
  return d;
}

// Picks the shape make builds so the chain holds exactly the sub-values the form is expected to
// fill. The ranged forms get min, max, next and prev. kIntBounds and kFloat get min and max only.
// Every other form falls to a plain integer, which the read cases check as value only.
Shape shapeOf(ReadForm f) {
  switch (f) {
    case ReadForm::kRangedInt:
    case ReadForm::kRangedIntStep1:
    case ReadForm::kFloatAsInt:
      return Shape::kRangedInt;
    case ReadForm::kIntBounds:
      return Shape::kBoundedInt;
    case ReadForm::kFloat:
      return Shape::kBoundedFloat;
    case ReadForm::kRangedFloat:
      return Shape::kRangedFloat;
    case ReadForm::kBool:
    case ReadForm::kOnOff:
      return Shape::kBool;
    default:
      return Shape::kInt;
  }
}

// preset writes this into every value and sub-value before the refresh. An expected kUntouched
// therefore means the refresh must leave that slot alone.
constexpr double kUntouched = -777.0;  // what a value held before the refresh
// expectValue returns at once for an expected value equal to this, so a case can skip one slot.
constexpr double kAny = std::numeric_limits<double>::infinity();

// The expected value, min, max, next and prev after the refresh. Values() leaves all five at
// kUntouched, meaning the refresh wrote none of them.
struct Values {
  double value = kUntouched, min = kUntouched, max = kUntouched, next = kUntouched, prev = kUntouched;
};

struct ReadCase {
  const char* name;
  ReadForm form;
  unsigned markers;
  NodeSpec node;
  // When false, the test expects the marker state it set before the refresh, so state is not
  // compared.
  bool stored;                  // the state record was written
  KORVA_FeatureState state;     // as stored
  Values values;
  bool traced;                  // the "failed. GenICam" text
};

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// After the leading 8, the flags appear in the order the test compares them: implemented,
// available, locked, enabled. kAllOn sets all of them except locked; kEnabledOff also clears
// enabled.
const KORVA_FeatureState kAllOn{8, true, true, false, true};
const KORVA_FeatureState kEnabledOff{8, true, true, false, false};

// The braced init fills kind, state and value positionally. The range is then patched field by
// field, so callers pass min and max first and the increment defaults to 1.
NodeSpec intNode(int64_t v, long min, long max, long inc = 1, NodeState st = NodeState::kOk) {
  NodeSpec s{Kind::kInt, st, v, 0.0, {}, {}};
  s.ints.min = min;
  s.ints.max = max;
  s.ints.inc = inc;
  return s;
}
// The value goes to valueDouble; float ranges get no increment here.
NodeSpec floatNode(double v, double min, double max, NodeState st = NodeState::kOk) {
  NodeSpec s{Kind::kFloat, st, 0, v, {}, {}};
  s.floats.min = min;
  s.floats.max = max;
  return s;
}
NodeSpec boolNode(int64_t v, NodeState st = NodeState::kOk) { return NodeSpec{Kind::kBool, st, v, 0.0, {}, {}}; }
NodeSpec onOffNode(int64_t v, NodeState st = NodeState::kOk) { return NodeSpec{Kind::kOnOff, st, v, 0.0, {}, {}}; }

// Worked examples: "within its range" has value 10 and inc 3, so next is 13 and prev is 7. With
// maximum 4294967295, the reported max and next cap at 2147483647, while prev is 2147483640 - 10.
// 0xFFFFFFFF keeps its low 32 bits and reads as -1, with prev -2. Float 10.7 reads as 10 with next
// 11 and prev 9, and max 1e10 caps at 2147483647. NaN reads as 0.
const ReadCase kReadCases[] = {
    // --- ranged integer ---
    {"ranged int within its range", ReadForm::kRangedInt, 0, intNode(10, 0, 100, 3), true, kAllOn,
     {10, 0, 100, 13, 7}, false},
    {"ranged int maximum 4294967295 is capped", ReadForm::kRangedInt, 0, intNode(2147483640, 0, 4294967295L, 10),
     true, kAllOn, {2147483640, 0, 2147483647, 2147483647, 2147483630}, false},
    {"ranged int 0xFFFFFFFF reads back as -1", ReadForm::kRangedInt, 0, intNode(0xFFFFFFFFL, 0, 4294967295L, 1),
     true, kAllOn, {-1, 0, 2147483647, 2147483647, -2}, false},
    {"ranged int near 2^63: v + inc stops at the top", ReadForm::kRangedInt, 0,
     intNode(kI64Max - 1, 0, kI64Max, 10), true, kAllOn, {-2, 0, 2147483647, 2147483647, -12}, false},
    {"int 0xFFFFFFFF reads back as -1", ReadForm::kInt, 0, intNode(0xFFFFFFFFL, 0, 4294967295L), true, kAllOn,
     {-1, kUntouched, kUntouched, kUntouched, kUntouched}, false},
    {"int bounds keep the low 32 bits without cap", ReadForm::kIntBounds, 0, intNode(5, -3, 4294967295L), true,
     kAllOn, {5, -3, -1, kUntouched, kUntouched}, false},
    // --- step 1 ---
    {"step 1 at 2^31 - 1 does not wrap", ReadForm::kRangedIntStep1, 0, intNode(2147483647, 0, 2147483647, 5), true,
     kAllOn, {2147483647, 0, 2147483647, 2147483647, 2147483646}, false},
    {"step 1 at -2^31 does not wrap", ReadForm::kRangedIntStep1, 0,
     intNode(-2147483648L, -2147483648L, 100, 5), true, kAllOn,
     {-2147483648.0, -2147483648.0, 100, -2147483647.0, -2147483648.0}, false},
    // --- float read as integer ---
    {"float as int 10.7 in 4..1e10", ReadForm::kFloatAsInt, 0, floatNode(10.7, 4.0, 1e10), true, kAllOn,
     {10, 4, 2147483647, 11, 9}, false},
    {"float as int 1e12 saturates", ReadForm::kFloatAsInt, 0, floatNode(1e12, 0.0, 1e13), true, kAllOn,
     {2147483647, 0, 2147483647, 2147483647, 2147483647}, false},
    {"float as int NaN gives 0", ReadForm::kFloatAsInt, 0, floatNode(std::nan(""), 0.0, 100.0), true, kAllOn,
     {0, 0, 100, 100, 0}, false},
    // --- float ---
    {"ranged float next stops at 1.005", ReadForm::kRangedFloat, 0, floatNode(1.0, 0.0, 1.005), true, kAllOn,
     {1.0, 0.0, 1.005f, 1.005f, 0.99f}, false},
    {"ranged float single step", ReadForm::kRangedFloat, featuretr::kSingleStep, floatNode(1.0, 0.0, 2.0), true,
     kAllOn, {1.0, 0.0, 2.0, static_cast<float>(1.0 + static_cast<double>(0.01f)),
              static_cast<float>(1.0 - static_cast<double>(0.01f))}, false},
    {"float beyond single precision stops at FLT_MAX", ReadForm::kFloat, 0, floatNode(1e40, -1e300, 1e300), true,
     kAllOn, {FLT_MAX, -FLT_MAX, FLT_MAX, kUntouched, kUntouched}, false},
    // --- boolean and on/off ---
    {"bool on: enabled follows the value", ReadForm::kBool, 0, boolNode(1), true, kAllOn,
     {1, kUntouched, kUntouched, kUntouched, kUntouched}, false},
    {"bool off: enabled off", ReadForm::kBool, 0, boolNode(0), true, kEnabledOff,
     {0, kUntouched, kUntouched, kUntouched, kUntouched}, false},
    {"bool as int with enabled = available", ReadForm::kBoolAsInt, featuretr::kEnabledIsAvailable, boolNode(0),
     true, kAllOn, {0, kUntouched, kUntouched, kUntouched, kUntouched}, false},
    {"on/off On", ReadForm::kOnOff, 0, onOffNode(1), true, kAllOn,
     {1, kUntouched, kUntouched, kUntouched, kUntouched}, false},
    {"on/off text unreadable stores false", ReadForm::kOnOff, 0, onOffNode(7), true, kEnabledOff,
     {0, kUntouched, kUntouched, kUntouched, kUntouched}, true},
    // --- node states ---
    {"missing node: all flags false, value untouched", ReadForm::kRangedInt, 0,
     intNode(1, 0, 10, 1, NodeState::kMissing), true, {8, false, false, false, false}, Values(), false},
    {"missing node keeps locked where marked", ReadForm::kRangedInt, featuretr::kMissingKeepsLocked,
     intNode(1, 0, 10, 1, NodeState::kMissing), true, {8, false, false, true, false}, Values(), false},
    {"placeholder: implemented, read fails and writes 0", ReadForm::kRangedInt, 0,
     intNode(1, 0, 10, 1, NodeState::kPlaceholder), true, {8, true, true, false, true}, {0, 0, 0, 0, 0}, true},
    {"unavailable: nothing written", ReadForm::kRangedInt, 0, intNode(4, 0, 10, 1, NodeState::kUnavailable), false,
     {}, Values(), false},
    {"unavailable, state-always: state without values", ReadForm::kRangedInt, featuretr::kStateAlways,
     intNode(4, 0, 10, 1, NodeState::kUnavailable), true, {8, true, false, false, false}, Values(), false},
    {"unavailable, unguarded: the read fails and writes 0", ReadForm::kInt, featuretr::kUnguarded,
     intNode(4, 0, 10, 1, NodeState::kUnavailable), true, {8, true, false, false, false},
     {0, kUntouched, kUntouched, kUntouched, kUntouched}, true},
    {"locked: stored locked with its values", ReadForm::kRangedInt, 0, intNode(4, 0, 10, 1, NodeState::kLocked),
     true, {8, true, true, true, true}, {4, 0, 10, 5, 3}, false},
    {"read failing: 0 written and traced", ReadForm::kRangedInt, 0,
     intNode(4, 0, 10, 1, NodeState::kReadFailing), true, kAllOn, {0, 0, 10, 1, 0}, true},
    {"state only: flags, no value", ReadForm::kStateOnly, 0, intNode(4, 0, 10), true, kAllOn, Values(), false},
};

// ASSERT_NE returns only from this helper, so a null value fails the case but the loop goes on.
// Floats compare kUntouched exactly, since preset stored that very float; other floats compare
// with EXPECT_FLOAT_EQ after narrowing the expectation to single precision.
void expectValue(IKUValue* v, double want, bool isFloat, const char* what) {
  if (want == kAny) return;
  ASSERT_NE(v, nullptr) << what;
  if (isFloat) {
    float got = 0.0f;
    v->getFloat(&got);
    if (want == kUntouched)
      EXPECT_EQ(got, static_cast<float>(kUntouched)) << what;
    else
      EXPECT_FLOAT_EQ(got, static_cast<float>(want)) << what;
  } else {
    // Integers compare after truncating the expectation to int, so kUntouched matches the -777
    // preset wrote.
    int got = 0;
    v->getInt(&got);
    EXPECT_EQ(got, static_cast<int>(want)) << what;
  }
}

// Sub-values the shape did not build are null and skipped, so one helper serves every shape.
void preset(IKUValue* v, bool isFloat) {
  for (IKUValue* x : {v, v->getMin(), v->getMax(), v->getNextData(), v->getPrevData()}) {
    if (!x) continue;
    if (isFloat)
      x->setFloat(static_cast<float>(kUntouched));
    else
      x->setInt(static_cast<int>(kUntouched));
  }
}

}  // namespace

class TranslationForms : public TranslationTest {};

// Each case gets a fresh port and node map from onPort, and the trace sink is cleared so the trace
// checks see only this refresh.
TEST_F(TranslationForms, ReadFormsByNodeState) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    onPort(describe(c.node));
    if (c.node.state == NodeState::kReadFailing) nodes->port.failReadAt(0x1000);
    korvahost::TraceSink::clear();
    // The write form is kNoCase because only the refresh path runs here.
    const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, WriteForm::kNoCase, c.form, c.markers,
                  ResultRule::kGetter, nullptr, nullptr};
    const Shape shape = shapeOf(c.form);
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, shape);
    const bool isFloat = shape == Shape::kRangedFloat || shape == Shape::kBoundedFloat;
    preset(first(f), isFloat);
    // The implemented-false, available-true pattern matches no expected state in the table, so an
    // unchanged marker proves the refresh stored nothing.
    const KORVA_FeatureState marker{8, false, true, true, true};  // none of the cases stores this
    KORVA_FeatureState m = marker;
    f->setState(&m);

    // Every case expects true, including missing, unavailable and failing nodes. Those outcomes
    // show only through the state, the values and the trace.
    EXPECT_TRUE(featuretr::refresh(*camera, f, &row));

    const KORVA_FeatureState s = stateOf(f);
    const KORVA_FeatureState want = c.stored ? c.state : marker;
    EXPECT_EQ(s.implemented, want.implemented);
    EXPECT_EQ(s.available, want.available);
    EXPECT_EQ(s.locked, want.locked);
    EXPECT_EQ(s.enabled, want.enabled);
    IKUValue* v = first(f);
    // Boolean forms land in a boolean value, so they are compared by truth rather than through
    // expectValue.
    if (c.form == ReadForm::kBool || c.form == ReadForm::kOnOff) {
      if (c.values.value != kUntouched) {
        EXPECT_EQ(boolOf(v), c.values.value != 0);
      }
    } else {
      expectValue(v, c.values.value, isFloat, "value");
      // Each sub-value is checked only where the shape built it.
      if (v->getMin()) expectValue(v->getMin(), c.values.min, isFloat, "min");
      if (v->getMax()) expectValue(v->getMax(), c.values.max, isFloat, "max");
      if (v->getNextData()) expectValue(v->getNextData(), c.values.next, isFloat, "next");
      if (v->getPrevData()) expectValue(v->getPrevData(), c.values.prev, isFloat, "prev");
    }
    // The prefix is checked both ways: it must appear exactly for traced cases and be absent for
    // the rest.
    EXPECT_EQ(traced(KORVA_TRACE_CAMERA_ERROR, "CGigeCamera[SN SN1234]::refresh_feature[ID:239] failed. GenICam "),
              c.traced);
    if (c.traced) {
      EXPECT_TRUE(traced(KORVA_TRACE_CAMERA_ERROR,
                         "CGigeCamera[SN SN1234]::refresh_feature[ID:239] failed. GenICam Node[N] Error: "));
    }
    // make records each feature in made. Deleting and clearing them per case keeps one case's tree
    // from leaking into the next.
    for (IKUFeature* x : made) CGigeCameraBase::DeleteFeatureTree(x);
    made.clear();
  }
}

// A chain that lacks what the form writes: false, nothing sent, no crash.
TEST_F(TranslationForms, ReadOfAChainThatLacksAValue) {
  // empty builds a feature with no value at all. Otherwise shape builds a chain that lacks some
  // slot the form fills.
  struct Lack {
    const char* name;
    ReadForm form;
    Shape shape;  // what the test builds, short of the form's needs
    bool empty;
  } lacks[] = {
      {"no first value", ReadForm::kInt, Shape::kInt, true},
      {"ranged int without sub-values", ReadForm::kRangedInt, Shape::kInt, false},
      {"ranged int without next and prev", ReadForm::kRangedInt, Shape::kBoundedInt, false},
      {"float without min and max", ReadForm::kFloat, Shape::kFloat, false},
  };
  // One valid integer node serves every lack, so a false result can only come from the chain, not
  // the node.
  gentest::DescriptionBuilder d;
  d.integer("N", gentest::IntRange(), true).value(3);
  onPort(d);
  for (const Lack& l : lacks) {
    SCOPED_TRACE(l.name);
    const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, WriteForm::kNoCase, l.form, 0, ResultRule::kGetter,
                  nullptr, nullptr};
    IKUFeature* f = l.empty ? makeEmpty(KORVA_FEATUREID_CAMERA_EXPOSURE) : make(KORVA_FEATUREID_CAMERA_EXPOSURE, l.shape);
    // Clearing per iteration makes the transfer count cover only this refresh; zero means the
    // chain was rejected before the port was touched.
    nodes->port.clear();
    EXPECT_FALSE(featuretr::refresh(*camera, f, &row));
    EXPECT_EQ(nodes->port.transfers.size(), 0u);
  }
}

namespace {

// register_ is read back as int64, double or 32 bits by the node's kind. getFault defaults to 1,
// which the test compares with KORVA_OK to decide whether to arm the getter failure.
struct WriteCase {
  const char* name;
  WriteForm form;
  unsigned markers;
  ResultRule rule;
  NodeSpec node;
  double host;      // the host value (int, float or bool by the form)
  int result;
  int writes;       // transfers that wrote to the node's register
  double register_; // its content afterwards (int64 or double by the node)
  const char* trace;  // text the write traces, or null
  int getFault = 1;   // what the host getter answers (1: no fault)
};

// NaN never equals itself, so the test detects it with std::isnan and then skips the register
// check.
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();

// Worked examples: host -1 through kUInt arrives as 4294967295. 16777217 through single precision
// becomes 16777216, because 2^24 + 1 has no float. Host 30 against maximum 9 answers 0 with no
// write. kCommandIf1 executes only for 1, while kCommandAlways executes even for 0. A failed
// getter gives its own code as the result even when the node write succeeded.
const WriteCase kWriteCases[] = {
    {"int with its sign", WriteForm::kInt, 0, ResultRule::kGetter, intNode(0, -100, 100), -5, 1, 1, -5, nullptr},
    {"unsigned 0xFFFFFFFF arrives as 4294967295", WriteForm::kUInt, 0, ResultRule::kGetter,
     intNode(0, 0, 4294967295L), -1, 1, 1, 4294967295.0, nullptr},
    {"int as float", WriteForm::kIntAsFloat, 0, ResultRule::kGetter, floatNode(0, -100, 100), 7, 1, 1, 7.0, nullptr},
    {"int through single precision: 16777217 becomes 16777216", WriteForm::kIntViaSingle, 0, ResultRule::kGetter,
     floatNode(0, 0, 1e9), 16777217, 1, 1, 16777216.0, nullptr},
    {"float", WriteForm::kFloat, 0, ResultRule::kGetter, floatNode(0, 0, 10), 2.5, 1, 1, 2.5, nullptr},
    {"bool", WriteForm::kBool, 0, ResultRule::kGetter, boolNode(0), 1, 1, 1, 1, nullptr},
    {"int as bool: 2 is false", WriteForm::kIntAsBool, 0, ResultRule::kGetter, boolNode(1), 2, 1, 1, 0, nullptr},
    {"on/off", WriteForm::kOnOff, 0, ResultRule::kGetter, onOffNode(0), 1, 1, 1, 1, nullptr},
    {"command only on 1: 0 executes nothing", WriteForm::kCommandIf1, 0, ResultRule::kGetter,
     {Kind::kCommand}, 0, 1, 0, 0, nullptr},
    {"command only on 1: 1 executes", WriteForm::kCommandIf1, 0, ResultRule::kGetter, {Kind::kCommand}, 1, 1, 1, 1,
     nullptr},
    {"command whatever its value", WriteForm::kCommandAlways, 0, ResultRule::kGetter, {Kind::kCommand}, 0, 1, 1, 1,
     nullptr},
    {"write protected", WriteForm::kWriteProtected, 0, ResultRule::kGetter, intNode(0, 0, 9), 3, KORVA_WRITE_FAILED,
     0, 0, "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_EXPOSURE] failed - Register write protected."},
    {"read only", WriteForm::kReadOnly, 0, ResultRule::kGetter, intNode(0, 0, 9), 3, KORVA_READ_ONLY, 0, 0,
     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_EXPOSURE] failed. This feature is read only!"},
    {"missing node: the getter's result", WriteForm::kInt, 0, ResultRule::kGetter,
     intNode(0, 0, 9, 1, NodeState::kMissing), 3, 1, 0, kNoCheck, nullptr},
    {"missing node, traced where marked", WriteForm::kInt, featuretr::kTracedWhenMissing, ResultRule::kGetter,
     intNode(0, 0, 9, 1, NodeState::kMissing), 3, 1, 0, kNoCheck,
     "CGigeCamera[SN SN1234]::process_feature[KORVA_FEATUREID_CAMERA_EXPOSURE] failed."},
    {"placeholder refuses: 0", WriteForm::kInt, 0, ResultRule::kGetter, intNode(0, 0, 9, 1, NodeState::kPlaceholder),
     3, 0, 0, kNoCheck, nullptr},
    {"unavailable: 0", WriteForm::kInt, 0, ResultRule::kGetter, intNode(0, 0, 9, 1, NodeState::kUnavailable), 3, 0,
     0, 0, nullptr},
    {"locked node: 0", WriteForm::kInt, 0, ResultRule::kGetter, intNode(0, 0, 9, 1, NodeState::kLocked), 3, 0, 0, 0,
     nullptr},
    {"out of range: 0", WriteForm::kInt, 0, ResultRule::kGetter, intNode(0, 0, 9), 30, 0, 0, 0, nullptr},
    {"register write failing: 0", WriteForm::kInt, 0, ResultRule::kGetter,
     intNode(0, 0, 9, 1, NodeState::kWriteFailing), 3, 0, 1, 0, nullptr},
    {"own-code command: 0 answers 1, nothing sent", WriteForm::kCommandIf1, 0, ResultRule::kOwnOk, {Kind::kCommand},
     0, 1, 0, 0, nullptr},
    {"own-code command: missing node answers 1", WriteForm::kCommandIf1, 0, ResultRule::kOwnOk,
     intNode(0, 0, 9, 1, NodeState::kMissing), 1, 1, 0, kNoCheck, nullptr},
    // --- the host getter fails ---
    {"getter -50 after a good node write", WriteForm::kInt, 0, ResultRule::kGetter, intNode(5, 0, 9), 3,
     KORVA_NOT_SUPPORTED, 1, 0, "CGigeCamera[SN SN1234]::process_feature[ID:239] not supported.", KORVA_NOT_SUPPORTED},
    {"failed getter still sends its preset", WriteForm::kBool, 0, ResultRule::kGetter, boolNode(1), 1, KORVA_FAILED, 1,
     0, nullptr, KORVA_FAILED},
    {"failed getter, node refuses the preset", WriteForm::kInt, 0, ResultRule::kGetter, intNode(5, 1, 9), 3,
     KORVA_FAILED, 0, 5, nullptr, KORVA_INVALID_SIZE},
    {"own-code command: a failed read sends nothing", WriteForm::kCommandIf1, 0, ResultRule::kOwnOk,
     {Kind::kCommand}, 1, KORVA_FAILED, 0, 0, nullptr, KORVA_FAILED},
    {"own-code command: getter -50 sends nothing", WriteForm::kCommandIf1, 0, ResultRule::kOwnOk, {Kind::kCommand},
     1, KORVA_NOT_SUPPORTED, 0, 0, "CGigeCamera[SN SN1234]::process_feature[ID:239] not supported.",
     KORVA_NOT_SUPPORTED},
};

}  // namespace

TEST_F(TranslationForms, WriteFormsByNodeState) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    onPort(describe(c.node));
    if (c.node.state == NodeState::kWriteFailing) nodes->port.failWriteAt(0x1000);
    nodes->port.clear();
    korvahost::TraceSink::clear();
    const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, c.form, ReadForm::kNoCase, c.markers, c.rule, nullptr,
                  nullptr};
    // Only kFloat takes a float host value, and only kBool and kOnOff a boolean. Every other form,
    // including kIntAsFloat, kIntViaSingle and the commands, reads an int.
    const bool floatHost = c.form == WriteForm::kFloat;
    const bool boolHost = c.form == WriteForm::kBool || c.form == WriteForm::kOnOff;
    IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, floatHost ? Shape::kFloat : boolHost ? Shape::kBool : Shape::kInt);
    if (floatHost)
      first(f)->setFloat(static_cast<float>(c.host));
    else if (boolHost)
      first(f)->setBool(c.host != 0);
    else
      first(f)->setInt(static_cast<int>(c.host));

    korvahost::FaultScope scope;
    // The getter fault is armed only around process and disarmed right after, so the checks that
    // follow read normally.
    if (c.getFault != KORVA_OK) korvahost::FaultInjection::failGet(1, c.getFault);
    EXPECT_EQ(featuretr::process(*camera, f, &row), c.result);
    korvahost::FaultInjection::disarm();

    // A missing or placeholder node has no register to count at, so such cases demand no writes
    // anywhere on the port.
    if (c.node.state != NodeState::kMissing && c.node.state != NodeState::kPlaceholder) {
      EXPECT_EQ(nodes->port.writesAt(0x1000), static_cast<size_t>(c.writes));
      if (!std::isnan(c.register_)) {
        // Integer registers are read as 64 bits and float registers as doubles. Boolean, on/off
        // and command registers are read as 32 bits.
        if (c.node.kind == Kind::kFloat)
          EXPECT_DOUBLE_EQ(nodes->peekDouble(0x1000), c.register_);
        else if (c.node.kind == Kind::kInt)
          EXPECT_EQ(static_cast<int64_t>(nodes->peek64(0x1000)), static_cast<int64_t>(c.register_));
        else
          EXPECT_EQ(nodes->peek32(0x1000), static_cast<uint32_t>(c.register_));
      }
    } else {
      EXPECT_EQ(nodes->port.writes(), 0u);
    }
    if (c.trace) {
      // The read-only refusal is traced at info level and every other expected text at error
      // level. Without an expected text, no error trace may appear at all.
      EXPECT_TRUE(traced(c.form == WriteForm::kReadOnly ? KORVA_TRACE_CAMERA_INFO : KORVA_TRACE_CAMERA_ERROR,
                         c.trace));
    } else {
      EXPECT_EQ(traceCount(KORVA_TRACE_CAMERA_ERROR), 0u);
    }
    for (IKUFeature* x : made) CGigeCameraBase::DeleteFeatureTree(x);
    made.clear();
  }
}

// A write whose chain has no value: -2 before any node is touched.
TEST_F(TranslationForms, WriteWithoutAValueSendsNothing) {
  // With no value in the chain, every form and result rule must answer KORVA_INVALID_PARAMETER,
  // and the port must see no transfer across all eight calls.
  gentest::DescriptionBuilder d;
  d.integer("N").value(1);
  onPort(d);
  nodes->port.clear();
  for (WriteForm form : {WriteForm::kInt, WriteForm::kFloat, WriteForm::kBool, WriteForm::kCommandIf1}) {
    for (ResultRule rule : {ResultRule::kGetter, ResultRule::kOwnOk}) {
      const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, form, ReadForm::kNoCase, 0, rule, nullptr, nullptr};
      EXPECT_EQ(featuretr::process(*camera, makeEmpty(KORVA_FEATUREID_CAMERA_EXPOSURE), &row),
                KORVA_INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(nodes->port.transfers.size(), 0u);
}

// Alternative names are tried in order; the first found is the one used.
TEST_F(TranslationForms, AlternativeNamesInOrder) {
  // "First" is absent. The refresh and the write must both settle on "Second", and "Third" must
  // keep its 3.
  gentest::DescriptionBuilder d;
  d.integer("Second").value(2);
  d.integer("Third").value(3);
  onPort(d);
  const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"First", "Second", "Third"}, WriteForm::kInt, ReadForm::kInt, 0,
                ResultRule::kGetter, nullptr, nullptr};
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kInt);
  EXPECT_TRUE(featuretr::refresh(*camera, f, &row));
  EXPECT_EQ(intOf(first(f)), 2);
  first(f)->setInt(9);
  EXPECT_EQ(featuretr::process(*camera, f, &row), KORVA_OK);
  EXPECT_EQ(nodes->peek32(d.address("Second")), 9u);
  EXPECT_EQ(nodes->peek32(d.address("Third")), 3u);
}

// Where a row asks for it, the enabled state goes to the host after a stored
// refresh and after a good write.
TEST_F(TranslationForms, EnabledNotification) {
  // Two notices are expected, in call order. The refresh reports true from the node's 1, and the
  // write of false reports false.
  gentest::DescriptionBuilder d;
  d.boolean("N").value(1);
  onPort(d);
  const Row row{KORVA_FEATUREID_CAMERA_EXPOSURE, {"N"}, WriteForm::kBool, ReadForm::kBool,
                featuretr::kNotifyOnWrite | featuretr::kNotifyOnRefresh, ResultRule::kGetter, nullptr, nullptr};
  IKUFeature* f = make(KORVA_FEATUREID_CAMERA_EXPOSURE, Shape::kBool);
  korvahost::EnableNotices::clear();
  EXPECT_TRUE(featuretr::refresh(*camera, f, &row));
  first(f)->setBool(false);
  EXPECT_EQ(featuretr::process(*camera, f, &row), KORVA_OK);
  auto notices = korvahost::EnableNotices::list();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[0].enabled);
  EXPECT_FALSE(notices[1].enabled);
}
