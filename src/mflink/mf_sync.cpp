#include "mflink/mf_sync.hpp"

#include "base/clock.hpp"
#include "base/dates.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/stored_reports.hpp"
#include "mflink/mf_api.hpp"
#include "mflink/mf_period.hpp"
#include "mflink/mf_tokens.hpp"
#include "net/service_origins.hpp"
#include "sample/own_data.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"

namespace money {

namespace {

constexpr std::size_t kEmptyCut = 300;
constexpr std::size_t kStatusCut = 500;

// What one run holds while it goes.
struct Run {
    store::Db db;
    net::HttpClient http;
    std::string token;
    ReportPeriod period;
    std::string imported_at;  // RFC 3339, UTC
    std::string ran_at;       // the log's form, UTC
    MfSyncOutcome outcome;
};

MfResult<void> open_tables(const store::Db& db) {
    for (auto* script : {&store::apply_core_schema, &store::apply_sync_log, &store::apply_triage})
        if (auto done = (*script)(db); !done) return std::unexpected(done.error());
    return {};
}

// A failed log insert changes nothing of the run.
void log_step(const Run& run, bool ok, std::string_view target, std::uint16_t status,
              const std::optional<std::string>& error) {
    (void)store::execute_with_params(
        run.db,
        "INSERT INTO mf_sync_log (ran_at, ok, target, rows_written, http_status, error, memo) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL)",
        {run.ran_at, std::int64_t{ok ? 1 : 0}, std::string(target), std::int64_t{ok ? 1 : 0},
         std::int64_t{status}, error ? store::SqlValue(*error) : store::SqlValue(nullptr)});
}

// One report in its own transaction, the reply in hand: the first one that
// the owner's books bring ends the sample with it.
MfResult<void> store_report(Run& run, std::string_view row_type, const net::HttpReply& reply) {
    auto tx = store::Transaction::begin(run.db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    auto sample_end = sample::end_sample_for_own_rows(run.db);
    if (!sample_end) return std::unexpected(LinkError::db(sample_end.error()));
    auto inserted = insert_mf_report(run.db, run.imported_at, row_type, reply.body);
    if (!inserted) return std::unexpected(inserted.error());
    auto done = sample::finish_own_write(run.db, *tx, *sample_end);
    if (!done) return std::unexpected(done.error());
    run.outcome.demo_data_removed = run.outcome.demo_data_removed || *done;
    run.outcome.rows_written += 1;
    log_step(run, true, row_type, reply.status, std::nullopt);
    return {};
}

void record_failure(Run& run, const std::string& message, std::uint16_t status) {
    run.outcome.last_error = message;
    run.outcome.last_http = status;
}

// A success answer that brings no rows: JSON without them keeps saying
// the report is empty, anything else says the answer did not read, so that
// a broken reply is not taken for an empty book. `period` follows the
// status, as the request named it.
std::string rowless_message(const net::HttpReply& reply, std::string_view period) {
    const bool json = base::parse_json_value(reply.body).has_value();
    return "HTTP " + std::to_string(reply.status) + (json ? " だが中身が空" : " だが返事が読めません") +
           std::string(period) + ": " + base::truncate_with_ellipsis(reply.body, kEmptyCut);
}

std::string status_message(const net::HttpReply& reply) {
    return "HTTP " + std::to_string(reply.status) + ": " + base::truncate_with_ellipsis(reply.body, kStatusCut);
}

// A report request with its one renewal; both failures end the run.
MfResult<net::HttpReply> fetch(Run& run, const ApiRequest& request) {
    auto sent = send_renewing_once(run.http, run.token, request);
    if (!sent) return std::unexpected(sent.error());
    return std::move(*sent);
}

// Step 5 and 6: the period; a term-settings request that fails only falls
// back to the calendar year, a renewal that fails ends the run.
MfResult<ReportPeriod> choose_period(Run& run, std::string_view today) {
    const std::string url = net::mf_api_base() + "/api/v3/term_settings";
    auto sent = send_renewing_once(run.http, run.token,
                                   [&](const std::string& token) { return mf_api_get(run.http, url, token); });
    if (!sent) return std::unexpected(sent.error());
    if (*sent && net::is_success((*sent)->status))
        if (auto period = current_fiscal_year((*sent)->body, today)) return *period;
    return current_year_month();
}

MfResult<void> fetch_trial_balances(Run& run) {
    for (std::string_view kind : {"pl", "bs"}) {
        const std::string row_type = "trial_balance_" + std::string(kind);
        auto reply = fetch(run, [&](const std::string& token) {
            return fetch_trial_balance_report(run.http, token, kind, run.period.fiscal_year, run.period.start_month,
                                              run.period.end_month);
        });
        if (!reply) return std::unexpected(reply.error());
        if (net::is_success(reply->status) && json_rows_array(reply->body)) {
            if (auto stored = store_report(run, row_type, *reply); !stored) return stored;
            continue;
        }
        const std::string period = "（会計年度 " + std::to_string(run.period.fiscal_year) + " の " +
                                   std::to_string(run.period.start_month) + "月〜" +
                                   std::to_string(run.period.end_month) + "月）";
        std::string message =
            net::is_success(reply->status) ? rowless_message(*reply, period) : status_message(*reply);
        record_failure(run, message, reply->status);
        log_step(run, false, row_type, reply->status, message);
    }
    return {};
}

// The top-level fiscal_year of a stored transition report, when it is a
// JSON integer that fits 64 bits signed.
std::optional<std::int64_t> report_year(std::string_view body) {
    auto reply = base::parse_json_value(body);
    if (!reply) return std::nullopt;
    const base::Json* year = reply->find("fiscal_year");
    if (!year) return std::nullopt;
    if (year->is_i64()) return std::get<std::int64_t>(year->value);
    if (year->is_u64() && std::get<std::uint64_t>(year->value) <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(std::get<std::uint64_t>(year->value));
    return std::nullopt;
}

MfResult<void> fetch_transitions(Run& run) {
    constexpr std::string_view kRowType = "transition_pl";
    std::optional<std::int32_t> year;  // none: the service's current fiscal year
    for (bool first = true;; first = false) {
        auto reply = fetch(run, [&](const std::string& token) {
            return fetch_transition_report(run.http, token, "pl", year);
        });
        if (!reply) return std::unexpected(reply.error());
        if (net::is_success(reply->status) && json_rows_array(reply->body)) {
            auto current = first ? report_year(reply->body) : std::nullopt;
            if (auto stored = store_report(run, kRowType, *reply); !stored) return stored;
            if (!current) return {};
            // The previous year, on the lower 32 bits as the period holds years.
            year = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*current)) - 1u);
            continue;
        }
        std::string message = net::is_success(reply->status) ? rowless_message(*reply, "") : status_message(*reply);
        if (first) {
            record_failure(run, message, reply->status);
            log_step(run, false, kRowType, reply->status, message);
        } else {
            log_step(run, false, kPreviousYearTarget, reply->status, message);
        }
        return {};
    }
}

}  // namespace

MfResult<MfSyncOutcome> sync_mf_reports(const std::string& db_path) {
    // One moment for the whole run: its UTC today, and the time of every row
    // it writes, so that the status sees the run whole.
    const auto started = base::now();
    auto http = link_client();
    if (!http) return std::unexpected(http.error());
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error());
    if (auto tables = open_tables(*db); !tables) return std::unexpected(tables.error());
    auto token = ensure_mf_access_token(*http);
    if (!token) return std::unexpected(token.error());

    Run run{std::move(*db), std::move(*http), std::move(*token), {}, {}, {}, {}};
    auto period = choose_period(run, base::utc_date_text(started));
    if (!period) return std::unexpected(period.error());
    run.period = *period;
    run.imported_at = base::utc_rfc3339_text(started);
    run.ran_at = base::utc_sql_time_text(started);

    if (auto done = fetch_trial_balances(run); !done) return std::unexpected(done.error());
    if (auto done = fetch_transitions(run); !done) return std::unexpected(done.error());
    return run.outcome;
}

std::expected<base::Json, std::string> mf_fetch_now(const store::AppState& state) {
    auto outcome = sync_mf_reports(state.db_path);
    if (!outcome) return std::unexpected(message(outcome.error()));
    // The figures follow the new reports at once; without a new report
    // there is nothing to follow, and the tables stay as they were. The
    // rebuild's result and its failure are both dropped: the answer is the
    // fetch outcome either way, and the next rebuild (a later fetch, a
    // classification change, a stale series) tries again.
    if (outcome->rows_written > 0) (void)rebuild_divuv(state.db_path);
    base::JsonObject answer;  // a generic object: its keys in byte order
    answer["demo_data_removed"] = base::Json(outcome->demo_data_removed);
    answer["last_error"] = outcome->last_error ? base::Json(*outcome->last_error) : base::Json(nullptr);
    answer["last_http"] = outcome->last_http ? base::Json(*outcome->last_http) : base::Json(nullptr);
    answer["rows_written"] = base::Json(outcome->rows_written);
    return base::Json(std::move(answer));
}

}  // namespace money
