/*
 * Counts customers, payments, purchase rows and products, and writes what is missing or disagrees
 * between them as a text block for the chat engine. Two paths fill the same IntegritySnapshot:
 * build_integrity_snapshot steps through the rows and falls back to an SQL aggregate, while
 * integrity_context_block takes the message's tallies and falls back to the same aggregate.
 * Payments and purchase rows must be read before the gap between their newest dates can be worked
 * out. A read that fails leaves its figures as they were and the rest goes on; only opening the
 * database reports an error.
 */
#include "advisor/integrity.hpp"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "store/live_payments.hpp"
#include "store/query.hpp"

namespace advisor {

namespace {

// Takes exactly ten characters in the form YYYY-MM-DD, so a date followed by a time gives none.
std::optional<std::chrono::sys_days> exact_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {};
    // Start and length of year, month and day. Digits build up from the left: "2024" goes 2, 20,
    // 202, 2024.
    const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < spans[i].second; ++k) {
            char c = text[spans[i].first + k];
            if (c < '0' || c > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (c - '0');
        }
    }
    std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                    std::chrono::day(static_cast<unsigned>(parts[2]))};
    // Digits alone do not make a date: 2024-02-30 gets this far and is turned away here.
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
}

// The first n columns of the one row as integers (0 where NULL), and the
// text columns after them (none where NULL or no text); nothing when the
// statement fails.
struct Figures {
    std::vector<std::int64_t> numbers;
    std::vector<std::optional<std::string>> texts;
};

std::optional<Figures> query_figures(const store::Db& db, std::string_view sql, int numbers, int texts) {
    auto stmt = store::Stmt::prepare(db, sql);
    if (!stmt) return std::nullopt;
    auto row = store::query_one<Figures>(*stmt, [&](store::Row r) -> store::RowRead<Figures> {
        Figures f;
        for (int i = 0; i < numbers; ++i) {
            // SUM over no rows is NULL, which becomes 0 below; a read error instead gives up the
            // whole row of figures.
            auto n = store::read_opt_integer(r, i);
            if (!n) return std::unexpected(n.error());
            f.numbers.push_back(n->value_or(0));
        }
        for (int i = 0; i < texts; ++i) {
            // The texts start right after the numbers. One that cannot be read becomes none and
            // the others stand.
            auto t = store::read_opt_text(r, numbers + i);
            f.texts.push_back(t ? *t : std::nullopt);
        }
        return f;
    });
    if (!row) return std::nullopt;
    return *row;
}

// Every count over the customers in one pass of the table.
void read_customers(const store::Db& db, IntegritySnapshot& s) {
    // Built once, on the first call. Each listed column adds a SUM that counts the values neither
    // NULL nor empty.
    static const std::string sql = [] {
        std::string out = "SELECT COUNT(*)";
        for (const char* column : {"email", "layer", "type", "dmi_position", "strength_slot", "inflow_source"})
            out += fmt::format(", SUM(CASE WHEN {0} IS NOT NULL AND {0}<>'' THEN 1 ELSE 0 END)", column);
        return out + " FROM customer";
    }();
    auto f = query_figures(db, sql, 7, 0);
    if (!f) return;
    // Same order as the select list: the row count, then the six columns from email to
    // inflow_source. A further column needs a target here and a higher 7 in both the query call
    // and the loop.
    std::int64_t* into[] = {&s.n_customer, &s.n_email, &s.n_layer, &s.n_type, &s.n_dmi, &s.n_strength, &s.n_inflow};
    for (std::size_t i = 0; i < 7; ++i) *into[i] = f->numbers[i];
}

// The payments, matched or not, and the newest payment date in one pass of
// the payments; the purchase rows' count, sum and date range in one of
// theirs. Each amount is rounded to whole yen before it is summed
// (whole_yen, on every connection), so that one fractional amount counts
// instead of failing the read and zeroing every figure of its pass.
void read_payments(const store::Db& db, IntegritySnapshot& s) {
    // The six integers come before the date because query_figures expects numbers first. An empty
    // customer_ref counts as unmatched just like NULL, so the matched and unmatched counts add up
    // to the full count.
    static const std::string pay_sql = with_payment_filter(
        "SELECT COUNT(*), SUM(whole_yen(amount)), "
        "SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN whole_yen(amount) END), "
        "SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN whole_yen(amount) END), "
        "MAX(CASE WHEN txn_date IS NOT NULL AND txn_date<>'' THEN txn_date END) FROM import_payment WHERE ");
    if (auto f = query_figures(db, pay_sql, 6, 1)) {
        const auto& n = f->numbers;
        std::tie(s.n_pay, s.sum_pay, s.n_pay_matched, s.sum_pay_matched, s.n_pay_unmatched, s.sum_pay_unmatched) =
            std::tie(n[0], n[1], n[2], n[3], n[4], n[5]);
        s.latest_pay = f->texts[0];
    }
}

void read_months(const store::Db& db, IntegritySnapshot& s) {
    constexpr std::string_view month_sql =
        "SELECT COUNT(*), SUM(whole_yen(amount_incl)), MIN(transacted_at), MAX(transacted_at) FROM customer_month";
    if (auto f = query_figures(db, month_sql, 2, 2)) {
        std::tie(s.n_customer_month, s.sum_customer_month) = std::tie(f->numbers[0], f->numbers[1]);
        std::tie(s.min_customer_month, s.max_customer_month) = std::tie(f->texts[0], f->texts[1]);
    }
}

// The later of a date seen so far and a row's, as MAX compares texts.
void keep_later(std::optional<std::string>& latest, std::string_view date) {
    // Byte order is also time order as long as dates are written year first with leading zeros:
    // "2024-10-01" is later than "2024-09-30".
    if (!latest || date > *latest) latest = std::string(date);
}

void set_payments(IntegritySnapshot& s, const store::LivePayments& p) {
    std::tie(s.n_pay, s.sum_pay, s.n_pay_matched, s.sum_pay_matched) =
        std::tie(p.rows, p.sum, p.matched_rows, p.matched_sum);
    // The count is derived, the sum is carried over: 10 rows with 7 matched leave 3 unmatched.
    s.n_pay_unmatched = p.rows - p.matched_rows;
    s.sum_pay_unmatched = p.unmatched_sum;
    s.latest_pay = p.latest_day;
}

// The payment figures from one plain step through the rows; false, with
// nothing written, where that gives way to the statement above.
bool count_payments(const store::Db& db, IntegritySnapshot& s) {
    auto p = store::count_live_payments(db, store::PaymentAmount::Amount);
    if (p) set_payments(s, *p);
    return p.has_value();
}

// The purchase rows' figures alike, from their whole amounts and text dates
// only (a fractional amount is whole_yen's to round).
bool count_months(const store::Db& db, IntegritySnapshot& s) {
    auto stmt = store::Stmt::prepare(db, "SELECT amount_incl, transacted_at FROM customer_month");
    if (!stmt) return false;
    // Gathered in a snapshot of its own, so a row turned down halfway leaves s untouched for
    // read_months.
    IntegritySnapshot f;
    const bool read = each_row(*stmt, [&](sqlite3_stmt* r) {
        // Types are checked before the values are read, since SQLite may convert a value on
        // reading. A NULL in either column also ends the pass.
        if (sqlite3_column_type(r, 0) != SQLITE_INTEGER || sqlite3_column_type(r, 1) != SQLITE_TEXT) return false;
        ++f.n_customer_month;
        const auto date = column_text(r, 1);
        if (!f.min_customer_month || date < *f.min_customer_month) f.min_customer_month = std::string(date);
        keep_later(f.max_customer_month, date);
        // A total past the 64-bit range ends the pass too, instead of wrapping round.
        return add_checked(f.sum_customer_month, sqlite3_column_int64(r, 0));
    });
    if (!read) return false;
    std::tie(s.n_customer_month, s.sum_customer_month) = std::tie(f.n_customer_month, f.sum_customer_month);
    s.min_customer_month = std::move(f.min_customer_month);
    s.max_customer_month = std::move(f.max_customer_month);
    return true;
}

// The same figures from the message's tallies, which hold only whole
// amounts (whole_yen leaves those as they are) and dates as texts; the
// statements where a tally gave way.
void payments_from(const store::Db& db, const std::optional<PaymentTally>& t, IntegritySnapshot& s) {
    if (!t) return read_payments(db, s);
    // Filled by position: both row counts come first, then the three sums, then the date.
    set_payments(s, {t->rows, t->matched_rows, t->total, t->matched_total, t->unmatched_total, t->last_date});
}

void months_from(const store::Db& db, const std::optional<PurchaseTally>& t, IntegritySnapshot& s) {
    if (!t) return read_months(db, s);
    std::tie(s.n_customer_month, s.sum_customer_month) = std::tie(t->rows, t->total);
    std::tie(s.min_customer_month, s.max_customer_month) = std::tie(t->first, t->last);
}

std::int64_t product_count(const store::Db& db) { return table_row_count(db, CountedTable::Product); }

}  // namespace

std::optional<std::int64_t> gap_days(const std::optional<std::string>& latest_pay,
                                     const std::optional<std::string>& max_customer_month) {
    if (!latest_pay || !max_customer_month) return std::nullopt;
    auto pay = exact_date(*latest_pay);
    auto month = exact_date(*max_customer_month);
    if (!pay || !month) return std::nullopt;
    // Positive when the payments are newer: 2024-03-31 against 2024-03-01 gives 30.
    return (*pay - *month).count();
}

IntegritySnapshot build_integrity_snapshot(const store::Db& db) {
    IntegritySnapshot s;
    if (!count_payments(db, s)) read_payments(db, s);
    if (!count_months(db, s)) read_months(db, s);
    // Needs both newest dates, so it comes after the payments and the purchase rows.
    s.gap_days_pay_vs_month = gap_days(s.latest_pay, s.max_customer_month);
    read_customers(db, s);
    s.n_product = product_count(db);
    return s;
}

Block integrity_context_block(const store::Db& db) { return integrity_context_block(db, std::nullopt, std::nullopt); }

Block integrity_context_block(const store::Db& db, const std::optional<PaymentTally>& payments,
                              const std::optional<PurchaseTally>& purchases) {
    IntegritySnapshot s;
    read_customers(db, s);
    payments_from(db, payments, s);
    months_from(db, purchases, s);
    s.n_product = product_count(db);
    // With all four at 0 there is nothing to compare and the block is left out. Reads that fail
    // count as 0 here as well.
    if (s.n_customer == 0 && s.n_pay == 0 && s.n_customer_month == 0 && s.n_product == 0) return std::nullopt;
    std::vector<std::string> lines;
    lines.emplace_back(
        "（データの整合性・機械が数えた実件数と実額です。割合は出しません＝アプリは分母を知りません。数字の食い違いを、使う人の姿勢の問題にすり替えないでください）");
    if (s.n_customer > 0)
        lines.push_back(fmt::format(
            "・顧客名簿：{}人（メール判明 {}人／層 {}人／タイプ {}人／DMi位置 {}人／強み枠 {}人／流入経路 {}人）",
            s.n_customer, s.n_email, s.n_layer, s.n_type, s.n_dmi, s.n_strength, s.n_inflow));
    if (s.n_pay > 0)
        lines.push_back(fmt::format("・決済台帳：{}件／{}円（顧客と紐づいているもの {}件／{}円・未確定 {}件／{}円）{}",
                                    s.n_pay, format_thousands(s.sum_pay), s.n_pay_matched,
                                    format_thousands(s.sum_pay_matched), s.n_pay_unmatched,
                                    format_thousands(s.sum_pay_unmatched),
                                    s.latest_pay ? "／最新 " + *s.latest_pay : std::string()));
    if (s.n_customer_month > 0) {
        std::string range;
        // One date when both ends are equal, otherwise first〜last; without both ends the range
        // stays empty.
        if (s.min_customer_month && s.max_customer_month)
            range = *s.min_customer_month == *s.max_customer_month
                        ? "／" + *s.min_customer_month
                        : "／" + *s.min_customer_month + "〜" + *s.max_customer_month;
        lines.push_back(fmt::format("・顧客月別購入：{}件／{}円{}", s.n_customer_month,
                                    format_thousands(s.sum_customer_month), range));
    }
    lines.push_back(fmt::format("・商品マスター：{}件", s.n_product));
    std::vector<std::string> items;
    if (s.n_pay > 0 && s.n_pay_unmatched > 0)
        items.push_back(fmt::format(
            "決済台帳は{}件ありますが、顧客と紐づいているのは{}件です（残り{}件／{}円は誰が買ったかが未確定）", s.n_pay,
            s.n_pay_matched, s.n_pay_unmatched, format_thousands(s.sum_pay_unmatched)));
    // A gap exists only when both dates do, so reading them below is sound. Thirty days is enough
    // in either direction, 29 is not; when the purchase rows are newer the number is shown with
    // its minus sign.
    if (auto gap = gap_days(s.latest_pay, s.max_customer_month); gap && (*gap >= 30 || *gap <= -30))
        items.push_back(fmt::format("決済台帳の最新は{}ですが、顧客月別購入の最新は{}（{}日ぶんの差）", *s.latest_pay,
                                    *s.max_customer_month, *gap));
    // All four columns must be empty throughout: a single customer with a layer drops this item.
    // Email and inflow source play no part.
    if (s.n_customer > 0 && s.n_layer == 0 && s.n_type == 0 && s.n_dmi == 0 && s.n_strength == 0)
        items.push_back(fmt::format(
            "{}人の名簿のうち、層・タイプ・DMi位置・強み枠がひとつも入っていません（この4つを使う話は答えられません）",
            s.n_customer));
    if (s.n_pay > 0 && s.n_product == 0)
        items.emplace_back("決済は入っていますが、商品マスターが0件です（商品別の話は答えられません）");
    // The number shown is how many items were found, at most the four above; with none the line is
    // left out.
    if (!items.empty())
        lines.push_back(fmt::format("・食い違い（機械が数えたもの・{}件）：{}", items.size(), join_texts(items, "／")));
    lines.emplace_back(
        "数字を使って話を進める前に、この整合性・欠けに自分から先に触れてください。欠けたデータの上に立てた見立てを、確かなことのように語らないでください。");
    return join_texts(lines, "\n");
}

// Opens a connection of its own for the call. A failure to open comes back as the store's message
// text; once the file is open, a snapshot is returned whatever its queries do.
std::expected<IntegritySnapshot, std::string> sanbo_seigousei_snapshot(const store::AppState& state) {
    auto db = store::open_torvanel_db(state.db_path);
    if (!db) return std::unexpected(store::message(db.error()));
    return build_integrity_snapshot(*db);
}

}  // namespace advisor
