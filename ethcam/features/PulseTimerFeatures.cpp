// Camera features of one group: pulse, retrigger, timer and PWM features.
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createPulseTimerFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
