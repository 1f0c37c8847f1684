// The data-consistency figures read by stepping through the rows, and from
// the message's tallies, against the figures of the statements they stand
// in for, on rows that each reader could get wrong; and the import list's
// look at whether the block has anything to say, against the block itself.
#include <climits>

#include "advisor/integrity.hpp"
#include "advisor/torikomi_sources.hpp"
#include "advisor_fixture.hpp"
#include "store/query.hpp"

namespace {

using advisor::IntegritySnapshot;

// The payment and purchase figures as the statements give them (0 and none
// for all of a statement when it fails).
IntegritySnapshot figures_in_sql(const store::Db& db) {
    IntegritySnapshot s;
    // Runs a one-row statement and spreads its columns over the targets, numbers first and then
    // texts, so the lists must follow the SELECT order. It returns nothing because ASSERT_TRUE
    // needs a void function; a failed assertion leaves only this lambda.
    const auto read = [&](std::string_view sql, std::initializer_list<std::int64_t*> numbers,
                          std::initializer_list<std::optional<std::string>*> texts) {
        auto stmt = store::Stmt::prepare(db, sql);
        ASSERT_TRUE(stmt);
        auto row = stmt->next_row();
        // A failed step, such as a SUM that overflows, leaves every target of this statement at
        // its initial value.
        if (!row || !*row) return;
        int col = 0;
        std::vector<std::int64_t> n;
        for (std::size_t i = 0; i < numbers.size(); ++i, ++col) {
            // A sum becomes REAL once one fractional amount enters it, and that discards the whole
            // statement. NULL is let through, since SUM over no rows gives it, and is read as 0.
            const int type = sqlite3_column_type(stmt->get(), col);
            if (type != SQLITE_INTEGER && type != SQLITE_NULL) return;
            n.push_back(sqlite3_column_int64(stmt->get(), col));
        }
        std::size_t i = 0;
        // Targets are written only after every number has passed the type check, so a bad later
        // column cannot leave half of the figures filled in.
        for (auto* into : numbers) *into = n[i++];
        for (auto* into : texts) {
            // SQLite owns this text only until the statement moves on or is finalized, hence the
            // copy into a string.
            const unsigned char* t = sqlite3_column_text(stmt->get(), col++);
            *into = t ? std::optional<std::string>(reinterpret_cast<const char*>(t)) : std::nullopt;
        }
    };
    // The text stops at WHERE because the filter supplies the condition. A reference counts as
    // matched unless it is NULL or '', so the single blank ' ' is matched. The matched and
    // unmatched sums have no ELSE and give NULL when no row qualifies, which `read` turns into 0.
    read(advisor::with_payment_filter(
             "SELECT COUNT(*), SUM(whole_yen(amount)), "
             "SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN 1 ELSE 0 END), "
             "SUM(CASE WHEN customer_ref IS NOT NULL AND customer_ref<>'' THEN whole_yen(amount) END), "
             "SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN 1 ELSE 0 END), "
             "SUM(CASE WHEN customer_ref IS NULL OR customer_ref='' THEN whole_yen(amount) END), "
             "MAX(CASE WHEN txn_date IS NOT NULL AND txn_date<>'' THEN txn_date END) FROM import_payment WHERE "),
         {&s.n_pay, &s.sum_pay, &s.n_pay_matched, &s.sum_pay_matched, &s.n_pay_unmatched, &s.sum_pay_unmatched},
         {&s.latest_pay});
    // A separate statement, so an overflow among the payments does not wipe out the purchase
    // figures, nor the other way round.
    read("SELECT COUNT(*), SUM(whole_yen(amount_incl)), MIN(transacted_at), MAX(transacted_at) FROM customer_month",
         {&s.n_customer_month, &s.sum_customer_month}, {&s.min_customer_month, &s.max_customer_month});
    return s;
}

// Keeps just the fields figures_in_sql fills and leaves the rest at their defaults, so comparing
// whole snapshots is not upset by figures the two statements never read. A field added to those
// statements must be added here too, or it goes uncompared.
IntegritySnapshot payment_and_purchase_part(IntegritySnapshot s) {
    IntegritySnapshot out;
    // Values are paired by position alone, so both lists need the same order; swapping two fields
    // of the same type would still compile.
    std::tie(out.n_pay, out.sum_pay, out.n_pay_matched, out.sum_pay_matched, out.n_pay_unmatched,
             out.sum_pay_unmatched, out.latest_pay) = std::tie(s.n_pay, s.sum_pay, s.n_pay_matched, s.sum_pay_matched,
                                                               s.n_pay_unmatched, s.sum_pay_unmatched, s.latest_pay);
    std::tie(out.n_customer_month, out.sum_customer_month, out.min_customer_month, out.max_customer_month) =
        std::tie(s.n_customer_month, s.sum_customer_month, s.min_customer_month, s.max_customer_month);
    return out;
}

struct IntegrityReads : advisor_test::AdvisorFixture {};

// Each case is added to a business whose rows every reader takes: buyers
// with references blank, empty and missing, amounts missing, dates missing
// and empty, a retired source, purchase rows of several days.
constexpr const char* kBusiness =
    "INSERT INTO customer (id, source, name) VALUES (1, 'csv', 'A'), (2, 'csv', 'B');"
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES "
    "('stripe', 'p1', '2026-03-01', 5000, 'a@x.jp'), ('stripe', 'p2', '2026-03-09', 1200, ' '), "
    "('stripe', 'p3', NULL, 800, ''), ('utage_kessai', 'u1', '', 3000, NULL), "
    "('utage_kessai', 'u2', '2026-02-28', NULL, 'b@x.jp'), ('utage_kessai', 'u3', '2026-01-31', -500, NULL), "
    "('utage_kessai_deprecated_daily', 'd1', '2027-01-01', 99999, 'z');"
    "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
    "('csv', 1, '2026-02-01', 5000), ('csv', 2, '2025-12-31', 1200), ('csv', 1, '2026-03-09', 300);";

// Each entry is SQL appended to the plain business, so it must be complete statements. In the
// overflow cases one amount of 9223372036854775000 is only 807 below the largest 64-bit integer,
// so two of them, or one added to the business's own thousands, leave the range.
const char* const kCases[] = {
    "",
    // values of another type than their column's
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'q1', '2026-03-10', "
    "'12.5', 'a@x.jp');",
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'q1', '2026-03-10', "
    "700.5, '');",
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'q1', 20270101, 70, "
    "'a');",
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'q1', '2026-03-10', "
    "70, 42);",
    "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, '2026-03-10', "
    "'3000.5');",
    "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, 20270101, 10);",
    // sums that leave the integer range
    "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'q1', '2026-03-10', "
    "9223372036854775000, 'a'), ('stripe', 'q2', '2026-03-11', 9223372036854775000, '');",
    "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, '2026-03-10', "
    "9223372036854775000), ('csv', 2, '2026-03-11', 9223372036854775000);",
    // nothing but retired payments, no purchase rows
    "DELETE FROM import_payment WHERE source NOT LIKE '%deprecated%'; DELETE FROM customer_month;",
};

TEST_F(IntegrityReads, TheSnapshotAndTheBlockGiveTheFiguresOfTheStatements) {
    for (const char* extra : kCases) {
        SCOPED_TRACE(extra);
        // The tables are emptied first because every round inserts the same rows again, customers
        // 1 and 2 with fixed ids included. Rows left from the previous case would clash or be
        // counted twice.
        exec(std::string("DELETE FROM import_payment; DELETE FROM customer_month; DELETE FROM customer;") + kBusiness +
             extra);
        auto db = open();
        const auto plain = figures_in_sql(db);
        EXPECT_EQ(payment_and_purchase_part(advisor::build_integrity_snapshot(db)), plain);
        // The block built from tallies made beforehand must equal the one built from the database
        // alone, in the odd cases as well.
        EXPECT_EQ(advisor::integrity_context_block(db, advisor::tally_payments(db), advisor::tally_purchases(db)),
                  advisor::integrity_context_block(db));
    }
}

// The plain business gives the worked figures, so the comparison above
// stands on rows that each count something.
TEST_F(IntegrityReads, TheBusinessHasFiguresOfEveryKind) {
    // Six payments count, the retired one being left out: 5000 + 1200 + 800 + 3000 - 500 = 9500,
    // with the missing amount adding nothing. Matched are p1, p2 and u2 (6200), unmatched p3, u1
    // and u3 (3300). The purchases are 5000 + 1200 + 300 = 6500.
    exec(kBusiness);
    auto db = open();
    const auto s = advisor::build_integrity_snapshot(db);
    EXPECT_EQ(std::vector<std::int64_t>({s.n_pay, s.sum_pay, s.n_pay_matched, s.sum_pay_matched, s.n_pay_unmatched,
                                         s.sum_pay_unmatched, s.n_customer_month, s.sum_customer_month}),
              std::vector<std::int64_t>({6, 9500, 3, 6200, 3, 3300, 3, 6500}));
    // The retired payment is dated 2027-01-01 and would win here if the filter let it in.
    EXPECT_EQ(s.latest_pay, "2026-03-09");
    // The earliest date belongs to the second row inserted, so a reader that merely took the first
    // row would fail.
    EXPECT_EQ(s.min_customer_month, "2025-12-31");
    EXPECT_EQ(s.max_customer_month, "2026-03-09");
}

// The expected answer is taken from the block itself and not written down per case, so the two
// must agree even if the conditions for a text change.
TEST_F(IntegrityReads, TheImportListSeesTheBlockWhereverItHasAText) {
    const char* const cases[] = {
        "",
        "INSERT INTO customer (source, name) VALUES ('csv', 'A');",
        "INSERT INTO product (source, name) VALUES ('manual', 'P');",
        "INSERT INTO import_payment (source, txn_id, amount) VALUES ('stripe', 'p', 1);",
        "INSERT INTO import_payment (source, txn_id, amount) VALUES ('utage_kessai_deprecated_daily', 'p', 1);",
    };
    for (const char* rows : cases) {
        SCOPED_TRACE(rows);
        // Products are cleared here too, since one of the cases adds a product and nothing else.
        exec(std::string("DELETE FROM customer_month; DELETE FROM import_payment; DELETE FROM product; DELETE FROM "
                         "customer;") +
             rows);
        auto db = open();
        EXPECT_EQ(advisor::integrity_block_present(db), advisor::integrity_context_block(db).has_value());
    }
}

}  // namespace
