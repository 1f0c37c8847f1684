// Sample data: an SQLite file of an invented company copied into the nine
// sample tables, and taken out again. The file is untrusted (the user may
// have picked it): it is attached read-only, checked first, and only its
// tables are read, column by column of the user's own tables.
//
// Nothing of the user's is lost to the sample: a row that the sample
// replaces is kept in `sample_kept_{table}` in the same transaction, every
// row the install writes is noted in `sample_written`, and the removal
// deletes exactly those rows and puts the kept ones back, in one transaction.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "store/db.hpp"

namespace datastore {

// Install order; removal walks it backwards.
inline constexpr std::array<std::string_view, 9> kSampleTables = {
    "customer", "product", "customer_month", "import_accounting", "divuv", "expense_mapping", "atmark", "axis",
    "customer_settings"};

// The install mark's value (the install time), none without a mark.
std::expected<std::optional<std::string>, std::string> read_sample_flag(const store::Db& db);
// Rows of import_accounting, customer, divuv and customer_month together.
std::expected<std::int64_t, std::string> count_data_rows(const store::Db& db);

// The sample file into the user's database and the mark set; the reply
// {copied, ok} or an error text, with nothing written.
std::expected<base::Json, std::string> merge_sample_db(const store::Db& db, const std::string& file,
                                                       const std::string& installed_at);

// The sample's rows out and the user's kept rows back, the mark removed; on
// any failure nothing changes and the mark stays.
std::expected<void, std::string> remove_sample_rows(const store::Db& db);

}  // namespace datastore
