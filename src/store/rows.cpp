/*
 * Reads columns of the current row strictly by the storage class SQLite reports, so a mismatch
 * becomes an error and not a silent conversion. The index is checked before the type, and the type
 * before the value is fetched. The optional readers deal with NULL and pass everything else to
 * their plain counterparts, while read_json_row picks a reader for each key and builds an object
 * from the results.
 */
#include "store/rows.hpp"

#include <cmath>

#include "base/text.hpp"

namespace store {

namespace {

const char* class_name(int type) {
    switch (type) {
        case SQLITE_NULL: return "Null";
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        default: return "Blob";
    }
}

// SQLite leaves the result for a column out of range undefined, so this must come before any other
// call on the column. With three columns, 0 to 2 pass and 3 fails.
std::optional<Error> check_index(Row row, int pos) {
    if (pos < 0 || pos >= sqlite3_column_count(row.stmt))
        return Error{Error::Kind::ColumnIndex, "Invalid column index: " + std::to_string(pos)};
    return std::nullopt;
}

// Needs an index that check_index has passed. An integer in column 2 named note gives "Invalid
// column type Integer at index: 2, name: note".
Error wrong_type(Row row, int pos) {
    const char* name = sqlite3_column_name(row.stmt, pos);
    return {Error::Kind::ColumnType, std::string("Invalid column type ") +
                                             class_name(sqlite3_column_type(row.stmt, pos)) +
                                             " at index: " + std::to_string(pos) + ", name: " + (name ? name : "")};
}

// Expects the caller to have found a text in the column. The bytes are copied by their count, so
// an embedded NUL survives and the result outlives the row.
RowRead<std::string> text_at(Row row, int pos) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row.stmt, pos));
    std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, pos)));
    if (auto fault = base::find_utf8_fault(text)) {
        // A fault length of 0 stands for a sequence that the text breaks off; other lengths count
        // the bytes that are invalid.
        std::string cause = fault->length == 0
                                ? "incomplete utf-8 byte sequence from index " + std::to_string(fault->index)
                                : "invalid utf-8 sequence of " + std::to_string(fault->length) + " bytes from index " +
                                      std::to_string(fault->index);
        return std::unexpected(Error{Error::Kind::Conversion, "Conversion error from type Text at index: " +
                                                                          std::to_string(pos) + ", " + cause});
    }
    return text;
}

}  // namespace

RowRead<std::string> read_text(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_TEXT) return std::unexpected(wrong_type(row, pos));
    return text_at(row, pos);
}

// A real is refused even when it is whole, such as 5.0; read_yen is the reader that accepts reals.
RowRead<std::int64_t> read_integer(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_INTEGER) return std::unexpected(wrong_type(row, pos));
    return sqlite3_column_int64(row.stmt, pos);
}

// Integers are widened, since a whole figure may be stored as one; beyond 2^53 the double may be
// rounded.
RowRead<double> read_real(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    int type = sqlite3_column_type(row.stmt, pos);
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(row.stmt, pos));
    if (type != SQLITE_FLOAT) return std::unexpected(wrong_type(row, pos));
    return sqlite3_column_double(row.stmt, pos);
}

// A stored 1234.5 gives 1235 and -1234.5 gives -1235. Integers come back unrounded through
// read_integer, which also reports NULL, text and blobs as the wrong type.
RowRead<std::int64_t> read_yen(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_FLOAT) return read_integer(row, pos);
    // std::round takes halves away from zero; 2^63 is the first value past
    // the range, and NaN fails both comparisons.
    const double yen = std::round(sqlite3_column_double(row.stmt, pos));
    // The range is tested before the cast, because converting a double outside it is undefined.
    // The lower bound is included, as -2^63 itself fits.
    if (!(yen >= -9223372036854775808.0 && yen < 9223372036854775808.0)) return std::unexpected(wrong_type(row, pos));
    return static_cast<std::int64_t>(yen);
}

// NULL is a success holding an empty optional, so callers must tell it apart from a failed read;
// an empty text stays a present value.
RowRead<std::optional<std::string>> read_opt_text(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<std::string>{};
    auto t = read_text(row, pos);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
}

// A stored 0 stays present and only NULL is empty; a real or a text still fails as in
// read_integer.
RowRead<std::optional<std::int64_t>> read_opt_integer(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto v = read_integer(row, pos);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>(*v);
}

// Integers are accepted here too, through read_real.
RowRead<std::optional<double>> read_opt_real(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<double>{};
    auto v = read_real(row, pos);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>(*v);
}

// Every failure becomes an empty string: NULL, a number, a bad index or broken UTF-8. It suits
// only callers that need not tell these from an empty text.
std::string text_or_empty(Row row, int pos) {
    auto t = read_text(row, pos);
    return t ? std::move(*t) : std::string();
}

// Key i takes column i, so the SELECT must list its columns in the order of the keys. Columns past
// the last key are ignored, while a key without a column fails with the index error. The first
// failure drops the whole object.
RowRead<base::Json> read_json_row(Row row, const std::vector<JsonKey>& keys) {
    base::JsonObject obj;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        int pos = static_cast<int>(i);
        base::Json value;
        switch (keys[i].column) {
            case JsonColumn::Integer: {
                auto v = read_integer(row, pos);
                if (!v) return std::unexpected(v.error());
                value = *v;
                break;
            }
            case JsonColumn::Text: {
                auto v = read_text(row, pos);
                if (!v) return std::unexpected(v.error());
                value = std::move(*v);
                break;
            }
            case JsonColumn::OptText: {
                auto v = read_opt_text(row, pos);
                if (!v) return std::unexpected(v.error());
                value = base::to_json(*v);
                break;
            }
            case JsonColumn::OptInteger: {
                auto v = read_opt_integer(row, pos);
                if (!v) return std::unexpected(v.error());
                value = base::to_json(*v);
                break;
            }
        }
        // When a key is repeated, the later column replaces the earlier value.
        obj.insert_or_assign(keys[i].key, std::move(value));
    }
    return base::Json(std::move(obj));
}

}  // namespace store
