// The three gauge commands of the customer screen. Each shapes its answer
// from the rows of one status pass (the other two from the rows that are
// kokyaku_bubble's customers), so that all three agree on as_of, the
// classes and unfilled; one pass serves them all while the file is
// unchanged (status_cache).
#pragma once

#include <expected>
#include <string>

#include "base/json.hpp"
#include "store/app_state.hpp"
#include "store/thresholds.hpp"

namespace customers {

// {as_of, customers, groups, has_data, thresholds, unfilled}
std::expected<base::Json, std::string> kokyaku_bubble(const store::AppState& state);
// {as_of, has_data, rows (classes 1 to 5), totals, unfilled}
std::expected<base::Json, std::string> kokyaku_status10(const store::AppState& state);
// {customers (sorted by name), has_data, unfilled}
std::expected<base::Json, std::string> kokyaku_xray_list(const store::AppState& state);

// The four thresholds as the gauges and the X-ray answer them.
base::Json thresholds_json(const store::Thresholds& t);

}  // namespace customers
