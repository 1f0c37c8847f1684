/*
 * Checks which web address each opener in shell picks for a screen, learning step, page title or
 * video id, and what it logs and returns on success and on refusal. The fixture points
 * TORVANEL_OPENER_LOG at a file in a temporary folder before a test calls an opener, so the tests
 * read back lines of that file. Most go through opens(), which compares the file before and after
 * one call. The environment variable and the logger are shared by the whole process, so TearDown
 * undoes what SetUp did to them.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "shell/content_learning.hpp"
#include "shell/openers.hpp"
#include "temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

// Spelled out here instead of taken from shell's constants, so a changed address there fails these
// tests. kLesson is built from kCourse, which must stay above it: constants of one file are
// initialised from top to bottom.
const std::string kCourse = "https://juku.kavo.example/members/Kv7mQ2aXp9Lc/course/Rt4nB8wZs1Ye";
const std::string kLesson = kCourse + "/lesson/";
const std::string kHelp = "https://juku.kavo.example/page/";
const std::string kCalendar = "https://vid.example/cAl3nDr-V1d";
const std::string kFallback = "https://www.kavo.example/";
const std::string kNotListed = "その動画は一覧にありません";

using Outcome = std::expected<void, std::string>;

// Every address goes to a file instead of a browser, and the "lib" logger's
// lines are kept for the assertions.
class Openers : public ::testing::Test {
protected:
    // Only the path is chosen here; the file itself is not created. Its absence later shows that
    // no address was written.
    void SetUp() override {
        log_file_ = dir_ / "opened.txt";
        if (const char* old = std::getenv("TORVANEL_OPENER_LOG")) saved_env_ = old;
        ::setenv("TORVANEL_OPENER_LOG", log_file_.c_str(), 1);

        // spdlog's registry outlives a single test, and registering a second logger of the same
        // name throws, so an existing one is reused.
        logger_ = spdlog::get("lib");
        if (!logger_) {
            logger_ = std::make_shared<spdlog::logger>("lib");
            spdlog::register_logger(logger_);
        }
        // A new ring for each test, so lines of an earlier test cannot show up. It holds the last
        // 64 lines and drops older ones. The pattern keeps only level and message, without the
        // time, so that whole lines can be compared.
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
        sink_->set_pattern("%l %v");
        logger_->sinks().push_back(sink_);
    }

    void TearDown() override {
        auto& sinks = logger_->sinks();
        // The logger lives on after the fixture; without this, each test would leave one more sink
        // on it. Only this test's own sink is removed.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        // A variable that was unset is unset again, not left as empty text.
        if (saved_env_)
            ::setenv("TORVANEL_OPENER_LOG", saved_env_->c_str(), 1);
        else
            ::unsetenv("TORVANEL_OPENER_LOG");
    }

    // A file not made yet gives an empty list, so the first call in a test counts from 0.
    std::vector<std::string> opened() const {
        std::ifstream in(log_file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The raw bytes, since getline would hide whether the last line ends in a newline.
    std::string opened_text() const {
        std::ifstream in(log_file_, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    std::vector<std::string> log_lines() const { return sink_->last_formatted(); }

    // Runs one opener and gives the one address it opened.
    std::string opens(const std::function<Outcome()>& call) {
        // The file grows over a whole test, so only the difference counts: for the second case of
        // a table, before is 1 and 2 lines are expected after the call.
        auto before = opened().size();
        auto outcome = call();
        EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
        auto lines = opened();
        if (lines.size() != before + 1) {
            // Returning here keeps back() off an empty list; the empty text then fails the
            // caller's comparison too.
            ADD_FAILURE() << "expected one address, got " << lines.size() - before;
            return {};
        }
        return lines.back();
    }

    shell::AppHandle app_;
    test_support::TempFolder folder_{"openers"};
    // Must stay below folder_, because members are initialised in the order of their declaration.
    fs::path dir_ = folder_.path();
    fs::path log_file_;
    std::optional<std::string> saved_env_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
};

}  // namespace

// Screen names match exactly: "TOP" and " top" are unknown names. An absent, empty or unknown one
// opens the top page and is no error.
TEST_F(Openers, HelpPageOfTheScreen) {
    struct Case {
        std::optional<std::string> screen;
        std::string want;
    };
    const std::string top = kHelp + "dhKMlRdZQ9Qs";
    const Case cases[] = {
        {std::nullopt, top},
        {"top", top},
        {"", top},
        {"plan", top},
        {"TOP", top},
        {" top", top},
        {"manabi", top},
        {"settings", kHelp + "ifp28uwCDyde"},
        {"bunseki", kHelp + "TXUuSnH6av1I"},
        {"yobo", kHelp + "WZYvRSZeyx4A"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opens([&] { return shell::open_help(app_, {c.screen}); }), c.want) << c.screen.value_or("(absent)");
}

// Driven by the opener's own table, so a new row is covered without a change here. Two rows with
// one screen but different pages could not both pass.
TEST_F(Openers, EveryHelpScreenOpensItsOwnPage) {
    for (const auto& row : shell::help_page_table())
        EXPECT_EQ(opens([&] { return shell::open_help(app_, {std::string(row.screen)}); }),
                  kHelp + std::string(row.page_id));
}

// Several steps may share one lesson, as ② and ④ do. A trailing space or full-width digits make a
// step unknown, which opens the fallback page.
TEST_F(Openers, LessonOfALearningStep) {
    struct Case {
        std::string head;
        std::string want;
    };
    const Case cases[] = {
        {"長期の人生設定", kLesson + "M0XvqZjxTW3x"},
        {"② 粗利のギネスの線", kLesson + "wVtRMflhbmua"},
        {"④ 必要粗利", kLesson + "wVtRMflhbmua"},
        {"⑥ 余裕度24", kLesson + "QxA71p2Td8VK"},
        {"＠の道のり", kLesson + "qxryo1nIj7BR"},
        {"2年程度の目標", kFallback},
        {"長期の人生設定 ", kFallback},
        {"⑥ 余裕度２４", kFallback},
        {"", kFallback},
    };
    for (const Case& c : cases) EXPECT_EQ(opens([&] { return shell::open_manabi(app_, {c.head}); }), c.want) << c.head;
}

// Unlike an unknown step, an unknown title leads to the course's home page. Case and spaces count:
// "ppm" and "毎月5日" miss.
TEST_F(Openers, LessonPageOrCalendarVideo) {
    struct Case {
        std::string title;
        std::string want;
    };
    const Case cases[] = {
        {"年のリズム", kCalendar},
        {"毎月 5 日 ── 月次決算（反省会）", kCalendar},
        {"PPM（商品の位置づけ）", kLesson + "qxryo1nIj7BR"},
        {"CPF軸", kLesson + "d03Q2ybv097S"},
        {"3つの時給", kLesson + "ptt0Azn0DNRU"},
        {"ppm（商品の位置づけ）", kCourse},
        {"毎月5日 ── 月次決算（反省会）", kCourse},
        {"", kCourse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(opens([&] { return shell::open_manabi_page(app_, {c.title}); }), c.want) << c.title;
}

TEST_F(Openers, ListedStudyVideo) {
    for (const char* id : {"mKaUyvBPs0j", "nZ5R-j_8U_m", "gjTrD8Osj_L", "75y4SXvE9rw"})
        EXPECT_EQ(opens([&] { return shell::open_moshikizu(app_, {id}); }), std::string("https://vid.example/") + id);
}

// The near misses are an id one character short or long, in the wrong case or with a leading
// space. Here an unknown value is an error, with no page to fall back on.
TEST_F(Openers, UnlistedStudyVideoFailsAndOpensNothing) {
    for (const char* id :
         {"mKaUyvBPs0", "mKaUyvBPs0jx", "", "MKAUYVBPS0J", "mkauyvbps0j", "xxxxxxxxxxx", " mKaUyvBPs0j"}) {
        auto outcome = shell::open_moshikizu(app_, {id});
        ASSERT_FALSE(outcome.has_value()) << id;
        EXPECT_EQ(outcome.error(), kNotListed) << id;
    }
    EXPECT_FALSE(fs::exists(log_file_));
    // Not even a "called" line: the id is turned down before the step that logs the address.
    EXPECT_TRUE(log_lines().empty());
}

TEST_F(Openers, FixedPages) {
    struct Case {
        const char* name;
        Outcome (*open)(shell::AppHandle&);
        std::string want;
    };
    const Case cases[] = {
        {"open_getsuji_kiso", shell::open_getsuji_kiso, "https://vid.example/q3Xh7Lp0JmA"},
        {"open_getsuji_tsuika", shell::open_getsuji_tsuika, "https://vid.example/Z9vN_2cRt5E"},
        {"open_calendar_lesson", shell::open_calendar_lesson, kCalendar},
        {"open_core_lesson", shell::open_core_lesson, kLesson + "QxA71p2Td8VK"},
        {"open_moshikizu_lesson", shell::open_moshikizu_lesson, kLesson + "mZ4kW8tQ2nHs"},
        {"open_request_page", shell::open_request_page, kHelp + "Rq7Fm2Lx9VbN"},
        {"open_ai_koza", shell::open_ai_koza, "https://ai-kavo.utage.example/page/Ai5Kz0Qm3WpT"},
        {"open_settei_plugin", shell::open_settei_plugin, "https://git.example/kavo/torvanel-settei-plugin"},
    };
    for (const Case& c : cases) EXPECT_EQ(opens([&] { return c.open(app_); }), c.want) << c.name;
}

// The table is kept in a local so that row points into something that still lives. ASSERT_NE comes
// before row is dereferenced, in case the step is renamed.
TEST_F(Openers, CoreLessonIsTheLessonOfTheYoyudoStep) {
    const auto table = shell::manabi_link_table();
    auto row = std::ranges::find(table, std::string_view("⑥ 余裕度24"), &shell::ManabiLinkRow::head);
    ASSERT_NE(row, table.end());
    EXPECT_EQ(opens([&] { return shell::open_core_lesson(app_); }), kLesson + std::string(row->lesson_id));
}

// Comparing the full text shows that the second call appends instead of overwriting, and that the
// last line ends in a newline too.
TEST_F(Openers, AddressesAppendedOneALine) {
    ASSERT_TRUE(shell::open_calendar_lesson(app_).has_value());
    ASSERT_TRUE(shell::open_help(app_, {std::nullopt}).has_value());
    EXPECT_EQ(opened_text(), kCalendar + "\n" + kHelp + "dhKMlRdZQ9Qs\n");
}

// An unknown step that falls back is still a success, logged at info level with the address really
// opened.
TEST_F(Openers, SuccessLogsCalledThenOk) {
    ASSERT_TRUE(shell::open_manabi(app_, {"2年程度の目標"}).has_value());
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"info open_in_browser: called url=" + kFallback + "\n",
                                                     "info open_in_browser: ok url=" + kFallback + "\n"}));
}

TEST_F(Openers, RefusalFailsWithTheOpenersTextAndLogsCalledThenErr) {
    // A folder cannot be appended to: the opener refuses the address.
    fs::create_directory(log_file_);
    // SetUp has already set the variable to this path, so the append meets the folder. The
    // system's reason follows the path in the error, and the same text must end the log line.
    auto outcome = shell::open_ai_koza(app_);
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), log_file_.string() + ": Is a directory");
    const std::string url = "https://ai-kavo.utage.example/page/Ai5Kz0Qm3WpT";
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"info open_in_browser: called url=" + url + "\n",
                                                     "error open_in_browser: err url=" + url + " err=" +
                                                         outcome.error() + "\n"}));
}

TEST(OpenersAddresses, AllHttpsAndBuiltFromTheirBases) {
    for (std::string_view url :
         {shell::HELP_BASE, shell::LESSON_BASE, shell::COURSE_HOME, shell::VIDEO_BASE, shell::CALENDAR_VIDEO_URL,
          shell::MANABI_FALLBACK_URL, shell::GETSUJI_KISO_URL, shell::GETSUJI_TSUIKA_URL, shell::CORE_LESSON_URL,
          shell::MOSHIKIZU_LESSON_URL, shell::REQUEST_PAGE_URL, shell::AI_KOZA_URL, shell::SETTEI_PLUGIN_URL})
        EXPECT_TRUE(url.starts_with("https://")) << url;
    // Lesson addresses must stay under the course's home page, so the two constants can only
    // change together.
    EXPECT_EQ(std::string(shell::COURSE_HOME) + "/lesson/", shell::LESSON_BASE);
    EXPECT_TRUE(shell::AI_KOZA_URL.ends_with("/page/Ai5Kz0Qm3WpT"));
}
