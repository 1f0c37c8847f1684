/*
 * Keeps setup decisions as rows that are only added, so loading means finding the newest row and
 * parsing its content. save_setup writes the JSON text and the date to separate columns;
 * load_setup gets both through current_axis_row and lets the date column replace whatever date the
 * JSON holds. Database failures reach the caller as errors, but unparsable content does not.
 */
#include "shell/setup_store.hpp"

#include "store/query.hpp"

namespace shell {

using store::Error;

AxisRowRead current_axis_row(const store::Db& db, std::string_view axis_type) {
    // By id alone, whatever the dates: a row dated after today (a clock set
    // back, a file from another machine) would otherwise hide every later
    // save, each of which answered success.
    auto stmt =
        store::Stmt::prepare(db, "SELECT content, decided_at FROM axis WHERE axis_type = ?1 ORDER BY id DESC LIMIT 1");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto b = stmt->bind_all({std::string(axis_type)}); !b) return std::unexpected(b.error());
    auto row = store::query_one<std::pair<std::string, std::string>>(
        *stmt, [](store::Row r) -> store::RowRead<std::pair<std::string, std::string>> {
            auto content = store::read_text(r, 0);
            if (!content) return std::unexpected(content.error());
            auto decided = store::read_text(r, 1);
            if (!decided) return std::unexpected(decided.error());
            return std::pair{std::move(*content), std::move(*decided)};
        });
    if (!row) {
        // An empty result is an ordinary answer, kept apart from a failed query so that load_setup
        // can give the default record for it.
        if (row.error().kind == store::Error::Kind::NoRows) return std::nullopt;
        return std::unexpected(row.error());
    }
    return std::optional(std::move(*row));
}

std::expected<shell::Setup, Error> load_setup(const store::Db& db) {
    auto row = current_axis_row(db, "setup");
    if (!row) return std::unexpected(row.error());
    if (!*row) return shell::Setup{};
    auto setup = shell::deserialize_setup((*row)->first);
    // A parse error is dropped here, so the caller sees done as false together with the row's
    // date.
    shell::Setup out = setup ? *setup : shell::Setup{};
    out.decided_at = (*row)->second;
    return out;
}

std::expected<std::int64_t, Error> save_setup(const store::Db& db, const shell::Setup& setup,
                                              const std::string& decided_at) {
    auto changed = store::execute_with_params(
        db,
        "INSERT INTO axis (source, genre, axis_type, decided_at, content, memo) VALUES ('torvanel_setup', "
        "'operation', 'setup', ?1, ?2, '最初の設定（スタッフ数・目標の＠）')",
        {decided_at, shell::serialize_setup(setup)});
    if (!changed) return std::unexpected(changed.error());
    // SQLite keeps this id per connection, so it has to be read before another insert runs on db.
    return sqlite3_last_insert_rowid(db.get());
}

}  // namespace shell
