/*
 * Keeps the setup as text in the `axis` table and reads it back. latest_axis_row() finds the
 * current row, load_setup() turns its content into a record, and save_setup() inserts without
 * touching earlier rows. Database failures come back as MfError::db, while having no row is a
 * normal result.
 */
#include "sanbo/setup_store.hpp"

#include "commands/rows.hpp"

namespace sanbo {

using records::MfError;

std::expected<std::optional<std::pair<std::string, std::string>>, MfError> latest_axis_row(
    const commands::Db& db, std::string_view axis_type) {
    // The id breaks a tie: of two rows with equal decided_at and ids 6 and 7, row 7 wins. A row
    // inserted later but with an earlier decided_at does not become current.
    auto stmt = commands::Stmt::prepare(
        db, "SELECT content, decided_at FROM axis WHERE axis_type = ?1 ORDER BY decided_at DESC, id DESC LIMIT 1");
    if (!stmt) return std::unexpected(MfError::db(stmt.error()));
    if (auto b = stmt->bind_all({std::string(axis_type)}); !b) return std::unexpected(MfError::db(b.error()));
    auto row = commands::read_single_row<std::pair<std::string, std::string>>(
        *stmt, [](commands::Row r) -> commands::RowRead<std::pair<std::string, std::string>> {
            auto content = commands::read_text(r, 0);
            if (!content) return std::unexpected(content.error());
            auto decided = commands::read_text(r, 1);
            if (!decided) return std::unexpected(decided.error());
            return std::pair{std::move(*content), std::move(*decided)};
        });
    if (!row) {
        if (row.error().kind == commands::ReadError::Kind::NoRows) return std::nullopt;
        return std::unexpected(MfError::db(row.error().text));
    }
    return std::optional(std::move(*row));
}

std::expected<records::Setup, MfError> load_setup(const commands::Db& db) {
    auto row = latest_axis_row(db, "setup");
    if (!row) return std::unexpected(row.error());
    if (!*row) return records::Setup{};
    auto setup = records::deserialize_setup((*row)->first);
    records::Setup out = setup ? *setup : records::Setup{};
    // Set after decoding, so that the column's date replaces any date in the content and the
    // default record used for unreadable content is dated too.
    out.decided_at = (*row)->second;
    return out;
}

std::expected<std::int64_t, MfError> save_setup(const commands::Db& db, const records::Setup& setup,
                                                const std::string& decided_at) {
    auto changed = commands::execute_with_params(
        db,
        "INSERT INTO axis (source, genre, axis_type, decided_at, content, memo) VALUES ('torvanel_setup', "
        "'operation', 'setup', ?1, ?2, '最初の設定（スタッフ数・目標の＠）')",
        {decided_at, records::serialize_setup(setup)});
    if (!changed) return std::unexpected(MfError::db(changed.error()));
    // SQLite keeps this id per connection, so no other insert may run on `db` between the INSERT
    // and this call.
    return sqlite3_last_insert_rowid(db.get());
}

}  // namespace sanbo
