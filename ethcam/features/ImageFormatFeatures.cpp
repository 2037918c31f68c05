// Camera features of one group: image-format list (format list and pixel format code).
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createImageFormatFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
