// What the plug-ins rely on in the host library: feature lookup through the
// sub and next chains, countElements, value chains, range sub-values, typed
// setters and getters, and getters that never write past the caller's
// capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "framework/CKuString.h"
#include "host/ikubasicapi.h"
#include "host/korvahost.h"

namespace {

// A plug-in object with nothing but the base behaviour.
class Object : public IKUBasicAPI {
 public:
  // Each override gives a fixed answer, so the tests below exercise only what IKUBasicAPI itself
  // supplies: feature lookup, root and count storage, traceOutput and update_featurestate_enable.
  int process_feature(IKUFeature*) override { return KORVA_NOT_SUPPORTED; }
  bool refresh_feature(IKUFeature*, void*) override { return false; }
  bool validate_feature(IKUFeature*) override { return false; }
  bool isFeatureImplemented(KORVA_FeatureId) override { return false; }
  int enable_logging(bool) override { return KORVA_OK; }
};

// Deletes a tree the way the plug-ins do: sub, next, value chain, feature.
void deleteValue(IKUValue* v) {
  // Recurses along next, then parameter list, then list value, and only then deletes the value.
  // Each getter returns KORVA_OK only when the link exists, which ends the recursion at the end of
  // each chain. Range sub-values made by createMin and the like are not visited here.
  if (!v) return;
  IKUValue* p = nullptr;
  // The same p is reused for all three links; each getter overwrites it before it is read.
  if (v->getNext(&p) == KORVA_OK) deleteValue(p);
  if (v->getParameterList(&p) == KORVA_OK) deleteValue(p);
  if (v->getListValue(&p) == KORVA_OK) deleteValue(p);
  delete v;
}

// Frees sub chain, next chain and value chain before the feature itself, so no node is read after
// it is deleted. Recursion depth grows with the length of each chain.
void deleteTree(IKUFeature* f) {
  if (!f) return;
  IKUFeature* p = nullptr;
  if (f->getSub(&p) == KORVA_OK) deleteTree(p);
  if (f->getNext(&p) == KORVA_OK) deleteTree(p);
  IKUValue* v = nullptr;
  if (f->getValue(&v) == KORVA_OK) deleteValue(v);
  delete f;
}

// Tree used below:
//   1445 -> 239 -> 249
//    |             |
//   500 -> 501    248 -> 300
//    |
//   1496
struct Tree {
  // Owns all eight nodes built below; the destructor frees them through deleteTree.
  IKUFeature* root;
  Tree() {
    // The numbers in the diagram above are the ids of these nodes, in the order they are built.
    root = new IKUFeature(KORVA_FEATUREID_CAMERA_GIGEREGACCESS, "Genicam Registers");
    auto* exposure = new IKUFeature(KORVA_FEATUREID_CAMERA_EXPOSURE, "exposure");
    auto* width = new IKUFeature(KORVA_FEATUREID_CAMERA_WIDTH, "width");
    auto* vendor = new IKUFeature(KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME, "vendor");
    auto* model = new IKUFeature(KORVA_FEATUREID_CAMERA_DEVICEMODELNAME, "model");
    auto* heartbeat = new IKUFeature(KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT, "heartbeat");
    auto* height = new IKUFeature(KORVA_FEATUREID_CAMERA_HEIGHT, "height");
    auto* access = new IKUFeature(KORVA_FEATUREID_CAMERA_DATAACCESS, "access");
    // Next links build the top row (root, exposure, width); sub links hang vendor and model under
    // root, heartbeat under vendor, and height and access under width.
    root->setNext(exposure);
    exposure->setNext(width);
    root->setSub(vendor);
    vendor->setNext(model);
    vendor->setSub(heartbeat);
    width->setSub(height);
    height->setNext(access);
  }
  ~Tree() { deleteTree(root); }
};

// countElements adds one for the node, then walks its sub chain and its next chain, so the eight
// nodes of the tree give 8.
TEST(HostFeatureTree, CountElementsAddsTheWholeTree) {
  Tree t;
  int count = 0;
  EXPECT_EQ(t.root->countElements(count), KORVA_OK);
  EXPECT_EQ(count, 8);
  // The counter is not reset by the call: starting from 5, the same eight nodes give 13.
  count = 5;  // adds to what the counter holds
  EXPECT_EQ(t.root->countElements(count), KORVA_OK);
  EXPECT_EQ(count, 13);

  IKUFeature* exposure = nullptr;
  ASSERT_EQ(t.root->getNext(&exposure), KORVA_OK);
  count = 0;
  // Starting at exposure counts exposure, width, height and access (4); nothing before exposure
  // and nothing in root's sub chain is reached.
  exposure->countElements(count);  // itself, width and width's sub chain
  EXPECT_EQ(count, 4);
}

TEST(HostFeatureTree, GetFeatureFindsIdsThroughSubAndNext) {
  Tree t;
  Object obj;
  // Any non-null pointer works as a marker here; the expectation below proves that a failed lookup
  // writes null into the out pointer.
  IKUFeature* f = reinterpret_cast<IKUFeature*>(&obj);  // poisoned, must be overwritten
  // With no root handed over there is nothing to search, so the lookup fails instead of crashing.
  EXPECT_EQ(obj.getFeature(KORVA_FEATUREID_CAMERA_WIDTH, &f), KORVA_FAILED);  // no root yet
  EXPECT_EQ(f, nullptr);

  int count = 0;
  t.root->countElements(count);
  // The object stores whatever count the caller passes; it does not count the tree itself, which
  // is why the count is taken from countElements first.
  obj.setFeatureCount(count);
  obj.setRootFeature(t.root);
  int stored = 0;
  obj.getFeatureCount(&stored);
  EXPECT_EQ(stored, 8);

  const KORVA_FeatureId present[] = {
      KORVA_FEATUREID_CAMERA_GIGEREGACCESS,  KORVA_FEATUREID_CAMERA_EXPOSURE,
      KORVA_FEATUREID_CAMERA_WIDTH,          KORVA_FEATUREID_CAMERA_DEVICEVENDORNAME,
      KORVA_FEATUREID_CAMERA_DEVICEMODELNAME, KORVA_FEATUREID_CAMERA_GIGEENABLEHEARTBEAT,
      KORVA_FEATUREID_CAMERA_HEIGHT,         KORVA_FEATUREID_CAMERA_DATAACCESS,
  };
  for (KORVA_FeatureId id : present) {
    f = nullptr;
    // Every id is found, including heartbeat (a sub of a sub) and height and access (the sub chain
    // of a next), so the search follows both links at every level.
    ASSERT_EQ(obj.getFeature(id, &f), KORVA_OK) << id;
    KORVA_FeatureId got = static_cast<KORVA_FeatureId>(-1);
    f->getId(&got);
    EXPECT_EQ(got, id);
  }
  // An id absent from the tree gives KORVA_FAILED and a null out value; a null out pointer is
  // refused with KORVA_INVALID_PARAMETER before any search result can be written.
  EXPECT_EQ(obj.getFeature(KORVA_FEATUREID_CAMERA_AGAIN, &f), KORVA_FAILED);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(obj.getFeature(KORVA_FEATUREID_CAMERA_AGAIN, nullptr), KORVA_INVALID_PARAMETER);
}

// Every link getter answers the same way: the link and 1, null and 0 at the
// end of a chain, -2 without a place to write to.
TEST(HostFeatureTree, LinkGettersAnswerAlike) {
  Tree t;
  Object obj;
  // A fresh value with no next, parameter list or list value, used for the unlinked cases.
  IKUValue value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", "");
  // A feature with no sub, next or value, so every getter on it reaches the end of a chain.
  IKUFeature leaf(KORVA_FEATUREID_CAMERA_WIDTH, "leaf");
  // get hides the pointer type behind void** so feature and value getters share one table; linked
  // says whether a link is expected.
  struct Case {
    const char* name;
    std::function<int(void**)> get;
    bool linked;
  };
  // Adapts a getter taking IKUFeature** to the common void** form; only the pointer-to-pointer
  // type is reinterpreted.
  auto f = [](std::function<int(IKUFeature**)> g) {
    return [g](void** out) { return g(reinterpret_cast<IKUFeature**>(out)); };
  };
  auto v = [](std::function<int(IKUValue**)> g) {
    return [g](void** out) { return g(reinterpret_cast<IKUValue**>(out)); };
  };
  // Only root's next and sub exist in the tree, so those two are the only linked cases; obj has no
  // root yet, so getRootFeature must fail too.
  const Case cases[] = {
      {"featureNext", f([&](IKUFeature** o) { return t.root->getNext(o); }), true},
      {"featureSub", f([&](IKUFeature** o) { return t.root->getSub(o); }), true},
      {"leafNext", f([&](IKUFeature** o) { return leaf.getNext(o); }), false},
      {"leafSub", f([&](IKUFeature** o) { return leaf.getSub(o); }), false},
      {"leafValue", v([&](IKUValue** o) { return leaf.getValue(o); }), false},
      {"rootBeforeHandOver", f([&](IKUFeature** o) { return obj.getRootFeature(o); }), false},
      {"valueNext", v([&](IKUValue** o) { return value.getNext(o); }), false},
      {"valueParameterList", v([&](IKUValue** o) { return value.getParameterList(o); }), false},
      {"valueListValue", v([&](IKUValue** o) { return value.getListValue(o); }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A non-null marker, so the second expectation proves a missing link writes null rather than
    // leaving the old value.
    void* out = &obj;  // poisoned, must be overwritten
    EXPECT_EQ(c.get(&out), c.linked ? KORVA_OK : KORVA_FAILED);
    EXPECT_EQ(out != nullptr, c.linked);
    // Every getter rejects a null out pointer with KORVA_INVALID_PARAMETER, whether or not a link
    // exists.
    EXPECT_EQ(c.get(nullptr), KORVA_INVALID_PARAMETER);
  }
  // After the hand-over the same pointer comes back, not a copy of the tree.
  obj.setRootFeature(t.root);
  IKUFeature* root = nullptr;
  EXPECT_EQ(obj.getRootFeature(&root), KORVA_OK);
  EXPECT_EQ(root, t.root);
}

TEST(HostFeatureTree, StateRecordIsCopiedAndEnableNoticeRecorded) {
  Object obj;
  IKUFeature f(KORVA_FEATUREID_CAMERA_TESTPATTERN, "Testpattern");
  // The fields in order are checked below as implemented, available, locked, enabled; the first
  // field must be 8, since 4 is refused by both getState and setState.
  KORVA_FeatureState in{8, true, false, true, false};
  EXPECT_EQ(f.setState(&in), KORVA_OK);
  // Changing the caller's record after setState must not reach the feature; out.locked still reads
  // true below.
  in.locked = false;  // the feature kept a copy
  // out starts all false, so every true read below comes from getState.
  KORVA_FeatureState out{8, false, false, false, false};
  EXPECT_EQ(f.getState(&out), KORVA_OK);
  EXPECT_TRUE(out.implemented);
  EXPECT_FALSE(out.available);
  EXPECT_TRUE(out.locked);
  EXPECT_FALSE(out.enabled);

  KORVA_FeatureState wrong{4, false, false, false, false};
  EXPECT_EQ(f.getState(&wrong), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(f.setState(&wrong), KORVA_INVALID_PARAMETER);

  // EnableNotices is a process-wide record; clearing it first makes the size check count only this
  // call.
  korvahost::EnableNotices::clear();
  // The call sets enabled in f's state and records one notice carrying the calling object, the
  // feature id and the new flag.
  EXPECT_EQ(obj.update_featurestate_enable(&f, true), KORVA_OK);
  f.getState(&out);
  EXPECT_TRUE(out.enabled);
  EXPECT_TRUE(out.locked);  // nothing else changes
  auto notices = korvahost::EnableNotices::list();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].object, &obj);
  EXPECT_EQ(notices[0].id, KORVA_FEATUREID_CAMERA_TESTPATTERN);
  EXPECT_TRUE(notices[0].enabled);
  // A null feature is refused before anything is recorded or changed.
  EXPECT_EQ(obj.update_featurestate_enable(nullptr, true), KORVA_INVALID_PARAMETER);

  char text[8];
  // "Testpattern" has 11 characters; an 8-byte buffer receives the first 7 plus the terminator,
  // and the result reports KORVA_INVALID_SIZE.
  EXPECT_EQ(f.getDescription(text, sizeof text), KORVA_INVALID_SIZE);
  EXPECT_STREQ(text, "Testpat");
  char full[32];
  EXPECT_EQ(f.getDescription(full, sizeof full), KORVA_OK);
  EXPECT_STREQ(full, "Testpattern");
}

TEST(HostValues, ChainParameterListAndRanges) {
  // A selector as the catalogue builds it: IDENTIFIER with a parameter list
  // carrying the list value, then a NUMBER chained behind.
  auto* first = new IKUValue(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                             "Data access mode.", "");
  // The parameter list value carries the allowed modes through setListValue; the number is chained
  // behind the identifier, not inside the list.
  auto* params = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST,
                              "Parameter list.", "");
  auto* list = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "modes", "");
  auto* number = new IKUValue(KORVA_VALUEID_NUMBER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR,
                              "number of internal used buffers", "");
  const int modes[] = {10, 11, 12, 13};
  // The four modes are copied into the list value; the later test shows setArrayInt keeps its own
  // copy.
  list->setArrayInt(modes, 4);
  params->setListValue(list);
  first->setParameterList(params);
  first->setNext(number);
  first->setInt(3);
  number->setInt(10);

  IKUFeature feature(KORVA_FEATUREID_CAMERA_DATAACCESS, "access");
  // The feature holds the head of the chain; the whole chain is freed through deleteValue at the
  // end of the test.
  feature.setValue(first);

  IKUValue* v = nullptr;
  ASSERT_EQ(feature.getValue(&v), KORVA_OK);
  IKUValue* p = nullptr;
  ASSERT_EQ(v->getParameterList(&p), KORVA_OK);
  IKUValue* l = nullptr;
  ASSERT_EQ(p->getListValue(&l), KORVA_OK);
  int got[4] = {};
  // n goes in as the buffer capacity and comes back as the number of elements delivered.
  int n = 4;
  EXPECT_EQ(l->getArrayInt(got, &n), KORVA_OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(got[3], 13);

  IKUValue* next = v;
  // next serves as both the object and the out pointer; the getter's write replaces it with the
  // following value.
  ASSERT_EQ(next->getNext(&next), KORVA_OK);
  EXPECT_EQ(next, number);
  // Past the last value the getter returns KORVA_FAILED and writes null, which ends the walk.
  ASSERT_EQ(next->getNext(&next), KORVA_FAILED);  // end of the chain
  EXPECT_EQ(next, nullptr);

  // Range sub-values exist only after their create and belong to the value.
  EXPECT_EQ(number->getMin(), nullptr);
  // Each create adds one range sub-value; before it, the getters such as getMin return null.
  number->createMin();
  number->createMax();
  number->createNextData();
  number->createPrevData();
  ASSERT_NE(number->getMin(), nullptr);
  number->getMin()->setInt(1);
  number->getMax()->setInt(100);
  number->getNextData()->setInt(11);
  number->getPrevData()->setInt(9);
  int bound = 0;
  number->getMax()->getInt(&bound);
  EXPECT_EQ(bound, 100);
  number->getPrevData()->getInt(&bound);
  EXPECT_EQ(bound, 9);
  // A created sub-value takes the type of the value it belongs to, here KORVA_TYPE_INT.
  EXPECT_EQ(number->getMax()->getType(), KORVA_TYPE_INT);

  IKUValue* none = nullptr;
  // Only the identifier carries a parameter list; asking the number for one fails and writes null.
  EXPECT_EQ(number->getParameterList(&none), KORVA_FAILED);
  EXPECT_EQ(none, nullptr);

  // Walks next and parameter list from the head, freeing number, params and list together with
  // first.
  deleteValue(first);
}

TEST(HostValues, ScalarSettersConvertBetweenTypes) {
  IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "n", "");
  int i = -7;
  bool b = true;
  float f = -1.0f;
  // i starts at -7, so reading 0 proves a never-set value reads as zero.
  EXPECT_EQ(v.getInt(&i), KORVA_OK);  // fresh values read as zero
  EXPECT_EQ(i, 0);

  // Each case applies one setter and then lists the expected int, bool and float views.
  struct Case {
    const char* name;
    void (*set)(IKUValue&);
    int i;
    bool b;
    float f;
  };
  // The cases run in order on the same value, each setter replacing the last. Worked examples:
  // setFloat(-10.7) reads -10 as int (truncated toward zero) and true as bool; setFloat(1e10)
  // clamps the int view to 2147483647 and -1e10 to the lowest int, while the float view keeps the
  // exact float set.
  const Case cases[] = {
      {"setInt", [](IKUValue& x) { x.setInt(42); }, 42, true, 42.0f},
      {"setInt zero", [](IKUValue& x) { x.setInt(0); }, 0, false, 0.0f},
      {"setBool on an int value", [](IKUValue& x) { x.setBool(true); }, 1, true, 1.0f},
      {"setFloat truncates toward zero", [](IKUValue& x) { x.setFloat(-10.7f); }, -10, true, -10.7f},
      {"setFloat beyond the int range", [](IKUValue& x) { x.setFloat(1e10f); }, 2147483647, true, 1e10f},
      {"setFloat below the int range", [](IKUValue& x) { x.setFloat(-1e10f); }, -2147483647 - 1, true, -1e10f},
  };
  for (const Case& c : cases) {
    c.set(v);
    v.getInt(&i);
    v.getBool(&b);
    v.getFloat(&f);
    EXPECT_EQ(i, c.i) << c.name;
    EXPECT_EQ(b, c.b) << c.name;
    EXPECT_EQ(f, c.f) << c.name;
  }
  // A null out pointer is refused rather than dereferenced.
  EXPECT_EQ(v.getInt(nullptr), KORVA_INVALID_PARAMETER);

  // A NaN has no int value: the int view reads 0.
  v.setFloat(std::numeric_limits<float>::quiet_NaN());
  // NaN has no int value, so the int view reads 0 instead of a clamped bound.
  v.getInt(&i);
  EXPECT_EQ(i, 0);
}

TEST(HostValues, ArrayGettersNeverWritePastTheCapacity) {
  IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_LARGEARRAY, "Values", "");
  const int data[6] = {1, 2, 3, 4, 5, 6};
  // Six elements are stored; getArrayCount reports the stored count, not any buffer size.
  ASSERT_EQ(v.setLargeArrayInt(data, 6), KORVA_OK);
  int count = 0;
  v.getArrayCount(&count);
  EXPECT_EQ(count, 6);

  struct Case {
    const char* name;
    int capacity;
    int result;
    int delivered;
  };
  // capacity goes in through n, result is the return code and delivered is what n holds
  // afterwards. A short buffer receives as many elements as fit and KORVA_INVALID_SIZE; a negative
  // capacity is refused and n keeps -1.
  const Case cases[] = {
      {"larger buffer", 8, KORVA_OK, 6},
      {"exact buffer", 6, KORVA_OK, 6},
      {"short buffer gets what fits", 4, KORVA_INVALID_SIZE, 4},
      {"zero capacity delivers nothing", 0, KORVA_INVALID_SIZE, 0},
      {"negative capacity", -1, KORVA_INVALID_PARAMETER, -1},
  };
  for (const Case& c : cases) {
    // Every slot starts as -99, so any slot written past the delivered count would show up in the
    // checks below.
    int buffer[10];
    for (int& x : buffer) x = -99;
    int n = c.capacity;
    EXPECT_EQ(v.getLargeArrayInt(buffer, &n), c.result) << c.name;
    EXPECT_EQ(n, c.delivered) << c.name;
    // A refused call delivers nothing, so a negative delivered count means zero filled slots.
    int filled = c.delivered < 0 ? 0 : c.delivered;
    for (int k = 0; k < filled; ++k) EXPECT_EQ(buffer[k], k + 1) << c.name;
    for (int k = std::max(filled, 0); k < 10; ++k) EXPECT_EQ(buffer[k], -99) << c.name << " index " << k;
  }

  // The elements are copied: the caller's buffer is reused right after.
  int reused[2] = {7, 8};
  // The same value is refilled through the plain array setter; the buffer is changed right after
  // to show the value kept its own copy.
  v.setArrayInt(reused, 2);
  reused[0] = 0;
  int back[2] = {};
  int n = 2;
  v.getArrayInt(back, &n);
  EXPECT_EQ(back[0], 7);

  // A null source is refused when elements are promised, but with a count of 0 it empties the
  // array, and a read then reports zero elements with KORVA_OK.
  EXPECT_EQ(v.setArrayInt(nullptr, 3), KORVA_INVALID_PARAMETER);
  EXPECT_EQ(v.setArrayInt(nullptr, 0), KORVA_OK);  // empties the array
  n = 4;
  EXPECT_EQ(v.getArrayInt(back, &n), KORVA_OK);
  EXPECT_EQ(n, 0);
  // Without a place for the count the getter cannot learn the capacity, so it refuses the call.
  EXPECT_EQ(v.getArrayInt(back, nullptr), KORVA_INVALID_PARAMETER);
}

TEST(HostValues, ByteAndBoolArrays) {
  IKUValue bytes(KORVA_VALUEID_VALUE, KORVA_TYPE_BYTE, KORVA_VALUETYPE_LARGEARRAY, "Group", "");
  const unsigned char addresses[8] = {192, 168, 0, 1, 169, 254, 1, 1};
  bytes.setLargeArrayByte(addresses, 8);
  // Five bytes marked with 0xEE; a capacity of 4 must fill out[0] to out[3] and leave out[4]
  // marked.
  unsigned char out[5];
  std::memset(out, 0xEE, sizeof out);
  int n = 4;
  EXPECT_EQ(bytes.getLargeArrayByte(out, &n), KORVA_INVALID_SIZE);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out[3], 1);
  EXPECT_EQ(out[4], 0xEE);
  int count = 0;
  // A short read leaves the stored array alone: all eight bytes are still counted.
  bytes.getArrayCount(&count);
  EXPECT_EQ(count, 8);

  IKUValue flags(KORVA_VALUEID_VALUE, KORVA_TYPE_BOOL, KORVA_VALUETYPE_LARGEARRAY, "Flags", "");
  const bool in[3] = {true, false, true};
  flags.setLargeArrayBool(in, 3);
  // got starts as the opposite of in, so each slot proves it was written.
  bool got[3] = {false, true, false};
  n = 3;
  EXPECT_EQ(flags.getLargeArrayBool(got, &n), KORVA_OK);
  EXPECT_TRUE(got[0]);
  EXPECT_FALSE(got[1]);
  EXPECT_TRUE(got[2]);
}

TEST(HostValues, StringsAndInfo) {
  IKUValue v(KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "Vendor name.", "");
  // The length counts characters without the terminator, so only the first six characters are
  // stored; getStringLength then reports 7 because it counts the terminator.
  ASSERT_EQ(v.setString("OstrelXYZ", 6), KORVA_OK);  // length without NUL: only "Ostrel"
  int length = 0;
  v.getStringLength(&length);
  EXPECT_EQ(length, 7);  // with NUL

  struct Case {
    const char* name;
    int size;
    int result;
    const char* text;
  };
  // size is the buffer capacity with the terminator included: 7 fits "Ostrel", 6 gives five
  // characters plus the terminator, and 1 gives only the terminator.
  const Case cases[] = {
      {"room for the NUL", 7, KORVA_OK, "Ostrel"},
      {"one short: cut, still terminated", 6, KORVA_INVALID_SIZE, "Ostre"},
      {"a single byte holds the NUL only", 1, KORVA_INVALID_SIZE, ""},
  };
  for (const Case& c : cases) {
    char buffer[16];
    // The '#' fill lets the last check prove that the byte right after the capacity is untouched.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(v.getString(buffer, c.size), c.result) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name;
    EXPECT_EQ(buffer[c.size], '#') << c.name;  // nothing beyond the capacity
  }
  char buffer[4];
  // A zero size leaves no room even for the terminator, so the call is refused.
  EXPECT_EQ(v.getString(buffer, 0), KORVA_INVALID_PARAMETER);

  // A length beyond the text stops at its NUL.
  EXPECT_EQ(v.setString("ab", 100), KORVA_OK);
  v.getStringLength(&length);
  EXPECT_EQ(length, 3);
  // A null text with length 0 stores the empty string, whose length is 1; with a nonzero length
  // the null text is refused.
  EXPECT_EQ(v.setString(nullptr, 0), KORVA_OK);
  v.getStringLength(&length);
  EXPECT_EQ(length, 1);
  EXPECT_EQ(v.setString(nullptr, 2), KORVA_INVALID_PARAMETER);

  KORVA_ValueInfo info;
  std::memset(&info, 0, sizeof info);
  // getInfo checks the size field first; a zeroed record is refused and 308 has to be set before
  // the call succeeds.
  EXPECT_EQ(v.getInfo(&info), KORVA_INVALID_PARAMETER);  // size not preset
  info.size = 308;
  ASSERT_EQ(v.getInfo(&info), KORVA_OK);
  // The raw bytes are read as well: four bytes at offset 8 must hold the type and offset 16 must
  // start the name, so code reading the record by offset sees the same layout.
  uint32_t typeAt8;
  std::memcpy(&typeAt8, reinterpret_cast<const char*>(&info) + 8, 4);
  EXPECT_EQ(typeAt8, static_cast<uint32_t>(KORVA_TYPE_STRING));
  EXPECT_STREQ(reinterpret_cast<const char*>(&info) + 16, "Vendor name.");
  EXPECT_EQ(info.id, KORVA_VALUEID_NAME);
  EXPECT_EQ(info.valueType, static_cast<uint32_t>(KORVA_VALUETYPE_SCALAR));

  std::string longName(400, 'n');
  // The 400-character name does not fit info.name; it is cut to one byte less than the field and
  // terminated.
  IKUValue l(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, longName.c_str(), "u");
  info.size = 308;
  ASSERT_EQ(l.getInfo(&info), KORVA_OK);
  EXPECT_EQ(std::strlen(info.name), sizeof info.name - 1);
  EXPECT_STREQ(info.unit, "u");
}

TEST(HostValues, SetDataCopiesTheSharedText) {
  IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_DATA, KORVA_VALUETYPE_SCALAR, "Min", "");
  // ranged aliases v so the same object is reached through a pointer, as the plug-ins reach range
  // sub-values.
  IKUValue* ranged = &v;
  ranged->createMin();
  CKuString text("0x10");
  {
    // The copy lives only in this block and is gone before anything is read back.
    CKuString copy(text);
    EXPECT_EQ(ranged->getMin()->setData(copy), KORVA_OK);
    EXPECT_EQ(v.setData(text), KORVA_OK);
  }
  // Reassigning text must not reach either value: both still read "0x10" below.
  text = "changed";  // the value keeps its own copy
  char buffer[16];
  ASSERT_EQ(v.getString(buffer, sizeof buffer), KORVA_OK);
  EXPECT_STREQ(buffer, "0x10");
  ASSERT_EQ(ranged->getMin()->getString(buffer, sizeof buffer), KORVA_OK);
  EXPECT_STREQ(buffer, "0x10");
  // A count of 1 shows neither value kept a reference to text's data after setData.
  EXPECT_EQ(text.GetRefCount(), 1u);  // no reference left in the host

  // An empty CKuString stores the empty string, length 1 with the terminator.
  EXPECT_EQ(v.setData(CKuString()), KORVA_OK);
  int length = 0;
  v.getStringLength(&length);
  EXPECT_EQ(length, 1);
}

TEST(HostTrace, SinkKeepsLinesPerObject) {
  Object a, b;
  // The sink is process-wide; clearing it first keeps earlier tests out of the counts.
  korvahost::TraceSink::clear();
  std::vector<std::string> heard;
  // The listener is called once for each line as it is written.
  korvahost::TraceSink::setListener([&](const korvahost::TraceLine& l) { heard.push_back(l.text); });
  char text[] = "CGigeCamera[SN: 1234]::open error";
  EXPECT_EQ(a.traceOutput(KORVA_TRACE_CAMERA_ERROR, text), KORVA_OK);
  EXPECT_EQ(b.traceOutput(KORVA_TRACE_SYSTEM_INFO, "countCameras successful. Found 1 cameras."), KORVA_OK);
  // A null text is accepted and recorded as an empty line.
  EXPECT_EQ(a.traceOutput(KORVA_TRACE_DETAIL_INFO, nullptr), KORVA_OK);
  // Removing the listener here keeps the loop below from calling it with heard.
  korvahost::TraceSink::setListener(nullptr);

  EXPECT_EQ(korvahost::TraceSink::count(), 3u);
  // linesOf picks the lines of one object, in the order written.
  auto ofA = korvahost::TraceSink::linesOf(&a);
  ASSERT_EQ(ofA.size(), 2u);
  EXPECT_EQ(ofA[0].level, KORVA_TRACE_CAMERA_ERROR);
  EXPECT_EQ(ofA[0].text, "CGigeCamera[SN: 1234]::open error");
  EXPECT_EQ(ofA[1].text, "");
  EXPECT_EQ(heard.size(), 3u);

  // The sink is bounded: the oldest lines go first.
  for (std::size_t i = 0; i < korvahost::TraceSink::kCapacity + 5; ++i) b.traceOutput(0x14, "x");
  // Writing kCapacity + 5 lines leaves the count at kCapacity; the two older lines of a were
  // dropped first.
  EXPECT_EQ(korvahost::TraceSink::count(), korvahost::TraceSink::kCapacity);
  EXPECT_TRUE(korvahost::TraceSink::linesOf(&a).empty());
  korvahost::TraceSink::clear();
  EXPECT_EQ(korvahost::TraceSink::count(), 0u);
}

// An object made where a released one lived (placed in the same storage here,
// as the allocator often does on its own) starts with no lines and no
// notices, while the released object's lines stay in the sink.
TEST(HostTrace, ANewObjectAtAReleasedAddressStartsEmpty) {
  // Both process-wide records are cleared so the totals at the end count only this test.
  korvahost::TraceSink::clear();
  korvahost::EnableNotices::clear();
  // One aligned buffer holds both objects in turn, so the second one gets the first one's address
  // on purpose.
  alignas(Object) unsigned char storage[sizeof(Object)];
  IKUFeature f(KORVA_FEATUREID_CAMERA_TESTPATTERN, "Testpattern");
  Object* first = new (storage) Object;
  first->traceOutput(KORVA_TRACE_CAMERA_ERROR, "Register write protected.");
  first->update_featurestate_enable(&f, false);
  // The first object's lifetime ends without the storage being freed, so its address stays free
  // for the next object.
  first->~Object();
  // Until another object takes the address, the released one's lines are found.
  ASSERT_EQ(korvahost::TraceSink::linesOf(reinterpret_cast<Object*>(storage)).size(), 1u);

  Object* second = new (storage) Object;
  // Confirms the address really is shared; the checks after it would mean nothing otherwise.
  ASSERT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  // Lookups by address tell the new object apart from the released one even though the address is
  // the same.
  EXPECT_TRUE(korvahost::TraceSink::linesOf(second).empty());
  EXPECT_TRUE(korvahost::EnableNotices::listOf(second).empty());
  second->traceOutput(KORVA_TRACE_DETAIL_INFO, "mine");
  second->update_featurestate_enable(&f, true);
  auto lines = korvahost::TraceSink::linesOf(second);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "mine");
  auto notices = korvahost::EnableNotices::listOf(second);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].enabled);
  // Every line is still in the sink; only the lookup by address changed.
  EXPECT_EQ(korvahost::TraceSink::count(), 2u);
  EXPECT_EQ(korvahost::EnableNotices::list().size(), 2u);
  // Objects made with placement new are destroyed explicitly; the storage itself is the stack
  // buffer.
  second->~Object();
  korvahost::TraceSink::clear();
  korvahost::EnableNotices::clear();
}

// A chosen getter answers a chosen code and leaves its out value alone;
// only getters count.
TEST(HostFaults, ChosenGetterAnswersItsCode) {
  IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", "");
  v.setInt(7);
  struct Case {
    // nth selects which getter call is refused (1 is getInt, 2 is getFloat below); code is the
    // value that call returns.
    long nth;
    int code;
  } cases[] = {{1, KORVA_NOT_SUPPORTED}, {1, KORVA_FAILED}, {2, KORVA_NOT_SUPPORTED}};
  for (const Case& c : cases) {
    korvahost::FaultScope scope;
    // Arms the fault: the nth getter call from here on returns code and leaves its out value
    // untouched.
    korvahost::FaultInjection::failGet(c.nth, c.code);
    int a = -1, b = -1;
    float f = -1.0f;
    // The setter runs after arming, so if setters were counted it would shift which getter is
    // refused.
    v.setInt(7);  // setters do not count
    const int ra = v.getInt(&a);
    const int rb = v.getFloat(&f);
    // Worked trace: with nth 1, getInt returns code and a stays -1 while getFloat gives 7.0; with
    // nth 2, getInt gives 7 and f stays -1.0.
    EXPECT_EQ(c.nth == 1 ? ra : rb, c.code);
    EXPECT_EQ(c.nth == 1 ? rb : ra, KORVA_OK);
    EXPECT_EQ(a, c.nth == 1 ? -1 : 7);
    EXPECT_EQ(f, c.nth == 2 ? -1.0f : 7.0f);
    EXPECT_TRUE(korvahost::FaultInjection::fired());
    // After disarming, getters answer normally again.
    korvahost::FaultInjection::disarm();
    EXPECT_EQ(v.getInt(&b), KORVA_OK);
    EXPECT_EQ(b, 7);
  }
  int words[2] = {0, 0}, n = 2;
  IKUValue arr(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "a", "");
  const int src[2] = {3, 4};
  arr.setArrayInt(src, 2);
  korvahost::FaultScope scope;
  korvahost::FaultInjection::failGet(1, KORVA_FAILED);
  // Array getters count too: the refused call changes neither the buffer nor the count in n.
  EXPECT_EQ(arr.getArrayInt(words, &n), KORVA_FAILED);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(n, 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// Dump, setter memory and fault injection

TEST(HostDump, NestedTreeWithSettersRangesAndLists) {
  // The quotes in the description check that the dump escapes them as \".
  auto* root = new IKUFeature(KORVA_FEATUREID_CAMERA_DATAACCESS, "access \"mode\"");
  auto* first = new IKUValue(KORVA_VALUEID_IDENTIFIER, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "mode", "");
  auto* params = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_PARAMETERLIST, KORVA_VALUETYPE_LIST, "", "");
  auto* list = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "modes", "");
  auto* listNext = new IKUValue(KORVA_VALUEID_NAME, KORVA_TYPE_STRING, KORVA_VALUETYPE_SCALAR, "names", "");
  auto* ranged = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_FLOAT, KORVA_VALUETYPE_SCALAR, "gain", "dB");
  const int modes[] = {10, 11};
  list->setArrayInt(modes, 2);
  list->setNext(listNext);
  params->setListValue(list);
  first->setParameterList(params);
  first->setNext(ranged);
  // The dump records the setter last used, so this value shows setBool true even though its type
  // is int.
  first->setBool(true);  // the bool setter on an int value is remembered as such
  // The tab in the data checks that control characters are written as a hex escape in the dump.
  listNext->setData(CKuString("a\tb"));
  ranged->createMin();
  ranged->createMax();
  ranged->createNextData();
  ranged->createPrevData();
  ranged->getMin()->setFloat(1.5f);
  root->setValue(first);
  // Only root gets this state; second keeps the state it was built with, which the dump shows as
  // +enabled.
  KORVA_FeatureState disabled{8, true, true, false, false};
  root->setState(&disabled);
  auto* second = new IKUFeature(KORVA_FEATUREID_CAMERA_START, "start");
  root->setNext(second);

  // Features start at column 0 with id, enum name, quoted description and state flags; values are
  // indented two spaces per level. The parameter list is marked params, its list value list, range
  // sub-values min, max, next and prev, values in a chain have no mark, and a value never set
  // shows unset.
  EXPECT_EQ(korvahost::FeatureDump::tree(root),
            "300 KORVA_FEATUREID_CAMERA_DATAACCESS \"access \\\"mode\\\"\" state 8 +implemented +available -locked "
            "-enabled\n"
            "  IDENTIFIER int scalar \"mode\" \"\" setBool true\n"
            "    params VALUE parameterlist list \"\" \"\" unset\n"
            "      list VALUE int array \"modes\" \"\" setArrayInt [10, 11]\n"
            "      NAME string scalar \"names\" \"\" setData \"a\\x09b\"\n"
            "  VALUE float scalar \"gain\" \"dB\" unset\n"
            "    min VALUE float scalar \"\" \"\" setFloat 1.5\n"
            "    max VALUE float scalar \"\" \"\" unset\n"
            "    next VALUE float scalar \"\" \"\" unset\n"
            "    prev VALUE float scalar \"\" \"\" unset\n"
            "251 KORVA_FEATUREID_CAMERA_START \"start\" state 8 +implemented +available -locked +enabled\n");
  // A single feature dumps the same line that the tree dump gives for it.
  EXPECT_EQ(korvahost::FeatureDump::feature(second),
            "251 KORVA_FEATUREID_CAMERA_START \"start\" state 8 +implemented +available -locked +enabled\n");
  // setter names the setter last used on a value and returns null for a value never set directly,
  // even when one of its range sub-values was set.
  EXPECT_STREQ(korvahost::FeatureDump::setter(first), "setBool");
  EXPECT_EQ(korvahost::FeatureDump::setter(ranged), nullptr);
  // Frees second through root's next link, and the whole value chain with it.
  deleteTree(root);
}

TEST(HostFaults, NthConstructionThrowsAndNthCallOfAKindIsRefused) {
  {
    korvahost::FaultScope scope;
    // Arms the second host object built from here on to throw std::bad_alloc; f below is the
    // first.
    korvahost::FaultInjection::failConstruction(2);
    IKUFeature f(KORVA_FEATUREID_CAMERA_START, "start");
    EXPECT_THROW(IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", ""), std::bad_alloc);
    EXPECT_TRUE(korvahost::FaultInjection::fired());
    // Only the second construction throws; the third succeeds, and constructions() counts all
    // three, including the one that threw.
    IKUValue after(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", "");  // only the nth
    EXPECT_EQ(korvahost::FaultInjection::constructions(), 3);
  }
  struct Row {
    const char* name;
    // A bit mask of the call kinds armed for this row.
    unsigned kinds;
    std::function<int(IKUFeature&, IKUValue&)> call;
  };
  const Row rows[] = {
      {"create", korvahost::FaultInjection::kCreate, [](IKUFeature&, IKUValue& v) { return v.createMax(); }},
      {"set", korvahost::FaultInjection::kSet, [](IKUFeature&, IKUValue& v) { return v.setInt(5); }},
      {"set array", korvahost::FaultInjection::kSet,
       [](IKUFeature&, IKUValue& v) {
         const int a[] = {1};
         return v.setArrayInt(a, 1);
       }},
      {"attach value", korvahost::FaultInjection::kAttach,
       [](IKUFeature& f, IKUValue& v) { return f.setValue(&v); }},
      {"attach state", korvahost::FaultInjection::kAttach,
       [](IKUFeature& f, IKUValue&) {
         KORVA_FeatureState s{8, true, true, false, true};
         return f.setState(&s);
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    IKUFeature f(KORVA_FEATUREID_CAMERA_START, "start");
    IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", "");
    korvahost::FaultScope scope;
    // The second call of the armed kinds returns KORVA_ERROR; the first and third succeed, and
    // calls() counts all three.
    korvahost::FaultInjection::failCall(r.kinds, 2);
    EXPECT_EQ(r.call(f, v), KORVA_OK);
    EXPECT_EQ(r.call(f, v), KORVA_ERROR);
    EXPECT_EQ(r.call(f, v), KORVA_OK);
    EXPECT_EQ(korvahost::FaultInjection::calls(), 3);
    // Calls of other kinds are neither refused nor counted.
    unsigned others = korvahost::FaultInjection::kAnyCall & ~r.kinds;
    if (others & korvahost::FaultInjection::kSet) v.setBool(true);
    if (others & korvahost::FaultInjection::kCreate) v.createMin();
    EXPECT_EQ(korvahost::FaultInjection::calls(), 3);
    // Detaches v from f before both leave the scope.
    f.setValue(nullptr);
  }
  // A refused setter leaves the value as it was.
  IKUValue v(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "v", "");
  v.setInt(7);
  {
    korvahost::FaultScope scope;
    korvahost::FaultInjection::failCall(korvahost::FaultInjection::kSet, 1);
    // A refused setter returns KORVA_ERROR; the dump below still shows setInt 7, so neither the
    // content nor the remembered setter changed.
    EXPECT_EQ(v.setString("x", 1), KORVA_ERROR);
  }
  EXPECT_EQ(korvahost::FeatureDump::value(&v), "VALUE int scalar \"v\" \"\" setInt 7");
}
