// camsim's GenICam description and the ZIP archive it is served in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {

// The description text (UTF-8, no NUL).
std::string genicamXml();

// A ZIP archive holding one deflated entry `name` with `content`.
std::vector<uint8_t> zipSingleFile(const std::string& name, const std::string& content);

}  // namespace camsim
