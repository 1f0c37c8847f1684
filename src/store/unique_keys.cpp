#include "store/unique_keys.hpp"

#include "store/row_fixes.hpp"

namespace store {

std::string create_key_sql(const UniqueKey& key) {
    return "CREATE UNIQUE INDEX IF NOT EXISTS " + std::string(key.name) + " ON " + std::string(key.table) + "(" +
           std::string(key.columns) + ")";
}

std::expected<bool, Error> key_exists(const Db& db, const UniqueKey& key) {
    auto stmt = Stmt::prepare(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all({std::string(key.name)}); !bound) return std::unexpected(bound.error());
    return stmt->next_row();
}

std::expected<bool, Error> rows_break_key(const Db& db, const UniqueKey& key) {
    return query_flag(db, "SELECT EXISTS (SELECT 1 FROM " + std::string(key.table) + " GROUP BY " +
                              std::string(key.columns) + " HAVING count(*) > 1)");
}

std::expected<void, Error> make_key_where_rows_allow(const Db& db, const UniqueKey& key) {
    auto present = key_exists(db, key);
    if (!present) return std::unexpected(present.error());
    if (*present) return {};
    auto broken = rows_break_key(db, key);
    if (!broken) return std::unexpected(broken.error());
    if (*broken) return {};
    auto made = run_script(db, create_key_sql(key));
    // Another connection may have stored a breaking row since the look.
    if (!made && sqlite3_extended_errcode(db.get()) == SQLITE_CONSTRAINT_UNIQUE) return {};
    return made;
}

std::vector<std::string> broken_unique_keys(const Db& db) {
    std::vector<std::string> names;
    for (const auto& key : kAllUniqueKeys) {
        auto present = key_exists(db, key);
        if (!present || *present) continue;
        auto broken = rows_break_key(db, key);
        if (broken && *broken) names.emplace_back(key.name);
    }
    return names;
}

}  // namespace store
