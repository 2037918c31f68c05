// Camera features of one group: acquisition control and sequencer (start,
// statistic, acquisition commands, frame counter, sequencer, defect pixels).
#include <vector>

#include "ethcam/camera/GigeCamera.h"
#include "ethcam/features/FeatureRows.h"

using namespace featurerows;

bool CGigeCameraBase::createAcquisitionFeature(KORVA_FeatureId id, IKUFeature** out) {
  switch (id) {
    case KORVA_FEATUREID_CAMERA_STATISTIC:
      return buildFeature({id,
                           "Camera statistic",
                           {command("Reset statistic.").setBool(true),
                            value(KORVA_VALUEID_VALUE, KORVA_TYPE_INT, KORVA_VALUETYPE_ARRAY, "Statistic")
                                .setArrayInt(std::vector<int>(32, 0))}},
                          out);

    case KORVA_FEATUREID_CAMERA_START:
      return buildFeature({id, "starts/stops the data transfer", {switchValue("on off switch").setBool(false)}}, out);

    default:
      return featureWithoutCase(id);
  }
}
