// Block three, 0x10400-0x10FFF.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> blockThreeRows()
{
    return {};
}

}  // namespace description
}  // namespace camsim
