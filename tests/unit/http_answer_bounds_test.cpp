// The shared client against peers that answer too much (a body without
// end, a length of 3 GiB announced and then trickled, header lines without
// end): each is refused with the text that names the peer, and this
// process's memory stays far below what the flood sends. A caller's own
// smaller bound holds to the byte, for announced and chunked bodies alike.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <string>
#include <thread>

#include "fake_support.hpp"
#include "flooding_peer.hpp"
#include "net/http_client.hpp"
#include "process_memory.hpp"

namespace {

using test_fakes::Flood;
using test_fakes::FloodingPeer;

// Far above the 8 MiB a refused answer may hold, far below the 256 MiB a
// flood sends before it gives up.
constexpr std::uint64_t kGrowthBound = std::uint64_t{64} << 20;

TEST(HttpAnswerBounds, FloodsAreRefusedWithThePeersNameWhileMemoryStaysBounded) {
    struct Case {
        Flood flood;
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {Flood::EndlessChunks, "endless chunks", "試し先の返事が大きすぎます（8 MB を超えました）"},
        {Flood::AnnouncedHugeTrickle, "3 GiB announced", "試し先の返事が大きすぎます（8 MB を超えました）"},
        {Flood::EndlessHeaders, "endless headers", "試し先の返事が大きすぎます（0.0625 MB を超えました）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FloodingPeer peer(c.flood);
        // The trickle reaches this time-out long before its 3 GiB: only a
        // refusal before the body answers with the bound's text.
        auto client = net::HttpClient::build({"試し先"}, std::chrono::seconds(20));
        ASSERT_TRUE(client);
        test_support::OwnPeakWatch watch;
        auto got = client->get(peer.base() + "/v1/anything", {});
        // The same handle, refused once, refuses a POST the same way.
        auto posted = client->post(peer.base() + "/chat", {"Content-Type: application/json", "Expect:"}, "{}");
        const std::uint64_t growth = watch.growth();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), c.text);
        ASSERT_FALSE(posted);
        EXPECT_EQ(posted.error(), c.text);
        EXPECT_EQ(peer.requests(), 2u);
        if (test_support::kPeaksMeasured) {
            EXPECT_LT(growth, kGrowthBound);
        }
    }
}

struct SizedAnswers : ::testing::Test {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    SizedAnswers() {
        // /announced/N: N bytes with their Content-Length; /chunked/N: the
        // same bytes in chunks of 64 KiB, their length unknown until the end.
        server.Get(R"(/announced/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'x'), "text/plain");
        });
        server.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t total = std::stoull(req.matches[1]);
            res.set_chunked_content_provider("text/plain", [total](std::size_t offset, httplib::DataSink& sink) {
                static const std::string piece(64 << 10, 'x');
                if (offset >= total) {
                    sink.done();
                    return true;
                }
                return sink.write(piece.data(), std::min(piece.size(), total - offset));
            });
        });
        server.Get("/headers", [](const httplib::Request&, httplib::Response& res) {
            // About 60 KiB of header lines: under the 64 KiB bound.
            for (int i = 0; i < 600; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(80, 'h'));
            res.set_content("{}", "application/json");
        });
        port = test_fakes::serve_on_loopback(server, thread);
    }
    ~SizedAnswers() override { test_fakes::stop_serving(server, thread); }

    // The body's size, or the failure text.
    std::string ask(net::HttpClient& client, const std::string& path) {
        auto reply = client.get("http://127.0.0.1:" + std::to_string(port) + path, {});
        if (!reply) return reply.error();
        return std::to_string(reply->status) + " " + std::to_string(reply->body.size());
    }
};

TEST_F(SizedAnswers, ACallersSmallerBoundHoldsToTheByte) {
    auto client = net::HttpClient::build({"相談の中継", std::size_t{1} << 20});
    ASSERT_TRUE(client);
    const std::string refused = "相談の中継の返事が大きすぎます（1 MB を超えました）";
    for (const char* kind : {"/announced/", "/chunked/"}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(ask(*client, kind + std::to_string(1 << 20)), "200 1048576");
        EXPECT_EQ(ask(*client, kind + std::to_string((1 << 20) + 1)), refused);
        EXPECT_EQ(ask(*client, kind + std::string("10")), "200 10");
    }
}

TEST_F(SizedAnswers, ABoundAskedAboveTheMostCountsAsTheMost) {
    auto client = net::HttpClient::build({"Stripe", std::size_t{64} << 20});
    ASSERT_TRUE(client);
    EXPECT_EQ(ask(*client, "/chunked/" + std::to_string(8 << 20)), "200 8388608");
    EXPECT_EQ(ask(*client, "/chunked/" + std::to_string((8 << 20) + 1)), "Stripeの返事が大きすぎます（8 MB を超えました）");
}

TEST_F(SizedAnswers, HeadersUnderTheBoundAreRead) {
    auto client = net::HttpClient::build({"UTAGE"});
    ASSERT_TRUE(client);
    auto reply = client->get("http://127.0.0.1:" + std::to_string(port) + "/headers", {});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body, "{}");
    EXPECT_GE(reply->headers.size(), 600u);
}

}  // namespace
