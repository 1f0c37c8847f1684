// An optional text as the customer commands pass it on: as a bound SQL value
// (NULL when absent) and as a JSON value (null when absent).
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "store/db.hpp"

namespace customers {

inline store::SqlValue nullable(const std::optional<std::string>& v) {
    return v ? store::SqlValue(*v) : store::SqlValue(nullptr);
}

inline base::Json opt_json(const std::optional<std::string>& v) { return v ? base::Json(*v) : base::Json(nullptr); }

}  // namespace customers
