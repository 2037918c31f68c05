// Block two, 0x10200-0x103FF.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> blockTwoRows()
{
    return {};
}

}  // namespace description
}  // namespace camsim
