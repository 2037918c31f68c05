// Camera features of one group: exposure, gain and white-balance features.
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createExposureGainFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
