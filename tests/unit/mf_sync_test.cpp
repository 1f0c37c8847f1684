// The report fetch: the period it asks for, the rows and log rows it writes
// with one time for the whole run, what it records of failures, and what the
// link status then reports.
#include "app/command_table.hpp"
#include "dispatch/command.hpp"
#include "mf_link_fixture.hpp"
#include "net/http_client.hpp"
#include "mflink/mf_period.hpp"
#include "mflink/mf_sync.hpp"

namespace {

using test_fakes::route_answer;

// Runs the report sync against a fake web service and a database file, then compares the requests
// the fake recorded, the rows left in the database, and what the outcome and the link status say.
// A test of a linked run calls link(), scripts the replies that should differ from the default
// ones, runs the sync and reads the log in insertion order. The fixed clock is shared state: both
// the months asked for and the stored times come from it. Requests and log rows pile up over
// several runs in one test. The period tests at the end call plain functions and need no link.
class MfSync : public mf_test::MfLinkTest {
protected:
    // The network failure test shortens the request timeout for the whole program. Restoring it
    // here, and not at the end of that test, also covers the case where an ASSERT leaves the test
    // early.
    void TearDown() override {
        net::set_request_timeout(net::kRequestTimeout);
        MfLinkTest::TearDown();
    }
    // For runs that should finish, even with failed reports in them. A run that ends in an error
    // fails the test here and gives a default outcome, so the caller's own checks still execute; a
    // test that expects such an error calls sync_mf_reports itself.
    money::MfSyncOutcome run() {
        auto outcome = money::sync_mf_reports(state_.db_path);
        EXPECT_TRUE(outcome) << (outcome ? "" : message(outcome.error()));
        return outcome ? *outcome : money::MfSyncOutcome{};
    }
    // Gives the raw query strings in the order of the requests, so comparisons also fix the order
    // of the parameters. Earlier runs of the same test are included.
    std::vector<std::string> report_queries(std::string_view path) {
        std::vector<std::string> out;
        for (const auto& r : fake_.requests_to(path)) out.push_back(r.query);
        return out;
    }
    // The log: ok, target, rows_written, http_status, error, memo.
    std::vector<std::vector<std::string>> log_rows() {
        // Ordering by id makes log[i] the i-th step of the run. Values come back as text, with a
        // database null as the word NULL.
        return rows("SELECT ok, target, rows_written, http_status, error, memo FROM mf_sync_log ORDER BY id");
    }
};

const std::string kRanAt = "2026-12-14 16:20:31";
// The same instant as kRanAt in the form the import table uses: nine fractional digits and an
// explicit offset, where the log keeps whole seconds.
const std::string kImportedAt = "2026-12-14T16:20:31.123456700+00:00";

TEST_F(MfSync, AFullRunStoresFourReportsWithOneTime) {
    link();
    auto answer = money::mf_fetch_now(state_);
    ASSERT_TRUE(answer) << answer.error();
    // The four rows are two trial balances and two transition reports. The text is compared
    // exactly, so the order of the keys matters too.
    EXPECT_EQ(base::write_json(*answer), R"({"demo_data_removed":false,"last_error":null,"last_http":null,"rows_written":4})");

    // Today in UTC is 2026-12-14, inside the fiscal year 2026-04-01..2027-03-31.
    const std::vector<std::string> period{"fiscal_year=2026&start_month=4&end_month=12"};
    // The start month is that of the fiscal year, but the end month is today's, 12, and not the 3
    // in which the fiscal year ends.
    EXPECT_EQ(report_queries("/api/v3/reports/trial_balance_pl"), period);
    EXPECT_EQ(report_queries("/api/v3/reports/trial_balance_bs"), period);
    // The current year's report names 2026: the previous year is 2025.
    EXPECT_EQ(report_queries("/api/v3/reports/transition_pl"),
              (std::vector<std::string>{"type=monthly", "type=monthly&fiscal_year=2025"}));
    // One reply serves both trial balances; the period is not asked for again before the second.
    EXPECT_EQ(fake_.requests_to("/api/v3/term_settings").size(), 1u);

    auto stored_rows =
        rows("SELECT source, genre, imported_at, row_type, txn_date, account, amount, memo FROM import_accounting "
             "ORDER BY id");
    // Fatal, because the loops and lookups below index four rows.
    ASSERT_EQ(stored_rows.size(), 4u);
    // Listed in the order of the run, which the log must follow as well. The account, amount and
    // memo columns stay null, since the report is kept whole in raw.
    const char* types[] = {"trial_balance_pl", "trial_balance_bs", "transition_pl", "transition_pl"};
    // The transition reports are filed under their fiscal year, the readers' key.
    const char* years[] = {"NULL", "NULL", "2026", "2025"};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(stored_rows[i], (std::vector<std::string>{"moneyforward", "money", kImportedAt, types[i], years[i],
                                                            "NULL", "NULL", "NULL"}));
    // Each reply stored whole, as received.
    auto raws = rows("SELECT raw FROM import_accounting ORDER BY id");
    // Byte for byte: a reply that was parsed and written out again could differ in spacing or key
    // order.
    EXPECT_EQ(raws[0][0], fake_.fixture("trial_balance_pl.json"));
    EXPECT_NE(raws[3][0].find("\"fiscal_year\":2025"), std::string::npos);

    // Each step logs its own single row, so rows_written is 1 here while the outcome adds them up
    // to 4. A successful previous-year step is logged as transition_pl; only its failure gets
    // another target name, as a later test shows.
    auto log = rows("SELECT ran_at, ok, target, rows_written, http_status, error FROM mf_sync_log ORDER BY id");
    ASSERT_EQ(log.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(log[i], (std::vector<std::string>{kRanAt, "1", types[i], "1", "200", "NULL"}));

    auto status = money::mf_status(state_);
    EXPECT_EQ(status.last_sync_at, kRanAt);
    EXPECT_EQ(status.last_sync_error, std::nullopt);

    // The figures were rebuilt from the new transition reports.
    EXPECT_NE(rows("SELECT count(*) FROM divuv")[0][0], "0");
}

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(MfSync, AFailedReportIsRecordedAndTheRunGoesOn) {
    link();
    // 501 characters of three bytes each: the cut counts characters.
    const std::string body = repeated("あ", 501);
    // Only this path is overridden; the other reports keep the fake's default replies and succeed.
    fake_.script([&](auto& s) { s.routes = {route_answer("/api/v3/reports/trial_balance_pl", 500, body)}; });
    auto outcome = run();
    // The body is 1503 bytes long. Cutting at 500 bytes would keep 166 characters and split the
    // next one, since 500 is not a multiple of three; the expected text keeps 500 whole
    // characters, 1500 bytes, and then the ellipsis.
    const std::string message = "HTTP 500: " + repeated("あ", 500) + "…";
    EXPECT_EQ(outcome.rows_written, 3);
    EXPECT_EQ(outcome.last_http, 500);
    EXPECT_EQ(outcome.last_error, message);
    auto log = log_rows();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"0", "trial_balance_pl", "0", "500", message, "NULL"}));
    EXPECT_EQ(log[1][0], "1");
    // The status reports the run's failure, though later steps of the same
    // run succeeded.
    auto status = money::mf_status(state_);
    EXPECT_EQ(status.last_sync_error, message);
    EXPECT_EQ(status.last_sync_at, kRanAt);
}

// The permission reply asks for a new connection only where the office and
// the accounts are read; a report refused for it is one more HTTP failure.
TEST_F(MfSync, AReportRefusedForPermissionIsAnHttpFailure) {
    link();
    const std::string body = R"({"errors":[{"code":"insufficient_permissions","message":"scope"}]})";
    fake_.script([&](auto& s) { s.routes = {route_answer("/api/v3/reports/trial_balance_bs", 403, body)}; });
    auto outcome = run();
    // The other three reports are still fetched, and the short reply is quoted whole in the error,
    // without an ellipsis.
    EXPECT_EQ(outcome.rows_written, 3);
    EXPECT_EQ(outcome.last_http, 403);
    EXPECT_EQ(outcome.last_error, "HTTP 403: " + body);
}

TEST_F(MfSync, EveryLogRowOfARunCarriesTheRunsTime) {
    link();
    fake_.script([&](auto& s) { s.routes = {route_answer("/api/v3/reports/trial_balance_pl", 500, "down")}; });
    run();
    // The database's own clock would give each row the real time instead.
    for (const auto& row : rows("SELECT ran_at FROM mf_sync_log")) EXPECT_EQ(row[0], kRanAt);
    // A later run with a new time and no failure clears the error.
    fake_.set_script({});
    // Exactly one day later, so only the date part of the expected time changes.
    base::fix_now_for_tests(mf_test::kNow + std::chrono::hours(24));
    run();
    auto status = money::mf_status(state_);
    // Within one run a failure outweighs the successes after it, but across runs the newest one
    // decides, even though the test leaves the first run's failed row in the log.
    EXPECT_EQ(status.last_sync_error, std::nullopt);
    EXPECT_EQ(status.last_sync_at, "2026-12-15 16:20:31");
}

TEST_F(MfSync, EmptyReportsAreRecordedWithTheirPeriod) {
    link();
    const std::string empty = R"({"columns":[],"rows":[]})";
    fake_.script([&](auto& s) {
        s.routes = {route_answer("/api/v3/reports/trial_balance_bs", 200, empty),
                    route_answer("/api/v3/reports/transition_pl", 200, empty)};
    });
    auto outcome = run();
    // Only the profit and loss report counts; an empty report is logged as a failure and not
    // stored.
    EXPECT_EQ(outcome.rows_written, 1);
    EXPECT_EQ(outcome.last_http, 200);
    // Two reports fail in this run and the last one, transition_pl, sets the outcome's error. It
    // is asked for without months, so its message names no period, unlike the trial balance's log
    // row below.
    EXPECT_EQ(outcome.last_error, "HTTP 200 だが中身が空: " + empty);
    auto log = log_rows();
    // Three rows and not four: without a stored current-year report there is no previous-year
    // request to log.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], (std::vector<std::string>{"0", "trial_balance_bs", "0", "200",
                                                "HTTP 200 だが中身が空（会計年度 2026 の 4月〜12月）: " + empty,
                                                "NULL"}));
    EXPECT_EQ(rows("SELECT count(*) FROM import_accounting")[0][0], "1");
}

// A success that brings no rows says whether it read as JSON at all, so
// that a broken answer is not taken for an empty book; the body is cut at
// 300 characters, not bytes.
TEST_F(MfSync, ASuccessWithoutRowsSaysWhetherItReadAsJson) {
    link();
    std::string long_page = "<p>";
    for (int i = 0; i < 400; ++i) long_page += "あ";
    // The page has 403 characters. The expected cut keeps the 3 of the tag and 297 more, 300
    // together, and then adds the ellipsis. The limit for an HTTP error is a different one, 500.
    std::string long_cut = "<p>";
    for (int i = 0; i < 297; ++i) long_cut += "あ";
    long_cut += "…";
    const std::string unreadable = "HTTP 200 だが返事が読めません";
    const std::string empty = "HTTP 200 だが中身が空";
    // Goes into the trial balance's message only, between the wording and the colon.
    const std::string period = "（会計年度 2026 の 4月〜12月）";
    struct Case {
        const char* what;
        std::string body;
        std::string word;  // what the message says of it
        std::string shown;
    };
    const std::string html = "<!DOCTYPE html><html><body>メンテナンス中</body></html>";
    const std::string truncated = R"({"columns":[],"rows":[{"name":"売上)";
    const std::string no_rows = R"({"columns":[],"rows":[]})";
    const std::string rows_of_text = R"({"rows":"none"})";
    // The first four bodies do not parse as JSON. The last two do, but hold no non-empty rows
    // array, and so get the other wording.
    const Case cases[] = {
        {"an HTML page", html, unreadable, html},
        {"an empty body", "", unreadable, ""},
        {"JSON cut short", truncated, unreadable, truncated},
        {"a long page", long_page, unreadable, long_cut},
        {"JSON without rows", no_rows, empty, no_rows},
        {"JSON whose rows are no array", rows_of_text, empty, rows_of_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.script([&](auto& s) {
            s.routes = {route_answer("/api/v3/reports/trial_balance_bs", 200, c.body),
                        route_answer("/api/v3/reports/transition_pl", 200, c.body)};
        });
        auto outcome = run();
        EXPECT_EQ(outcome.rows_written, 1);
        EXPECT_EQ(outcome.last_http, 200);
        EXPECT_EQ(outcome.last_error, c.word + ": " + c.shown);
        // The log still holds the failures of the earlier cases, so the newest two are read
        // backwards; transition_pl therefore comes first although it ran second.
        auto failed = rows("SELECT target, error FROM mf_sync_log WHERE ok = 0 ORDER BY id DESC LIMIT 2");
        EXPECT_EQ(failed, (std::vector<std::vector<std::string>>{{"transition_pl", c.word + ": " + c.shown},
                                                                 {"trial_balance_bs", c.word + period + ": " + c.shown}}));
    }
}

TEST_F(MfSync, APreviousYearFailureIsLoggedButNotReported) {
    link();
    fake_.script([](auto& s) {
        // The last argument limits the failure to the query naming 2025. The current-year request
        // on the same path has no such text and succeeds.
        s.routes = {route_answer("/api/v3/reports/transition_pl", 404, R"({"error":"not_found"})", "fiscal_year=2025")};
    });
    auto outcome = run();
    // Three rows, and neither a status nor an error: a missing previous year does not make the run
    // count as failed.
    EXPECT_EQ(outcome, (money::MfSyncOutcome{3, std::nullopt, std::nullopt}));
    auto log = log_rows();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], (std::vector<std::string>{"0", "transition_pl_prev", "0", "404",
                                                R"(HTTP 404: {"error":"not_found"})", "NULL"}));
    EXPECT_EQ(money::mf_status(state_).last_sync_error, std::nullopt);
}

TEST_F(MfSync, ThePreviousYearIsAskedOnlyAfterAWholeYearNumber) {
    link();
    // The number is how many transition requests the run makes. A year written as 2026.0 or as
    // text is not taken as a year number, so the run stops after the first request.
    const std::pair<const char*, std::size_t> cases[] = {
        {R"({"fiscal_year":2026,"rows":[{}]})", 2},
        {R"({"fiscal_year":2026.0,"rows":[{}]})", 1},
        {R"({"fiscal_year":"2026","rows":[{}]})", 1},
        {R"({"rows":[{}]})", 1},
        {R"({"fiscal_year":2026,"rows":[]})", 1},  // not stored: no second request
    };
    for (const auto& [first, requests] : cases) {
        fake_.set_script({});
        // The fake keeps the requests of the earlier cases, so the count is taken as a difference.
        const auto before = fake_.requests_to("/api/v3/reports/transition_pl").size();
        fake_.script([&](auto& s) { s.routes = {route_answer("/api/v3/reports/transition_pl", 200, first, "type=monthly")}; });
        // This edits the route set just above. Its filter text, type=monthly, also occurs in the
        // previous-year query, so the route is limited to one use and the second request gets the
        // default reply.
        fake_.script([&](auto& s) { s.routes[0].times = 1; });
        run();
        EXPECT_EQ(fake_.requests_to("/api/v3/reports/transition_pl").size() - before, requests) << first;
    }
}

TEST_F(MfSync, ANetworkFailureEndsTheRunAndKeepsWhatWasWritten) {
    link();
    // Keeps the wait short: the hanging route below gives no answer, so the request ends by
    // timeout.
    net::set_request_timeout(std::chrono::milliseconds(700));
    fake_.script([](auto& s) { s.routes = {test_fakes::route_hang("/api/v3/reports/trial_balance_bs")}; });
    auto outcome = money::sync_mf_reports(state_.db_path);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(message(outcome.error()).starts_with("HTTP エラー: ")) << message(outcome.error());
    // The second request hangs after the first report was stored. That row stays; the run does not
    // roll back.
    EXPECT_EQ(rows("SELECT row_type FROM import_accounting"),
              (std::vector<std::vector<std::string>>{{"trial_balance_pl"}}));
    auto log = log_rows();
    // The request that timed out leaves no log row, unlike an HTTP error status, which is logged
    // and lets the run go on.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][1], "trial_balance_pl");
    EXPECT_TRUE(fake_.requests_to("/api/v3/reports/transition_pl").empty());
}

// The stored expiry says the token is good, the service says it is not: the
// term settings are asked again with a new token, so the run uses the fiscal
// year and not the calendar-year fall-back (which would ask 1 to 12).
TEST_F(MfSync, AnUnauthorisedTermSettingsRequestIsRenewedLikeTheOthers) {
    link();
    fake_.expire_access_token();
    auto outcome = run();
    EXPECT_EQ(outcome.rows_written, 4);
    // The refused request and its repeat. The single token request below shows that the new token
    // then served the reports as well.
    EXPECT_EQ(fake_.requests_to("/api/v3/term_settings").size(), 2u);
    EXPECT_EQ(token_requests(), 1u);
    EXPECT_EQ(report_queries("/api/v3/reports/trial_balance_pl"),
              (std::vector<std::string>{"fiscal_year=2026&start_month=4&end_month=12"}));
}

TEST_F(MfSync, UnreadableTermSettingsFallBackToTheCalendarYear) {
    link();
    // One reply fails by its status, the other arrives with 200 but is not JSON. Neither ends the
    // run, as run() checks.
    for (const auto& route : {route_answer("/api/v3/term_settings", 500, "{}"),
                              route_answer("/api/v3/term_settings", 200, "<html>")}) {
        fake_.script([&](auto& s) { s.routes = {route}; });
        run();
    }
    // One query per run. The 12 is the current month, which here happens to be the end of the year
    // as well.
    EXPECT_EQ(report_queries("/api/v3/reports/trial_balance_pl"),
              (std::vector<std::string>{"fiscal_year=2026&start_month=1&end_month=12",
                                        "fiscal_year=2026&start_month=1&end_month=12"}));
}

TEST_F(MfSync, ARunWithoutTheLinkFailsBeforeAnyRequest) {
    auto no_keys = money::mf_fetch_now(state_);
    ASSERT_FALSE(no_keys);
    // The keys are checked before the link, so this message comes first while both are missing.
    EXPECT_EQ(no_keys.error(), "鍵が未設定です（連携用の鍵2つを入れてください）");
    save_client_keys();
    auto not_linked = money::mf_fetch_now(state_);
    ASSERT_FALSE(not_linked);
    EXPECT_EQ(not_linked.error(), "連携が済んでいません（『マネーフォワードと連携』を先に押してください）");
    // Read after both attempts, so it covers them together. A refusal of this kind is not written
    // to the log either.
    EXPECT_TRUE(fake_.requests().empty());
    EXPECT_TRUE(log_rows().empty());
}

TEST_F(MfSync, TheCommandRunsAsATaskThroughTheTable) {
    link();
    std::vector<std::string> tasks;
    // The prefix alone is not enough: mf_monthly_series is in the same table, but is not of the
    // Service kind and so is not listed.
    for (const auto& c : app::command_table())
        if (c.kind == dispatch::Kind::Service && c.name.starts_with("mf_")) tasks.emplace_back(c.name);
    EXPECT_EQ(tasks, (std::vector<std::string>{"mf_connect", "mf_fetch_now", "mf_office_info", "mf_accounts"}));
    // The list check above already fails if the name is missing, in which case this loop would
    // compare nothing.
    for (const auto& c : app::command_table())
        if (c.name == "mf_fetch_now") {
            shell::AppHandle app;
            // Keys the command does not read are ignored.
            auto reply = c.run(c, dispatch::Context{&state_, &app},
                               dispatch::CallBody{base::Json(base::JsonObject{{"x", 1}})});
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(*reply, R"({"demo_data_removed":false,"last_error":null,"last_http":null,"rows_written":4})");
        }
}

// ---- the rules of the run --------------------------------------------------

TEST(MfPeriod, TheFiscalYearHoldingTodayChoosesTheMonths) {
    const std::string two =
        R"({"term_settings":[{"fiscal_year":2025,"start_date":"2025-04-01","end_date":"2026-03-31"},)"
        R"({"fiscal_year":2026,"start_date":"2026-04-01","end_date":"2027-03-31"}]})";
    const std::string ended = R"({"term_settings":[{"fiscal_year":2024,"start_date":"2024-07-01","end_date":"2025-06-30"}]})";
    struct Case {
        std::string reply;
        const char* today;
        std::optional<money::ReportPeriod> period;
    };
    // The three numbers are the fiscal year, its first month and the last month to ask for. Both
    // ends of a year belong to it: 2026-04-01 falls in 2026 and 2026-03-31 in 2025. For the latter
    // the result is 4 to 3, so the last month may be smaller than the first when the period
    // crosses January.
    const Case cases[] = {
        {two, "2026-12-14", money::ReportPeriod{2026, 4, 12}},
        {two, "2026-04-01", money::ReportPeriod{2026, 4, 4}},
        {two, "2026-03-31", money::ReportPeriod{2025, 4, 3}},
        {ended, "2026-12-14", money::ReportPeriod{2024, 7, 6}},  // no entry holds today: the first, whole
        {R"({"term_settings":[{"fiscal_year":2026,"start_date":"","end_date":"2027-03-31"}]})", "2026-12-14",
         std::nullopt},  // chosen as the first, but its start month cannot be read
        {R"({"term_settings":[{"fiscal_year":2026.0,"start_date":"2026-04-01","end_date":"2027-03-31"}]})",
         "2026-12-14", std::nullopt},
        {R"({"term_settings":[{"fiscal_year":2026,"start_date":"2026-04-01"}]})", "2026-12-14", std::nullopt},
        {R"({"term_settings":[]})", "2026-12-14", std::nullopt},
        {R"({"term_settings":{}})", "2026-12-14", std::nullopt},
        {R"([])", "2026-12-14", std::nullopt},
        {"not json", "2026-12-14", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(money::current_fiscal_year(c.reply, c.today), c.period) << c.reply << c.today;
}

TEST(MfPeriod, TheFallBackIsTheCurrentUtcYearToDate) {
    base::fix_now_for_tests(mf_test::kNow);
    EXPECT_EQ(money::current_year_month(), (money::ReportPeriod{2026, 1, 12}));
    // 2027-01-01 05:00 in Japan is still 2026-12-31 in UTC.
    base::fix_now_for_tests(base::Clock::from_time_t(1798747200));
    // A date taken from Japanese local time would give 2027, 1, 1 here.
    EXPECT_EQ(money::current_year_month(), (money::ReportPeriod{2026, 1, 12}));
    // These tests have no fixture to clean up, so the fixed time is released here before other
    // tests run.
    base::fix_now_for_tests(std::nullopt);
}

TEST(MfPeriod, RowsAreANonEmptyTopLevelArray) {
    // The elements may be of other types than objects, and space around the text is fine. An array
    // inside another array, or text after the closing brace, does not count.
    const std::pair<const char*, bool> cases[] = {
        {R"({"rows":[{}]})", true},  {R"( {"rows":[1]} )", true}, {R"({"rows":[]})", false},
        {R"({"rows":{}})", false},   {R"({"data":[1]})", false},  {R"([{"rows":[1]}])", false},
        {R"({"rows":[1]} x)", false}, {"", false},
    };
    for (const auto& [body, rows] : cases) EXPECT_EQ(money::json_rows_array(body), rows) << body;
}

}  // namespace
