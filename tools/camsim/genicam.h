// camsim's GenICam description and the ZIP archive it is served in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "description/description.h"

namespace camsim {

// The description text (UTF-8, no NUL), written from the rows of every block.
std::string genicamXml(const description::Options& options);

// A ZIP archive holding one deflated entry `name` with `content`.
std::vector<uint8_t> zipSingleFile(const std::string& name, const std::string& content);

}  // namespace camsim
