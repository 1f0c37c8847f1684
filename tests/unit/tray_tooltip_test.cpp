/*
 * Checks the tray tooltip in layers, from the bare wording up to what is read from disk. The first
 * tests pass link state, times and status fields straight in, with no database. The fixture tests
 * then store credentials, tokens and a sync log row one after another and read the tooltip after
 * each step. Both kinds depend on the process environment: TZ decides the local time shown, and
 * USER has to stay the same between storing the link and reading it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "app/tray_tooltip.hpp"
#include "mflink/link_keys.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;

namespace {

using test_support::EnvVar;

// Sets or unsets an environment variable for the life of the object
TEST(TrayTooltip, TextByLinkState) {
    struct Case {
        bool connected;
        std::optional<std::string> time;
        const char* text;
    };
    // The time counts only once the link exists: the second case has a time and still reads as not
    // linked.
    const Case cases[] = {
        {false, std::nullopt, "トルヴァネル（未連携）"},
        {false, "2026-09-07 12:15:42", "トルヴァネル（未連携）"},
        {true, std::nullopt, "トルヴァネル（連携済み・取得はまだ）"},
        {true, "2026-09-07 12:15:42", "トルヴァネル  最終取得 2026-09-07 12:15:42"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::tray_tooltip_text(c.connected, c.time), c.text);
    EXPECT_EQ(app::kTrayInitialTooltip, "トルヴァネル");
}

TEST(TrayTooltip, DatabaseTimesAreShownInLocalTime) {
    EnvVar tz("TZ", "Asia/Tokyo");
    // Tokyo is nine hours ahead, so 03:15:42 becomes 12:15:42. 30 February and hour 24 have the
    // right shape but name no real time. They must come back unchanged, because C's time functions
    // would roll 2026-02-30 over to 2 March and show a wrong date.
    const std::pair<const char*, const char*> cases[] = {
        {"2026-09-07 03:15:42", "2026-09-07 12:15:42"},
        {"2026-12-31 20:00:00", "2027-01-01 05:00:00"},  // over the year's end
        {"2024-02-28 15:30:00", "2024-02-29 00:30:00"},  // leap day
        {"1970-01-01 00:00:00", "1970-01-01 09:00:00"},
        // other forms are shown as stored
        {"2026-09-07T03:15:42Z", "2026-09-07T03:15:42Z"},
        {"2026-09-07 03:15", "2026-09-07 03:15"},
        {"2026-02-30 00:00:00", "2026-02-30 00:00:00"},
        {"2026-09-07 24:00:00", "2026-09-07 24:00:00"},
        {"2026-13-07 03:15:42", "2026-13-07 03:15:42"},
        {"２０２６-09-07 03:15:4", "２０２６-09-07 03:15:4"},
        {"", ""},
    };
    for (const auto& [utc, local] : cases) EXPECT_EQ(app::utc_text_to_local(utc), local) << utc;
    EnvVar utc("TZ", "UTC");
    EXPECT_EQ(app::utc_text_to_local("2026-09-07 03:15:42"), "2026-09-07 03:15:42");
    // The zone changes again within one process, so each call has to use the current TZ. New York
    // is four hours behind UTC in July, which moves 03:00 back to 23:00 on the day before.
    EnvVar ny("TZ", "America/New_York");
    EXPECT_EQ(app::utc_text_to_local("2026-07-01 03:00:00"), "2026-06-30 23:00:00");
}

TEST(TrayTooltip, StatusFieldsPickTheText) {
    EnvVar tz("TZ", "Asia/Tokyo");
    money::MfStatus s;
    s.redirect_uri = std::string(money::kRedirectUri);
    EXPECT_EQ(app::tray_tooltip_for(s), "トルヴァネル（未連携）");
    s.has_credentials = true;
    s.connected = true;
    // The error stays set through both checks below and never reaches the tooltip. Only the link
    // and the last success choose the text.
    s.last_sync_error = "その他: x";
    EXPECT_EQ(app::tray_tooltip_for(s), "トルヴァネル（連携済み・取得はまだ）");
    s.last_sync_at = "2026-09-07 03:15:42";
    EXPECT_EQ(app::tray_tooltip_for(s), "トルヴァネル  最終取得 2026-09-07 12:15:42");
}

class TrayTooltipStore : public ::testing::Test {
protected:
    void SetUp() override {
        store::init_cred_path(root_ / "conf" / "credentials.json");
        state_.db_path = (root_ / "torvanel.db").string();
    }
    void TearDown() override {
        store::clear_cred_path();
    }
    // The table is made here first, since these tests never run the full database open. The time
    // is stored in UTC, as the tooltip code expects.
    void add_success(const char* ran_at) {
        auto db = store::open_db(state_.db_path);
        ASSERT_TRUE(db);
        ASSERT_TRUE(store::apply_sync_log(*db));
        ASSERT_TRUE(store::execute_with_params(*db, "INSERT INTO mf_sync_log (ran_at, ok) VALUES (?1, 1)",
                                                  {std::string(ran_at)}));
    }

    EnvVar user_{"USER", "tray-tester"};
    EnvVar tz_{"TZ", "Asia/Tokyo"};
    test_support::TempFolder dir_{"tray_tooltip_test"};
    // Must stay below dir_, because members are initialised in the order they are declared.
    fs::path root_ = dir_.path();
    store::AppState state_;
};

TEST_F(TrayTooltipStore, FollowsTheStoredLinkAndTheLog) {
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（未連携）");  // first start
    ASSERT_TRUE(money::mf_save_credentials({"id", "secret"}));
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（未連携）");  // keys but no link
    ASSERT_TRUE(money::store_mf_tokens({"at", "rt", "Bearer", 3600, std::nullopt}));
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（連携済み・取得はまだ）");
    add_success("2026-09-07 03:15:42");
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル  最終取得 2026-09-07 12:15:42");
    // the same file read by another user on another machine
    EnvVar other("USER", "someone-else");
    // The log still holds its success, but credentials that cannot be read count as no link, and
    // the link is decided first.
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（未連携）");
}

// The link is read from the credentials file and only the fetch time from the database. A database
// that fails to open therefore costs the time, not the linked state.
TEST_F(TrayTooltipStore, AnUnopenableDatabaseMeansNoFetchYet) {
    ASSERT_TRUE(money::store_mf_tokens({"at", "rt", "Bearer", 3600, std::nullopt}));
    fs::create_directories(root_ / "blocked");
    state_.db_path = (root_ / "blocked").string();  // a folder, not a file
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（連携済み・取得はまだ）");
}

}  // namespace
