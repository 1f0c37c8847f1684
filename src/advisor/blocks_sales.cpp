// The persona opening, merge pairs, products, monthly numbers, payments by
// month, and the persona file's body.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "advisor/context_blocks.hpp"
#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "store/query.hpp"

namespace advisor {

namespace {

// The rows the reader could read; no rows when the statement cannot be
// prepared or fails midway.
template <class T>
std::vector<T> readable_rows(const store::Db& db, std::string_view sql, const store::RowReader<T>& reader) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return {};
    // Callers cannot tell a failure from an empty table: both give an empty list, and their blocks
    // are then left out.
    return store::query_readable<T>(*stmt, reader).value_or(std::vector<T>{});
}

// One product as printed, filled alike by the tally path and the SQL path. The first and last
// payment dates are empty strings when there are none.
struct ProductLine {
    std::string name;
    std::int64_t count = 0;
    std::int64_t total = 0;
    std::string first;
    std::string last;
};

struct SourceSum {
    std::string source;
    std::int64_t total = 0;
    std::int64_t count = 0;
};

// The sum of one source in one month. The month is the first seven characters of the payment date,
// so 2024-03-15 falls under 2024-03.
struct MonthRow {
    std::string source;
    std::string month;
    std::int64_t total = 0;
};

// The payments by source (largest total first) and the newest thirty
// source-month sums (newest month first, then by source).
struct SourceMonthTally {
    std::vector<SourceSum> sources;
    std::vector<MonthRow> months;
};

// The SQL path writes this limit out as LIMIT 30. Change both together, or the two paths will give
// different rows.
constexpr std::size_t kMonthRowLimit = 30;
// Written out again as LIMIT 15 in the SQL path, so the two must change together.
constexpr std::size_t kProductLimit = 15;

// The source and month sums of the shared pass, in the order of the
// statements below: sources by largest total (equal totals in code order),
// the newest thirty month-source sums, newest month first, then by source.
SourceMonthTally source_and_month_sums(const PaymentTally& t) {
    SourceMonthTally tally;
    for (const auto& [source, sum] : t.by_source) tally.sources.push_back({source, sum.total, sum.count});
    // The stable sort keeps sources with equal totals in the order they were copied from the
    // tally.
    std::stable_sort(tally.sources.begin(), tally.sources.end(),
                     [](const SourceSum& a, const SourceSum& b) { return a.total > b.total; });
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& entry : t.by_month) keys.push_back(entry.first);
    // Keys are month first, then source, and the comparison looks at the month alone. Stability
    // keeps the sources in order within a month: (03, a), (03, b), (04, a) becomes (04, a), (03,
    // a), (03, b).
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The cut counts month-source pairs, not months, so the oldest month kept may lack some of its
    // sources.
    if (keys.size() > kMonthRowLimit) keys.resize(kMonthRowLimit);
    // The key holds the month first while MonthRow wants the source first, hence the swapped
    // members.
    for (const auto& key : keys) tally.months.push_back({key.second, key.first, t.by_month.at(key)});
    return tally;
}

// Stands in for the tally when there is none. The two statements run separately, so if one fails
// its list is empty while the other can still be filled.
SourceMonthTally source_and_month_sums_in_sql(const store::Db& db) {
    SourceMonthTally tally;
    tally.sources = readable_rows<SourceSum>(
        db,
        with_payment_filter("SELECT source, COALESCE(SUM(amount),0), COUNT(*) FROM import_payment WHERE amount IS NOT "
                            "NULL AND ",
                            " GROUP BY source ORDER BY 2 DESC"),
        [](store::Row r) -> store::RowRead<SourceSum> {
            auto source = store::read_text(r, 0);
            if (!source) return std::unexpected(source.error());
            auto total = store::read_integer(r, 1);
            if (!total) return std::unexpected(total.error());
            auto count = store::read_integer(r, 2);
            if (!count) return std::unexpected(count.error());
            return SourceSum{*source, *total, *count};
        });
    // Payments without a date are left out here but counted in the source totals above, so the
    // months need not add up to those totals.
    tally.months = readable_rows<MonthRow>(
        db,
        with_payment_filter("SELECT source, substr(txn_date,1,7) AS ym, SUM(amount) FROM import_payment WHERE txn_date "
                            "IS NOT NULL AND amount IS NOT NULL AND ",
                            " GROUP BY source, ym ORDER BY ym DESC, source LIMIT 30"),
        [](store::Row r) -> store::RowRead<MonthRow> {
            auto source = store::read_text(r, 0);
            if (!source) return std::unexpected(source.error());
            auto month = store::read_text(r, 1);
            if (!month) return std::unexpected(month.error());
            auto total = store::read_integer(r, 2);
            if (!total) return std::unexpected(total.error());
            return MonthRow{*source, *month, *total};
        });
    return tally;
}

// The fifteen products of largest sum, largest first; equal sums in the
// order of their products' names, payments without one first.
std::vector<ProductLine> product_lines(const PaymentTally& t) {
    // The tally is shared and const, so the sort works on a copy.
    std::vector<ProductPayments> sorted = t.by_product;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ProductPayments& a, const ProductPayments& b) { return a.total > b.total; });
    if (sorted.size() > kProductLimit) sorted.resize(kProductLimit);
    std::vector<ProductLine> out;
    for (const auto& p : sorted)
        out.push_back({p.product.value_or("(商品名なし)"), p.count, p.total, p.first.value_or(""), p.last.value_or("")});
    return out;
}

// Payments without a product form one group, because GROUP BY puts nulls together. The order is by
// sum alone, so products with equal sums have no fixed order on this path.
std::vector<ProductLine> product_lines_in_sql(const store::Db& db) {
    return readable_rows<ProductLine>(
        db,
        with_payment_filter("SELECT COALESCE(product_ref,'(商品名なし)'), COUNT(*), COALESCE(SUM(amount),0), "
                            "MIN(txn_date), MAX(txn_date) FROM import_payment WHERE amount IS NOT NULL AND ",
                            " GROUP BY product_ref ORDER BY 3 DESC LIMIT 15"),
        [](store::Row r) -> store::RowRead<ProductLine> {
            auto name = store::read_text(r, 0);
            if (!name) return std::unexpected(name.error());
            auto count = store::read_integer(r, 1);
            if (!count) return std::unexpected(count.error());
            auto total = store::read_integer(r, 2);
            if (!total) return std::unexpected(total.error());
            return ProductLine{*name, *count, *total, store::text_or_empty(r, 3), store::text_or_empty(r, 4)};
        });
}

// Tells a persona's own text from its template. Blank lines, lines starting with # or > and the
// "not decided yet" placeholder do not count. The placeholder must be the whole line, so one with
// more text after it is content.
bool is_content_line(std::string_view line) {
    auto t = base::trim_unicode(line);
    return !t.empty() && !t.starts_with("#") && !t.starts_with(">") && t != "（まだ決めていません）";
}

}  // namespace

// Fixed text that depends on no data. Its heading says there are four items, so adding or removing
// one means changing the heading too.
std::string persona_preamble() {
    return "（AI-Kavo としての立ち位置・毎回同じ4項目です）\n"
           "1. あなたはカヴォです。「AI-Kavo」と呼ばれても、中身はカヴォ。「私はカヴォさんではないので」「代弁はできません」といった言い方はしません。名乗り方は「カヴォです」「僕は」で通します。\n"
           "2. 渡された数字はそのまま使います。割り算・掛け算・按分・平均で新しい数字を作って本文に書きません。「1人あたり◯円」のような計算値を勝手に足しません。\n"
           "3. 渡されていない数字を、あるかのように話しません。手元に無いなら「元の表に◯◯の項目が無いので、こちらから伺ってよいですか」と1回だけ聞きます。\n"
           "4. 数字を使って話を進める前に、データの食い違い・欠けを自分から先に言います。食い違いがあれば、そこを先に言う（分析を始めない）。「◯件のうち◯件しか紐づいていません」と具体的に言う。欠けたデータの上に立てた見立てを、確かなことのように語らない。データの欠けを、使う人の姿勢の問題にすり替えない（「誰の手でやろうとしていましたか」「あなたの時間配分の話か」は、道具側が足りていないときに使う人を責める形です）。";
}

// Counts all open pairs but shows at most five, then says how many more there are, so the message
// stays short however long the list is.
Block merge_candidate_block(const store::Db& db) {
    const auto open = query_count(db, "SELECT COUNT(*) FROM customer_merge_candidate WHERE state='open'");
    if (open == 0) return std::nullopt;
    // Both joins are inner, so a pair with a customer row missing is counted above but not listed
    // here. Ordering by id shows the same oldest entries first each time.
    auto stmt = store::Stmt::prepare(
        db, "SELECT a.name, a.email, b.email FROM customer_merge_candidate c JOIN customer a ON a.id = c.left_id JOIN "
            "customer b ON b.id = c.right_id WHERE c.state='open' ORDER BY c.id LIMIT 5");
    if (!stmt) return std::nullopt;
    auto pairs = store::query_readable<std::string>(*stmt, [](store::Row r) -> store::RowRead<std::string> {
        return "・" + store::text_or_empty(r, 0) + " … " + store::text_or_empty(r, 1) + " と " +
               store::text_or_empty(r, 2) + "\n";
    });
    if (!pairs) return std::nullopt;
    std::string out = "【同じ方が2つに分かれています】\n";
    out += fmt::format("名簿の中で、同じ方らしいのに別々に数えられている組が {} 件あります。\n", open);
    for (const auto& line : *pairs) out += line;
    const auto listed = static_cast<std::int64_t>(pairs->size());
    // With 8 open pairs and 5 listed this says 3 more. Subtracting the lines really listed, not
    // the limit of five, also covers pairs that could not be shown.
    if (open > listed) out += fmt::format("（ほかに {} 件）\n", open - listed);
    out += "これは名簿の作り方のせいで、間違いではありません。仕事用と私用でアドレスを\n"
           "使い分けている方や、会社を移られた方がいると、こうなります。\n"
           "**同じ方かどうかは、こちらでは決められません。**話の流れの中で一度だけ、\n"
           "「同じ方が2つのアドレスで入っているようです。まとめますか」と聞いてください。\n"
           "まとめると、その方の累計・お付き合いの長さ・5つの区分が正しくなります。\n"
           "**勝手にまとめたことにして数字を語らないでください。**\n\n";
    return out;
}

// Makes its own tally for callers that have none to share. If that gives nothing, the other
// overload falls back to SQL.
Block product_block(const store::Db& db) { return product_block(db, tally_payments(db)); }

Block product_block(const store::Db& db, const std::optional<PaymentTally>& payments) {
    const auto rows = payments ? product_lines(*payments) : product_lines_in_sql(db);
    if (rows.empty()) return std::nullopt;
    std::vector<std::string> lines;
    for (const auto& p : rows) {
        // Whole yen with the fraction dropped: 10,000 over 3 payments gives 3,333. A count below
        // one gives 0 rather than a division by zero.
        const std::int64_t each = p.count < 1 ? 0 : p.total / p.count;
        lines.push_back(fmt::format("・{}：{} 件／合計 {} 円／1件あたり {} 円（{} 〜 {}）", p.name, p.count,
                                    format_thousands(p.total), format_thousands(each), p.first, p.last));
    }
    return "（決済の明細から機械が数えた商品ごとの実績。**単価も件数もここにあります。本人に聞かないでください**）\n" +
           join_texts(lines, "\n");
}

// Lists the months that have sales, then names the best and the worst of them. The series are
// matched by index, so position i must mean the same month in each.
Block monthly_numbers_block(const money::MonthlySeries& s) {
    if (!s.has_data || s.months.empty() || s.sales.empty()) return std::nullopt;
    // Months and sales may differ in length, and only positions found in both are used. The other
    // series are checked one by one below.
    const std::size_t n = std::min(s.months.size(), s.sales.size());
    // Holds positions, not values, so the other series can still be looked up. Sales of 100, 0,
    // 300 keep positions 0 and 2. A month with zero sales is skipped, and so cannot become the
    // smallest month, but a negative one stays.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < n; ++i)
        if (s.sales[i] != 0) kept.push_back(i);
    if (kept.empty()) return std::nullopt;
    std::vector<std::string> months;
    for (auto i : kept) {
        // Missing gross profit prints as 0, whereas cost and expense are left out when missing or
        // zero. Profit is printed even at zero, as long as the series reaches this month.
        std::string t = s.months[i] + " 売上" + format_thousands(s.sales[i]) + "／粗利" +
                        format_thousands(i < s.gross.size() ? s.gross[i] : 0);
        if (i < s.cost_of_sales.size() && s.cost_of_sales[i] != 0) t += "／原価" + format_thousands(s.cost_of_sales[i]);
        if (i < s.expense.size() && s.expense[i] != 0) t += "／経費" + format_thousands(s.expense[i]);
        if (i < s.pretax.size()) t += "／利益" + format_thousands(s.pretax[i]);
        months.push_back(std::move(t));
    }
    // Sorting a copy leaves the list of months above in its own order.
    std::vector<std::size_t> by_sales = kept;
    std::stable_sort(by_sales.begin(), by_sales.end(),
                     [&](std::size_t a, std::size_t b) { return s.sales[a] < s.sales[b]; });
    // The sort is ascending, so the largest is last. With equal sales the later position is named
    // as largest and the earlier as smallest. A single kept month is named as both.
    const auto big = by_sales.back();
    const auto small = by_sales.front();
    const std::string extremes = "／一番大きい月は " + s.months[big] + " の " + format_thousands(s.sales[big]) +
                                 " 円、一番小さい月は " + s.months[small] + " の " + format_thousands(s.sales[small]) +
                                 " 円";
    return "（参考・私の月ごとの数字：" + join_texts(months, "、") + extremes + "／" +
           s.source_label.value_or("MF 実データ") + "）";
}

Block payment_month_block(const store::Db& db) { return payment_month_block(db, tally_payments(db)); }

// Gives the totals by source over all payments, then the detail of the newest months. Both paths
// return the same structure, so nothing below depends on which one was taken.
Block payment_month_block(const store::Db& db, const std::optional<PaymentTally>& counted) {
    const auto tally = counted ? source_and_month_sums(*counted) : source_and_month_sums_in_sql(db);
    const auto& sums = tally.sources;
    const auto& month_rows = tally.months;
    if (sums.empty()) return std::nullopt;
    std::int64_t grand = 0;
    std::int64_t payments = 0;
    std::vector<std::string> sources;
    for (const auto& s : sums) {
        grand += s.total;
        payments += s.count;
        sources.push_back(fmt::format("{} {} 円（{}件）", payment_source_label(s.source), format_thousands(s.total), s.count));
    }
    // The set drops repeats and sorts the months as text, which matches date order for year-month
    // strings of equal width. Reading it backwards puts the newest first.
    std::set<std::string> distinct;
    for (const auto& r : month_rows) distinct.insert(r.month);
    std::vector<std::string> newest(distinct.rbegin(), distinct.rend());
    // These are the three newest months that have payments, not the last three on the calendar.
    // Payments in 2024-01, 2024-03, 2024-04 and 2024-06 give 06, 04 and 03.
    if (newest.size() > 3) newest.resize(3);
    std::vector<std::string> month_texts;
    for (const auto& month : newest) {
        std::vector<std::string> entries;
        std::int64_t sum = 0;
        // Rows arrive ordered by source within a month, so the entries keep that order without
        // another sort.
        for (const auto& r : month_rows) {
            if (r.month != month) continue;
            entries.push_back(payment_source_label(r.source) + " " + format_thousands(r.total) + " 円");
            sum += r.total;
        }
        month_texts.push_back(month + "（合計 " + format_thousands(sum) + " 円）：" + join_texts(entries, "、"));
    }
    std::string out = "（決済の口から入っている売上：" + join_texts(sources, "、") + "／合計 " + format_thousands(grand) +
                      " 円・" + std::to_string(payments) + " 件";
    // When no payment has a usable date the source totals are still given, without the part on
    // months.
    if (!month_texts.empty()) out += "／直近の月ごと：" + join_texts(month_texts, " ／ ");
    out += "。この数字は決済台帳から直接取ったものです。会計（マネーフォワード PL の売上高合計）とは、決済の発生日と銀行入金の反映日の 違い、返金の反映のしかたの違い、UTAGE の決済 URL 直リンクなど API で拾えない 経路が混じっているかどうか、といった理由で一致しないことがあります。合わせて 一つの数字を答えるときは、明細のあるこの数字を先に使ってください）";
    return out;
}

// Passes the persona on only if someone has filled it in, so that an untouched template is not
// presented as a real person to advise.
Block persona_context_block(const std::optional<std::string>& body) {
    if (!body) return std::nullopt;
    // This is a view into body, so it is copied into the returned string at the end.
    const std::string_view trimmed = base::trim_unicode(*body);
    if (trimmed.empty()) return std::nullopt;
    bool content = false;
    std::size_t start = 0;
    // Stops at the first line with content. A last line without a newline ends at the text's size,
    // which sets start to one past it and ends the loop.
    while (!content && start <= trimmed.size()) {
        std::size_t end = trimmed.find('\n', start);
        if (end == std::string_view::npos) end = trimmed.size();
        std::string_view line = trimmed.substr(start, end - start);
        // Files with Windows line ends leave a carriage return before the newline, which is
        // removed before the line is judged.
        if (line.ends_with('\r')) line.remove_suffix(1);
        content = is_content_line(line);
        start = end + 1;
    }
    if (!content) return std::nullopt;
    // The whole trimmed text goes out, headings and quoted lines included. The line test decides
    // only whether to send it, not what is sent.
    return "（今日の相談相手は、次のペルソナに合わせています。名前・数字・状況は実在の顧客の平均ではなく、Kavo様が選んだ「代表 1 人」です。判断はこの 1 人の顔を思い浮かべて返してください）\n\n【ペルソナ】\n" +
           std::string(trimmed);
}

}  // namespace advisor
