// Running a statement over its rows. In each of these a failed step is an
// error (the kind Db with the engine's text), never the end of
// the rows, so no caller can take a list the engine cut short for the whole
// list.
#pragma once

#include <expected>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.hpp"
#include "store/rows.hpp"

namespace store {

template <class T>
using RowReader = std::function<RowRead<T>(Row)>;

// Calls `fn` with each row until the rows run out; the first failed step.
// Rows `fn` cannot use are its own to skip.
template <class Fn>
std::expected<void, Error> for_each_row(Stmt& stmt, Fn&& fn) {
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        fn(Row{stmt.get()});
    }
}

// Every row, or the first failure (of a step or of the reader) and no list.
template <class T>
RowRead<std::vector<T>> query_all(Stmt& stmt, const RowReader<T>& reader) {
    std::vector<T> out;
    for (;;) {
        auto more = stmt.next_row();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto rec = reader(Row{stmt.get()});
        if (!rec) {
            sqlite3_reset(stmt.get());
            return std::unexpected(rec.error());
        }
        out.push_back(std::move(*rec));
    }
}

// The rows the reader could read, the others left out; a failed step is the
// error and no list.
template <class T>
RowRead<std::vector<T>> query_readable(Stmt& stmt, const RowReader<T>& reader) {
    std::vector<T> out;
    auto run = for_each_row(stmt, [&](Row row) {
        if (auto rec = reader(row)) out.push_back(std::move(*rec));
    });
    if (!run) return std::unexpected(run.error());
    return out;
}

// What the reader makes of the first row; NoRows ("Query returned no rows")
// without one.
template <class T>
RowRead<T> query_one(Stmt& stmt, const RowReader<T>& reader) {
    auto more = stmt.next_row();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(Error{Error::Kind::NoRows, "Query returned no rows"});
    auto rec = reader(Row{stmt.get()});
    sqlite3_reset(stmt.get());
    return rec;
}

// One value from SQL: column 0 of the first row, read by `read`
// (read_integer, read_opt_text, ...); the failed prepare, bind, step or
// read, or NoRows.
template <class T>
RowRead<T> query_scalar(const Db& db, std::string_view sql, const std::vector<SqlValue>& params,
                        RowRead<T> (*read)(Row, int)) {
    auto stmt = Stmt::prepare(db, sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(params); !bound) return std::unexpected(bound.error());
    return query_one<T>(*stmt, [read](Row row) { return read(row, 0); });
}

}  // namespace store
