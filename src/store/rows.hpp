// Reading the current row of a running statement: six typed column reads
// with the engine's wording of a failed read, and a reader of yen figures.
// store/query.hpp runs a statement over its rows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/error.hpp"
#include "base/json.hpp"

namespace store {

// A read fails with the kind ColumnIndex, ColumnType or Conversion and the
// engine's wording; a failed step is the kind Db.
template <class T>
using RowRead = std::expected<T, Error>;

// The current row of a statement; valid until the next step.
struct Row {
    sqlite3_stmt* stmt;
};

RowRead<std::string> read_text(Row row, int pos);
RowRead<std::int64_t> read_integer(Row row, int pos);
RowRead<double> read_real(Row row, int pos);
RowRead<std::optional<std::string>> read_opt_text(Row row, int pos);
RowRead<std::optional<std::int64_t>> read_opt_integer(Row row, int pos);
RowRead<std::optional<double>> read_opt_real(Row row, int pos);
// A figure in whole yen: an integer as it is, a real number (a fraction that
// a hand-edited or developer-loaded row put there, or a sum over one)
// rounded half away from zero, so that its row still counts. A real beyond
// the 64-bit range fails as a wrong type.
RowRead<std::int64_t> read_yen(Row row, int pos);
// The column as text, or "" when the text read fails for any reason.
std::string text_or_empty(Row row, int pos);

// Building blocks of free-form JSON rows: a key set from a typed read.
enum class JsonColumn { Integer, Text, OptText, OptInteger };
struct JsonKey {
    const char* key;
    JsonColumn column;
};
RowRead<base::Json> read_json_row(Row row, const std::vector<JsonKey>& keys);

}  // namespace store
