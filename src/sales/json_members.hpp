// Lenient readers of the members of the services' JSON answers: a member
// that is missing, or of another JSON type than asked for, is none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "store/db.hpp"

namespace sales {

// The member of an object; nullptr when there is no object or no member.
const base::Json* member_of(const base::Json* object, std::string_view key);
std::optional<std::string> text_member(const base::Json* object, std::string_view key);
// A JSON integer that fits 64 bits signed.
std::optional<std::int64_t> int_member(const base::Json* object, std::string_view key);
// True only for the JSON value true.
bool true_member(const base::Json* object, std::string_view key);

// An optional value bound as itself, or as NULL.
template <class T>
store::SqlValue value_or_null(const std::optional<T>& value) {
    return value ? store::SqlValue(*value) : store::SqlValue(nullptr);
}

}  // namespace sales
