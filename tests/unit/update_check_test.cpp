/*
 * Runs the update check against a small server on this machine and tests the version order it
 * rests on. Each manifest case sets a status and body on the server, runs the check as version
 * 1.73.28 and compares the whole answer with the expected one. Trouble of any tested kind, from a
 * bad manifest to an unreachable address, comes back as text in the answer's error field. The
 * requests the server recorded show what was asked, or that nothing was.
 */
#include <gtest/gtest.h>

#include <string>

#include "minisign_tool.hpp"
#include "temp_folder.hpp"
#include "update_server.hpp"
#include "updater/update_commands.hpp"
#include "updater/version_order.hpp"

namespace {

using updater::UpdateCheckResult;

const std::string kInvalid = "Could not fetch a valid release JSON from the remote";

// The extra text goes in raw after pub_date, so it must be empty or begin with its own comma, as
// platform_entry does.
std::string manifest(const std::string& version, const std::string& extra) {
    return R"({"version":")" + version + R"(","pub_date":"2025-01-01T00:00:00Z")" + extra + "}";
}

std::string platform_entry(const std::string& key) {
    return R"(,"platforms":{")" + key + R"(":{"url":"http://127.0.0.1:9/x","signature":"c2ln"}})";
}

struct CheckCase {
    std::string name;
    int status;
    std::string body;
    UpdateCheckResult expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The answer when there is nothing to install: the version field repeats the running version, and
// the notes are empty. With no error given, it means up to date.
UpdateCheckResult none(const std::string& error = "") { return {false, "1.73.28", "", "1.73.28", error}; }

class UpdateCheck : public ::testing::TestWithParam<CheckCase> {
protected:
    test_support::TempFolder folder{"torvanel-update"};
    // Declared after folder because the key is made inside it.
    test_fakes::MinisignKey key{folder.path(), "maker"};
    test_fakes::FakeUpdateServer server;

    UpdateCheckResult check(const std::string& endpoint) {
        return updater::check_update_for({(folder / "torvanel/torvanel").string(), endpoint, key.pubkey_base64(), "1.73.28"});
    }
};

TEST_P(UpdateCheck, AnswersFromTheManifest) {
    const CheckCase& c = GetParam();
    ASSERT_TRUE(key.made());
    server.set_manifest(c.status, c.body);
    UpdateCheckResult r = check(server.url("/latest.json"));
    // Comparing the JSON texts checks all fields at once and prints both answers readably when
    // they differ.
    EXPECT_EQ(base::write_json(base::to_json(r)), base::write_json(base::to_json(c.expected)));
    auto requests = server.requests();
    // Exactly one request in every case, so a 500 is not tried again. The assertion also guards
    // the index below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/latest.json");
    EXPECT_EQ(requests[0].accept, "application/json");
}

const std::string kLinux = platform_entry("linux-x86_64");

// Equal, lower and pre-release versions give a quiet no, as does status 204. A version that is a
// string but breaks the rules, such as a leading v or zero, is quoted in the error, while a number
// in its place gets only the general text. The quote is cut to 50 characters and an ellipsis, so
// 100,000 nines cannot flood the message. An installer may stand at the top level or under its
// platform, but one for another platform only is an error.
INSTANTIATE_TEST_SUITE_P(
    Manifests, UpdateCheck,
    ::testing::Values(
        CheckCase{"no_content", 204, "", none()},
        CheckCase{"equal_version", 200, manifest("1.73.28", R"(,"notes":"same")" + kLinux), none()},
        CheckCase{"lower_version", 200, manifest("1.73.27", R"(,"notes":"old")" + kLinux), none()},
        CheckCase{"pre_release_of_running_version", 200, manifest("1.73.28-rc.1", kLinux), none()},
        CheckCase{"higher_with_notes", 200, manifest("1.73.29", R"(,"notes":"直しました")" + kLinux),
                  {true, "1.73.29", "直しました", "1.73.28", ""}},
        CheckCase{"higher_without_notes", 200, manifest("1.73.29", kLinux), {true, "1.73.29", "", "1.73.28", ""}},
        CheckCase{"higher_pre_release", 200, manifest("1.74.0-beta.2", kLinux),
                  {true, "1.74.0-beta.2", "", "1.73.28", ""}},
        CheckCase{"installer_at_top_level", 200, manifest("1.73.29", R"(,"url":"http://127.0.0.1:9/x","signature":"c2ln")"),
                  {true, "1.73.29", "", "1.73.28", ""}},
        CheckCase{"malformed_manifest", 200, R"({"version":"1.73.29",)", none(kInvalid)},
        CheckCase{"version_with_a_v", 200, manifest("v1.73.29", kLinux),
                  none(kInvalid + R"( (the offered version "v1.73.29" is not a version))")},
        CheckCase{"version_with_a_leading_zero", 200, manifest("01.73.29", kLinux),
                  none(kInvalid + R"( (the offered version "01.73.29" is not a version))")},
        CheckCase{"long_version_text", 200, manifest(std::string(100000, '9') + "x", kLinux),
                  none(kInvalid + " (the offered version \"" + std::string(50, '9') + "…\" is not a version)")},
        CheckCase{"version_of_another_kind", 200, R"({"version":1.73,"url":"u","signature":"s"})", none(kInvalid)},
        CheckCase{"server_error", 500, "oops", none(kInvalid)},
        CheckCase{"missing_platform_entry", 200, manifest("1.73.29", platform_entry("windows-x86_64")),
                  none("the release JSON has no installer for the platform `linux-x86_64`")}),
    [](const ::testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

TEST_F(UpdateCheck, UnreachableEndpointIsAnOrdinaryAnswer) {
    // The inner scope ends the server before the check runs, which leaves a well-formed address
    // with nobody behind it.
    std::string endpoint;
    {
        test_fakes::FakeUpdateServer gone;
        endpoint = gone.url("/latest.json");
    }
    EXPECT_EQ(base::write_json(base::to_json(check(endpoint))), base::write_json(base::to_json(none(kInvalid))));
}

// Plain http reaches only this machine; nothing is asked of another host.
TEST_F(UpdateCheck, PlainHttpToAnotherHostIsRefusedBeforeAnyRequest) {
    UpdateCheckResult r = check("http://updates.kavo.example/latest.json");
    EXPECT_FALSE(r.available);
    EXPECT_EQ(r.error,
              "the update endpoint must be an https address (plain http only on a loopback host): "
              "http://updates.kavo.example/latest.json");
}

TEST_F(UpdateCheck, UnreadablePublicKeyFailsTheBuild) {
    UpdateCheckResult r = updater::check_update_for(
        {(folder / "torvanel/torvanel").string(), server.url("/latest.json"), "bm90IGEga2V5", "1.73.28"});
    EXPECT_FALSE(r.available);
    // Only the start is compared, because the reason that follows comes from reading the key. The
    // empty request list below shows that the key is read before anything is fetched.
    EXPECT_TRUE(r.error.starts_with("the update public key is unreadable: ")) << r.error;
    EXPECT_TRUE(server.requests().empty());
}

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
    // Each sorts below the next.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.9.0", "1.10.0", "1.73.28", "1.73.29-rc.1",
                               "1.73.29", "2.0.0"};
    // Each neighbouring pair is tried both ways, so neither a tie nor a reversed order can pass.
    // Numeric parts compare as numbers: beta.2 comes before beta.11 and 1.9.0 before 1.10.0, where
    // plain text order would swap them. A pre-release sorts below its release.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_TRUE(updater::is_newer(ascending[i + 1], ascending[i])) << ascending[i + 1] << " > " << ascending[i];
        EXPECT_FALSE(updater::is_newer(ascending[i], ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
    }
    EXPECT_FALSE(updater::is_newer("1.73.28+build.7", "1.73.28"));  // build metadata does not count
    // Text that is not a version never counts as newer.
    EXPECT_FALSE(updater::is_newer("latest", "1.73.28"));
}

}  // namespace
