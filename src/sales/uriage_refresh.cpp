/*
 * Imports UTAGE and then Stripe sales for the span from the first of the current local month to
 * today, and afterwards reads the daily sales, so that read comes after both runs have finished.
 * Each source adds one entry to the results whether it ran, failed or had no key. Only an error
 * from the daily read fails the whole answer.
 */
#include "sales/uriage_refresh.hpp"

#include "base/clock.hpp"
#include "money/daily_sales.hpp"
#include "sales/stripe_http.hpp"
#include "sales/stripe_import.hpp"
#include "sales/utage_import.hpp"

namespace sales {

namespace {

// Only a key known to be absent is passed over: a stored one that does not
// read goes on to the import, which says so.
bool key_absent(const ServiceKey& key) {
    // Two layers are told apart here: the outer one fails when the store cannot be read, the inner
    // one is empty when no key is stored. Only the second counts as absent.
    auto stored = read_service_key(key);
    return stored && !*stored;
}

base::Json entry(std::string_view source, std::uint64_t found, std::uint64_t inserted) {
    return base::JsonObject{{"found", found}, {"inserted", inserted}, {"ok", true}, {"source", std::string(source)}};
}

base::Json failed(std::string_view source, std::string error) {
    return base::JsonObject{{"error", std::move(error)}, {"ok", false}, {"source", std::string(source)}};
}

}  // namespace

std::expected<base::Json, std::string> refresh_month_sales(const store::AppState& state, const UtageTiming& timing) {
    const std::string today = base::today_local();
    // The first seven characters are the year and month, so "2025-03-14" gives "2025-03-01".
    const std::string from = today.substr(0, 7) + "-01";
    base::JsonArray results;
    if (key_absent(kUtageKey)) {
        results.push_back(failed("UTAGE", "鍵が入っていません"));
    } else if (auto utage = run_utage_import(state, from, today, timing)) {
        results.push_back(entry("UTAGE", utage->payments_found, utage->payments_inserted));
    } else {
        results.push_back(failed("UTAGE", utage.error()));
    }
    if (key_absent(kStripeKey)) {
        results.push_back(failed("Stripe", "鍵が入っていません"));
    } else if (auto stripe = run_stripe_import(state, from, today)) {
        results.push_back(entry("Stripe", static_cast<std::uint64_t>(stripe->found),
                                static_cast<std::uint64_t>(stripe->inserted)));
    } else {
        results.push_back(failed("Stripe", stripe.error()));
    }
    auto daily = money::uriage_daily(state, money::UriageDailyArgs{});
    // An error here also drops the import entries gathered above.
    if (!daily) return std::unexpected(daily.error());
    return base::Json(base::JsonObject{
        {"daily", std::move(*daily)}, {"from", from}, {"results", std::move(results)}, {"to", today}});
}

std::expected<base::Json, std::string> uriage_refresh(const store::AppState& state) {
    return refresh_month_sales(state, real_utage_timing());
}

}  // namespace sales
