// A database file the user may read but not write: commands that only read
// answer as usual, and writes fail with the engine's own text.
//
// The tests run as root on CI, where file modes do not stop a write, so the
// commands run in a child process that first becomes an ordinary user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "call_driver.hpp"
#include "store/db.hpp"
#include "temp_folder.hpp"

namespace {

constexpr uid_t kNobody = 65534;

// Runs the calls in a child process with the rights of an ordinary user
// (nobody, when this process is root) and answers their reply lines, one
// per call, or a text that says what went wrong in the child.
std::vector<std::string> calls_as_user(const std::string& db_path,
                                       const std::vector<std::pair<std::string, std::string>>& calls) {
    int out[2];
    if (::pipe(out) != 0) return {"pipe failed"};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        store::AppState state{db_path};
        shell::AppHandle handle;
        std::string text;
        {
            dispatch::Dispatcher d{app::command_table(), {&state, &handle}};
            for (const auto& [name, args] : calls) text += tools::reply_line(tools::call(d, name, args)) + "\n";
        }
        for (std::size_t done = 0; done < text.size();) {
            ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child ended with " + std::to_string(status)};
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(ReadOnlyDatabase, ReadsAnswerAndWritesFailWithTheEngineText) {
    test_support::TempFolder folder{"read-only-db"};
    const std::string db_path = (folder / "torvanel.db").string();
    {
        store::AppState state{db_path};
        shell::AppHandle handle;
        dispatch::Dispatcher d{app::command_table(), {&state, &handle}};
        ASSERT_TRUE(tools::reply_line(tools::call(d, "setup_set", R"({"headcount":3})")).starts_with("ok "));
    }
    // The folder stays the user's own and writable, as a configuration
    // folder is; only the database file is read-only.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(folder.path().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(db_path.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(db_path.c_str(), 0444), 0);

    auto replies = calls_as_user(db_path, {{"setup_get", "{}"}, {"setup_set", R"({"headcount":5})"}, {"setup_get", "{}"}});
    ASSERT_EQ(replies.size(), 3u) << (replies.empty() ? "" : replies[0]);
    EXPECT_TRUE(replies[0].starts_with(R"(ok {"done":true,"headcount":3.0,)")) << replies[0];
    EXPECT_EQ(replies[1], R"(error "DB エラー: attempt to write a readonly database")");
    EXPECT_EQ(replies[2], replies[0]);
}

}  // namespace
