// The daily-sales refresh: this month's UTAGE and Stripe imports (each only
// when its key is stored), then the daily sales of the current month. A
// failing import shows only in its own entry.
#pragma once

#include <expected>
#include <string>

#include "base/json.hpp"
#include "sales/utage_client.hpp"
#include "store/app_state.hpp"

namespace sales {

// {daily, from, results: [UTAGE entry, Stripe entry], to}.
std::expected<base::Json, std::string> refresh_month_sales(const store::AppState& state, const UtageTiming& timing);
std::expected<base::Json, std::string> uriage_refresh(const store::AppState& state);

}  // namespace sales
