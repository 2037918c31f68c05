// Translation block, 0x11000-0x11FFF: nodes the feature translation reads or
// writes beside those the feature list looks for.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> translationRows()
{
    return {
        enumeration("BlackLevelSelector", 0x11000, "AnalogControl", entriesInOrder({"All", "Red", "Green", "Blue"})),
        enumeration("DeviceSensorType", 0x11004, "DeviceControl", entriesInOrder({"CCD", "CMOS"})).readOnly().startAt(1),
        boolean("AcquisitionFrameRateEnable", 0x11008, "AcquisitionControl").startAt(1),
        // The look-up table's entry: LUTValue follows LUTSelector and LUTIndex.
        integer("LUTIndex", 0x1100C, "LUTControl").range(0, 4095),
    };
}

}  // namespace description
}  // namespace camsim
