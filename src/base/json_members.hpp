// Lenient readers of the members of outside JSON (the services' answers): a
// member that is missing, or of another JSON type than asked for, is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace base {

// The member of an object; nullptr when there is no object or no member.
const Json* member_of(const Json* object, std::string_view key);
std::optional<std::string> text_member(const Json* object, std::string_view key);
// A JSON integer that fits 64 bits signed.
std::optional<std::int64_t> int_member(const Json* object, std::string_view key);
// True only for the JSON value true.
bool true_member(const Json* object, std::string_view key);

}  // namespace base
