/*
 * Builds SQL text from descriptions of changes and runs a change only after a SELECT over its
 * pending expression answers true. The overloads of statement_sql and pending_sql let one apply
 * template serve both updates and seed rows. The public functions differ in how many changes they
 * take and in whether a mark and a transaction surround them.
 */
#include "store/row_fixes.hpp"

#include <vector>

namespace store {

namespace {

std::string where_exists(std::string_view table, std::string_view condition) {
    std::string sql = "EXISTS (SELECT 1 FROM ";
    sql += table;
    sql += " WHERE ";
    sql += condition;
    sql += ')';
    return sql;
}

std::expected<bool, Error> is_pending(const Db& db, const auto& change) {
    return query_flag(db, "SELECT " + pending_sql(change));
}

// The look and the statement are separate steps, but the statement carries the condition again, so
// a writer that gets in between cannot make it touch rows that no longer match.
template <class Change>
std::expected<void, Error> apply(const Db& db, const Change& change) {
    auto pending = is_pending(db, change);
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) return {};
    return run_script(db, statement_sql(change));
}

}  // namespace

std::string statement_sql(const RowUpdate& change) {
    std::string sql = "UPDATE ";
    sql += change.table;
    sql += " SET ";
    sql += change.assignments;
    sql += " WHERE ";
    sql += change.condition;
    return sql;
}

// The parts are spliced in as SQL, not bound, so text values must bring their own quotes: values
// "'a', '1'" with key "key = 'a'" insert nothing once a row with key 'a' exists.
std::string statement_sql(const SeedRow& seed) {
    std::string sql = "INSERT INTO ";
    sql += seed.table;
    sql += ' ';
    sql += seed.columns;
    sql += " SELECT ";
    sql += seed.values;
    sql += " WHERE NOT ";
    sql += where_exists(seed.table, seed.key);
    return sql;
}

std::string pending_sql(const RowUpdate& change) { return where_exists(change.table, change.condition); }

std::string pending_sql(const SeedRow& seed) { return "NOT " + where_exists(seed.table, seed.key); }

// Only adjacent changes share a search: tables A, A, B, A give three EXISTS terms, the first with
// two conditions, so the order of the list matters.
std::string pending_sql(std::span<const RowUpdate> changes) {
    std::string sql;
    for (std::size_t i = 0; i < changes.size();) {
        std::string conditions;
        std::size_t j = i;
        for (; j < changes.size() && changes[j].table == changes[i].table; ++j) {
            if (j > i) conditions += " OR ";
            conditions += '(';
            conditions += changes[j].condition;
            conditions += ')';
        }
        if (!sql.empty()) sql += " OR ";
        sql += where_exists(changes[i].table, conditions);
        i = j;
    }
    // An empty list gives "0", which keeps the SELECT valid and reads as nothing to do.
    return sql.empty() ? "0" : sql;
}

// A NULL answer counts as false, because SQLite reads it as the integer 0.
std::expected<bool, Error> query_flag(const Db& db, const std::string& sql) {
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    auto row = stmt->next_row();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(Error{Error::Kind::NoRows, "Query returned no rows"});
    return sqlite3_column_int(stmt->get(), 0) != 0;
}

std::expected<void, Error> apply_when_pending(const Db& db, const RowUpdate& change) { return apply(db, change); }

std::expected<void, Error> apply_when_pending(const Db& db, const SeedRow& seed) { return apply(db, seed); }

std::expected<void, Error> apply_when_pending(const Db& db, std::span<const RowUpdate> changes) {
    auto pending = is_pending(db, changes);
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) return {};
    // An earlier change can give a later one its rows (the yen amount needs
    // the currency filled first), so each looks again for itself.
    for (const auto& change : changes)
        if (auto r = apply(db, change); !r) return r;
    return {};
}

// The first look happens outside the transaction, so once the mark is there no write lock is
// taken. Both steps look again inside it, so a mark set by another connection in the meantime is
// not inserted twice.
std::expected<void, Error> apply_once(const Db& db, const RowUpdate& change, const SeedRow& mark) {
    auto pending = query_flag(db, "SELECT " + pending_sql(mark));
    if (!pending) return std::unexpected(pending.error());
    if (!*pending) return {};
    auto tx = Transaction::begin(db, TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error());
    if (auto r = apply(db, change); !r) return r;
    if (auto r = apply(db, mark); !r) return r;
    return tx->commit();
}

}  // namespace store
