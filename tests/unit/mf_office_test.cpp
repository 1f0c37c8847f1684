// The office record and the chart of accounts as the page receives them.
#include "base/json_read.hpp"
#include "mf_link_fixture.hpp"
#include "mflink/mf_office.hpp"

namespace {

using test_fakes::route_answer;

// Takes over the shared fixture, so each test has its own fake service and starts without a link
// until it calls link().
class MfOffice : public mf_test::MfLinkTest {};

TEST_F(MfOffice, TheOfficeRecordIsReadFromTheService) {
    link();
    auto office = money::mf_office_info();
    ASSERT_TRUE(office) << office.error();
    EXPECT_EQ(base::write_json(base::to_json(*office)),
              R"({"name":"カボ商店","code":"1","katachi":"kojin","start_month":4,"since":"2019-01-01"})");
    auto requests = fake_.requests_to("/api/v3/offices");
    // Exactly one request also shows that a token with 3000 seconds left is used without a second
    // try at this address.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + fake_.current_tokens().access);
}

TEST(MfOfficeRecord, FieldsFollowTheReply) {
    const std::string periods = R"("accounting_periods":[{"start_date":"2026-04-01"},{"start_date":"2019-01-01"}])";
    struct Case {
        std::string reply;
        std::optional<money::OfficeInfo> office;
    };
    // The month comes from the first listed period and since from the other one: 2026-04-01 gives
    // 4, beside 2019-01-01. A date written 2026/4/1 leaves the month at 1 but is still kept as
    // text. Only the exact type INDIVIDUAL gives kojin. A name that is not a string becomes empty,
    // whereas a missing name refuses the whole reply.
    const Case cases[] = {
        {R"({"name":"X","code":"1","type":"INDIVIDUAL",)" + periods + "}",
         money::OfficeInfo{"X", "1", "kojin", 4, "2019-01-01"}},
        {R"({"name":"X","type":"CORPORATE",)" + periods + "}", money::OfficeInfo{"X", "", "hojin", 4, "2019-01-01"}},
        {R"({"name":"X","type":"individual"})", money::OfficeInfo{"X", "", "hojin", 1, ""}},
        {R"({"name":123,"code":5,"accounting_periods":[]})", money::OfficeInfo{"", "", "hojin", 1, ""}},
        {R"({"name":"X","accounting_periods":[{"start_date":"2026/4/1"}]})",
         money::OfficeInfo{"X", "", "hojin", 1, "2026/4/1"}},
        {R"({"name":"X","accounting_periods":"none"})", money::OfficeInfo{"X", "", "hojin", 1, ""}},
        {R"({"name":"X","accounting_periods":[{"start_date":"2026-04-01"},{"end_date":"2019-12-31"}]})",
         std::nullopt},
        {R"({"code":"1","type":"INDIVIDUAL"})", std::nullopt},
        {R"(["name"])", std::nullopt},
        {"<html>", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(money::parse_office_info(c.reply), c.office) << c.reply;
}

TEST_F(MfOffice, AnUnreadableOfficeReplyFails) {
    link();
    // The status is 200, so the failure comes from the missing name and not from the HTTP check.
    fake_.script([](auto& s) { s.routes = {route_answer("/api/v3/offices", 200, R"({"code":"1"})")}; });
    EXPECT_EQ(money::mf_office_info().error(), "その他: 事業者の情報を読み取れませんでした");
}

TEST_F(MfOffice, TheAccountsArrayIsFoundInEachOfTheThreeShapes) {
    link();
    // One expected text serves the three shapes. An account without id or category shows null
    // there, but its sub_accounts is an empty array, not null.
    const std::string expected =
        R"([{"id":"a1","name":"旅費交通費","category":"販売費及び一般管理費","sub_accounts":[{"id":"s1","name":"電車"}]},)"
        R"({"id":null,"name":"消耗品費","category":null,"sub_accounts":[]}])";
    for (const char* shape : {"data", "accounts", "bare"}) {
        SCOPED_TRACE(shape);
        fake_.script([&](auto& s) { s.accounts_shape = shape; });
        auto accounts = money::mf_accounts();
        ASSERT_TRUE(accounts) << accounts.error();
        EXPECT_EQ(base::write_json(base::to_json(*accounts)), expected);
    }
}

TEST_F(MfOffice, AnAccountsReplyWithoutTheArrayFails) {
    link();
    // In the first body the array sits one level deeper than the accepted shapes, and it is not
    // searched for there. In the second, accounts is an object instead of an array.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"data":{"accounts":[{"name":"A"}]}})", "その他: accounts: array not found"},
        {R"({"accounts":{"name":"A"}})", "その他: accounts: array not found"},
        {R"("accounts")", "その他: accounts: array not found"},
    };
    for (const auto& [body, error] : cases) {
        fake_.script([&](auto& s) { s.routes = {route_answer("/api/v3/accounts", 200, body)}; });
        EXPECT_EQ(money::mf_accounts().error(), error) << body;
    }
    // Broken JSON has an error of its own, apart from a missing array. Only the beginning is
    // compared, because the parser's detail follows it.
    fake_.script([](auto& s) { s.routes = {route_answer("/api/v3/accounts", 200, "{oops")}; });
    auto broken = money::mf_accounts();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("その他: accounts JSON parse: ")) << broken.error();
}

TEST_F(MfOffice, OtherStatusesAreCutTheirOwnWay) {
    link();
    // 300 bytes is over the cut of 200 that both calls use. The office error marks the cut with an
    // ellipsis and the accounts error does not, so the two texts cannot share one expectation.
    const std::string body(300, 'e');
    fake_.script([&](auto& s) {
        s.routes = {route_answer("/api/v3/offices", 500, body), route_answer("/api/v3/accounts", 500, body)};
    });
    EXPECT_EQ(money::mf_office_info().error(), "その他: office HTTP 500: " + std::string(200, 'e') + "…");
    EXPECT_EQ(money::mf_accounts().error(), "その他: accounts HTTP 500: " + std::string(200, 'e'));
}

}  // namespace
