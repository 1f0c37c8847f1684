// What any local process can do to the headless port without the token:
// crowds of silent sockets, heads without end, more connections than there
// are workers. The real program on a free port, each test on one of its
// own; the page's calls go on being answered.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "headless_process.hpp"
#include "process_memory.hpp"
#include "raw_connection.hpp"

namespace {

using test_support::RawConnection;
using Clock = std::chrono::steady_clock;

// Far above any answer's time on a busy machine, for what is waited for
// rather than timed.
constexpr int kPatienceMs = 30000;
// The time the page's call has, crowd or not.
constexpr auto kCallBound = std::chrono::milliseconds(1000);

long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string host_line(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// A head of the page's call, its token in it, with `lines` lines in all
// (request line included) and, when `bytes` is given, exactly that many
// bytes up to and including its empty line.
std::string call_head(int port, const std::string& token, std::size_t lines, std::size_t bytes = 0) {
    std::string head = "POST /ipc/app_version HTTP/1.1\r\n" + host_line(port) + "X-Torvanel-Token: " + token +
                       "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n";
    std::size_t have = 5;
    for (; have < lines; ++have) head += "X-Pad-" + std::to_string(have) + ": a\r\n";
    if (bytes > 0) {
        // The last line fills up to the size, in lines the library takes
        // (at most 8 KiB each).
        std::size_t missing = bytes - head.size() - 2;
        while (missing > 0) {
            const std::size_t line = std::min<std::size_t>(missing, 8000);
            const std::size_t value = line - std::string("X-Fill: \r\n").size();
            head += "X-Fill: " + std::string(value, 'f') + "\r\n";
            missing -= line;
        }
    }
    return head + "\r\n";
}

std::string version_call(int port, const std::string& token) { return call_head(port, token, 5) + "{}"; }

// Raises this process's limit of open files to `needed`; false when the
// hard limit does not allow it.
bool allow_open_files(rlim_t needed) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) return false;
    if (limit.rlim_cur < needed) limit.rlim_cur = needed;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

class HeadlessBoundsTest : public ::testing::Test {
protected:
    // Started with this process's usual limits, before any test raises its
    // own: the program raises its limit itself.
    void SetUp() override { ASSERT_EQ(server_.start(TORVANEL_EXE), ""); }
    void TearDown() override { EXPECT_EQ(server_.stop(), 0); }

    // The page's call on a fresh connection, as the page opens one: its
    // answer's time from the connection on, or a failure.
    ::testing::AssertionResult call_within_bound() {
        const auto start = Clock::now();
        RawConnection c(server_.port);
        if (!c.send(version_call(server_.port, server_.token))) return ::testing::AssertionFailure() << "not sent";
        const std::string answer = c.receive(kPatienceMs, "\"1.73.28\"");
        const auto took = ms_since(start);
        if (!answer.starts_with("HTTP/1.1 200") || answer.find("\"1.73.28\"") == std::string::npos)
            return ::testing::AssertionFailure() << "no answer, after " << took << " ms: " << answer.substr(0, 80);
        if (took > kCallBound.count()) return ::testing::AssertionFailure() << "answered after " << took << " ms";
        return ::testing::AssertionSuccess();
    }

    test_support::HeadlessProcess server_;
};

TEST_F(HeadlessBoundsTest, AHeadOverTheBoundsIsAnswered431AndClosed) {
    const int port = server_.port;
    const std::string& token = server_.token;
    struct Case {
        const char* what;
        std::string head;
        bool kept_connection;  // sent after a first call on the same connection
        bool refused;
    };
    const Case cases[] = {
        {"100 lines", call_head(port, token, 100), false, false},
        {"101 lines", call_head(port, token, 101), false, true},
        {"20,000 lines", call_head(port, token, 20000), false, true},
        {"16 KiB", call_head(port, token, 5, 16384), false, false},
        {"16 KiB and a byte", call_head(port, token, 5, 16385), false, true},
        {"101 lines on a kept connection", call_head(port, token, 101), true, true},
        {"16 KiB and a byte on a kept connection", call_head(port, token, 5, 16385), true, true},
        {"16 KiB on a kept connection", call_head(port, token, 5, 16384), true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        RawConnection c(port);
        if (k.kept_connection) {
            ASSERT_TRUE(c.send(version_call(port, token)));
            ASSERT_TRUE(c.receive(kPatienceMs, "\"1.73.28\"").starts_with("HTTP/1.1 200"));
        }
        // A refused head may be cut off before it is all sent.
        const bool sent = c.send(k.head + "{}");
        std::string answer;
        if (k.refused) {
            EXPECT_TRUE(c.ended_within(kPatienceMs, answer)) << "the connection stays open";
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 431")) << answer.substr(0, 80);
        } else {
            ASSERT_TRUE(sent);
            answer = c.receive(kPatienceMs, "\"1.73.28\"");
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 80);
        }
    }
}

// More silent sockets than there are workers, and as many that stop
// within their request line: each is closed a second after it came, all
// of them at once, none waited on by a worker in turn.
TEST_F(HeadlessBoundsTest, ASocketWithoutARequestLineIsClosedAfterASecond) {
    constexpr int kCrowd = 200;
    struct Silent {
        std::unique_ptr<RawConnection> connection;
        Clock::time_point opened;
    };
    std::vector<Silent> crowd;
    for (int i = 0; i < kCrowd; ++i) {
        Silent s{std::make_unique<RawConnection>(server_.port), Clock::now()};
        ASSERT_TRUE(s.connection->connected());
        if (i % 2) {
            ASSERT_TRUE(s.connection->send("GET /?token=" + server_.token + " HTT"));
        }
        crowd.push_back(std::move(s));
    }
    for (auto& s : crowd) {
        std::string answer;
        ASSERT_TRUE(s.connection->ended_within(kPatienceMs, answer));
        const auto took = ms_since(s.opened);
        EXPECT_EQ(answer, "");
        EXPECT_GE(took, 950) << "closed before its second";
        // A second and what a loaded machine adds; a worker's wait on each
        // in turn would take many seconds.
        EXPECT_LE(took, 2500);
    }
    EXPECT_TRUE(call_within_bound());
}

// Strangers that keep this many sockets open to the port and say nothing:
// each one the program closes is opened again at once.
class SilentCrowd {
public:
    SilentCrowd(int port, int size) : port_(port), size_(size), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
        thread_ = std::thread([this] { run(); });
    }
    ~SilentCrowd() {
        stop_ = true;
        thread_.join();
        ::close(epoll_);
    }
    int open_now() const { return open_; }
    int opened_again() const { return opened_again_; }

private:
    void open_one() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = fd;
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0) {
            if (fd >= 0) ::close(fd);
            return;
        }
        fds_.push_back(fd);
        ++open_;
    }
    void run() {
        while (!stop_ && static_cast<int>(fds_.size()) < size_) open_one();
        epoll_event events[512];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 512, 100);
            for (int i = 0; i < n; ++i) {
                ::close(events[i].data.fd);
                std::erase(fds_, events[i].data.fd);
                --open_;
                open_one();
                ++opened_again_;
            }
        }
        for (int fd : fds_) ::close(fd);
    }

    int port_;
    int size_;
    int epoll_;
    std::vector<int> fds_;
    std::atomic<int> open_{0};
    std::atomic<int> opened_again_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(HeadlessBoundsTest, TenThousandSilentStrangersLeaveThePageItsAnswers) {
    constexpr int kCrowd = 10000;
    constexpr rlim_t kFilesNeeded = kCrowd + 512;
    if (!allow_open_files(kFilesNeeded))
        GTEST_SKIP() << "this test opens " << kCrowd << " sockets: the hard limit of open files is below "
                     << kFilesNeeded;
    SilentCrowd crowd(server_.port, kCrowd);
    const auto start = Clock::now();
    while (crowd.open_now() < kCrowd) {
        ASSERT_LT(ms_since(start), 4 * kPatienceMs) << crowd.open_now() << " strangers connected";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Calls go on while the program closes every stranger and they all
    // come back.
    int calls = 0;
    while (calls < 5 || crowd.opened_again() < kCrowd) {
        ASSERT_LT(ms_since(start), 4 * kPatienceMs) << crowd.opened_again() << " strangers came back";
        EXPECT_TRUE(call_within_bound()) << "call " << calls << ", " << crowd.open_now() << " strangers connected";
        ++calls;
    }
}

// Strangers that send header lines and never end their head, each as
// fast as a small client would: each is answered 431 (or, sending on, only
// closed), the program's memory hardly grows, and the page's calls go on.
TEST_F(HeadlessBoundsTest, HeaderFloodsAreRefusedAndCostLittle) {
    constexpr int kFlooders = 32;
    ASSERT_TRUE(test_support::reset_peak(server_.pid));
    const std::uint64_t before = test_support::peak_bytes(server_.pid);
    std::string lines;
    for (int i = 0; i < 64; ++i) lines += "X-Flood: aaaaaaaa\r\n";
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> ended(kFlooders);
    std::atomic<int> refused_431{0};
    std::vector<std::thread> flooders;
    for (int f = 0; f < kFlooders; ++f) {
        flooders.emplace_back([&, f] {
            while (!stop) {
                RawConnection c(server_.port);
                c.limit_sends(kPatienceMs);
                bool sending = c.send("GET / HTTP/1.1\r\n" + host_line(server_.port));
                std::string answer;
                while (!stop && sending && !c.ended_within(0, answer) && answer.empty()) {
                    sending = c.send(lines);
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (stop) break;
                refused_431 += answer.starts_with("HTTP/1.1 431");
                ++ended[static_cast<std::size_t>(f)];
            }
        });
    }
    const auto start = Clock::now();
    auto each_ended_twice = [&] {
        for (const auto& e : ended)
            if (e < 2) return false;
        return true;
    };
    int calls = 0;
    while (calls < 5 || !each_ended_twice()) {
        ASSERT_LT(ms_since(start), 4 * kPatienceMs) << "a flooder's connection stays open";
        EXPECT_TRUE(call_within_bound()) << "call " << calls;
        ++calls;
    }
    stop = true;
    for (auto& t : flooders) t.join();
    EXPECT_GE(refused_431, 1);
    const std::uint64_t peak = test_support::peak_bytes(server_.pid);
    if (test_support::kPeaksMeasured) {
        EXPECT_LE(peak - std::min(peak, before), std::uint64_t{32} << 20);
    }
    EXPECT_TRUE(call_within_bound());
}

// Workers all busy with the page's slow uploads: 64 strangers' requests
// wait for one, the ones after them are closed at once, and the 64 are
// answered once the workers are free.
TEST_F(HeadlessBoundsTest, AtMost64ConnectionsWaitForAWorker) {
    constexpr int kWorkers = 32;
    constexpr int kWaiting = 64;
    constexpr int kBeyond = 16;
    // Each holds a worker: the library says "100 Continue" from the worker
    // that took it, and the body then comes a byte at a time.
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < kWorkers; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(server_.port));
        ASSERT_TRUE(uploads.back()->send("POST /ipc/app_version HTTP/1.1\r\n" + host_line(server_.port) +
                                         "X-Torvanel-Token: " + server_.token +
                                         "\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n"
                                         "Expect: 100-continue\r\n\r\n"));
    }
    for (auto& u : uploads) ASSERT_TRUE(u->receive(kPatienceMs, "\r\n\r\n").starts_with("HTTP/1.1 100"));
    std::atomic<bool> release{false};
    std::thread trickle([&] {
        while (!release) {
            for (auto& u : uploads) u->send(" ");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    const std::string stranger = "GET / HTTP/1.1\r\n" + host_line(server_.port) + "\r\n";
    struct Stranger {
        std::unique_ptr<RawConnection> connection;
        Clock::time_point sent;
        bool closed_unanswered = false;
    };
    std::vector<Stranger> strangers;
    for (int i = 0; i < kWaiting + kBeyond; ++i) {
        Stranger s{std::make_unique<RawConnection>(server_.port), Clock::now()};
        ASSERT_TRUE(s.connection->send(stranger));
        strangers.push_back(std::move(s));
    }
    // The ones beyond the bound are closed without an answer while every
    // worker is still busy.
    int closed = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (closed < kBeyond && Clock::now() < until) {
        for (auto& s : strangers) {
            std::string answer;
            if (s.closed_unanswered || !s.connection->ended_within(0, answer)) continue;
            EXPECT_EQ(answer, "") << "answered while every worker was busy";
            EXPECT_LE(ms_since(s.sent), 900) << "not closed at once";
            s.closed_unanswered = true;
            ++closed;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(closed, kBeyond);

    release = true;
    trickle.join();
    uploads.clear();  // the workers are free again
    int answered = 0;
    for (auto& s : strangers) {
        if (s.closed_unanswered) continue;
        answered += s.connection->receive(kPatienceMs).starts_with("HTTP/1.1 403");
    }
    EXPECT_EQ(answered, kWaiting);
    EXPECT_TRUE(call_within_bound());
}

// A bound on the head is none on the body: the page's upload that comes
// slowly, for longer than any head may take, is read to its end.
TEST_F(HeadlessBoundsTest, ASlowButSteadyUploadIsReadWhole) {
    const std::string body = "{\"note\":\"" + std::string(4000, 'x') + "\"}";
    RawConnection page(server_.port);
    ASSERT_TRUE(page.send("POST /ipc/app_version HTTP/1.1\r\n" + host_line(server_.port) + "X-Torvanel-Token: " +
                          server_.token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n"));
    const auto start = Clock::now();
    constexpr std::size_t kPieces = 20;
    for (std::size_t i = 0; i < kPieces; ++i) {
        const std::size_t from = i * body.size() / kPieces, to = (i + 1) * body.size() / kPieces;
        ASSERT_TRUE(page.send(std::string_view(body).substr(from, to - from))) << "piece " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GE(ms_since(start), 3000);
    EXPECT_TRUE(page.receive(kPatienceMs, "\"1.73.28\"").starts_with("HTTP/1.1 200"));
}

}  // namespace
