/*
 * Each typed reader fetches its value through member_of, so a null object and a missing key end
 * the same way, and then checks the type held before taking the value out.
 */
#include "base/json_members.hpp"

#include <limits>

namespace base {

const Json* member_of(const Json* object, std::string_view key) {
    return object ? object->find(key) : nullptr;
}

std::optional<std::string> text_member(const Json* object, std::string_view key) {
    const Json* v = member_of(object, key);
    return v && v->is_string() ? std::optional<std::string>(v->as_string()) : std::nullopt;
}

std::optional<std::int64_t> int_member(const Json* object, std::string_view key) {
    const Json* v = member_of(object, key);
    if (!v) return std::nullopt;
    if (v->is_i64()) return std::get<std::int64_t>(v->value);
    // Compared while still unsigned, so the cast cannot wrap: 9223372036854775807 passes,
    // 9223372036854775808 gives none.
    if (v->is_u64() && std::get<std::uint64_t>(v->value) <= std::uint64_t{std::numeric_limits<std::int64_t>::max()})
        return static_cast<std::int64_t>(std::get<std::uint64_t>(v->value));
    return std::nullopt;
}

bool true_member(const Json* object, std::string_view key) {
    const Json* v = member_of(object, key);
    return v && v->is_bool() && std::get<bool>(v->value);
}

}  // namespace base
