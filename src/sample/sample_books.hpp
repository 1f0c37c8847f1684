// What an install notes for its removal, in tables of the user's database
// beside the sample tables:
//   sample_written        every row the install wrote (table, rowid);
//   sample_last_row       each table's highest rowid when the install ended,
//                         so that a later row is one the user made meanwhile;
//   sample_kept_{table}   the user's rows that the sample took the place of;
//   sample_wrote_{table}  for a table the program changes in place, a copy of
//                         what the sample wrote there, so that a row the user
//                         changed meanwhile is told from the sample's own.
// Every name is built from the program's own constants, never from a file.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace sample {

// Install order; removal walks it backwards.
inline constexpr std::array<std::string_view, 9> kSampleTables = {
    "customer", "product", "customer_month", "import_accounting", "divuv", "expense_mapping", "atmark", "axis",
    "customer_settings"};

// The sample tables whose rows the program updates in place (the thresholds).
inline constexpr std::array<std::string_view, 1> kSampleSettingsTables = {"customer_settings"};

std::string kept_table(std::string_view table);
std::string wrote_table(std::string_view table);
// "(SELECT row_id FROM sample_written WHERE tbl='{table}')", to follow IN.
std::string written_rows(std::string_view table);

// The bookkeeping tables made (safe to repeat), and the classification's
// table, which a fresh database has not made yet.
std::expected<void, std::string> prepare_sample_tables(const store::Db& db);

// Names joined by ", ".
std::string joined(const std::vector<std::string>& names);
// The columns of `table` (main schema) that `other` also has, in the order of `table`.
std::expected<std::vector<std::string>, std::string> shared_columns(const store::Db& db, std::string_view table,
                                                                     std::string_view other);

}  // namespace sample
