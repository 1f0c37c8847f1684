// The data store made ready beside the start: the path at once, the database
// and its first tables once `ready` says so, and the step's failure text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/data_store_start.hpp"
#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "test_env.hpp"

namespace fs = std::filesystem;

namespace {

// Starts the data store in a config folder of the test's own, which TORVANEL_CONFIG_DIR names
// before begin is called. When no path can be found, begin itself fails; later failures come
// through ready, with their text in outcome. A test therefore waits on ready before it looks at
// the database. The destructor clears the credential path, which would otherwise stay set for the
// next test.
struct DataStoreStartTest : ::testing::Test {
    test_support::TempFolder dir{"data-store-start"};
    fs::path config = dir / "cfg";
    test_support::EnvVar config_dir{"TORVANEL_CONFIG_DIR", config.c_str()};
    ~DataStoreStartTest() override { store::clear_cred_path(); }
};

TEST_F(DataStoreStartTest, TheStoreIsReadyWithItsTablesAndCredentialPlace) {
    auto start = app::DataStoreStart::begin();
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ((*start)->state().db_path, (config / "torvanel.db").string());
    EXPECT_TRUE((*start)->ready().get());
    EXPECT_TRUE((*start)->outcome());
    // The test never makes this folder, so its owner-only permissions come from the start.
    EXPECT_EQ(fs::status(config).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(store::cred_path().value(), config / "credentials.json");
    auto db = store::open_db((*start)->state().db_path);
    ASSERT_TRUE(db);
    auto stmt = store::Stmt::prepare(*db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='mf_sync_log'");
    ASSERT_TRUE(stmt);
    EXPECT_TRUE(*stmt->next_row());
}

TEST_F(DataStoreStartTest, FailuresNameTheirStep) {
    fs::create_directories(config);
    std::ofstream(config / "torvanel.db") << "this is no database, but it is long enough to look like one........";
    auto broken = app::DataStoreStart::begin();
    // A broken database file is no failure of begin, because the path could be resolved; it shows
    // only once ready has been waited for.
    ASSERT_TRUE(broken) << broken.error();
    EXPECT_FALSE((*broken)->ready().get());
    EXPECT_EQ((*broken)->outcome().error(), "open_db: DB エラー: file is not a database");

    // All three variables have to be unset, since any of them could still lead to a folder.
    test_support::EnvVar no_folder{"TORVANEL_CONFIG_DIR", nullptr};
    test_support::EnvVar no_xdg{"XDG_CONFIG_HOME", nullptr};
    test_support::EnvVar no_home{"HOME", nullptr};
    auto unresolved = app::DataStoreStart::begin();
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error(), "resolve_db_path: app_config_dir 解決失敗: no home folder");
}

}  // namespace
