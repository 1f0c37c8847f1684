/*
 * Builds the sample database in a work file next to the target and copies it out at the end. The
 * four parts write raw reports, history, customers and settings in one transaction; then the
 * program's own rebuild derives the money figures, clock times are overwritten, and a vacuumed
 * copy becomes the final file. That order matters: the rebuild needs the committed reports, and
 * the times have to be fixed before the copy. The month and date helpers here also serve the
 * parts, which take their dates from them.
 */
#include "sample_db/sample_db.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "money/divuv_rebuild.hpp"
#include "money/expense_mapping.hpp"
#include "sample_db/sample_parts.hpp"
#include "store/db.hpp"

namespace sample_db {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

std::string two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// Times that the program's own writes would take from the clock are fixed,
// so that the file depends on the anchor alone.
Written fix_times(const store::Db& db, Anchor anchor) {
    const std::string at = date_before(anchor, 0) + " 00:31:00";
    for (auto sql : {"UPDATE divuv SET created_at=?1", "UPDATE seiri_incident SET created_at=?1",
                     "UPDATE customer_settings SET updated_at=?1"})
        if (auto r = store::execute_with_params(db, sql, {at}); !r) return std::unexpected(r.error());
    return {};
}

}  // namespace

std::expected<Anchor, std::string> parse_anchor(std::string_view text) {
    // Gives -1 when a character is not a digit, which the range checks below refuse along with
    // months such as 13. It reads text without a bounds check, so the length test has to come
    // first.
    auto digits = [&](std::size_t from, std::size_t n) {
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    if (text.size() != 7 || text[4] != '-') return std::unexpected("--anchor は YYYY-MM で（受け取った値: " + std::string(text) + "）");
    int y = digits(0, 4), m = digits(5, 2);
    if (y < 1900 || m < 1 || m > 12) return std::unexpected("--anchor は YYYY-MM で（受け取った値: " + std::string(text) + "）");
    return Anchor{y, static_cast<unsigned>(m)};
}

Anchor current_month() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return Anchor{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1)};
}

std::string month_text(int index) {
    // Undoes month_index: 24305 is 2025 * 12 + 5 and gives 2025-06.
    return std::to_string(index / 12) + "-" + two(static_cast<unsigned>(index % 12 + 1));
}

std::string date_before(Anchor anchor, int days) {
    // Goes through a day count, so month ends and leap years come out right: 2024-03-01 less 1 day
    // is 2024-02-29.
    sys_days first = year_month_day{year(anchor.year), month(anchor.month), day(1)};
    year_month_day d{first - std::chrono::days(days)};
    return std::to_string(static_cast<int>(d.year())) + "-" + two(static_cast<unsigned>(d.month())) + "-" +
           two(static_cast<unsigned>(d.day()));
}

std::expected<void, std::string> write_sample_db(const std::string& path, Anchor anchor) {
    const std::string work = path + ".work";
    std::error_code ec;
    // Clears what a broken-off run may have left: a stale -wal must not sit beside the new work
    // file, and VACUUM INTO refuses a target that already has content.
    for (const auto& p : {path, work, work + "-wal", work + "-shm"}) fs::remove(p, ec);
    {
        auto db = store::open_torvanel_db(work);
        if (!db) return std::unexpected(store::message(db.error()));
        if (auto r = money::apply_expense_mapping(*db); !r) return std::unexpected(store::message(r.error()));
        auto tx = store::Transaction::begin(*db, store::TxMode::Immediate);
        if (!tx) return std::unexpected(tx.error().detail);
        for (auto part : {write_accounting, write_atmark, write_customers, write_axis})
            if (auto r = part(*db, anchor); !r) return std::unexpected(r.error().detail);
        if (auto r = tx->commit(); !r) return std::unexpected(r.error().detail);
    }
    // The money figures are made by the program's own rebuild, from the reports.
    if (auto r = money::rebuild_divuv(work); !r) return std::unexpected(store::message(r.error()));
    {
        auto db = store::open_db(work);
        if (!db) return std::unexpected(store::message(db.error()));
        if (auto r = fix_times(*db, anchor); !r) return std::unexpected(r.error().detail);
        // A fresh, compact copy in rollback-journal mode: one file, same bytes every time.
        if (auto r = store::execute_with_params(*db, "VACUUM INTO ?1", {path}); !r)
            return std::unexpected(r.error().detail);
    }
    for (const auto& p : {work, work + "-wal", work + "-shm"}) fs::remove(p, ec);
    return {};
}

}  // namespace sample_db
