// Start-up of the real program: the data store it prepares, and the exit
// status and message when it cannot start (a broken store, a configuration
// folder that another running program holds).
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

// Runs the program with exactly this environment (through env -i); one that
// is still running after ten seconds is ended (status 124).
Ran run_with_env(const std::string& env) {
    std::string cmd = "timeout 10 env -i " + env + " " TORVANEL_EXE " --headless 2>&1";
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

TEST(Startup, AFolderInUseRefusesASecondProgramAndAnotherFolderDoesNot) {
    test_support::HeadlessProcess first;
    ASSERT_EQ(first.start(TORVANEL_EXE), "");

    // Refused before it serves anything: the message is all it prints.
    auto refused = run_with_env("TORVANEL_CONFIG_DIR=" + first.config_dir);
    EXPECT_EQ(refused.status, 101);
    EXPECT_EQ(refused.output, "torvanel: 設定フォルダ " + first.config_dir +
                                  " は起動中の torvanel が使っています。同じフォルダで二つ目は起動できません\n");

    // Another folder, at the same time, is another program's.
    test_support::HeadlessProcess other;
    EXPECT_EQ(other.start(TORVANEL_EXE), "");
    EXPECT_EQ(other.stop(), 0);

    // Once the first has ended, its folder is free again.
    EXPECT_EQ(first.stop(), 0);
    test_support::HeadlessProcess again;
    EXPECT_EQ(again.start(TORVANEL_EXE, 0, first.config_dir), "");
    EXPECT_EQ(again.stop(), 0);
}

}  // namespace
