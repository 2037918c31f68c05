// Event selection and notification: which event the camera's EventSelector
// selects, under the host's event numbers (the table the message thread
// shares, ethcam/camera/EventIds.h), and how the camera sends the selected
// event.  One descriptor each (FeatureSelection.h).
#include <array>

#include "ethcam/camera/EventIds.h"
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureSelection.h"

namespace featuretr {
namespace {

// The event table as selection names, in both directions.
constexpr std::array<Name, eventids::kEventCount> eventNames() {
  std::array<Name, eventids::kEventCount> out{};
  for (std::size_t i = 0; i < eventids::kEventCount; ++i)
    out[i] = Name{eventids::kEvents[i].id, eventids::kEvents[i].name, 0};
  return out;
}
constexpr std::array<Name, eventids::kEventCount> kEventNames = eventNames();
constexpr Names kEvents{kEventNames.data(), kEventNames.size()};

constexpr Name kNotifications[] = {{0, "Off"}, {1, "GigEVisionEvent"}, {2, "GigEVisionEventData"}};

constexpr Names kNone{};

const Selection kEventSelections[] = {
    {KORVA_FEATUREID_CAMERA_EVENTSELECTOR, "EventSelector", kEvents, kNone, kEvents,
     options("G1 R0 E0 F0 O0 V0 N1"), ResultRule::kGetter, 0, nullptr},
    {KORVA_FEATUREID_CAMERA_EVENTNOTIFICATION, "EventNotification", names(kNotifications), kNone,
     names(kNotifications), options("G1 R0 E0 F0 O0 V0 N1"), ResultRule::kGetter, 0, nullptr},
};

}  // namespace

RowGroup eventRows() {
  static const RowGroup group = selectionGroup(kEventSelections);
  return group;
}

}  // namespace featuretr
