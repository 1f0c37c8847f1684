#include "lib/setup_app.hpp"

#include <filesystem>

#include "commands/cred_store.hpp"
#include "commands/db.hpp"
#include "commands/schema_core.hpp"
#include "config/app_config.hpp"
#include "platform/linux/files.hpp"

namespace lib {

std::expected<std::string, std::string> resolve_db_path() {
    auto dir = config::config_dir();
    if (!dir) return std::unexpected("app_config_dir 解決失敗: " + dir.error());
    return (std::filesystem::path(*dir) / "torvanel.db").string();
}

std::expected<dispatch::AppState, std::string> prepare_data_store() {
    auto db_path = resolve_db_path();
    if (!db_path) return std::unexpected("resolve_db_path: " + db_path.error());
    const std::filesystem::path folder = std::filesystem::path(*db_path).parent_path();
    commands::init_cred_path(folder / "credentials.json");

    // A fresh configuration folder is private from the start: it holds the
    // credentials. A folder that cannot be made is left for open_db to
    // report in its own words.
    platform::files::make_private_folders(folder);
    auto db = commands::open_db(*db_path);
    if (!db) return std::unexpected("open_db: " + records::message(db.error()));
    for (auto script : {&commands::apply_core_schema, &commands::apply_sync_log, &commands::apply_triage})
        if (auto r = script(*db); !r) return std::unexpected("apply_migrations: DB エラー: " + r.error());
    return dispatch::AppState{*db_path};
}

}  // namespace lib
