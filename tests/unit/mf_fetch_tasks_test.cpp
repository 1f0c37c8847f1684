// The shell's daily fetch and the tray's "今すぐ取得": their log lines, the
// daily rhythm and the tray text refreshed after every fetch.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/mf_fetch_tasks.hpp"
#include "app/tray_tooltip.hpp"
#include "captured_log.hpp"
#include "mf_link_fixture.hpp"
#include "sample/own_data.hpp"
#include "sample/sample_commands.hpp"
#include "sample_db/sample_db.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::EnvVar;


TEST(MfFetchLines, OutcomesAreWrittenAsTheLogExpects) {
    using Outcome = money::MfResult<money::MfSyncOutcome>;
    const Outcome full{money::MfSyncOutcome{128, std::nullopt, 200}};
    const Outcome partial{money::MfSyncOutcome{3, "HTTP 500: {\"e\":\"a\\b\"}\n", 500}};
    const Outcome failed{std::unexpected(money::LinkError::of(money::LinkError::Kind::NoKeys))};
    EXPECT_EQ(app::daily_fetch_line(full), "MF sync ok: rows=128 err=None http=Some(200)");
    EXPECT_EQ(app::daily_fetch_line(partial),
              R"(MF sync ok: rows=3 err=Some("HTTP 500: {\"e\":\"a\\b\"}\n") http=Some(500))");
    EXPECT_EQ(app::daily_fetch_line(money::MfSyncOutcome{0, std::nullopt, std::nullopt}),
              "MF sync ok: rows=0 err=None http=None");
    EXPECT_EQ(app::daily_fetch_line(failed), "MF sync skipped/failed: 鍵が未設定です（連携用の鍵2つを入れてください）");
    EXPECT_EQ(app::tray_fetch_line(partial), R"(tray fetch ok: rows=3 err=Some("HTTP 500: {\"e\":\"a\\b\"}\n"))");
    EXPECT_EQ(app::tray_fetch_line(failed), "tray fetch failed: 鍵が未設定です（連携用の鍵2つを入れてください）");
}

TEST(MfFetchLines, TheScheduleIsADayAfterAQuarterMinuteUnlessScaled) {
    {
        EnvVar none("TORVANEL_FETCH_TIME_SCALE", nullptr);
        auto s = app::fetch_schedule();
        EXPECT_EQ(s.first_wait, 15s);
        EXPECT_EQ(s.between, 86400s);
    }
    const std::pair<const char*, std::chrono::milliseconds> cases[] = {
        {"10", 1500ms}, {"1", 15000ms}, {"0.5", 30000ms}, {"x", 15000ms}, {"-3", 15000ms}, {"0", 15000ms}, {"", 15000ms}};
    for (const auto& [scale, first] : cases) {
        EnvVar set("TORVANEL_FETCH_TIME_SCALE", scale);
        EXPECT_EQ(app::fetch_schedule().first_wait, first) << scale;
    }
}

class MfFetchTasks : public mf_test::MfLinkTest {
protected:
    // Waits until `done` holds, at most `limit`.
    template <class F>
    bool eventually(F done, std::chrono::milliseconds limit = 10s) {
        for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(10ms))
            if (done()) return true;
        return done();
    }
    std::atomic<int> refreshes_{0};
    std::string tooltip_;
    std::mutex tooltip_mutex_;
    std::atomic<int> sample_ends_{0};
    app::MfFetchTasks::AfterFetch refresh() {
        return [this](bool sample_ended) {
            auto text = app::read_tray_tooltip(state_, sample_ended);
            std::lock_guard lock(tooltip_mutex_);
            tooltip_ = text;
            if (sample_ended) ++sample_ends_;
            ++refreshes_;
        };
    }
};

TEST_F(MfFetchTasks, TheDailyFetchRunsOnceAfterTheFirstWait) {
    link();
    test_support::CapturedLog log("app_lib");
    EXPECT_EQ(app::read_tray_tooltip(state_), "トルヴァネル（連携済み・取得はまだ）");
    {
        app::MfFetchTasks tasks(state_, refresh(), app::FetchSchedule{200ms, 3600s});
        tasks.start_daily();
        ASSERT_TRUE(eventually([&] { return refreshes_ == 1; }));
        std::this_thread::sleep_for(300ms);  // no second fetch follows soon after
    }
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(fake_.requests_to("/api/v3/term_settings").size(), 1u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"info MF sync ok: rows=4 err=None http=None\n"}));
    // 2026-12-14 16:20:31 UTC in Japan.
    EXPECT_EQ(tooltip_, "トルヴァネル  最終取得 2026-12-15 01:20:31");
}

TEST_F(MfFetchTasks, EndingBeforeTheFirstWaitFetchesNothing) {
    link();
    {
        app::MfFetchTasks tasks(state_, refresh(), app::FetchSchedule{10s, 3600s});
        tasks.start_daily();
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(refreshes_, 0);
    EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(MfFetchTasks, TheTrayFetchLogsAndRefreshesAfterAFailureToo) {
    test_support::CapturedLog log("app_lib");
    {
        app::MfFetchTasks tasks(state_, refresh(), app::FetchSchedule{3600s, 3600s});
        tasks.fetch_now();
        ASSERT_TRUE(eventually([&] { return refreshes_ == 1; }));
        link();
        tasks.fetch_now();
        ASSERT_TRUE(eventually([&] { return refreshes_ == 2; }));
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "info tray fetch failed: 鍵が未設定です（連携用の鍵2つを入れてください）\n",
                               "info tray fetch ok: rows=4 err=None\n"}));
    EXPECT_EQ(tooltip_, "トルヴァネル  最終取得 2026-12-15 01:20:31");
}

// A tray fetch that brings the owner's books while the sample is in ends
// the sample: the tray says so once, the import list keeps the time.
TEST_F(MfFetchTasks, ATrayFetchThatEndsTheSampleSaysSo) {
    const auto resources = dir_ / "res";
    std::filesystem::create_directories(resources / "resources");
    ASSERT_TRUE(sample_db::write_sample_db((resources / "resources" / "sample.db").string(), {2026, 5}));
    EnvVar resource_dir("TORVANEL_RESOURCE_DIR", resources.c_str());
    ASSERT_TRUE(sample::sample_data_install(state_));
    link();
    {
        app::MfFetchTasks tasks(state_, refresh(), app::FetchSchedule{3600s, 3600s});
        tasks.fetch_now();
        ASSERT_TRUE(eventually([&] { return refreshes_ == 1; }));
        {
            std::lock_guard lock(tooltip_mutex_);
            EXPECT_EQ(tooltip_,
                      "トルヴァネル  最終取得 2026-12-15 01:20:31・サンプルデータを消して、ご自身のデータに切り替えました");
        }
        tasks.fetch_now();
        ASSERT_TRUE(eventually([&] { return refreshes_ == 2; }));
    }
    EXPECT_EQ(sample_ends_, 1);
    EXPECT_EQ(tooltip_, "トルヴァネル  最終取得 2026-12-15 01:20:31");
    auto installed = sample::sample_installed(*store::open_db(state_.db_path));
    ASSERT_TRUE(installed);
    EXPECT_FALSE(*installed);
    EXPECT_EQ(rows("SELECT value FROM app_meta WHERE key = 'sample_ended_in_background'"),
              (std::vector<std::vector<std::string>>{{"2026-12-15 01:20:31"}}));
}

// Quitting during a fetch does not wait for the network.
TEST_F(MfFetchTasks, EndingCutsOffAFetchUnderWay) {
    link();
    fake_.script([](auto& s) { s.routes = {test_fakes::route_hang("/api/v3/reports/trial_balance_pl")}; });
    const auto started = std::chrono::steady_clock::now();
    {
        app::MfFetchTasks tasks(state_, refresh(), app::FetchSchedule{3600s, 3600s});
        tasks.fetch_now();
        ASSERT_TRUE(eventually([&] { return !fake_.requests_to("/api/v3/reports/trial_balance_pl").empty(); }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // Requests work again afterwards.
    fake_.set_script({});
    EXPECT_TRUE(money::sync_mf_reports(state_.db_path).has_value());
}

}  // namespace
