// An in-process camera for feature-translation tests, in two set-ups:
//   onWire: the camera over the scripted GVCP device (FakeDevice), its node
//           map built from a description the device serves;
//   onPort: the camera whose node map is a DescriptionBuilder's over an
//           in-memory port, and whose device operations go to a
//           RecordingDevice.
// Features the catalogue does not build are made here with the chain a case
// expects (ranged values carry min, max, next and prev).
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/features/FeatureTranslation.h"
#include "host/korvahost.h"
#include "tests/camera/camera_fixture.h"
#include "tests/camera/recording_device.h"
#include "tests/genicam/DescriptionBuilder.h"

namespace camtest {

// What a made feature's first value is.
enum class Shape { kInt, kFloat, kBool, kString, kRangedInt, kRangedFloat, kBoundedInt, kBoundedFloat };

// A table entry register that follows an index node: an IntReg at `base`
// plus 4 * index, never cached, read through the node `name` (an Integer, or
// a Boolean with `boolean`).
inline void followingIndex(gentest::DescriptionBuilder& d, const std::string& name, const std::string& index,
                           uint32_t entries, bool boolean = false) {
  d.custom(name, 4 * entries, [&](uint32_t base) {
    const std::string reg = name + "Reg", offset = name + "Offset";
    const std::string feature =
        boolean ? "<Boolean Name=\"" + name + "\"><pValue>" + reg + "</pValue><OnValue>1</OnValue>"
                      "<OffValue>0</OffValue></Boolean>\n"
                : "<Integer Name=\"" + name + "\"><pValue>" + reg + "</pValue></Integer>\n";
    return feature + "<IntReg Name=\"" + reg + "\"><Address>" + std::to_string(base) + "</Address><pAddress>" +
           offset + "</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Cachable>NoCache</Cachable><Sign>Signed</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
           "<IntSwissKnife Name=\"" + offset + "\"><pVariable Name=\"I\">" + index +
           "</pVariable><Formula>I*4</Formula></IntSwissKnife>\n";
  });
}

class TranslationTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    korvahost::TraceSink::clear();
  }
  void TearDown() override {
    for (IKUFeature* f : made) CGigeCameraBase::DeleteFeatureTree(f);
    made.clear();
    if (camera) camera->setDevice(nullptr);
    CameraTest::TearDown();
    nodes.reset();
  }

  static std::string hexText(uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v));
    return b;
  }

  // The camera over the scripted device, serving `description`.
  CGigeCamera_QKT* onWire(const std::string& text) {
    putUrl(0x0200, "Local:c.xml;10000;" + hexText(text.size()));
    putBytes(0x10000, text);
    build();
    camera->mControlAccess = true;
    return camera.get();
  }

  // The camera with the builder's node map and the recording device.
  CGigeCamera_QKT* onPort(const gentest::DescriptionBuilder& d) {
    onWire(description());
    nodes = d.parse();
    delete camera->mGenICamParser;
    camera->mGenICamParser = nodes->parser.release();
    camera->setDevice(&recorder);
    return camera.get();
  }

  // A feature of the camera's tree (the catalogue's), null when not built.
  IKUFeature* tree(KORVA_FeatureId id) {
    IKUFeature* f = nullptr;
    camera->getFeature(id, &f);
    return f;
  }

  // The tree's feature, or one the catalogue builds for an id the device
  // does not offer.
  IKUFeature* feature(KORVA_FeatureId id) {
    IKUFeature* f = tree(id);
    if (!f && camera->createKorvaFeature(id, &f) && f) made.push_back(f);
    EXPECT_NE(f, nullptr) << id;
    return f;
  }

  // A feature made here: one first value of the shape, then `more` int values.
  IKUFeature* make(KORVA_FeatureId id, Shape shape, int more = 0) {
    IKUFeature* f = new IKUFeature(id, "made by the test");
    made.push_back(f);
    KORVA_Type type = KORVA_TYPE_INT;
    if (shape == Shape::kFloat || shape == Shape::kRangedFloat || shape == Shape::kBoundedFloat)
      type = KORVA_TYPE_FLOAT;
    else if (shape == Shape::kBool)
      type = KORVA_TYPE_BOOL;
    else if (shape == Shape::kString)
      type = KORVA_TYPE_STRING;
    IKUValue* v = new IKUValue(KORVA_VALUEID_VALUE, type, KORVA_VALUETYPE_SCALAR, "Value", "");
    f->setValue(v);
    if (shape == Shape::kRangedInt || shape == Shape::kRangedFloat || shape == Shape::kBoundedInt ||
        shape == Shape::kBoundedFloat) {
      v->createMin();
      v->createMax();
    }
    if (shape == Shape::kRangedInt || shape == Shape::kRangedFloat) {
      v->createNextData();
      v->createPrevData();
    }
    IKUValue* last = v;
    for (int i = 0; i < more; ++i) {
      IKUValue* n = new IKUValue(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, "More", "");
      last->setNext(n);
      last = n;
    }
    KORVA_FeatureState s{8, true, true, false, true};
    f->setState(&s);
    return f;
  }
  // A feature without any value.
  IKUFeature* makeEmpty(KORVA_FeatureId id) {
    IKUFeature* f = new IKUFeature(id, "made by the test, no value");
    made.push_back(f);
    KORVA_FeatureState s{8, true, true, false, true};
    f->setState(&s);
    return f;
  }

  // The catalogue's feature of that id (its chain), owned by the test.
  IKUFeature* built(KORVA_FeatureId id) {
    IKUFeature* f = nullptr;
    EXPECT_TRUE(camera->createKorvaFeature(id, &f));
    if (f) made.push_back(f);
    return f;
  }

  static IKUValue* first(IKUFeature* f) {
    IKUValue* v = nullptr;
    f->getValue(&v);
    return v;
  }
  static IKUValue* second(IKUFeature* f) {
    IKUValue* n = nullptr;
    first(f)->getNext(&n);
    return n;
  }
  // The value at position `i` of the chain (0 is the first), null past its end.
  static IKUValue* nth(IKUFeature* f, int i) {
    IKUValue* v = first(f);
    for (int k = 0; k < i && v; ++k) {
      IKUValue* n = nullptr;
      v->getNext(&n);
      v = n;
    }
    return v;
  }
  static KORVA_FeatureState stateOf(IKUFeature* f) {
    KORVA_FeatureState s{8, false, false, false, false};
    f->getState(&s);
    return s;
  }
  static int intOf(IKUValue* v) {
    int i = -12345;
    v->getInt(&i);
    return i;
  }
  static float floatOf(IKUValue* v) {
    float x = -12345.0f;
    v->getFloat(&x);
    return x;
  }
  static bool boolOf(IKUValue* v) {
    bool b = false;
    v->getBool(&b);
    return b;
  }

  // Trace lines of the camera that start with `text` at `level`.
  bool traced(int level, const std::string& text) const {
    for (const auto& l : korvahost::TraceSink::linesOf(camera.get()))
      if (l.level == level && l.text.compare(0, text.size(), text) == 0) return true;
    return false;
  }
  size_t traceCount(int level) const {
    size_t n = 0;
    for (const auto& l : korvahost::TraceSink::linesOf(camera.get())) n += l.level == level ? 1 : 0;
    return n;
  }

  std::unique_ptr<gentest::NodeMap> nodes;
  RecordingDevice recorder;
  std::vector<IKUFeature*> made;
};

}  // namespace camtest
