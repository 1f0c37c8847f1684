// The two sales imports against the fake services on 127.0.0.1, with the
// UTAGE client's sleeper injected (the service's pacing is not ours to
// measure): a Stripe import of 50,000 charges over 500 pages, and a UTAGE
// import of 20,000 people (200 funnels of 100 subscribers).
//
// The floor of each is the least any import must do: the same pages asked
// for with a bare client and parsed, and the same rows written with one
// prepared insert in one transaction on a bare connection. Beside each
// figure stands the share of our run spent writing to SQLite (our write
// step timed alone on the same rows). Medians of a few rounds, each on a
// fresh database file.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/json_read.hpp"
#include "net/http_client.hpp"
#include "sales/stripe_import.hpp"
#include "sales/utage_import.hpp"
#include "sales/utage_people.hpp"
#include "sales/utage_store.hpp"
#include "sales_services.hpp"
#include "store/cred_store.hpp"
#include "temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// An odd number of rounds makes the median one of the measured values: with 3, median() returns
// the second smallest.
constexpr int kRounds = 3;
// Must be a multiple of 100: the floor works out its page count as kCharges / 100 (50000 / 100 =
// 500), and a remainder would leave the last charges unasked for while bare_insert still counts on
// them.
constexpr int kCharges = 50000;
constexpr int kFunnels = 200;
// Equal to the per_page=100 of the floor's subscriber addresses, so page 1 holds a whole funnel. A
// larger value would need further pages in the floor's address list.
constexpr int kPerFunnel = 100;

// Fractional milliseconds, and from a steady clock, so a change of the system time during a round
// cannot bend a figure.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Sorts its own copy, so the caller's round order stays. It needs at least one value; for an even
// count it would return the upper of the two middle ones, not their mean.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A fresh database file with the program's schema; its path.
std::string fresh_db(const test_support::TempFolder& folder, int round, const char* name) {
    // The name keeps the cases of one round apart and the number keeps the rounds apart: "stripe"
    // in round 0 gives stripe0.db, its floor stripe_floor0.db.
    std::string path = (folder.path() / (std::string(name) + std::to_string(round) + ".db")).string();
    // The connection is dropped at the end of this condition; what stays is the file with its
    // tables, which the caller opens again by path.
    if (!store::open_torvanel_db(path)) std::abort();
    return path;
}

// Pages asked for with a bare client, each parsed.
std::vector<base::Json> bare_pages(const std::vector<std::string>& urls, const std::string& auth) {
    // One client is built for the whole list, so its set-up is paid once per call and not once per
    // page.
    auto client = net::HttpClient::build({"bench"}, std::chrono::seconds(60));
    std::vector<base::Json> out;
    for (const auto& url : urls) {
        auto reply = client->get(url, {auth});
        if (!reply) std::abort();
        out.push_back(*base::parse_json_value(reply->body));
    }
    return out;
}

// One prepared insert of every row in one transaction on a bare connection.
void bare_insert(const std::string& path, const char* sql, int rows,
                 const std::function<void(sqlite3_stmt*, int)>& bind) {
    // The callback gets the prepared statement and a row index from 0, and must set each parameter
    // the SQL uses, since values bound for the row before survive the reset.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Without an open transaction SQLite would commit after each insert, and the floor would
    // measure thousands of commits in place of one.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    for (int i = 0; i < rows; ++i) {
        bind(stmt, i);
        sqlite3_step(stmt);
        // A stepped statement must be reset before it can take new values and run again.
        sqlite3_reset(stmt);
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a prepared
    // statement is still open.
    sqlite3_finalize(stmt);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// For example, ours 200 ms, floor 100 ms and SQLite 50 ms print ratio 2.00 and 25%. Each of the
// three is a median of its own, so they need not come from the same round.
void print(const char* what, double ours, double floor, double sqlite_ms, const char* size) {
    std::printf("%s: %.1f ms, floor %.1f ms, ratio %.2f (%s); SQLite %.1f ms, %.0f%% of ours\n", what, ours, floor,
                ours / floor, size, sqlite_ms, 100.0 * sqlite_ms / ours);
}

void stripe_bench(const test_support::TempFolder& folder) {
    const std::string key = "sk_test_bench_key_0001";
    test_fakes::FakeStripe fake(key);
    std::vector<base::Json> charges;
    // Charges are one second apart from here, so they run from 1717200000 to 1717249999, inside
    // the created bounds that the floor's addresses ask for.
    const std::int64_t day = 1'717'200'000;
    // The ids run from ch_100000 to ch_149999 without a gap, which the floor's cursors rely on.
    // Amounts cycle from 1000 to 5999, and the charges are spread over 3,000 buyers.
    for (int i = 0; i < kCharges; ++i)
        charges.push_back(base::JsonObject{
            {"id", "ch_" + std::to_string(100000 + i)}, {"created", day + i}, {"currency", "jpy"},
            {"status", "succeeded"}, {"amount", 1000 + i % 5000}, {"amount_refunded", 0},
            {"billing_details", base::JsonObject{{"email", "buyer" + std::to_string(i % 3000) + "@example.com"}}},
            {"customer", base::JsonObject{{"id", "cus_" + std::to_string(i % 3000)}}}, {"description", "講座"}});
    fake.set_charges(std::move(charges));
    // run_stripe_import is given just the state and the dates, so the fake's address and the key
    // are put in place through the environment and the credential store before the first round.
    setenv("TORVANEL_STRIPE_BASE", fake.base().c_str(), 1);
    store::cred_set("stripe_secret_key", key);

    std::vector<double> ours, floor, sqlite;
    for (int round = 0; round < kRounds; ++round) {
        // The database is made before the clock starts, so creating the schema is not part of our
        // time.
        store::AppState state{fresh_db(folder, round, "stripe")};
        auto t0 = Clock::now();
        auto summary = sales::run_stripe_import(state, "2024-06-01", "2024-06-30");
        ours.push_back(ms_since(t0));
        // A run that failed or stored fewer rows would look fast; it ends the bench instead of
        // giving a figure.
        if (!summary || summary->inserted != kCharges) std::abort();

        // Our write step alone, on the same charges and a fresh file.
        std::vector<std::string> urls;
        std::string cursor;
        const std::string base = fake.base() + "/v1/charges?limit=100&created%5Bgte%5D=1717200000&created%5Blte%5D=1719791999"
                                               "&expand%5B%5D=data.customer&expand%5B%5D=data.balance_transaction";
        // Each page after the first starts after the last id of the page before: page 1 after
        // ch_100099, page 499 after ch_149899. Because the ids are known, the addresses can be
        // built before the clock starts.
        for (int page = 0; page < kCharges / 100; ++page)
            urls.push_back(base + (page == 0 ? "" : "&starting_after=ch_" + std::to_string(100000 + page * 100 - 1)));
        auto t1 = Clock::now();
        auto pages = bare_pages(urls, "Authorization: Basic " + std::string("c2tfdGVzdF9iZW5jaF9rZXlfMDAwMTo="));
        std::vector<sales::StripeCharge> fetched;
        for (const auto& p : pages)
            for (auto& c : sales::read_stripe_charge_page(p).first) fetched.push_back(std::move(c));
        std::string floor_path = fresh_db(folder, round, "stripe_floor");
        // Parameter ?4 fills both amount and amount_jpy, which agree because the rows are in yen
        // at a rate of 1.0. That is why five values are bound for more columns.
        bare_insert(floor_path,
                    "INSERT INTO import_payment (source, genre, txn_id, txn_date, customer_ref, amount, raw, currency, "
                    "amount_jpy, fx_rate) VALUES ('stripe','money',?1,?2,?3,?4,?5,'jpy',?4,1.0)",
                    kCharges, [&](sqlite3_stmt* s, int i) {
                        const auto& c = fetched[static_cast<std::size_t>(i)];
                        sqlite3_bind_text(s, 1, c.id.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(s, 2, c.date.c_str(), -1, SQLITE_TRANSIENT);
                        // The email is optional in the type, but each charge built above has a
                        // billing email, so it can be read without a test. Charges without one
                        // would need a NULL bound here.
                        sqlite3_bind_text(s, 3, c.email->c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int64(s, 4, c.net);
                        sqlite3_bind_text(s, 5, c.raw.c_str(), -1, SQLITE_TRANSIENT);
                    });
        floor.push_back(ms_since(t1));

        // Opened before t2 is taken, so the figure holds the write and not the opening.
        auto db = store::open_db(fresh_db(folder, round, "stripe_write"));
        sales::StripeImportSummary write_summary;
        auto t2 = Clock::now();
        if (!sales::upsert_stripe_payment(*db, fetched, write_summary, std::nullopt)) std::abort();
        sqlite.push_back(ms_since(t2));
    }
    print("stripe import", median(ours), median(floor), median(sqlite), "50,000 charges, 500 pages");
}

void utage_bench(const test_support::TempFolder& folder) {
    const std::string key = "utage_bench_key_0123456789_abcdefghij";
    test_fakes::FakeUtage fake(key);
    for (int f = 0; f < kFunnels; ++f) {
        std::vector<base::Json> people;
        for (int p = 0; p < kPerFunnel; ++p) {
            // Numbers people across funnels: person 7 of funnel 3 is 3 * 100 + 7 = 307. Mail and
            // reader id must differ for each, or the count of inserted customers checked below
            // would fall short of 20,000.
            int n = f * kPerFunnel + p;
            people.push_back(base::JsonObject{{"sei", "山田"}, {"mei", "花子" + std::to_string(n)},
                                              {"mail", "p" + std::to_string(n) + "@example.com"},
                                              {"common_reader_id", "R" + std::to_string(n)},
                                              {"created_at", "2024-03-05 10:00:00"}});
        }
        fake.add_funnel({"f" + std::to_string(f), "ファネル" + std::to_string(f), ""}, std::move(people));
    }
    setenv("TORVANEL_UTAGE_BASE", fake.base().c_str(), 1);
    store::cred_set("utage_api_key", key);
    sales::UtagePacer pacer;
    // The second function is the sleeper and returns at once, so waits cost no time; the third
    // gives one constant. The pacer is passed by address and shared by the rounds, so it must
    // outlive them.
    sales::UtageTiming timing{[] { return Clock::now(); }, [](std::chrono::milliseconds) {},
                              [] { return std::optional<std::int64_t>(1'700'000'000); }, &pacer};

    std::vector<double> ours, floor, sqlite;
    for (int round = 0; round < kRounds; ++round) {
        store::AppState state{fresh_db(folder, round, "utage")};
        auto t0 = Clock::now();
        auto result = sales::run_utage_import(state, "2024-01-01", "2024-12-31", timing);
        ours.push_back(ms_since(t0));
        // 200 * 100 = 20,000 new customers are expected each round, as each starts from an empty
        // database.
        if (!result || result->customers_inserted != kFunnels * kPerFunnel) std::abort();

        // The lists come first: 200 funnels at 100 a page take two pages, then one page of events.
        // The floor skips these three by index later, so a change here must change that start
        // index too.
        std::vector<std::string> urls{fake.base() + "/v1/funnels?per_page=100&page=1",
                                      fake.base() + "/v1/funnels?per_page=100&page=2",
                                      fake.base() + "/v1/events?per_page=100&page=1"};
        for (int f = 0; f < kFunnels; ++f)
            urls.push_back(fake.base() + "/v1/funnels/f" + std::to_string(f) + "/subscribers?per_page=100&page=1");
        auto t1 = Clock::now();
        auto pages = bare_pages(urls, "Authorization: Bearer " + key);
        std::vector<sales::UtageCustomerRow> rows;
        // Indexes 0 to 2 are the funnel and event lists, fetched and parsed for their cost but
        // holding no people.
        for (std::size_t i = 3; i < pages.size(); ++i)
            for (const auto& p : pages[i].find("data")->as_array()) rows.push_back(sales::parse_utage_subscriber(p, "F"));
        bare_insert(fresh_db(folder, round, "utage_floor"),
                    "INSERT OR IGNORE INTO customer (source, genre, name, email, inflow_source, first_paid_at, "
                    "ext_source, ext_id) VALUES ('utage','customer',?1,?2,?3,'2024-03-05','utage',?4)",
                    static_cast<int>(rows.size()), [&](sqlite3_stmt* s, int i) {
                        const auto& r = rows[static_cast<std::size_t>(i)];
                        sqlite3_bind_text(s, 1, r.name.c_str(), -1, SQLITE_TRANSIENT);
                        // As with the charges, mail and reader id are optional in the row type but
                        // set for each person made above.
                        sqlite3_bind_text(s, 2, r.email->c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(s, 3, r.inflow_source.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(s, 4, r.reader_id->c_str(), -1, SQLITE_TRANSIENT);
                    });
        floor.push_back(ms_since(t1));

        auto db = store::open_torvanel_db(fresh_db(folder, round, "utage_write"));
        sales::UtageImportResult write_result;
        auto t2 = Clock::now();
        if (!sales::store_utage_customers(*db, rows, write_result)) std::abort();
        // The rebuild comes after the customers are stored, on the same connection and result, and
        // both steps count in the SQLite figure.
        if (!sales::rebuild_utage_customer_month(*db, write_result)) std::abort();
        sqlite.push_back(ms_since(t2));
    }
    print("utage import", median(ours), median(floor), median(sqlite), "20,000 people, 200 funnels");
}

}  // namespace

// The credential path is moved into the temporary folder before either bench stores its key, so
// the keys do not land in the user's own credentials. It is cleared while the folder still exists.
int main() {
    test_support::TempFolder folder("sales-bench");
    store::init_cred_path(folder.path() / "credentials.json");
    stripe_bench(folder);
    utage_bench(folder);
    store::clear_cred_path();
    return 0;
}
