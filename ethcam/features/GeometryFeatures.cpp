// Camera features of one group: image geometry (size, partial scan, scaling,
// reversal, user sets).  Fixed texts and numbers only: the camera's values,
// limits and user sets arrive with the refresh.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

namespace {

// An integer scalar marked withRange, so the refresh can fill in its limits; it is shared by
// width, height and the four partial-scan corners.
ValueRow rangedCoordinate(KORVA_ValueId id, const char* name) {
  return value(id, KORVA_TYPE_INT, KORVA_VALUETYPE_SCALAR, name).withRange();
}

// A selector whose current value (id SELECTION, text "-") starts at 0, with a list of IDENTIFIER
// entries for the user sets. Both the user-set selector and the default selector use it.
ValueRow userSetSelector() {
  return selector(KORVA_VALUEID_SELECTION, "-", KORVA_VALUEID_IDENTIFIER,
                  "Array with available Usersets. (See KORVA_UserSet).")
      .setInt(0);
}

}  // namespace

// Each case passes buildFeature an id, a description and its value rows, and returns that call's
// result through out. An id with no case goes to featureWithoutCase, and its result is returned
// instead.
bool CGigeCameraBase::createGeometryFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    case KORVA_FEATUREID_CAMERA_HEIGHT:
      return buildFeature(
          {id, "Current height of the image/ROI in pixel.", {rangedCoordinate(KORVA_VALUEID_HEIGHT, "height")}}, out);
    case KORVA_FEATUREID_CAMERA_WIDTH:
      return buildFeature(
          {id, "Current width of the image/ROI in pixel.", {rangedCoordinate(KORVA_VALUEID_WIDTH, "width")}}, out);
    // Five rows in this order: the on/off switch, then left, top, right and bottom. Each corner is
    // a ranged integer like width and height.
    case KORVA_FEATUREID_CAMERA_PARTIALSCAN:
      return buildFeature({id,
                           "partial scan",
                           {switchValue("on off switch"), rangedCoordinate(KORVA_VALUEID_LEFT, "Left coordinate from ROI"),
                            rangedCoordinate(KORVA_VALUEID_TOP, "Top coordinate from ROI"),
                            rangedCoordinate(KORVA_VALUEID_RIGHT, "Right coordinate from ROI"),
                            rangedCoordinate(KORVA_VALUEID_BOTTOM, "Bottom coordinate from ROI")}},
                          out);
    case KORVA_FEATUREID_CAMERA_RESET:
      // The int value is given the bool false, unlike the 1 of user set load and save.
      return buildFeature({id, "reset function", {command("special mode one push action").setBool(false)}}, out);
    // Starts at 1.0f, so a fresh feature shows the same factor in x and y until the refresh sets
    // the camera's value.
    case KORVA_FEATUREID_CAMERA_SCALINGHORIZONTAL:
      return buildFeature({id,
                           "Set the scale factor in x direction.",
                           {rangedFloat("Scale factor in x direction.").setFloat(1.0f)}},
                          out);
    case KORVA_FEATUREID_CAMERA_SCALINGVERTICAL:
      return buildFeature({id,
                           "Set the scale factor in y direction.",
                           {rangedFloat("Scale factor in y direction.").setFloat(1.0f)}},
                          out);
    // Both flip switches start as false.
    case KORVA_FEATUREID_CAMERA_REVERSEX:
      return buildFeature({id,
                           "On/Off switch for flipping the image in x direction.",
                           {switchValue("Flip in x direction.").setBool(false)}},
                          out);
    case KORVA_FEATUREID_CAMERA_REVERSEY:
      return buildFeature({id,
                           "On/Off switch for flipping the image in y direction.",
                           {switchValue("Flip in y direction.").setBool(false)}},
                          out);
    // The two selector ids share one case, so their features differ only in id. "reset function"
    // is the description for these four ids as well as for the reset itself.
    case KORVA_FEATUREID_CAMERA_USERSETSELECTOR:
    case KORVA_FEATUREID_CAMERA_USERSETDEFAULTSELECTOR:
      return buildFeature({id, "reset function", {userSetSelector()}}, out);
    // Load and save share a single command row, and no initial value is set on it here.
    case KORVA_FEATUREID_CAMERA_USERSETLOAD:
    case KORVA_FEATUREID_CAMERA_USERSETSAVE:
      return buildFeature({id, "reset function", {command("special mode one push action")}}, out);
    // Any id outside this group's cases ends up here.
    default:
      return featureWithoutCase(id);
  }
}
