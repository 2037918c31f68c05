// Plain rows of the descriptor table through the whole frame, one table per
// feature group: a node of the row's kind holds 1, the write sends the host
// value (the port's write log shows one write of it), and the refresh brings
// the value, the minimum and the state back.
#pragma once

#include <cstdint>

#include "tests/camera/translation_fixture.h"

namespace camtest {

struct PlainRow {
  KORVA_FeatureId id;
  const char* node;
  bool floatNode;  // a Float over an 8-byte FloatReg, else an 8-byte Integer
  double host;     // written as an int or a float, as the row's write form reads
  double sent;     // the node's register after the write
  double shown;    // the value the refresh shows
};

class PlainRows : public TranslationTest {
 protected:
  static constexpr long kIntMin = -100;
  static constexpr double kFloatMin = -100.0;

  static Shape shapeOf(featuretr::ReadForm f) {
    using featuretr::ReadForm;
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
      default:
        return Shape::kInt;
    }
  }

  void run(const PlainRow& c) {
    using featuretr::ReadForm;
    using featuretr::WriteForm;
    SCOPED_TRACE(c.node);
    const featuretr::Row* row = featuretr::findRow(c.id);
    ASSERT_NE(row, nullptr);
    gentest::DescriptionBuilder d;
    if (c.floatNode)
      d.floating(c.node, {kFloatMin, 1e7}).valueDouble(1.0);
    else
      d.integer(c.node, {kIntMin, 100000, 1}, true).value(1);
    onPort(d);
    const Shape shape = shapeOf(row->read);
    IKUFeature* f = make(c.id, shape);

    if (row->write == WriteForm::kFloat)
      first(f)->setFloat(static_cast<float>(c.host));
    else
      first(f)->setInt(static_cast<int>(c.host));
    EXPECT_EQ(camera->process_feature(f), KORVA_OK);
    const uint32_t at = d.address(c.node);
    EXPECT_EQ(nodes->port.writesAt(at), 1u);
    if (c.floatNode)
      EXPECT_DOUBLE_EQ(nodes->peekDouble(at), c.sent);
    else
      EXPECT_EQ(static_cast<int64_t>(nodes->peek64(at)), static_cast<int64_t>(c.sent));

    EXPECT_TRUE(camera->refresh_feature(f, nullptr));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_TRUE(s.implemented && s.available && s.enabled);
    EXPECT_FALSE(s.locked);
    const bool floatHost = shape == Shape::kBoundedFloat || shape == Shape::kRangedFloat;
    if (floatHost)
      EXPECT_FLOAT_EQ(floatOf(first(f)), static_cast<float>(c.shown));
    else
      EXPECT_EQ(intOf(first(f)), static_cast<int>(c.shown));
    if (IKUValue* lo = first(f)->getMin()) {
      if (floatHost)
        EXPECT_FLOAT_EQ(floatOf(lo), static_cast<float>(kFloatMin));
      else
        EXPECT_EQ(intOf(lo), -100);
    }
  }
};

}  // namespace camtest
