// Purchases summed by calendar month, for one customer or for all.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace customers {

struct MonthlySeriesArgs {
    std::optional<std::int64_t> customer_id;  // absent: all customers

    DESCRIBE_ARGS(MonthlySeriesArgs, customer_id);
};

// {customer_id, has_data, months [{amount, customers, month, purchases}]};
// dates the engine cannot read form one group with the empty month, first.
std::expected<base::Json, std::string> kokyaku_monthly_series(const store::AppState& state, MonthlySeriesArgs args);

}  // namespace customers
