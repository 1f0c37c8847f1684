// Reading the rows of a running statement: six typed column reads with the
// engine's wording of a failed read, a reader of yen figures, and three ways
// of gathering rows.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "base/json.hpp"

namespace store {

// A failed read: its text is what callers pass on.
struct ReadError {
    enum class Kind { ColumnIndex, ColumnType, Conversion, Statement, NoRows };
    Kind kind;
    std::string text;
};

template <class T>
using RowRead = std::expected<T, ReadError>;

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

template <class T>
using RowReader = std::function<RowRead<T>(Row)>;

// Every row, or the first failure (of a step or of the reader) and no list.
template <class T>
RowRead<std::vector<T>> collect_all_rows(Stmt& stmt, const RowReader<T>& reader) {
    std::vector<T> out;
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return std::unexpected(ReadError{ReadError::Kind::Statement, more.error()});
        if (!*more) return out;
        auto rec = reader(Row{stmt.get()});
        if (!rec) {
            sqlite3_reset(stmt.get());
            return std::unexpected(rec.error());
        }
        out.push_back(std::move(*rec));
    }
}

// The rows the reader could read; a failed step ends the list. Never fails.
template <class T>
std::vector<T> collect_readable_rows(Stmt& stmt, const RowReader<T>& reader) {
    std::vector<T> out;
    for (;;) {
        auto more = stmt.next_row();
        if (!more || !*more) return out;
        auto rec = reader(Row{stmt.get()});
        if (rec) out.push_back(std::move(*rec));
    }
}

// What the reader makes of the first row; "Query returned no rows" without one.
template <class T>
RowRead<T> read_single_row(Stmt& stmt, const RowReader<T>& reader) {
    auto more = stmt.next_row();
    if (!more) return std::unexpected(ReadError{ReadError::Kind::Statement, more.error()});
    if (!*more) return std::unexpected(ReadError{ReadError::Kind::NoRows, "Query returned no rows"});
    auto rec = reader(Row{stmt.get()});
    sqlite3_reset(stmt.get());
    return rec;
}

// Building blocks of free-form JSON rows: a key set from a typed read.
enum class JsonColumn { Integer, Text, OptText, OptInteger };
struct JsonKey {
    const char* key;
    JsonColumn column;
};
RowRead<base::Json> read_json_row(Row row, const std::vector<JsonKey>& keys);

}  // namespace store
