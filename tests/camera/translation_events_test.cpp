// Event selection and notification through the frame's own rows: the event
// numbers both ways (all seventy, beyond 32 listed codes), numbers without
// a name, and the notification of the selected event.
#include "tests/camera/selection_fixture.h"
#include "tests/camera/selection_table_rows.h"

using namespace camtest;

namespace {

class EventSelections : public SelectionTest {
 protected:
  int write(IKUFeature* f, int v) {
    first(f)->setInt(v);
    return camera->process_feature(f);
  }
  bool refresh(IKUFeature* f) { return camera->refresh_feature(f, nullptr); }

  // An EventSelector offering `names`, registers 0, 1, ... in their order;
  // the entry nodes are the names, so they list in text order.
  CGigeCamera_QKT* offering(const std::vector<std::string>& names, uint32_t current = 0) {
    keep = names;
    std::vector<EnumEntry> e;
    for (size_t i = 0; i < keep.size(); ++i) e.push_back({keep[i].c_str(), keep[i].c_str(), static_cast<int>(i)});
    return install(enumXml("EventSelector", e), current);
  }
  std::vector<std::string> keep;
};

// Both ids as written out in selection_table_rows.h: the seventy event
// numbers and names both ways (beyond 32 listed codes), the numbers without
// a name, the notification states, and the options.
using EventRows = SelectionRows;

TEST_F(EventRows, EveryNumberAndStateAsDocumented) {
  for (const seltable::Row& row : seltable::eventRows()) check(row);
}

TEST_F(EventSelections, NamedRows) {
  struct Row {
    const char* name;
    std::vector<std::string> offered;
    int write;
    int result;
    uint32_t after;
    int value;
    std::vector<int> listed;
  } rows[] = {
      {"64 has no name: UNDEF, 0", {"Counter7End", "Counter8Start"}, 64, KORVA_FAILED, 0, 63, {63, 65}},
      {"0 has no name", {"Counter7End", "Counter8Start"}, 0, KORVA_FAILED, 0, 63, {63, 65}},
      {"96 has no name", {"Timer8End", "Software"}, 96, KORVA_FAILED, 0, 95, {38, 95}},
      {"Counter8Start is 65", {"Counter7End", "Counter8Start"}, 65, KORVA_OK, 1, 65, {63, 65}},
      {"the sixteen timer events are 80 to 95",
       {"Timer1Start", "Timer1End", "Timer2Start", "Timer2End", "Timer3Start", "Timer3End", "Timer4Start",
        "Timer4End", "Timer5Start", "Timer5End", "Timer6Start", "Timer6End", "Timer7Start", "Timer7End",
        "Timer8Start", "Timer8End"},
       81, KORVA_OK, 1, 81,
       // Text order of the names: Timer1End, Timer1Start, Timer2End, ...
       {81, 80, 83, 82, 85, 84, 87, 86, 89, 88, 91, 90, 93, 92, 95, 94}},
      {"a name the table lacks is not listed", {"FrameStart", "VendorSpecial"}, 19, KORVA_OK, 0, 19, {19}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    offering(r.offered);
    IKUFeature* f = selectionFeature(KORVA_FEATUREID_CAMERA_EVENTSELECTOR);
    EXPECT_EQ(write(f, r.write), r.result);
    EXPECT_EQ(selected(), r.after);
    first(f)->setInt(77);
    EXPECT_TRUE(refresh(f));
    EXPECT_EQ(intOf(first(f)), r.value);
    EXPECT_EQ(listOf(f), r.listed);
  }
}

TEST_F(EventSelections, NotificationOfTheSelectedEvent) {
  install(enumXml("EventNotification",
                  {{"N0", "Off", 0}, {"N1", "GigEVisionEvent", 1}, {"N2", "GigEVisionEventData", 2}}),
          0);
  IKUFeature* f = selectionFeature(KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION);
  EXPECT_EQ(write(f, 2), KORVA_OK);
  EXPECT_EQ(selected(), 2u);
  first(f)->setInt(77);
  EXPECT_TRUE(refresh(f));
  EXPECT_EQ(intOf(first(f)), 2);
  EXPECT_EQ(listOf(f), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(write(f, 3), KORVA_FAILED);
  EXPECT_EQ(selected(), 2u);
}

TEST_F(EventSelections, WithoutTheirNode) {
  install(withRoot("", ""));
  for (KORVA_FeatureId id : {KORVA_FEATUREID_CAMERA_EVENTSELECTOR, KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION}) {
    SCOPED_TRACE(id);
    korvahost::EnableNotices::clear();
    IKUFeature* f = selectionFeature(id);
    EXPECT_TRUE(refresh(f));
    const KORVA_FeatureState s = stateOf(f);
    EXPECT_FALSE(s.implemented || s.available || s.locked);
    EXPECT_TRUE(s.enabled);  // stored false, then notified with true
    EXPECT_EQ(intOf(first(f)), 77);
    EXPECT_EQ(notices(id), std::vector<bool>{true});
    EXPECT_EQ(write(f, 1), KORVA_OK);
  }
}

}  // namespace
