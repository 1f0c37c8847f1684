/*
 * Checks that a record described in one line yields the same field list as one written out by
 * hand, and that the list drives key listing and JSON output correctly. Most of the work happens
 * at compile time: each description is compared with a hand-built tuple in a static_assert, so a
 * mismatch stops the build before a test can run. The run-time tests then walk the same
 * descriptions and compare the key texts and the written JSON with literals.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "datastore/health_snapshot.hpp"
#include "mflink/link_keys.hpp"
#include "sales/origin_month.hpp"

namespace {

// The one-line description must give what the field-by-field list gave:
// the same field types in the same order, each with the same key and member.
template <class Fields, std::size_t... I>
constexpr bool same_each(const Fields& a, const Fields& b, std::index_sequence<I...>) {
    // The fold pairs the fields by position, so the same fields in another order do not pass. Both
    // tuples must have one type here, which same_fields establishes first.
    return ((std::get<I>(a).key == std::get<I>(b).key && std::get<I>(a).member == std::get<I>(b).member) && ...);
}

template <class A, class B>
constexpr bool same_fields(const A& described, const B& by_hand) {
    // Tuples of different length or field types end here with false. The other branch is then
    // discarded uninstantiated, so std::get is not asked for an index one tuple lacks.
    if constexpr (!std::is_same_v<A, B>) return false;
    else return same_each(described, by_hand, std::make_index_sequence<std::tuple_size_v<A>>{});
}

using sales::OriginMonth;
static_assert(same_fields(OriginMonth::fields(), std::tuple{RECORD_FIELD(OriginMonth, ym), RECORD_FIELD(OriginMonth, count),
                                                            RECORD_FIELD(OriginMonth, amount)}));
static_assert(OriginMonth::record_name == "OriginMonth");

using money::MfSaveCredentialsArgs;
static_assert(same_fields(MfSaveCredentialsArgs::fields(), std::tuple{ARG_FIELD(MfSaveCredentialsArgs, client_id),
                                                                      ARG_FIELD(MfSaveCredentialsArgs, client_secret)}));
static_assert(MfSaveCredentialsArgs::record_name == "MfSaveCredentialsArgs");

// The largest record, so that the whole length of a long list is expanded.
using S = datastore::DataHealthSnapshot;
// Order counts: a field added to the description needs its entry at the same place here, and the
// count of 25 expected by the key test changes with it.
static_assert(same_fields(
    S::fields(),
    std::tuple{RECORD_FIELD(S, mf_last_ok_at),      RECORD_FIELD(S, divuv_max_at),
               RECORD_FIELD(S, import_payment_max_at), RECORD_FIELD(S, stale_days),
               RECORD_FIELD(S, n_unmapped_accounts), RECORD_FIELD(S, n_pay),
               RECORD_FIELD(S, n_pay_matched),      RECORD_FIELD(S, n_pay_unmatched),
               RECORD_FIELD(S, sum_pay_unmatched),  RECORD_FIELD(S, diff_month),
               RECORD_FIELD(S, diff_sales_yen),     RECORD_FIELD(S, diff_payment_yen),
               RECORD_FIELD(S, diff_abs_yen),       RECORD_FIELD(S, gap_days_pay_vs_month),
               RECORD_FIELD(S, n_customer),         RECORD_FIELD(S, n_email_missing),
               RECORD_FIELD(S, n_layer_missing),    RECORD_FIELD(S, n_type_missing),
               RECORD_FIELD(S, n_dmi_missing),      RECORD_FIELD(S, n_strength_missing),
               RECORD_FIELD(S, n_inflow_missing),   RECORD_FIELD(S, total_missing),
               RECORD_FIELD(S, n_product),          RECORD_FIELD(S, n_customer_double_counted),
               RECORD_FIELD(S, broken_unique_keys)}));
static_assert(S::record_name == "DataHealthSnapshot");

// A record longer than any the program has.
struct Wide {
    int f01, f02, f03, f04, f05, f06, f07, f08, f09, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20;
    int f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37, f38, f39, f40;
    DESCRIBE_RECORD(Wide, f01, f02, f03, f04, f05, f06, f07, f08, f09, f10, f11, f12, f13, f14, f15, f16, f17, f18,
                    f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37,
                    f38, f39, f40);
};
static_assert(base::kFieldCount<Wide> == 40);

// Needs no instance of R, since the keys come from the description alone.
template <base::Described R>
std::vector<std::string> keys() {
    std::vector<std::string> out;
    base::for_each_field<R>([&](const auto& f) { out.emplace_back(f.key); });
    return out;
}

TEST(RecordDescription, KeysComeFromTheMemberNames) {
    EXPECT_EQ(keys<OriginMonth>(), (std::vector<std::string>{"ym", "count", "amount"}));
    EXPECT_EQ(keys<MfSaveCredentialsArgs>(), (std::vector<std::string>{"clientId", "clientSecret"}));
    const auto snapshot = keys<S>();
    // Stops the test on a wrong count, so front() and back() below are not called on an empty
    // vector.
    ASSERT_EQ(snapshot.size(), 25u);
    EXPECT_EQ(snapshot.front(), "mf_last_ok_at");
    EXPECT_EQ(snapshot.back(), "broken_unique_keys");
    const auto wide = keys<Wide>();
    ASSERT_EQ(wide.size(), 40u);
    // Index 8 gives "f0" + "9" = "f09", and index 9 gives "f" + "10" = "f10".
    for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(wide[i], (i < 9 ? "f0" : "f") + std::to_string(i + 1));
}

TEST(RecordDescription, WritesTheFieldsInOrder) {
    // The expected order is not alphabetical, so output with sorted keys, amount first, would
    // fail.
    EXPECT_EQ(base::write_json(base::to_json(OriginMonth{"2025-01", 3, 120000})),
              R"({"ym":"2025-01","count":3,"amount":120000})");
}

}  // namespace
