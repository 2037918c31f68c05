// Translation block, 0x11000-0x11FFF.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> translationRows()
{
    return {};
}

}  // namespace description
}  // namespace camsim
