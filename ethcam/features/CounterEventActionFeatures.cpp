// Camera features of one group: counters, events and action commands (the
// camera as receiver and as sender of action commands).  Built from
// constants alone: nothing of the camera is read.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

bool CGigeCameraBase::createCounterEventActionFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    case KORVA_FEATUREID_CAMERA_RECEIVERACTIONCOMMAND:
      return buildFeature({id,
                           "The supported action commands of an action command receiver.",
                           {rangedInt("current action command").setInt(0)}},
                          out);

    case KORVA_FEATUREID_CAMERA_RECEIVERDEVICEKEY:
      return buildFeature(
          {id, "Defines the device key for an action command receiver.", {plainInt("current device key", 0)}},
          out);

    case KORVA_FEATUREID_CAMERA_RECEIVERGROUP:
      // Key and mask with all 32 bits set, told apart by their place.
      return buildFeature(
          {id,
           "Defines the camera group for an action command receiver.",
           {plainInt("Group key value.", -1),
            plainInt("Group mask. Every bit defines a group. Maximum 32 groups are possible.", -1)}},
          out);

    default:
      return featureWithoutCase(id);
  }
}
