// The name by which the advisor addresses the user: the credential entry
// `auth.name`, trimmed, 1 to 80 characters; it never stands in the database.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace advisor {

inline constexpr std::string_view kCallNameKey = "auth.name";
inline constexpr std::size_t kCallNameMaxChars = 80;

struct CallNameArgs {
    std::string name;
    DESCRIBE_ARGS(CallNameArgs, name);
};

// The stored name trimmed; none when there is none, it is blank, or the
// store cannot be read.
std::optional<std::string> auth_call_name_get();
// Stores the trimmed name; a blank one removes the entry. A removal that
// fails is a failure too, since the old name would go on being sent.
std::expected<void, std::string> auth_call_name_set(CallNameArgs args);

}  // namespace advisor
