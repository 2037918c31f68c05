// Values block, 0x12000-0x121FF: nodes the translation of timing, counter,
// action-sender, gain and image values writes beside those the feature list
// looks for.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> valuesRows()
{
    return {
        // The sender group's mask beside its key ("TDGroupKey").
        integer("TDGroupMask", 0x12000, "ActionControl"),
    };
}

}  // namespace description
}  // namespace camsim
