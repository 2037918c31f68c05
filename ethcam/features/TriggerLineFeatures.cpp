// Camera features of one group: trigger, flash and line features (trigger, flash, lines, user outputs).
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createTriggerLineFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
