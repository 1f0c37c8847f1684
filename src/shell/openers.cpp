/*
 * Turns a request from the page into an outside address and hands it to the desktop. The commands
 * look a key up in a learning table or use a fixed address, then go through open_in_browser, which
 * logs the address and calls system_open. That launches the default handler, or appends the
 * address to a file when the environment names one. Revealing an item takes its own path: a file
 * address, then the file manager over the session bus, then the containing folder. Failures travel
 * back as text in std::expected.
 */
#include "shell/openers.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "shell/content_learning.hpp"
#include "base/logging.hpp"

namespace shell {
namespace {

constexpr std::string_view kNotListed = "その動画は一覧にありません";

constexpr bool starts_with(std::string_view text, std::string_view head) { return text.starts_with(head); }
// The fixed addresses repeat their base as literals, so these checks stop the build when a base
// changes without them or an id has the wrong length (11 for videos, 12 for lessons and pages).
static_assert(starts_with(LESSON_BASE, COURSE_HOME) && LESSON_BASE.substr(COURSE_HOME.size()) == "/lesson/");
static_assert(starts_with(CALENDAR_VIDEO_URL, VIDEO_BASE) && CALENDAR_VIDEO_URL.size() == VIDEO_BASE.size() + 11);
static_assert(starts_with(GETSUJI_KISO_URL, VIDEO_BASE) && GETSUJI_KISO_URL.size() == VIDEO_BASE.size() + 11);
static_assert(starts_with(GETSUJI_TSUIKA_URL, VIDEO_BASE) && GETSUJI_TSUIKA_URL.size() == VIDEO_BASE.size() + 11);
static_assert(starts_with(CORE_LESSON_URL, LESSON_BASE) && CORE_LESSON_URL.size() == LESSON_BASE.size() + 12);
static_assert(starts_with(MOSHIKIZU_LESSON_URL, LESSON_BASE) && MOSHIKIZU_LESSON_URL.size() == LESSON_BASE.size() + 12);
static_assert(starts_with(REQUEST_PAGE_URL, HELP_BASE) && REQUEST_PAGE_URL.size() == HELP_BASE.size() + 12);

constexpr std::string_view kLog = "lib";

std::expected<void, std::string> append_line(const char* path, std::string_view url) {
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::string(path) + ": " + std::strerror(errno));
    std::string line = std::string(url) + "\n";
    int err = 0;
    // A write may take only part of the line, so the loop goes on from `done`; an interrupted call
    // wrote nothing and is repeated.
    for (std::size_t done = 0; done < line.size();) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The file is closed after a failed write too, but an error from closing is kept only when no
    // earlier one exists, so the first cause is reported.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) return std::unexpected(std::string(path) + ": " + std::strerror(err));
    return {};
}

// Takes ownership of `error`: the message is copied before the free, and the caller must not touch
// the pointer afterwards. A null error yields `fallback`.
std::string glib_error_text(GError* error, std::string_view fallback) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
    if (error != nullptr) g_error_free(error);
    return text;
}

// The desktop's default handler for the address, started without a shell.
std::expected<void, std::string> launch_default(const std::string& url) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    return std::unexpected(glib_error_text(error, "no default handler"));
}

// The file that stands in for the desktop in tests, or nullptr.
const char* opener_log() {
    // An empty variable counts as unset, so it never becomes a file name.
    const char* log = std::getenv("TORVANEL_OPENER_LOG");
    return log != nullptr && *log != '\0' ? log : nullptr;
}

std::expected<void, std::string> system_open(const std::string& url) {
    // The log file replaces the launch entirely; the desktop is not reached on this branch.
    if (const char* log = opener_log()) return append_line(log, url);
    return launch_default(url);
}

// The file address of an absolute path ("file:///a%20b").
std::expected<std::string, std::string> file_uri(const std::string& path) {
    GError* error = nullptr;
    char* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    // A relative path has no file address and ends here. On success the string belongs to this
    // function, hence the copy and g_free.
    if (uri == nullptr) return std::unexpected(glib_error_text(error, "not an absolute path"));
    std::string out(uri);
    g_free(uri);
    return out;
}

// The file manager's own interface selects the item in its folder.
std::expected<void, std::string> show_in_file_manager(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) return std::unexpected(glib_error_text(error, "no session bus"));
    // The "^as" format reads the array up to its null pointer, so that terminator must stay.
    const char* uris[] = {uri.c_str(), nullptr};
    // Blocks the calling thread for up to 3000 ms while waiting for the answer. The call consumes
    // the floating argument variant, so it needs no unref here.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    // The bus reference is dropped before the answer is tested, so both outcomes release it.
    g_object_unref(bus);
    if (answer == nullptr) return std::unexpected(glib_error_text(error, "ShowItems failed"));
    g_variant_unref(answer);
    return {};
}

// `base` must already end in its slash, since the id is appended as is.
std::expected<void, std::string> open_joined(std::string_view base, std::string_view id) {
    std::string url(base);
    url += id;
    return open_in_browser(url);
}

}  // namespace

std::expected<void, std::string> open_in_browser(std::string_view url) {
    base::log_info(kLog, {"open_in_browser: called url=", url});
    auto opened = system_open(std::string(url));
    if (!opened) {
        // The failure is logged here as well as returned, so the commands below can pass it on
        // without logging it again.
        base::log_error(kLog, {"open_in_browser: err url=", url, " err=", opened.error()});
        return opened;
    }
    base::log_info(kLog, {"open_in_browser: ok url=", url});
    return {};
}

std::expected<void, std::string> open_in_browser_unlogged(std::string_view url) {
    return system_open(std::string(url));
}

std::expected<void, std::string> reveal_in_folder(std::string_view path) {
    base::log_info(kLog, {"reveal_in_folder: called path=", path});
    auto uri = file_uri(std::string(path));
    if (!uri) return std::unexpected(uri.error());
    // The test file gets the item's own address, before the file manager or the folder fallback is
    // tried.
    if (const char* log = opener_log()) return append_line(log, *uri);
    // The reason for a failure here is dropped, because the fallback decides the result: for
    // "/tmp/a.txt" it opens "/tmp".
    if (show_in_file_manager(*uri)) return {};
    // Without that interface: the folder that holds the item.
    auto folder = file_uri(std::filesystem::path(path).parent_path().string());
    if (!folder) return std::unexpected(folder.error());
    auto opened = launch_default(*folder);
    if (!opened) base::log_error(kLog, {"reveal_in_folder: err path=", path, " err=", opened.error()});
    return opened;
}

std::expected<void, std::string> open_help([[maybe_unused]] shell::AppHandle& app, OpenHelpArgs args) {
    const auto& screen = args.screen;
    auto table = shell::help_page_table();
    // Starts on the first row, the default, and moves only when the screen is found. The table
    // must not be empty, because `row` is dereferenced either way.
    auto row = table.begin();
    if (screen) {
        auto found = std::ranges::find(table, *screen, &shell::HelpPageRow::screen);
        if (found != table.end()) row = found;
    }
    return open_joined(HELP_BASE, row->page_id);
}

std::expected<void, std::string> open_manabi([[maybe_unused]] shell::AppHandle& app, OpenManabiArgs args) {
    const std::string& head = args.head;
    auto table = shell::manabi_link_table();
    auto row = std::ranges::find(table, head, &shell::ManabiLinkRow::head);
    // The end test must come first, as it guards the read of `lesson_id`. An empty id would
    // otherwise open the bare lesson base.
    if (row == table.end() || row->lesson_id.empty()) return open_in_browser(MANABI_FALLBACK_URL);
    return open_joined(LESSON_BASE, row->lesson_id);
}

std::expected<void, std::string> open_manabi_page([[maybe_unused]] shell::AppHandle& app, OpenManabiPageArgs args) {
    const std::string& title = args.title;
    auto table = shell::manabi_page_table();
    auto row = std::ranges::find(table, title, &shell::ManabiPageRow::title);
    if (row == table.end()) return open_in_browser(COURSE_HOME);
    // The marker has to be caught before the join, or "yt" would be appended to the lesson base as
    // if it were an id.
    if (row->lesson_id == shell::VIDEO_MARKER) return open_in_browser(CALENDAR_VIDEO_URL);
    return open_joined(LESSON_BASE, row->lesson_id);
}

std::expected<void, std::string> open_moshikizu([[maybe_unused]] shell::AppHandle& app, OpenMoshikizuArgs args) {
    const std::string& id = args.id;
    auto table = shell::moshikizu_table();
    // The id comes from the page and becomes part of the address, so it must equal a table entry.
    // A refusal returns before anything is logged or opened.
    if (id.size() != 11 || std::ranges::find(table, id, &shell::MoshikizuRow::video_id) == table.end())
        return std::unexpected(std::string(kNotListed));
    return open_joined(VIDEO_BASE, id);
}

// From here on the commands take no key: each opens one constant address and returns
// open_in_browser's result unchanged.
std::expected<void, std::string> open_getsuji_kiso([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(GETSUJI_KISO_URL);
}
std::expected<void, std::string> open_getsuji_tsuika([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(GETSUJI_TSUIKA_URL);
}
std::expected<void, std::string> open_calendar_lesson([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(CALENDAR_VIDEO_URL);
}
std::expected<void, std::string> open_core_lesson([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(CORE_LESSON_URL);
}
std::expected<void, std::string> open_moshikizu_lesson([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(MOSHIKIZU_LESSON_URL);
}
std::expected<void, std::string> open_request_page([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(REQUEST_PAGE_URL);
}
std::expected<void, std::string> open_ai_koza([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(AI_KOZA_URL);
}
std::expected<void, std::string> open_settei_plugin([[maybe_unused]] shell::AppHandle& app) {
    return open_in_browser(SETTEI_PLUGIN_URL);
}

}  // namespace shell
