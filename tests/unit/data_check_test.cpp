// The data status counts and the data check snapshot on real database files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "datastore/data_status.hpp"
#include "datastore/health_snapshot.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

// Checks the table counts and the health snapshot on a database file of each test's own. Rows go
// in through run, which opens the file, runs a script and closes it again. Then call gives a
// command's reply as text, where the order of keys shows, and snapshot gives a struct to check
// field by field. The helpers share nothing but the file and `state`, so each one sees what the
// earlier ones stored.
struct DataCheckTest : ::testing::Test {
    test_support::TempFolder folder{"data-check"};
    store::AppState state{(folder.path() / "torvanel.db").string()};
    shell::AppHandle app;
    dispatch::Dispatcher d{app::command_table(), {&state, &app}};

    std::string call(const char* name) { return tools::reply_line(tools::call(d, name, "{}")); }
    store::Db open() {
        auto db = store::open_torvanel_db(state.db_path);
        EXPECT_TRUE(db) << store::message(db.error());
        return std::move(*db);
    }
    void run(const std::string& sql) {
        auto db = open();
        auto r = store::run_script(db, sql);
        ASSERT_TRUE(r) << store::message(r.error());
    }
    datastore::DataHealthSnapshot snapshot() {
        auto s = datastore::bansou_tenken_snapshot(state);
        EXPECT_TRUE(s) << s.error();
        return *s;
    }
};

TEST_F(DataCheckTest, AFreshDatabaseCountsEightZerosWithTheKeysInByteOrder) {
    EXPECT_EQ(call("data_status"),
              "ok {\"customer\":0,\"customer_month\":0,\"divuv\":0,\"import_accounting\":0,\"import_marketing\":0,"
              "\"import_payment\":0,\"pocket\":0,\"product\":0}");
}

TEST_F(DataCheckTest, AMissingTableCountsZeroAndTheOthersStillCount) {
    run("INSERT INTO product (source, name) VALUES ('t','a'),('t','b'); DROP TABLE pocket;");
    // open() is not used here because it goes through the call that gives a fresh file its tables,
    // and this test needs `pocket` to be missing when the rows are counted.
    auto db = store::open_db(state.db_path);
    ASSERT_TRUE(db);
    EXPECT_EQ(datastore::count_table_rows(*db, "pocket"), 0);
    EXPECT_EQ(datastore::count_table_rows(*db, "product"), 2);
}

TEST_F(DataCheckTest, AFreshSnapshotHasItsKeysInTableOrderWithNullsZerosAndNoBrokenKey) {
    // These keys are not sorted as those of data_status are; they keep an order of their own.
    // Counts and sums are 0 on an empty database, while dates and the figures derived from them
    // are null.
    EXPECT_EQ(call("bansou_tenken_snapshot"),
              "ok {\"mf_last_ok_at\":null,\"divuv_max_at\":null,\"import_payment_max_at\":null,\"stale_days\":null,"
              "\"n_unmapped_accounts\":0,\"n_pay\":0,\"n_pay_matched\":0,\"n_pay_unmatched\":0,\"sum_pay_unmatched\":0,"
              "\"diff_month\":null,\"diff_sales_yen\":null,\"diff_payment_yen\":null,\"diff_abs_yen\":null,"
              "\"gap_days_pay_vs_month\":null,\"n_customer\":0,\"n_email_missing\":0,\"n_layer_missing\":0,"
              "\"n_type_missing\":0,\"n_dmi_missing\":0,\"n_strength_missing\":0,\"n_inflow_missing\":0,"
              "\"total_missing\":0,\"n_product\":0,\"n_customer_double_counted\":0,\"broken_unique_keys\":[]}");
}

struct StaleCase {
    const char* sync_ran_at;  // nullptr: only a failed sync
    const char* divuv_created_at;
    // The date of the last good sync less the date of the newest figures, in days; empty when
    // there was no good sync.
    std::optional<std::int64_t> stale_days;
};

TEST_F(DataCheckTest, StaleDaysCompareTheDatesOfTheLastGoodSyncAndTheNewestFigures) {
    // Only the dates are compared: from 1 May 23:59:59 to 3 May 10:00 is about 34 hours but counts
    // as 2 days. The form with T and Z gives the same 2. Figures newer than the sync give a
    // negative number, which is kept and not raised to 0.
    const StaleCase cases[] = {
        {"2024-05-03 10:00:00", "2024-05-01 23:59:59", 2},
        {"2024-05-03T01:00:00Z", "2024-05-01 23:59:59", 2},
        {"2024-05-01 10:00:00", "2024-05-02 08:00:00", -1},
        {nullptr, "2024-05-01 23:59:59", std::nullopt},
    };
    for (const auto& c : cases) {
        // The newest row of each table decides the result, so rows of the case before would spoil
        // the next one.
        run("DELETE FROM mf_sync_log; DELETE FROM divuv;");
        auto db = open();
        if (c.sync_ran_at)
            ASSERT_TRUE(store::execute_with_params(db, "INSERT INTO mf_sync_log (ran_at, ok) VALUES (?1, 1)",
                                                   {std::string(c.sync_ran_at)}));
        else
            ASSERT_TRUE(store::run_script(db, "INSERT INTO mf_sync_log (ran_at, ok) VALUES ('2024-05-03 10:00:00', 0)"));
        ASSERT_TRUE(store::execute_with_params(
            db,
            "INSERT INTO divuv (source, month, account, bumon, amount, created_at) VALUES ('moneyforward', '2024-05', "
            "'売上高合計', 'sales', 1, ?1)",
            {std::string(c.divuv_created_at)}));
        EXPECT_EQ(snapshot().stale_days, c.stale_days) << (c.sync_ran_at ? c.sync_ran_at : "failed only");
    }
}

TEST_F(DataCheckTest, TheNewestCustomerMonthPicksTheMonthOfTheSalesAndPaymentComparison) {
    run("INSERT INTO customer (id, source, name) VALUES (1, 't', 'a');"
        "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('t', 1, '2024-05-20', 1);"
        "INSERT INTO divuv (source, month, account, bumon, amount) VALUES ('moneyforward', '2024-05', 's', 'sales', 1000000);"
        "INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES ('stripe', 'a', '2024-05-03', 900000),"
        " ('stripe', 'b', '2024-05-31', 80000), ('stripe', 'c', '2024-04-30', 5000),"
        " ('utage_kessai_deprecated_daily', 'd', '2024-05-10', 7777);"
        "UPDATE import_payment SET currency = 'jpy', amount_jpy = amount, fx_rate = 1.0;"  // yen, as imported
        // A payment in dollars: 12.34 USD kept as 1234 cents, 1,851 yen.
        "INSERT INTO import_payment (source, txn_id, txn_date, amount, currency, amount_jpy, fx_rate)"
        " VALUES ('stripe', 'e', '2024-05-15', 1234, 'usd', 1851, 150.0);");
    // The newest customer month, 20 May, picks 2024-05. Its payments are 900000 + 80000 + 1851 =
    // 981851; the dollar payment counts with its yen, not its 1234 cents, and the April row and
    // the retired source stay out. The newest payment is of 31 May, 11 days after 20 May. n_pay is
    // not bound to the month, so the April row is among its 4.
    auto s = snapshot();
    EXPECT_EQ(s.diff_month, "2024-05");
    EXPECT_EQ(s.diff_sales_yen, 1000000);
    EXPECT_EQ(s.diff_payment_yen, 981851);
    EXPECT_EQ(s.diff_abs_yen, 1000000 - 981851);
    EXPECT_EQ(s.gap_days_pay_vs_month, 11);
    EXPECT_EQ(s.n_pay, 4);  // the retired source counts nowhere

    run("DELETE FROM import_payment WHERE txn_id='e';");
    EXPECT_EQ(snapshot().diff_abs_yen, 20000);
    // With the two dates swapped the newest payment is of 20 May and the customer month of 31 May,
    // so the gap turns negative: 20 - 31 = -11.
    run("UPDATE customer_month SET transacted_at='2024-05-31'; UPDATE import_payment SET txn_date='2024-05-20' WHERE txn_id='b';");
    EXPECT_EQ(snapshot().gap_days_pay_vs_month, -11);
    // The newest payment date now carries a time, and the gap becomes null instead of 0: only a
    // plain date is taken for it.
    run("UPDATE import_payment SET txn_date='2024-05-31 10:00:00' WHERE txn_id='b';");
    EXPECT_EQ(snapshot().gap_days_pay_vs_month, std::nullopt);
    // The month is still known from customer_month, so sales without any row are 0 and not null.
    run("DELETE FROM divuv;");
    EXPECT_EQ(snapshot().diff_sales_yen, 0);
}

TEST_F(DataCheckTest, TheMonthsPaymentsAreThoseWhoseDayBeginsWithTheMonth) {
    // Each amount is a power of two, so the sum tells exactly which rows were taken. The match is
    // by the first seven bytes: '2024-05' alone, '2024-050' and a date going on with a multi-byte
    // character count, while '2024-0', the neighbouring months and NULL do not.
    run("INSERT INTO customer (id, source, name) VALUES (1, 't', 'a');"
        "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('t', 1, '2024-05-20', 1);"
        "INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES"
        " ('stripe', 'a', '2024-05', 1), ('stripe', 'b', '2024-05-01', 2), ('stripe', 'c', '2024-05-31 23:59:59', 4),"
        " ('stripe', 'd', '2024-050', 8), ('stripe', 'e', '2024-05\xEF\xBC\x91', 16),"
        " ('stripe', 'f', '2024-0', 32), ('stripe', 'g', '2024-04-30T23:00', 64), ('stripe', 'h', '2024-06-01', 128),"
        " ('stripe', 'i', '2024-06', 256), ('stripe', 'j', NULL, 512), ('stripe', 'k', '2024-04', 1024);"
        "UPDATE import_payment SET currency = 'jpy', amount_jpy = amount, fx_rate = 1.0;");
    EXPECT_EQ(snapshot().diff_payment_yen, 1 + 2 + 4 + 8 + 16);
}

TEST_F(DataCheckTest, ASixByteNewestDateLeavesAllFourDifferenceKeysNull) {
    // '2024-5' is one byte short of a year and month, so no month can be picked. The May payment
    // is there to show that the comparison does not fall back on the payments for its month.
    run("INSERT INTO customer (id, source, name) VALUES (1, 't', 'a');"
        "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('t', 1, '2024-5', 1);"
        "INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES ('stripe', 'a', '2024-05-03', 1);");
    auto s = snapshot();
    EXPECT_EQ(s.diff_month, std::nullopt);
    EXPECT_EQ(s.diff_sales_yen, std::nullopt);
    EXPECT_EQ(s.diff_payment_yen, std::nullopt);
    EXPECT_EQ(s.diff_abs_yen, std::nullopt);
}

TEST_F(DataCheckTest, PaymentsOfRetiredPathsCountNowhereWhileASimilarNameCounts) {
    run("INSERT INTO import_payment (source, txn_id, txn_date, customer_ref, amount) VALUES"
        " ('utage_kessai_deprecated_daily', 'a', '2024-05-01', NULL, 100),"
        " ('utage_kessai_deprecated_applicant', 'b', '2024-05-01', 'c1', 100),"
        " ('deprecated_x', 'c', '2024-05-01', NULL, 300),"
        " ('stripe', 'd', '2024-05-01', 'c2', 500),"
        " ('stripe', 'e', '2024-05-02', '', 700);"
        "UPDATE import_payment SET currency = 'jpy', amount_jpy = amount, fx_rate = 1.0;");  // yen, as imported
    // The two retired sources drop out, while 'deprecated_x' stays, so the word alone does not
    // retire a source. Of the three left, only the row with 'c2' is matched; NULL and the empty
    // text both count as unmatched, 300 + 700 = 1000.
    auto s = snapshot();
    EXPECT_EQ(s.n_pay, 3);
    EXPECT_EQ(s.n_pay_matched, 1);
    EXPECT_EQ(s.n_pay_unmatched, 2);
    EXPECT_EQ(s.sum_pay_unmatched, 1000);
}

struct FractionalPayments {
    const char* values;  // rows of (txn_id, customer_ref, yen) in plain SQL
    std::int64_t n_pay, n_pay_matched, n_pay_unmatched, sum_pay_unmatched;
};

TEST_F(DataCheckTest, FractionalPaymentsAreCountedWithTheirYenRounded) {
    // The expected sums fit a total that is rounded once: 1000 + 1000.5 = 2000.5 gives 2001, and
    // -2.5 + 7 = 4.5 gives 5. Rounding each payment half away from zero first would give -3 + 7 =
    // 4 in the last case. Only unmatched rows enter the sum, so 'c1' adds nothing to it.
    const FractionalPayments cases[] = {
        {"('a', NULL, 1000), ('b', NULL, 1000.5)", 2, 0, 2, 2001},
        {"('a', 'c1', 0.5), ('b', '', 0.5)", 2, 1, 1, 1},
        {"('a', NULL, -2.5), ('b', 'c1', 10.25), ('c', NULL, 7)", 3, 1, 2, 5},
    };
    for (const auto& c : cases) {
        // SQLite names the columns of a VALUES list column1, column2 and so on. The third one
        // fills both amount and amount_jpy, as for a payment in yen.
        run("DELETE FROM import_payment;"
            "INSERT INTO import_payment (source, txn_date, txn_id, customer_ref, amount, currency, amount_jpy, fx_rate) "
            "SELECT 'stripe', '2024-05-01', column1, column2, column3, 'jpy', column3, 1.0 FROM (VALUES " +
            std::string(c.values) + ");");
        auto s = snapshot();
        EXPECT_EQ(s.n_pay, c.n_pay) << c.values;
        EXPECT_EQ(s.n_pay_matched, c.n_pay_matched) << c.values;
        EXPECT_EQ(s.n_pay_unmatched, c.n_pay_unmatched) << c.values;
        EXPECT_EQ(s.sum_pay_unmatched, c.sum_pay_unmatched) << c.values;
    }
    // The month comparison takes a fractional figure in whole yen too.
    run("INSERT INTO customer (source, name) VALUES ('t', 'x');"
        "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('t', 1, '2024-05-03', 1);"
        "INSERT INTO divuv (source, genre, month, account, bumon, amount) VALUES ('moneyforward', 'money', '2024-05', '売上高', 'sales', 20.5);");
    // The payments of the last case are still in the table: -2.5 + 10.25 + 7 = 14.75 gives 15.
    // Sales of 20.5 give 21, and the difference is 21 - 15 = 6.
    auto s = snapshot();
    EXPECT_EQ(s.diff_month, "2024-05");
    EXPECT_EQ(s.diff_sales_yen, 21);
    EXPECT_EQ(s.diff_payment_yen, 15);
    EXPECT_EQ(s.diff_abs_yen, 6);
}

TEST_F(DataCheckTest, EmptyFieldsOfTheCustomerListAreCountedPerField) {
    std::string sql;
    for (int i = 0; i < 10; ++i) {
        // Rows 0 to 2 have an address, row 3 an empty text and rows 4 to 9 NULL. Both empty forms
        // count as missing, so 1 + 6 = 7. The other fields are filled in every row, which makes
        // the total over the fields 7 as well.
        std::string email = i < 3 ? "'x@example.invalid'" : (i == 3 ? "''" : "NULL");
        sql += "INSERT INTO customer (source, name, email, layer, type, dmi_position, strength_slot, inflow_source) "
               "VALUES ('t', 'n" + std::to_string(i) + "', " + email + ", 'front', ' ', 'd', 's', 'i');";
    }
    run(sql);
    auto s = snapshot();
    EXPECT_EQ(s.n_customer, 10);
    EXPECT_EQ(s.n_email_missing, 7);
    EXPECT_EQ(s.n_type_missing, 0);  // spaces count as filled
    EXPECT_EQ(s.total_missing, 7);
    run("UPDATE customer SET email='x@example.invalid';");
    EXPECT_EQ(snapshot().total_missing, 0);
}

}  // namespace
