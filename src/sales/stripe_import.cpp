/*
 * Pages through Stripe's charges for a period, then writes them to the local database and returns
 * a tally. The whole list is in memory before the database is opened, so a failed page or an
 * exceeded page cap leaves stored data untouched. Payments and customer links are written inside
 * one transaction, and one summary object is passed down and filled as rows are handled. A row
 * that cannot be written goes into that summary while the loop goes on; failing to begin, to end
 * the sample data or to commit fails the whole import.
 */
#include "sales/stripe_import.hpp"

#include <algorithm>
#include <set>

#include "base/text_readers.hpp"
#include "sales/optional_values.hpp"
#include "sales/period_bounds.hpp"
#include "sales/stripe_http.hpp"
#include "sample/own_data.hpp"
#include "store/schema_upgrades.hpp"

namespace sales {

namespace {

using store::SqlValue;

constexpr std::string_view kFindCharge = "SELECT 1 FROM import_payment WHERE source='stripe' AND COALESCE(txn_id,'')=?1";
// A null yen amount or rate keeps the stored one: a row holding 1500 yen, fetched again when no
// rate applies, still holds 1500. The currency is overwritten unconditionally.
constexpr std::string_view kRefreshCharge =
    "UPDATE import_payment SET currency   = ?2, amount_jpy = COALESCE(?3, amount_jpy), fx_rate    = COALESCE(?4, "
    "fx_rate) WHERE source='stripe' AND COALESCE(txn_id,'')=?1";
// A charge refunded in full after it was stored keeps its row (the history
// stays) but no longer counts as yen.
constexpr std::string_view kZeroRefunded =
    "UPDATE import_payment SET amount_jpy = 0 WHERE source='stripe' AND COALESCE(txn_id,'')=?1";
// The nine placeholders are bound by position from the value list in upsert_stripe_payment, so
// both must change together.
constexpr std::string_view kInsertCharge =
    "INSERT INTO import_payment (source, genre, imported_at, txn_id, txn_date, customer_ref, amount, product_ref, raw, "
    "currency, amount_jpy, fx_rate) VALUES ('stripe','money', datetime('now'), ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// Fills only customers whose outside id is empty, and only while no other customer holds this
// Stripe id, so an existing link is not overwritten. SQLite's LOWER folds ASCII letters only.
constexpr std::string_view kLinkCustomer =
    "UPDATE customer SET ext_source = 'stripe', ext_id = ?1 WHERE (ext_id IS NULL OR ext_id = '') AND email IS NOT "
    "NULL AND LOWER(TRIM(email)) = LOWER(TRIM(?2)) AND NOT EXISTS (SELECT 1 FROM customer x WHERE "
    "x.ext_source='stripe' AND x.ext_id = ?1)";


// Whether a row comes back, on a statement prepared once.
std::expected<bool, std::string> exists(store::Stmt& stmt, const std::string& id) {
    // SQLite refuses to bind values on a statement that has been stepped and not reset.
    sqlite3_reset(stmt.get());
    if (auto b = stmt.bind_all({id}); !b) return std::unexpected(b.error().detail);
    int rc = sqlite3_step(stmt.get());
    // The engine's message belongs to the connection and can be replaced by a later call, so it is
    // copied before the reset.
    std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? "" : store::engine_error_text(sqlite3_db_handle(stmt.get()));
    sqlite3_reset(stmt.get());
    if (!error.empty()) return std::unexpected(error);
    return rc == SQLITE_ROW;
}

// Takes the result of the prepare itself, so a statement that failed to prepare becomes an
// ordinary error for each row that needs it. On success it returns the number of rows the
// statement changed.
std::expected<std::int64_t, std::string> run(const store::Db& db, std::expected<store::Stmt, store::Error>& stmt,
                                             const std::vector<SqlValue>& values) {
    if (!stmt) return std::unexpected(stmt.error().detail);
    if (auto r = stmt->execute(values); !r) return std::unexpected(r.error().detail);
    return sqlite3_changes64(db.get());
}

// The sample keeps the first five inserted charges. Currency totals stay in first-seen order and
// in each currency's own minor units: 500 jpy, 1200 usd and 300 jpy give jpy 800, usd 1200.
void note_new_row(StripeImportSummary& summary, const StripeCharge& c) {
    ++summary.inserted;
    if (summary.sample.size() < 5)
        summary.sample.push_back(base::JsonObject{{"amount", c.net},
                                                  {"currency", c.currency},
                                                  {"date", c.date},
                                                  {"email", c.email ? base::Json(*c.email) : base::Json(nullptr)},
                                                  {"txn_id", c.id}});
    auto entry = std::find_if(summary.currencies.begin(), summary.currencies.end(),
                              [&](const auto& p) { return p.first == c.currency; });
    if (entry == summary.currencies.end())
        summary.currencies.emplace_back(c.currency, c.net);
    else
        entry->second += c.net;
}

// The whole period's charges, or the first failure's text.
std::expected<std::vector<StripeCharge>, std::string> fetch_charges(const std::string& key, const PeriodBounds& period) {
    auto client = stripe_http_client(std::chrono::seconds(60));
    if (!client) return std::unexpected(client.error());
    std::vector<StripeCharge> charges;
    std::string cursor;
    for (std::int64_t page = 1;; ++page) {
        // Tested before the request: 500 pages of 100 allow 50,000 charges, and needing page 501
        // fails the import instead of returning a partial list.
        if (page > kStripeChargePageCap)
            return std::unexpected(std::string("ページが 500 を超えました。期間を狭めて取り直してください。"));
        net::FormPairs query{{"limit", "100"},
                               {"created[gte]", std::to_string(period.start)},
                               {"created[lte]", std::to_string(period.end)},
                               {"expand[]", "data.customer"},
                               {"expand[]", "data.balance_transaction"}};
        if (!cursor.empty()) query.emplace_back("starting_after", cursor);
        auto reply = stripe_get(*client, "/v1/charges", query, key, {kStripeChargesPermission, false});
        if (!reply) return std::unexpected(reply.error());
        auto [page_charges, has_more] = read_stripe_charge_page(*reply);
        // Going on needs a last id to serve as the next cursor. With an empty one, the next query
        // would omit starting_after and read the first page again.
        bool go_on = has_more && !page_charges.empty() && !page_charges.back().id.empty();
        // Copied before the move below, which leaves the page's ids unspecified.
        if (go_on) cursor = page_charges.back().id;
        std::move(page_charges.begin(), page_charges.end(), std::back_inserter(charges));
        if (!go_on) return charges;
    }
}

}  // namespace

std::expected<void, std::string> upsert_stripe_payment(const store::Db& db, const std::vector<StripeCharge>& charges,
                                                       StripeImportSummary& summary,
                                                       const std::optional<FxRate>& rate) {
    auto tx = store::Transaction::begin(db, store::TxMode::Deferred);
    if (!tx) return std::unexpected("トランザクション開始失敗：" + tx.error().detail);
    // Runs inside the transaction and before any payment is written; its result is handed to
    // finish_own_write at the end.
    auto sample_end = sample::end_sample_for_own_rows(db);
    if (!sample_end) return std::unexpected("サンプルデータを消せません：" + sample_end.error());
    // A zero or negative rate is treated as no rate, so foreign charges are stored without yen
    // instead of with a worthless figure.
    const bool rate_counts = rate && rate->yen_per_unit > 0;
    {
        // Prepared once for all charges, in an inner block that ends before the customers are
        // linked and the transaction is finished.
        auto find = store::Stmt::prepare(db, kFindCharge);
        auto refresh = store::Stmt::prepare(db, kRefreshCharge);
        auto zero = store::Stmt::prepare(db, kZeroRefunded);
        auto insert = store::Stmt::prepare(db, kInsertCharge);
        for (const auto& c : charges) {
            if (c.status != "succeeded") continue;
            // A lookup error counts as not stored: a charge with a positive net then goes to the
            // insert, whose own outcome is what gets recorded.
            std::expected<bool, std::string> stored =
                find ? exists(*find, c.id) : std::expected<bool, std::string>(std::unexpected(find.error().detail));
            // Nothing is left to book, so no new row is made; a row already stored has its yen set
            // to 0. The counter rises in both cases.
            if (c.net <= 0) {
                ++summary.refunds_netted;
                if (stored && *stored) (void)run(db, zero, {c.id});
                continue;
            }
            std::optional<std::int64_t> yen;
            std::optional<double> fx;
            // Yen has no smaller unit, so the net is already the yen amount. The rate 1.0 marks
            // such rows, and latest_fx_rate skips that value when it looks for a real exchange
            // rate.
            if (c.currency == "jpy") {
                yen = c.net;
                fx = 1.0;
            } else if (rate_counts && c.currency == rate->currency) {
                // The rate was measured on this currency only; a charge in
                // any other one waits without a yen amount.
                yen = yen_from_minor(c.net, c.currency, rate->yen_per_unit);
                fx = rate->yen_per_unit;
            }
            std::expected<std::int64_t, std::string> written;
            if (stored && *stored) {
                // Only currency, yen and rate are refreshed. The charge counts as existing even
                // when the new values equal the old.
                written = run(db, refresh, {c.id, c.currency, value_or_null(yen), value_or_null(fx)});
                if (written) ++summary.skipped_existing;
            } else {
                written = run(db, insert, {c.id, c.date, value_or_null(c.email), c.net, value_or_null(c.description), c.raw, c.currency,
                                           value_or_null(yen), value_or_null(fx)});
                // An insert that succeeds without changing a row counts as existing, so inserted
                // and the sample cover only rows really added.
                if (written && *written > 0) note_new_row(summary, c);
                else if (written) ++summary.skipped_existing;
            }
            if (!written) {
                ++summary.skipped_error;
                summary.errors.push_back(c.id + "：" + written.error());
            }
        }
    }
    // Linking shares the transaction with the payments, and reports nothing back.
    link_stripe_customer(db, charges);
    auto done = sample::finish_own_write(db, *tx, *sample_end);
    if (!done) return std::unexpected("コミット失敗：" + done.error().detail);
    summary.demo_data_removed = *done;
    return {};
}

// Looks at charges of every status, refunded and failed ones included, since any of them can tie a
// Stripe customer id to an e-mail.
void link_stripe_customer(const store::Db& db, const std::vector<StripeCharge>& charges) {
    auto stmt = store::Stmt::prepare(db, kLinkCustomer);
    if (!stmt) return;
    std::set<std::pair<std::string, std::string>> done;
    for (const auto& c : charges) {
        if (!c.customer_id || !c.email) continue;
        std::string id(base::trim_unicode(*c.customer_id));
        std::string email(base::trim_unicode(*c.email));
        if (id.empty() || email.empty()) continue;
        std::string lower = email;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (!done.emplace(id, lower).second) continue;
        (void)stmt->execute({id, *c.email});
    }
}

std::expected<StripeImportSummary, std::string> run_stripe_import(const store::AppState& state,
                                                                  std::string_view from_ymd, std::string_view to_ymd) {
    auto key = stored_service_key(kStripeKey);
    if (!key) return std::unexpected(key.error());
    auto period = check_period(from_ymd, to_ymd);
    if (!period) return std::unexpected(period.error());
    auto charges = fetch_charges(*key, *period);
    if (!charges) return std::unexpected(charges.error());
    // Opened only after the fetch has succeeded, so no database handle is held while waiting on
    // the network.
    auto db = store::open_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    // These three steps must precede the upsert, whose statements name the currency, yen and
    // outside-id columns.
    if (auto r = store::run_script(*db, store::kPaymentUniqueKeysScript); !r) return std::unexpected(r.error().detail);
    if (auto r = store::apply_customer_external_id(*db); !r) return std::unexpected(r.error().detail);
    if (auto r = store::apply_payment_currency(*db); !r) return std::unexpected(r.error().detail);
    StripeImportSummary summary;
    summary.period_from = std::string(from_ymd);
    summary.period_to = std::string(to_ymd);
    // Counts every fetched charge, including those not succeeded, which the upsert skips without a
    // counter. The other counters can therefore add up to less than this.
    summary.found = static_cast<std::int64_t>(charges->size());
    if (auto w = upsert_stripe_payment(*db, *charges, summary, batch_fx_rate(*charges)); !w)
        return std::unexpected(w.error());
    return summary;
}

std::expected<StripeImportSummary, std::string> stripe_fetch(const store::AppState& state, StripeFetchArgs args) {
    return run_stripe_import(state, args.from_ymd, args.to_ymd);
}

}  // namespace sales
