// This month's takings for the monthly screen: the stored payments of this
// and last month in yen, and the active Stripe subscriptions with the
// renewals still due before the month ends. A Stripe problem does not fail
// the answer: the payment sums stay and the problem is named in subs_error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace sales {

struct StripeSubscription {
    std::string id;
    std::string currency;
    std::string interval;
    std::string product;
    std::int64_t amount = 0;  // minor units of the currency
    std::int64_t next_unix = 0;
    bool paused = false;
};

StripeSubscription read_stripe_subscription(const base::Json& subscription);
std::pair<std::vector<StripeSubscription>, bool> read_stripe_subscription_page(const base::Json& reply);

// The newest stored rate other than 1.0.
std::optional<double> latest_fx_rate(const store::Db& db);

// The yen paid from `from` to `to` (days "YYYY-MM-DD", both included), a
// UTAGE row that repeats a Stripe payment counted once; 0 when it cannot be
// read. And the statement it runs.
std::int64_t month_sum(const store::Db& db, const std::string& from, const std::string& to);
std::string_view month_sum_sql();

// The month's days as the local calendar has them on `today` (y, m, d).
struct MonthDays {
    std::string month;               // "YYYY-MM"
    std::string first_day;           // of this month
    std::string last_day;            // of this month
    std::string prev_month;          // "YYYY-MM"
    std::string prev_first_day;
    std::string prev_last_day;
    std::string prev_same_day_end;   // today's day, capped at the previous month's last
};
MonthDays month_days(int year, unsigned month, unsigned day);

std::expected<base::Json, std::string> stripe_month_subscriptions(const store::AppState& state);
std::expected<base::Json, std::string> stripe_subs_this_month(const store::AppState& state);

}  // namespace sales
