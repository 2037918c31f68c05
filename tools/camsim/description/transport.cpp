// Transport block, 0x12C00-0x12FFF: the action receiver's selector and the
// action sender's responder list.  The Gev* time-stamp nodes sit on their
// bootstrap registers in base.cpp.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> transportRows()
{
    return {
        // One entry per action signal (register 0x0908 counts four).
        integer("ActionSelector", 0x12C00, "ActionControl").range(0, 3),
        // The responder list: "ActionCommandAckIPAddress" (block three) and
        // the enable switch hold one value per selector entry, kept by the
        // device and brought back when the selector changes.
        integer("ActionCommandAckIPSelector", 0x12C04, "ActionControl").range(0, 7),
        boolean("ActionCommandAckIPEnable", 0x12C08, "ActionControl").selectedBy("ActionCommandAckIPSelector"),
    };
}

}  // namespace description
}  // namespace camsim
