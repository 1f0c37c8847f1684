// Every row of every table of a database file as one text, for comparing a
// file before and after a command. Empty tables are left out, so that a
// bookkeeping table made empty does not count as a change.
#pragma once

#include <string>
#include <vector>

#include "store/db.hpp"

namespace test_support {

inline std::string dump_rows(const store::Db& db, const std::string& sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return "no stmt: " + stmt.error();
    std::string out;
    while (auto more = stmt->next_row()) {
        if (!*more) break;
        int n = sqlite3_column_count(stmt->get());
        for (int i = 0; i < n; ++i) {
            const unsigned char* t = sqlite3_column_text(stmt->get(), i);
            out += std::to_string(sqlite3_column_type(stmt->get(), i)) + ":" +
                   (t ? reinterpret_cast<const char*>(t) : "∅") + "|";
        }
        out += "\n";
    }
    return out;
}

// Tables whose name starts with one of `skip` are left out.
inline std::string dump_database(const std::string& path, const std::vector<std::string>& skip = {}) {
    auto db = store::open_db(path);
    if (!db) return "no db";
    auto names = dump_rows(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    std::string out;
    std::size_t at = 0;
    while (at < names.size()) {
        std::size_t end = names.find('\n', at);
        std::string name = names.substr(at + 2, end - at - 3);  // "3:NAME|"
        at = end + 1;
        bool skipped = name.starts_with("sqlite_");
        for (const auto& s : skip) skipped = skipped || name.starts_with(s);
        if (skipped) continue;
        auto rows = dump_rows(*db, "SELECT * FROM \"" + name + "\"");
        if (!rows.empty()) out += "== " + name + "\n" + rows;
    }
    return out;
}

}  // namespace test_support
