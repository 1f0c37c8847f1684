// Scanning AI-history folders: the reader chosen by the folder's layout,
// the fixed reasons of the folders that hold nothing readable, and the
// common end of every scan (newest first, counted before the cut).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/aidoku_folder.hpp"
#include "knowledge/aidoku_session.hpp"

namespace knowledge {

// Consultations each folder contributes to the recent-titles block.
inline constexpr std::uint64_t kAidokuScanLimit = 20;

// Never fails; a limit of 0 keeps every consultation.
AidokuFolderScan scan_aidoku_folder(const std::filesystem::path& folder, std::uint64_t limit);

// Sorted by `modified_at_jst`, newest first (stable; an empty time last),
// counted, then cut to `limit` when it is above 0.
AidokuFolderScan finish_folder_scan(std::string engine, std::string folder_text,
                                    std::vector<AidokuSession> sessions, std::uint64_t limit);

// A scan that could read nothing, with its reason.
AidokuFolderScan unreadable_folder_scan(std::string engine, std::string folder_text, std::string reason);
// "`FOLDER` に projects/ が見つかりません。" and the same for sessions/.
std::string missing_history_reason(std::string_view folder_text, std::string_view history_folder);

// One scan per folder at its `path`, in list order; the stored engine and
// label are not used: the layout is read again.
std::vector<AidokuFolderScan> scan_aidoku_folders(const std::vector<AidokuFolder>& folders);
std::vector<AidokuFolderScan> scan_aidoku_folders_limited(const std::vector<AidokuFolder>& folders,
                                                          std::uint64_t limit);

}  // namespace knowledge
