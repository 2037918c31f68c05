// Camera features of one group: image geometry (size, partial scan, scaling, reversal, user sets).
// Not built yet: every id of the group takes the path of an id without a
// case.
#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

bool CGigeCameraBase::createGeometryFeature(KORVA_FeatureId id, IKUFeature**) { return featureWithoutCase(id); }
