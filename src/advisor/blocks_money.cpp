// Payments by source beside the accounting sales, the check of the best
// class's amount threshold against the average purchase, and the current
// numbers on one line.
#include <fmt/format.h>

#include <cmath>

#include "advisor/context_blocks.hpp"
#include "base/text_readers.hpp"
#include "store/query.hpp"

namespace advisor {

namespace {

// Each entry's SQL ends in an open AND, so it is a full statement only after with_payment_filter
// has completed it. The code is bound as ?1 and is also what payment_source_label turns into the
// printed name.
struct PaymentSource {
    std::string_view code;
    std::string_view sql;
};

// The two sources whose details the accounting sales are set beside.
const PaymentSource kExplainedSources[] = {
    {"stripe", "SELECT COUNT(*) FROM import_payment WHERE source = ?1 AND "},
    {"utage_kessai", "SELECT COUNT(*) FROM import_payment WHERE source = ?1 AND "},
};

// The payment count of a source; none when the query fails.
std::optional<std::int64_t> source_count(const store::Db& db, const PaymentSource& source) {
    // A failed query and a count of zero stay distinct here, but the caller treats both as a
    // source with no payments.
    auto n = store::query_scalar(db, with_payment_filter(source.sql), {std::string(source.code)}, store::read_integer);
    if (!n) return std::nullopt;
    return *n;
}

// "{name} {amount} 円" entries joined with "・".
std::string named_amounts(const std::vector<money::NamedAmount>& list) {
    std::vector<std::string> parts;
    for (const auto& [name, amount] : list) parts.push_back(name + " " + format_thousands(amount) + " 円");
    return join_texts(parts, "・");
}

// Without a percentage the head comes back unchanged, so a missing ratio never leaves empty
// brackets. With head "経費 500 円", what "売上比" and 12.5 the result is "経費 500 円（売上比 12.5%）".
std::string with_pct(const std::string& head, const std::optional<double>& pct, std::string_view what) {
    if (!pct) return head;
    return head + "（" + std::string(what) + " " + one_decimal(*pct) + "%）";
}

// Shortest decimal form that reads back the same number: 3.5, 4.
std::string shortest(double value) { return fmt::format("{}", value); }

}  // namespace

Block payment_source_block(const store::Db& db, const money::MoneyMetrics& m,
                           const std::optional<PaymentTally>& payments) {
    // The block sets payments against accounting sales, so it needs a positive sales figure.
    if (!m.sales || *m.sales <= 0) return std::nullopt;
    // A tally handed in saves the summing query. The per-source counts below still go to the
    // database either way.
    const auto total = payments ? payments->total
                                : query_count(db, with_payment_filter("SELECT COALESCE(SUM(amount),0) FROM import_payment WHERE "));
    std::vector<std::string> without;
    for (const auto& source : kExplainedSources) {
        auto n = source_count(db, source);
        // A source whose count could not be read is listed with the empty ones.
        if (!n || *n == 0) without.push_back(payment_source_label(source.code));
    }
    const std::string label = m.source_label.value_or("会計");
    std::string out = "（売上の道すじ ── 会計と決済は別のものを数えています。合わないのが普通です）\n";
    out += "・会計の売上：" + format_thousands(*m.sales) + " 円（" + label + "）\n";
    out += "・決済の明細で説明できる分：" + format_thousands(total) + " 円\n";
    std::int64_t difference = 0;
    // Sales of 1,000,000 against payments of 700,000 give 300,000, and the result is negative when
    // payments exceed sales. Sales are positive here, so only a hugely negative total can
    // overflow, and the difference is then held at INT64_MAX instead of wrapping.
    if (__builtin_sub_overflow(*m.sales, total, &difference)) difference = total > 0 ? INT64_MIN : INT64_MAX;
    out += "・差：" + format_thousands(difference) + " 円\n";
    // The closing text sends the reader back to these account names as clues to an unconnected
    // source.
    if (!m.cash_breakdown.empty()) {
        std::vector<std::string> accounts;
        for (const auto& [name, amount] : m.cash_breakdown)
            accounts.push_back(name + "（今の残 " + format_thousands(amount) + " 円）");
        out += "・会計にある入金の口座：" + join_texts(accounts, "・") + "\n";
    }
    if (!without.empty()) out += "・まだ明細が1件も入っていない口：" + join_texts(without, "・") + "\n";
    out += "差が大きいときは、この数字だけで話を進めないでください。まず「他に入金の道がありませんか」と本人に聞き、上の口座の名前を手がかりに当たりを付けます。繋いでいない口があれば、『自社データにする』のその口を1つだけ案内してください。";
    return out;
}

Block threshold_check_block(const store::Db& db) { return threshold_check_block(db, std::nullopt); }

// Speaks up only when there are enough purchases, the threshold has no decision recorded, and it
// lies well away from seven times the average purchase. Any other case, including a failed read of
// the settings, gives no block.
Block threshold_check_block(const store::Db& db, const std::optional<PurchaseTally>& purchases) {
    // A failed query reads as no purchases, which yields nothing below.
    const auto [count, sum] =
        purchases ? std::pair{purchases->rows, purchases->total}
                  : query_count_pair(db, "SELECT COUNT(*), COALESCE(SUM(amount_incl),0) FROM customer_month");
    // Ten rows is the least that counts as an average. This test also keeps the division below
    // from meeting a zero count.
    if (count < 10 || sum <= 0) return std::nullopt;
    // Integer division drops the fraction: 99,999 over 10 rows gives 9,999. A sum smaller than the
    // row count gives 0, which the ratio below allows for.
    const std::int64_t average = sum / count;
    using Setting = std::pair<std::optional<std::int64_t>, std::optional<std::string>>;
    auto settings = store::Stmt::prepare(db, "SELECT threshold_amount, decided_at FROM customer_settings WHERE id=1");
    if (!settings) return std::nullopt;
    auto row = store::query_one<Setting>(*settings, [](store::Row r) -> store::RowRead<Setting> {
        auto amount = store::read_opt_integer(r, 0);
        if (!amount) return std::unexpected(amount.error());
        auto decided = store::read_opt_text(r, 1);
        if (!decided) return std::unexpected(decided.error());
        return Setting{*amount, *decided};
    });
    if (!row) return std::nullopt;
    // A decided_at with any visible text means the line was settled on purpose, so it is not
    // questioned however far off it is. Null or blank text goes on.
    if (row->second && !base::trim_unicode(*row->second).empty()) return std::nullopt;
    if (!row->first || *row->first <= 0) return std::nullopt;
    const std::int64_t threshold = *row->first;
    const double guide = 7.0 * static_cast<double>(average);
    const double t = static_cast<double>(threshold);
    // Larger over smaller makes the test work in both directions. With an average of 10,000 the
    // guide is 70,000: a threshold of 50,000 gives 1.4 and no block, while 35,000 gives 2.0 and
    // 140,000 also gives 2.0. A zero guide becomes infinity, which avoids a division by zero and
    // passes the test.
    const double ratio = guide <= 0 ? INFINITY : std::max(t, guide) / std::min(t, guide);
    if (ratio < 1.5) return std::nullopt;
    auto yen = [](std::int64_t v) { return format_thousands_unsigned(static_cast<std::uint64_t>(v)); };
    std::string out = "【優良客の線が、客単価に合っていません】\n";
    out += "平均客単価は " + yen(average) + " 円（決済 " + std::to_string(count) + " 件・合計 " + yen(sum) + " 円）です。\n";
    out += "原典の決め方は「平均客単価 × 7」（約7回買ってくれた人を優良客とみなす）なので、\n";
    std::uint64_t guide_yen = 0;
    // Only the printed guide needs this cap, since the comparison above was made in floating
    // point.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(average), 7u, &guide_yen)) guide_yen = UINT64_MAX;
    out += "この会社の線は " + format_thousands_unsigned(guide_yen) + " 円あたりが目安です。いまは " + yen(threshold) + " 円に引いてあります。\n";
    if (t < guide) {
        // The threshold in purchases, to one decimal: 35,000 over 10,000 gives 3.5. Being below
        // the guide means the average is above zero, so this division is sound.
        const double times = std::round(t / static_cast<double>(average) * 10.0) / 10.0;
        out += "この線だと **" + shortest(times) + " 回買っただけで優良客**に入ります。優良客が実際より多く見えます。\n";
    } else {
        out += "この線は高すぎて、優良客がほとんど出ません。\n";
    }
    out += "原典の 7万円は「平均客単価が1万円のとき」の数字で、固定値ではありません。\n";
    out += "話の流れの中で一度だけ「優良客の線を引き直しませんか」と伝えてください。\n";
    out += "直す場所は **顧客の計器 › お客さまを5つに分ける › 判定の線**です。\n";
    out += "**勝手に引き直した前提で数字を語らないでください。**\n\n";
    return out;
}

// Each figure is added only if it is present, so the line never shows a made-up zero for a missing
// one.
Block current_numbers_block(const money::MoneyMetrics& m) {
    if (!m.has_data) return std::nullopt;
    std::vector<std::string> items;
    // Whole units of 10,000 yen, with the rest cut off: 12,345,678 prints as 1234.
    if (m.atmark) items.push_back("1人当たり粗利 " + std::to_string(*m.atmark / 10000) + " 万円");
    if (m.sales) items.push_back("今期売上 " + format_thousands(*m.sales) + " 円");
    if (m.cost_of_sales) items.push_back("売上原価 " + format_thousands(*m.cost_of_sales) + " 円");
    if (m.gross_profit)
        items.push_back(with_pct("今期粗利 " + format_thousands(*m.gross_profit) + " 円", m.gross_margin_pct, "粗利率"));
    if (m.expense) items.push_back(with_pct("経費 " + format_thousands(*m.expense) + " 円", m.expense_ratio_pct, "売上比"));
    // The breakdown with percentages wins over the plain one, and the two are never printed
    // together. The label promises largest first but nothing here sorts, so both lists must arrive
    // in that order.
    if (!m.expense_breakdown_pct.empty()) {
        std::vector<std::string> entries;
        for (const auto& [name, amount, pct] : m.expense_breakdown_pct) {
            std::string e = name + " " + format_thousands(amount) + " 円";
            // A share of zero or below is left off and the amount stands alone.
            if (pct > 0) e += "（" + one_decimal(pct) + "%）";
            entries.push_back(std::move(e));
        }
        items.push_back("経費の中身（多い順）" + join_texts(entries, "・"));
    } else if (!m.expense_breakdown.empty()) {
        items.push_back("経費の中身（多い順）" + named_amounts(m.expense_breakdown));
    }
    if (m.pretax_income)
        items.push_back(
            with_pct("控除前所得 " + format_thousands(*m.pretax_income) + " 円", m.pretax_ratio_pct, "売上比"));
    if (m.cash) items.push_back("現預金 " + format_thousands(*m.cash) + " 円");
    if (m.yoyudo_months) items.push_back("余裕度 " + one_decimal(*m.yoyudo_months) + " ヶ月");
    if (!m.cash_breakdown.empty()) items.push_back("現預金の内訳 " + named_amounts(m.cash_breakdown));
    if (!m.bs_snapshot.empty()) items.push_back("BS の主要科目 " + named_amounts(m.bs_snapshot));
    // has_data can be set while every figure is absent, and a line with only a source label would
    // say nothing.
    if (items.empty()) return std::nullopt;
    return "（参考・私の今の数字：" + join_texts(items, "／") + "／" + m.source_label.value_or("MF 実データ") + "）";
}

}  // namespace advisor
