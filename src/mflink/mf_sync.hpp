// One fetch run: the accounting service's term settings choose the period,
// then the two trial balances and the profit-and-loss transition report of
// the current and the previous fiscal year are fetched; each report with
// rows is stored whole in import_accounting (a transition report filed
// under its fiscal year, money/stored_reports.hpp), and each answered report
// request leaves one mf_sync_log row. Every row of a run carries the run's
// one time.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "mflink/link_keys.hpp"
#include "store/app_state.hpp"

namespace money {

// The log target of a failed previous-year transition request, which the
// run's outcome leaves out and the link status does not count.
inline constexpr std::string_view kPreviousYearTarget = "transition_pl_prev";

struct MfSyncOutcome {
    std::int64_t rows_written = 0;
    std::optional<std::string> last_error;  // the latest recorded failure
    std::optional<std::uint16_t> last_http;  // its status
    bool demo_data_removed = false;          // the first stored report ended the sample
    friend bool operator==(const MfSyncOutcome&, const MfSyncOutcome&) = default;
};

// The run; a failure that ends it keeps every row written before.
MfResult<MfSyncOutcome> sync_mf_reports(const std::string& db_path);

// Command (asynchronous): the run, answered as {demo_data_removed,
// last_error, last_http, rows_written}; the run's failure text otherwise.
std::expected<base::Json, std::string> mf_fetch_now(const store::AppState& state);

}  // namespace money
