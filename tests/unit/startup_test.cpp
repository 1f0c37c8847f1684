// Start-up of the real program: the data store it prepares, and the exit
// status and message when it cannot start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "headless_process.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status;
    std::string output;
};

// Runs the program with exactly this environment (through env -i).
Ran run_with_env(const std::string& env) {
    std::string cmd = "env -i " + env + " " TORVANEL_EXE " --headless 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int rc = p ? pclose(p) : -1;
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, out};
}

TEST(Startup, FailuresEndWithStatus101AndTheStepInTheMessage) {
    test_support::TempFolder dir("startup");
    std::ofstream(dir / "torvanel.db") << "this is no database, but it is long enough to look like one........";

    auto bad_db = run_with_env("TORVANEL_CONFIG_DIR=" + dir.path().string());
    EXPECT_EQ(bad_db.status, 101);
    EXPECT_EQ(bad_db.output, "Failed to setup app: open_db: DB エラー: file is not a database\n");

    auto no_home = run_with_env("PATH=/usr/bin");
    EXPECT_EQ(no_home.status, 101);
    EXPECT_EQ(no_home.output, "Failed to setup app: resolve_db_path: app_config_dir 解決失敗: no home folder\n");
}

TEST(Startup, FirstStartMakesTheFolderAndTheFirstTables) {
    test_support::HeadlessProcess program;
    ASSERT_EQ(program.start(TORVANEL_EXE), "");
    auto db_path = fs::path(program.config_dir) / "torvanel.db";
    EXPECT_TRUE(fs::exists(db_path));
    auto db = store::open_db(db_path.string());
    ASSERT_TRUE(db);
    for (const char* table : {"atmark", "customer_month", "axis", "import_payment", "mf_sync_log", "seiri_incident"}) {
        auto stmt = store::Stmt::prepare(*db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
        ASSERT_TRUE(stmt->bind_all({std::string(table)}));
        EXPECT_TRUE(*stmt->next_row()) << table;
    }
    EXPECT_EQ(program.stop(), 0);
}

}  // namespace
