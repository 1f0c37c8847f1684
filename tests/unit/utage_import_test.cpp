// The UTAGE import against the fake service on a real database file, with
// the client's sleeper injected: the request count, a funnel given up, a
// second run, ids that must stay one path segment, the customer rows, the
// period check and the copy of UTAGE sales into customer months.
#include <gtest/gtest.h>

#include <string>

#include "sales/period_bounds.hpp"
#include "sales/utage_import.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;
using test_fakes::FakeUtage;
using test_fakes::SalesRoute;

// Runs the whole import, from the lists of funnels and events through the people in them to the
// rows in the database, and compares both the returned counters and the stored tables. A test
// fills the fake with lists and people, calls run(), and reads the result back with SQL; a second
// run() on the same database shows what is recognised as already there. Sleeps go to the injected
// clock, so retries cost no time. The period functions at the end are tested on their own, with
// the time zone set for each case.
const std::string kKey = "utage_key_0123456789_abcdefghijklmnop";

// A reader id or creation date left empty is omitted from the object, while an empty surname or
// address is sent as an empty string. The given name is fixed, so people with the same surname
// share a full name.
base::Json person(const std::string& sei, const std::string& mail, const std::string& reader = "",
                  const std::string& created = "") {
    base::JsonObject p{{"sei", sei}, {"mei", "太郎"}, {"mail", mail}};
    if (!reader.empty()) p["common_reader_id"] = reader;
    if (!created.empty()) p["created_at"] = created;
    return p;
}

// fake comes before base because the variable takes its address from it. The key is stored
// directly in SetUp, since run_utage_import reads it from the credential store and is not given it
// by run().
struct UtageImportTest : SalesDbTest {
    FakeUtage fake{kKey};
    EnvVar base{"TORVANEL_UTAGE_BASE", fake.base().c_str()};
    FakeUtageTiming clock;

    void SetUp() override { ASSERT_TRUE(store::cred_set("utage_api_key", kKey)); }

    std::expected<sales::UtageImportResult, std::string> run(const std::string& from = "2024-01-01",
                                                             const std::string& to = "2024-12-31") {
        return sales::run_utage_import(state, from, to, clock.timing());
    }
};

TEST_F(UtageImportTest, OneRequestPerPageOfPeoplePlusOneForEachList) {
    for (int i = 0; i < 120; ++i)
        fake.add_funnel({"f" + std::to_string(i), "ファネル" + std::to_string(i), ""},
                        {person("山田" + std::to_string(i), "p" + std::to_string(i) + "@example.com")});
    for (int i = 0; i < 3; ++i) fake.add_event({"e" + std::to_string(i), "イベント", "paid"}, {});
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    // 120 pages of subscribers, 3 of applicants (an event without people still takes one request)
    // and one for each of the two lists: 125. The funnel list counts once here although it took
    // two requests.
    EXPECT_EQ(r->api_calls, 125u);
    EXPECT_EQ(r->customers_inserted, 120u);
    EXPECT_EQ(fake.requests_to("/v1/funnels").size(), 2u);  // 120 funnels take two pages of the list
    // The result carries a sample of at most five customers, not all 120.
    EXPECT_EQ(r->sample_customers.size(), 5u);
    EXPECT_EQ(base::write_json(r->sample_customers[0]),
              R"({"email":"p0@example.com","inflow":"UTAGE / ファネル0","name":"山田0 太郎"})");
}

TEST_F(UtageImportTest, AFunnelThatKeepsFailingIsGivenUpWithoutItsPeople) {
    // 101 people make a full first page of 100 and a second page with one. The first page arrives,
    // but since the second never does, none of the hundred may be stored.
    std::vector<base::Json> many;
    for (int i = 0; i < 100; ++i) many.push_back(person("多", "m" + std::to_string(i) + "@example.com"));
    many.push_back(person("多", "last@example.com"));
    fake.add_funnel({"big", "大", ""}, many);
    fake.add_funnel({"small", "小", ""}, {person("佐藤", "sato@example.com")});
    // the second page of the big funnel's subscribers answers 503 five times
    fake.add_route(SalesRoute{"/v1/funnels/big/subscribers", 503, "down", {}, false, 5, "page=2"});
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    // The counter goes up once for the abandoned funnel, not once for each of the five attempts.
    EXPECT_EQ(r->dropped_server_error, 1u);
    EXPECT_EQ(r->dropped_other + r->dropped_network + r->dropped_rate_limit, 0u);
    ASSERT_EQ(r->errors.size(), 1u);
    EXPECT_EQ(r->errors[0], "funnel subscribers big: SERVER_ERROR: UTAGE が 503 を返しました：down");
    EXPECT_EQ(column("SELECT email FROM customer ORDER BY id"), std::vector<std::string>{"sato@example.com"});
}

TEST_F(UtageImportTest, ASecondRunInsertsNothing) {
    fake.add_funnel({"f1", "F1", ""}, {person("鈴木", "suzuki@example.com", "R1", "2024-03-05 10:00:00"),
                                       person("田中", "tanaka@example.com", "", "2024/03/05 10:00")});
    fake.add_funnel({"f2", "F2", ""}, {person("鈴木", "suzuki@example.com")});  // the same person again
    // An applicant without surname or address is stored under the given name alone, and an entry
    // that is not an object becomes a row with the placeholder name. Both are kept, not dropped.
    fake.add_event({"e1", "説明会", "free"}, {person("", "", "", ""), base::Json("not an object")});
    // The reference differs from the stored address in case and blanks, so the copy into
    // customer_month works only if both are ignored. The payment's day also becomes the customer's
    // first_paid_at, while 田中, who has a creation date but no payment, keeps it empty.
    sql("INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, product_ref, amount_jpy, fx_rate) "
        "VALUES ('utage_kessai', 'u1', '2024-01-10', ' SUZUKI@example.com ', 5000, '講座', 5000, 1.0)");
    auto first = run();
    ASSERT_TRUE(first) << first.error();
    // Five entries were served, but the second 鈴木 has the address of the first and is not counted
    // again, and her inflow stays the first funnel's.
    EXPECT_EQ(first->customers_found, 4u);
    EXPECT_EQ(first->customers_inserted, 4u);
    EXPECT_EQ(first->customer_month_inserted, 1u);
    EXPECT_EQ(column("SELECT name || '|' || COALESCE(email,'') || '|' || inflow_source || '|' || COALESCE(first_paid_at,'') "
                     "|| '|' || COALESCE(ext_id,'') FROM customer ORDER BY id"),
              (std::vector<std::string>{"鈴木 太郎|suzuki@example.com|UTAGE / F1|2024-01-10|R1",
                                        "田中 太郎|tanaka@example.com|UTAGE / F1||",
                                        "太郎||UTAGE / event 説明会||", "(名前無し)||UTAGE / event 説明会||"}));
    EXPECT_EQ(column("SELECT source || '|' || transacted_at || '|' || amount_incl || '|' || memo FROM customer_month"),
              std::vector<std::string>{"utage_event|2024-01-10|5000|講座"});
    auto second = run();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->customers_inserted, 0u);
    // All four are recognised, including the two without an address, so the match cannot rest on
    // the address alone.
    EXPECT_EQ(second->customers_skipped_existing, second->customers_found);
    EXPECT_EQ(second->customer_month_inserted, 0u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 4);
}

TEST_F(UtageImportTest, NamesSharedAcrossAddressesBecomeMergeCandidates) {
    fake.add_funnel({"f1", "F1", ""}, {person("佐藤", "sato@example.com"), person("佐藤", "sato.work@example.com"),
                                       person("伊藤", "ito@example.com")});
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer_merge_candidate"), 1);
    EXPECT_EQ(column("SELECT l.email || '|' || r.email FROM customer_merge_candidate m "
                     "JOIN customer l ON l.id = m.left_id JOIN customer r ON r.id = m.right_id"),
              std::vector<std::string>{"sato@example.com|sato.work@example.com"});
    // The pair is already recorded, so another run must not add it again, in this order or
    // reversed.
    ASSERT_TRUE(run());
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer_merge_candidate"), 1);
}

TEST_F(UtageImportTest, IdsHoldingSlashOrQuestionMarkStayOnePathSegment) {
    fake.add_funnel({"a/b?c=1", "F", ""}, {person("高橋", "t@example.com")});
    fake.add_event({"ev 1/2", "E", ""}, {});
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    // The message after << is evaluated only when the check fails, so errors[0] is not touched on
    // an empty list.
    EXPECT_TRUE(r->errors.empty()) << r->errors[0];
    // requests_to() compares decoded paths, whereas target is the raw request line, where the
    // slash, question mark and equals sign must appear as %2F, %3F and %3D. Unescaped, the
    // question mark would start the query and cut the path short.
    auto funnel = fake.requests_to("/v1/funnels/a/b?c=1/subscribers");
    ASSERT_EQ(funnel.size(), 1u);
    EXPECT_TRUE(funnel[0].target.starts_with("/v1/funnels/a%2Fb%3Fc%3D1/subscribers?per_page=100&page=1"))
        << funnel[0].target;
    EXPECT_EQ(fake.requests_to("/v1/events/ev 1/2/applicants").size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 1);
}

TEST_F(UtageImportTest, NoKeyOrABadPeriodEndsBeforeAnyRequest) {
    struct Case {
        std::string from, to, text;
    };
    // Blanks around a day are trimmed: in the fourth row the first day passes and the error names
    // the second. Days are parsed before their order is compared, and the error quotes the
    // offending text.
    const Case cases[] = {
        {"2023-02-29", "2024-01-01", "日付の形が違います（2023-02-29）：input is out of range"},
        {"2024-05-01", "2024-04-30", std::string(sales::kPeriodOrderError)},
        {"2024/05/01", "2024-05-31", "日付の形が違います（2024/05/01）：input contains invalid characters"},
        {" 2024-05-01\n", "2024-05-01x", "日付の形が違います（2024-05-01x）：trailing input"},
        {"", "2024-05-01", "日付の形が違います（）：premature end of input"},
    };
    for (const auto& c : cases) {
        auto r = run(c.from, c.to);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.text);
    }
    // The key was present for the periods above and the period is valid here, so each refusal has
    // a single cause.
    ASSERT_TRUE(store::cred_delete("utage_api_key"));
    auto r = run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sales::kUtageNoKey);
    EXPECT_TRUE(fake.requests().empty());
}

// The days are the local calendar's: their bounds follow TZ.
TEST(ImportPeriod, DayBoundsInLocalSeconds) {
    struct Case {
        const char* tz;
        std::int64_t start_1970_01_01, end_1970_01_01, start_1970_01_02, start_1969_12_31, end_1969_12_31;
    };
    // Tokyo is nine hours ahead, so its day starts at -32400 and ends at -32400 + 86399 = 53999.
    // The end is the day's last second, not the next midnight. Days before 1970 are negative, and
    // the -1 in the UTC row is a real result, not an error mark.
    const Case cases[] = {
        {"UTC", 0, 86399, 86400, -86400, -1},
        {"Asia/Tokyo", -32400, 53999, 54000, -118800, -32401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        test_support::EnvVar tz("TZ", c.tz);
        EXPECT_EQ(sales::ymd_to_epoch_seconds("1970-01-01"), c.start_1970_01_01);
        EXPECT_EQ(sales::ymd_to_epoch_end_seconds("1970-01-01"), c.end_1970_01_01);
        EXPECT_EQ(sales::ymd_to_epoch_seconds(" 1970-01-02\n"), c.start_1970_01_02);
        EXPECT_EQ(sales::ymd_to_epoch_seconds("1969-12-31"), c.start_1969_12_31);
        EXPECT_EQ(sales::ymd_to_epoch_end_seconds("1969-12-31"), c.end_1969_12_31);
    }
    // A day of the change to summer time has 23 hours, one of the change back 25.
    test_support::EnvVar berlin("TZ", "Europe/Berlin");
    // The end is inclusive, so one second is added to get the length. Adding a fixed 86399 to the
    // start would miss both of these days by an hour.
    EXPECT_EQ(*sales::ymd_to_epoch_end_seconds("2024-03-31") + 1 - *sales::ymd_to_epoch_seconds("2024-03-31"), 23 * 3600);
    EXPECT_EQ(*sales::ymd_to_epoch_end_seconds("2024-10-27") + 1 - *sales::ymd_to_epoch_seconds("2024-10-27"), 25 * 3600);
    EXPECT_TRUE(sales::ymd_to_epoch_seconds("2024-02-29"));
    EXPECT_EQ(sales::ymd_to_epoch_seconds("2024-13-01").error(), "日付の形が違います（2024-13-01）：input is out of range");
    // A period of a single day is allowed; the order check refuses just an end before the start.
    EXPECT_TRUE(sales::check_period("2024-05-01", "2024-05-01"));
}

}  // namespace
