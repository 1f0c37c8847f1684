// The customer class rule: five classes by stay and total, active or lapsed
// by the days since the last purchase, with the four thresholds of the one
// settings row. The status pass reads every customer with his purchase sums
// (customer_sums) and classifies in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "store/db.hpp"
#include "store/thresholds.hpp"

namespace customers {

using CustomerThresholds = store::Thresholds;

// The label of a class 1 to 5 ("1 優良" …), empty for any other number.
std::string_view class_label(std::int64_t klass);

// The four thresholds of row id 1 of customer_settings, or the engine's text.
std::expected<CustomerThresholds, std::string> load_customer_thresholds(const store::Db& db);

// Of the stored first date and the earliest purchase, the present, non-empty
// one that sorts first byte-wise (the stored one on a tie); none when neither.
std::optional<std::string> first_purchase_date(const std::optional<std::string>& first_paid_at,
                                               const std::optional<std::string>& min_paid);

struct ClassDecision {
    std::int64_t days_since_first = 0;
    std::int64_t days_since_last = 0;
    std::int64_t stay_days = 0;
    std::int64_t klass = 5;
    bool active = false;
};

// The figures and the class of one customer measured to `today`.
ClassDecision decide_class(std::string_view first, std::string_view last, std::int64_t total,
                           const CustomerThresholds& t, std::string_view today);

struct CustomerStatusRow {
    std::int64_t id = 0;
    std::string name;
    std::optional<std::string> email;
    std::string first_paid_at;
    std::string last_paid_at;
    std::int64_t total_paid = 0;
    std::int64_t purchases = 0;
    ClassDecision figures;
};

// The row as the gauge commands answer it, keys in byte order.
base::Json status_row_json(const CustomerStatusRow& row);

struct StatusPass {
    CustomerThresholds thresholds;
    std::string today;  // local "%Y-%m-%d", taken once for the whole pass
    std::vector<CustomerStatusRow> rows;  // ascending customer id
    std::int64_t unfilled = 0;  // no first date, a total of 0 or less, or no purchases
};

// Thresholds, today, the customers' purchase sums, then the classification.
std::expected<StatusPass, std::string> customer_status_pass(const store::Db& db);

}  // namespace customers
