#include "app/setup_app.hpp"

#include <filesystem>

#include "store/cred_store.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"
#include "shell/app_config.hpp"
#include "base/files.hpp"

namespace app {

std::expected<std::string, std::string> resolve_db_path() {
    auto dir = shell::config_dir();
    if (!dir) return std::unexpected("app_config_dir 解決失敗: " + dir.error());
    return (std::filesystem::path(*dir) / "torvanel.db").string();
}

std::expected<store::AppState, std::string> prepare_data_store() {
    auto db_path = resolve_db_path();
    if (!db_path) return std::unexpected("resolve_db_path: " + db_path.error());
    if (auto prepared = prepare_data_store_at(*db_path); !prepared) return std::unexpected(prepared.error());
    return store::AppState{*db_path};
}

std::expected<void, std::string> prepare_data_store_at(const std::string& db_path) {
    const std::filesystem::path folder = std::filesystem::path(db_path).parent_path();
    store::init_cred_path(folder / "credentials.json");

    // A fresh configuration folder is private from the start: it holds the
    // credentials. A folder that cannot be made is left for open_db to
    // report in its own words.
    base::files::make_private_folders(folder);
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected("open_db: " + store::message(db.error()));
    for (auto script : {&store::apply_core_schema, &store::apply_sync_log, &store::apply_triage})
        if (auto r = script(*db); !r) return std::unexpected("apply_migrations: DB エラー: " + r.error().detail);
    return {};
}

}  // namespace app
