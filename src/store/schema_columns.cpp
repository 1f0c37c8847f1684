// Listing a table's columns, adding the missing ones, and running a script
// without its ALTER TABLE lines: the tools the upgrade steps are made of.
#include <cctype>

#include "base/lines.hpp"
#include "base/text_readers.hpp"
#include "store/schema_upgrades.hpp"

namespace store {

namespace {

// An exact byte match, so a name must be spelt in the same case as the table has it.
bool contains(const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

std::expected<std::vector<std::string>, Error> table_columns(const Db& db, std::optional<std::string_view> schema,
                                                             std::string_view table) {
    std::string sql = "PRAGMA ";
    if (schema) {
        sql += *schema;
        sql += '.';
    }
    sql += "table_info(";
    sql += table;
    sql += ")";
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<std::string> names;
    for (;;) {
        auto row = stmt->next_row();
        if (!row || !*row) break;
        // Result column 1 of table_info is the name; column 0 is its position. The text is copied
        // at once because the engine's pointer does not outlast the next step, and the byte count
        // is asked for after the text so that it measures the UTF-8 form.
        const unsigned char* name = sqlite3_column_text(stmt->get(), 1);
        if (name) names.emplace_back(reinterpret_cast<const char*>(name),
                                     static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 1)));
    }
    return names;
}

std::expected<bool, Error> column_exists(const Db& db, std::string_view table, std::string_view column) {
    auto names = table_columns(db, std::nullopt, table);
    if (!names) return std::unexpected(names.error());
    return contains(*names, column);
}

std::string add_column_sql(std::string_view table, const ColumnDef& column) {
    std::string sql = "ALTER TABLE ";
    sql += table;
    sql += " ADD COLUMN ";
    sql += column.name;
    sql += ' ';
    sql += column.declaration;
    sql += ';';
    return sql;
}

StepResult add_column(const Db& db, std::string_view table, const ColumnDef& column) {
    auto added = run_script(db, add_column_sql(table, column));
    if (added) return {};
    // Two openers may both have found the column missing; the later one's
    // ALTER then fails although the table is as wanted.
    if (added.error().detail.starts_with("duplicate column name")) {
        // The table decides, not the message alone: only a column that is now listed turns the
        // failure into success. If this look fails too, the error of the ALTER is the one
        // returned.
        auto present = column_exists(db, table, column.name);
        if (present && *present) return {};
    }
    return added;
}

// The names are read once and not updated in the loop. A column given twice still passes, since
// add_column accepts a duplicate that the table now has.
StepResult add_missing_columns(const Db& db, std::string_view table, std::span<const ColumnDef> columns) {
    auto names = table_columns(db, std::nullopt, table);
    if (!names) return std::unexpected(names.error());
    for (const auto& column : columns) {
        if (contains(*names, column.name)) continue;
        if (auto r = add_column(db, table, column); !r) return r;
    }
    return {};
}

// Drops a line that begins with ALTER TABLE in any letter case after trimming. Only that one line
// goes, so each such statement in a script must fit on a single line, with one space between the
// two words.
bool keep_non_alter_line(std::string_view line) {
    std::string_view t = base::trim_unicode(line);
    constexpr std::string_view kAlter = "ALTER TABLE";
    // Keeps the loop below from reading past the end of a short line.
    if (t.size() < kAlter.size()) return true;
    for (std::size_t i = 0; i < kAlter.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(t[i])) != kAlter[i]) return true;
    return false;
}

std::vector<std::string> collect_non_alter_lines(std::string_view script) {
    std::vector<std::string> out;
    for (auto line : base::split_lines(script))
        if (keep_non_alter_line(line)) out.emplace_back(line);
    return out;
}

// Puts the newline between lines, so the result has none added at the end; blank lines at the
// start vanish because the text is still empty then.
std::string strip_alter_lines(std::string_view script) {
    std::string out;
    for (const auto& line : collect_non_alter_lines(script)) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

}  // namespace store
