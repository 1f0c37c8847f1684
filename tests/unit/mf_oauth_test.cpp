// The pieces of the OAuth connection that need no listener: the state, the
// consent address and its logged form, the Basic header, the form encoding
// and the reading of the token reply.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "mflink/mf_oauth.hpp"
#include "mflink/mf_tokens.hpp"
#include "net/url_form.hpp"
#include "test_env.hpp"

namespace {

using test_support::EnvVar;

TEST(MfOAuth, StateIs32LowerCaseHexDigitsAndNewEachTime) {
    std::set<std::string> seen;
    // Fifty states with none repeated rule out a fixed or slowly changing value. regex_match has
    // to match the whole string, so a longer state fails too.
    for (int i = 0; i < 50; ++i) {
        auto state = money::new_oauth_state();
        ASSERT_TRUE(state);
        EXPECT_TRUE(std::regex_match(*state, std::regex("[0-9a-f]{32}"))) << *state;
        seen.insert(*state);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(MfOAuth, AuthorizeAddressCarriesTheFixedPairsInOrder) {
    // Has to be set before the address is built, as the expected text starts with this origin.
    EnvVar base("TORVANEL_MF_AUTH_BASE", "https://auth.example");
    // The id is chosen for its encoding: the colon becomes %3A and 一 becomes its three UTF-8
    // bytes, %E4%B8%80. Blanks between the scopes come out as plus signs.
    auto url = money::build_authorize_url("client:一号", "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(url) << message(url.error());
    EXPECT_EQ(*url,
              "https://auth.example/authorize?response_type=code&client_id=client%3A%E4%B8%80%E5%8F%B7"
              "&scope=mfc%2Faccounting%2Freport.read+mfc%2Faccounting%2Faccounts.read+mfc%2Faccounting%2Foffices.read"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A27851%2Fcallback&state=0123456789abcdef0123456789abcdef");
    // The log shows the address without the state.
    EXPECT_EQ(money::url_for_log(*url),
              url->substr(0, url->size() - 32) + "…");
    // The state consists of this block of 16 digits twice, so a log form that hid only one half
    // would be caught. The expected form above cuts the last 32 characters, which works because
    // state is the final pair.
    EXPECT_EQ(money::url_for_log(*url).find("0123456789abcdef"), std::string::npos);
}

TEST(MfOAuth, AnAuthorisationOriginThatDoesNotParseStopsTheConnection) {
    EnvVar base("TORVANEL_MF_AUTH_BASE", "not a url");
    // The bad origin is reported as an error here, so a caller gets no address to open.
    auto url = money::build_authorize_url("id", "s");
    ASSERT_FALSE(url);
    EXPECT_EQ(message(url.error()), "その他: authorize url");
}

TEST(MfOAuth, BasicHeaderEncodesIdAndSecretAsStored) {
    // Id and secret are joined by a colon as raw UTF-8 and then put into base64, without
    // percent-encoding first. Two empty strings leave just the colon, which is "Og==".
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"fake-client", "fake-secret", "Basic ZmFrZS1jbGllbnQ6ZmFrZS1zZWNyZXQ="},
        {"client:一号", "秘密:s", "Basic Y2xpZW50OuS4gOWPtzrnp5jlr4Y6cw=="},
        {"", "", "Basic Og=="},
    };
    for (const auto& [id, secret, header] : cases) EXPECT_EQ(money::basic_auth_header(id, secret), header) << id;
}

TEST(MfOAuth, FormPairsAreEncodedAndReadBack) {
    // A blank becomes a plus sign and the tilde is escaped as %7E, while the asterisk stays, as
    // the form encoding of browsers has it.
    EXPECT_EQ(net::form_encode("aZ09*-._ /:~é"), "aZ09*-._+%2F%3A%7E%C3%A9");
    // Reading is lenient: an empty piece between two ampersands is skipped, a name without an
    // equals sign gets an empty value, and broken escapes such as %zz stay as they are. A byte
    // that is not valid UTF-8 becomes U+FFFD.
    const std::pair<const char*, net::FormPairs> reads[] = {
        {"code=abc&state=x%2Fy", {{"code", "abc"}, {"state", "x/y"}}},
        {"error=access+denied&&code", {{"error", "access denied"}, {"code", ""}}},
        {"a=%zz%4&b=%E4%B8%80", {{"a", "%zz%4"}, {"b", "一"}}},
        {"bad=%FF", {{"bad", "\xEF\xBF\xBD"}}},
        {"", {}},
    };
    for (const auto& [query, pairs] : reads) EXPECT_EQ(net::form_parse(query), pairs) << query;
}

TEST(MfOAuth, TokenReplyIsReadStrictly) {
    struct Case {
        const char* body;
        bool reads;
        std::optional<std::string> refresh;
        std::optional<std::string> scope;
    };
    // An object may carry unknown fields, and null counts as absent for the optional ones. A
    // repeated field, text after the value, or 3600.0 in place of an integer is refused. The array
    // form goes by position: five entries, or four without the scope.
    const Case cases[] = {
        {R"({"access_token":"a","token_type":"Bearer","expires_in":3600})", true, std::nullopt, std::nullopt},
        {R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600,"scope":"s"})", true,
         "r", "s"},
        {R"( {"access_token":"a","refresh_token":null,"token_type":"B","expires_in":1,"scope":null,"x":[1]} )",
         true, std::nullopt, std::nullopt},
        {R"(["a","r","Bearer",3600,"s"])", true, "r", "s"},
        {R"(["a","r","Bearer",3600])", true, "r", std::nullopt},  // the trailing scope left off
        {R"(["a","r","Bearer"])", false, {}, {}},
        {R"(["a","r","Bearer",3600,"s",1])", false, {}, {}},
        {R"({"access_token":"a","token_type":"Bearer","expires_in":"3600"})", false, {}, {}},
        {R"({"access_token":"a","token_type":"Bearer","expires_in":3600.0})", false, {}, {}},
        {R"({"access_token":"a","access_token":"b","token_type":"Bearer","expires_in":1})", false, {}, {}},
        {R"({"token_type":"Bearer","expires_in":1})", false, {}, {}},
        {R"({"access_token":"a","token_type":"Bearer","expires_in":1,"scope":5})", false, {}, {}},
        {R"({"access_token":"a","token_type":"Bearer","expires_in":1} x)", false, {}, {}},
        {"<html>busy</html>", false, {}, {}},
    };
    for (const auto& c : cases) {
        auto reply = money::read_token_response(c.body);
        // The message is built when the two sides differ, which can also happen with a reply that
        // was read, so error() is asked for only when there is one.
        ASSERT_EQ(reply.has_value(), c.reads) << c.body << ": " << (reply ? "" : reply.error());
        if (!reply) continue;
        EXPECT_EQ(reply->access_token, "a");
        EXPECT_EQ(reply->refresh_token, c.refresh) << c.body;
        EXPECT_EQ(reply->scope, c.scope) << c.body;
    }
    // Two required fields are absent here, and the error names access_token.
    auto missing = money::read_token_response(R"({"expires_in":1})");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing field `access_token`"), std::string::npos) << missing.error();
}

}  // namespace
