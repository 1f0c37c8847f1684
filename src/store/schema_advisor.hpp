// The advisor's share of the schema: sanbo_message and the advisor columns of
// incident and decision, each added only when missing.
#pragma once

#include <expected>
#include <string_view>

#include "store/db.hpp"
#include "store/error.hpp"

namespace store {

// Adds the column ("ALTER TABLE {table} ADD COLUMN {column} {declaration};")
// when "PRAGMA table_info" does not list it (names compared byte for byte).
// Both names must be plain identifiers (letters, digits, "_"); any other is
// refused with the other kind before anything runs.
std::expected<void, Error> add_column_if_missing(const Db& db, std::string_view table, std::string_view column,
                                                 std::string_view declaration);

// Safe to repeat; stops at the first failing statement (database kind).
std::expected<void, Error> ensure_schema(const Db& db);

}  // namespace store
