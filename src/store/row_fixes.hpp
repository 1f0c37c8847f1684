// The data changes of the upgrades: UPDATEs that move or fill old rows, and
// seed rows inserted while their key is absent. Each acts only on the rows
// its condition matches, yet running it takes the write lock even when it
// matches none, and so waits for any other writer. So a change runs only
// after a read-only look has found rows for it; the look and the change are
// built from the same condition text, so they cannot disagree.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace store {

// "UPDATE {table} SET {assignments} WHERE {condition}".
struct RowUpdate {
    std::string_view table;
    std::string_view assignments;
    std::string_view condition;
};

// "INSERT INTO {table} {columns} SELECT {values} WHERE NOT EXISTS
// (SELECT 1 FROM {table} WHERE {key})": never replaces a row the user changed.
struct SeedRow {
    std::string_view table;
    std::string_view columns;  // "(a, b, ...)"
    std::string_view values;   // "1, 'x', ..."
    std::string_view key;      // e.g. "id=1"
};

std::string statement_sql(const RowUpdate& change);
std::string statement_sql(const SeedRow& seed);

// A read-only SQL expression, true when the change has rows to act on.
std::string pending_sql(const RowUpdate& change);
std::string pending_sql(const SeedRow& seed);
// One expression for several changes, true when any has rows to act on.
// Neighbours on the same table share one search of it, with their conditions
// joined by OR: for conditions that no index serves, one pass over a big
// table instead of one per change. (Changes that an index serves are best
// kept in a list of their own, which keeps the index usable.)
std::string pending_sql(std::span<const RowUpdate> changes);

// Whether a read-only query of one boolean column answers true.
std::expected<bool, Error> query_flag(const Db& db, const std::string& sql);

// Looks, then runs the change only when the look found rows for it; the
// engine's message of whichever failed.
std::expected<void, Error> apply_when_pending(const Db& db, const RowUpdate& change);
std::expected<void, Error> apply_when_pending(const Db& db, const SeedRow& seed);
// One look for the whole list; when it finds rows, each change in order as
// above. Stops at the first failure.
std::expected<void, Error> apply_when_pending(const Db& db, std::span<const RowUpdate> changes);
// A change made once: unless the seed row `mark` is there, the change and
// the mark in one transaction, so that a pass that stops half way is made
// again whole at the next try.
std::expected<void, Error> apply_once(const Db& db, const RowUpdate& change, const SeedRow& mark);

}  // namespace store
