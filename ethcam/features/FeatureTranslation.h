// Feature translation: how a host feature write (process_feature) and a
// refresh (refresh_feature) reach the camera.
//
// Every camera feature is one row of a table: its id, the GenICam node names
// tried in order, a write form and a read form (the standard ways a host value
// goes to and comes from one node), markers that adjust the standard course,
// the rule for the write's result, and, where no form fits, a hand-written
// case.  Each feature group keeps its rows in a file of its own
// (FeatureTranslation<Group>.cpp) and hands them over through a function
// listed in featureGroups() (FeatureTranslation.cpp).
//
//   {KORVA_FEATUREID_CAMERA_USEINFOHEADER, {"ChunkModeActive"},
//    WriteForm::kBool, ReadForm::kBool, 0, ResultRule::kGetter, nullptr, nullptr},
//
// The frame around the rows (checks before the dispatch, the common endings,
// the trace texts) is in FeatureTranslation.cpp; the forms in
// FeatureTranslationForms.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/ikubasicapi.h"

class CGigeCamera_QKT;
class CGenicamNode;

namespace featuretr {

// How a host value is written to the row's node.
enum class WriteForm : unsigned char {
  kNoCase,          // no write: -50 with the not-supported trace (unless the row has its own case)
  kInt,             // getInt, setValueInt with the int widened with its sign
  kUInt,            // getInt, setValueInt with the int widened without sign
  kIntAsFloat,      // getInt, setValueDouble
  kIntViaSingle,    // getInt, through single precision, setValueDouble
  kFloat,           // getFloat, setValueDouble
  kBool,            // getBool, setValueBool
  kIntAsBool,       // getInt, setValueBool(int == 1)
  kOnOff,           // getBool, setValueString("On" / "Off")
  kCommandIf1,      // getInt, Execute only when the int is 1
  kCommandAlways,   // getInt, Execute whatever the int
  kWriteProtected,  // refusal: -57, "failed - Register write protected." at 0x11
  kReadOnly,        // refusal: -60, "failed. This feature is read only!" at 0x14
};

// How the node's value, range and state come back into the host feature.
enum class ReadForm : unsigned char {
  kNoCase,          // no refresh: false, no trace (unless the row has its own case)
  kNothing,         // answers true and writes neither state nor value
  kStateOnly,       // the four flags only (commands)
  kInt,             // value = low 32 bits
  kIntBounds,       // value, minimum, maximum (low 32 bits, no cap)
  kRangedInt,       // value, minimum, maximum (capped), previous, next by the increment
  kRangedIntStep1,  // the same with step 1 on 32-bit values
  kFloatAsInt,      // float node read as int with step 1.0
  kFloat,           // value, minimum, maximum narrowed to single precision
  kRangedFloat,     // the same with next and previous at 0.01 (see kSingleStep)
  kBool,            // getValueBool as a bool value; enabled = the value
  kBoolAsInt,       // getValueBool as the int 0 or 1; enabled = the value
  kOnOff,           // enumeration text "On" / "Off" as a bool; enabled = the value
};

// Markers that adjust the standard course of a row.
enum Marker : unsigned {
  kStateAlways = 1u << 0,          // refresh stores the state also when the guard fails
  kUnguarded = 1u << 1,            // refresh reads the value whatever the state
  kTracedWhenMissing = 1u << 2,    // write traces "failed." when the node is missing
  kSingleStep = 1u << 3,           // ranged float: the step and compare in single precision
  kMissingKeepsLocked = 1u << 4,   // refresh of a missing node keeps the preset locked flag
  kEnabledIsAvailable = 1u << 5,   // boolean read: enabled copies available, not the value
  kNotifyOnWrite = 1u << 6,        // update_featurestate_enable after a successful node write
  kNotifyOnRefresh = 1u << 7,      // update_featurestate_enable after each stored state
};

// What a write answers.
enum class ResultRule : unsigned char {
  // The getter's result, 0 when the node operation failed.  A failed getter
  // still sends its preset (0, 0.0 or false).
  kGetter,
  // 1 of its own, 0 when the node operation failed.  A failed read ends the
  // write with the read's result before anything is sent.
  kOwnOk,
};

struct Call;
// A hand-written case.  A process case returns the write's result (see
// Call::ownCode); a refresh case returns the refresh result (true is 1).
using Case = int (*)(Call&);

constexpr int kMaxNames = 4;

struct Row {
  KORVA_FeatureId id;
  const char* nodes[kMaxNames];  // node names in the order tried; unused slots null
  WriteForm write;
  ReadForm read;
  unsigned markers;
  ResultRule rule;
  Case process;  // null: the write form
  Case refresh;  // null: the read form
};

// The rows of one feature group.
struct RowGroup {
  const Row* rows;
  std::size_t count;
};

// One process_feature or refresh_feature call in progress.
struct Call {
  Call(CGigeCamera_QKT& camera, IKUFeature* feature, IKUValue* value, const Row& row, KORVA_FeatureId id)
      : camera(camera), feature(feature), value(value), row(row), id(id) {}

  CGigeCamera_QKT& camera;
  IKUFeature* feature;
  IKUValue* value;  // the first value; null when the chain has none
  const Row& row;
  KORVA_FeatureId id;
  // Refresh: the record preset by the frame (not implemented, not available,
  // locked, not enabled); the cases fill it and store it with storeState.
  KORVA_FeatureState state{8, false, false, true, false};
  // The kept error text: the result of the last node operation.
  const char* error = nullptr;
  // The node the case works on (find() sets it): the refresh failure text
  // names it.
  CGenicamNode* node = nullptr;
  // Process: the result is final; the common ending is skipped.
  bool ownCode = false;

  // The row's node, by the first of its names in the user node map.
  CGenicamNode* find();
  // The node of one name (not remembered).
  CGenicamNode* findNamed(const char* name);
  // implemented, available and locked from the node; enabled from a second
  // available unless `enabledFromValue`.  Each query's error is kept.
  void readState(bool enabledFromValue);
  // setState, then the enabled notification when the row asks for it.
  void storeState();
  // "CGigeCamera[SN <serial>]::process_feature[<id name>]" and the text.
  void traceProcess(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  const char* idName() const;
};

// The standard write and read of a row (its forms and markers).
int writeForm(Call& call);
int readForm(Call& call);

// The row of an id, null when the id has none.
const Row* findRow(int id);

// The frame: process_feature and refresh_feature with the feature's row, or
// with `only` in its place when not null (tests run a form through the
// whole frame with a row of their own).
int process(CGigeCamera_QKT& camera, IKUFeature* feature, const Row* only);
bool refresh(CGigeCamera_QKT& camera, IKUFeature* feature, const Row* only);

// Conversions of node values into host values.
// The low 32 bits of a 64-bit value as a signed int.
inline int lowBits(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Truncation toward zero, saturated at the int range; NaN gives 0.
int toInt(double v);
// Narrowed to single precision, stopping at +-FLT_MAX; NaN stays NaN.
float toFloat(double v);
// a + b and a - b, saturated at the 64-bit range.
int64_t addClamped(int64_t a, int64_t b);
int64_t subClamped(int64_t a, int64_t b);

// Feature groups.
RowGroup acquisitionRows();
RowGroup imageRows();
RowGroup serviceRows();
RowGroup timingRows();
RowGroup valueRows();
RowGroup switchRows();
RowGroup signalRows();
RowGroup controlRows();
RowGroup testPatternRows();
RowGroup eventRows();
RowGroup geometryRows();
RowGroup colourRows();
RowGroup sequencerRows();
RowGroup transportRows();

}  // namespace featuretr
