// The data check: when the accounting data came in, how far the money screens
// lag behind it, what of the payments and the customer list is still
// unplaced or empty, which customers' purchases count twice and which unique
// keys the stored rows break. Only counts, sums, dates and key names;
// nothing is written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace datastore {

struct DataHealthSnapshot {
    std::optional<std::string> mf_last_ok_at;
    std::optional<std::string> divuv_max_at;
    std::optional<std::string> import_payment_max_at;
    std::optional<std::int64_t> stale_days;
    std::int64_t n_unmapped_accounts = 0;
    std::int64_t n_pay = 0;
    std::int64_t n_pay_matched = 0;
    std::int64_t n_pay_unmatched = 0;
    std::int64_t sum_pay_unmatched = 0;
    std::optional<std::string> diff_month;
    std::optional<std::int64_t> diff_sales_yen;
    std::optional<std::int64_t> diff_payment_yen;
    std::optional<std::int64_t> diff_abs_yen;
    std::optional<std::int64_t> gap_days_pay_vs_month;
    std::int64_t n_customer = 0;
    std::int64_t n_email_missing = 0;
    std::int64_t n_layer_missing = 0;
    std::int64_t n_type_missing = 0;
    std::int64_t n_dmi_missing = 0;
    std::int64_t n_strength_missing = 0;
    std::int64_t n_inflow_missing = 0;
    std::int64_t total_missing = 0;
    std::int64_t n_product = 0;
    // Customers whose aggregated total from the customer file stands beside
    // purchases of their own, so that those count twice.
    std::int64_t n_customer_double_counted = 0;
    // The unique keys that stored rows break, so that the open left them out.
    std::vector<std::string> broken_unique_keys;

    DESCRIBE_RECORD(DataHealthSnapshot, mf_last_ok_at, divuv_max_at, import_payment_max_at, stale_days,
                    n_unmapped_accounts, n_pay, n_pay_matched, n_pay_unmatched, sum_pay_unmatched, diff_month,
                    diff_sales_yen, diff_payment_yen, diff_abs_yen, gap_days_pay_vs_month, n_customer, n_email_missing,
                    n_layer_missing, n_type_missing, n_dmi_missing, n_strength_missing, n_inflow_missing, total_missing,
                    n_product, n_customer_double_counted, broken_unique_keys);
};

// The payment rows of live sources: the retired paths carry "_deprecated_".
inline constexpr std::string_view kLivePaymentCondition = R"(source NOT LIKE '%\_deprecated\_%' ESCAPE '\')";

// Every figure on an open connection; a query that fails gives its fallback
// (null for texts and what follows from them, 0 for counts and sums).
DataHealthSnapshot health_snapshot(const store::Db& db);

// A whole "%Y-%m-%d" date (nothing after the day) as days since the epoch.
std::optional<std::int64_t> whole_date_days(std::string_view text);

// Command: the snapshot; fails only when the database cannot be opened.
std::expected<DataHealthSnapshot, std::string> bansou_tenken_snapshot(const store::AppState& state);

}  // namespace datastore
