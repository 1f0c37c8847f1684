/*
 * Keeps the Stripe secret key in the credential store and reports on it: saving, deleting, masking
 * for display, and a live check against Stripe. Saving tests only the key's form; whether Stripe
 * accepts it is learned from stripe_verify. The status combines the key's state with totals read
 * from stored payments, and swallows database failures so that it can be shown regardless.
 */
#include "sales/stripe_key.hpp"

#include <array>

#include "base/json_members.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "sales/status_counts.hpp"
#include "sales/stripe_http.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/query.hpp"

namespace sales {

namespace {

// Used both to accept a key and to word the rejection message, so a prefix added here reaches
// both; the array size must grow with it.
constexpr std::array<std::string_view, 4> kKeyPrefixes{"sk_live_", "sk_test_", "rk_live_", "rk_test_"};

std::string key_form_text() {
    std::string out = "Stripe の秘密鍵の形が違います（";
    for (std::size_t i = 0; i < kKeyPrefixes.size(); ++i) out += (i ? " / " : "") + std::string(kKeyPrefixes[i]);
    return out + " で始まる文字列です）";
}

// Turns an empty text into none, so that a blank name lets the caller try its next source.
std::optional<std::string> non_empty(const base::Json* object, std::string_view key) {
    auto v = base::text_member(object, key);
    return v && !v->empty() ? v : std::nullopt;
}

// The charges still without a yen amount, by currency; none when the query
// fails, as the status never fails.
StripeNotInYen not_in_yen(const store::Db& db) {
    using CurrencySum = std::pair<std::string, std::int64_t>;
    StripeNotInYen out;
    auto stmt = store::Stmt::prepare(db, kStripeNotInYen);
    if (!stmt) return out;
    std::int64_t count = 0;
    // The reader adds to count as it goes, while the result is filled only after every row has
    // been read. A failing row thus leaves count and amounts both empty, never half filled. Two
    // usd charges summing to 3000 and one eur charge of 500 give count 3 with two amounts.
    auto sums = store::query_all<CurrencySum>(*stmt, [&](store::Row row) -> store::RowRead<CurrencySum> {
        auto currency = store::read_text(row, 0);
        if (!currency) return std::unexpected(currency.error());
        auto n = store::read_integer(row, 1);
        if (!n) return std::unexpected(n.error());
        auto sum = store::read_integer(row, 2);
        if (!sum) return std::unexpected(sum.error());
        count += *n;
        return CurrencySum{std::move(*currency), *sum};
    });
    if (!sums) return out;
    out.count = count;
    out.amounts = std::move(*sums);
    return out;
}

}  // namespace

std::expected<void, std::string> stripe_save_key(StripeSaveKeyArgs args) {
    // A view into args.secret_key, valid because args lives until the function returns.
    std::string_view key = base::trim_unicode(args.secret_key);
    if (key.empty()) return std::unexpected(std::string("Stripe の秘密鍵が空です"));
    bool known = false;
    for (auto prefix : kKeyPrefixes) known = known || key.starts_with(prefix);
    if (!known) return std::unexpected(key_form_text());
    if (auto r = store::cred_set(kStripeKeyName, key); !r) return std::unexpected("鍵の保存に失敗：" + store::message(r.error()));
    return {};
}

std::expected<void, std::string> stripe_delete_key() {
    if (auto r = store::cred_delete(kStripeKeyName); !r) return std::unexpected("鍵の削除に失敗：" + store::message(r.error()));
    return {};
}

std::optional<std::string> stripe_key_status() {
    auto stored = read_service_key(kStripeKey);
    // The outer test is a failed read, the inner one no stored key. Both give none here;
    // stripe_status tells them apart through key_error.
    if (!stored || !*stored) return std::nullopt;
    const std::string& key = **stored;
    // Counted and cut in characters, as the mask shows characters.
    if (base::char_count(key) < 12) return "••••";
    // A key starting sk_test_ and ending in 1234 shows as sk_••••••••1234. The fixed run of
    // bullets hides the key's length, and cutting at the first underscore leaves out the live or
    // test part.
    auto underscore = key.find('_');
    std::string head = underscore != std::string::npos ? key.substr(0, underscore + 1) : std::string(base::first_chars(key, 3));
    return head + "••••••••" + std::string(base::last_chars(key, 4));
}

StripeStatus stripe_status(const store::AppState& state) {
    auto stored = read_service_key(kStripeKey);
    StripeStatus out;
    out.has_key = stored && *stored && !(*stored)->empty();
    if (!stored) out.key_error = stored.error();
    out.masked_key = stripe_key_status();
    auto db = store::open_torvanel_db(state.db_path);
    // The key fields are already filled by now, so they reach the caller with zero rows even when
    // the database does not open.
    if (!db) return out;
    // The yen total adds amount_jpy: amount is in each charge's own minor
    // units, and cents are not yen.
    if (auto totals = count_pair(*db, kStripeTotals)) std::tie(out.rows_in_db, out.sum_in_db) = *totals;
    out.not_in_yen = not_in_yen(*db);
    return out;
}

// Accepts two reply shapes. A list, which stripe_verify gets, has no account details, so currency
// and mode come from its first charge and id stays empty. An empty list leaves livemode false,
// which then says nothing about the key. Any other reply is read as an account object.
StripeAccount read_stripe_account(const base::Json& reply) {
    StripeAccount account;
    if (base::text_member(&reply, "object") == std::optional<std::string>("list")) {
        const base::Json* data = reply.find("data");
        if (data && data->is_array() && !data->as_array().empty()) {
            const base::Json& first = data->as_array().front();
            account.default_currency = base::text_member(&first, "currency");
            account.livemode = base::true_member(&first, "livemode");
        }
        return account;
    }
    account.id = base::text_member(&reply, "id").value_or("");
    account.email = base::text_member(&reply, "email");
    account.country = base::text_member(&reply, "country");
    account.default_currency = base::text_member(&reply, "default_currency");
    account.livemode = base::true_member(&reply, "livemode");
    // The business profile's name comes first; the dashboard's display name is used only when that
    // is missing or blank.
    account.display_name = non_empty(reply.find("business_profile"), "name");
    if (!account.display_name) {
        const base::Json* settings = reply.find("settings");
        account.display_name = non_empty(settings ? settings->find("dashboard") : nullptr, "display_name");
    }
    return account;
}

std::expected<StripeAccount, std::string> stripe_verify() {
    auto key = stored_service_key(kStripeKey);
    if (!key) return std::unexpected(key.error());
    auto client = stripe_http_client(std::chrono::seconds(30));
    if (!client) return std::unexpected(client.error());
    // Asks for a single charge, since the point is whether the key can read charges, the same
    // permission the import needs.
    auto reply = stripe_get(*client, "/v1/charges", {{"limit", "1"}}, *key, {kStripeChargesPermission, true});
    if (!reply) return std::unexpected(reply.error());
    return read_stripe_account(*reply);
}

}  // namespace sales
