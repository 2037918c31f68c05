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
        // The responder list, one entry per selector value:
        // "ActionCommandAckIPAddress" (block three) is a register the device
        // fills from the selected entry; the enable switches are eight
        // registers (0x12C20-0x12C3C) that the node reaches through an inline
        // IntSwissKnife adding 4 * selector to its address.
        integer("ActionCommandAckIPSelector", 0x12C04, "ActionControl").range(0, 7),
        boolean("ActionCommandAckIPEnable", 0x12C20, "ActionControl").followsByAddress("ActionCommandAckIPSelector", 8),
    };
}

}  // namespace description
}  // namespace camsim
