// Camera features of one group: image-processing and sensor features (temperatures, Lab gains, look-up table, HDR, filters, clock).
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createImageProcessingFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
