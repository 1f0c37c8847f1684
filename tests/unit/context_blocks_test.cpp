// The context blocks on a real database: the worked examples of their texts.
#include <climits>

#include "advisor/context_blocks.hpp"
#include "advisor/integrity.hpp"
#include "advisor_fixture.hpp"

namespace {

using advisor_test::AdvisorFixture;

// Adds purchase data to the shared fixture, through which the tests run SQL, open the database and
// call commands.
struct ContextBlocks : AdvisorFixture {
    // n purchase rows of `each` yen for customer 1.
    void purchases(int n, std::int64_t each) {
        // The rows below refer to customer 1, so this must be the first customer inserted in the
        // test's database.
        std::string sql = "INSERT INTO customer (source, name) VALUES ('csv', 'A');";
        // Days run from the 10th, so more than 22 rows would leave January.
        for (int i = 0; i < n; ++i)
            sql += "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, "
                   "'2026-01-" + std::to_string(10 + i) + "', " + std::to_string(each) + ");";
        exec(sql);
    }
};

TEST(ContextText, NumberWritersAndSourceNames) {
    // The smallest 64-bit value has no positive counterpart in its type, so a writer that simply
    // negates it would overflow.
    EXPECT_EQ(advisor::format_thousands(LLONG_MIN), "-9,223,372,036,854,775,808");
    // Three digits take no comma, and the sign must not count as a digit; otherwise this would
    // read "-,999".
    EXPECT_EQ(advisor::format_thousands(-999), "-999");
    EXPECT_EQ(advisor::format_thousands(-1234567), "-1,234,567");
    // Where both types can hold the value, the two writers must agree.
    for (std::uint64_t v : {0ull, 999ull, 1000ull, 1234567ull})
        EXPECT_EQ(advisor::format_thousands_unsigned(v), advisor::format_thousands(static_cast<std::int64_t>(v)));
    EXPECT_EQ(advisor::format_thousands_unsigned(ULLONG_MAX), "18,446,744,073,709,551,615");
    EXPECT_EQ(advisor::payment_source_label("utage_kessai"), "UTAGE");
    // Labels exist for known source codes; an unknown code is shown unchanged rather than dropped.
    EXPECT_EQ(advisor::payment_source_label("Stripe"), "Stripe");
    EXPECT_EQ(advisor::payment_source_label("bank_transfer"), "bank_transfer");
    EXPECT_EQ(advisor::kPaymentFilter.size(), 45u);
}

TEST_F(ContextBlocks, CustomerCountsOfTheWorkedExample) {
    // Rows 80 to 104 repeat the addresses of rows 0 to 24 with a leading blank and a capital U, so
    // they match only after trimming and lowering the case.
    std::string sql;
    // 120 rows: 80 distinct addresses (case and blanks ignored) over 105
    // rows, 15 rows without one.
    for (int i = 0; i < 105; ++i)
        sql += "INSERT INTO customer (source, name, email) VALUES ('utage', 'c" + std::to_string(i) + "', '" +
               std::string(i >= 80 ? " U" : "u") + std::to_string(i % 80) + "@x.jp ');";
    // Odd rows have NULL and even rows only blanks; both must count as having no address.
    for (int i = 0; i < 15; ++i)
        sql += "INSERT INTO customer (source, name, email) VALUES ('utage', 'n" + std::to_string(i) + "', " +
               (i % 2 ? "NULL" : "'  '") + ");";
    // 30 payments spread over 12 references give the 12 buyers and 30 / 12 = 2.5 purchases each.
    for (int i = 0; i < 30; ++i)
        sql += "INSERT INTO import_payment (source, txn_id, amount, customer_ref) VALUES ('stripe', 'p" +
               std::to_string(i) + "', 100, 'R" + std::to_string(i % 12) + "');";
    // A deprecated source must stay out of both figures: counted, it would make 31 payments and a
    // 13th buyer.
    sql += "INSERT INTO import_payment (source, txn_id, amount, customer_ref) VALUES "
           "('utage_kessai_deprecated_daily', 'd1', 100, 'other');";
    exec(sql);
    auto db = open();
    EXPECT_EQ(advisor::customer_count_block(db),
              "（人の数。**呼び分けてください。混ぜると別の話になります**）\n"
              "・名簿の行数：120 行（UTAGE の読者はシナリオごとに行ができるので、**これは人数ではありません**）\n"
              "・メールで重複を除いた人数（メルマガリストの実数）：80 人\n"
              "・メールが入っていない行：15 行\n"
              "・決済の件数（延べ）：30 件\n"
              "・買った人（重複を除いた実数）：12 人\n"
              "・1人あたりの購入回数：2.5 回\n"
              "「顧客数」と言うときは、**どれを指すのかを自分で決めて名前を添えて**ください（名簿の行数／メルマガリストの実数／買った人の実数）。");
    // None of the payments has a date and there are no purchases, so there is no period to name.
    EXPECT_EQ(advisor::data_period_block(db, {}), std::nullopt);
}

TEST_F(ContextBlocks, SevenMergePairsListFiveAndCountTheRest) {
    std::string sql;
    // Customers come in pairs of the same name, 客0 to 客6. Only the second one has no address,
    // which leaves the blank after と in the first listed pair.
    for (int i = 0; i < 14; ++i)
        sql += "INSERT INTO customer (source, name, email) VALUES ('utage', '客" + std::to_string(i / 2) + "', " +
               (i == 1 ? std::string("NULL") : "'m" + std::to_string(i) + "@x.jp'") + ");";
    // The ids are assigned in insertion order, so the pairs are (1, 2), (3, 4) and so on up to
    // (13, 14).
    for (int i = 0; i < 7; ++i)
        sql += "INSERT INTO customer_merge_candidate (left_id, right_id, reason) VALUES (" + std::to_string(2 * i + 1) +
               ", " + std::to_string(2 * i + 2) + ", 'same_name');";
    exec(sql);
    auto db = open();
    auto block = advisor::merge_candidate_block(db);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->starts_with("【同じ方が2つに分かれています】\n名簿の中で、同じ方らしいのに別々に数えられている組が 7 件あります。\n"
                                   "・客0 … m0@x.jp と \n・客1 … m2@x.jp と m3@x.jp\n"))
        << *block;
    // Five pairs are listed, 客0 to 客4, and the other 7 - 5 = 2 are only counted.
    EXPECT_NE(block->find("・客4 … m8@x.jp と m9@x.jp\n（ほかに 2 件）\nこれは名簿の作り方のせいで"), std::string::npos) << *block;
    EXPECT_EQ(block->find("客5 …"), std::string::npos);
    EXPECT_TRUE(block->ends_with("**勝手にまとめたことにして数字を語らないでください。**\n\n"));
    // Settles the last two pairs, leaving exactly five: all of them fit, so the line counting the
    // rest must disappear.
    exec("UPDATE customer_merge_candidate SET state = 'merged' WHERE id > 5");
    auto five = advisor::merge_candidate_block(db);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->find("ほかに"), std::string::npos);
}

TEST_F(ContextBlocks, ThresholdCheckAgainstSevenTimesTheAveragePurchase) {
    // Ten rows of 10,000 yen give an average of 10,000 and so a suggested line of 70,000.
    purchases(10, 10000);
    struct Case {
        std::int64_t threshold;
        const char* decided_at;  // nullptr: NULL
        const char* line;        // the fifth line, or nullptr for no block
    };
    // 46,000 / 10,000 reads as 4.6 purchases, and 40,000 as 4 without a decimal. The line counts
    // as too high from 105,000, one and a half times the 70,000; one yen less says nothing. A
    // decision date silences the check, but one made of blanks, the full-width one included,
    // counts as none.
    const Case cases[] = {
        {70000, nullptr, nullptr},
        {46000, nullptr, "この線だと **4.6 回買っただけで優良客**に入ります。優良客が実際より多く見えます。\n"},
        {40000, nullptr, "この線だと **4 回買っただけで優良客**に入ります。優良客が実際より多く見えます。\n"},
        {105000, nullptr, "この線は高すぎて、優良客がほとんど出ません。\n"},
        {104999, nullptr, nullptr},
        {46000, "2026-01-01", nullptr},
        {46000, " 　", "この線だと **4.6 回買っただけで優良客**に入ります。優良客が実際より多く見えます。\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        auto db = open();
        // The settings row carries over from case to case, so both columns are written each time,
        // NULL included.
        ASSERT_TRUE(store::execute_with_params(db, "UPDATE customer_settings SET threshold_amount = ?1 WHERE id = 1",
                                               {c.threshold}));
        ASSERT_TRUE(store::execute_with_params(
            db, "UPDATE customer_settings SET decided_at = ?1 WHERE id = 1",
            {c.decided_at ? store::SqlValue(std::string(c.decided_at)) : store::SqlValue(nullptr)}));
        auto block = advisor::threshold_check_block(db);
        // A case without a line expects no block at all, not a block with that line left out.
        if (!c.line) {
            EXPECT_EQ(block, std::nullopt);
            continue;
        }
        ASSERT_TRUE(block);
        EXPECT_EQ(*block, "【優良客の線が、客単価に合っていません】\n"
                          "平均客単価は 10,000 円（決済 10 件・合計 100,000 円）です。\n"
                          "原典の決め方は「平均客単価 × 7」（約7回買ってくれた人を優良客とみなす）なので、\n"
                          "この会社の線は 70,000 円あたりが目安です。いまは " +
                              advisor::format_thousands(c.threshold) + " 円に引いてあります。\n" + c.line +
                              "原典の 7万円は「平均客単価が1万円のとき」の数字で、固定値ではありません。\n"
                              "話の流れの中で一度だけ「優良客の線を引き直しませんか」と伝えてください。\n"
                              "直す場所は **顧客の計器 › お客さまを5つに分ける › 判定の線**です。\n"
                              "**勝手に引き直した前提で数字を語らないでください。**\n\n");
    }
}

// Ten purchases of a product without a layer are a buyer's, not 未購入:
// that word is kept for customers who bought nothing.
TEST_F(ContextBlocks, BuyersOfProductsWithoutALayerAreNoneWithoutPurchases) {
    // Customer 1 buys only the product without a layer, customer 2 the back product, customer 3
    // one purchase without a product and one of layer "other". Customers 4 and 5 buy nothing, and
    // 5 has no inflow source either.
    std::string sql =
        "INSERT INTO product (id, source, name, layer) VALUES (1, 'manual', '無印', NULL), (2, 'manual', '講座', "
        "'back'), (3, 'manual', '他', 'other');"
        "INSERT INTO customer (id, source, name, inflow_source) VALUES (1, 'csv', 'A', 'web'), (2, 'csv', 'B', 'web'), "
        "(3, 'csv', 'C', 'web'), (4, 'csv', 'D', 'web'), (5, 'csv', 'E', NULL);";
    for (int i = 0; i < 10; ++i)
        sql += "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id) VALUES ('csv', "
               "1, '2026-01-" + std::to_string(10 + i) + "', 1000, 1);";
    sql += "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl, product_id) VALUES "
           "('csv', 2, '2026-02-01', 5000, 2), ('csv', 3, '2026-02-02', 500, NULL), ('csv', 3, '2026-02-03', 500, 3);";
    exec(sql);
    auto db = open();
    const auto block = advisor::customer_analytics_block(db).value_or("");
    const std::string head = "各流入経路の到達最上位層＝";
    const auto at = block.find(head);
    ASSERT_NE(at, std::string::npos) << block;
    const auto from = at + head.size();
    // From "web", customers 1 and 3 both count as 層なし, so "other" is treated like no layer.
    // Customer 4 is the 未購入 one, and customer 5 forms the group without a source.
    EXPECT_EQ(block.substr(from, block.find("。", from) - from), "web（バック1人・層なし2人・未購入1人）／（未設定）（未購入1人）");
    // Customer 2 bought once; customers 1 and 3 bought ten times and twice.
    EXPECT_NE(block.find("1回のみ購入 1人・2回以上購入 2人。"), std::string::npos) << block;
}

TEST_F(ContextBlocks, NinePurchaseRowsGiveNoThresholdCheck) {
    purchases(9, 10000);
    auto db = open();
    EXPECT_EQ(advisor::threshold_check_block(db), std::nullopt);
}

TEST_F(ContextBlocks, AutomaticDirectionFollowsTheAtmark) {
    auto db = open();
    struct Case {
        std::optional<std::int64_t> atmark;
        const char* block;
    };
    // Both limits belong to the upper stage: 10,000,000 already means raising prices and
    // 20,000,000 already means competing. Amounts are cut toward zero to units of 10,000 yen, so
    // 9,999,999 shows as 999万 and -15,000 as -1万, not -2万. A missing figure gets its own text and
    // is not read as zero.
    const Case cases[] = {
        {9'999'999, "（私の立ち位置：CPF はまだ決めていません／打ち手の向きは 横移動（ダボハゼ・数を売る）（自動判定・＠999万で1,000万に届いていないので、まだ数を売る段階））"},
        {10'000'000, "（私の立ち位置：CPF はまだ決めていません／打ち手の向きは 縦移動（単価を上げる・客を選ぶ）（自動判定・＠1000万で1,000万を超えたので、単価を上げて客を選ぶ段階））"},
        {20'000'000, "（私の立ち位置：CPF はまだ決めていません／打ち手の向きは 勝ちにいく（差別化競争）（自動判定・＠2000万で2,000万に届いたので、市場で勝ちにいける段階））"},
        {-15'000, "（私の立ち位置：CPF はまだ決めていません／打ち手の向きは 横移動（ダボハゼ・数を売る）（自動判定・＠-1万で1,000万に届いていないので、まだ数を売る段階））"},
        {std::nullopt, "（私の立ち位置：CPF はまだ決めていません／打ち手の向きはまだ決まっていません（＠が取れていないため自動で置けません））"},
    };
    for (const auto& c : cases) {
        auto stance = advisor::load_stance(db, c.atmark);
        ASSERT_TRUE(stance);
        EXPECT_EQ(advisor::stance_block(*stance), c.block);
    }
}

TEST_F(ContextBlocks, SetupBlockSplitsTheNeededGrossProfitExactly) {
    // The odd yen and a target just below ten million are chosen so that any rounding shows in the
    // text.
    ASSERT_EQ(call("setup_set", R"({"yakuinHoshuMonthly":700001,"targetAtmark":9999999,"katachi":"kojin"})").substr(0, 3),
              "ok ");
    money::MoneyMetrics metrics;
    metrics.monthly_expense = 300000;
    metrics.atmark = 12000000;
    auto db = open();
    // 300,000 + 700,001 = 1,000,001. The first three shares are cut to whole yen, 400,000 and
    // twice 200,000, and the profit takes the remaining 200,001, so the parts add up to the total.
    // The gap is 9,999,999 - 12,000,000 = -2,000,001, shown as -200万.
    EXPECT_EQ(advisor::setup_block(db, metrics),
              "（参考・私の目標と最初の設定：スタッフ数 1 人／今月の必要粗利 1,000,001 円 ＝ 経費（月・会計÷期間） 300,000 円 "
              "＋ 役員報酬 700,001 円／配分 4:2:2:2 = 人件費 400,000 円／固定費 200,000 円／未来費 200,000 円／利益 200,001 "
              "円／目標の＠999万円／現在の＠は 1200 万円（今期粗利÷スタッフ数）／目標との差 年 -200 万円／形は個人事業）");
    // Without the accounting figures the need, its split and the gap cannot be worked out; only
    // what comes from the settings remains.
    EXPECT_EQ(advisor::setup_block(db, {}),
              "（参考・私の目標と最初の設定：スタッフ数 1 人／目標の＠999万円／形は個人事業）");
}

TEST_F(ContextBlocks, SetupBlockPutsTheOfficerPayInPlaceOfTheBookedOne) {
    ASSERT_EQ(call("setup_set", R"({"yakuinHoshuMonthly":500000})").substr(0, 3), "ok ");
    auto db = open();
    // With 505,000 already booked, the need is 1,500,000 - 505,000 + 500,000 = 1,495,000, split
    // into 598,000 and three times 299,000. A booked pay that is missing, zero or negative is
    // neither subtracted nor mentioned, so those cases all give 2,000,000.
    const std::pair<std::optional<std::int64_t>, const char*> cases[] = {
        {505000, "今月の必要粗利 1,495,000 円 ＝ 経費（月・会計÷期間） 1,500,000 円 − 計上済みの役員報酬 505,000 円 ＋ 役員報酬 "
                 "500,000 円／配分 4:2:2:2 = 人件費 598,000 円／固定費 299,000 円／未来費 299,000 円／利益 299,000 円"},
        {std::nullopt, "今月の必要粗利 2,000,000 円 ＝ 経費（月・会計÷期間） 1,500,000 円 ＋ 役員報酬 500,000 円／"},
        {0, "今月の必要粗利 2,000,000 円 ＝ 経費（月・会計÷期間） 1,500,000 円 ＋ 役員報酬 500,000 円／"},
        {-20000, "今月の必要粗利 2,000,000 円 ＝ 経費（月・会計÷期間） 1,500,000 円 ＋ 役員報酬 500,000 円／"},
    };
    for (const auto& [booked, line] : cases) {
        money::MoneyMetrics metrics;
        metrics.monthly_expense = 1500000;
        metrics.booked_officer_pay_monthly = booked;
        auto block = advisor::setup_block(db, metrics);
        ASSERT_TRUE(block);
        EXPECT_NE(block->find(line), std::string::npos) << *block;
    }
}

TEST(MoneyBlocks, CurrentNumbersOnOneLine) {
    money::MoneyMetrics m;
    m.has_data = true;
    // One yen short of 2000万: the figure is cut, not rounded, so it shows as 1999万.
    m.atmark = 19'999'999;
    m.sales = 1'000'000;
    m.gross_profit = 322'600;
    m.gross_margin_pct = 32.26;
    m.expense = 200'000;
    // A share of 0.0 is left out together with its brackets, while the amount still appears.
    m.expense_breakdown_pct = {{"地代家賃", 150'000, 75.0}, {"雑費", 50'000, 0.0}};
    m.yoyudo_months = 4;
    m.cash = LLONG_MIN;
    EXPECT_EQ(advisor::current_numbers_block(m),
              "（参考・私の今の数字：1人当たり粗利 1999 万円／今期売上 1,000,000 円／今期粗利 322,600 円（粗利率 32.3%）／経費 "
              "200,000 円／経費の中身（多い順）地代家賃 150,000 円（75.0%）・雑費 50,000 円／現預金 "
              "-9,223,372,036,854,775,808 円／余裕度 4.0 ヶ月／MF 実データ）");
    // The flag alone decides: the figures are all still filled in, yet there must be no block.
    m.has_data = false;
    EXPECT_EQ(advisor::current_numbers_block(m), std::nullopt);
}

TEST(MoneyBlocks, MonthlyNumbersNameTheBiggestAndSmallestMonth) {
    money::MonthlySeries s;
    s.has_data = true;
    s.months = {"2026-01", "2026-02", "2026-03", "2026-04"};
    // February has no figures at all, so it is skipped and cannot become the smallest month. March
    // and April tie at 900, and the later one is named as the biggest.
    s.sales = {500, 0, 900, 900};
    // One entry fewer than there are months: the missing April value is read as 0 and not past the
    // end.
    s.gross = {100, 0, 300};
    s.pretax = {0, 0, 10, 20};
    // A cost of zero is left out of its month's text, unlike a gross profit or pretax profit of
    // zero.
    s.cost_of_sales = {0, 0, 5, 0};
    EXPECT_EQ(advisor::monthly_numbers_block(s),
              "（参考・私の月ごとの数字：2026-01 売上500／粗利100／利益0、2026-03 売上900／粗利300／原価5／利益10、2026-04 "
              "売上900／粗利0／利益20／一番大きい月は 2026-04 の 900 円、一番小さい月は 2026-01 の 500 円／MF 実データ）");
    // With zero sales throughout there is no block, although the gross and pretax figures are
    // still set.
    s.sales = {0, 0};
    EXPECT_EQ(advisor::monthly_numbers_block(s), std::nullopt);
}

TEST(PersonaBlocks, OnlyAnAnsweredLineMakesTheBlock) {
    EXPECT_EQ(advisor::persona_context_block(std::nullopt), std::nullopt);
    // Blank lines, headings, quotations and the placeholder do not count as answers, even with a
    // carriage return at the line's end.
    EXPECT_EQ(advisor::persona_context_block("  \n# 見出し\n> 引用\r\n（まだ決めていません）\n"), std::nullopt);
    // One answered line is enough, and then the whole text goes in, heading and placeholder
    // included; only the blanks around it are trimmed.
    EXPECT_EQ(advisor::persona_context_block("\n# 佐藤さん\n（まだ決めていません）\n- 40代、店主\n  "),
              "（今日の相談相手は、次のペルソナに合わせています。名前・数字・状況は実在の顧客の平均ではなく、Kavo様が選んだ「代表 1 人」です。判断はこの 1 人の顔を思い浮かべて返してください）\n\n【ペルソナ】\n"
              "# 佐藤さん\n（まだ決めていません）\n- 40代、店主");
}

TEST_F(ContextBlocks, IntegrityGapOfThirtyDaysIsADiscrepancy) {
    exec("INSERT INTO customer (source, name, layer) VALUES ('csv', 'A', 'front');"
         "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES ('csv', 1, '2024-03-01', 1234567);"
         "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('stripe', 'a', '2024-03-31', 500, 'A');"
         "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES ('x_deprecated_y', 'b', '2025-01-01', 9, '');"
         "INSERT INTO product (source, name) VALUES ('manual', 'P');");
    auto db = open();
    auto snapshot = advisor::build_integrity_snapshot(db);
    // From 1 March to 31 March. The deprecated payment of 2025 must not count, or it would be the
    // latest one and widen the gap.
    EXPECT_EQ(snapshot.gap_days_pay_vs_month, 30);
    EXPECT_EQ(snapshot.n_pay, 1);
    EXPECT_EQ(call("sanbo_seigousei_snapshot"),
              R"(ok {"n_customer":1,"n_email":0,"n_layer":1,"n_type":0,"n_dmi":0,"n_strength":0,"n_inflow":0,"n_pay":1,)"
              R"("sum_pay":500,"n_pay_matched":1,"sum_pay_matched":500,"n_pay_unmatched":0,"sum_pay_unmatched":0,)"
              R"("latest_pay":"2024-03-31","n_customer_month":1,"sum_customer_month":1234567,"min_customer_month":"2024-03-01",)"
              R"("max_customer_month":"2024-03-01","n_product":1,"gap_days_pay_vs_month":30})");
    // Thirty days are enough to be listed as a discrepancy. Where the first and last purchase fall
    // on the same day, that date is written once.
    EXPECT_EQ(advisor::integrity_context_block(db),
              "（データの整合性・機械が数えた実件数と実額です。割合は出しません＝アプリは分母を知りません。数字の食い違いを、使う人の姿勢の問題にすり替えないでください）\n"
              "・顧客名簿：1人（メール判明 0人／層 1人／タイプ 0人／DMi位置 0人／強み枠 0人／流入経路 0人）\n"
              "・決済台帳：1件／500円（顧客と紐づいているもの 1件／500円・未確定 0件／0円）／最新 2024-03-31\n"
              "・顧客月別購入：1件／1,234,567円／2024-03-01\n"
              "・商品マスター：1件\n"
              "・食い違い（機械が数えたもの・1件）：決済台帳の最新は2024-03-31ですが、顧客月別購入の最新は2024-03-01（30日ぶんの差）\n"
              "数字を使って話を進める前に、この整合性・欠けに自分から先に触れてください。欠けたデータの上に立てた見立てを、確かなことのように語らないでください。");
    EXPECT_EQ(advisor::gap_days("2024-03-30", "2024-03-01"), 29);
    // Only a bare date is accepted; one with a time gives no gap rather than a guess.
    EXPECT_EQ(advisor::gap_days("2024-03-31 10:00", "2024-03-01"), std::nullopt);
}

// A fractional amount (a developer data file or an older file can hold
// one) counts as its whole yen, in the payment and purchase figures alike,
// beside the other rows' figures.
TEST_F(ContextBlocks, IntegrityFiguresCountAFractionalAmountRoundedHalfAwayFromZero) {
    exec("INSERT INTO customer (source, name) VALUES ('csv', 'A');");
    // Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3, which rounding to
    // even would not give.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"1200.5", 1201}, {"-1200.5", -1201}, {"0.5", 1}, {"-0.5", -1}, {"2.5", 3}, {"-2.5", -3}, {"7.4999", 7},
    };
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    for (const auto& [amount, yen] : cases) {
        const std::string a = amount;
        // The fractional amount stands in one payment with a reference, in one without and in one
        // purchase, so each figure has to round it. For 1200.5 the sums are 3202 in all, 1701
        // matched, 1501 unmatched and 2201 for purchases. 'B' is no customer here: a reference
        // that is not blank is enough to count as matched.
        exec("DELETE FROM import_payment; DELETE FROM customer_month;"
             "INSERT INTO import_payment (source, txn_id, txn_date, amount, customer_ref) VALUES "
             "('stripe', 'a', '2024-03-01', " + a + ", 'A'), ('stripe', 'b', '2024-03-02', 500, 'B'), "
             "('csv', 'c', '2024-03-03', " + a + ", ''), ('csv', 'd', '2024-03-04', 300, NULL);"
             "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
             "('csv', 1, '2024-03-01', " + a + "), ('csv', 1, '2024-03-04', 1000);");
        EXPECT_EQ(call("sanbo_seigousei_snapshot"),
                  R"(ok {"n_customer":1,"n_email":0,"n_layer":0,"n_type":0,"n_dmi":0,"n_strength":0,"n_inflow":0,)"
                  R"("n_pay":4,"sum_pay":)" + n(800 + 2 * yen) +
                      R"(,"n_pay_matched":2,"sum_pay_matched":)" + n(500 + yen) +
                      R"(,"n_pay_unmatched":2,"sum_pay_unmatched":)" + n(300 + yen) +
                      R"(,"latest_pay":"2024-03-04","n_customer_month":2,"sum_customer_month":)" + n(1000 + yen) +
                      R"(,"min_customer_month":"2024-03-01","max_customer_month":"2024-03-04","n_product":0,)"
                      R"("gap_days_pay_vs_month":0})")
            << amount;
    }
    // Each amount is rounded, not their sum: two halves are two yen. The
    // advisor's block counts as the band does.
    exec("DELETE FROM import_payment; DELETE FROM customer_month;"
         "INSERT INTO import_payment (source, txn_id, amount, customer_ref) VALUES ('stripe', 'a', 0.5, 'A'), "
         "('stripe', 'b', 0.5, '');"
         "INSERT INTO customer_month (source, customer_id, transacted_at, amount_incl) VALUES "
         "('csv', 1, '2024-03-01', 0.5), ('csv', 1, '2024-03-02', 0.5);");
    auto db = open();
    const auto snapshot = advisor::build_integrity_snapshot(db);
    // Each of the four sums has halves of its own; adding first and rounding afterwards would give
    // 1 where 2 is expected.
    EXPECT_EQ(std::vector<std::int64_t>({snapshot.sum_pay, snapshot.sum_pay_matched, snapshot.sum_pay_unmatched,
                                         snapshot.sum_customer_month}),
              std::vector<std::int64_t>({2, 1, 1, 2}));
    const auto block = advisor::integrity_context_block(db).value_or("");
    EXPECT_NE(block.find("・決済台帳：2件／2円（顧客と紐づいているもの 1件／1円・未確定 1件／1円）\n"), std::string::npos) << block;
    EXPECT_NE(block.find("・顧客月別購入：2件／2円／2024-03-01〜2024-03-02\n"), std::string::npos) << block;
}

TEST_F(ContextBlocks, CatalogueNamesOnlyTheMissingCpfOnceTheRestIsIn) {
    // One row per table is enough for it to count as filled. The only payment comes from a
    // deprecated source, and payments are still not named as missing.
    exec("INSERT INTO customer (source, name) VALUES ('csv', 'A');"
         "INSERT INTO import_marketing (source, metric_key) VALUES ('utage', 'k');"
         "INSERT INTO product (source, name) VALUES ('manual', 'P');"
         "INSERT INTO import_payment (source, txn_id, amount) VALUES ('utage_kessai_deprecated_daily', 'a', 1);");
    auto db = open();
    EXPECT_EQ(advisor::table_catalog_block(db, {}, true),
              "（会計の数字（売上・粗利・経費・現預金）はトルヴァネルにもう入っています。まだ入っていないのは：CPF（我が社が C・F・P "
              "のどれか）の決め。この話題で数字が要るときだけ、私に「設定で決めましょう」「取り込みましょう」と促してください）");
    advisor::StanceRecord chosen;
    // With the CPF chosen as well nothing is left to ask for, so the block is absent.
    chosen.cpf = "F";
    EXPECT_EQ(advisor::table_catalog_block(db, chosen, false), std::nullopt);
}

TEST_F(ContextBlocks, ProductAverageIsTruncated) {
    // X has 1,000 yen over 3 payments, shown as 333. Y has only a payment without an amount and is
    // not listed. As no payment is dated, both ends of the period stay empty.
    exec("INSERT INTO import_payment (source, txn_id, amount, product_ref) VALUES ('stripe', 'a', 300, 'X'), ('stripe', 'b', "
         "300, 'X'), ('stripe', 'c', 400, 'X'), ('stripe', 'd', NULL, 'Y');");
    auto db = open();
    EXPECT_EQ(advisor::product_block(db),
              "（決済の明細から機械が数えた商品ごとの実績。**単価も件数もここにあります。本人に聞かないでください**）\n"
              "・X：3 件／合計 1,000 円／1件あたり 333 円（ 〜 ）");
}

// Undated payments count for their source but no month; a retired source
// counts nowhere; the months run newest first, sources by code within one.
TEST_F(ContextBlocks, PaymentsBySourceAndNewestThreeMonths) {
    // Stripe adds up to 10,500 in five payments, the undated 500 included. The payment without an
    // amount is not counted, and its May does not become the newest month. January is the fourth
    // month back and drops out.
    exec("INSERT INTO import_payment (source, txn_id, txn_date, amount) VALUES ('stripe', 'a', '2026-01-05', 1000), "
         "('stripe', 'b', '2026-02-03', 2000), ('stripe', 'c', '2026-03-01', 3000), ('stripe', 'd', '2026-04-09', "
         "4000), ('stripe', 'e', NULL, 500), ('utage_kessai', 'f', '2026-04-20', 10000), ('utage_kessai', 'g', "
         "'2026-03-15', 7000), ('stripe', 'h', '2026-05-01', NULL), ('x_deprecated_1', 'i', '2026-06-01', 99999);");
    auto db = open();
    auto text = advisor::payment_month_block(db);
    ASSERT_TRUE(text);
    // Compares only up to the closing remark, so the wording of that remark can change without
    // touching this test.
    EXPECT_EQ(text->substr(0, text->find("。この数字")),
              "（決済の口から入っている売上：UTAGE 17,000 円（2件）、Stripe 10,500 円（5件）／合計 27,500 円・7 件／"
              "直近の月ごと：2026-04（合計 14,000 円）：Stripe 4,000 円、UTAGE 10,000 円 ／ 2026-03（合計 10,000 "
              "円）：Stripe 3,000 円、UTAGE 7,000 円 ／ 2026-02（合計 2,000 円）：Stripe 2,000 円");
}

}  // namespace
