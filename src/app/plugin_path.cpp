/*
 * Answers path questions in two layers: functions that work on paths and folder names, and thin
 * handlers that turn their results into replies. A handler passes a failure's text on as the error
 * and wraps a success as JSON. Joining and normalising work on text alone, while the folder
 * lookups read the environment or ask the system on each call. Nothing is cached or shared, so the
 * calls need no order.
 */
#include "app/plugin_path.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <vector>

#include "app/plugin_handlers.hpp"
#include "shell/app_config.hpp"

namespace app::paths {

namespace {

namespace fs = std::filesystem;

// Stops at one character, so "/" and "///" both end as "/" and "" stays empty. The result points
// into the caller's text and must not outlive it.
std::string_view without_trailing_slashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string text_with(std::string_view head, std::string_view path) { return std::string(head) + std::string(path); }

// An XDG folder: the variable when it holds an absolute path, otherwise the
// folder under the home folder.
std::optional<fs::path> xdg_folder(const char* variable, const char* under_home) {
    // A relative value counts as unset, as the XDG rules ask.
    if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') return std::nullopt;
    return fs::path(home) / under_home;
}

std::optional<fs::path> with_identifier(std::optional<fs::path> folder) {
    // A folder that could not be found stays empty instead of becoming a bare relative identifier.
    if (folder) *folder /= std::string(shell::app_config().identifier);
    return folder;
}

std::optional<fs::path> app_config_folder() {
    auto dir = shell::config_dir();
    return dir ? std::optional<fs::path>(*dir) : std::nullopt;
}

// The program's packaged resources: TORVANEL_RESOURCE_DIR, or the folder of
// the executable.
std::optional<fs::path> resource_folder() {
    // Unlike the XDG variables, a relative value is taken here; only an unset or empty one falls
    // through to the executable.
    if (const char* v = std::getenv("TORVANEL_RESOURCE_DIR"); v && *v) return fs::path(v);
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::nullopt : std::optional<fs::path>(exe.parent_path());
}

// The folders the page may ask for. The program keeps its data beside its
// settings, so the application's data folders are its configuration folder.
std::optional<std::optional<fs::path>> known_folder(std::string_view name) {
    if (name == "home") {
        const char* home = std::getenv("HOME");
        // Both branches are an optional path, so a missing home gives a filled outer optional
        // around an empty inner one: the name is known, its place is not. The bare nullopt at the
        // end of this function empties the outer one: the name is unknown.
        return home && *home == '/' ? std::optional<fs::path>(home) : std::nullopt;
    }
    if (name == "config") return xdg_folder("XDG_CONFIG_HOME", ".config");
    if (name == "data" || name == "localData") return xdg_folder("XDG_DATA_HOME", ".local/share");
    if (name == "cache") return xdg_folder("XDG_CACHE_HOME", ".cache");
    if (name == "temp") {
        std::error_code ec;
        auto tmp = fs::temp_directory_path(ec);
        return ec ? std::nullopt : std::optional<fs::path>(tmp);
    }
    if (name == "appConfig" || name == "appData" || name == "appLocalData") return app_config_folder();
    if (name == "appCache") return with_identifier(xdg_folder("XDG_CACHE_HOME", ".cache"));
    if (name == "appLog") {
        auto dir = app_config_folder();
        if (dir) *dir /= "logs";
        return dir;
    }
    if (name == "resource") return resource_folder();
    return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> base_name(std::string_view path, std::optional<std::string_view> ext) {
    const std::string_view trimmed = without_trailing_slashes(path);
    const std::size_t slash = trimmed.rfind('/');
    std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    // The root arrives here too: "/" keeps its slash, and the text after that slash is empty.
    if (name.empty() || name == "." || name == "..") return std::unexpected(text_with("名前の部分がないパスです: ", path));
    // `ext` is compared as plain text, dot included: "a.txt" loses ".txt" to give "a", but "txt"
    // to give "a.". The strict size test leaves a name equal to `ext` whole.
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.remove_suffix(ext->size());
    return std::string(name);
}

std::expected<std::string, std::string> dir_name(std::string_view path) {
    const std::string_view trimmed = without_trailing_slashes(path);
    if (trimmed.empty() || trimmed == "/") return std::unexpected(text_with("親のフォルダがないパスです: ", path));
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::string(".");
    // Trimmed again for doubled separators: "/a//b" is cut to "/a/", then to "/a". For "/a" the
    // cut leaves nothing, which stands for the root.
    const std::string_view parent = without_trailing_slashes(trimmed.substr(0, slash));
    return std::string(parent.empty() ? "/" : parent);
}

std::expected<std::string, std::string> extension(std::string_view path) {
    auto name = base_name(path, std::nullopt);
    // A path without a last part ends up as an empty extension, so it fails with this function's
    // text and not with base_name's.
    std::string ext = name ? fs::path(*name).extension().string() : std::string();
    // The library's extension keeps its dot: "a." yields "." and "a" yields "", and both are too
    // short to hold one.
    if (ext.size() < 2) return std::unexpected(text_with("拡張子がないパスです: ", path));
    return ext.substr(1);
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string join(std::span<const std::string> parts) {
    fs::path out;
    // Appending an empty path would add a trailing "/", hence the skip.
    for (const std::string& part : parts)
        if (!part.empty()) out /= part;
    return out.string();
}

std::string normalize(std::string_view path) {
    // Works on the text only and never looks at the disk, so "link/.." vanishes even where "link"
    // is a symbolic link.
    std::string out = fs::path(path).lexically_normal().string();
    // Normalising "/a/b/.." leaves "/a/", so the slash has to go afterwards. The copy is made
    // before the assignment because the view points into `out` itself.
    out = std::string(without_trailing_slashes(out));
    return out.empty() ? std::string(".") : out;
}

std::string resolve(std::span<const std::string> parts, std::string_view base) {
    // `base` goes first, so an absolute part after it replaces it in join. With base "/home/u",
    // the parts "a" and "../b" give "/home/u/b".
    std::vector<std::string> all{std::string(base)};
    all.insert(all.end(), parts.begin(), parts.end());
    return normalize(join(all));
}

std::expected<std::string, std::string> resolve_directory(std::string_view directory,
                                                          std::optional<std::string_view> path) {
    auto folder = known_folder(directory);
    // The outer optional must be tested before the inner one is read; each has its own error text.
    if (!folder) return std::unexpected(text_with("知らないフォルダの名前です: ", directory));
    if (!*folder) return std::unexpected(text_with("このフォルダの場所が決まりません: ", directory));
    // A missing `path` becomes "", which join skips, leaving the folder alone.
    const std::array<std::string, 2> parts{(*folder)->string(), std::string(path.value_or(""))};
    return normalize(join(parts));
}

}  // namespace app::paths

namespace app::plugin_handlers {

namespace {

// Takes plain strings as well, since they convert to a successful result; join, normalize and
// resolve rely on that.
Reply text_reply(const std::expected<std::string, std::string>& text) {
    if (!text) return std::unexpected(text.error());
    return json_reply(base::Json(*text));
}

std::string working_folder() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // The working folder can be gone, for instance deleted; "/" still gives resolve an absolute
    // base.
    return ec ? std::string("/") : cwd.string();
}

// The view borrows the string inside the arguments, which outlive the call it is passed to.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

Reply path_base_name(const BaseNameArgs& args) { return text_reply(paths::base_name(args.path, view_of(args.ext))); }
Reply path_dir_name(const PathArgs& args) { return text_reply(paths::dir_name(args.path)); }
Reply path_extension(const PathArgs& args) { return text_reply(paths::extension(args.path)); }
Reply path_is_absolute(const PathArgs& args) { return json_reply(base::Json(paths::is_absolute(args.path))); }
Reply path_join(const PathListArgs& args) { return text_reply(paths::join(args.paths)); }
Reply path_normalize(const PathArgs& args) { return text_reply(paths::normalize(args.path)); }
Reply path_resolve(const PathListArgs& args) { return text_reply(paths::resolve(args.paths, working_folder())); }
Reply path_resolve_directory(const DirectoryArgs& args) {
    return text_reply(paths::resolve_directory(args.directory, view_of(args.path)));
}

}  // namespace app::plugin_handlers
