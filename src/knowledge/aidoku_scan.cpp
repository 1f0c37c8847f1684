/*
 * Picks a reader by the folder's layout and gives every folder a scan, even one where nothing can
 * be read. A recognised engine's folder goes whole to its reader; the others get an unreadable
 * scan carrying a fixed reason to show. The closing step for readable folders sorts first, because
 * the newest and oldest times are taken from the two ends of the list, and cuts last. The folder
 * list is walked in order, so result k belongs to folder k.
 */
#include "knowledge/aidoku_scan.hpp"

#include "base/list_order.hpp"
#include "knowledge/aidoku_engine.hpp"
#include "knowledge/aidoku_readers.hpp"
#include "knowledge/path_text.hpp"

namespace knowledge {

namespace {

constexpr std::string_view kGeminiReason =
    "Gemini / Antigravity の作業フォルダには、相談の中身は入っていません（project_root の目印だけ）。"
    "読める相談はありません。";
constexpr std::string_view kUnknownReason =
    "この場所からは、お使いの AI の相談の記録を見つけられませんでした。Claude Code なら `~/.claude`、"
    "Codex CLI なら `~/.codex` のように、AI が使うフォルダの根っこを指してください。";

}  // namespace

AidokuFolderScan scan_aidoku_folder(const std::filesystem::path& folder, std::uint64_t limit) {
    std::string engine = detect_aidoku_engine(folder);
    if (engine == "claude_code") return read_claude_code_sessions(folder, limit);
    if (engine == "codex") return read_codex_sessions(folder, limit);
    if (engine == "cursor") return read_cursor_transcripts(folder, limit);
    if (engine == "gemini") return unreadable_folder_scan(engine, path_text(folder), std::string(kGeminiReason));
    // Whatever other name the detection returns is reported as "unknown", so the page never gets
    // an engine name without a reader or a reason.
    return unreadable_folder_scan("unknown", path_text(folder), std::string(kUnknownReason));
}

AidokuFolderScan finish_folder_scan(std::string engine, std::string folder_text,
                                    std::vector<AidokuSession> sessions, std::uint64_t limit) {
    // Byte order, newest first: the empty text is the least, so it ends last.
    base::sort_stable(sessions, [](const AidokuSession& a, const AidokuSession& b) {
        return a.modified_at_jst > b.modified_at_jst;
    });
    AidokuFolderScan scan;
    scan.engine = std::move(engine);
    scan.folder = std::move(folder_text);
    scan.readable = true;
    // Count and time range are taken before the cut and so cover the dropped sessions too: 25
    // sessions with a limit of 20 give a total_count of 25 and 20 entries.
    scan.total_count = sessions.size();
    if (!sessions.empty()) {
        scan.newest_jst = sessions.front().modified_at_jst;
        scan.oldest_jst = sessions.back().modified_at_jst;
    }
    // The comparison comes before the cast, so a huge limit cannot be truncated: only a value
    // below the list's size is converted.
    if (limit > 0 && limit < sessions.size()) sessions.resize(static_cast<std::size_t>(limit));
    scan.sessions = std::move(sessions);
    return scan;
}

AidokuFolderScan unreadable_folder_scan(std::string engine, std::string folder_text, std::string reason) {
    // The defaults supply the rest: readable stays false, total_count 0, and both times stay none.
    AidokuFolderScan scan;
    scan.engine = std::move(engine);
    scan.folder = std::move(folder_text);
    scan.reason = std::move(reason);
    return scan;
}

std::string missing_history_reason(std::string_view folder_text, std::string_view history_folder) {
    return "`" + std::string(folder_text) + "` に " + std::string(history_folder) + "/ が見つかりません。";
}

std::vector<AidokuFolderScan> scan_aidoku_folders_limited(const std::vector<AidokuFolder>& folders,
                                                          std::uint64_t limit) {
    std::vector<AidokuFolderScan> scans;
    scans.reserve(folders.size());
    // The limit applies to each folder separately, so three folders at 20 can give up to 60
    // sessions.
    for (const auto& f : folders) scans.push_back(scan_aidoku_folder(f.path, limit));
    return scans;
}

std::vector<AidokuFolderScan> scan_aidoku_folders(const std::vector<AidokuFolder>& folders) {
    return scan_aidoku_folders_limited(folders, kAidokuScanLimit);
}

}  // namespace knowledge
