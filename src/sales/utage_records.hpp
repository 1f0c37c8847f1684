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
    static constexpr std::string_view record_name = "UtageCounts";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(UtageCounts, funnels_count), RECORD_FIELD(UtageCounts, events_count),
                          RECORD_FIELD(UtageCounts, paid_events_count), RECORD_FIELD(UtageCounts, members_count),
                          RECORD_FIELD(UtageCounts, accounts_count)};
    }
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

    using R = UtageImportResult;
    static constexpr std::string_view record_name = "UtageImportResult";
    static constexpr auto fields() {
        return std::tuple{
            RECORD_FIELD(R, source), RECORD_FIELD(R, period_from), RECORD_FIELD(R, period_to),
            RECORD_FIELD(R, customers_found), RECORD_FIELD(R, customers_inserted),
            RECORD_FIELD(R, customers_skipped_existing), RECORD_FIELD(R, customers_skipped_error),
            RECORD_FIELD(R, payments_found), RECORD_FIELD(R, payments_inserted),
            RECORD_FIELD(R, payments_skipped_existing), RECORD_FIELD(R, payments_skipped_error),
            RECORD_FIELD(R, payments_total_amount), RECORD_FIELD(R, funnel_daily_rows),
            RECORD_FIELD(R, event_paid_rows), RECORD_FIELD(R, customer_month_inserted), RECORD_FIELD(R, api_calls),
            RECORD_FIELD(R, dropped_rate_limit), RECORD_FIELD(R, dropped_server_error),
            RECORD_FIELD(R, dropped_network), RECORD_FIELD(R, dropped_other), RECORD_FIELD(R, sample_customers),
            RECORD_FIELD(R, sample_payments), RECORD_FIELD(R, errors), RECORD_FIELD(R, coverage_note)};
    }
};

}  // namespace sales
