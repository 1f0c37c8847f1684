// Every row of every table of a database file as one text, for comparing a
// file before and after a command. Empty tables are left out, so that a
// bookkeeping table made empty does not count as a change.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace test_support {

inline std::string dump_rows(const store::Db& db, const std::string& sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return "no stmt: " + store::message(stmt.error());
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

// The rows of a table a dump compares. The mark the schema steps leave in
// app_meta follows the file's schema history, not its content: two files
// of the same rows may hold different ones.
inline std::string compared_rows(const std::string& table) {
    return table == "app_meta" ? " WHERE key IS NOT 'schema_done'" : "";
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
        auto rows = dump_rows(*db, "SELECT * FROM \"" + name + "\"" + compared_rows(name));
        if (!rows.empty()) out += "== " + name + "\n" + rows;
    }
    return out;
}

// The first column of every row, as text.
inline std::vector<std::string> first_column(const store::Db& db, const std::string& sql) {
    std::vector<std::string> out;
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {"no stmt: " + store::message(stmt.error())};
    while (auto more = stmt->next_row()) {
        if (!*more) break;
        const unsigned char* t = sqlite3_column_text(stmt->get(), 0);
        out.emplace_back(t ? reinterpret_cast<const char*>(t) : "∅");
    }
    return out;
}

// Every row of every table as the user sees it: without the columns that
// only number or time a row (id, created_at, updated_at, imported_at), a reference
// written as the content of the row it points at, the rows of a table in
// text order. Two files that hold the same rows under other ids and at
// other times read the same.
inline std::string dump_content(const std::string& path, const std::vector<std::string>& skip = {"sample_"}) {
    auto db = store::open_db(path);
    if (!db) return "no db";
    // Links the schema does not declare.
    const std::map<std::pair<std::string, std::string>, std::string> undeclared = {
        {{"customer_merge_candidate", "left_id"}, "customer"}, {{"customer_merge_candidate", "right_id"}, "customer"}};
    auto quoted = [](const std::string& name) { return "\"" + name + "\""; };
    auto content_columns = [&](const std::string& table) {
        std::vector<std::string> out;
        for (auto& c : first_column(*db, "SELECT name FROM pragma_table_info('" + table + "')"))
            if (c != "id" && c != "created_at" && c != "updated_at" && c != "imported_at") out.push_back(c);
        return out;
    };
    std::string out;
    for (const auto& table : first_column(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        bool skipped = table.starts_with("sqlite_");
        for (const auto& s : skip) skipped = skipped || table.starts_with(s);
        if (skipped) continue;
        std::map<std::string, std::string> links;
        auto from = first_column(*db, "SELECT \"from\" FROM pragma_foreign_key_list('" + table + "') ORDER BY id");
        auto to = first_column(*db, "SELECT \"table\" FROM pragma_foreign_key_list('" + table + "') ORDER BY id");
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i) links[from[i]] = to[i];
        for (const auto& [key, parent] : undeclared)
            if (key.first == table) links[key.second] = parent;
        std::string line;
        for (const auto& c : content_columns(table)) {
            std::string part = "quote(r." + quoted(c) + ")";
            if (auto link = links.find(c); link != links.end()) {
                std::string of_parent;
                for (const auto& pc : content_columns(link->second))
                    of_parent += (of_parent.empty() ? "" : " || ',' || ") + std::string("quote(p.") + quoted(pc) + ")";
                part = "quote((SELECT " + of_parent + " FROM " + quoted(link->second) + " p WHERE p.id = r." +
                       quoted(c) + "))";
            }
            line += (line.empty() ? "" : " || '|' || ") + part;
        }
        if (line.empty()) continue;
        auto rows = first_column(*db, "SELECT " + line + " AS line FROM " + quoted(table) + " r" + compared_rows(table) + " ORDER BY line");
        if (rows.empty()) continue;
        out += "== " + table + "\n";
        for (const auto& r : rows) out += r + "\n";
    }
    return out;
}

}  // namespace test_support
