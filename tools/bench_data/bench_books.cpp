// The books of a data set: for each day one fetch run, and on the days the
// program was started one more, each storing the four reports a run stores
// (both trial balances of the current fiscal year, its transition report
// and the previous year's) with their log rows, the reports through the
// fetch's own store function. The months' figures come from the seed, so
// that every report of a month agrees with the others.
#include <cstdio>
#include <map>
#include <vector>

#include "bench_data/bench_data.hpp"
#include "money/divuv_rebuild.hpp"
#include "money/stored_reports.hpp"
#include "store/schema_core.hpp"

namespace bench_data {

namespace {

using namespace std::chrono;

// The share is a fraction, before the random variation that each month adds.
struct Account {
    std::string_view name;
    double share;  // of the month's sales
};

constexpr Account kCost{"仕入高", 0.38};
// The position in this list is also the index into Month::expense, so the names and amounts stay
// paired only by order. The shares add up to 0.467; with the cost's 0.38 that leaves a profit of
// about 15% of sales before variation. Raising them towards 1 in total would turn the months into
// losses.
constexpr Account kExpenses[] = {{"給料手当", 0.18}, {"地代家賃", 0.08}, {"広告宣伝費", 0.06}, {"旅費交通費", 0.02},
                                 {"通信費", 0.012},  {"支払手数料", 0.03}, {"消耗品費", 0.015}, {"水道光熱費", 0.01},
                                 {"外注費", 0.05},   {"減価償却費", 0.01}};
constexpr std::size_t kExpenseCount = std::size(kExpenses);

// One month's figures: sales, cost, then each expense.
struct Month {
    std::int64_t sales = 0, cost = 0;
    std::int64_t expense[kExpenseCount] = {};
    // Cost of sales is not included, so profit is sales - cost - expenses() wherever it is formed.
    std::int64_t expenses() const {
        std::int64_t s = 0;
        for (auto v : expense) s += v;
        return s;
    }
};

// The draws come in a fixed order, sales, then cost, then each expense. Adding or moving one
// shifts the figures of everything drawn later from the same dice.
Month make_month(const SetSize& size, int index, Dice& dice) {
    Month m;
    // a little growth over the years and a December peak
    double season = (index % 12 == 11) ? 1.3 : 1.0;
    // The index counts months from year 0, so the remainder by 120 is the place within a decade.
    // The factor climbs from 0.7 in the January of a year ending in 0 to 0.9975 in the last
    // December of that decade, then starts again at 0.7.
    double growth = 0.7 + 0.03 * static_cast<double>(index % 120) / 12.0;
    m.sales = static_cast<std::int64_t>(static_cast<double>(size.monthly_sales) * season * growth * dice.wobble(0.15));
    // Cost and expenses are taken from the sales already drawn and not from the set's monthly
    // figure, so they follow the season and growth of their month.
    m.cost = static_cast<std::int64_t>(static_cast<double>(m.sales) * kCost.share * dice.wobble(0.1));
    for (std::size_t i = 0; i < kExpenseCount; ++i)
        m.expense[i] = static_cast<std::int64_t>(static_cast<double>(m.sales) * kExpenses[i].share * dice.wobble(0.2));
    return m;
}

// Gives consecutive months consecutive numbers across a year's end: December 2024 is 24299 and
// January 2025 is 24300. The remainder by 12 is 0 for January and 11 for December, which the
// season test relies on.
int month_index(year_month ym) { return static_cast<int>(ym.year()) * 12 + static_cast<int>(unsigned(ym.month())) - 1; }

// April to March: the fiscal year that holds the month.
int fiscal_year_of(year_month ym) { return unsigned(ym.month()) >= 4 ? int(ym.year()) : int(ym.year()) - 1; }

std::string values_json(const std::vector<std::int64_t>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + std::to_string(values[i]);
    return out + "]";
}

// The name is inserted without escaping, so it must not hold a quote or a backslash. Values and
// rows must already be JSON text; the default rows value is the JSON literal null, for a line with
// nothing below it.
std::string line_json(std::string_view name, bool account, const std::string& values, const std::string& rows = "null") {
    return std::string("{\"name\":\"") + std::string(name) + "\",\"type\":\"" +
           (account ? "account" : "financial_statement_item") + "\",\"values\":" + values + ",\"rows\":" + rows + "}";
}

// The figures of the fiscal year as known on `day`: months before it whole,
// its own month up to the day, later months nothing.
struct YearSoFar {
    std::vector<Month> months;  // April first, twelve
};

YearSoFar year_as_of(const std::map<int, Month>& book, int fiscal_year, sys_days day) {
    YearSoFar y;
    year_month_day today{day};
    const int now = month_index(today.year() / today.month());
    // The divisor is 31 in every month: the 15th gives 15/31, about 0.48 of the month, and 30
    // April gives 30/31. The month counts in full as soon as the day lies in the next one.
    const double part = static_cast<double>(unsigned(today.day())) / 31.0;
    for (int k = 0; k < 12; ++k) {
        int index = month_index(year(fiscal_year) / April) + k;
        Month m;
        auto found = book.find(index);
        // The book also holds months after the day, so being found is not enough. A month that is
        // later, or outside the book, keeps its zeros.
        if (found != book.end() && index <= now) {
            m = found->second;
            if (index == now) {
                // Each amount is cut to a whole number by itself, and totals are added up from the
                // cut amounts afterwards. Scaling a total instead could differ from the sum of its
                // lines by a few units.
                auto scale = [&](std::int64_t v) { return static_cast<std::int64_t>(static_cast<double>(v) * part); };
                m.sales = scale(m.sales);
                m.cost = scale(m.cost);
                for (auto& e : m.expense) e = scale(e);
            }
        }
        // Appended for zero months too, since the reports depend on exactly twelve entries, April
        // first.
        y.months.push_back(m);
    }
    return y;
}

// A line's twelve months, then the settlement column and the total.
std::vector<std::int64_t> transition_values(const YearSoFar& y, auto pick) {
    std::vector<std::int64_t> v;
    std::int64_t total = 0;
    for (const auto& m : y.months) {
        v.push_back(pick(m));
        total += v.back();
    }
    // With the twelve months this makes fourteen values, the same number and order as the columns
    // named in the transition report. The settlement column is zero and so adds nothing to the
    // total.
    v.push_back(0);
    v.push_back(total);
    return v;
}

std::string transition_report(const YearSoFar& y, int fiscal_year) {
    auto sales = transition_values(y, [](const Month& m) { return m.sales; });
    auto cost = transition_values(y, [](const Month& m) { return m.cost; });
    // Derived lines are computed month by month from the same amounts as the lines above them, so
    // they agree in every column and in the total.
    auto gross = transition_values(y, [](const Month& m) { return m.sales - m.cost; });
    auto sga = transition_values(y, [](const Month& m) { return m.expenses(); });
    auto profit = transition_values(y, [](const Month& m) { return m.sales - m.cost - m.expenses(); });
    std::string expense_rows = "[";
    for (std::size_t i = 0; i < kExpenseCount; ++i)
        expense_rows += (i ? "," : "") + line_json(kExpenses[i].name, true,
                                                  values_json(transition_values(y, [i](const Month& m) { return m.expense[i]; })));
    expense_rows += "]";
    // The three profit lines at the end repeat one series, because the books have no income or
    // cost outside operations. Rows nested under a heading carry the accounts that add up to it.
    return "{\"report_type\":\"transition\",\"fiscal_year\":" + std::to_string(fiscal_year) + ",\"start_date\":\"" +
           std::to_string(fiscal_year) +
           "-04-01\",\"columns\":[\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\",\"1\",\"2\",\"3\","
           "\"settlement_balance\",\"total\"],\"rows\":[" +
           line_json("売上高合計", false, values_json(sales), "[" + line_json("売上高", true, values_json(sales)) + "]") + "," +
           line_json("売上原価合計", false, values_json(cost), "[" + line_json(kCost.name, true, values_json(cost)) + "]") +
           "," + line_json("売上総利益", false, values_json(gross)) + "," +
           line_json("販売費及び一般管理費合計", false, values_json(sga), expense_rows) + "," +
           line_json("営業利益", false, values_json(profit)) + "," + line_json("経常利益", false, values_json(profit)) + "," +
           line_json("税引前当期純利益", false, values_json(profit)) + "]}";
}

std::string ratio_text(std::int64_t value, std::int64_t sales) {
    char buf[32];
    // A percentage of sales with one decimal: 380 of 1000 gives 38.0. With no sales the result is
    // 0.0, which avoids a division by zero that would print as text no JSON number allows.
    std::snprintf(buf, sizeof buf, "%.1f", sales ? 100.0 * static_cast<double>(value) / static_cast<double>(sales) : 0.0);
    return buf;
}

// opening, debit, credit, closing, ratio
std::string tb_values(std::int64_t debit, std::int64_t credit, std::int64_t closing, std::int64_t sales) {
    return "[0," + std::to_string(debit) + "," + std::to_string(credit) + "," + std::to_string(closing) + "," +
           ratio_text(closing, sales) + "]";
}

std::string trial_balance_pl(const YearSoFar& y, int fiscal_year, sys_days day) {
    // A Month serves as the accumulator for the year, so the sum over its expenses comes from the
    // same method as for one month.
    Month sum;
    for (const auto& m : y.months) {
        sum.sales += m.sales;
        sum.cost += m.cost;
        for (std::size_t i = 0; i < kExpenseCount; ++i) sum.expense[i] += m.expense[i];
    }
    const auto s = sum.sales;
    std::string expense_rows = "[";
    for (std::size_t i = 0; i < kExpenseCount; ++i)
        expense_rows += (i ? "," : "") + line_json(kExpenses[i].name, true, tb_values(sum.expense[i], 0, sum.expense[i], s));
    expense_rows += "]";
    auto profit = s - sum.cost - sum.expenses();
    // Sales stand in the credit column, cost and expenses in the debit column. The profit lines
    // are differences without postings of their own, so both columns are zero and only the closing
    // amount and ratio are filled.
    return "{\"columns\":[\"opening_balance\",\"debit_amount\",\"credit_amount\",\"closing_balance\",\"ratio\"],"
           "\"start_date\":\"" + std::to_string(fiscal_year) + "-04-01\",\"end_date\":\"" + ymd_text(day) +
           "\",\"rows\":[" +
           line_json("売上高合計", false, tb_values(0, s, s, s), "[" + line_json("売上高", true, tb_values(0, s, s, s)) + "]") +
           "," +
           line_json("売上原価合計", false, tb_values(sum.cost, 0, sum.cost, s),
                     "[" + line_json(kCost.name, true, tb_values(sum.cost, 0, sum.cost, s)) + "]") +
           "," + line_json("売上総利益", false, tb_values(0, 0, s - sum.cost, s)) + "," +
           line_json("販売費及び一般管理費合計", false, tb_values(sum.expenses(), 0, sum.expenses(), s), expense_rows) + "," +
           line_json("営業利益", false, tb_values(0, 0, profit, s)) + "," +
           line_json("税引前当期純利益", false, tb_values(0, 0, profit, s)) + "]}";
}

std::string trial_balance_bs(const YearSoFar& y, int fiscal_year, sys_days day) {
    std::int64_t profit = 0;
    for (const auto& m : y.months) profit += m.sales - m.cost - m.expenses();
    const std::int64_t capital = 10000000;
    // Cash is the balancing figure: capital plus the profit so far is also the sum of the two
    // equity lines, so both sides agree on any day. After a loss of 1,000,000 both would stand at
    // 9,000,000.
    const std::int64_t cash = capital + profit;
    auto v = [](std::int64_t closing) {
        return "[0," + std::to_string(closing > 0 ? closing : 0) + ",0," + std::to_string(closing) + ",0.0]";
    };
    return "{\"columns\":[\"opening_balance\",\"debit_amount\",\"credit_amount\",\"closing_balance\",\"ratio\"],"
           "\"start_date\":\"" + std::to_string(fiscal_year) + "-04-01\",\"end_date\":\"" + ymd_text(day) +
           "\",\"rows\":[" + line_json("資産の部合計", false, v(cash), "[" + line_json("現金及び預金", true, v(cash)) + "]") + "," +
           line_json("純資産の部合計", false, v(cash),
                     "[" + line_json("資本金", true, v(capital)) + "," + line_json("繰越利益剰余金", true, v(profit)) + "]") +
           "]}";
}

// Carries what every run shares: the connection, which must outlive this object, the log statement
// prepared once, and the running count of stored reports.
struct Writer {
    const store::Db& db;
    store::Stmt log;
    std::int64_t rows = 0;
};

std::expected<void, std::string> store_run(Writer& w, sys_days day, int hour, const std::map<int, Month>& book,
                                           sys_days first) {
    year_month_day d{day};
    const int fy = fiscal_year_of(d.year() / d.month());
    char at[32], ran[32];
    // One moment in two spellings: ISO form with T and Z for the reports, a blank between date and
    // time for the log. All reports of a run carry the same time.
    std::snprintf(at, sizeof at, "%sT%02d:30:00Z", ymd_text(day).c_str(), hour);
    std::snprintf(ran, sizeof ran, "%s %02d:30:00", ymd_text(day).c_str(), hour);
    auto current = year_as_of(book, fy, day);
    // The first three cover the fiscal year of the day. The fourth is added below only if the
    // period began before that year's April: with books from May 2023, runs get it from April 2024
    // on.
    std::vector<std::pair<std::string_view, std::string>> reports{
        {"trial_balance_pl", trial_balance_pl(current, fy, day)},
        {"trial_balance_bs", trial_balance_bs(current, fy, day)},
        {"transition_pl", transition_report(current, fy)},
    };
    // the previous year only once the books reach into it
    if (year_month_day{first}.year() / year_month_day{first}.month() < year(fy) / April)
        reports.emplace_back("transition_pl", transition_report(year_as_of(book, fy - 1, day), fy - 1));
    for (auto& [type, raw] : reports) {
        // A log row follows only a report that was stored. The first error ends the run and is
        // passed up, so the caller never gets to its commit.
        if (auto r = money::insert_mf_report(w.db, at, type, raw); !r)
            return std::unexpected(r.error().detail);
        if (auto r = w.log.execute({std::string(ran), std::string(type)}); !r) return std::unexpected(r.error().detail);
        ++w.rows;
    }
    return {};
}

}  // namespace

// The order matters: the tables must exist before the log statement is prepared, and all months
// must be drawn before the first run is written, since each run reads them from the book.
std::expected<void, std::string> write_books(const std::string& db_path, const SetSize& size, Period period,
                                             std::uint64_t seed) {
    Dice dice(seed ^ 0x600d5ull);
    auto db = store::open_torvanel_db(db_path);
    if (!db) return std::unexpected(db.error().detail);
    for (auto* script : {&store::apply_core_schema, &store::apply_sync_log, &store::apply_triage})
        if (auto done = (*script)(*db); !done) return std::unexpected(done.error().detail);
    std::map<int, Month> book;
    year_month_day from{period.first}, to{period.last};
    // Both end months are included and drawn whole, even if the period starts or ends inside one;
    // cutting to the day happens when a report is built.
    for (int i = month_index(from.year() / from.month()); i <= month_index(to.year() / to.month()); ++i)
        book[i] = make_month(size, i, dice);

    auto log = store::Stmt::prepare(*db,
                                    "INSERT INTO mf_sync_log (ran_at, ok, target, rows_written, http_status, error, memo) "
                                    "VALUES (?1, 1, ?2, 1, 200, NULL, NULL)");
    if (!log) return std::unexpected(log.error().detail);
    Writer w{*db, std::move(*log)};
    // One transaction spans all days, which spares a commit per report, and the immediate mode
    // takes the write lock at the start and not at the first insert.
    auto tx = store::Transaction::begin(*db, store::TxMode::Immediate);
    if (!tx) return std::unexpected(tx.error().detail);
    int n = 0;
    for (auto day = period.first; day <= period.last; day += days(1), ++n) {
        // the daily run at 06:30 in Japan, and a start's run on some days
        if (auto r = store_run(w, day, 21, book, period.first); !r) return r;
        // Two chances in seven for a second run, at 00:30 UTC, which is 09:30 in Japan. The dice
        // are rolled once for each day whatever the outcome, after all draws for the months.
        if (dice.below(7) < 2)
            if (auto r = store_run(w, day, 0, book, period.first); !r) return r;
    }
    if (auto c = tx->commit(); !c) return std::unexpected(c.error().detail);
    std::fprintf(stderr, "  books: %d days, %lld reports\n", n, static_cast<long long>(w.rows));
    // Runs after the commit because it is given the path and not this connection, and another
    // connection sees only committed rows.
    auto rebuilt = money::rebuild_divuv(db_path);
    if (!rebuilt) return std::unexpected("DIVUV: " + rebuilt.error().detail);
    return {};
}

}  // namespace bench_data
