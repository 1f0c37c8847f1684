// The import list: which of the advisor's twelve context blocks can be
// filled now, and how much data lies behind each source.
#pragma once

#include <expected>
#include <string>

#include "base/json.hpp"
#include "store/app_state.hpp"

namespace advisor {

// {alive: 13 booleans, counts: 14 integers, rows: 12 source rows,
// sample_ended_in_background: the time a background fetch ended the sample,
// or null}; fails
// only when the database cannot be opened.
std::expected<base::Json, std::string> torikomi_ichiran_status(const store::AppState& state);

}  // namespace advisor
