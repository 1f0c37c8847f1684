// The Stripe and UTAGE imports link each buyer to the customer with the same
// address, compared trimmed and without letter case. With tens of thousands
// of customers that look must seek, not read every customer once per buyer.
#include <gtest/gtest.h>

#include <string>

#include "query_plan.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

using test_support::joined;
using test_support::plan_of;

TEST(CustomerEmailLookup, TheLinkOfABuyerSeeksTheFoldedAddress) {
    test_support::TempFolder folder{"email_lookup"};
    auto db = store::open_torvanel_db((folder.path() / "torvanel.db").string());
    ASSERT_TRUE(db) << store::message(db.error());
    // The shape of the imports' link statements.
    auto plan = plan_of(*db,
                        "UPDATE customer SET ext_source = 'stripe', ext_id = ?1 WHERE (ext_id IS NULL OR ext_id = '') "
                        "AND email IS NOT NULL AND LOWER(TRIM(email)) = LOWER(TRIM(?2))");
    ASSERT_FALSE(plan.empty());
    EXPECT_EQ(plan.front(), "SEARCH customer USING INDEX ix_customer_email_folded (<expr>=?)") << joined(plan);
}

}  // namespace
