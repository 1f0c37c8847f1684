#include "sample/sample_merge.hpp"

#include <algorithm>
#include <vector>

#include "sample/own_data.hpp"
#include "store/query.hpp"
#include "store/schema_upgrades.hpp"

namespace sample {

namespace {

using Step = std::expected<void, std::string>;

// Names below are the program's own constants (the tables) or the user's own
// column names (the shared columns): never text from the file.

std::expected<std::int64_t, std::string> single_integer(const store::Db& db, std::string_view sql,
                                                        const std::vector<store::SqlValue>& params = {}) {
    auto v = store::query_scalar(db, sql, params, store::read_integer);
    if (!v) return std::unexpected(v.error().detail);
    return *v;
}

// A text path as an SQLite URI that opens it read-only.
std::string read_only_uri(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "file:";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "?mode=ro";
}

// Whether the attached file holds a table (not a view) of that name.
bool sample_has_table(const store::Db& db, std::string_view table) {
    auto n = single_integer(db, "SELECT COUNT(*) FROM s.sqlite_master WHERE type='table' AND name=?1",
                            {std::string(table)});
    return n && *n > 0;
}

// Whether the connection's last failure says the file is no database the
// engine can read: a header with nothing behind it, or pages it cannot make
// sense of.
bool not_a_sample(const store::Db& db) {
    const int code = sqlite3_errcode(db.get()) & 0xFF;
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

Step check_sample_file(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "PRAGMA s.quick_check");
    if (!stmt && not_a_sample(db)) return std::unexpected(std::string(kNotSampleFile));
    if (!stmt) return std::unexpected("サンプルのファイルを確かめられません: " + stmt.error().detail);
    auto verdict = store::query_one<std::string>(*stmt, [](store::Row row) { return store::read_text(row, 0); });
    if (!verdict && not_a_sample(db)) return std::unexpected(std::string(kNotSampleFile));
    if (!verdict) return std::unexpected("サンプルのファイルを確かめられません: " + verdict.error().detail);
    if (*verdict != "ok") return std::unexpected("サンプルのファイルが壊れています: " + *verdict);
    return {};
}

// One table: the user's rows kept, the sample's rows copied and noted.
std::expected<std::int64_t, std::string> copy_table(const store::Db& db, std::string_view table) {
    const std::string t(table);
    auto mine = store::table_columns(db, std::nullopt, table);
    if (!mine) return std::unexpected(mine.error().detail);
    if (mine->empty()) return std::unexpected(t + ": 表が見つかりません（migration 未適用）");
    std::vector<std::string> common;
    if (sample_has_table(db, table)) {
        auto theirs = store::table_columns(db, std::string_view("s"), table);
        if (!theirs) return std::unexpected(theirs.error().detail);
        common = collect_common_columns(*theirs, *mine);
    }
    if (common.empty()) return std::unexpected(t + ": 共通の列がありません");

    const std::string kept = kept_table(table);
    const std::string trigger = "sample_note_" + t;
    const std::string cols = joined(common);
    auto run = [&](const std::string& sql) -> Step {
        if (auto r = store::run_script(db, sql); !r) return std::unexpected(t + ": " + r.error().detail);
        return {};
    };
    if (auto r = run("DROP TABLE IF EXISTS main." + kept + "; CREATE TABLE main." + kept +
                     " AS SELECT rowid AS kept_rowid, * FROM main." + t);
        !r)
        return std::unexpected(r.error());
    if (auto r = run("CREATE TEMP TRIGGER " + trigger + " AFTER INSERT ON main." + t +
                     " BEGIN INSERT OR IGNORE INTO sample_written (tbl, row_id) VALUES ('" + t + "', NEW.rowid); END");
        !r)
        return std::unexpected(r.error());
    auto copied = store::execute_with_params(
        db, "INSERT OR REPLACE INTO main." + t + " (" + cols + ") SELECT " + cols + " FROM s." + t, {});
    if (!copied) return std::unexpected(t + ": " + copied.error().detail);
    if (auto r = run("DROP TRIGGER temp." + trigger); !r) return std::unexpected(r.error());
    // Only the rows the sample took the place of stay kept.
    if (auto r = run("DELETE FROM main." + kept + " WHERE kept_rowid IN (SELECT rowid FROM main." + t +
                     ") AND kept_rowid NOT IN " + written_rows(table));
        !r)
        return std::unexpected(r.error());
    return *copied;
}

// What the removal compares against: where the install ended in the table,
// and for a table the program changes in place, the rows as the sample wrote
// them.
Step note_install_end(const store::Db& db, std::string_view table) {
    const std::string t(table);
    std::string sql = "INSERT INTO sample_last_row (tbl, row_id) SELECT '" + t + "', COALESCE(MAX(rowid), 0) FROM main." + t;
    if (std::find(kSampleSettingsTables.begin(), kSampleSettingsTables.end(), table) != kSampleSettingsTables.end())
        sql += "; DROP TABLE IF EXISTS main." + wrote_table(table) + "; CREATE TABLE main." + wrote_table(table) +
               " AS SELECT * FROM main." + t + " WHERE rowid IN " + written_rows(table);
    if (auto r = store::run_script(db, sql); !r) return std::unexpected(t + ": " + r.error().detail);
    return {};
}

// The mark, then the owner's data: an install goes over neither.
Step check_refusals(const store::Db& db) {
    auto flag = read_sample_flag(db);
    if (!flag) return std::unexpected(flag.error());
    if (*flag) return std::unexpected(std::string("サンプルデータはもう入っています"));
    auto total = count_data_rows(db);
    if (!total) return std::unexpected(total.error());
    if (*total > 0)
        return std::unexpected(
            std::string("すでにデータが入っているので、サンプルは入れません（自社のデータの上には重ねません）"));
    return {};
}

std::expected<base::Json, std::string> copy_all(const store::Db& db, const std::string& installed_at) {
    // The write lock first, so that nothing slips in between the checks and the copy.
    auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error().detail);
    if (auto refused = check_refusals(db); !refused) return std::unexpected(refused.error());
    if (auto r = store::run_script(db, "DELETE FROM sample_written; DELETE FROM sample_last_row"); !r)
        return std::unexpected(r.error().detail);
    base::JsonObject copied;
    for (auto table : kSampleTables) {
        auto n = copy_table(db, table);
        if (!n) return std::unexpected(n.error());
        copied.emplace(std::string(table), *n);
    }
    for (auto table : kSampleTables)
        if (auto r = note_install_end(db, table); !r) return std::unexpected(r.error());
    if (auto r = store::execute_with_params(
            db, "INSERT OR REPLACE INTO app_meta (key, value) VALUES ('sample_installed', ?1)", {installed_at});
        !r)
        return std::unexpected(r.error().detail);
    if (auto r = store::execute_with_params(db, "DELETE FROM app_meta WHERE key = ?1",
                                            {std::string(kEndedInBackgroundKey)});
        !r)
        return std::unexpected(r.error().detail);
    if (auto r = tx->commit(); !r) return std::unexpected(r.error().detail);
    return base::JsonObject{{"copied", std::move(copied)}, {"ok", true}};
}

}  // namespace

std::vector<std::string> collect_common_columns(const std::vector<std::string>& sample,
                                                const std::vector<std::string>& main) {
    std::vector<std::string> out;
    for (const auto& name : sample)
        if (std::find(main.begin(), main.end(), name) != main.end()) out.push_back(name);
    return out;
}

std::expected<std::optional<std::string>, std::string> read_sample_flag(const store::Db& db) {
    auto stmt = store::Stmt::prepare(db, "SELECT value FROM app_meta WHERE key='sample_installed'");
    if (!stmt) return std::unexpected(stmt.error().detail);
    auto more = stmt->next_row();
    if (!more) return std::unexpected(more.error().detail);
    if (!*more) return std::optional<std::string>();
    return std::optional<std::string>(store::text_or_empty(store::Row{stmt->get()}, 0));
}

std::expected<std::int64_t, std::string> count_data_rows(const store::Db& db) {
    // Besides the four tables of books and customers: the live card and
    // marketing payments (the sums skip retired rows, and so does this), and
    // the figures and products that an import of the owner's wrote. Rows
    // typed by hand (settings, thresholds, a product added on the screen) do
    // not make the data his own.
    return single_integer(
        db,
        "SELECT (SELECT COUNT(*) FROM import_accounting) + (SELECT COUNT(*) FROM customer) + "
        "(SELECT COUNT(*) FROM divuv) + (SELECT COUNT(*) FROM customer_month) + "
        "(SELECT COUNT(*) FROM import_payment WHERE source NOT LIKE '%deprecated%') + "
        "(SELECT COUNT(*) FROM atmark WHERE substr(source, 1, 4) = 'csv:') + "
        "(SELECT COUNT(*) FROM product WHERE substr(source, 1, 4) = 'csv:')");
}

std::expected<base::Json, std::string> merge_sample_db(const store::Db& db, const std::string& file,
                                                       const std::string& installed_at) {
    if (auto r = prepare_sample_tables(db); !r) return std::unexpected(r.error());
    // The file may come from anywhere: its schema gets no trust, and it is
    // never written.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Refused before the file is looked at, as they are again under the lock.
    if (auto refused = check_refusals(db); !refused) return std::unexpected(refused.error());
    if (auto r = store::execute_with_params(db, "ATTACH DATABASE ?1 AS s", {read_only_uri(file)}); !r)
        return std::unexpected(not_a_sample(db) ? std::string(kNotSampleFile) : r.error().detail);
    auto result = [&]() -> std::expected<base::Json, std::string> {
        if (auto ok = check_sample_file(db); !ok) return std::unexpected(ok.error());
        return copy_all(db, installed_at);
    }();
    if (auto r = store::run_script(db, "DETACH DATABASE s"); !r && result) return std::unexpected(r.error().detail);
    return result;
}

}  // namespace sample
