/*
 * Turns start at login on and off by writing, deleting and reading one desktop entry in the user's
 * configuration folder. enable, disable and is_enabled each work the path out afresh from the
 * environment through entry_path, so no state is kept between calls and the file itself is the
 * setting. enable builds the Exec line in two layers, argument quoting and then value escaping,
 * while is_enabled reads the file back and lets switched_off look for the keys that turn an entry
 * off. Errno values become text through os_error.
 */
#include "platform/linux/autostart.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/files.hpp"

namespace platform::linux_desktop {
namespace {

std::string os_error(int err) { return std::strerror(err); }

// HOME wins when it is set and not empty; otherwise the user database is asked by uid. getpwuid_r
// returns 0 even when there is no such user, so found is tested as well. Empty when neither source
// gives a folder.
std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_dir;
    return {};
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Hidden=true or X-GNOME-Autostart-enabled=false in the [Desktop Entry] group.
bool switched_off(std::string_view text) {
    bool in_entry = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a newline: find then gives npos, and end + 1 would wrap to 0, so
        // the text would never shrink and the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            // Set anew by each group header, so a Hidden=true under another group, such as
            // [Desktop Action x], does not count.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!in_entry || line.starts_with('#') || eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "Hidden" && (value == "true" || value == "1")) return true;
        if (key == "X-GNOME-Autostart-enabled" && (value == "false" || value == "0")) return true;
    }
    return false;
}

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

void append_argument(std::string& out, std::string_view arg, bool quote) {
    if (quote) out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // Doubled with or without quotes, since % starts a field code in Exec: 50% becomes 50%%.
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
}

// The string escapes of a desktop entry value, applied over the Exec quoting.
std::string escape_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::expected<std::string, std::string> running_executable() {
    auto path = base::files::running_executable();
    if (!path) return std::unexpected(os_error(path.error()));
    return std::move(*path);
}

namespace autostart {

std::string entry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = config && config[0] == '/' ? std::string(config) : home_folder() + "/.config";
    return base + "/autostart/" + std::string(kEntryName) + ".desktop";
}

std::string exec_value(std::string_view exe, const std::vector<std::string>& args) {
    std::string exec;
    append_argument(exec, exe, true);
    for (const auto& arg : args) {
        exec += ' ';
        // An empty argument has to be written as "", or it would vanish between the spaces;
        // --hidden has no reserved character and stays bare.
        bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
        append_argument(exec, arg, quote);
    }
    // Has to come after the quoting, since a reader undoes the two layers in reverse: a$b is
    // quoted as "a\$b" and then stored as "a\\$b".
    return escape_value(exec);
}

std::expected<void, std::string> enable(const std::string& exe_path, const std::vector<std::string>& args) {
    std::string path = entry_path();
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + std::string(kEntryName) + "\n"
                       "Exec=" + exec_value(exe_path, args) + "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
    // Something other than a folder in the folder's place is left to the
    // write, which reports it as the system does ("Not a directory").
    if (int err = base::files::make_private_folders(folder_of(path)); err != 0 && err != EEXIST)
        return std::unexpected(os_error(err));
    // The desktop reads the entry as the user's own, world-readable file.
    if (auto replaced = base::files::replace_file(path, text, 0644); !replaced)
        return std::unexpected(os_error(replaced.error().err));
    return {};
}

std::expected<void, std::string> disable() {
    if (::unlink(entry_path().c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<bool, std::string> is_enabled() {
    int fd = ::open(entry_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file or folder is the plain "off" state; other failures, such as a denied
        // search, go to the caller as errors.
        if (errno == ENOENT) return false;
        return std::unexpected(os_error(errno));
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, as close may overwrite errno.
            int err = errno;
            ::close(fd);
            return std::unexpected(os_error(err));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return !switched_off(text);
}

}  // namespace autostart
}  // namespace platform::linux_desktop
