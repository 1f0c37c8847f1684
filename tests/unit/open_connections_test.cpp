// Stopping the work on every open connection from another thread: what runs
// is interrupted and its transaction rolled back; once the work has stopped
// for good, nothing starts again and nothing more commits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "store/db.hpp"
#include "store/open_connections.hpp"
#include "store/query.hpp"
#include "store/rows.hpp"
#include "temp_folder.hpp"

namespace {

// A read that would take far longer than any test: a count to 10^12.
constexpr const char* kEndlessRead =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000000000) SELECT count(*) FROM n";
// The same as a write.
constexpr const char* kEndlessWrite =
    "INSERT INTO t(v) WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000000000000) "
    "SELECT x FROM n";

class OpenConnections : public ::testing::Test {
protected:
    test_support::TempFolder folder{"torvanel-interrupt"};
    std::string path = (folder / "t.db").string();

    store::Db open() {
        auto db = store::open_db(path);
        EXPECT_TRUE(db.has_value());
        return db ? std::move(*db) : store::Db();
    }
    std::int64_t rows_in_t() {
        auto db = open();
        return store::query_scalar(db, "SELECT count(*) FROM t", {}, store::read_integer).value_or(-1);
    }

    // Runs `work` on a thread of its own and, once it says it is about to
    // run its endless statement, interrupts every connection until it has
    // ended; its outcome.
    std::string interrupted(std::function<std::string(std::atomic<bool>& running)> work) {
        std::atomic<bool> running{false};
        auto outcome = std::async(std::launch::async, [&] { return work(running); });
        while (outcome.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            if (running) store::interrupt_all();
        return outcome.get();
    }

    void SetUp() override {
        auto db = open();
        ASSERT_TRUE(store::run_script(db, "CREATE TABLE t(v INTEGER)").has_value());
    }
};

// "ok", or the engine's own text of the failure.
template <class T>
std::string text_of(const std::expected<T, store::Error>& r) {
    return r ? "ok" : r.error().detail;
}

TEST_F(OpenConnections, AReadRunningOnAnotherThreadIsInterrupted) {
    EXPECT_EQ(interrupted([this](std::atomic<bool>& running) {
                  auto db = open();
                  running = true;
                  auto n = store::query_scalar(db, kEndlessRead, {}, store::read_integer);
                  return n ? std::to_string(*n) : n.error().detail;
              }),
              "interrupted");
}

TEST_F(OpenConnections, AnInterruptedWriteRollsItsWholeTransactionBack) {
    EXPECT_EQ(interrupted([this](std::atomic<bool>& running) {
                  auto db = open();
                  auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
                  if (!tx) return std::string("no transaction");
                  if (!store::execute_with_params(db, "INSERT INTO t(v) VALUES (1)", {})) return std::string("no row");
                  running = true;
                  auto endless = store::execute_with_params(db, kEndlessWrite, {});
                  std::string out = endless ? "ended" : endless.error().detail;
                  // What the program's writers do next: commit what they
                  // think they have, which is nothing any more.
                  return out + " / " + text_of(tx->commit());
              }),
              "interrupted / cannot commit - no transaction is active");
    EXPECT_EQ(rows_in_t(), 0);
}

TEST_F(OpenConnections, AnInterruptStopsOnlyWhatRunsAtThatMoment) {
    auto idle = open();
    store::interrupt_all();
    EXPECT_EQ(text_of(store::execute_with_params(idle, "INSERT INTO t(v) VALUES (1)", {})), "ok");
    EXPECT_EQ(rows_in_t(), 1);
}

TEST_F(OpenConnections, ConnectionsOpenAndCloseWhileInterruptsGoOverThem) {
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) store::interrupt_all();
    });
    std::vector<std::thread> openers;
    for (int t = 0; t < 4; ++t)
        openers.emplace_back([this] {
            // An open may be interrupted too; it then fails as a whole.
            for (int i = 0; i < 200; ++i) {
                auto db = store::open_db(path);
                EXPECT_TRUE(text_of(db) == "ok" || text_of(db) == "interrupted") << text_of(db);
            }
        });
    for (auto& t : openers) t.join();
    done = true;
    interrupter.join();
}

// The end is for good, so it is looked at in a process of its own.
TEST_F(OpenConnections, OnceTheWorkHasStoppedNothingStartsOrCommits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto child = [this] {
        auto db = open();
        auto prepared = store::Stmt::prepare(db, "SELECT count(*) FROM t");
        auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
        bool wrote = tx && store::execute_with_params(db, "INSERT INTO t(v) VALUES (1)", {}).has_value();
        // A read that runs when the end comes.
        std::atomic<bool> running{false};
        auto endless = std::async(std::launch::async, [this, &running] {
            auto other = open();
            running = true;
            auto n = store::query_scalar(other, kEndlessRead, {}, store::read_integer);
            return n ? std::to_string(*n) : n.error().detail;
        });
        while (!running) std::this_thread::yield();
        store::stop_all_work();
        auto step = prepared ? prepared->next_row() : std::expected<bool, store::Error>(false);
        std::vector<std::string> seen{
            endless.get(),
            !prepared ? "not prepared" : step ? "stepped" : step.error().detail,
            text_of(tx->commit()),
            text_of(store::Stmt::prepare(db, "SELECT 1")),
            text_of(store::run_script(db, "SELECT 1")),
        };
        tx->rollback();
        std::fprintf(stderr, "wrote %d:", wrote ? 1 : 0);
        for (auto& s : seen) std::fprintf(stderr, " [%s]", s.c_str());
        std::fflush(stderr);
        ::_exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                "wrote 1: \\[interrupted\\] \\[interrupted\\] \\[interrupted\\] \\[interrupted\\] "
                "\\[interrupted\\]");
}

}  // namespace
