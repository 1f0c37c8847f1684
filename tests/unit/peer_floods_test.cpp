// Every service behind the shared client, asked through the command the
// page calls while its peer floods it (a body without end, a length of
// 3 GiB announced and trickled, header lines without end): the command
// fails with its usual failure, the text naming its own service, nothing
// of the answer is stored, and this process's memory stays far below what
// the flood sends.
#include <gtest/gtest.h>

#include <string>

#include "advisor_fixture.hpp"
#include "flooding_peer.hpp"
#include "mf_link_fixture.hpp"
#include "mflink/mf_sync.hpp"
#include "process_memory.hpp"
#include "sales/utage_key.hpp"
#include "sales_fixture.hpp"

namespace {

using test_fakes::Flood;
using test_fakes::FloodingPeer;
using test_support::EnvVar;

// Far above the 8 MiB a refused answer may hold, far below the 256 MiB a
// flood sends before it gives up.
constexpr std::uint64_t kGrowthBound = std::uint64_t{64} << 20;

struct FloodCase {
    Flood flood;
    const char* what;
    const char* bound;  // as the text gives it
};
const FloodCase kFloods[] = {
    {Flood::EndlessChunks, "endless chunks", "8"},
    {Flood::AnnouncedHugeTrickle, "3 GiB announced", "8"},
    {Flood::EndlessHeaders, "endless headers", "0.0625"},
};

std::string too_large(const std::string& service, const FloodCase& c) {
    return service + "の返事が大きすぎます（" + c.bound + " MB を超えました）";
}

// The reply line as the table of commands gives it to the page.
std::string error_line(const std::string& text) { return "error " + base::write_json(base::Json(text)); }

void expect_bounded(const test_support::OwnPeakWatch& watch) {
    if (test_support::kPeaksMeasured) {
        EXPECT_LT(watch.growth(), kGrowthBound);
    }
}

struct StripeFlood : test_support::SalesDbTest {};

TEST_F(StripeFlood, TheKeyCheckAndTheImportFailWithStripesName) {
    ASSERT_EQ(call("stripe_save_key", R"({"secretKey":"sk_test_51abcdefGHIJ"})"), "ok null");
    for (const auto& c : kFloods) {
        SCOPED_TRACE(c.what);
        FloodingPeer peer(c.flood);
        EnvVar base("TORVANEL_STRIPE_BASE", peer.base().c_str());
        test_support::OwnPeakWatch watch;
        const std::string failure = error_line("Stripe に届きませんでした：" + too_large("Stripe", c));
        EXPECT_EQ(call("stripe_verify"), failure);
        EXPECT_EQ(call("stripe_fetch", R"({"fromYmd":"2024-06-01","toYmd":"2024-06-30"})"), failure);
        expect_bounded(watch);
        EXPECT_EQ(peer.requests(), 2u);
        EXPECT_EQ(count("SELECT COUNT(*) FROM import_payment"), 0);
    }
}

struct UtageFlood : test_support::SalesDbTest {};

// A refused answer is a request without a usable answer: it is tried the
// five times such a request is, each attempt bounded the same way.
TEST_F(UtageFlood, TheKeyCheckFailsWithUtagesNameAfterItsRetries) {
    ASSERT_EQ(call("utage_save_key", R"({"apiKey":")" + std::string(40, 'k') + R"("})"), "ok null");
    for (const auto& c : kFloods) {
        SCOPED_TRACE(c.what);
        FloodingPeer peer(c.flood);
        EnvVar base("TORVANEL_UTAGE_BASE", peer.base().c_str());
        test_support::FakeUtageTiming clock;
        test_support::OwnPeakWatch watch;
        auto verified = sales::utage_verify_with(clock.timing());
        expect_bounded(watch);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error(), "NETWORK: UTAGE に届きませんでした：" + too_large("UTAGE", c));
        EXPECT_EQ(peer.requests(), 5u);
    }
}

struct AccountingFlood : mf_test::MfLinkTest {};

TEST_F(AccountingFlood, TheFetchFailsWithTheAccountingServicesNameAndStoresNothing) {
    link();
    for (const auto& c : kFloods) {
        SCOPED_TRACE(c.what);
        FloodingPeer peer(c.flood);
        EnvVar api("TORVANEL_MF_API_BASE", peer.base().c_str());
        test_support::OwnPeakWatch watch;
        auto fetched = money::mf_fetch_now(state_);
        expect_bounded(watch);
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error(), "HTTP エラー: " + too_large("会計サービス", c));
        // The term settings fall back to the calendar year; the first
        // report ends the run.
        EXPECT_EQ(peer.requests(), 2u);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM import_accounting")[0][0], "0");
        EXPECT_EQ(rows("SELECT COUNT(*) FROM mf_sync_log")[0][0], "0");
    }
}

struct RelayFlood : advisor_test::AdvisorFixture {
    EnvVar config{"TORVANEL_CONFIG_DIR", (dir / "config").string().c_str()};
};

TEST_F(RelayFlood, TheSendFailsWithTheRelaysNameAndKeepsOnlyTheOwnersLine) {
    for (const auto& c : kFloods) {
        SCOPED_TRACE(c.what);
        FloodingPeer peer(c.flood);
        EnvVar base("TORVANEL_RELAY_BASE", peer.base().c_str());
        test_support::OwnPeakWatch watch;
        EXPECT_EQ(call("sanbo_send", R"({"message":"届いて"})"),
                  error_line("HTTP エラー: " + too_large("相談の中継", c)));
        expect_bounded(watch);
        EXPECT_EQ(peer.requests(), 1u);
    }
    EXPECT_EQ(rows("SELECT role, body FROM sanbo_message"), (std::vector<std::string>{"me|届いて", "me|届いて", "me|届いて"}));
}

}  // namespace
