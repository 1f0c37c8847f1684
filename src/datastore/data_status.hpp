// How full the database is: the row counts of the eight data tables that the
// page reads to tell which screens have numbers of their own.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"

namespace datastore {

// "SELECT COUNT(*) FROM {table}"; 0 on any failure (a missing table, say).
// The name is always one of the program's own constants.
std::int64_t count_table_rows(const store::Db& db, std::string_view table);

// Command: one key per table, in byte order of the names.
std::expected<base::Json, std::string> data_status(const store::AppState& state);

}  // namespace datastore
