// The connection statuses' counts: a statement's one row of two integers
// (a count and a sum, or two counts).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "store/db.hpp"
#include "store/query.hpp"

namespace sales {

using CountPair = std::pair<std::int64_t, std::int64_t>;

inline store::RowRead<CountPair> read_count_pair(store::Row row) {
    auto a = store::read_integer(row, 0);
    if (!a) return std::unexpected(a.error());
    auto b = store::read_integer(row, 1);
    if (!b) return std::unexpected(b.error());
    return CountPair{*a, *b};
}

// None when the statement fails, as a status never fails.
inline std::optional<CountPair> count_pair(const store::Db& db, std::string_view sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::nullopt;
    auto pair = store::query_one<CountPair>(*stmt, read_count_pair);
    return pair ? std::optional(*pair) : std::nullopt;
}

}  // namespace sales
