// The owner's own data arriving while the sample is in: every kind of write
// of data from outside ends the sample in its own transaction. Each round
// writes rows whose keys meet the sample's (＠ months, product names, a
// customer's name and address, accounting months) and compares the database
// with a twin that made the same write without the sample ever in; the same
// write made to fail before it stores a row of the owner's leaves the sample
// in and every table as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "mf_service.hpp"
#include "mflink/link_keys.hpp"
#include "sales/utage_import.hpp"
#include "sales_fixture.hpp"
#include "sales_services.hpp"
#include "sample_db_dump.hpp"
#include "shipped_sample.hpp"
#include "store/cred_store.hpp"
#include "user_store.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::EnvVar;
using test_support::UserStore;

// Compared whole with EXPECT_EQ, the "error " prefix and the JSON quotes included, so changing the
// wording of the refusal breaks the tests that install over the owner's data.
constexpr std::string_view kRefusedOverData =
    "error \"すでにデータが入っているので、サンプルは入れません（自社のデータの上には重ねません）\"";
// The fake Stripe is built with this value and link_all stores it as the credential, so both sides
// of the fetch stay in step by sharing the constant. kUtageKey works the same way.
const std::string kStripeKey = "sk_test_51abcdefGHIJ";
const std::string kUtageKey = "utage_key_0123456789_abcdefghijklmnop";

// The first line where two dumps part, or "" when they are equal: a short
// message in place of two whole databases.
std::string first_difference(const std::string& a, const std::string& b) {
    // Stops at the first byte that differs, or at the end of the shorter dump when one is the
    // beginning of the other.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Both dumps must be used up: a dump that merely begins like the other counts as different.
    if (at == a.size() && at == b.size()) return "";
    auto line = [&](const std::string& s) {
        // The search goes back from the byte before the difference, because that byte may itself
        // be a newline. For "ab\n" and "abc\n" the difference is at 2; starting there would find
        // the newline of the first dump and show the text after it, while starting at 1 shows "ab"
        // and "abc".
        auto from = s.rfind('\n', at == 0 ? 0 : at - 1);
        from = from == std::string::npos ? 0 : from + 1;
        // The 200 bytes count from the start of the line and don't stop at its end, so short rows
        // bring the following ones along.
        return s.substr(from, std::min<std::size_t>(200, s.size() - from));
    };
    // Begins with a newline, so the result can't be empty for unequal dumps, even if both excerpts
    // read the same.
    return "\n  " + line(a) + "\n  " + line(b);
}

// False covers three replies: the member is false, the member is absent, or the reply is an error.
// A test that expects false therefore needs a second check to tell these apart.
bool removed_the_sample(const std::string& reply) {
    return reply.find("\"demo_data_removed\":true") != std::string::npos;
}

// The outside services the fetches reach, and the keys that reach them.
struct Services {
    // Members are built in the order declared and destroyed in reverse. Each variable reads base()
    // of its fake, so the fake has to stand above it, and the variable is gone before the fake is.
    test_fakes::FakeMfService mf;
    EnvVar mf_auth{"TORVANEL_MF_AUTH_BASE", mf.base().c_str()};
    EnvVar mf_api{"TORVANEL_MF_API_BASE", mf.base().c_str()};
    test_fakes::FakeStripe stripe{kStripeKey};
    EnvVar stripe_base{"TORVANEL_STRIPE_BASE", stripe.base().c_str()};
    test_fakes::FakeUtage utage{kUtageKey};
    EnvVar utage_base{"TORVANEL_UTAGE_BASE", utage.base().c_str()};
    test_support::FakeUtageTiming clock;

    // An ASSERT in a helper leaves only the helper: the first key that can't be stored ends the
    // loop and marks the test failed, but SetUp carries on.
    void link_all() {
        auto tokens = mf.issue_tokens();
        for (auto [key, value] : {std::pair<std::string_view, std::string>{money::kClientIdKey, "fake-client"},
                                  {money::kClientSecretKey, "fake-secret"},
                                  {money::kAccessTokenKey, tokens.access},
                                  {money::kRefreshTokenKey, tokens.refresh},
                                  {money::kAccessExpiresAtKey, "4102444800"},
                                  {"stripe_secret_key", kStripeKey},
                                  {"utage_api_key", kUtageKey}})
            ASSERT_TRUE(store::cred_set(key, value));
    }
};

// One charge of the sample's own customer, settled in yen.
base::Json stripe_charge() {
    return base::JsonObject{{"id", "ch_own1"},
                            {"created", 1749000000},  // 2025-06-04
                            {"currency", "jpy"},
                            {"status", "succeeded"},
                            {"amount", 12000},
                            {"amount_refunded", 0},
                            {"billing_details", base::JsonObject{{"email", "ichiro@example.invalid"}}},
                            {"customer", base::JsonObject{{"id", "cus_own1"}, {"email", "ichiro@example.invalid"}}},
                            {"description", "年間サポート"},
                            {"balance_transaction", nullptr}};
}

// Googletest builds a new fixture for each test, so the fakes start fresh there, but the rounds
// inside one test share them: what one entry sets up in a fake is still there for the next.
struct OwnDataTest : test_support::ShippedSampleTest {
    OwnDataTest() : ShippedSampleTest("own-data") {}
    Services services;
    fs::path cred_file = folder.path() / "credentials.json";

    void SetUp() override {
        ShippedSampleTest::SetUp();
        // Has to come before link_all, since cred_set is given no path and relies on the one set
        // here.
        store::init_cred_path(cred_file);
        services.link_all();
        // One moment for both databases: the times the fetches write match.
        base::fix_now_for_tests(base::Clock::from_time_t(1797265231));
    }
    void TearDown() override {
        // The fixed time and the credentials path are set through free functions, not held by the
        // fixture, so they are undone here lest they reach the next test.
        base::fix_now_for_tests(std::nullopt);
        store::clear_cred_path();
    }

    // The file name is the same for every database, so the folder keeps them apart. A name used
    // twice in one test would open the rows of the earlier round.
    fs::path database(const std::string& name) {
        fs::create_directories(folder.path() / name);
        return folder.path() / name / "torvanel.db";
    }
    // The devdata file: one accounting report of the owner's.
    std::string devdata_file() {
        auto path = folder.path() / "devdata.json";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned. Each call writes the same text again, which gives
        // the real store and the twin equal input.
        std::ofstream(path) << R"({"saved_at":"2026-01-01 00:00:00","app_version":"1.0","accounting":[)"
                            << R"({"source":"moneyforward","genre":"money","imported_at":"2026-01-01T00:00:00Z",)"
                            << R"("row_type":"transition_pl","txn_date":null,"account":null,"sub_account":null,)"
                            << R"("amount":null,"memo":null,"raw":"{\"rows\":[]}"}],"mapping":[],"axis":[]})";
        return path.string();
    }
};

// What a write answers, as a reply line.
using Write = std::function<std::string(OwnDataTest&, UserStore&)>;

// The write receives the fixture as well as the store, so that an entry can prepare the fakes or a
// file before it sends its command.
struct OwnWrite {
    const char* name;
    Write write;
};

// Each entry runs twice in a round, first on the store with the sample and then on the twin, so it
// must be repeatable and bring the same rows both times.
const OwnWrite kOwnWrites[] = {
    {"＠ months", [](OwnDataTest&, UserStore& s) {
         return s.import("csv_import_atmark_bytes", "atmark.csv",
                         "month,gross_profit,headcount\n2025-05,1000000,2\n2025-06,1100000,2\n");
     }},
    {"a product named as the sample's", [](OwnDataTest&, UserStore& s) {
         return s.import("csv_import_product_bytes", "products.csv", "name,price\n年間サポート,99000\n");
     }},
    {"a customer with the sample's name and address", [](OwnDataTest&, UserStore& s) {
         return s.import("csv_import_customer_bytes", "customers.csv",
                         "name,email,first_paid_at,total_paid_amount\n架空 一郎,ichiro@example.invalid,2025-01-10,30000\n");
     }},
    {"UTAGE's sales list", [](OwnDataTest&, UserStore& s) {
         return s.import("csv_import_utage_uriage_bytes", "utage.csv",
                         "売上日時,メールアドレス,商品,金額,ステータス\n2025-06-01 10:00:00,ichiro@example.invalid,年間サポート,9800,決済成功\n");
     }},
    {"the accounting books fetched", [](OwnDataTest&, UserStore& s) { return s.call("mf_fetch_now"); }},
    {"Stripe's charges fetched", [](OwnDataTest& t, UserStore& s) {
         // The charge's created time, 1749000000, falls on 2025-06-04 and so inside the range
         // asked for below; outside it, the charge would not belong to the fetch.
         t.services.stripe.set_charges({stripe_charge()});
         return s.call("stripe_fetch", R"({"fromYmd":"2025-06-01","toYmd":"2025-06-30"})");
     }},
    {"UTAGE's people fetched", [](OwnDataTest& t, UserStore& s) {
         t.services.utage.add_funnel({"f1", "講座", ""},
                                     {base::JsonObject{{"sei", "架空"}, {"mei", "一郎"}, {"mail", "ichiro@example.invalid"}}});
         // Called directly so that the fake's timing can be passed in. The result is then put by
         // hand into the "ok" or "error" form the tests look for.
         auto r = sales::run_utage_import(s.state, "2025-01-01", "2025-12-31", t.services.clock.timing());
         return r ? "ok " + base::write_json(base::to_json(*r)) : "error " + r.error();
     }},
    {"the developer data file loaded", [](OwnDataTest& t, UserStore& s) {
         // The path goes through write_json so that characters JSON must escape don't break the
         // argument.
         return s.call("devdata_load", base::write_json(base::JsonObject{{"path", t.devdata_file()}}));
     }},
};

// Each round gives the same write to a store holding the sample and to a twin that never had it,
// then compares replies, contents and status. The closing install attempt shows that the owner's
// rows now block the sample.
TEST_F(OwnDataTest, EachWriteOfTheOwnersDataEndsTheSampleAsIfItHadNeverBeenIn) {
    int n = 0;
    for (const auto& own : kOwnWrites) {
        SCOPED_TRACE(own.name);
        const std::string at = "write" + std::to_string(++n);
        UserStore real(database(at));
        UserStore twin(database(at + "-twin"));
        // Both opened as the program opens them before any write.
        twin.call("sample_data_status");
        // Without the sample in, the rest of the round would prove nothing. A failure here ends
        // the whole test, not just this round.
        ASSERT_TRUE(real.call("sample_data_install").starts_with("ok {\"copied\":"));

        auto reply = own.write(*this, real);
        EXPECT_TRUE(reply.starts_with("ok ")) << reply;
        EXPECT_TRUE(removed_the_sample(reply)) << reply;
        auto again = own.write(*this, twin);
        EXPECT_FALSE(removed_the_sample(again)) << again;

        // In a failure message the first excerpt is from the store that had the sample, the second
        // from the twin.
        EXPECT_EQ(first_difference(test_support::dump_content(real.state.db_path, {"sample_", "mf_sync_log"}),
                                   test_support::dump_content(twin.state.db_path, {"sample_", "mf_sync_log"})),
                  "");
        auto status = real.call("sample_data_status");
        EXPECT_TRUE(status.starts_with("ok {\"has_data\":true,\"installed\":false,")) << status;
        // The check above covers only the beginning of the status; this one holds the rest of it
        // to the twin's.
        EXPECT_EQ(status, twin.call("sample_data_status"));
        // Kept last, because an install that wrongly succeeded would change the database the
        // checks above compare.
        EXPECT_EQ(real.call("sample_data_install"), kRefusedOverData);
    }
}

// A write that fails, or stores nothing of the owner's, before its first row.
const OwnWrite kFailedWrites[] = {
    {"a file without the columns", [](OwnDataTest&, UserStore& s) {
         return s.call("csv_import_customer_bytes",
                       R"({"filename":"x.csv","bytes":[102,111,111,10,120,10],"source":null,"dryRun":false})");
     }},
    {"purchases of a customer only the sample has", [](OwnDataTest&, UserStore& s) {
         return s.import("csv_import_customer_month_bytes", "purchases.csv",
                         "name,email,transacted_at,amount_incl\n架空 一郎,ichiro@example.invalid,2025-07-01,9800\n");
     }},
    {"the accounting service answering 500", [](OwnDataTest& t, UserStore& s) {
         // Assigning routes replaces the whole list, so nothing is left over from an earlier
         // entry. All three reports are given the failure, so the outcome doesn't hang on which
         // one is asked for first.
         t.services.mf.script([](test_fakes::MfScript& m) {
             m.routes = {test_fakes::route_answer("/api/v3/reports/trial_balance_pl", 500, "down"),
                         test_fakes::route_answer("/api/v3/reports/trial_balance_bs", 500, "down"),
                         test_fakes::route_answer("/api/v3/reports/transition_pl", 500, "down")};
         });
         return s.call("mf_fetch_now");
     }},
    {"the accounting service cut off mid-answer", [](OwnDataTest& t, UserStore& s) {
         t.services.mf.script([](test_fakes::MfScript& m) {
             m.routes = {test_fakes::route_broken_body("/api/v3/reports/trial_balance_pl"),
                         test_fakes::route_broken_body("/api/v3/reports/trial_balance_bs"),
                         test_fakes::route_broken_body("/api/v3/reports/transition_pl")};
         });
         return s.call("mf_fetch_now");
     }},
    {"Stripe answering 500", [](OwnDataTest& t, UserStore& s) {
         t.services.stripe.add_route({"/v1/charges", 500, R"({"error":{"message":"down"}})", {}, false, -1, ""});
         return s.call("stripe_fetch", R"({"fromYmd":"2025-06-01","toYmd":"2025-06-30"})");
     }},
    {"Stripe cut off mid-answer", [](OwnDataTest& t, UserStore& s) {
         // The status is 200 and the body would be a valid empty list, so the failure has to come
         // from the broken transfer, not from the status as in the entry above.
         t.services.stripe.add_route({"/v1/charges", 200, R"({"data":[],"has_more":false})", {}, true, -1, ""});
         return s.call("stripe_fetch", R"({"fromYmd":"2025-06-01","toYmd":"2025-06-30"})");
     }},
    {"UTAGE giving nobody", [](OwnDataTest& t, UserStore& s) {
         // No funnel is added in this test, and the one from kOwnWrites belongs to another fixture
         // object, so there are no people to import.
         auto r = sales::run_utage_import(s.state, "2025-01-01", "2025-12-31", t.services.clock.timing());
         return r ? "ok " + base::write_json(base::to_json(*r)) : "error " + r.error();
     }},
    {"a developer data file that is broken", [](OwnDataTest& t, UserStore& s) {
         auto path = t.folder.path() / "broken.json";
         // The text ends right after the first key, so it can't be parsed as JSON and no row can
         // be read from it.
         std::ofstream(path) << "{\"saved_at\":";
         return s.call("devdata_load", base::write_json(base::JsonObject{{"path", path.string()}}));
     }},
};

// Whether the reply is "ok" or "error" is left open, since an entry may finish normally with
// nothing to store. What counts is that the sample is still in and the dump is unchanged.
TEST_F(OwnDataTest, AWriteThatStoresNothingOfTheOwnersLeavesTheSampleAndEveryTable) {
    int n = 0;
    for (const auto& failed : kFailedWrites) {
        SCOPED_TRACE(failed.name);
        UserStore s(database("failed" + std::to_string(++n)));
        ASSERT_TRUE(s.call("sample_data_install").starts_with("ok {\"copied\":"));
        // Taken after the install, so the sample's own rows are part of what must stay the same.
        const auto before = test_support::dump_database(s.state.db_path, {"mf_sync_log"});
        auto reply = failed.write(*this, s);
        EXPECT_FALSE(removed_the_sample(reply)) << reply;
        // An error reply has no removal member and would pass the check above by itself, so the
        // store is asked directly too.
        EXPECT_TRUE(s.sample_in()) << reply;
        EXPECT_EQ(first_difference(test_support::dump_database(s.state.db_path, {"mf_sync_log"}), before), "") << reply;
    }
}

// Goes through three states on one store: a dry run that would end the sample, a dry run that
// would not, and a real import once the sample has been removed.
TEST_F(OwnDataTest, ADryRunSaysWhetherTheImportWouldEndTheSample) {
    UserStore s(database("dry"));
    ASSERT_TRUE(s.call("sample_data_install").starts_with("ok "));
    // Counted as the import would count them: the sample's product of that
    // name is gone by then, so the row is new.
    auto dry = s.import("csv_import_product_bytes", "p.csv", "name,price\n年間サポート,99000\n", true);
    EXPECT_TRUE(removed_the_sample(dry)) << dry;
    EXPECT_NE(dry.find("\"inserted\":1,\"skipped_existing\":0"), std::string::npos) << dry;
    // The reply said true, yet the sample is still there: in a dry run the member tells what would
    // happen, not what did.
    EXPECT_TRUE(s.sample_in());
    // A file that would store nothing would leave the sample in.
    auto nothing = s.import("csv_import_product_bytes", "p.csv", "name,price\n,1\n", true);
    // The only row has a price but an empty name, so there is nothing to store.
    EXPECT_FALSE(removed_the_sample(nothing)) << nothing;
    // Without the sample the member is there, false.
    EXPECT_EQ(s.call("sample_data_remove"), "ok {\"ok\":true}");
    auto plain = s.import("csv_import_product_bytes", "p.csv", "name,price\n年間サポート,99000\n");
    // Searches for the false member itself, because removed_the_sample would also return false if
    // the member were missing.
    EXPECT_NE(plain.find("\"demo_data_removed\":false"), std::string::npos) << plain;
}

// Status and install must judge the owner's data alike: a row that counts gives has_data true and
// a refused install, and one that doesn't lets the sample in beside it.
TEST_F(OwnDataTest, PaymentsAndImportedFiguresMakeTheDataTheOwnersHandEnteredRowsDoNot) {
    struct Case {
        const char* sql;
        bool own;
    };
    // The cases come in pairs on one table that differ chiefly in source: a product from
    // 'csv:p.csv' counts as the owner's data, the same product from 'manual' does not.
    const Case cases[] = {
        {"INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES ('stripe', 'ch_1', '2025-01-01', 100)", true},
        {"INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES ('utage_kessai_deprecated_daily', 'd1', "
         "'2025-01-01', 100)",
         false},
        {"INSERT INTO atmark (source, month, gross_profit, headcount) VALUES ('csv:atmark.csv', '2025-01', 1, 1)", true},
        {"INSERT INTO atmark (source, month, gross_profit, headcount) VALUES ('manual', '2025-01', 1, 1)", false},
        {"INSERT INTO product (source, name, price) VALUES ('csv:p.csv', '品', 1)", true},
        {"INSERT INTO product (source, name, price) VALUES ('manual', '品', 1)", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // A new database for each case, as a counting row left by one case would make the install
        // refuse in the next.
        UserStore s(database("count" + std::to_string(++n)));
        // Inserted as plain SQL, so no import command has a part in it and the stored row alone
        // decides the answer.
        s.run(c.sql);
        auto status = s.call("sample_data_status");
        // Compares two truth values, so it fails both when a counting row is missed and when a
        // hand-entered one is counted.
        EXPECT_EQ(status.find("\"has_data\":true") != std::string::npos, c.own) << status;
        if (c.own) {
            EXPECT_EQ(s.call("sample_data_install"), kRefusedOverData);
        } else {
            EXPECT_TRUE(s.call("sample_data_install").starts_with("ok {\"copied\":"));
        }
    }
}

}  // namespace
