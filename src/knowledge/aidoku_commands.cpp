/*
 * Answers the page's requests about history folders by joining the stored folder list with the
 * scanners. Each command that needs the list finds the configuration folder anew and reads the
 * list from disk, so nothing is kept between calls. A missing configuration folder is an error for
 * these commands, except for a single scan, which can still accept a detected candidate. That scan
 * checks its path before anything in the folder is read.
 */
#include "knowledge/aidoku_commands.hpp"

#include <algorithm>
#include <filesystem>

#include "knowledge/aidoku_config.hpp"
#include "knowledge/aidoku_engine.hpp"
#include "knowledge/aidoku_prefix.hpp"
#include "knowledge/aidoku_scan.hpp"
#include "shell/app_config.hpp"

namespace knowledge {

const std::string_view kUnregisteredFolderReason =
    "登録されていないフォルダは読みません。登録したフォルダか、見つかった候補のフォルダを選んでください。";

namespace {

std::expected<std::filesystem::path, std::string> resolved_config_dir() {
    auto dir = shell::config_dir();
    if (!dir) return std::unexpected("app_config_dir 解決失敗: " + dir.error());
    return std::filesystem::path(*dir);
}

// Paths are compared as exact text, so another spelling of the same folder, such as one with a
// slash added at the end, does not match.
bool lists_path(const std::vector<AidokuFolder>& folders, const std::string& path) {
    return std::any_of(folders.begin(), folders.end(), [&](const AidokuFolder& f) { return f.path == path; });
}

// A folder the user registered, or one of the candidates found now. Without
// a configuration folder only the candidates count.
bool may_scan(const std::string& path) {
    if (auto dir = shell::config_dir(); dir && lists_path(load_aidoku_config(*dir), path)) return true;
    return lists_path(aidoku_default_candidates(), path);
}

}  // namespace

std::vector<AidokuFolder> aidoku_default_candidates() { return aidoku_candidates_in(aidoku_home_folder()); }

std::expected<std::vector<AidokuFolder>, std::string> aidoku_folders_get() {
    auto dir = resolved_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return load_aidoku_config(*dir);
}

std::expected<void, std::string> aidoku_folders_set(AidokuFoldersSetArgs args) {
    auto dir = resolved_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return save_aidoku_config(*dir, args.folders);
}

AidokuFolderScan aidoku_scan(AidokuScanArgs args) {
    // The refusal is an ordinary scan result with the engine "unknown", so the page gets the
    // reason in the same shape as any other unreadable folder.
    if (!may_scan(args.path)) return unreadable_folder_scan("unknown", args.path, std::string(kUnregisteredFolderReason));
    return scan_aidoku_folder(args.path, args.limit.value);
}

std::expected<std::vector<AidokuFolderScan>, std::string> aidoku_scan_all(AidokuScanAllArgs args) {
    auto dir = resolved_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return scan_aidoku_folders_limited(load_aidoku_config(*dir), args.limit_per_folder.value);
}

std::expected<std::optional<std::string>, std::string> aidoku_prefix(AidokuPrefixArgs args) {
    auto dir = resolved_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return format_aidoku_prefix(*dir, args.since_days, args.top_n.value);
}

}  // namespace knowledge
