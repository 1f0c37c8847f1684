/*
 * Turns the newest stored profit-and-loss and balance-sheet reports into one MoneyMetrics.
 * compute_money_metrics opens the database, applies the schema scripts, reads both raw texts and
 * hands them to parse_trial_balance, which needs no database and reckons for one head; the head
 * count from the setup is applied afterwards. The profit-and-loss report is read first, since its
 * dates take precedence and the balance sheet fills only those still missing. A figure that cannot
 * be found stays none, and so do the figures derived from it.
 */
#include "money/money_metrics.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "base/json_read.hpp"
#include "base/list_order.hpp"
#include "money/report_rows.hpp"
#include "money/stored_reports.hpp"
#include "money/whole_numbers.hpp"
#include "shell/setup_store.hpp"
#include "store/db.hpp"
#include "store/schema_core.hpp"

namespace money {

namespace {

// The names a figure goes by in the reports, the first found winning.
constexpr std::array<std::string_view, 3> kCashNames = {"現金及び預金合計", "現金・預金合計", "現金預金合計"};
constexpr std::array<std::string_view, 5> kSnapshotNames = {"未払金", "前受金", "事業主貸", "事業主借", "元入金"};

// Takes a null row, so the result of a row search can be passed in without a check.
std::optional<std::int64_t> amount_of(const base::Json* row) { return row ? report_row_amount(*row) : std::nullopt; }
std::optional<double> ratio_of(const base::Json* row) { return row ? report_row_ratio(*row) : std::nullopt; }

// A date as the pattern "%Y-%m-%d" reads it: a year (an optional sign and
// digits), a month and a day of one or two digits, hyphens between them,
// nothing after, and a real calendar day.
std::optional<std::chrono::year_month_day> read_ymd(std::string_view text) {
    // Both lambdas eat what they read from the front of `text`, so the calls below must follow the
    // order of the date. For "2026-4-01" they leave "-4-01", "4-01", "-01", "01" and at last
    // nothing.
    auto number = [&](std::size_t max_digits, bool sign) -> std::optional<long> {
        bool negative = false;
        if (sign && !text.empty() && (text.front() == '+' || text.front() == '-')) {
            negative = text.front() == '-';
            text.remove_prefix(1);
        }
        std::size_t n = 0;
        long value = 0;
        while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') {
            value = value * 10 + (text[n] - '0');
            if (value > 1000000) return std::nullopt;  // beyond every year the calendar holds
            ++n;
        }
        if (n == 0) return std::nullopt;
        text.remove_prefix(n);
        return negative ? -value : value;
    };
    auto hyphen = [&] {
        if (text.empty() || text.front() != '-') return false;
        text.remove_prefix(1);
        return true;
    };
    auto y = number(std::numeric_limits<std::size_t>::max(), true);
    if (!y || !hyphen()) return std::nullopt;
    // At most two digits are taken, so in "2026-123-01" the month reads 12 and the hyphen check
    // then fails on the 3.
    auto m = number(2, false);
    if (!m || !hyphen()) return std::nullopt;
    auto d = number(2, false);
    // The year is held to the range std::chrono::year can store before it is narrowed to int.
    if (!d || !text.empty() || *y < -32767 || *y > 32767) return std::nullopt;
    // Building the date does not check it: "2026-02-30" gets this far and is turned down by ok().
    std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*y)),
                                     std::chrono::month(static_cast<unsigned>(*m)),
                                     std::chrono::day(static_cast<unsigned>(*d))};
    return date.ok() ? std::optional(date) : std::nullopt;
}

// The period's months (both end months counted) and its words.
void read_period(MoneyMetrics& m) {
    // Both optionals are read unchecked, so this may be called only once both dates are set.
    auto start = read_ymd(*m.period_start);
    auto end = read_ymd(*m.period_end);
    if (!start || !end) {
        // period_months stays none here, and with it the monthly expense, the monthly officer pay
        // and the months of cover.
        m.source_label = "自社データ可";
        return;
    }
    int sy = static_cast<int>(start->year()), ey = static_cast<int>(end->year());
    unsigned sm = static_cast<unsigned>(start->month()), em = static_cast<unsigned>(end->month());
    // From 2026-04-01 to 2027-03-31 this is (24324 + 3) - (24312 + 4) + 1 = 12. An end before the
    // start leaves the count none, though the label is still written.
    if (*end >= *start)
        m.period_months = static_cast<std::uint32_t>((ey * 12 + static_cast<int>(em)) - (sy * 12 + static_cast<int>(sm)) + 1);
    // The end year is written only when it differs: "MF 2026年4〜9月" within one year, "MF
    // 2026年4〜2027年3月" across two.
    std::string end_part = sy == ey ? std::to_string(em) : std::to_string(ey) + "年" + std::to_string(em);
    m.source_label = "MF " + std::to_string(sy) + "年" + std::to_string(sm) + "〜" + end_part + "月";
}

// Children that give no pair are skipped, and a row without a "rows" array gives an empty list.
std::vector<NamedAmount> pairs_of_children(const base::Json& row) {
    std::vector<NamedAmount> out;
    if (const auto* children = array_member(row, "rows"))
        for (const auto& child : *children)
            if (auto entry = breakdown_pair_from_row(child)) out.push_back(std::move(*entry));
    return out;
}

// The period's 役員報酬 when the expense row holds that account: the part
// of the expense the owner's own officer pay stands in for.
std::optional<std::int64_t> officer_pay_in(const base::Json* expense_row) {
    const auto* children = expense_row ? array_member(*expense_row, "rows") : nullptr;
    return children ? amount_of(find_report_row(*children, kOfficerPayName)) : std::nullopt;
}

// The figures of the profit-and-loss report; answers the period's booked
// officer pay, which becomes a monthly figure with the expense.
std::optional<std::int64_t> read_profit_and_loss(MoneyMetrics& m, const base::Json& pl) {
    if (const auto* s = text_member(pl, "start_date")) m.period_start = *s;
    if (const auto* e = text_member(pl, "end_date")) m.period_end = *e;
    // The month count and label come from this report's dates alone; dates filled in later by the
    // balance sheet do not set them.
    if (m.period_start && m.period_end) read_period(m);

    const auto* rows = array_member(pl, "rows");
    if (!rows) return std::nullopt;
    const auto* gross_row = find_report_row(*rows, "売上総利益");
    const auto* expense_row = find_first_named_row(*rows, kExpenseRowNames);
    const auto* pretax_row = find_first_named_row(*rows, kPretaxRowNames);
    m.sales = amount_of(find_report_row(*rows, "売上高合計"));
    m.gross_profit = amount_of(gross_row);
    m.expense = amount_of(expense_row);
    m.cost_of_sales = amount_of(find_report_row(*rows, "売上原価"));
    m.gross_margin_pct = ratio_of(gross_row);
    m.expense_ratio_pct = ratio_of(expense_row);
    m.pretax_ratio_pct = ratio_of(pretax_row);
    if (const auto* children = expense_row ? array_member(*expense_row, "rows") : nullptr)
        for (const auto& child : *children)
            if (auto entry = breakdown_triple_from_row(child)) {
                // The name is copied into the plain list first, because the next line moves the
                // whole entry away.
                m.expense_breakdown.emplace_back(std::get<0>(*entry), std::get<1>(*entry));
                m.expense_breakdown_pct.push_back(std::move(*entry));
            }
    // Largest amounts first; both lists are sorted by the same amount, so that they run in the
    // same order.
    base::sort_stable(m.expense_breakdown, [](const NamedAmount& a, const NamedAmount& b) { return a.second > b.second; });
    base::sort_stable(m.expense_breakdown_pct, [](const NamedAmountRatio& a, const NamedAmountRatio& b) {
        return std::get<1>(a) > std::get<1>(b);
    });
    m.pretax_income = amount_of(pretax_row);
    // The top-level row names are kept only when the expense or the pre-tax income gave no amount,
    // so a full reading leaves this list empty.
    if (!m.expense || !m.pretax_income)
        for (const auto& row : *rows)
            if (const auto* name = text_member(row, "name")) m.pl_row_names.push_back(*name);
    return officer_pay_in(expense_row);
}

void read_balance_sheet(MoneyMetrics& m, const base::Json& bs) {
    // Only a date the profit-and-loss report did not give is taken from here.
    if (!m.period_start)
        if (const auto* s = text_member(bs, "start_date")) m.period_start = *s;
    if (!m.period_end)
        if (const auto* e = text_member(bs, "end_date")) m.period_end = *e;
    const auto* rows = array_member(bs, "rows");
    if (!rows) return;
    for (auto name : kCashNames) {
        const auto* row = find_report_row(*rows, name);
        auto amount = amount_of(row);
        if (!amount) continue;  // a row without an amount passes to the next name
        m.cash = amount;
        m.cash_account_name = std::string(name);
        // An amount was found, so `row` cannot be null at this point.
        m.cash_breakdown = pairs_of_children(*row);
        break;
    }
    // The entries follow the order of kSnapshotNames; missing and zero amounts are left out,
    // negative ones are kept.
    for (auto name : kSnapshotNames)
        if (auto amount = amount_of(find_report_row(*rows, name)); amount && *amount != 0)
            m.bs_snapshot.emplace_back(std::string(name), *amount);
}

std::optional<base::Json> parsed(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    // Text that is not JSON answers none, just as an absent report does, so the other report can
    // still be read.
    auto value = base::parse_json_value(*raw);
    return value ? std::optional(std::move(*value)) : std::nullopt;
}

// The setup's head count when it is within 0.1 to 10,000, else 1.
double setup_headcount(const store::Db& db) {
    auto setup = shell::load_setup(db);
    // A setup that fails to load counts as one without a head count, so it does not fail the
    // figures.
    if (!setup || !setup->headcount) return 1.0;
    double h = *setup->headcount;
    return h >= 0.1 && h <= 10000.0 ? h : 1.0;
}

}  // namespace

MoneyMetrics parse_trial_balance(const std::optional<std::string>& pl_raw, const std::optional<std::string>& bs_raw) {
    MoneyMetrics m;
    std::optional<std::int64_t> officer_pay;
    if (auto pl = parsed(pl_raw)) officer_pay = read_profit_and_loss(m, *pl);
    if (auto bs = parsed(bs_raw)) read_balance_sheet(m, *bs);
    // Per head for a count of 1; compute_money_metrics reckons it again when the setup has another
    // count.
    if (m.gross_profit) m.atmark = clamp_to_i64(static_cast<double>(*m.gross_profit) / 1.0);
    // Whole-number division drops the fraction: 1,000,000 over 3 months gives 333,333.
    if (m.expense && m.period_months && *m.period_months != 0)
        m.monthly_expense = *m.expense / static_cast<std::int64_t>(*m.period_months);
    // A monthly expense exists only when period_months is set and not 0, so the divisor needs no
    // further check.
    if (m.monthly_expense && officer_pay)
        m.booked_officer_pay_monthly = *officer_pay / static_cast<std::int64_t>(*m.period_months);
    // An expense of zero or below gives no months of cover. Cash of 3,000,000 against 500,000 a
    // month gives 6.0.
    if (m.cash && m.monthly_expense && *m.monthly_expense > 0)
        m.yoyudo_months = static_cast<double>(*m.cash) / static_cast<double>(*m.monthly_expense);
    // Either figure is enough, so a balance sheet with cash counts as data without any
    // profit-and-loss report.
    m.has_data = m.gross_profit || m.cash;
    return m;
}

std::expected<MoneyMetrics, store::Error> compute_money_metrics(const std::string& db_path) {
    auto db = store::open_db(db_path);
    if (!db) return std::unexpected(db.error());
    // The scripts run in this order before the reports are read, and the first failure ends the
    // call.
    for (auto script : {store::apply_core_schema, store::apply_sync_log, store::apply_triage})
        if (auto r = script(*db); !r) return std::unexpected(r.error());
    auto pl = latest_mf_report_raw(*db, "trial_balance_pl");
    if (!pl) return std::unexpected(pl.error());
    auto bs = latest_mf_report_raw(*db, "trial_balance_bs");
    if (!bs) return std::unexpected(bs.error());
    auto m = parse_trial_balance(*pl, *bs);
    double headcount = setup_headcount(*db);
    // With a count of 1 the parsed values already hold. With 2.5 heads a gross profit of 5,000,000
    // gives 2,000,000 per head; the other figures do not depend on the count.
    if (std::fabs(headcount - 1.0) > std::numeric_limits<double>::epsilon()) {
        m.headcount = headcount;
        if (m.gross_profit) m.atmark = clamp_to_i64(static_cast<double>(*m.gross_profit) / headcount);
    }
    return m;
}

// Reckons the figures anew from the stored reports at each call and turns a store error into its
// message text.
std::expected<MoneyMetrics, std::string> metrics_money(const store::AppState& state) {
    auto m = compute_money_metrics(state.db_path);
    if (!m) return std::unexpected(store::message(m.error()));
    return std::move(*m);
}

}  // namespace money
