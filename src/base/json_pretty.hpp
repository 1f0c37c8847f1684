// The indented layout of the program's own JSON files: two spaces per level,
// LF line breaks, ": " between a member name and its value, and nothing after
// the final closing bracket. Scalars are written as the compact writer writes
// them; empty objects and arrays are "{}" and "[]".
#pragma once

#include <string>

#include "base/json.hpp"

namespace base {

std::string write_json_pretty(const Json& value);

}  // namespace base
