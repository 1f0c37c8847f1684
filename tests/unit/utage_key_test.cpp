// The UTAGE key in the real credential file, the connection card's status
// on a real database, and the month reconcile with its statuses and
// verdicts, called as the page calls them.
#include <gtest/gtest.h>

#include <string>

#include "sales/utage_reconcile.hpp"
#include "sales_fixture.hpp"

namespace {

using namespace test_support;

// Exercises the connection card from saving a key to comparing months, with the replies checked as
// the exact text the page receives. Keys go through utage_save_key into the credential store and
// come back to the page just as a mask in utage_status, whose row counts are read from the
// database. The reconcile tests put imported payments in the table, send the origin's monthly
// figures as JSON, and check the statuses, totals and verdict made from the two. Differences are
// origin minus imported, so a positive one means that something was not imported.
struct UtageKeyTest : SalesDbTest {
    std::string save(const std::string& key) {
        return call("utage_save_key", base::write_json(base::JsonObject{{"apiKey", key}}));
    }
};

TEST_F(UtageKeyTest, TheLengthIsTestedFirstThenTheCharacters) {
    const std::string form = R"(error "UTAGE の API キーの形が違います（32〜256 文字の英数字）")";
    const std::string bad = R"(error "UTAGE の API キーに使えない文字が入っています")";
    struct Case {
        std::string key, answer;
    };
    // The order of the checks shows in "short.key", which has a forbidden dot but gets the length
    // error. The length is counted in bytes after trimming, and blanks alone are reported as an
    // empty key, not a short one.
    const Case cases[] = {
        {std::string(31, 'a'), form},
        {std::string(32, 'a'), "ok null"},
        {std::string(256, 'b'), "ok null"},
        {std::string(257, 'a'), form},
        {std::string(30, 'a') + "鍵", bad},  // 33 bytes: long enough, but not allowed
        {std::string(20, 'a') + "." + std::string(19, 'a'), bad},
        {"short.key", form},
        {" \n ", R"(error "UTAGE の API キーが空です")"},
    };
    for (const auto& c : cases) EXPECT_EQ(save(c.key), c.answer) << c.key;
    // the last good key stays after the refusals
    EXPECT_EQ(store::cred_get("utage_api_key")->value(), std::string(256, 'b'));
}

TEST_F(UtageKeyTest, ASavedKeyIsTrimmedAndOnlyShownMasked) {
    // Trimming comes before the length check and the storing: what remains is exactly 32
    // characters. The mask is eight dots, whatever the key's length, and the last four characters.
    ASSERT_EQ(save("  " + std::string(28, 'x') + "AB_9\n"), "ok null");
    EXPECT_EQ(store::cred_get("utage_api_key")->value(), std::string(28, 'x') + "AB_9");
    // Three of the four customers come from utage. Two of those share one address once case and
    // blanks are ignored and the third has none, so one unique address is left. The deprecated
    // payment source is not counted.
    sql("INSERT INTO customer (source, name, email) VALUES ('utage', 'A', 'a@x.jp'), ('utage', 'B', '  A@X.JP '), "
        "('utage', 'C', NULL), ('csv:x', 'D', 'd@x.jp');"
        "INSERT INTO import_payment (source, txn_id, amount, amount_jpy) VALUES ('utage_kessai', '1', 3000, 3000), "
        "('utage_kessai_deprecated_daily', '2', 100, 100);");
    EXPECT_EQ(call("utage_status"),
              R"(ok {"customer_rows_in_db":3,"customer_uniq_in_db":1,"has_key":true,"key_error":null,"masked_key":"••••••••AB_9",)"
              R"("payment_rows_in_db":1,"payment_sum_in_db":3000})");
    EXPECT_EQ(call("utage_delete_key"), "ok null");
    // Deleting a key that is already gone still answers ok, so the page may repeat the call.
    EXPECT_EQ(call("utage_delete_key"), "ok null");
    EXPECT_TRUE(call("utage_status").starts_with(R"(ok {"customer_rows_in_db":3,"customer_uniq_in_db":1,"has_key":false,"key_error":null,"masked_key":null,)"));
}

TEST(UtageReconcileStatus, TheFirstRuleThatHoldsDecides) {
    struct Case {
        std::int64_t origin, imported, diff_count, diff_amount;
        const char* status;
    };
    // An empty side decides first: nothing in the origin but something imported is only_imported,
    // and the reverse is zero even with equal amounts. Then the count difference decides, and the
    // amount only if the counts agree: 5 against 3 is short although its amount difference is
    // -100.
    const Case cases[] = {
        {0, 2, -2, -500, "only_imported"}, {3, 0, 3, 900, "zero"}, {3, 0, 3, 0, "zero"},
        {5, 3, 2, -100, "short"},          {3, 5, -2, 100, "over"}, {4, 4, 0, 10, "short"},
        {4, 4, 0, -10, "over"},            {0, 0, 0, 0, "match"},  {0, 0, 0, 500, "short"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sales::reconcile_status(c.origin, c.imported, c.diff_count, c.diff_amount), c.status)
            << c.origin << " " << c.imported << " " << c.diff_count << " " << c.diff_amount;
}

struct UtageReconcileTest : SalesDbTest {
    void SetUp() override {
        // Row d has slashes in its date, so its month becomes 2024/06, which no origin month can
        // match. Rows e and f are large on purpose: counted by mistake, they would change the
        // totals visibly.
        sql("INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES "
            "('utage_kessai', 'a', '2024-04-02', 1000), ('utage_kessai', 'b', '2024-04-20', 2500), "
            "('utage_kessai', 'c', '2024-05-01', 7000), ('utage_kessai', 'd', '2024/06/01', 300), "
            "('utage_kessai_deprecated_applicant', 'e', '2024-04-02', 12345), "
            "('utage_kessai_deprecated_daily', 'f', '2024-04-02', 1000000)");
    }
    std::string reconcile(const std::string& origin) { return call("utage_reconcile", R"({"origin":)" + origin + "}"); }
};

TEST_F(UtageReconcileTest, MonthsStatusesTotalsAndTheShortVerdict) {
    // When a month is given twice the later entry replaces the earlier, so April is 2 and 3500,
    // not 11 and 3501. The counts then agree, 4 against 4, while 14500 - 10800 leaves 3700
    // missing, so equal counts alone do not make a match. Rows are sorted as text, where the
    // hyphen comes before the slash, which puts 2024/06 after 2024-07.
    std::string r = reconcile(R"([{"ym":"2024-04","count":9,"amount":1},{"ym":"2024-04","count":2,"amount":3500},)"
                              R"({"ym":"2024-05","count":1,"amount":9000},{"ym":"2024-07","count":1,"amount":2000}])");
    auto at = r.find(R"("rows")");
    ASSERT_NE(at, std::string::npos) << r;
    EXPECT_EQ(r.substr(at),
              R"("rows":[{"ym":"2024-04","origin_count":2,"origin_amount":3500,"imported_count":2,"imported_amount":3500,"diff_count":0,"diff_amount":0,"status":"match"},)"
              R"({"ym":"2024-05","origin_count":1,"origin_amount":9000,"imported_count":1,"imported_amount":7000,"diff_count":0,"diff_amount":2000,"status":"short"},)"
              R"({"ym":"2024-07","origin_count":1,"origin_amount":2000,"imported_count":0,"imported_amount":0,"diff_count":1,"diff_amount":2000,"status":"zero"},)"
              R"({"ym":"2024/06","origin_count":0,"origin_amount":0,"imported_count":1,"imported_amount":300,"diff_count":-1,"diff_amount":-300,"status":"only_imported"}],)"
              R"("total_origin_count":4,"total_origin_amount":14500,"total_imported_count":4,"total_imported_amount":10800,)"
              R"("total_diff_count":0,"total_diff_amount":3700,)"
              R"("verdict":"合っていません。原典は 4 件・14,500 円ですが、取り込めたのは 4 件・10,800 円です。0 件・3700 円 が入っていません。",)"
              R"("imported_source_note":"取り込み側は source='utage_kessai' のみを集計しています。deprecated 側（applicant 1件・12,345円／funnel_daily 1件・1,000,000円）は集計から外しています。"})");
}

TEST_F(UtageReconcileTest, TheMatchingAndTheSurplusVerdicts) {
    // The 11 is the length of the search text, so the cut starts just behind the opening quote. A
    // reply without a verdict is returned whole, which makes a failure show the error text.
    auto verdict = [](const std::string& r) {
        auto at = r.find(R"("verdict":")");
        return at == std::string::npos ? r : r.substr(at + 11, r.find('"', at + 11) - at - 11);
    };
    // Without row d the import holds April and May only: 3 payments, 1000 + 2500 + 7000 = 10500.
    sql("DELETE FROM import_payment WHERE txn_id = 'd'");
    EXPECT_EQ(verdict(reconcile(R"([{"ym":"2024-04","count":2,"amount":3500},{"ym":"2024-05","count":1,"amount":7000}])")),
              "合っています。原典 3 件・10,500 円 と 取り込み 3 件・10,500 円 が揃いました。");
    EXPECT_EQ(verdict(reconcile(R"([{"ym":"2024-04","count":1,"amount":1000}])")),
              "合っていません。原典は 1 件・1,000 円ですが、取り込みは 3 件・10,500 円で 2 件・9500 円 多い状態です（二重に数えている疑いがあります）。");
    EXPECT_TRUE(verdict(reconcile("[]")).starts_with("合っていません。原典は 0 件・0 円"));
}

TEST_F(UtageReconcileTest, OriginMonthsOfAnotherFormOrNegativeValuesAreRefused) {
    // Only the form of the month is checked, four digits, a hyphen and two digits, so month 13
    // passes. Blanks are not trimmed here, unlike in a key or an import day.
    EXPECT_EQ(reconcile(R"([{"ym":"2024-13","count":0,"amount":0}])").substr(0, 3), "ok ");
    for (const char* ym : {"2024-5", "2024/05", " 2024-05"})
        EXPECT_EQ(reconcile(std::string(R"([{"ym":")") + ym + R"(","count":1,"amount":1}])"),
                  std::string(R"(error "原典の月が YYYY-MM の形ではありません：)") + ym + "\"");
    EXPECT_EQ(reconcile(R"([{"ym":"2024-05","count":1,"amount":-1}])"),
              R"(error "原典の値が負です：2024-05 count=1 amount=-1")");
}

}  // namespace
