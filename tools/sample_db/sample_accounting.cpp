// The invented company's books: sales with a slow rise and a seasonal swing,
// purchases at about a third of sales, and steady overheads.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "sample_db/sample_parts.hpp"

namespace sample_db {

namespace {

// Window indexes run from 0, the oldest month, to 19, the anchor month itself; with the anchor
// 2025-06, index 0 is 2023-11.
constexpr int kWindow = 20;

struct Account {
    std::string_view name;
    std::string_view kind;  // "" for the one left unclassified
    long long base;         // yen a month
    long long step;         // added every few months
};

// Overheads under 販売費及び一般管理費合計; 雑費 stays unclassified.
constexpr std::array<Account, 11> kOverheads{{
    {"役員報酬", "human", 500000, 0},
    {"給料手当", "human", 620000, 10000},
    {"法定福利費", "human", 160000, 2000},
    {"地代家賃", "fixed", 180000, 0},
    {"水道光熱費", "fixed", 32000, 1000},
    {"通信費", "fixed", 24000, 0},
    {"消耗品費", "fixed", 38000, 2000},
    {"広告宣伝費", "future", 120000, 5000},
    {"研修費", "future", 45000, 0},
    {"支払手数料", "variable", 52000, 1500},
    {"雑費", "", 14000, 500},
}};

// The index must not be negative, since i % 12 would then point before the start of kSwing. The
// swing is in thousands of yen and counts from the window's oldest month, not from January. For i
// = 14: 2,600,000 + 350,000 - 40,000 = 2,910,000.
long long sales_of(int i) {
    static constexpr std::array<long long, 12> kSwing = {0, -80, -40, 60, 120, 40, -20, 90, 150, 30, -60, 200};
    return 2600000 + i * 25000 + kSwing[static_cast<std::size_t>(i % 12)] * 1000;
}
// Integer division cuts 34 % of sales down to whole thousands: for i = 1, sales of 2,545,000 give
// 865,300, which becomes 865,000.
long long purchases_of(int i) { return sales_of(i) * 34 / 100 / 1000 * 1000; }
// The step is added once per three full months, and odd indexes get a further 2 % of the base, cut
// to whole hundreds. 水道光熱費 at i = 7: 32,000 + 2 * 1,000 + 600 = 34,600.
long long overhead_of(const Account& a, int i) { return a.base + a.step * (i / 3) + (i % 2) * (a.base / 50 / 100 * 100); }

// Both profit reports take their overhead total from here and their account rows from overhead_of,
// so the rows add up to the total.
long long overheads_of(int i) {
    long long sum = 0;
    for (const auto& a : kOverheads) sum += overhead_of(a, i);
    return sum;
}

base::Json line(std::string_view name, std::string_view type, base::JsonArray values, base::JsonArray rows = {}) {
    base::JsonObject row{{"name", name}, {"type", type}, {"values", std::move(values)}};
    // A row without children carries null, not an empty array.
    row["rows"] = rows.empty() ? base::Json(nullptr) : base::Json(std::move(rows));
    return row;
}

// One fiscal year (January to December) with the months of the window that
// fall in it; the other months read 0.
std::string transition_report(int year, int first_window_index) {
    // Takes a function of the window index and returns the 14 cells of a row: twelve months, the
    // adjustment column and the total. They have to stay in step with the columns built below.
    auto values = [&](auto&& of) {
        base::JsonArray v;
        long long total = 0;
        for (int m = 0; m < 12; ++m) {
            int i = month_index(year, static_cast<unsigned>(m + 1)) - first_window_index;
            // The range test also keeps negative indexes away from sales_of. With the anchor
            // 2025-06, January 2023 is index -10 and reads 0, while November 2023 is index 0 and
            // the first with a figure.
            long long amount = i >= 0 && i < kWindow ? of(i) : 0;
            total += amount;
            v.emplace_back(amount);
        }
        v.emplace_back(0);  // 決算整理
        v.emplace_back(total);
        return v;
    };
    base::JsonArray overheads;
    for (const auto& a : kOverheads) overheads.push_back(line(a.name, "account", values([&](int i) { return overhead_of(a, i); })));
    // Profits are worked out month by month from the same functions as the rows above them, so the
    // columns add up. 経常利益 repeats 営業利益, as the report has no items between the two.
    base::JsonArray rows{
        line("売上高合計", "financial_statement_item", values(sales_of),
             {line("売上高", "account", values(sales_of))}),
        line("売上原価", "financial_statement_item", values(purchases_of),
             {line("仕入高", "account", values(purchases_of))}),
        line("売上総利益", "financial_statement_item", values([](int i) { return sales_of(i) - purchases_of(i); })),
        line("販売費及び一般管理費合計", "financial_statement_item", values(overheads_of), std::move(overheads)),
        line("営業利益", "financial_statement_item",
             values([](int i) { return sales_of(i) - purchases_of(i) - overheads_of(i); })),
        line("経常利益", "financial_statement_item",
             values([](int i) { return sales_of(i) - purchases_of(i) - overheads_of(i); })),
    };
    base::JsonArray columns;
    for (int m = 1; m <= 12; ++m) columns.emplace_back(std::to_string(m));
    columns.emplace_back("決算整理");
    columns.emplace_back("合計");
    std::string y = std::to_string(year);
    return base::write_json(base::JsonObject{{"report_type", "transition"}, {"fiscal_year", year},
                                             {"start_date", y + "-01-01"}, {"end_date", y + "-12-31"},
                                             {"columns", std::move(columns)}, {"rows", std::move(rows)}});
}

// Five cells in the order of the trial balance's columns, with only the closing balance and the
// ratio filled. Multiplying by 1000 before the integer division keeps one decimal and drops the
// rest: 865,000 of 2,545,000 gives 339, so 33.9.
base::JsonArray closing(long long amount, long long of_sales) {
    // The ratio to sales in per cent, to one decimal, as the service gives it.
    double ratio = of_sales != 0 ? static_cast<double>(amount * 1000 / of_sales) / 10.0 : 0.0;
    return base::JsonArray{0, 0, 0, amount, ratio};
}

// The current fiscal year up to the anchor month.
std::string trial_balance_pl(Anchor anchor, int first_window_index) {
    long long sales = 0, purchases = 0, overheads = 0;
    std::vector<long long> each(kOverheads.size(), 0);
    for (int m = 1; m <= static_cast<int>(anchor.month); ++m) {
        int i = month_index(anchor.year, static_cast<unsigned>(m)) - first_window_index;
        // January lies at most 11 months before the anchor, at index 8 or later, so this guard
        // matters only if kWindow is cut below 12.
        if (i < 0) continue;
        sales += sales_of(i);
        purchases += purchases_of(i);
        overheads += overheads_of(i);
        for (std::size_t k = 0; k < kOverheads.size(); ++k) each[k] += overhead_of(kOverheads[k], i);
    }
    base::JsonArray children;
    for (std::size_t k = 0; k < kOverheads.size(); ++k)
        children.push_back(line(kOverheads[k].name, "account", closing(each[k], sales)));
    long long gross = sales - purchases, pretax = gross - overheads;
    base::JsonArray rows{
        line("売上高合計", "financial_statement_item", closing(sales, sales), {line("売上高", "account", closing(sales, sales))}),
        line("売上原価", "financial_statement_item", closing(purchases, sales)),
        line("売上総利益", "financial_statement_item", closing(gross, sales)),
        line("販売費及び一般管理費合計", "financial_statement_item", closing(overheads, sales), std::move(children)),
        line("経常利益", "financial_statement_item", closing(pretax, sales)),
        line("税引前当期純利益", "financial_statement_item", closing(pretax, sales)),
    };
    // The end date is the first day of the month after the anchor, less one day, which copes with
    // any month length: 2024-02 gives 2024-02-29. A December anchor moves on to January of the
    // next year.
    std::string y = std::to_string(anchor.year);
    return base::write_json(base::JsonObject{
        {"columns", base::JsonArray{"opening_balance", "debit_amount", "credit_amount", "closing_balance", "ratio"}},
        {"start_date", y + "-01-01"},
        {"end_date", date_before(Anchor{anchor.month == 12 ? anchor.year + 1 : anchor.year, anchor.month % 12 + 1}, 1)},
        {"rows", std::move(rows)}});
}

std::string trial_balance_bs(Anchor anchor) {
    auto row = [](std::string_view name, long long amount, base::JsonArray rows = {}) {
        return line(name, rows.empty() ? "account" : "financial_statement_item", base::JsonArray{0, 0, 0, amount},
                    std::move(rows));
    };
    // Fixed amounts, the same for any anchor. The parent's sum is typed in, not computed: 250,000
    // + 18,200,000 = 18,450,000, so change the three together.
    base::JsonArray rows{
        row("現金及び預金合計", 18450000, {row("現金", 250000), row("普通預金", 18200000)}),
        row("未払金", 420000),
        row("前受金", 180000),
    };
    std::string y = std::to_string(anchor.year);
    return base::write_json(base::JsonObject{
        {"columns", base::JsonArray{"opening_balance", "debit_amount", "credit_amount", "closing_balance", "ratio"}},
        {"start_date", y + "-01-01"},
        {"rows", std::move(rows)}});
}

}  // namespace

long long sample_gross_profit(int window_month) { return sales_of(window_month) - purchases_of(window_month); }

Written write_accounting(const store::Db& db, Anchor anchor) {
    const int first = month_index(anchor) - (kWindow - 1);
    // Stamps come from the anchor, not the clock, so a repeated run writes the same bytes.
    const std::string imported_at = date_before(anchor, 0) + "T00:30:00.000000000+00:00";
    auto insert = store::Stmt::prepare(db,
                                       "INSERT INTO import_accounting (source, genre, imported_at, row_type, raw, "
                                       "created_at) VALUES ('moneyforward', 'money', ?1, ?2, ?3, ?4)");
    if (!insert) return std::unexpected(insert.error());
    const std::string created = date_before(anchor, 0) + " 00:30:00";
    // Dividing a month index by 12 gives its year back. The window touches three calendar years
    // when the anchor is in January to July, otherwise two: 2025-06 writes reports for 2023 to
    // 2025, 2025-12 for 2024 and 2025.
    for (int year = first / 12; year <= month_index(anchor) / 12; ++year)
        if (auto r = insert->execute({imported_at, std::string("transition_pl"), transition_report(year, first), created}); !r)
            return r;
    if (auto r = insert->execute({imported_at, std::string("trial_balance_pl"), trial_balance_pl(anchor, first), created}); !r)
        return r;
    if (auto r = insert->execute({imported_at, std::string("trial_balance_bs"), trial_balance_bs(anchor), created}); !r)
        return r;

    auto mapping = store::Stmt::prepare(db,
                                        "INSERT INTO expense_mapping (source, genre, account_name, kind, created_at) "
                                        "VALUES ('torvanel', 'money', ?1, ?2, ?3)");
    if (!mapping) return std::unexpected(mapping.error());
    // 仕入高 is not in kOverheads, so the loop below would not map it.
    if (auto r = mapping->execute({std::string("仕入高"), std::string("variable"), created}); !r) return r;
    for (const auto& a : kOverheads)
        if (!a.kind.empty())
            if (auto r = mapping->execute({std::string(a.name), std::string(a.kind), created}); !r) return r;
    return {};
}

Written write_atmark(const store::Db& db, Anchor anchor) {
    const int first = month_index(anchor) - (kWindow - 1);
    auto insert = store::Stmt::prepare(db,
                                       "INSERT INTO atmark (source, genre, month, gross_profit, headcount, created_at) "
                                       "VALUES ('sample', 'money', ?1, ?2, ?3, ?4)");
    if (!insert) return std::unexpected(insert.error());
    for (int i = 0; i < kWindow; ++i) {
        // The first eight months have 3.0 heads, the other twelve 3.5, the number write_axis puts
        // in the setup record. The oldest month thus pairs a gross profit of 1,716,000 with 3.0.
        double headcount = i < 8 ? 3.0 : 3.5;
        if (auto r = insert->execute({month_text(first + i), static_cast<std::int64_t>(sample_gross_profit(i)), headcount,
                                      date_before(anchor, 0) + " 00:30:00"});
            !r)
            return r;
    }
    return {};
}

}  // namespace sample_db
