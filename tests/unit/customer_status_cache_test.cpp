// The status pass that the gauge commands share: handed on while nothing
// has changed, read anew after a commit on any other connection, on a new
// day and for a new file at the same path.
#include <gtest/gtest.h>

#include <filesystem>

#include "customers/status_cache.hpp"
#include "customers_fixture.hpp"

namespace {

struct StatusCache : test_support::CustomersDb {
    std::int64_t hanako = 0;
    void SetUp() override {
        CustomersDb::SetUp();
        hanako = add_customer("山田 花子", "hanako@example.jp");
        add_purchase(hanako, "2024-01-10", 30000);
    }
    std::shared_ptr<const customers::StatusPass> pass() {
        auto p = customers::shared_status_pass(state);
        EXPECT_TRUE(p) << p.error();
        return p ? *p : nullptr;
    }
};

TEST_F(StatusCache, AnUnchangedFileGivesTheSamePass) {
    auto first = pass();
    ASSERT_TRUE(first);
    EXPECT_EQ(pass(), first);
    call("kokyaku_bubble");
    call("kokyaku_xray_list");
    EXPECT_EQ(pass(), first);
}

TEST_F(StatusCache, ACommitElsewhereIsSeenAtTheNextAsk) {
    auto first = pass();
    ASSERT_EQ(first->rows.size(), 1u);
    EXPECT_EQ(first->rows[0].total_paid, 30000);
    add_purchase(hanako, "2024-08-01", 5000);
    add_customer("鈴木 一郎");  // no purchases: unfilled
    auto second = pass();
    ASSERT_EQ(second->rows.size(), 1u);
    EXPECT_EQ(second->rows[0].total_paid, 35000);
    EXPECT_EQ(second->rows[0].last_paid_at, "2024-08-01");
    EXPECT_EQ(second->unfilled, 1);
    // and so do the thresholds the settings command writes
    call("settings_set_thresholds", R"({"thresholdLapse":3})");
    EXPECT_EQ(pass()->thresholds.lapse, 3);
    EXPECT_NE(call("kokyaku_status10").find(R"("totals":{"active":0,"lapsed":1,"total":1})"), std::string::npos)
        << call("kokyaku_status10");
}

TEST_F(StatusCache, ANewDayIsReadAnew) {
    auto first = pass();
    EXPECT_EQ(first->today, "2024-08-07");
    base::fix_now_for_tests(base::Clock::from_time_t(kToday + 86400));
    auto next = pass();
    EXPECT_EQ(next->today, "2024-08-08");
    EXPECT_EQ(next->rows[0].figures.days_since_last, first->rows[0].figures.days_since_last + 1);
}

TEST_F(StatusCache, ANewFileAtThePathIsReadAnew) {
    ASSERT_EQ(pass()->rows.size(), 1u);
    db = store::Db();
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(state.db_path + end);
    auto opened = store::open_torvanel_db(state.db_path);
    ASSERT_TRUE(opened) << store::message(opened.error());
    db = std::move(*opened);
    EXPECT_TRUE(pass()->rows.empty());
    const auto other = add_customer("佐藤 次郎");
    add_purchase(other, "2024-02-01", 7000);
    auto fresh = pass();
    ASSERT_EQ(fresh->rows.size(), 1u);
    EXPECT_EQ(fresh->rows[0].name, "佐藤 次郎");
}

}  // namespace
