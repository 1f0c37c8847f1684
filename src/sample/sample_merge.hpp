// Sample data: an SQLite file of an invented company copied into the nine
// sample tables. The file is untrusted (the user may have picked it): it is
// attached read-only, checked first, and only its tables are read, column by
// column of the user's own tables.
//
// Nothing of the user's is lost to the sample: a row that the sample
// replaces is kept aside in the same transaction, and every row the install
// writes is noted (sample_books.hpp), for the removal (sample_removal.hpp).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "sample/sample_books.hpp"
#include "store/db.hpp"

namespace sample {

// A file that is no SQLite database, or one the engine cannot read.
inline constexpr std::string_view kNotSampleFile = "サンプルのファイルではありません（SQLite の形になっていません）";

// The sample's names that the main table also has, in the sample's order.
std::vector<std::string> collect_common_columns(const std::vector<std::string>& sample,
                                                const std::vector<std::string>& main);

// The install mark's value (the install time), none without a mark.
std::expected<std::optional<std::string>, std::string> read_sample_flag(const store::Db& db);
// Rows of import_accounting, customer, divuv and customer_month together.
std::expected<std::int64_t, std::string> count_data_rows(const store::Db& db);

// The sample file into the user's database and the mark set; the reply
// {copied, ok} or an error text, with nothing written.
std::expected<base::Json, std::string> merge_sample_db(const store::Db& db, const std::string& file,
                                                       const std::string& installed_at);

}  // namespace sample
