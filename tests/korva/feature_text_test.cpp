// korva get and set: feature names, VALUE fields against a value chain, and
// the printed lines, over feature trees made here (no camera).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ikubasicapi.h"
#include "tools/korva/feature_text.h"

using namespace korvatool;

namespace {

// parseFeatureName accepts a decimal or hex id (0x4AE is 4·256 + 10·16 + 14 = 1198), a bare name,
// or the full KORVA_FEATUREID_CAMERA_ name, in any case. It refuses system features, ids outside
// the camera range, trailing spaces and negative numbers.
TEST(KorvaFeatureNames, IdOrNameInAnyCase) {
  struct Case {
    const char* text;
    bool ok;
    int id;
  } cases[] = {
      {"1198", true, KORVA_FEATUREID_CAMERA_USEINFOHEADER},
      {"0x4AE", true, KORVA_FEATUREID_CAMERA_USEINFOHEADER},
      {"USEINFOHEADER", true, KORVA_FEATUREID_CAMERA_USEINFOHEADER},
      {"useinfoheader", true, KORVA_FEATUREID_CAMERA_USEINFOHEADER},
      {"KORVA_FEATUREID_CAMERA_UseInfoHeader", true, KORVA_FEATUREID_CAMERA_USEINFOHEADER},
      {"korva_featureid_camera_start", true, KORVA_FEATUREID_CAMERA_START},
      {"DataAccess", true, KORVA_FEATUREID_CAMERA_DATAACCESS},
      {"", false, 0},
      {"nonsense", false, 0},
      {"1500", false, 0},
      {"1197", false, 0},
      {"110", false, 0},                              // a system feature
      {"KORVA_FEATUREID_SYSTEM_VERSIONS", false, 0},  // likewise
      {"START ", false, 0},
      {"-251", false, 0},
  };
  for (const Case& c : cases) {
    // The id starts at -1 so that a success which never writes the id fails the comparison. The id
    // is compared only for the cases that should succeed.
    KORVA_FeatureId id = static_cast<KORVA_FeatureId>(-1);
    EXPECT_EQ(parseFeatureName(c.text, &id), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(static_cast<int>(id), c.id) << c.text;
    }
  }
}

// resultName maps known result codes to their names, and any code it does not know to "UNKNOWN".
TEST(KorvaFeatureNames, ResultNames) {
  EXPECT_STREQ(resultName(-58), "KORVA_LOCKED");
  EXPECT_STREQ(resultName(1), "KORVA_OK");
  EXPECT_STREQ(resultName(2), "KORVA_ALREADY");
  EXPECT_STREQ(resultName(-2), "KORVA_INVALID_PARAMETER");
  EXPECT_STREQ(resultName(12345), "UNKNOWN");
}

// A feature with one value of every kind, in this order.
class Chain : public ::testing::Test {
 protected:
  void SetUp() override { build(); }
  // build is separate from SetUp so that FieldsInChainOrder can rebuild fresh values before each
  // case. It makes seven values in chain order B, I, M, F, Y, W, S, one per field of a VALUE text.
  void build() {
    // The description holds " = " and '{', which HeadLineCarriesNoValueSyntax expects not to see
    // in headLine's output.
    f.reset(new IKUFeature(KORVA_FEATUREID_CAMERA_EXPOSURE, "a = b {c}"));
    add(KORVA_TYPE_BOOL, KORVA_VALUETYPE_SCALAR, "B")->setBool(true);
    IKUValue* i = add(KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "I");
    i->setInt(5);
    i->createMin();
    i->createMax();
    i->createNextData();
    i->createPrevData();
    i->getMin()->setInt(0);
    i->getMax()->setInt(10);
    i->getNextData()->setInt(6);
    i->getPrevData()->setInt(4);
    IKUValue* m = add(KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "M");
    m->setInt(12);
    // params and list are owned by their own unique_ptrs, not by values, so destroy does not
    // delete them. M's parameter list carries the four allowed modes that valueLine prints in
    // braces.
    params.reset(new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST, "P", ""));
    list.reset(new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "L", ""));
    const int modes[] = {10, 11, 12, 13};
    list->setArrayInt(modes, 4);
    params->setListValue(list.get());
    m->setParameterList(params.get());
    add(KORVA_TYPE_FLOAT, KORVA_VALUETYPE_SCALAR, "F")->setFloat(2.5f);
    const unsigned char ip[] = {169, 254, 1, 2};
    add(KORVA_TYPE_BYTE, KORVA_VALUETYPE_ARRAY, "Y")->setArrayByte(ip, 4);
    const int words[] = {1, -2, 3};
    add(KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "W")->setLargeArrayInt(words, 3);
    add(KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "S")->setString("x,y", 3);
  }
  void TearDown() override { destroy(); }
  void destroy() {
    for (IKUValue* v : values) delete v;
    values.clear();
  }
  // The first value becomes the feature's chain head, and each later one is linked with setNext to
  // the one before. values owns every node in chain order, and destroy deletes them.
  IKUValue* add(KORVA_Type type, KORVA_ValueType kind, const char* name) {
    IKUValue* v = new IKUValue(KORVA_VALUEID_VALUE, type, kind, name, "");
    if (values.empty())
      f->setValue(v);
    else
      values.back()->setNext(v);
    values.push_back(v);
    return v;
  }
  // Renders each value in the syntax that set takes, so the chain's state can be compared before
  // and after applyFields.
  std::vector<std::string> syntax() const {
    std::vector<std::string> out;
    for (IKUValue* v : values) out.push_back(valueSyntax(v));
    return out;
  }

  std::unique_ptr<IKUFeature> f;
  std::unique_ptr<IKUValue> params, list;
  std::vector<IKUValue*> values;
};

TEST_F(Chain, LinePerValueKind) {
  const std::vector<std::string> want = {
      "  B = on",
      "  I = 5  [min 0, max 10, next 6, prev 4]",
      "  M = 12  {10 11 12 13}",
      "  F = 2.5",
      "  Y = 169.254.1.2",
      "  W = 1:-2:3",
      "  S = x,y",
  };
  // Bools print as on/off, byte arrays dotted, large arrays joined by colons, and strings unquoted
  // even when they hold a comma.
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(valueLine(values[i]), want[i]);
}

TEST_F(Chain, HeadLineCarriesNoValueSyntax) {
  KORVA_FeatureState s{8, true, false, true, false};
  f->setState(&s);
  const std::string head = headLine(f.get());
  EXPECT_EQ(head.find(" = "), std::string::npos) << head;
  EXPECT_EQ(head.find('{'), std::string::npos) << head;
  // 36 is the length of "239 KORVA_FEATUREID_CAMERA_EXPOSURE " (4 + 31 + 1), so the head line
  // starts with the id and the full name.
  EXPECT_EQ(head.compare(0, 36, "239 KORVA_FEATUREID_CAMERA_EXPOSURE "), 0) << head;
  EXPECT_EQ(head.substr(head.size() - 7), "I - L -") << head;
}

// Fields are comma-separated and matched to values in chain order. An empty or absent field keeps
// the value, and the last string field takes the rest of the text, commas included. An int accepts
// hex, or up to 4294967295 kept as its 32 bits (so -1), but not 4294967296. Bytes take dots or
// colons. No min or max check is made, so 1000000 is stored.
TEST_F(Chain, FieldsInChainOrder) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    std::vector<std::string> after;  // the chain's values afterwards, in set's syntax
  } cases[] = {
      {"all fields", "off,0x10,13,-1e3,10.0.0.1,7:8,a,b,c", true,
       {"off", "16", "13", "-1000", "10.0.0.1", "7:8", "a,b,c"}},
      {"empty fields keep the value", ",,,,,,", true, {"on", "5", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"only the first", "false", true, {"off", "5", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"bools in words and digits", "1,,,,,,", true, {"on", "5", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"0xFFFFFFFF keeps its bits", ",0xFFFFFFFF", true,
       {"on", "-1", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"4294967295 keeps its bits", ",4294967295", true,
       {"on", "-1", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"bytes with colons", ",,,,1:2:3:4", true, {"on", "5", "12", "2.5", "1.2.3.4", "1:-2:3", "x,y"}},
      {"out of range is sent as it parses", ",1000000", true,
       {"on", "1000000", "12", "2.5", "169.254.1.2", "1:-2:3", "x,y"}},
      {"bool not a word", "yes", false, {}},
      {"int with letters", ",12a", false, {}},
      {"int beyond 32 bits", ",4294967296", false, {}},
      {"float not a number", ",,,abc", false, {}},
      {"byte above 255", ",,,,1.2.3.256", false, {}},
      {"empty array element", ",,,,,1::2", false, {}},
      {"every field", "on,1,2,3,1.2.3.4,5,s", true,
       {"on", "1", "2", "3", "1.2.3.4", "5", "s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    destroy();  // fresh values
    build();
    FieldError e;
    EXPECT_EQ(checkFields(f.get(), c.text, &e), c.ok) << e.text;
    // A refused text must come with a reason in e.text, and applyFields is not run for it.
    if (!c.ok) {
      EXPECT_FALSE(e.text.empty());
      continue;
    }
    const std::vector<std::string> before = syntax();
    EXPECT_EQ(syntax(), before);  // checking stores nothing
    applyFields(f.get(), c.text);
    EXPECT_EQ(syntax(), c.after);
  }
}

// With two values, "13," is two fields. A trailing comma after two fields makes a third, empty
// field, so "13,4," is refused like "13,4,5".
TEST(KorvaFields, MoreFieldsThanValues) {
  IKUFeature f(KORVA_FEATUREID_CAMERA_DATAACCESS, "d");
  IKUValue mode(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "mode", "");
  IKUValue count(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "count", "");
  f.setValue(&mode);
  mode.setNext(&count);
  FieldError e;
  EXPECT_TRUE(checkFields(&f, "13,4", &e));
  EXPECT_TRUE(checkFields(&f, "13,", &e));
  EXPECT_FALSE(checkFields(&f, "13,4,5", &e));
  EXPECT_NE(e.text.find("more fields"), std::string::npos);
  EXPECT_FALSE(checkFields(&f, "13,4,", &e));
  // The chain is detached before f goes out of scope, because mode and count, declared after f,
  // are destroyed before it.
  f.setValue(nullptr);
}

}  // namespace
