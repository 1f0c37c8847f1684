/*
 * Calls the threshold commands by name and checks both the reply and what is left in the
 * customer_settings row with id 1. The snapshot of that row takes in updated_at, so comparing it
 * around a call tells a refused write from one that stored equal values. The last test follows
 * decided_at and the advisor's threshold block through a run of calls whose order matters.
 */
#include <gtest/gtest.h>

#include "advisor/context_blocks.hpp"
#include "customers_fixture.hpp"

namespace {

struct CustomerThresholds : test_support::CustomersDb {
    // updated_at comes last so that a test can match the settings by prefix and leave the time
    // open. A NULL in any joined column would make the whole text NULL.
    std::string row() {
        return scalar(
            "SELECT industry_template || ',' || threshold_amount || ',' || threshold_lapse || ',' || threshold_stay_low "
            "|| ',' || threshold_stay_hi || ',' || fiscal_month || ',' || updated_at FROM customer_settings WHERE id = 1");
    }
};

// Starts inside the reply object: its keys are in alphabetical order, which puts this list between
// industry_template and threshold_amount.
constexpr const char* kTemplates =
    R"("templates":[{"amount":70000,"key":"default_yazuya","label":"既定（やずやの型）","lapse":240,"stay_hi":210,"stay_low":90},)"
    R"({"amount":30000,"key":"shokuhin","label":"食品","lapse":120,"stay_hi":180,"stay_low":60},)"
    R"({"amount":50000,"key":"service","label":"サービス","lapse":180,"stay_hi":210,"stay_low":90},)"
    R"({"amount":100000,"key":"kyoiku","label":"教育","lapse":365,"stay_hi":365,"stay_low":180},)"
    R"({"amount":200000,"key":"shigyo","label":"士業","lapse":400,"stay_hi":365,"stay_low":180},)"
    R"({"amount":80000,"key":"hardware","label":"ハードウェア","lapse":540,"stay_hi":365,"stay_low":180}])";

TEST_F(CustomerThresholds, FreshRowAndTemplateWithNumbersOnTop) {
    EXPECT_EQ(call("settings_get_thresholds"),
              std::string(R"(ok {"fiscal_month":12,"industry_template":"default_yazuya",)") + kTemplates +
                  R"(,"threshold_amount":70000,"threshold_lapse":240,"threshold_stay_hi":210,"threshold_stay_low":90})");
    // The template brings 30000, 120, 60 and 180, then the typed lapse of 150 replaces its 120; a
    // null fiscalMonth keeps the stored 12.
    EXPECT_EQ(call("settings_set_thresholds", R"({"industryTemplate":"shokuhin","thresholdLapse":150,"fiscalMonth":null})"),
              std::string(R"(ok {"fiscal_month":12,"industry_template":"shokuhin",)") + kTemplates +
                  R"(,"threshold_amount":30000,"threshold_lapse":150,"threshold_stay_hi":180,"threshold_stay_low":60})");
    EXPECT_TRUE(row().starts_with("shokuhin,30000,150,60,180,12,")) << row();
    // Typed numbers keep the template's key; the gauges use them at once.
    call("settings_set_thresholds", R"({"thresholdAmount":0,"thresholdStayLow":180,"fiscalMonth":1})");
    // An amount of 0 is accepted, and so is a lower stay line equal to the upper one, here 180 and
    // 180.
    EXPECT_TRUE(row().starts_with("shokuhin,0,150,180,180,1,")) << row();
    EXPECT_NE(call("kokyaku_bubble").find(R"("thresholds":{"amount":0,"lapse":150,"stay_hi":180,"stay_low":180})"),
              std::string::npos);
}

TEST_F(CustomerThresholds, RefusalsInOrderLeaveTheRowAsItWas) {
    // With an old time in the row, even a write of the same values would show as a changed
    // updated_at.
    exec("UPDATE customer_settings SET updated_at = '2000-01-01 00:00:00' WHERE id = 1");
    const std::string before = row();
    // Arguments with two mistakes fix the order of the checks: a negative number and crossed stay
    // lines are each reported before the fiscal month, and the template name before a negative
    // number. 211 is one above the stored upper line of 210. Names must match exactly, so a
    // capital, an empty string or a leading space is refused.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"thresholdAmount":-1,"fiscalMonth":13})", "閾値に負の数は入れられません"},
        {R"({"thresholdStayLow":211,"fiscalMonth":0})",
         "滞在の線・下（優良の入口）が、上（優良の日数）より大きくなっています"},
        {R"({"fiscalMonth":13})", "決算月は 1〜12 で指定してください"},
        {R"({"industryTemplate":"Shokuhin","thresholdAmount":-1})",
         "業種テンプレの名前が違います：Shokuhin（default_yazuya / shokuhin / service / kyoiku / shigyo / hardware "
         "から選んでください）"},
        {R"({"industryTemplate":""})",
         "業種テンプレの名前が違います：（default_yazuya / shokuhin / service / kyoiku / shigyo / hardware "
         "から選んでください）"},
        {R"({"industryTemplate":" shokuhin"})",
         "業種テンプレの名前が違います： shokuhin（default_yazuya / shokuhin / service / kyoiku / shigyo / hardware "
         "から選んでください）"},
    };
    for (const auto& [args, message] : refused) {
        EXPECT_EQ(call("settings_set_thresholds", args), std::string("error \"") + message + "\"") << args;
        EXPECT_EQ(row(), before) << args;
    }
    EXPECT_EQ(call("settings_set_thresholds", R"({"thresholdAmount":1.5})").substr(0, 6), "error ");
    EXPECT_EQ(row(), before);
    // A call without arguments stores the same values with a new time.
    EXPECT_TRUE(call("settings_set_thresholds").starts_with("ok "));
    EXPECT_NE(row(), before);
    EXPECT_TRUE(row().starts_with("default_yazuya,70000,240,90,210,12,")) << row();
}

// Typed lines are the owner's decision, dated today; a template alone is
// still a try. Once decided, the advisor stops asking to redraw the lines.
TEST_F(CustomerThresholds, TypedThresholdsDecideTheLinesAndEndTheAdvisorsWarning) {
    const auto customer = add_customer("A");
    for (int day = 10; day < 20; ++day) add_purchase(customer, "2024-07-" + std::to_string(day), 1000);
    auto decided_at = [&] { return scalar("SELECT decided_at FROM customer_settings WHERE id = 1"); };
    auto warns = [&] { return advisor::threshold_check_block(db).has_value(); };
    ASSERT_EQ(decided_at(), "NULL");
    ASSERT_TRUE(warns());
    // A fiscal month sent with the template does not count as a decision on the lines.
    EXPECT_TRUE(call("settings_set_thresholds", R"({"industryTemplate":"shokuhin","fiscalMonth":3})").starts_with("ok "));
    EXPECT_EQ(decided_at(), "NULL");
    EXPECT_TRUE(warns());
    // 50 falls below the template's lower line of 60, so the call fails and its valid lapse of 100
    // dates no decision.
    EXPECT_TRUE(call("settings_set_thresholds", R"({"thresholdLapse":100,"thresholdStayHi":50})").starts_with("error "));
    EXPECT_EQ(decided_at(), "NULL");
    // Still seven times off the guide, but the owner's own line now.
    EXPECT_TRUE(call("settings_set_thresholds", R"({"thresholdAmount":50000})").starts_with("ok "));
    EXPECT_EQ(decided_at(), "2024-08-07");
    EXPECT_FALSE(warns());
    // A later template choice leaves the decision standing.
    base::fix_now_for_tests(base::Clock::from_time_t(kToday + 86400));
    // The clock is a day on, so a new stamp would read 2024-08-08, as it does once a line is typed
    // again below.
    EXPECT_TRUE(call("settings_set_thresholds", R"({"industryTemplate":"kyoiku"})").starts_with("ok "));
    EXPECT_EQ(decided_at(), "2024-08-07");
    EXPECT_TRUE(call("settings_set_thresholds", R"({"thresholdStayLow":100})").starts_with("ok "));
    EXPECT_EQ(decided_at(), "2024-08-08");
}

}  // namespace
