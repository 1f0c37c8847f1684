// Optional values as the imports bind them.
#pragma once

#include <optional>

#include "store/db.hpp"

namespace sales {

// An optional value bound as itself, or as NULL.
template <class T>
store::SqlValue value_or_null(const std::optional<T>& value) {
    return value ? store::SqlValue(*value) : store::SqlValue(nullptr);
}

}  // namespace sales
