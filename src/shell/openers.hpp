// Opening outside pages in the user's browser: the help pages, lessons and
// videos of the learning tables and a few fixed pages. The page passes only a
// key; every address is built here, so none stands in the page.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"
#include "shell/app_handle.hpp"

namespace shell {

// ---- addresses --------------------------------------------------------------

// The course site: help pages are HELP_BASE + a 12-character page id, lessons
// LESSON_BASE + a 12-character lesson id; COURSE_HOME is the course entrance.
inline constexpr std::string_view HELP_BASE = "https://juku.kavo.example/page/";
inline constexpr std::string_view COURSE_HOME =
    "https://juku.kavo.example/members/Kv7mQ2aXp9Lc/course/Rt4nB8wZs1Ye";
inline constexpr std::string_view LESSON_BASE =
    "https://juku.kavo.example/members/Kv7mQ2aXp9Lc/course/Rt4nB8wZs1Ye/lesson/";
// The video site's short links: VIDEO_BASE + an 11-character video id.
inline constexpr std::string_view VIDEO_BASE = "https://vid.example/";
inline constexpr std::string_view CALENDAR_VIDEO_URL = "https://vid.example/cAl3nDr-V1d";
// The maker's own home page, for learning steps without a lesson.
inline constexpr std::string_view MANABI_FALLBACK_URL = "https://www.kavo.example/";

inline constexpr std::string_view GETSUJI_KISO_URL = "https://vid.example/q3Xh7Lp0JmA";
inline constexpr std::string_view GETSUJI_TSUIKA_URL = "https://vid.example/Z9vN_2cRt5E";
// The lesson of the learning step "⑥ 余裕度24".
inline constexpr std::string_view CORE_LESSON_URL =
    "https://juku.kavo.example/members/Kv7mQ2aXp9Lc/course/Rt4nB8wZs1Ye/lesson/QxA71p2Td8VK";
inline constexpr std::string_view MOSHIKIZU_LESSON_URL =
    "https://juku.kavo.example/members/Kv7mQ2aXp9Lc/course/Rt4nB8wZs1Ye/lesson/mZ4kW8tQ2nHs";
inline constexpr std::string_view REQUEST_PAGE_URL = "https://juku.kavo.example/page/Rq7Fm2Lx9VbN";
inline constexpr std::string_view AI_KOZA_URL = "https://ai-kavo.utage.example/page/Ai5Kz0Qm3WpT";
inline constexpr std::string_view SETTEI_PLUGIN_URL = "https://git.example/kavo/torvanel-settei-plugin";

// ---- the shared opener ------------------------------------------------------

// Logs the address (logger "lib"), then hands it to the desktop's default
// handler, or appends it and a line feed to the file named by
// TORVANEL_OPENER_LOG when that is set and not empty. The error text is the
// opener's own.
std::expected<void, std::string> open_in_browser(std::string_view url);

// The same without the log lines, for an address that must not be logged as
// it stands (the caller logs a form of it with the secret parts left out).
std::expected<void, std::string> open_in_browser_unlogged(std::string_view url);

// Shows a file or folder (an absolute path) in the desktop's file manager,
// selected in its folder where the file manager can do that, else by opening
// the folder that holds it. With TORVANEL_OPENER_LOG set, appends the item's
// file address instead, as open_in_browser does.
std::expected<void, std::string> reveal_in_folder(std::string_view path);

// ---- the commands -----------------------------------------------------------

struct OpenHelpArgs {
    std::optional<std::string> screen;
    DESCRIBE_ARGS(OpenHelpArgs, screen);
};
struct OpenManabiArgs {
    std::string head;
    DESCRIBE_ARGS(OpenManabiArgs, head);
};
struct OpenManabiPageArgs {
    std::string title;
    DESCRIBE_ARGS(OpenManabiPageArgs, title);
};
struct OpenMoshikizuArgs {
    std::string id;
    DESCRIBE_ARGS(OpenMoshikizuArgs, id);
};

// The help page of a screen; an absent or unlisted screen opens the top page.
std::expected<void, std::string> open_help(shell::AppHandle& app, OpenHelpArgs args);
// The lesson of a learning step; a step without one, or an unlisted head,
// opens MANABI_FALLBACK_URL.
std::expected<void, std::string> open_manabi(shell::AppHandle& app, OpenManabiArgs args);
// A lesson page, or the calendar video for the rows taught by it; an unlisted
// title opens COURSE_HOME.
std::expected<void, std::string> open_manabi_page(shell::AppHandle& app, OpenManabiPageArgs args);
// A listed study video; any other id fails with "その動画は一覧にありません".
std::expected<void, std::string> open_moshikizu(shell::AppHandle& app, OpenMoshikizuArgs args);

std::expected<void, std::string> open_getsuji_kiso(shell::AppHandle& app);
std::expected<void, std::string> open_getsuji_tsuika(shell::AppHandle& app);
std::expected<void, std::string> open_calendar_lesson(shell::AppHandle& app);
std::expected<void, std::string> open_core_lesson(shell::AppHandle& app);
std::expected<void, std::string> open_moshikizu_lesson(shell::AppHandle& app);
std::expected<void, std::string> open_request_page(shell::AppHandle& app);
std::expected<void, std::string> open_ai_koza(shell::AppHandle& app);
std::expected<void, std::string> open_settei_plugin(shell::AppHandle& app);

}  // namespace shell
