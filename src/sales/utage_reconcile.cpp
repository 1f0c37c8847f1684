/*
 * Compares month totals brought by the caller with sums of the imported payments and answers one
 * row per month, overall totals and a sentence on whether they agree. The path runs from opening
 * the database through a check of the given months, one grouped query and a walk over the months
 * known to either side, to the verdict, which reads the totals that walk has added up. A failure
 * in the grouped query ends the run with an error text, while the figures on the retired sources
 * fall back to zero, since they only feed a note.
 */
#include "sales/utage_reconcile.hpp"

#include <map>
#include <set>

#include "base/clock.hpp"
#include "store/query.hpp"
#include "base/text.hpp"

namespace sales {

namespace {

// The zero defaults stand for a month that one side does not have.
struct Side {
    std::int64_t count = 0;
    std::int64_t amount = 0;
};

// Tests the shape alone: 2024-05 passes, 2024-5 fails on its length. The length comes first so
// that the fixed positions below are in range.
bool is_month_text(std::string_view ym) {
    if (ym.size() != 7 || ym[4] != '-') return false;
    for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
        if (ym[i] < '0' || ym[i] > '9') return false;
    return true;
}

std::string plain(std::int64_t v) { return std::to_string(v); }
std::string grouped(std::int64_t v) { return base::format_thousands(v); }

// The SQL must give one row of two integers, which COUNT and COALESCE(SUM, 0) do even when no
// payment matches.
Side retired_source(const store::Db& db, std::string_view sql) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {};
    auto side = store::query_one<Side>(*stmt, [](store::Row row) -> store::RowRead<Side> {
        auto count = store::read_integer(row, 0);
        if (!count) return std::unexpected(count.error());
        auto sum = store::read_integer(row, 1);
        if (!sum) return std::unexpected(sum.error());
        return Side{*count, *sum};
    });
    return side ? *side : Side{};
}

// Judges the totals alone, so they must be complete before the call; each month's own result is in
// its row's status.
std::string verdict_of(const UtageReconcile& r) {
    const std::string figures = plain(r.total_origin_count) + " 件・" + grouped(r.total_origin_amount);
    if (r.total_origin_count == r.total_imported_count && r.total_origin_amount == r.total_imported_amount)
        return "合っています。原典 " + figures + " 円 と 取り込み " + plain(r.total_imported_count) + " 件・" +
               grouped(r.total_imported_amount) + " 円 が揃いました。";
    const std::string head = "合っていません。原典は " + figures + " 円ですが、";
    const std::string imported = plain(r.total_imported_count) + " 件・" + grouped(r.total_imported_amount) + " 円";
    // One positive difference is enough for the "missing" wording, and a figure that runs the
    // other way is shown as 0. With 10 payments and 50000 yen against 8 and 52000 the differences
    // are 2 and -2000, and the sentence names 2 payments and 0 yen.
    if (r.total_diff_count > 0 || r.total_diff_amount > 0)
        return head + "取り込めたのは " + imported + "です。" + plain(std::max<std::int64_t>(0, r.total_diff_count)) +
               " 件・" + plain(std::max<std::int64_t>(0, r.total_diff_amount)) + " 円 が入っていません。";
    return head + "取り込みは " + imported + "で " + plain(std::max<std::int64_t>(0, -r.total_diff_count)) + " 件・" +
           plain(std::max<std::int64_t>(0, -r.total_diff_amount)) + " 円 多い状態です（二重に数えている疑いがあります）。";
}

std::string as_of_now() {
    auto since = base::now().time_since_epoch();
    if (since.count() < 0) return "0";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

}  // namespace

// The order of the tests decides. An empty side is named before the signs are looked at, else
// "only_imported" would come out as "over" and "zero" as "short". After that the count outranks
// the amount: differences of 1 and -200 give "short".
std::string reconcile_status(std::int64_t origin_count, std::int64_t imported_count, std::int64_t diff_count,
                             std::int64_t diff_amount) {
    if (origin_count == 0 && imported_count > 0) return "only_imported";
    if (origin_count > 0 && imported_count == 0) return "zero";
    if (diff_count > 0) return "short";
    if (diff_count < 0) return "over";
    if (diff_amount > 0) return "short";
    if (diff_amount < 0) return "over";
    return "match";
}

std::expected<UtageReconcile, std::string> reconcile_utage_months(const store::Db& db,
                                                                  const std::vector<OriginMonth>& origin) {
    for (const auto& m : origin) {
        if (!is_month_text(m.ym)) return std::unexpected("原典の月が YYYY-MM の形ではありません：" + m.ym);
        if (m.count < 0 || m.amount < 0)
            return std::unexpected("原典の値が負です：" + m.ym + " count=" + plain(m.count) + " amount=" + plain(m.amount));
    }
    std::map<std::string, Side> imported;
    {
        // The key is the first seven characters of the date, the same form the given months were
        // checked for, so both sides meet under one text.
        auto stmt = store::Stmt::prepare(
            db,
            "SELECT substr(txn_date, 1, 7) AS ym, COUNT(*), COALESCE(SUM(amount), 0) FROM import_payment WHERE source = "
            "'utage_kessai' AND txn_date IS NOT NULL AND length(txn_date) >= 7 GROUP BY ym");
        if (!stmt) return std::unexpected("集計 SQL 準備失敗：" + stmt.error().detail);
        bool first = true;
        for (;;) {
            auto more = stmt->next_row();
            if (!more) return std::unexpected(first ? "集計 SQL 実行失敗：" + more.error().detail : more.error().detail);
            first = false;
            if (!*more) break;
            store::Row row{stmt->get()};
            auto ym = store::read_text(row, 0);
            if (!ym) return std::unexpected(ym.error().detail);
            auto count = store::read_integer(row, 1);
            if (!count) return std::unexpected(count.error().detail);
            auto sum = store::read_integer(row, 2);
            if (!sum) return std::unexpected(sum.error().detail);
            imported[*ym] = Side{*count, *sum};
        }
    }
    std::map<std::string, Side> origin_map;
    // A month given twice keeps its last entry, as the assignment replaces the earlier one.
    for (const auto& m : origin) origin_map[m.ym] = Side{m.count, m.amount};
    // The set joins the months of both sides without repeats and in text order, which for YYYY-MM
    // is date order.
    std::set<std::string> months;
    for (const auto& [ym, _] : origin_map) months.insert(ym);
    for (const auto& [ym, _] : imported) months.insert(ym);

    UtageReconcile out;
    for (const auto& ym : months) {
        Side o = origin_map.contains(ym) ? origin_map[ym] : Side{};
        Side i = imported.contains(ym) ? imported[ym] : Side{};
        // Differences are origin minus imported: 12 against 10 gives 2, payments not imported, and
        // a negative figure is a surplus.
        UtageReconcileRow row{ym, o.count, o.amount, i.count, i.amount, o.count - i.count, o.amount - i.amount, ""};
        row.status = reconcile_status(row.origin_count, row.imported_count, row.diff_count, row.diff_amount);
        out.total_origin_count += row.origin_count;
        out.total_origin_amount += row.origin_amount;
        out.total_imported_count += row.imported_count;
        out.total_imported_amount += row.imported_amount;
        out.total_diff_count += row.diff_count;
        out.total_diff_amount += row.diff_amount;
        out.rows.push_back(std::move(row));
    }
    out.verdict = verdict_of(out);
    Side applicant = retired_source(
        db, "SELECT COUNT(*), COALESCE(SUM(amount),0) FROM import_payment WHERE source='utage_kessai_deprecated_applicant'");
    Side daily = retired_source(
        db, "SELECT COUNT(*), COALESCE(SUM(amount),0) FROM import_payment WHERE source='utage_kessai_deprecated_daily'");
    out.imported_source_note = "取り込み側は source='utage_kessai' のみを集計しています。deprecated 側（applicant " +
                               plain(applicant.count) + "件・" + grouped(applicant.amount) + "円／funnel_daily " +
                               plain(daily.count) + "件・" + grouped(daily.amount) + "円）は集計から外しています。";
    out.as_of = as_of_now();
    return out;
}

std::expected<UtageReconcile, std::string> utage_reconcile(const store::AppState& state, UtageReconcileArgs args) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    return reconcile_utage_months(*db, args.origin);
}

}  // namespace sales
