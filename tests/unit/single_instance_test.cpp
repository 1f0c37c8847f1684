/*
 * Checks single-instance start-up: a lock on one file decides which start is first, and a Unix
 * socket beside it carries the folder and arguments of later starts to that first one. The tests
 * start guards in this process, in forked children and against hand-made lock holders, then
 * compare the reported outcome with what the callback received. The callback runs on another
 * thread, so the fixture keeps its records behind a mutex. The last two tests cover the hand-over
 * text and the choice of folder without starting a guard.
 */
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/single_instance.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;
using namespace platform::linux_desktop;
using Clock = std::chrono::steady_clock;
using Args = std::vector<std::string>;

namespace {

constexpr std::string_view kId = "com.kavo.torvanel";

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// wait.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A Unix socket bound at `path`, listening when asked; the caller closes it.
int bound_socket(const fs::path& path, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and at most one byte less than the field is copied, so the path stays
    // zero-terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    // Once the socket listens, the kernel completes connections and takes their bytes even if
    // nobody calls accept(). One test uses this to imitate a holder that never answers.
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
}

int connected_socket(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // EXPECT is used because ASSERT needs a function returning void. After a failed connect the
    // test is marked as failed, but the descriptor is still returned.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    return fd;
}

class SingleInstanceGuard : public ::testing::Test {
protected:
    // The thread id is kept so that a test can show the callback did not run on the thread that
    // made the later start.
    struct Call {
        std::string dir;
        Args args;
        std::thread::id thread;
    };

    // Only names the folder. The guard has to create it itself, except in tests that plant files
    // there first.
    void SetUp() override { run_ = root_ / "run"; }

    auto start(const std::string& dir, const Args& args, InstanceOutcome& outcome) {
        // The callback captures the fixture, so a guard must be gone before the fixture is. The
        // tests keep this rule by holding their guards in local variables.
        return SingleInstance::start(
            run_, kId, dir, args,
            [this](std::string d, Args a) {
                std::lock_guard lock(mutex_);
                calls_.push_back({std::move(d), std::move(a), std::this_thread::get_id()});
            },
            outcome);
    }
    // Returns a copy made under the lock, so a test can go through it while the listener may still
    // be adding records.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Both names are written out rather than built from kId, so a change to the id has to be
    // repeated here.
    fs::path lock_file() const { return run_ / "com.kavo.torvanel-sim"; }
    fs::path socket_file() const { return run_ / "com.kavo.torvanel-sic"; }

    test_support::TempFolder dir_{"single_instance_test"};
    // root_ reads dir_ while it is being initialised, so dir_ must stay declared above it.
    fs::path root_ = dir_.path(), run_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST_F(SingleInstanceGuard, SecondStartHandsOverFolderAndArguments) {
    InstanceOutcome outcome{};
    auto first = start("/first", {"/usr/bin/torvanel"}, outcome);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(outcome, InstanceOutcome::First);
    ASSERT_NE(*first, nullptr);

    struct Case {
        std::string dir;
        Args sent, received;
    } cases[] = {
        {"/home/u", {"/usr/bin/torvanel"}, {"/usr/bin/torvanel"}},
        {"/home/u/My Documents", {"/opt/My Apps/torvanel", "--hidden"}, {"/opt/My Apps/torvanel", "--hidden"}},
        {"/tmp/作業", {"/usr/bin/torvanel", "日本語 の 引数", ""}, {"/usr/bin/torvanel", "日本語 の 引数", ""}},
        // The protocol splits at every "|", inside an argument too.
        {"/tmp", {"/usr/bin/torvanel", "a|b"}, {"/usr/bin/torvanel", "a", "b"}},
    };
    for (const auto& c : cases) {
        InstanceOutcome second_outcome{};
        auto began = Clock::now();
        // A second start within the same process still meets the lock, because flock() conflicts
        // between separate opens of a file, not between processes. Handing over counts as success
        // with a null guard, so the expected value, the outcome and the pointer are checked
        // separately.
        auto second = start(c.dir, c.sent, second_outcome);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(second_outcome, InstanceOutcome::HandedOver) << c.dir;
        EXPECT_EQ(*second, nullptr);
        // Well under the listener's two seconds for a text, which a loaded
        // machine may need part of.
        EXPECT_LT(seconds_since(began), 1.5);
        // Acknowledged only after the callback ran, so it is already recorded.
        auto seen = calls();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().dir, c.dir);
        EXPECT_EQ(seen.back().args, c.received);
        EXPECT_NE(seen.back().thread, std::this_thread::get_id());
    }
    // One record per later start and none for the first, whose own arguments are not passed to its
    // callback.
    EXPECT_EQ(calls().size(), std::size(cases));
}

TEST_F(SingleInstanceGuard, AnotherProcessHandsOverAndEndsWithZero) {
    InstanceOutcome outcome{};
    auto first = start("/", {"torvanel"}, outcome);
    ASSERT_TRUE(first) << first.error();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the forking thread exists in the child, so its start is answered by the parent's
    // listener. It leaves with _exit(), which runs no destructors: the inherited copy of the guard
    // must not clean up files the parent still uses.
    if (child == 0) {
        InstanceOutcome mine{};
        auto r = SingleInstance::start(run_, kId, "/child dir", {"/opt/torvanel", "--hidden"}, nullptr, mine);
        ::_exit(r && mine == InstanceOutcome::HandedOver ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The child ends only after it was answered, and the answer follows the callback, so the
    // record is complete once waitpid() returns.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].dir, "/child dir");
    EXPECT_EQ(calls()[0].args, (Args{"/opt/torvanel", "--hidden"}));
}

TEST_F(SingleInstanceGuard, LockIsHeldForTheFirstsLifetime) {
    InstanceOutcome outcome{};
    auto first = start("/", {"torvanel"}, outcome);
    ASSERT_TRUE(first) << first.error();

    struct stat st{};
    // The folder is open to its owner only, and so are the lock file and the socket inside it.
    ASSERT_EQ(::stat(run_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(lock_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(socket_file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // flock belongs to the open file: a second open in this process conflicts.
    int fd = ::open(lock_file().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);

    // Ending the guard removes the socket file and releases the lock, which the descriptor opened
    // earlier can now take.
    first->reset();
    EXPECT_FALSE(fs::exists(socket_file()));
    // This takes the lock for the test itself. The close that follows gives it back; otherwise the
    // next start would wait for it.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);

    auto next = start("/", {"torvanel"}, outcome);
    ASSERT_TRUE(next);
    EXPECT_EQ(outcome, InstanceOutcome::First);
    EXPECT_NE(*next, nullptr);
}

TEST_F(SingleInstanceGuard, StaleSocketIsReplacedByTheNextFirst) {
    fs::create_directories(run_);
    ::close(::open(lock_file().c_str(), O_RDWR | O_CREAT, 0600));
    ::close(bound_socket(socket_file(), true));  // a crashed first leaves this behind
    // Closing a bound Unix socket leaves its file in place, and binding to an existing path fails.
    // The next first process therefore has to remove the file before it can listen.
    ASSERT_TRUE(fs::is_socket(socket_file()));

    InstanceOutcome outcome{};
    auto first = start("/", {"torvanel"}, outcome);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(outcome, InstanceOutcome::First);
    EXPECT_NE(*first, nullptr);

    // A completed hand-over shows that the new first process serves the socket at this path, not
    // merely that it took the lock.
    auto second = start("/work", {"torvanel", "--hidden"}, outcome);
    ASSERT_TRUE(second);
    EXPECT_EQ(outcome, InstanceOutcome::HandedOver);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].args, (Args{"torvanel", "--hidden"}));
}

TEST_F(SingleInstanceGuard, UnansweredLockHolderIsWaitedForUntilItLetsGo) {
    fs::create_directories(run_);
    // A holder that has not begun to listen yet, and one whose socket takes
    // the text but never answers: the later start waits past any give-up
    // time, and becomes the first process only once the holder let go.
    struct Case {
        // The second holding time is longer than the two seconds the listener allows for a text,
        // so a start that gave up after that span would be caught.
        const char* what;
        bool listening_socket;
        std::chrono::milliseconds held_for;
    } cases[] = {{"no socket yet", false, std::chrono::milliseconds(1000)},
                 {"a socket nobody serves", true, std::chrono::milliseconds(2500)}};
    for (const auto& c : cases) {
        int holder = ::open(lock_file().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // The lock belongs to this descriptor, so closing it later is what lets the waiting start
        // go on.
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        int server = c.listening_socket ? bound_socket(socket_file(), true) : -1;

        std::atomic<bool> returned{false};
        // Starts with the wrong value, so First can be seen only if start() really wrote it.
        InstanceOutcome outcome = InstanceOutcome::HandedOver;
        std::expected<std::unique_ptr<SingleInstance>, std::string> self = nullptr;
        std::thread later([&] {
            self = start("/", {"torvanel"}, outcome);
            returned = true;
        });
        std::this_thread::sleep_for(c.held_for);
        // EXPECT rather than ASSERT: leaving the test here would destroy a thread that was not
        // joined, which terminates the whole program.
        EXPECT_FALSE(returned) << c.what << ": went on while the holder lives";

        auto let_go = Clock::now();
        ::close(holder);
        // self and outcome are written by the other thread without a lock, so they may be read
        // only after the join.
        later.join();
        EXPECT_LT(seconds_since(let_go), 1.5) << c.what;
        ASSERT_TRUE(self) << self.error();
        EXPECT_EQ(outcome, InstanceOutcome::First) << c.what;
        ASSERT_NE(*self, nullptr);
        // It guards now: the next start hands over to it.
        InstanceOutcome next{};
        auto third = start("/third", {"torvanel"}, next);
        ASSERT_TRUE(third) << third.error();
        EXPECT_EQ(next, InstanceOutcome::HandedOver) << c.what;
        // Ending the guard frees the lock and removes the socket file, so the next case can take
        // the one and bind the other.
        self->reset();
        if (server >= 0) ::close(server);
    }
    // One record per case, from the third start only. The start that waited became first itself
    // and handed nothing over.
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].dir, "/third");
}

TEST_F(SingleInstanceGuard, APausedFirstIsWaitedForAndThenHandedOver) {
    // The first process takes the guard, reports every hand-over on a pipe
    // and lives until it is ended.
    int ready[2], handed[2], said[2];
    // The first process is a forked child, so what its callback records in memory would never
    // reach this process. The pipes carry its readiness and its hand-overs instead.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(handed), 0);
    pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        // A group of its own: a stop or go sent to the test's whole group
        // (the kernel continues the stopped members of a group that loses
        // its last parent outside it) must not reach the paused first.
        ::setpgid(0, 0);
        InstanceOutcome mine{};
        auto guard = SingleInstance::start(
            run_, kId, "/", {"torvanel"},
            [fd = handed[1]](std::string dir, Args) {
                dir += '\n';
                (void)!::write(fd, dir.data(), dir.size());
            },
            mine);
        // 'F' is sent only when the start succeeded, returned a guard and reported First; anything
        // else ends the test at the check below.
        char state = guard && *guard && mine == InstanceOutcome::First ? 'F' : 'x';
        (void)!::write(ready[1], &state, 1);
        for (;;) ::pause();
    }
    ::close(handed[1]);
    // The parent has just closed its write end of handed. Without that, the final read of the pipe
    // would never see its end.
    char state = 0;
    // Blocks until the guard is taken, so the stop signal cannot arrive before the first process
    // holds the lock.
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ASSERT_EQ(state, 'F');
    // A stopped process keeps its lock and its listening socket but answers nothing, so the second
    // start can neither take over nor hand over.
    ASSERT_EQ(::kill(first, SIGSTOP), 0);

    // The second start, with its standard error caught.
    ASSERT_EQ(::pipe(said), 0);
    pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        ::dup2(said[1], STDERR_FILENO);
        InstanceOutcome mine{};
        auto r = SingleInstance::start(run_, kId, "/second", {"torvanel"}, nullptr, mine);
        ::_exit(!r ? 2 : mine == InstanceOutcome::HandedOver ? 0 : 1);
    }
    ::close(said[1]);
    // The second says that it waits once it has had no answer for a while;
    // it must still be waiting then.
    std::string text;
    char buffer[512];
    // Reads until a whole line has come or the pipe ends, since one read() may return only part of
    // the message.
    for (ssize_t n; text.find('\n') == std::string::npos && (n = ::read(said[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    int status = -1;
    // With WNOHANG, a result of 0 means that the child exists and has not ended yet.
    EXPECT_EQ(::waitpid(second, &status, WNOHANG), 0) << "the second start ended while the first was paused: " << status;

    // Once the first goes on, the second hands over and ends.
    ASSERT_EQ(::kill(first, SIGCONT), 0);
    EXPECT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Takes whatever was written after the first line, so a repeated message would make the
    // comparison fail.
    for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(text, "torvanel: 起動中の torvanel の応答を待っています\n");

    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // The first process loops in pause() and held the last write end of handed, so it had to be
    // killed before this loop could reach the end of the pipe.
    std::string got;
    for (ssize_t n; (n = ::read(handed[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(got, "/second\n");  // one hand-over, however long it waited
    for (int fd : {ready[0], ready[1], handed[0], said[0]}) ::close(fd);
}

TEST_F(SingleInstanceGuard, BrokenAndSilentSendersDoNotStopTheListener) {
    InstanceOutcome outcome{};
    auto first = start("/", {"torvanel"}, outcome);
    ASSERT_TRUE(first) << first.error();

    // A text without its zero byte is cut short and reaches nobody.
    int broken = connected_socket(socket_file());
    // The 11 bytes are the 3 of "/x|" and the 8 of "torvanel", without the literal's zero byte.
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the test program.
    ASSERT_EQ(::send(broken, "/x|torvanel", 11, MSG_NOSIGNAL), 11);
    ::close(broken);
    auto second = start("/y", {"torvanel"}, outcome);
    ASSERT_TRUE(second);
    EXPECT_EQ(outcome, InstanceOutcome::HandedOver);
    // Only the whole text was recorded, and the same listener went on to serve it after the broken
    // one.
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].dir, "/y");

    // A sender that says nothing does not hold up the end of the listener.
    int silent = connected_socket(socket_file());
    // Gives the listener time to accept the connection, so that the guard is ended while it waits
    // for this sender.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto began = Clock::now();
    first->reset();
    // Less than the two seconds the listener would give the silent sender.
    EXPECT_LT(seconds_since(began), 1.5);
    ::close(silent);
}

TEST(SingleInstanceText, JoinsAndSplitsAtEveryBar) {
    EXPECT_EQ(handover_text("/home/u", {"/usr/bin/torvanel", "--hidden"}), "/home/u|/usr/bin/torvanel|--hidden");
    EXPECT_EQ(handover_text("/home/u", {}), "/home/u");
    // A bar always starts another argument, even an empty one: "/w|" has one empty argument while
    // "/w" has none, and "/w||x|" gives an empty one, "x" and another empty one.
    struct Case {
        std::string text, dir;
        Args args;
    } cases[] = {
        {"/home/u|/usr/bin/torvanel|--hidden", "/home/u", {"/usr/bin/torvanel", "--hidden"}},
        {"/home/u", "/home/u", {}},
        {"", "", {}},
        {"/w|", "/w", {""}},
        {"/w||x|", "/w", {"", "x", ""}},
        {"/a|b|c|d", "/a", {"b", "c", "d"}},
    };
    for (const auto& c : cases) {
        auto [dir, args] = split_handover(c.text);
        EXPECT_EQ(dir, c.dir) << c.text;
        EXPECT_EQ(args, c.args) << c.text;
    }
}

TEST(SingleInstanceFolder, UsesAPrivateRuntimeFolderElseTheConfigFolder) {
    test_support::TempFolder dir("instance_folder");
    const fs::path& root = dir.path();
    fs::create_directories(root / "open");
    fs::permissions(root / "open", fs::perms(0755));
    // The modes are set explicitly so that the result does not depend on the umask. 0700 is
    // accepted, while 0755 lets others in and is refused.
    fs::permissions(root, fs::perms(0700));
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string because the pointer from getenv() may no longer be valid once setenv()
    // has changed the variable.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;

    struct Case {
        std::optional<std::string> runtime;
        std::string expected;
    } cases[] = {
        {root.string(), root.string()},
        {std::nullopt, "/conf"},
        {"", "/conf"},
        {"relative/run", "/conf"},
        {(root / "missing").string(), "/conf"},
        {(root / "open").string(), "/conf"},
    };
    for (const auto& c : cases) {
        if (c.runtime) ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(instance_folder("/conf"), c.expected) << c.runtime.value_or("(unset)");
    }
    // The environment belongs to the whole process, so the earlier value, or its absence, is put
    // back for the tests that follow.
    if (old) ::setenv("XDG_RUNTIME_DIR", old->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
