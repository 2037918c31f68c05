// Block one, 0x10100-0x101FF: device and transport nodes beside the base rows.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> blockOneRows()
{
    return {
        // Frame transmission delay, in time stamp ticks.
        integer("GevSCFTD", 0x10100, "TransportLayerControl").range(0, 1000000000),
        enumeration("DeviceScanType", 0x10104, "DeviceControl", entriesInOrder({"Areascan", "LineScan"})).readOnly(),
    };
}

}  // namespace description
}  // namespace camsim
