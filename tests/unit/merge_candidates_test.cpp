#include <gtest/gtest.h>

#include "customers/merge_candidates.hpp"
#include "customers_fixture.hpp"

namespace {

using MergeCandidates = test_support::CustomersDb;

std::string pairs(test_support::CustomersDb& t) {
    return t.scalar(
        "SELECT COALESCE(group_concat(left_id || '-' || right_id || ':' || reason || ':' || state, ' | '), '') "
        "FROM (SELECT * FROM customer_merge_candidate ORDER BY left_id, right_id)");
}

TEST_F(MergeCandidates, OnlyTheAnchorIsPairedAndASecondRunAddsNothing) {
    // ids 1..4 first, so that the three of one name get 5, 7 and 9.
    for (int i = 0; i < 4; ++i) add_customer("filler" + std::to_string(i), "f" + std::to_string(i) + "@x.jp");
    ASSERT_EQ(add_customer("山田 太郎", "a@x.jp"), 5);
    add_customer("other", "o@x.jp");
    ASSERT_EQ(add_customer("山田\u3000太郎", "B@x.jp"), 7);
    add_customer("other2", "o2@x.jp");
    ASSERT_EQ(add_customer("山田太郎", "  A@X.JP "), 9);

    EXPECT_EQ(customers::detect_merge_candidates(db), 1);
    EXPECT_EQ(pairs(*this), "5-7:氏名が同じ（山田太郎）でメールアドレスが違う:open");
    EXPECT_EQ(customers::detect_merge_candidates(db), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM customer_merge_candidate"), "1");
}

TEST_F(MergeCandidates, WhoIsNeverCompared) {
    add_customer("a@b 様", "1@x.jp");  // "@" in the name
    add_customer("a@b様", "2@x.jp");
    add_customer("Kato", "1@x.jp");  // letter case makes two groups
    add_customer("kato", "2@x.jp");
    add_customer("無し", nullptr);  // no address, or only spaces
    add_customer("無し", "  ");
    add_customer("\u3000\u3000", "3@x.jp");  // nothing left of the name
    add_customer("\u3000\u3000", "4@x.jp");
    add_customer("全角", "ａ@x.jp");  // full-width letters are not folded
    add_customer("全角", "Ａ@x.jp");
    add_customer("取引先", "5@x.jp", nullptr, "partner");  // not a customer
    add_customer("取引先", "6@x.jp", nullptr, "partner");

    EXPECT_EQ(customers::detect_merge_candidates(db), 1);
    EXPECT_EQ(pairs(*this), "9-10:氏名が同じ（全角）でメールアドレスが違う:open");
}

TEST(ComparedName, RemovesEveryWhiteSpace) {
    EXPECT_EQ(customers::compared_name(" 佐藤\u00a0 花子\t\u2003"), "佐藤花子");
    EXPECT_EQ(customers::compared_name("Ab\xff c"), "Ab\xff" "c");  // a stray byte stays
}

}  // namespace
