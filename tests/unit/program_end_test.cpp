// The real headless program asked to end (SIGTERM) while work is under way:
// it ends without waiting for the work, what the work had not committed is
// rolled back, what it had committed stays, and the database reads as whole.
// And a call to an outside service is answered beside calls that hold their
// workers for long.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "headless_process.hpp"
#include "mf_service.hpp"
#include "mflink/link_keys.hpp"
#include "sales_services.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/query.hpp"
#include "store/rows.hpp"
#include "temp_folder.hpp"
#include "test_env.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::EnvVar;

// Far above anything a loaded machine needs: the waits end on a state, this
// only ends one that never would.
constexpr auto kPatience = std::chrono::seconds(120);

bool wait_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct Answer {
    int status = 0;  // 0: no answer (the connection went)
    std::string body;
};

Answer call(const test_support::HeadlessProcess& program, const std::string& command, const std::string& args = "{}") {
    httplib::Client c("127.0.0.1", program.port);
    c.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kPatience).count());
    auto r = c.Post("/ipc/" + command, {{"X-Torvanel-Token", program.token}}, args, "application/json");
    return r ? Answer{r->status, r->body} : Answer{};
}

std::future<Answer> call_in_background(const test_support::HeadlessProcess& program, const std::string& command,
                                       const std::string& args = "{}") {
    return std::async(std::launch::async, [&program, command, args] { return call(program, command, args); });
}

bool answered(std::future<Answer>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// SIGTERM, then the exit status once the process has gone (-1: it was
// killed by a signal, or it did not end within the patience, and then it is
// killed).
int end_with_sigterm(test_support::HeadlessProcess& program) {
    ::kill(program.pid, SIGTERM);
    int status = 0;
    bool gone = wait_until([&] { return ::waitpid(program.pid, &status, WNOHANG) == program.pid; });
    if (!gone) {
        ::kill(program.pid, SIGKILL);
        ::waitpid(program.pid, &status, 0);
    }
    program.pid = -1;
    return gone && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a connection holds the database's write lock (the writer's byte
// of the WAL index), asked without taking it.
bool write_lock_held(const fs::path& shm) {
    int fd = ::open(shm.c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 120;
    query.l_len = 1;
    bool held = ::fcntl(fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

std::string scalar_text(const fs::path& db_file, const std::string& sql) {
    auto db = store::open_db(db_file.string());
    if (!db) return "cannot open: " + store::message(db.error());
    auto value = store::query_scalar(*db, sql, {}, store::read_text);
    return value ? *value : "failed: " + store::message(value.error());
}

class ProgramEnd : public ::testing::Test {
protected:
    test_support::TempFolder folder{"torvanel-end"};
    fs::path config = folder / "config";
    fs::path db_file = config / "torvanel.db";
    // No daily fetch meets these tests.
    EnvVar no_fetch{"TORVANEL_FETCH_TIME_SCALE", "0.000001"};
    test_support::HeadlessProcess program;

    void SetUp() override { fs::create_directories(config); }
    void start() { ASSERT_EQ(program.start(TORVANEL_EXE, 0, config.string()), ""); }
    std::string integrity() { return scalar_text(db_file, "PRAGMA integrity_check"); }
};

TEST_F(ProgramEnd, SigtermEndsALongImportWhoseRowsRollBack) {
    const fs::path big = folder / "customers.csv";
    {
        std::ofstream out(big);
        out << "name,email\n";
        for (int i = 0; i < 400000; ++i) out << "顧客" << i << ",user" << i << "@example.jp\n";
    }
    const fs::path small = folder / "first.csv";
    test_support::spit(small, "name,email\n先の顧客,first@example.jp\n");
    start();
    // A first import makes the importer's keys, so that the write lock seen
    // below is the big import's transaction.
    ASSERT_EQ(call(program, "csv_import_customer", R"({"path":")" + small.string() + R"(","dryRun":false})").status,
              200);
    auto import = call_in_background(program, "csv_import_customer",
                                     R"({"path":")" + big.string() + R"(","dryRun":false})");
    ASSERT_TRUE(wait_until([&] { return write_lock_held(config / "torvanel.db-shm") || answered(import); }));
    ASSERT_FALSE(answered(import)) << "the import ended before it was seen writing";

    EXPECT_EQ(end_with_sigterm(program), 0);
    EXPECT_NE(import.get().status, 200);
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(scalar_text(db_file, "SELECT group_concat(name) FROM customer"), "先の顧客");
}

TEST_F(ProgramEnd, SigtermEndsAFetchThatKeepsTheLogRowsItWrote) {
    test_fakes::FakeMfService fake;
    fake.script([](test_fakes::MfScript& s) { s.routes.push_back(test_fakes::route_hang("/api/v3/reports/trial_balance_bs")); });
    EnvVar auth("TORVANEL_MF_AUTH_BASE", fake.base().c_str());
    EnvVar api("TORVANEL_MF_API_BASE", fake.base().c_str());
    // The link as a finished connection leaves it, in the program's folder.
    store::init_cred_path(config / "credentials.json");
    test_fakes::MfScript script;
    fake.script([&](test_fakes::MfScript& s) { script = s; });
    auto tokens = fake.issue_tokens();
    const auto in_an_hour = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
                                .count();
    for (auto [key, value] : std::vector<std::pair<std::string_view, std::string>>{
             {money::kClientIdKey, script.client_id},
             {money::kClientSecretKey, script.client_secret},
             {money::kAccessTokenKey, tokens.access},
             {money::kRefreshTokenKey, tokens.refresh},
             {money::kAccessExpiresAtKey, std::to_string(in_an_hour)}})
        ASSERT_TRUE(store::cred_set(key, value).has_value());
    store::clear_cred_path();
    start();

    auto fetch = call_in_background(program, "mf_fetch_now");
    ASSERT_TRUE(wait_until(
        [&] { return !fake.requests_to("/api/v3/reports/trial_balance_bs").empty() || answered(fetch); }));
    ASSERT_FALSE(answered(fetch)) << fetch.get().body;

    EXPECT_EQ(end_with_sigterm(program), 0);
    EXPECT_NE(fetch.get().status, 200);
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(scalar_text(db_file, "SELECT group_concat(ok || ' ' || target) FROM mf_sync_log"), "1 trial_balance_pl");
    EXPECT_EQ(scalar_text(db_file, "SELECT group_concat(row_type) FROM import_accounting"), "trial_balance_pl");
}

TEST_F(ProgramEnd, AServiceCallAnswersBesideFourCallsThatHoldTheirWorkers) {
    const std::string key = "sk_test_51abcdefGHIJ";
    test_fakes::FakeStripe fake{key};
    // The month's subscriptions take as long as the test wants: four calls
    // of the month's figures hold their workers as four slow reads would.
    fake.hold("/v1/subscriptions");
    EnvVar base("TORVANEL_STRIPE_BASE", fake.base().c_str());
    start();
    ASSERT_EQ(call(program, "stripe_save_key", R"({"secretKey":")" + key + R"("})").status, 200);

    std::vector<std::future<Answer>> slow;
    for (int i = 0; i < 4; ++i) slow.push_back(call_in_background(program, "stripe_subs_this_month"));
    ASSERT_TRUE(wait_until([&] { return fake.requests_to("/v1/subscriptions").size() == 4; }));

    Answer verify = call(program, "stripe_verify");
    EXPECT_EQ(verify.status, 200) << verify.body;
    for (auto& s : slow) EXPECT_FALSE(answered(s));
    fake.release_held();
    for (auto& s : slow) EXPECT_EQ(s.get().status, 200);
}

}  // namespace
