#include "sample/sample_removal.hpp"

#include <algorithm>
#include <vector>

#include "sample/sample_books.hpp"
#include "sample/sample_merge.hpp"
#include "money/divuv_rebuild.hpp"
#include "store/schema_upgrades.hpp"

namespace sample {

namespace {

using Step = std::expected<void, std::string>;

// The columns that name a row the way the user sees it: a kept row gives way
// to a row of the same key that the user made while the sample was in.
// Compared with IS, so that NULL meets NULL.
struct NaturalKey {
    std::string_view table;
    std::array<std::string_view, 2> columns;  // "" for none
};

constexpr NaturalKey kNaturalKeys[] = {
    {"customer", {"name", "email"}},
    {"product", {"name", ""}},
    {"atmark", {"month", ""}},
    {"expense_mapping", {"account_name", "sub_account_name"}},
    {"customer_settings", {"id", ""}},
};

const NaturalKey* natural_key(std::string_view table) {
    for (const auto& key : kNaturalKeys)
        if (key.table == table) return &key;
    return nullptr;
}

bool is_settings_table(std::string_view table) {
    return std::find(kSampleSettingsTables.begin(), kSampleSettingsTables.end(), table) != kSampleSettingsTables.end();
}

Step run(const store::Db& db, std::string_view table, const std::string& sql) {
    if (auto r = store::run_script(db, sql); !r) return std::unexpected(std::string(table) + ": " + r.error().detail);
    return {};
}

// "AND t.c IS o.c ..." over the columns.
std::string same_values(const std::vector<std::string>& columns, const std::string& table, const std::string& other) {
    std::string out;
    for (const auto& c : columns) out += " AND " + table + "." + c + " IS " + other + "." + c;
    return out;
}

std::vector<std::string> key_columns(const NaturalKey& key) {
    std::vector<std::string> out;
    for (auto c : key.columns)
        if (!c.empty()) out.emplace_back(c);
    return out;
}

// The rowid of the user's own row with the natural key of the sample row
// `s` of the table: one that stays in the table, else a kept one, which
// comes back under that rowid. NULL without either.
std::string own_row_of_key(std::string_view table, const NaturalKey& key) {
    const std::string t(table);
    const auto columns = key_columns(key);
    return "COALESCE((SELECT c.rowid FROM main." + t + " c WHERE c.rowid NOT IN " + written_rows(table) +
           same_values(columns, "c", "s") + " ORDER BY c.rowid LIMIT 1), (SELECT k.kept_rowid FROM main." +
           kept_table(table) + " k WHERE 1" + same_values(columns, "k", "s") + " ORDER BY k.kept_rowid LIMIT 1))";
}

// Rows elsewhere that point at a sample row: they move to the user's row of
// the same key, or go, or lose the link. The sample's own rows are left to
// go by themselves.
Step follow_references(const store::Db& db) {
    for (const auto& ref : kSampleReferences) {
        const std::string column(ref.column);
        const std::string target = "main." + std::string(ref.table);
        const std::string at_sample = " WHERE " + column + " IN " + written_rows(ref.parent);
        if (const auto* key = natural_key(ref.parent); key && ref.moves) {
            const std::string own = "(SELECT " + own_row_of_key(ref.parent, *key) + " FROM main." +
                                    std::string(ref.parent) + " s WHERE s.rowid = " + std::string(ref.table) + "." +
                                    column + ")";
            // OR IGNORE: a row that would then equal one already there by a
            // unique key stays behind, and goes below.
            if (auto r = run(db, ref.table,
                             "UPDATE OR IGNORE " + target + " SET " + column + " = " + own + at_sample +
                                 " AND rowid NOT IN " + written_rows(ref.table) + " AND " + own + " IS NOT NULL");
                !r)
                return r;
        }
        if (auto r = run(db, ref.table,
                         ref.unlinks ? "UPDATE " + target + " SET " + column + " = NULL" + at_sample
                                     : "DELETE FROM " + target + at_sample);
            !r)
            return r;
    }
    return {};
}

// The install's rows of one table. In a table changed in place, only those
// still as the sample wrote them: the others are the user's.
Step delete_sample_rows(const store::Db& db, std::string_view table) {
    const std::string t(table);
    std::string sql = "DELETE FROM main." + t + " WHERE rowid IN " + written_rows(table);
    if (is_settings_table(table)) {
        auto columns = shared_columns(db, table, wrote_table(table));
        if (!columns) return std::unexpected(t + ": " + columns.error());
        // No copy (an install by an earlier version): every row goes, as it did then.
        if (!columns->empty())
            sql += " AND EXISTS (SELECT 1 FROM main." + wrote_table(table) + " w WHERE 1" +
                   same_values(*columns, t, "w") + ")";
    }
    return run(db, table, sql);
}

// The kept rows of one table back in place, each under its own rowid, but
// not over a newer row of its natural key. A row that a unique key still
// refuses (the user had two of a name before any such key was made) stays out.
Step restore_kept(const store::Db& db, std::string_view table) {
    const std::string t(table);
    const std::string kept = kept_table(table);
    auto columns = shared_columns(db, kept, table);
    if (!columns) return std::unexpected(t + ": " + columns.error());
    if (columns->empty()) return {};
    if (const auto* key = natural_key(table)) {
        // Newer: made after the install ended, or a row the install wrote
        // that is still there because the user changed it.
        const std::string newer = "(c.rowid > COALESCE((SELECT row_id FROM sample_last_row WHERE tbl='" + t +
                                  "'), 0) OR c.rowid IN " + written_rows(table) + ")";
        if (auto r = run(db, table,
                         "DELETE FROM main." + kept + " WHERE EXISTS (SELECT 1 FROM main." + t + " c WHERE " + newer +
                             same_values(key_columns(*key), "c", kept) + ")");
            !r)
            return r;
    }
    const std::string list = joined(*columns);
    return run(db, table,
               "INSERT OR IGNORE INTO main." + t + " (" + list + ") SELECT " + list + " FROM main." + kept +
                   " ORDER BY kept_rowid");
}

Step drop_bookkeeping(const store::Db& db) {
    std::string sql = "DROP TABLE IF EXISTS main.sample_written; DROP TABLE IF EXISTS main.sample_last_row;";
    for (auto table : kSampleTables)
        sql += "DROP TABLE IF EXISTS main." + kept_table(table) + "; DROP TABLE IF EXISTS main." + wrote_table(table) + ";";
    return store::detail_of(store::run_script(db, sql));
}

}  // namespace

std::expected<void, std::string> remove_sample_in_transaction(const store::Db& db) {
    if (auto r = prepare_sample_tables(db); !r) return r;
    // A link moved to a kept row holds once that row is back, before the commit.
    if (auto r = store::run_script(db, "PRAGMA defer_foreign_keys = ON"); !r) return store::detail_of(std::move(r));
    if (auto r = follow_references(db); !r) return r;
    for (auto it = kSampleTables.rbegin(); it != kSampleTables.rend(); ++it) {
        if (auto r = delete_sample_rows(db, *it); !r) return r;
        if (auto r = restore_kept(db, *it); !r) return r;
    }
    // Only a rebuild writes DIVUV rows and their notes; made again from what
    // is left, they are the user's own figures, or none.
    if (auto r = money::rewrite_divuv(db); !r) return std::unexpected("divuv: " + r.error().detail);
    // The default thresholds only where no row of the user's came back.
    if (auto r = store::run_script(
            db,
            "INSERT INTO customer_settings (id, industry_template, threshold_amount, threshold_lapse, "
            "threshold_stay_low, threshold_stay_hi, fiscal_month) SELECT 1, 'default_yazuya', 70000, 240, 90, 210, 12 "
            "WHERE NOT EXISTS (SELECT 1 FROM customer_settings WHERE id=1);");
        !r)
        return store::detail_of(std::move(r));
    if (auto r = drop_bookkeeping(db); !r) return r;
    return store::detail_of(store::run_script(db, "DELETE FROM app_meta WHERE key = 'sample_installed'"));
}

std::expected<void, std::string> remove_sample_rows(const store::Db& db) {
    if (auto r = prepare_sample_tables(db); !r) return r;
    auto tx = store::Transaction::begin(db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error().detail);
    auto flag = read_sample_flag(db);
    if (!flag) return std::unexpected(flag.error());
    if (!*flag) return std::unexpected(std::string("サンプルデータは入っていません"));
    if (auto r = remove_sample_in_transaction(db); !r) return r;
    return store::detail_of(tx->commit());
}

}  // namespace sample
