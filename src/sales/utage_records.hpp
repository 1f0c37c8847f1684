// What the UTAGE commands answer: the counts of the key check and the
// result of an import run, each written with its fields in this order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"

namespace sales {

struct UtageCounts {
    std::int64_t funnels_count = 0;
    std::int64_t events_count = 0;
    std::int64_t paid_events_count = 0;
    std::int64_t members_count = 0;
    std::int64_t accounts_count = 0;
    DESCRIBE_RECORD(UtageCounts, funnels_count, events_count, paid_events_count, members_count, accounts_count);
};

inline constexpr std::string_view kUtageSalesHint =
    "UTAGE の API キーから取れるのは顧客名簿（ファネル subscribers ∪ event applicants）です。売上は UTAGE "
    "管理画面の「売上一覧」から CSV を落として、下の「UTAGE 売上 CSV 取り込み」から入れてください。取り込んだ直後に"
    "原典（管理画面の「月別売上集計」）と 突き合わせる仕組みが動きます（合わなければ月別に差を出します）。";

struct UtageImportResult {
    std::string source = "utage";
    std::string period_from;
    std::string period_to;
    std::uint64_t customers_found = 0;
    std::uint64_t customers_inserted = 0;
    std::uint64_t customers_skipped_existing = 0;
    std::uint64_t customers_skipped_error = 0;
    // The API gives no sales: the five payment figures and the two retired
    // payment paths stay 0.
    std::uint64_t payments_found = 0;
    std::uint64_t payments_inserted = 0;
    std::uint64_t payments_skipped_existing = 0;
    std::uint64_t payments_skipped_error = 0;
    std::int64_t payments_total_amount = 0;
    std::uint64_t funnel_daily_rows = 0;
    std::uint64_t event_paid_rows = 0;
    std::uint64_t customer_month_inserted = 0;
    std::uint64_t api_calls = 0;
    std::uint64_t dropped_rate_limit = 0;
    std::uint64_t dropped_server_error = 0;
    std::uint64_t dropped_network = 0;
    std::uint64_t dropped_other = 0;
    std::vector<base::Json> sample_customers;  // {email, inflow, name}
    std::vector<base::Json> sample_payments;
    std::vector<std::string> errors;
    std::string coverage_note = std::string(kUtageSalesHint);
    // The import ended the sample (sample/own_data.hpp).
    bool demo_data_removed = false;

    DESCRIBE_RECORD(UtageImportResult, source, period_from, period_to, customers_found, customers_inserted,
                    customers_skipped_existing, customers_skipped_error, payments_found, payments_inserted,
                    payments_skipped_existing, payments_skipped_error, payments_total_amount, funnel_daily_rows,
                    event_paid_rows, customer_month_inserted, api_calls, dropped_rate_limit, dropped_server_error,
                    dropped_network, dropped_other, sample_customers, sample_payments, errors, coverage_note,
                    demo_data_removed);
};

}  // namespace sales
