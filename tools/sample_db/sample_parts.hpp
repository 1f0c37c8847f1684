// The parts of the sample database, each written on one open connection.
#pragma once

#include <expected>
#include <string>

#include "sample_db/sample_db.hpp"
#include "store/db.hpp"

namespace sample_db {

using Written = std::expected<void, store::Error>;

// Months counted from year 0: year * 12 + month - 1.
inline int month_index(int year, unsigned month) { return year * 12 + static_cast<int>(month) - 1; }
inline int month_index(Anchor a) { return month_index(a.year, a.month); }
// "YYYY-MM" of a month index.
std::string month_text(int index);
// "YYYY-MM-DD" of the first day of the anchor month minus `days`.
std::string date_before(Anchor anchor, int days);

// Trial balances and transition reports over the 20 months up to the
// anchor, and the classification with one expense account left unmapped.
Written write_accounting(const store::Db& db, Anchor anchor);
// The ＠ history of the same months, from the reports' gross profit.
Written write_atmark(const store::Db& db, Anchor anchor);
// 25 customers with their purchases over about 24 months, and the products.
Written write_customers(const store::Db& db, Anchor anchor);
// The first-run setup record and the strategy stance.
Written write_axis(const store::Db& db, Anchor anchor);

// The gross profit of a month of the window (index 0 is the oldest).
long long sample_gross_profit(int window_month);

}  // namespace sample_db
