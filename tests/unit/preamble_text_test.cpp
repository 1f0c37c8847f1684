// The whole data preamble of one message on a small business with the odd
// rows real lists hold, against the text it gave before its readers were
// shared among the blocks; and the same text when the shared readers give
// way to the plain statements.
#include <fstream>

#include "advisor/data_preamble.hpp"
#include "advisor_fixture.hpp"
#include "mf_reports.hpp"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

fs::path golden(const char* name) { return fs::path(TORVANEL_TEST_UNIT_DIR) / "golden" / name; }

struct PreambleText : advisor_test::AdvisorFixture {
    // Customers with unset attributes, e-mails differing only in case and
    // blanks, one without purchases, one without e-mail; purchases of a
    // back and a front product, of a product without a layer and of no
    // product; equal totals; payments of two sources over five months, a
    // retired source, undated and amount-less rows, buyer references that
    // differ in case and blanks.
    void business() {
        exec(R"sql(
INSERT INTO product (source, name, price, ppm_quadrant, layer) VALUES
 ('manual', '講座', 30000, 'star', 'back'), ('manual', '冊子', 1500, NULL, 'front'),
 ('manual', '相談', NULL, 'dog', NULL), ('manual', '会員', 5000, 'cow', 'middle');
INSERT INTO customer (source, name, email, inflow_source, dmi_position, layer, type, strength_slot) VALUES
 ('csv', '山田', 'Yamada@Example.com', '広告', 'D', 'back', 'A', '1'),
 ('csv', '山田', ' yamada@example.com ', '広告', NULL, NULL, NULL, NULL),
 ('csv', '佐藤', 'sato@example.com', NULL, 'M', 'front', 'B', '2'),
 ('csv', '鈴木', NULL, '紹介', 'i', NULL, 'A', NULL),
 ('csv', '田中', '', '紹介', NULL, 'middle', NULL, '1'),
 ('csv', '高橋', 'taka@example.com', '広告', NULL, NULL, 'C', NULL),
 ('csv', '伊藤', 'ito@example.com', NULL, NULL, NULL, NULL, NULL);
INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id) VALUES
 ('csv', 1, '2025-11-03', 30000, 1), ('csv', 1, '2026-01-10', 1500, 2), ('csv', 1, '2026-02-01', 5000, 4),
 ('csv', 2, '2025-11-20', 1500, 2),
 ('csv', 3, '2026-01-05', 5000, NULL), ('csv', 3, '2026-03-09', 2000, 3),
 ('csv', 4, '2026-02-14', 7000, 3),
 ('csv', 5, '2026-03-01', 5000, 4), ('csv', 5, '2026-03-02', 2000, 4),
 ('csv', 6, '2024-12-31', 1500, 2), ('csv', 6, '2026-03-30', 36500, 1);
INSERT INTO customer_merge_candidate (left_id, right_id, reason) VALUES (1, 2, 'same_name');
UPDATE customer_settings SET threshold_amount = 10000 WHERE id = 1;
INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, product_ref) VALUES
 ('stripe', 'p1', '2026-01-05', 'Yamada@Example.com', 30000, '講座'),
 ('stripe', 'p2', '2026-02-11', ' yamada@example.com', 1500, '冊子'),
 ('stripe', 'p3', '2026-03-02', 'sato@example.com', 5000, NULL),
 ('stripe', 'p4', NULL, 'sato@example.com', 700, '冊子'),
 ('stripe', 'p5', '2026-04-01', NULL, NULL, '講座'),
 ('stripe', 'p6', '2025-12-24', '', 1500, '冊子'),
 ('utage_kessai', 'u1', '2026-03-15', 'taka@example.com', 36500, '講座'),
 ('utage_kessai', 'u2', '2026-04-20', 'TAKA@example.com ', 5000, '会員'),
 ('utage_kessai', 'u3', '2026-05-01', 'ito@example.com', 5000, '相談'),
 ('utage_kessai', 'u4', '', 'ito@example.com', 2000, NULL),
 ('utage_kessai_deprecated_daily', 'd1', '2027-01-01', 'x@example.com', 99999, '講座'),
 ('deprecated', 'd2', '2026-05-02', 'y@example.com', 3000, '会員');
)sql");
        ASSERT_EQ(call("setup_set", R"({"headcount":2})").substr(0, 3), "ok ");
    }
    // A year of accounting reports and their trial balances.
    void accounting() {
        using namespace test_support;
        base::JsonArray months;
        for (int m = 0; m < 12; ++m) months.emplace_back(m == 4 ? 0 : 100000 + 1000 * (m % 5));
        months.emplace_back(0);
        months.emplace_back(1200066);
        ASSERT_GT(store_report(state.db_path, "transition_pl",
                               transition_report(2025, "2025-04-01", april_year_columns(),
                                                 {total_line("売上高合計", months), total_line("売上総利益", months)})),
                  0);
        ASSERT_GT(store_report(state.db_path, "trial_balance_pl",
                               trial_balance("2025-04-01", "2026-03-31",
                                             {total_line("売上高合計", closing(4800000, 100.0)),
                                              total_line("売上総利益", closing(3000000, 62.5)),
                                              total_line("販売費及び一般管理費", closing(2000000, 41.6)),
                                              total_line("税引前当期純利益", closing(1000000, 20.8))})),
                  0);
    }
    std::string preamble() { return advisor::build_data_preamble({state.db_path, std::nullopt, std::nullopt}, "uriage"); }

    void expect_golden(const char* name) {
        const std::string text = preamble();
        if (getenv("TORVANEL_WRITE_GOLDEN")) std::ofstream(golden(name), std::ios::binary) << text;
        EXPECT_EQ(text, slurp(golden(name)));
    }
};

TEST_F(PreambleText, OddRowsGiveTheSameTextAsBefore) {
    business();
    accounting();
    expect_golden("advisor_preamble.txt");
}

// Values of another type than their column's: the texts the statements
// give for them.
TEST_F(PreambleText, ValuesOfAnotherTypeGiveTheSameTextAsBefore) {
    business();
    accounting();
    exec("INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount, product_ref) VALUES "
         "('stripe', 'q1', '2026-02-02', 'a@example.com', '12.5', '冊子'), ('stripe', 'q2', 20260203, 42, 800, 7);"
         "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id) VALUES "
         "('csv', 3, '2026-02-20', '3000.5', 2);"
         "INSERT INTO customer (source, name, inflow_source) VALUES ('csv', 'X', 5);");
    expect_golden("advisor_preamble_odd.txt");
}

}  // namespace
