// DIVUV: the profit-and-loss statement re-sorted by cost kind. The rebuild
// turns the newest stored transition report of each fiscal year into `divuv`
// rows by the classification, and notes in `seiri_incident` what it cannot
// place. It owns every 'moneyforward' row of `divuv` and every 'moneyforward'
// 'shred' incident, and rewrites them together in one transaction, so a
// rebuild can be repeated at any time with the same outcome.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "money/figure_records.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace money {

std::expected<DivuvRebuildResult, store::Error> rebuild_divuv(const std::string& db_path);

// The same rebuild on a connection whose tables are made, inside the
// caller's transaction, so that it commits or rolls back with the caller's
// other writes.
std::expected<DivuvRebuildResult, store::Error> rewrite_divuv(const store::Db& db);

// Command: the rebuild and what it wrote.
std::expected<DivuvRebuildResult, std::string> divuv_rebuild(const store::AppState& state);

// Account lines of a rows tree, depth first, a row before its children:
// (name, values) of each row of type "account" whose `values` is an array.
std::vector<std::pair<std::string, const base::JsonArray*>> flatten_report_rows(const base::JsonArray& rows);

// The `values` of the first top-level row named "売上高合計"; nested rows are
// not searched.
const base::JsonArray* sales_total_values(const base::JsonArray& rows);

}  // namespace money
