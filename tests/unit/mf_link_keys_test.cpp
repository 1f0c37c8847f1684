/*
 * Exercises the stored side of the accounting link: saving client keys, storing tokens with an
 * expiry, and building the status from the credential file and the fetch log. The tests go through
 * the real store on files in a temporary folder and mostly compare exact values, error texts and
 * JSON. The fixture points the store at that folder and stops the clock before a test, then undoes
 * both, because these settings live outside the fixture object. Entries written under one USER
 * value cannot be decrypted under another, and several tests swap USER to get stored but
 * unreadable keys.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "mflink/link_keys.hpp"
#include "base/json.hpp"
#include "mflink/mf_records.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;
using store::cred_get;
using store::cred_set;

namespace {

using test_support::EnvVar;
using test_support::slurp;

// Compared as a whole, prefix included, so a change of wording in the program has to be made here
// too.
constexpr const char* kEmptyKey = "その他: 鍵が空です";
constexpr std::int64_t kT = 1797345000;  // 2026-12-15 14:30:00 UTC

// Members are built in the order they are declared, so USER is set and the folder exists before a
// test touches the store. SetUp creates neither conf nor data, which lets tests treat a missing
// credential file as proof that nothing was written.
class MfLinkKeys : public ::testing::Test {
protected:
    void SetUp() override {
        cred_file_ = root_ / "conf" / "credentials.json";
        store::init_cred_path(cred_file_);
        state_.db_path = (root_ / "data" / "torvanel.db").string();
        base::fix_now_for_tests(base::Clock::from_time_t(kT));
    }
    // The fixed clock and the credential path would otherwise outlive the test and leak into the
    // next one in the same process. A test may already have cleared the path itself, so clearing
    // has to work twice.
    void TearDown() override {
        base::fix_now_for_tests(std::nullopt);
        store::clear_cred_path();
    }
    // Tells a failed read from an absent key: a failure marks the test as failed, while an absent
    // key quietly gives nullopt. The error is touched only when the check fails, since gtest
    // evaluates the streamed text in that branch alone.
    std::optional<std::string> stored(std::string_view key) {
        auto v = cred_get(key);
        EXPECT_TRUE(v.has_value()) << message(v.error());
        return v ? *v : std::nullopt;
    }
    // ASSERT returns from this helper only, so after a failed write the calling test still runs
    // on, already marked as failed.
    void put(std::string_view key, std::string_view value) {
        auto r = cred_set(key, value);
        ASSERT_TRUE(r.has_value()) << message(r.error());
    }
    // Writes raw bytes past the store, which is how the tests get a file that does not parse. The
    // folder comes first because ofstream does not create one, and the temporary stream closes at
    // the end of the statement, so the text is on disk before the next call.
    void spit_cred_file(const std::string& text) {
        fs::create_directories(cred_file_.parent_path());
        std::ofstream(cred_file_, std::ios::binary) << text;
    }
    // Log rows (ran_at, ok, error); a null ran_at stores a blob, not a text.
    void add_log_rows(const std::vector<std::tuple<std::optional<std::string>, int, std::optional<std::string>>>& rows) {
        auto db = store::open_db(state_.db_path);
        ASSERT_TRUE(db) << message(db.error());
        ASSERT_TRUE(store::apply_sync_log(*db));
        // Rows go in one by one in the given order, and the log tests rely on that order when two
        // rows share a time or the times run backwards.
        for (const auto& [ran_at, ok, error] : rows) {
            store::SqlValue err = error ? store::SqlValue(*error) : store::SqlValue(nullptr);
            // The blob is written into the SQL itself, so the second statement has one parameter
            // fewer and ok moves from ?2 to ?1.
            auto r = ran_at ? store::execute_with_params(
                                  *db, "INSERT INTO mf_sync_log (ran_at, ok, error) VALUES (?1, ?2, ?3)",
                                  {*ran_at, std::int64_t{ok}, err})
                            : store::execute_with_params(
                                  *db, "INSERT INTO mf_sync_log (ran_at, ok, error) VALUES (X'35', ?1, ?2)",
                                  {std::int64_t{ok}, err});
            ASSERT_TRUE(r) << message(r.error());
        }
    }
    // Goes through the JSON writer so that field order and the writing of nulls are checked along
    // with the values.
    std::string status_json() { return base::write_json(base::to_json(money::mf_status(state_))); }

    EnvVar user_{"USER", "mf-tester"};
    test_support::TempFolder dir_{"mf_link_keys_test"};
    // Initialised from dir_, so it must stay declared after it.
    fs::path root_ = dir_.path();
    fs::path cred_file_;
    store::AppState state_;
};

// ---- client keys --------------------------------------------------------------

TEST_F(MfLinkKeys, SavedKeysAreTrimmedOfUnicodeWhiteSpace) {
    struct Case {
        const char* id;
        const char* secret;
        const char* stored_id;
        const char* stored_secret;
    };
    // The no-break space U+00A0, the ideographic space U+3000 and the line separator U+2028 are
    // outside ASCII, so a trim that knew only blanks, tabs and line ends would leave them in the
    // stored key.
    const Case cases[] = {
        {"abc", "xyz", "abc", "xyz"},
        {"  abc  ", "\txyz\t", "abc", "xyz"},
        {"abc\r\n", "\nxyz\r\n", "abc", "xyz"},
        {"\u3000abc\u3000", "\u00a0xyz\u2028", "abc", "xyz"},
        {" a b ", "x\u3000y", "a b", "x\u3000y"},  // inner blanks stay
        {"鍵ＩＤ", " 秘密 ", "鍵ＩＤ", "秘密"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = money::mf_save_credentials({c.id, c.secret});
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(stored(money::kClientIdKey), std::optional<std::string>(c.stored_id));
        EXPECT_EQ(stored(money::kClientSecretKey), std::optional<std::string>(c.stored_secret));
        EXPECT_TRUE(money::has_mf_client_keys());
    }
    // The file holds ciphertext only. The plain secret is looked for as a
    // whole quoted value: bare "xyz" can turn up by chance in the encoded
    // ciphertext, whose alphabet has no quote.
    auto text = slurp(cred_file_);
    // Entry names stay readable in the file. 秘密 is the secret of the last case, so it is the one
    // stored at this point.
    EXPECT_NE(text.find("mf_client_secret"), std::string::npos);
    EXPECT_EQ(text.find("秘密"), std::string::npos);
    EXPECT_EQ(text.find("\"xyz\""), std::string::npos);
}

TEST_F(MfLinkKeys, OverLongKeysAreRefusedAndNothingIsWritten) {
    const std::string at_limit(money::kMaxKeyBytes, 'k');
    const std::string too_long(money::kMaxKeyBytes + 1, 'k');
    // Each pair has one acceptable half, so the missing file shows that a good id is not written
    // ahead of a refused secret.
    for (const auto& [id, secret] : {std::pair{too_long, std::string("secret")}, std::pair{std::string("id"), too_long}}) {
        auto r = money::mf_save_credentials({id, secret});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "その他: 鍵が長すぎます（4KB まで）");
        EXPECT_FALSE(fs::exists(cred_file_));
    }
    // Trimmed first: white space around a key of the limit does not count.
    ASSERT_TRUE(money::mf_save_credentials({" " + at_limit + " ", at_limit}));
    EXPECT_EQ(stored(money::kClientIdKey), at_limit);
}

TEST_F(MfLinkKeys, BlankKeysAreRefusedAndNothingIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "secret"}, {"id", ""}, {" \t\r\n", "secret"}, {"id", "\u3000\u3000"}, {"\u2003", "\u00a0"},
    };
    for (const auto& [id, secret] : cases) {
        auto r = money::mf_save_credentials({id, secret});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), kEmptyKey);
        EXPECT_FALSE(fs::exists(cred_file_));
    }
    // Keys saved before stay as they were.
    ASSERT_TRUE(money::mf_save_credentials({"old-id", "old-secret"}));
    // The new id would be acceptable by itself. An unchanged file, byte for byte, shows that both
    // halves are checked before either is stored.
    auto before = slurp(cred_file_);
    EXPECT_EQ(money::mf_save_credentials({"new-id", " "}).error(), kEmptyKey);
    EXPECT_EQ(slurp(cred_file_), before);
    EXPECT_EQ(stored(money::kClientIdKey), "old-id");
}

TEST_F(MfLinkKeys, StoreFailuresKeepTheirKindText) {
    spit_cred_file("{ not json");
    auto r = money::mf_save_credentials({"id", "secret"});
    ASSERT_FALSE(r.has_value());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
    // follows the path is the parser's own detail and is left open.
    EXPECT_EQ(r.error().rfind("鍵ファイルエラー: parse " + cred_file_.string() + ": ", 0), 0u) << r.error();
    // A file that does not parse must survive the failed save, since writing a fresh one would
    // lose whatever it held.
    EXPECT_EQ(slurp(cred_file_), "{ not json");

    store::clear_cred_path();
    EXPECT_EQ(money::mf_save_credentials({"id", "secret"}).error(),
              "鍵ファイルエラー: cred path が未初期化（init_cred_path 未呼び出し）");
}

TEST_F(MfLinkKeys, ClientKeysArePresentOnlyWhenBothRead) {
    EXPECT_FALSE(money::has_mf_client_keys());  // no file
    put(money::kClientIdKey, "id");
    EXPECT_FALSE(money::has_mf_client_keys());  // secret missing
    // Stored directly, because mf_save_credentials refuses a blank secret. The check asks whether
    // both entries can be read, not what they contain.
    put(money::kClientSecretKey, "");
    EXPECT_TRUE(money::has_mf_client_keys());  // an empty stored value counts
    {
        EnvVar other("USER", "someone-else");
        EXPECT_FALSE(money::has_mf_client_keys());  // cannot be decrypted here
    }
    spit_cred_file("[");
    EXPECT_FALSE(money::has_mf_client_keys());
}

// Needs two things at once: one of the three entries is stored, and reading it fails in
// decryption. A missing file, a broken file or an unrelated entry must not raise the flag.
TEST_F(MfLinkKeys, UnreadableMeansAnEncryptionFailureOnly) {
    EXPECT_FALSE(money::mf_keys_unreadable());  // no file
    spit_cred_file("{ broken");
    EXPECT_FALSE(money::mf_keys_unreadable());  // key-file kind does not count
    fs::remove(cred_file_);
    put("stripe_secret_key", "sk");
    EXPECT_FALSE(money::mf_keys_unreadable());  // none of the three stored
    {
        EnvVar other("USER", "someone-else");
        EXPECT_FALSE(money::mf_keys_unreadable());  // other keys do not count
    }
    for (auto key : {money::kRefreshTokenKey, money::kClientIdKey, money::kClientSecretKey}) {
        SCOPED_TRACE(key);
        // Starting from no file leaves one entry per round, so each of the three is shown to be
        // enough by itself.
        fs::remove(cred_file_);
        put(key, "value");
        EXPECT_FALSE(money::mf_keys_unreadable());
        // The override has to end with the round, because the next put must encrypt under the
        // fixture's user again.
        EnvVar other("USER", "someone-else");
        EXPECT_TRUE(money::mf_keys_unreadable());
    }
}

// ---- tokens -----------------------------------------------------------------------

TEST_F(MfLinkKeys, TokensAreStoredWithTheExpiryMinusAMinute) {
    struct Case {
        std::int64_t expires_in;
        std::int64_t stored_offset;
    };
    // The offset is expires_in less 60, but not below zero: 3600 gives 3540 and 61 gives 1, while
    // 59 and -3600 both give 0. A very short or negative lifetime is thus stored as expiring now,
    // not in the past.
    const Case cases[] = {{3600, 3540}, {61, 1}, {60, 0}, {59, 0}, {0, 0}, {-3600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expires_in);
        money::TokenResponse reply{"at-" + std::to_string(c.expires_in), "rt", "Bearer", c.expires_in, "read"};
        ASSERT_TRUE(money::store_mf_tokens(reply));
        EXPECT_EQ(stored(money::kAccessTokenKey), reply.access_token);
        EXPECT_EQ(stored(money::kRefreshTokenKey), "rt");
        EXPECT_EQ(stored(money::kAccessExpiresAtKey), std::to_string(kT + c.stored_offset));
    }
    EXPECT_EQ(slurp(cred_file_).find("at-3600"), std::string::npos);
}

TEST_F(MfLinkKeys, AReplyWithoutRefreshTokenKeepsTheStoredOne) {
    ASSERT_TRUE(money::store_mf_tokens({"at-1", "rt-1", "Bearer", 3600, std::nullopt}));
    // Moving the clock shows that the expiry counts from the second store: 100 + 7200 - 60 puts it
    // at kT + 7240.
    base::fix_now_for_tests(base::Clock::from_time_t(kT + 100));
    ASSERT_TRUE(money::store_mf_tokens({"at-2", std::nullopt, "Bearer", 7200, std::nullopt}));
    EXPECT_EQ(stored(money::kAccessTokenKey), "at-2");
    EXPECT_EQ(stored(money::kRefreshTokenKey), "rt-1");
    EXPECT_EQ(stored(money::kAccessExpiresAtKey), std::to_string(kT + 100 + 7140));
    // An empty refresh token is still a refresh token.
    ASSERT_TRUE(money::store_mf_tokens({"at-3", "", "Bearer", 60, std::nullopt}));
    EXPECT_EQ(stored(money::kRefreshTokenKey), "");
}

TEST_F(MfLinkKeys, TokenWritesStopAtTheFirstFailure) {
    spit_cred_file("{ broken");
    // The first write already fails on the broken file. The error still carries the store's own
    // kind, so a caller can tell a key-file failure from others.
    auto r = money::store_mf_tokens({"at", "rt", "Bearer", 3600, std::nullopt});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is_store(store::Error::Kind::KeyFile));
    EXPECT_EQ(slurp(cred_file_), "{ broken");
}

TEST_F(MfLinkKeys, ExpiryArithmeticSaturates) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    // 100 + 3600 - 60 is 3640.
    EXPECT_EQ(money::token_expiry(100, 3600), 3640u);
    EXPECT_EQ(money::token_expiry(0, std::numeric_limits<std::int64_t>::max()),
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) - 60);
    // The plain sum would wrap round to 3529, a moment long past, so the result stays at the
    // largest value instead.
    EXPECT_EQ(money::token_expiry(max - 10, 3600), max);
    // Taking 60 from the smallest int64 would overflow, which is undefined for signed numbers. The
    // result must be the given time unchanged, as for other negative lifetimes.
    EXPECT_EQ(money::token_expiry(max, std::numeric_limits<std::int64_t>::min()), max);
    // Seconds are unsigned, so a clock one day before 1970 has to give 0 and not wrap to a huge
    // number.
    base::fix_now_for_tests(base::Clock::from_time_t(-86400));
    EXPECT_EQ(money::unix_seconds_now(), 0u);  // before 1970
    // The fraction is dropped, not rounded: 999 ms past the second still gives that second.
    base::fix_now_for_tests(base::Clock::from_time_t(kT) + std::chrono::milliseconds(999));
    EXPECT_EQ(money::unix_seconds_now(), static_cast<std::uint64_t>(kT));
}

TEST(MfLinkExpiry, ParsesOnlyPlainUnsignedDigits) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::uint64_t> value;
    };
    // One leading plus sign and leading zeros are accepted, but a minus sign is refused even in
    // "-0". The largest accepted number is 2^64 - 1; one more gives nullopt and does not wrap to
    // 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"42", 42},
        {"+42", 42},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"+18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt},
        {"100000000000000000000", std::nullopt},  // 21 digits
        {"-42", std::nullopt},
        {"-0", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"4.2", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++42", std::nullopt},
        {"42+", std::nullopt},
        {"0x2A", std::nullopt},
        {"４２", std::nullopt},  // full-width digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(money::parse_expiry_integer(c.text), c.value);
    }
}

// ---- status -----------------------------------------------------------------------

TEST_F(MfLinkKeys, StatusWithoutAnythingStored) {
    // With no file and no log the status is still complete: the flags are false and the two log
    // fields are null, not left out.
    EXPECT_EQ(status_json(),
              R"({"has_credentials":false,"connected":false,"last_sync_at":null,"last_sync_error":null,)"
              R"("redirect_uri":"http://localhost:27851/callback","key_unreadable":false})");
    EXPECT_EQ(money::kRedirectUri.size(), 31u);
    // Asking for the status must not create a credential file as a side effect.
    EXPECT_FALSE(fs::exists(cred_file_));
    // the status ran the log script on the new database
    auto db = store::open_db(state_.db_path);
    ASSERT_TRUE(db);
    EXPECT_TRUE(store::execute_with_params(*db, "INSERT INTO mf_sync_log (ok) VALUES (1)", {}));
    // SQLite resolves table names while preparing, so a successful prepare is enough to show that
    // the table exists.
    EXPECT_TRUE(store::Stmt::prepare(*db, "SELECT count(*) FROM seiri_incident"));
    EXPECT_TRUE(store::Stmt::prepare(*db, "SELECT count(*) FROM atmark"));
}

TEST_F(MfLinkKeys, StatusOfTheKeyStates) {
    add_log_rows({{"2026-09-07 03:15:42", 1, std::nullopt}});
    ASSERT_TRUE(money::mf_save_credentials({"id", "secret"}));
    put(money::kRefreshTokenKey, "rt");
    auto s = money::mf_status(state_);
    EXPECT_TRUE(s.has_credentials);
    EXPECT_TRUE(s.connected);
    EXPECT_FALSE(s.key_unreadable);
    EXPECT_EQ(s.last_sync_at, "2026-09-07 03:15:42");
    {
        // a credential file copied from another computer or user
        EnvVar other("USER", "someone-else");
        // Only the key fields change under another user. The log time comes from the database and
        // stays.
        EXPECT_EQ(status_json(),
                  R"({"has_credentials":false,"connected":false,"last_sync_at":"2026-09-07 03:15:42",)"
                  R"("last_sync_error":null,"redirect_uri":"http://localhost:27851/callback","key_unreadable":true})");
    }
    // a refresh token, empty even, without client keys
    fs::remove(cred_file_);
    // Removing the file also dropped the client keys, so this shows that connected follows the
    // refresh token alone, even an empty one.
    put(money::kRefreshTokenKey, "");
    s = money::mf_status(state_);
    EXPECT_TRUE(s.connected);
    EXPECT_FALSE(s.has_credentials);
    EXPECT_FALSE(s.key_unreadable);
    // an unparsable file: nothing readable, but not the encryption kind
    spit_cred_file("{ broken");
    s = money::mf_status(state_);
    EXPECT_FALSE(s.connected);
    EXPECT_FALSE(s.has_credentials);
    EXPECT_FALSE(s.key_unreadable);
    EXPECT_EQ(s.last_sync_at, "2026-09-07 03:15:42");
}

TEST_F(MfLinkKeys, StatusReadsTheFetchLog) {
    using Rows = std::vector<std::tuple<std::optional<std::string>, int, std::optional<std::string>>>;
    const std::string nine = "2026-09-07 09:00:00", ten = "2026-09-07 10:00:00", eleven = "2026-09-07 11:00:00";
    struct Case {
        const char* what;
        Rows rows;
        std::optional<std::string> at;
        std::optional<std::string> error;
    };
    // In these cases an error shows when its row was inserted after the newest success or shares
    // that success's time. A failed step at ten followed by a success at ten therefore keeps "pl
    // failed", while a failure at eleven followed by a success inserted with the time nine shows
    // nothing. Failures do not move last_sync_at.
    const Case cases[] = {
        {"empty log", {}, std::nullopt, std::nullopt},
        {"newest succeeded", {{nine, 0, "old"}, {ten, 1, std::nullopt}}, ten, std::nullopt},
        {"success then failure", {{nine, 1, std::nullopt}, {ten, 0, "HTTP 500"}}, nine, "HTTP 500"},
        {"failure without text", {{nine, 1, std::nullopt}, {ten, 0, std::nullopt}}, nine, std::nullopt},
        {"only failures", {{nine, 0, "a"}, {ten, 0, "b"}}, std::nullopt, "b"},
        {"failed step of the latest fetch", {{ten, 0, "pl failed"}, {ten, 1, std::nullopt}}, ten, "pl failed"},
        {"newest failed step wins", {{ten, 0, "first"}, {ten, 0, "second"}, {ten, 1, std::nullopt}}, ten, "second"},
        {"newer clean fetch clears", {{nine, 1, std::nullopt}, {ten, 0, "x"}, {eleven, 1, std::nullopt}}, eleven,
         std::nullopt},
        {"newest success kept while failing", {{nine, 1, std::nullopt}, {ten, 0, "x"}, {eleven, 0, "y"}}, nine, "y"},
        {"failure with a success after it at an older time",
         {{eleven, 0, "late"}, {nine, 1, std::nullopt}}, nine, std::nullopt},
        {"a time that is not text", {{std::nullopt, 1, std::nullopt}}, std::nullopt, std::nullopt},
        {"Japanese error text", {{nine, 0, "その他: 応答なし"}}, std::nullopt, "その他: 応答なし"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the folder gives each case a fresh log; rows left from the case before would
        // change which one is newest.
        fs::remove_all(root_ / "data");
        add_log_rows(c.rows);
        auto s = money::mf_status(state_);
        EXPECT_EQ(s.last_sync_at, c.at);
        EXPECT_EQ(s.last_sync_error, c.error);
    }
}

TEST_F(MfLinkKeys, StatusWithoutADatabaseStillFillsTheKeys) {
    fs::create_directories(root_ / "data");
    // A regular file stands where the database's folder should be, so the database cannot be
    // opened or created. The status has no error to return and shows the trouble only as nulls in
    // the log fields.
    std::ofstream(root_ / "data" / "file") << "x";
    state_.db_path = (root_ / "data" / "file" / "torvanel.db").string();  // its folder is a file
    put(money::kRefreshTokenKey, "rt");
    EXPECT_EQ(status_json(),
              R"({"has_credentials":false,"connected":true,"last_sync_at":null,"last_sync_error":null,)"
              R"("redirect_uri":"http://localhost:27851/callback","key_unreadable":false})");
}

TEST_F(MfLinkKeys, StatusReadsTheKeysFromOneReadingOfTheFile) {
    // The file swings between all three keys stored and none; a status built
    // from one reading shows either, never keys present and connection
    // missing or the other way round.
    ASSERT_TRUE(money::mf_save_credentials({"id", "secret"}));
    put(money::kRefreshTokenKey, "rt");
    // Read once and written back as it is, so the full state is the same set of entries each time.
    const auto all = store::read_cred_file();
    ASSERT_TRUE(all);
    std::atomic<bool> done{false};
    std::thread swinger([&] {
        // Starts with the empty state, since full is false at first. A failed write is ignored
        // because it only skips one swing.
        for (bool full = false; !done; full = !full) (void)store::write_cred_file(full ? *all : store::EncEntries{});
    });
    int mixed = 0, seen_full = 0;
    for (int i = 0; i < 300; ++i) {
        auto s = money::mf_status(state_);
        // Full means both flags are true and empty means both are false, so a difference can only
        // come from two readings with a swing between them.
        if (s.has_credentials != s.connected) ++mixed;
        if (s.connected) ++seen_full;
    }
    // Must be set before the join, or the thread would loop for ever. Keep ASSERT out of the part
    // between start and join too: its early return would destroy a joinable thread, which ends the
    // whole program.
    done = true;
    swinger.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(seen_full, 0);  // the swing was seen at all
}

TEST_F(MfLinkKeys, StatusNeverShowsASecret) {
    // Fills the two client keys and both tokens, so the search below covers each value the status
    // could leak from the file.
    ASSERT_TRUE(money::mf_save_credentials({"client-id-value", "client-secret-value"}));
    ASSERT_TRUE(money::store_mf_tokens({"access-value", "refresh-value", "Bearer", 3600, std::nullopt}));
    auto json = status_json();
    for (const char* secret : {"client-id-value", "client-secret-value", "access-value", "refresh-value"})
        EXPECT_EQ(json.find(secret), std::string::npos) << secret;
}

}  // namespace
