/*
 * Handles the stored UTAGE key from saving to display, and answers two questions about the
 * connection. Verification goes out to the service with the stored key and stops at the first
 * error. The status stays local: it reads the credential store and the database, and turns
 * failures of either into values in its answer.
 */
#include "sales/utage_key.hpp"

#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "net/service_origins.hpp"
#include "sales/status_counts.hpp"
#include "sales/utage_import.hpp"
#include "store/cred_store.hpp"
#include "store/query.hpp"

namespace sales {

namespace {

bool key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::expected<void, std::string> utage_save_key(UtageSaveKeyArgs args) {
    // The view points into args, which is held by value and so outlives both the checks and the
    // save.
    std::string_view key = base::trim_unicode(args.api_key);
    if (key.empty()) return std::unexpected(std::string("UTAGE の API キーが空です"));
    // Length is counted in bytes, so one full-width character counts as three. A text that is both
    // too short and wrongly spelled gets the length message.
    if (key.size() < 32 || key.size() > 256)
        return std::unexpected(std::string("UTAGE の API キーの形が違います（32〜256 文字の英数字）"));
    for (char c : key)
        if (!key_character(c)) return std::unexpected(std::string("UTAGE の API キーに使えない文字が入っています"));
    if (auto r = store::cred_set(kUtageKeyName, key); !r) return std::unexpected("鍵の保存に失敗：" + store::message(r.error()));
    return {};
}

std::expected<void, std::string> utage_delete_key() {
    if (auto r = store::cred_delete(kUtageKeyName); !r) return std::unexpected("鍵の削除に失敗：" + store::message(r.error()));
    return {};
}

std::optional<std::string> utage_key_status() {
    auto stored = read_service_key(kUtageKey);
    // An unreadable key and an absent one look the same here; utage_status tells them apart
    // through key_error.
    if (!stored || !*stored) return std::nullopt;
    const std::string& key = **stored;
    // Of a key this short, the last four characters would reveal more than half.
    if (key.size() < 8) return "••••";
    return "••••••••" + std::string(base::last_chars(key, 4));
}

std::expected<UtageCounts, std::string> utage_verify_with(const UtageTiming& timing) {
    auto key = stored_service_key(kUtageKey);
    if (!key) return std::unexpected(key.error());
    auto client = utage_http_client();
    if (!client) return std::unexpected(client.error());
    const std::string base = net::utage_base();
    UtageCounts counts;
    // One row per page is enough here, because the count comes from the total in the reply's meta
    // part. With the real timing the four requests take at least 3300 ms, as three gaps of 1100
    // lie between them.
    auto funnels = utage_request(*client, base + "/v1/funnels?per_page=1", *key, timing);
    if (!funnels) return std::unexpected(funnels.error());
    // This request asks for 100 rows because the fee types are read from the rows themselves.
    auto events = utage_request(*client, base + "/v1/events?per_page=100", *key, timing);
    if (!events) return std::unexpected(events.error());
    auto members = utage_request(*client, base + "/v1/members?per_page=1", *key, timing);
    if (!members) return std::unexpected(members.error());
    auto accounts = utage_request(*client, base + "/v1/accounts?per_page=1", *key, timing);
    if (!accounts) return std::unexpected(accounts.error());
    counts.funnels_count = utage_meta_total(*funnels);
    counts.events_count = utage_meta_total(*events);
    counts.members_count = utage_meta_total(*members);
    counts.accounts_count = utage_meta_total(*accounts);
    // The paid count comes from the rows of this one page, the event count above from the reported
    // total. A row whose fee_type is missing or not a string is passed over.
    if (const base::Json* data = events->find("data"); data && data->is_array())
        for (const auto& e : data->as_array()) {
            const base::Json* fee = e.find("fee_type");
            if (fee && fee->is_string() && fee->as_string() == "paid") ++counts.paid_events_count;
        }
    return counts;
}

std::expected<UtageCounts, std::string> utage_verify() { return utage_verify_with(real_utage_timing()); }

base::Json utage_status(const store::AppState& state) {
    auto stored = read_service_key(kUtageKey);
    // True only if the store could be read, holds a key and the key is not empty.
    bool has_key = stored && *stored && !(*stored)->empty();
    auto masked = utage_key_status();
    base::JsonObject out;
    out["has_key"] = has_key;
    out["key_error"] = stored ? base::Json(nullptr) : base::Json(stored.error());
    out["masked_key"] = masked ? base::Json(*masked) : base::Json(nullptr);
    // These zeros stand when the database does not open; a pair that cannot be counted falls back
    // to zeros without touching the other.
    std::int64_t rows = 0, sum = 0, customers = 0, uniq = 0;
    if (auto db = store::open_torvanel_db(state.db_path)) {
        // Yen totals add amount_jpy: amount is the payment's own currency.
        std::tie(rows, sum) = count_pair(*db, kUtagePaymentTotals).value_or(CountPair{});
        std::tie(customers, uniq) = count_pair(*db, kUtageCustomerCounts).value_or(CountPair{});
    }
    out["payment_rows_in_db"] = rows;
    out["payment_sum_in_db"] = sum;
    out["customer_rows_in_db"] = customers;
    out["customer_uniq_in_db"] = uniq;
    return base::Json(std::move(out));
}

}  // namespace sales
