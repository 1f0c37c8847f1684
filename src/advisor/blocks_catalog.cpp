// The data periods, the three kinds of customer count, and what the app
// does not hold yet.
#include <fmt/format.h>

#include "advisor/context_blocks.hpp"

namespace advisor {

// Counts the payments itself and passes no purchase tally, so the month range below is read by
// query.
Block data_period_block(const store::Db& db, const money::MoneyMetrics& metrics) {
    return data_period_block(db, metrics, tally_payments(db), std::nullopt);
}

// A caller that already holds a tally passes it to save the scan; an absent one falls back to SQL.
// Each source adds a line just when both its ends are known, so a half-open range is not shown.
Block data_period_block(const store::Db& db, const money::MoneyMetrics& metrics,
                        const std::optional<PaymentTally>& payments, const std::optional<PurchaseTally>& purchases) {
    std::vector<std::string> lines;
    if (metrics.has_data && metrics.period_start && metrics.period_end)
        lines.push_back("・会計（マネーフォワード）：" + *metrics.period_start + " 〜 " + *metrics.period_end);
    // Both ends from one scan: the source filter keeps the engine from
    // finding either end in the index alone.
    const auto pay = payments ? std::pair{payments->first_date, payments->last_date}
                              : query_text_pair(db, with_payment_filter("SELECT MIN(txn_date), MAX(txn_date) FROM "
                                                                        "import_payment WHERE txn_date IS NOT NULL AND "
                                                                        "txn_date<>'' AND "));
    // MIN and MAX over no rows are NULL, so an empty payment table arrives here as two missing
    // dates and adds no line.
    if (pay.first && pay.second) lines.push_back("・決済の明細：" + *pay.first + " 〜 " + *pay.second);
    // Two separate statements, each asking for one end, in contrast to the payments above, where
    // both ends share a scan.
    const auto month_first =
        purchases ? purchases->first : query_optional_text(db, "SELECT MIN(transacted_at) FROM customer_month");
    const auto month_last =
        purchases ? purchases->last : query_optional_text(db, "SELECT MAX(transacted_at) FROM customer_month");
    if (month_first && month_last) lines.push_back("・お客さまごとの月別：" + *month_first + " 〜 " + *month_last);
    // With no range at all the block is left out, rather than giving the heading and its warning
    // with nothing between them.
    if (lines.empty()) return std::nullopt;
    return "（手元にある数字の範囲。**この外の期間の数字は持っていません**）\n" + join_texts(lines, "\n") +
           "\nこの範囲より前を「大昔」「以前は」と語らないでください。持っていないものは持っていないと言います。";
}

Block customer_count_block(const store::Db& db) { return customer_count_block(db, tally_payments(db)); }

// Four different counts are set side by side under their own names: list rows, distinct emails,
// payments and distinct buyers.
Block customer_count_block(const store::Db& db, const std::optional<PaymentTally>& payments) {
    const auto rows = query_count(db, "SELECT COUNT(*) FROM customer");
    // An empty customer list drops the whole block, even when there are payments to count.
    if (rows == 0) return std::nullopt;
    const auto emails = query_count(
        db, "SELECT COUNT(DISTINCT lower(trim(email))) FROM customer WHERE email IS NOT NULL AND trim(email)<>''");
    // The NULL test is needed beside the blank test, because trim(NULL)='' is NULL and would not
    // count the row. These are the rows the distinct count above leaves out.
    const auto no_email = query_count(db, "SELECT COUNT(*) FROM customer WHERE email IS NULL OR trim(email)=''");
    // The payments and the distinct buyers among them in one scan.
    const auto [paid, buyers] =
        payments ? std::pair{payments->rows, payments->buyers}
                 : query_count_pair(db, with_payment_filter("SELECT COUNT(*), COUNT(DISTINCT CASE WHEN customer_ref IS NOT "
                                                            "NULL AND trim(customer_ref)<>'' THEN lower(trim(customer_ref)) "
                                                            "END) FROM import_payment WHERE "));
    std::string out = "（人の数。**呼び分けてください。混ぜると別の話になります**）\n";
    out += fmt::format("・名簿の行数：{} 行（UTAGE の読者はシナリオごとに行ができるので、**これは人数ではありません**）\n", rows);
    out += fmt::format("・メールで重複を除いた人数（メルマガリストの実数）：{} 人\n", emails);
    if (no_email > 0) out += fmt::format("・メールが入っていない行：{} 行\n", no_email);
    // In the SQL, payments without a customer_ref count here but not among the buyers: the CASE
    // gives NULL for them, which COUNT(DISTINCT) skips.
    out += fmt::format("・決済の件数（延べ）：{} 件\n", paid);
    out += fmt::format("・買った人（重複を除いた実数）：{} 人\n", buyers);
    // Guards the division, since payments can exist without a named buyer. The casts keep the
    // fraction: 7 payments by 2 buyers are 3.5 each, where integer division would give 3.
    if (buyers > 0)
        out += "・1人あたりの購入回数：" +
               one_decimal(static_cast<double>(paid) / static_cast<double>(buyers)) + " 回\n";
    out += "「顧客数」と言うときは、**どれを指すのかを自分で決めて名前を添えて**ください（名簿の行数／メルマガリストの実数／買った人の実数）。";
    return out;
}

// Lists what is absent, so a full database gives no block. A table counts as absent when it has no
// rows.
Block table_catalog_block(const store::Db& db, const StanceRecord& stance, bool accounting_in) {
    std::vector<std::string> missing;
    if (table_row_count(db, CountedTable::Customer) == 0) missing.emplace_back("顧客の名簿（やずやチャートの元）");
    if (table_row_count(db, CountedTable::ImportMarketing) == 0)
        missing.emplace_back("マーケティングの数字（UTAGE・LINE の配信と申込）");
    if (table_row_count(db, CountedTable::Product) == 0) missing.emplace_back("商品の一覧と単価");
    if (table_row_count(db, CountedTable::ImportPayment) == 0) missing.emplace_back("決済の明細（Stripe・UTAGE）");
    // A record with no choice and one with an empty text are treated alike, as undecided.
    if (!stance.cpf || stance.cpf->empty()) missing.emplace_back("CPF（我が社が C・F・P のどれか）の決め");
    if (missing.empty()) return std::nullopt;
    // The flag changes just the opening words. Accounting figures are not added to the list when
    // they are absent, so with nothing else missing the block is gone whatever the flag says.
    const char* lead = accounting_in
                           ? "会計の数字（売上・粗利・経費・現預金）はトルヴァネルにもう入っています。まだ入っていないのは"
                           : "まだトルヴァネルに入っていないもの";
    return std::string("（") + lead + "：" + join_texts(missing, "／") +
           "。この話題で数字が要るときだけ、私に「設定で決めましょう」「取り込みましょう」と促してください）";
}

}  // namespace advisor
