#include "store/rows.hpp"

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

std::optional<ReadError> check_index(Row row, int pos) {
    if (pos < 0 || pos >= sqlite3_column_count(row.stmt))
        return ReadError{ReadError::Kind::ColumnIndex, "Invalid column index: " + std::to_string(pos)};
    return std::nullopt;
}

ReadError wrong_type(Row row, int pos) {
    const char* name = sqlite3_column_name(row.stmt, pos);
    return {ReadError::Kind::ColumnType, std::string("Invalid column type ") +
                                             class_name(sqlite3_column_type(row.stmt, pos)) +
                                             " at index: " + std::to_string(pos) + ", name: " + (name ? name : "")};
}

// Where UTF-8 first goes wrong: the byte index and the length of the bad
// sequence (0 when the text ends inside a sequence); none when it is valid.
std::optional<std::pair<std::size_t, std::size_t>> utf8_fault(std::string_view s) {
    std::size_t i = 0;
    auto cont = [&](std::size_t k) { return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80; };
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (n == 0) return std::pair{i, std::size_t{1}};
        std::size_t have = 1;
        while (have < n && cont(i + have)) {
            // the second byte narrows what may follow E0, ED, F0 and F4
            if (have == 1) {
                auto b = static_cast<unsigned char>(s[i + 1]);
                if ((c == 0xE0 && b < 0xA0) || (c == 0xED && b > 0x9F) || (c == 0xF0 && b < 0x90) ||
                    (c == 0xF4 && b > 0x8F))
                    break;
            }
            ++have;
        }
        if (have < n) {
            if (i + have >= s.size()) return std::pair{i, std::size_t{0}};
            return std::pair{i, have};
        }
        i += n;
    }
    return std::nullopt;
}

RowRead<std::string> text_at(Row row, int pos) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(row.stmt, pos));
    std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, pos)));
    if (auto fault = utf8_fault(text)) {
        std::string cause = fault->second == 0
                                ? "incomplete utf-8 byte sequence from index " + std::to_string(fault->first)
                                : "invalid utf-8 sequence of " + std::to_string(fault->second) + " bytes from index " +
                                      std::to_string(fault->first);
        return std::unexpected(ReadError{ReadError::Kind::Conversion, "Conversion error from type Text at index: " +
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

RowRead<std::int64_t> read_integer(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) != SQLITE_INTEGER) return std::unexpected(wrong_type(row, pos));
    return sqlite3_column_int64(row.stmt, pos);
}

RowRead<double> read_real(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    int type = sqlite3_column_type(row.stmt, pos);
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(row.stmt, pos));
    if (type != SQLITE_FLOAT) return std::unexpected(wrong_type(row, pos));
    return sqlite3_column_double(row.stmt, pos);
}

RowRead<std::optional<std::string>> read_opt_text(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<std::string>{};
    auto t = read_text(row, pos);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::string>(std::move(*t));
}

RowRead<std::optional<std::int64_t>> read_opt_integer(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<std::int64_t>{};
    auto v = read_integer(row, pos);
    if (!v) return std::unexpected(v.error());
    return std::optional<std::int64_t>(*v);
}

RowRead<std::optional<double>> read_opt_real(Row row, int pos) {
    if (auto e = check_index(row, pos)) return std::unexpected(*e);
    if (sqlite3_column_type(row.stmt, pos) == SQLITE_NULL) return std::optional<double>{};
    auto v = read_real(row, pos);
    if (!v) return std::unexpected(v.error());
    return std::optional<double>(*v);
}

std::string text_or_empty(Row row, int pos) {
    auto t = read_text(row, pos);
    return t ? std::move(*t) : std::string();
}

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
        obj.insert_or_assign(keys[i].key, std::move(value));
    }
    return base::Json(std::move(obj));
}

}  // namespace store
