/*
 * Stores the accounting link's client keys and tokens and works out the link's status from them
 * and the sync log. Questions about the keys go through small helpers over a snapshot, so answers
 * taken from the same snapshot agree with each other. A token's lifetime becomes an absolute
 * expiry when it is stored, kept as decimal text in the form parse_expiry_integer accepts.
 */
#include "mflink/link_keys.hpp"

#include <chrono>
#include <limits>
#include <vector>

#include "base/clock.hpp"
#include "store/cred_store.hpp"
#include "store/query.hpp"
#include "store/schema_core.hpp"
#include "base/text_readers.hpp"

namespace money {

namespace {

// The store as one reading found it; a failure to read it answers every key
// with that failure.
using Snapshot = store::CredResult<store::CredSnapshot>;

// Keeps three outcomes apart: an error, no stored value, and a value. The helpers below depend on
// the difference between the first two.
store::CredResult<std::optional<std::string>> value_in(const Snapshot& snapshot, std::string_view key) {
    if (!snapshot) return std::unexpected(snapshot.error());
    return snapshot->get(key);
}

// True only for a value that is stored and could be read.
bool stored_and_readable(const Snapshot& snapshot, std::string_view key) {
    auto value = value_in(snapshot, key);
    return value && value->has_value();
}

// Only a decryption failure counts; a key that is not stored, or a store that failed in another
// way, gives false.
bool fails_to_decrypt(const Snapshot& snapshot, std::string_view key) {
    auto value = value_in(snapshot, key);
    return !value && value.error().kind == store::Error::Kind::Crypto;
}

bool has_client_keys(const Snapshot& snapshot) {
    return stored_and_readable(snapshot, kClientIdKey) && stored_and_readable(snapshot, kClientSecretKey);
}

bool keys_unreadable(const Snapshot& snapshot) {
    for (auto key : {kRefreshTokenKey, kClientIdKey, kClientSecretKey})
        if (fails_to_decrypt(snapshot, key)) return true;
    return false;
}

// Column 0 of the first row as optional text; no row or any failure is none.
std::optional<std::string> first_text(const store::Db& db, std::string_view sql,
                                      const std::vector<store::SqlValue>& params = {}) {
    return store::query_scalar(db, sql, params, store::read_opt_text).value_or(std::nullopt);
}

}  // namespace

std::expected<void, std::string> mf_save_credentials(MfSaveCredentialsArgs args) {
    auto saved = save_mf_client_keys(args.client_id, args.client_secret);
    if (!saved) return std::unexpected(message(saved.error()));
    return {};
}

MfResult<void> save_mf_client_keys(std::string_view client_id, std::string_view client_secret) {
    auto id = base::trim_unicode(client_id);
    auto secret = base::trim_unicode(client_secret);
    if (id.empty() || secret.empty()) return std::unexpected(LinkError::other("鍵が空です"));
    // Real client keys are a few dozen characters; anything this long is a
    // paste gone wrong and would only bloat the credential file.
    if (id.size() > kMaxKeyBytes || secret.size() > kMaxKeyBytes)
        return std::unexpected(LinkError::other("鍵が長すぎます（4KB まで）"));
    const store::CredValue keys[] = {{kClientIdKey, id}, {kClientSecretKey, secret}};
    return store::cred_set_many(keys);
}

bool has_mf_client_keys() { return has_client_keys(store::read_cred_snapshot()); }

bool mf_keys_unreadable() { return keys_unreadable(store::read_cred_snapshot()); }

// With now 1000 and expires_in 3600 the result is 4540. At 60 or less, negative values included,
// it is now itself, so the token counts as expired at once.
std::uint64_t token_expiry(std::uint64_t now_seconds, std::int64_t expires_in) {
    // The comparison comes before the cast, so a negative lifetime cannot turn into a huge
    // unsigned one.
    std::uint64_t lifetime = expires_in > 60 ? static_cast<std::uint64_t>(expires_in) - 60 : 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // Compares with the room left instead of adding first, because the sum would wrap round to a
    // moment long past.
    return lifetime > max - now_seconds ? max : now_seconds + lifetime;
}

std::uint64_t unix_seconds_now() {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(base::now().time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

MfResult<void> store_mf_tokens(const money::TokenResponse& reply) {
    // One write for all three, so no reader meets a new access token with
    // the old expiry.
    std::string expiry = std::to_string(token_expiry(unix_seconds_now(), reply.expires_in));
    std::vector<store::CredValue> values{{kAccessTokenKey, reply.access_token}};
    // Without a new refresh token the key is left out and not sent as an empty text, which would
    // count as stored and make mf_status say connected.
    if (reply.refresh_token) values.push_back({kRefreshTokenKey, *reply.refresh_token});
    values.push_back({kAccessExpiresAtKey, expiry});
    return store::cred_set_many(values);
}

std::optional<std::uint64_t> parse_expiry_integer(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Catches an empty text and a lone "+" alike.
    if (digits.empty()) return std::nullopt;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product could wrap. For 18446744073709551615 the last
        // step has value 1844674407370955161 and digit 5, and the limit is that same value, so it
        // passes; with a last digit of 6 the limit is one lower and the answer is none.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

MfSyncStatus load_mf_sync_status(const store::Db& db) {
    MfSyncStatus out;
    out.last_sync_at = first_text(db, "SELECT ran_at FROM mf_sync_log WHERE ok=1 ORDER BY id DESC LIMIT 1");
    auto last_run = first_text(db, "SELECT ran_at FROM mf_sync_log ORDER BY id DESC LIMIT 1");
    // Looks only at rows bearing the newest row's time, so an older failure disappears once a
    // later run has succeeded. The NULL test is needed because in SQL NULL <> 'x' is not true, and
    // a failure without a target would be lost.
    if (last_run)
        out.last_sync_error =
            first_text(db,
                       "SELECT error FROM mf_sync_log WHERE ran_at = ?1 AND ok = 0 "
                       "AND (target IS NULL OR target <> 'transition_pl_prev') ORDER BY id DESC LIMIT 1",
                       {*last_run});
    return out;
}

money::MfStatus mf_status(const store::AppState& state) {
    money::MfStatus status;
    // Every key from one reading of the file.
    const auto snapshot = store::read_cred_snapshot();
    status.has_credentials = has_client_keys(snapshot);
    status.connected = stored_and_readable(snapshot, kRefreshTokenKey);
    // A database that does not open only skips the log fields; the key answers above still stand.
    if (auto db = store::open_db(state.db_path)) {
        // Failures of the scripts show only as missing log rows.
        (void)store::apply_core_schema(*db);
        (void)store::apply_sync_log(*db);
        (void)store::apply_triage(*db);
        auto sync = load_mf_sync_status(*db);
        status.last_sync_at = std::move(sync.last_sync_at);
        status.last_sync_error = std::move(sync.last_sync_error);
    }
    status.redirect_uri = std::string(kRedirectUri);
    // With a client secret that fails to decrypt, has_credentials is false and this is true, which
    // tells unreadable keys from keys never entered.
    status.key_unreadable = keys_unreadable(snapshot);
    return status;
}

}  // namespace money
