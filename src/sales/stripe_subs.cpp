/*
 * Builds the current month's outlook as one JSON object: payments already stored, subscription
 * renewals still to come, and the previous month for comparison. Active subscriptions are fetched
 * live from Stripe and flattened to one amount, interval and next date each, while payment sums
 * and the exchange rate come from the local database. A missing key or failed fetch becomes an
 * error text inside the result, so the payment figures still appear. Failing to find the month's
 * bounds or to open the database fails the call.
 */
#include "sales/stripe_subs.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "base/clock.hpp"
#include "base/json_members.hpp"
#include "sales/stripe_charges.hpp"
#include "sales/stripe_http.hpp"
#include "base/clock.hpp"
#include "store/query.hpp"

namespace sales {

namespace {

// At 100 per page this allows 10,000 subscriptions; needing another page is an error, so a cut-off
// list is never summed.
constexpr std::int64_t kSubscriptionPageCap = 100;

constexpr std::string_view kSubsPermission =
    "サブスクが読めませんでした。Stripe の「制限付きのキー」に Subscriptions の「読み取り」が付いていません（今月の入金予定"
    "に使います）。足し方は、この画面の使い方（自社データにする › Stripe との連携）にあります。";

// A UTAGE row that repeats a Stripe payment counts once. Its twin is sought
// by the one source the Stripe import writes and the day, which the payment
// index serves: the search runs once per UTAGE row of the month.
constexpr std::string_view kMonthSum =
    "SELECT COALESCE(SUM(p.amount_jpy),0) FROM import_payment p WHERE p.amount_jpy IS NOT NULL AND p.txn_date >= ?1 "
    "AND p.txn_date <= ?2 AND p.source NOT LIKE '%deprecated%' AND NOT ( p.source LIKE 'utage%' AND EXISTS ( SELECT 1 "
    "FROM import_payment q WHERE q.source = 'stripe' AND q.txn_date = p.txn_date AND q.amount   = p.amount AND "
    "q.customer_ref IS NOT NULL AND q.customer_ref = p.customer_ref ) )";

// An integer member; `too_large` stands for one that does not fit 64 bits.
std::optional<std::int64_t> int_of(const base::Json* object, std::string_view key, std::int64_t too_large) {
    const base::Json* v = base::member_of(object, key);
    if (!v) return std::nullopt;
    if (v->is_i64()) return std::get<std::int64_t>(v->value);
    if (v->is_u64()) {
        auto u = std::get<std::uint64_t>(v->value);
        return u <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(u) : too_large;
    }
    return std::nullopt;
}

// Zero padding makes text order equal date order for four-digit years, which the month query
// relies on when it compares txn_date with its bounds.
std::string day_text(int y, unsigned m, unsigned d) {
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, m, d);
    return text;
}

std::string month_text(int y, unsigned m) { return day_text(y, m, 1).substr(0, 7); }

// Follows the calendar's leap years: February 2024 gives 29, February 2025 gives 28.
unsigned last_day_of(int y, unsigned m) {
    using namespace std::chrono;
    return static_cast<unsigned>(year_month_day_last(year(y), month_day_last(month(m))).day());
}

// Local midnight of the day, or none when the local clock skips or repeats it.
std::optional<std::int64_t> local_midnight(int y, unsigned m) {
    std::optional<std::int64_t> found;
    // Tries standard time and then summer time, as mktime needs to be told which one is meant. A
    // wrong guess is typically shifted by an hour.
    for (int dst : {0, 1}) {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = static_cast<int>(m) - 1;
        tm.tm_mday = 1;
        tm.tm_isdst = dst;
        std::time_t t = std::mktime(&tm);
        if (t == static_cast<std::time_t>(-1)) continue;
        std::tm back{};
        localtime_r(&t, &back);
        // Converting back exposes a shifted guess: only a time that reads as 00:00 on the 1st
        // under the same summer-time flag is kept.
        if (back.tm_hour != 0 || back.tm_min != 0 || back.tm_mday != 1 || back.tm_isdst != dst) continue;
        if (found && *found != t) return std::nullopt;  // two local midnights
        found = t;
    }
    return found;
}


// Only yen and dollars convert. Any other currency, or dollars without a known rate, gives none,
// which the caller shows as null and leaves out of its sums.
std::optional<std::int64_t> yen_of(const StripeSubscription& s, const std::optional<double>& rate) {
    std::string currency = s.currency;
    for (auto& ch : currency) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (currency == "jpy") return s.amount;
    if (currency == "usd" && rate) return yen_from_minor(s.amount, currency, *rate);
    return std::nullopt;
}

// The active subscriptions, or the text of the failure that kept them.
std::expected<std::vector<StripeSubscription>, std::string> fetch_subscriptions(const std::string& key) {
    auto client = stripe_http_client(std::chrono::seconds(60));
    if (!client) return std::unexpected(client.error());
    std::vector<StripeSubscription> out;
    std::string cursor;
    for (std::int64_t page = 1;; ++page) {
        if (page > kSubscriptionPageCap) return std::unexpected(std::string("サブスクのページが 100 を超えました。"));
        net::FormPairs query{{"limit", "100"}, {"status", "active"}, {"expand[]", "data.items.data.price"}};
        if (!cursor.empty()) query.emplace_back("starting_after", cursor);
        auto reply = stripe_get(*client, "/v1/subscriptions", query, key, {kSubsPermission, false});
        if (!reply) return std::unexpected(reply.error());
        auto [subs, has_more] = read_stripe_subscription_page(*reply);
        bool go_on = has_more && !subs.empty() && !subs.back().id.empty();
        // Taken before the loop below moves the subscriptions out of the page.
        if (go_on) cursor = subs.back().id;
        for (auto& s : subs) out.push_back(std::move(s));
        if (!go_on) return out;
    }
}

}  // namespace

// Flattens a subscription's items into one record. Amounts add up as unit price times quantity:
// 1000 × 2 and 500 × 1 give 2500. Interval and product come from the first item that supplies a
// non-empty one.
StripeSubscription read_stripe_subscription(const base::Json& subscription) {
    StripeSubscription s;
    s.id = base::text_member(&subscription, "id").value_or("");
    s.currency = base::text_member(&subscription, "currency").value_or("");
    std::optional<std::int64_t> item_end;
    const base::Json* items = base::member_of(base::member_of(&subscription, "items"), "data");
    if (items && items->is_array())
        for (const auto& item : items->as_array()) {
            const base::Json* price = item.find("price");
            // An item without a price is passed over entirely, its period end included.
            if (!price) continue;
            // A missing quantity counts as one unit, while a missing unit price adds nothing.
            std::int64_t quantity = int_of(&item, "quantity", 1).value_or(1);
            std::int64_t unit = int_of(price, "unit_amount", 0).value_or(0);
            s.amount += unit * quantity;
            if (s.interval.empty())
                s.interval = base::text_member(base::member_of(price, "recurring"), "interval").value_or("");
            if (s.product.empty()) {
                // The price's nickname is preferred as a label; without one, the product member is
                // used if it is text.
                auto label = base::text_member(price, "nickname");
                if (!label) label = base::text_member(price, "product");
                s.product = label.value_or("");
            }
            // Keeps the earliest end among the items, so the next date is the first renewal to
            // fall due.
            if (auto end = int_of(&item, "current_period_end", INT64_MAX); end && (!item_end || *end < *item_end))
                item_end = end;
        }
    // The end may sit on the subscription or on its items. The subscription's own integer wins;
    // otherwise the earliest item end is used, and 0 means no date was found.
    const base::Json* own_end = subscription.find("current_period_end");
    if (own_end && own_end->is_integer())
        s.next_unix = int_of(&subscription, "current_period_end", INT64_MAX).value_or(0);
    else
        s.next_unix = item_end.value_or(0);
    const base::Json* pause = subscription.find("pause_collection");
    // A null pause_collection means collection is running, so the member's presence alone does not
    // make it paused.
    s.paused = pause && !pause->is_null();
    return s;
}

std::pair<std::vector<StripeSubscription>, bool> read_stripe_subscription_page(const base::Json& reply) {
    std::vector<StripeSubscription> subs;
    if (const base::Json* data = reply.find("data"); data && data->is_array())
        for (const auto& e : data->as_array()) subs.push_back(read_stripe_subscription(e));
    return {std::move(subs), base::true_member(&reply, "has_more")};
}

// Both days are included. A failed query gives 0, the same as a month without payments.
std::int64_t month_sum(const store::Db& db, const std::string& from, const std::string& to) {
    return store::query_scalar(db, kMonthSum, {from, to}, store::read_integer).value_or(0);
}

std::string_view month_sum_sql() { return kMonthSum; }

// The import writes 1.0 for yen charges, so that value is excluded as no real rate. The id settles
// ties between payments of the same day, the higher one winning.
std::optional<double> latest_fx_rate(const store::Db& db) {
    auto rate = store::query_scalar(db,
                                    "SELECT fx_rate FROM import_payment WHERE fx_rate IS NOT NULL AND fx_rate > 0 AND "
                                    "fx_rate != 1.0 ORDER BY txn_date DESC, id DESC LIMIT 1",
                                    {}, store::read_real);
    return rate ? std::optional<double>(*rate) : std::nullopt;
}

// Works out this month and the one before. January steps back to December of the previous year,
// and the comparison day is capped at the earlier month's length: 31 March 2025 compares with 28
// February. The initializer is positional, so its order must follow the struct's fields.
MonthDays month_days(int year, unsigned month, unsigned day) {
    int prev_year = month == 1 ? year - 1 : year;
    unsigned prev_month = month == 1 ? 12 : month - 1;
    unsigned prev_last = last_day_of(prev_year, prev_month);
    return MonthDays{month_text(year, month),
                     day_text(year, month, 1),
                     day_text(year, month, last_day_of(year, month)),
                     month_text(prev_year, prev_month),
                     day_text(prev_year, prev_month, 1),
                     day_text(prev_year, prev_month, prev_last),
                     day_text(prev_year, prev_month, std::min(day, prev_last))};
}

std::expected<base::Json, std::string> stripe_month_subscriptions(const store::AppState& state) {
    std::vector<StripeSubscription> subs;
    std::optional<std::string> subs_error;
    auto stored = read_service_key(kStripeKey);
    if (!stored) {
        subs_error = stored.error();
    } else if (!*stored) {
        subs_error = "Stripe の鍵がまだ入っていません（設定 › つなぐ）";
    } else if (auto fetched = fetch_subscriptions(**stored)) {
        subs = std::move(*fetched);
    } else {
        subs_error = fetched.error();
    }

    // The clock is read once, so the month's bounds and the test for renewals still to come use
    // the same moment.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(base::now().time_since_epoch()).count();
    std::time_t now_t = static_cast<std::time_t>(now);
    std::tm local{};
    localtime_r(&now_t, &local);
    const int year = local.tm_year + 1900;
    const auto month = static_cast<unsigned>(local.tm_mon + 1);
    auto start = local_midnight(year, month);
    if (!start) return std::unexpected(std::string("今月の月初が作れませんでした"));
    auto next = local_midnight(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1);
    // The start of next month is needed as the open upper bound for renewals and for month_end.
    if (!next) return std::unexpected(std::string("来月の月初が作れませんでした"));
    MonthDays days = month_days(year, month, static_cast<unsigned>(local.tm_mday));

    auto db = store::open_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    auto rate = latest_fx_rate(*db);
    std::int64_t paid = month_sum(*db, days.first_day, days.last_day);
    // The previous month up to the same day gives a like-for-like comparison with the running
    // month; the full total is read separately.
    std::int64_t same_day = month_sum(*db, days.prev_first_day, days.prev_same_day_end);
    std::int64_t prev_total = month_sum(*db, days.prev_first_day, days.prev_last_day);

    std::int64_t paused_count = 0, monthly = 0, due = 0;
    base::JsonArray rows;
    for (const auto& s : subs) {
        auto jpy = yen_of(s, rate);
        bool this_month = false;
        // A paused subscription is counted and still gets a row, but adds to neither sum and is
        // never marked for this month.
        if (s.paused) {
            ++paused_count;
        } else {
            // Only monthly plans enter this sum; a yearly plan renewing this month still enters
            // due below.
            if (s.interval == "month" && jpy) monthly += *jpy;
            // The window runs from now up to, but not including, next month. A renewal earlier in
            // the month is left to the stored payments. A missing date, stored as 0, lies before
            // the window, and an oversized one lies after it.
            this_month = s.next_unix >= now && s.next_unix < *next;
            if (this_month && jpy) due += *jpy;
        }
        rows.push_back(base::JsonObject{{"amount", s.amount},
                                        {"currency", s.currency},
                                        {"id", s.id},
                                        {"interval", s.interval},
                                        {"jpy", jpy ? base::Json(*jpy) : base::Json(nullptr)},
                                        {"next_unix", s.next_unix},
                                        {"paused", s.paused},
                                        {"product", s.product},
                                        {"this_month", this_month}});
    }
    base::JsonObject out;
    out["count"] = static_cast<std::int64_t>(subs.size());
    // The expected month is what has been paid plus what is still due: 120,000 paid and 30,000 due
    // give 150,000.
    out["mikomi_jpy"] = paid + due;
    out["month"] = days.month;
    // The last second of the month, inclusive, whereas the window test above uses the exclusive
    // bound.
    out["month_end"] = *next - 1;
    out["month_start"] = *start;
    out["paid_jpy"] = paid;
    out["paused_count"] = paused_count;
    out["rate"] = rate ? base::Json(*rate) : base::Json(nullptr);
    out["rows"] = std::move(rows);
    out["senmatsu_same_day_end"] = days.prev_same_day_end;
    out["senmatsu_same_day_jpy"] = same_day;
    out["senmatsu_total_jpy"] = prev_total;
    out["senmatsu_ym"] = days.prev_month;
    // Null means the subscriptions were read, which lets a caller tell an empty list from a failed
    // fetch.
    out["subs_error"] = subs_error ? base::Json(*subs_error) : base::Json(nullptr);
    out["tsuki_gokei_jpy"] = monthly;
    out["yotei_jpy"] = due;
    return base::Json(std::move(out));
}

std::expected<base::Json, std::string> stripe_subs_this_month(const store::AppState& state) {
    return stripe_month_subscriptions(state);
}

}  // namespace sales
