// The data-store half of the setup step, which both shells run at start:
// the database and credential paths, the first tables, the application state.
#pragma once

#include <expected>
#include <string>

#include "dispatch/context.hpp"

namespace app {

// The configuration folder joined with "torvanel.db", or
// "app_config_dir 解決失敗: " and the reason.
std::expected<std::string, std::string> resolve_db_path();

// Steps one to five; the error begins with the failing step's name
// ("resolve_db_path: ", "open_db: ", "apply_migrations: ").
std::expected<store::AppState, std::string> prepare_data_store();

// Steps two to five, for the database at `db_path` (resolve_db_path's
// answer): the error begins with "open_db: " or "apply_migrations: ".
std::expected<void, std::string> prepare_data_store_at(const std::string& db_path);

}  // namespace app
