// The write and read forms: the standard ways a host value goes to one
// GenICam node and comes back from it, with the markers that adjust them.
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <string>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureTranslation.h"
#include "ethcam/features/FeatureTranslationRanges.h"
#include "ethcam/genicam/GenicamNode.h"

namespace featuretr {

// NaN fails the self-comparison and becomes 0; values at or beyond the int range saturate, and the
// rest truncate toward zero, so 3.9 gives 3 and -3.9 gives -3.
int toInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// Doubles beyond the float range clamp to the largest finite float rather than turning into
// infinity.
float toFloat(double v) {
  if (v > static_cast<double>(FLT_MAX)) return FLT_MAX;
  if (v < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(v);
}

// On overflow the sign of b tells the direction, so INT64_MAX + 1 gives INT64_MAX.
int64_t addClamped(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? INT64_MAX : INT64_MIN;
}

// An overflowing subtraction of a negative b saturates high, and of a positive b low, so INT64_MIN
// - 1 gives INT64_MIN.
int64_t subClamped(int64_t a, int64_t b) {
  int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? INT64_MAX : INT64_MIN;
}

namespace ranges {

int lacksValueOnRefresh(Call& c) {
  c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - the feature lacks a value.",
                       static_cast<int>(c.id));
  return KORVA_INVALID_PARAMETER;
}

// The body is formatted into a 448-byte buffer, so longer text is cut by vsnprintf, then prefixed
// with the feature's id name.
void traceRefresh(Call& c, int level, const char* fmt, ...) {
  char body[448];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(body, sizeof body, fmt, args);
  va_end(args);
  c.camera.traceStream(level, "refresh_feature[%s]%s", c.idName(), body);
}

}  // namespace ranges

namespace {

// The int ceiling for the maximum and the next step of kRangedIntStep1.
constexpr int64_t kIntMax = 2147483647;

bool has(const Row& row, unsigned marker) { return (row.markers & marker) != 0; }

// Do the first value and the sub-values that the read form writes exist?
bool chainComplete(const Call& c) {
  // A state-only form writes no values, so even a null value passes.
  if (c.row.read == ReadForm::kStateOnly) return true;
  IKUValue* v = c.value;
  if (!v) return false;
  switch (c.row.read) {
    case ReadForm::kIntBounds:
    case ReadForm::kFloat:
      // Bounded forms fill min and max; ranged forms also fill the next and previous steps; every
      // other form needs only the first value.
      return v->getMin() && v->getMax();
    case ReadForm::kRangedInt:
    case ReadForm::kRangedIntStep1:
    case ReadForm::kFloatAsInt:
    case ReadForm::kRangedFloat:
      return v->getMin() && v->getMax() && v->getNextData() && v->getPrevData();
    default:
      return true;
  }
}

// Whether the node's value decides the enabled flag. Boolean forms do unless marked
// kEnabledIsAvailable; on/off always does.
bool enabledFromValue(const Row& row) {
  switch (row.read) {
    case ReadForm::kBool:
    case ReadForm::kBoolAsInt:
      return !has(row, kEnabledIsAvailable);
    case ReadForm::kOnOff:
      return true;
    default:
      return false;
  }
}

// The form's values, read from the node into the host value.  Locals start
// at 0, so a failed read writes 0; every read's error is kept in turn, the
// first failure of the form's reads stays kept (ranges::KeptReads).
void readValues(Call& c) {
  CGenicamNode* n = c.node;
  IKUValue* out = c.value;
  ranges::KeptReads note{c};
  switch (c.row.read) {
    case ReadForm::kInt: {
      long v = 0;
      note(n->getValueInt(&v));
      out->setInt(lowBits(v));
      break;
    }
    case ReadForm::kIntBounds: {
      long v = 0, lo = 0, hi = 0;
      note(n->getValueInt(&v));
      out->setInt(lowBits(v));
      note(n->getMinInt(&lo));
      out->getMin()->setInt(lowBits(lo));
      note(n->getMaxInt(&hi));
      out->getMax()->setInt(lowBits(hi));
      break;
    }
    case ReadForm::kRangedInt:
      ranges::rangedInt(n, out, note);
      break;
    case ReadForm::kRangedIntStep1: {
      long v = 0, lo = 0, hi = 0;
      note(n->getValueInt(&v));
      note(n->getMinInt(&lo));
      note(n->getMaxInt(&hi));
      // A maximum above the int range is capped; the next step is v+1 but at most the cap, the
      // previous one v-1 but at least the minimum, so v=10, lo=0, hi=10 gives next 10 and prev 9.
      const int64_t cap = hi <= kIntMax ? hi : kIntMax;
      const int64_t v32 = lowBits(v), lo32 = lowBits(lo);
      out->setInt(static_cast<int>(v32));
      out->getMin()->setInt(static_cast<int>(lo32));
      out->getMax()->setInt(lowBits(cap));
      // In 64 bits, so that the step never wraps at the ends of the int range.
      out->getNextData()->setInt(lowBits(v32 + 1 < cap ? v32 + 1 : cap));
      out->getPrevData()->setInt(static_cast<int>(v32 - 1 > lo32 ? v32 - 1 : lo32));
      break;
    }
    case ReadForm::kFloatAsInt: {
      double v = 0.0, lo = 0.0, hi = 0.0;
      note(n->getValueDouble(&v));
      note(n->getMinDouble(&lo));
      note(n->getMaxDouble(&hi));
      // For v=2.5, lo=0, hi=3: value 2, next 3 (3.5 is not below the cap 3), prev toInt(1.5)=1.
      const int cap = hi > 2147483647.0 ? INT_MAX : toInt(hi);
      out->setInt(toInt(v));
      out->getMin()->setInt(toInt(lo));
      out->getMax()->setInt(cap);
      const double up = v + 1.0;
      out->getNextData()->setInt(up < static_cast<double>(cap) ? toInt(up) : cap);
      const double down = v - 1.0;
      out->getPrevData()->setInt(toInt(down > lo ? down : lo));
      break;
    }
    case ReadForm::kFloat: {
      double v = 0.0;
      note(n->getValueDouble(&v));
      out->setFloat(toFloat(v));
      // Each read starts again from 0, so a failed min or max read writes 0, not the previous
      // value.
      v = 0.0;
      note(n->getMinDouble(&v));
      out->getMin()->setFloat(toFloat(v));
      v = 0.0;
      note(n->getMaxDouble(&v));
      out->getMax()->setFloat(toFloat(v));
      break;
    }
    case ReadForm::kRangedFloat:
      ranges::rangedFloat(n, out, note, has(c.row, kSingleStep));
      break;
    case ReadForm::kBool:
    case ReadForm::kBoolAsInt: {
      bool b = false;
      note(n->getValueBool(&b));
      if (c.row.read == ReadForm::kBool)
        out->setBool(b);
      else
        out->setInt(b ? 1 : 0);
      if (enabledFromValue(c.row)) c.state.enabled = b;
      break;
    }
    case ReadForm::kOnOff: {
      std::string text;
      note(n->getValueString(&text));
      // Enabled only when no error is recorded and the text is exactly "On"; any other text counts
      // as off.
      c.state.enabled = !c.error && text == "On";
      out->setBool(c.state.enabled);
      break;
    }
    default:
      break;
  }
}

}  // namespace

// The steps run in order: kNothing returns at once; a missing sub-value fails; a missing node
// stores a cleared state; otherwise values are read only for an implemented and available node or
// a kUnguarded row. kStateAlways stores the state without values, and any other row stores
// nothing.
int readForm(Call& c) {
  const Row& row = c.row;
  if (row.read == ReadForm::kNothing) return KORVA_OK;
  if (!chainComplete(c)) {
    c.camera.traceStream(KORVA_TRACE_CAMERA_ERROR, "refresh_feature[ID:%d] failed - the feature lacks a value.",
                         static_cast<int>(c.id));
    return KORVA_INVALID_PARAMETER;
  }
  if (!c.find()) {
    c.state.implemented = false;
    c.state.available = false;
    // Only the locked flag may survive a missing node, and only when the row carries
    // kMissingKeepsLocked.
    c.state.locked = has(row, kMissingKeepsLocked);
    c.state.enabled = false;
    c.storeState();
    return KORVA_OK;
  }
  c.readState(enabledFromValue(row));
  if ((c.state.implemented && c.state.available) || has(row, kUnguarded)) {
    readValues(c);
    c.storeState();
  } else if (has(row, kStateAlways)) {
    c.storeState();
  }
  return KORVA_OK;
}

int writeForm(Call& c) {
  const Row& row = c.row;
  // Refusing forms answer before the value is touched; protected and read-only ones set ownCode
  // and trace, kNoCase does not.
  switch (row.write) {
    case WriteForm::kWriteProtected:
      c.ownCode = true;
      c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - Register write protected.");
      return KORVA_WRITE_FAILED;
    case WriteForm::kReadOnly:
      c.ownCode = true;
      c.traceProcess(KORVA_TRACE_CAMERA_INFO, " failed. This feature is read only!");
      return KORVA_READ_ONLY;
    case WriteForm::kNoCase:
      return KORVA_NOT_SUPPORTED;
    default:
      break;
  }
  if (!c.value) {
    c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed - the feature lacks a value.");
    return KORVA_INVALID_PARAMETER;
  }

  int i = 0;
  float f = 0.0f;
  bool b = false;
  int r = KORVA_OK;
  switch (row.write) {
    case WriteForm::kFloat:
      r = c.value->getFloat(&f);
      break;
    case WriteForm::kBool:
    case WriteForm::kOnOff:
      r = c.value->getBool(&b);
      break;
    default:
      r = c.value->getInt(&i);
      break;
  }
  // Under kOwnOk a failed read ends the write at once; under any other rule the write goes on and
  // the read's result is what is returned.
  const bool own = row.rule == ResultRule::kOwnOk;
  if (own && r != KORVA_OK) return r;
  const bool command = row.write == WriteForm::kCommandIf1 || row.write == WriteForm::kCommandAlways;
  // Under kOwnOk a command-if-1 row given 0 or 2 succeeds without executing.
  if (own && row.write == WriteForm::kCommandIf1 && i != 1) return KORVA_OK;

  CGenicamNode* n = c.find();
  if (!n) {
    if (has(row, kTracedWhenMissing)) c.traceProcess(KORVA_TRACE_CAMERA_ERROR, " failed.");
    // A missing node is no failure for kOwnOk rows; other rows answer the read's result.
    return own ? KORVA_OK : r;
  }
  bool enabled = false;
  switch (row.write) {
    case WriteForm::kInt:
      c.error = n->setValueInt(static_cast<long>(i));
      enabled = i != 0;
      break;
    case WriteForm::kUInt:
      // The int is taken as unsigned 32 bits, so -1 reaches the node as 4294967295.
      c.error = n->setValueInt(static_cast<long>(static_cast<uint32_t>(i)));
      enabled = i != 0;
      break;
    case WriteForm::kIntAsFloat:
      c.error = n->setValueDouble(static_cast<double>(i));
      enabled = i != 0;
      break;
    case WriteForm::kIntViaSingle:
      // Passing through float rounds large ints: 16777217 is written as 16777216.
      c.error = n->setValueDouble(static_cast<double>(static_cast<float>(i)));
      enabled = i != 0;
      break;
    case WriteForm::kFloat:
      c.error = n->setValueDouble(static_cast<double>(f));
      enabled = f != 0.0f;
      break;
    case WriteForm::kBool:
      c.error = n->setValueBool(b);
      enabled = b;
      break;
    case WriteForm::kIntAsBool:
      // Only exactly 1 counts as true; 2 writes false.
      enabled = i == 1;
      c.error = n->setValueBool(enabled);
      break;
    case WriteForm::kOnOff:
      c.error = n->setValueString(b ? "On" : "Off");
      enabled = b;
      break;
    default:
      // Commands execute always for kCommandAlways and only on 1 for kCommandIf1; enabled follows
      // a value of 1.
      if (command && (row.write == WriteForm::kCommandAlways || i == 1)) c.error = n->Execute();
      enabled = i == 1;
      break;
  }
  // The camera is notified only when the node write left no error and the row asks for it.
  if (!c.error && has(row, kNotifyOnWrite)) c.camera.update_featurestate_enable(c.feature, enabled);
  return own ? KORVA_OK : r;
}

}  // namespace featuretr
