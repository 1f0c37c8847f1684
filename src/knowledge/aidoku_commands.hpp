// The page's commands for the AI-history folders: candidates, the
// registered list, scans and the recent-titles block.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "base/value_read.hpp"
#include "knowledge/aidoku_folder.hpp"
#include "knowledge/aidoku_session.hpp"

namespace knowledge {

// The candidates that exist under the home folder, in table order.
std::vector<AidokuFolder> aidoku_default_candidates();

std::expected<std::vector<AidokuFolder>, std::string> aidoku_folders_get();

struct AidokuFoldersSetArgs {
    std::vector<AidokuFolder> folders;
    DESCRIBE_ARGS(AidokuFoldersSetArgs, folders);
};
// Replaces the stored list whole, as given.
std::expected<void, std::string> aidoku_folders_set(AidokuFoldersSetArgs args);

struct AidokuScanArgs {
    std::string path;
    base::Usize limit;
    DESCRIBE_ARGS(AidokuScanArgs, path, limit);
};
// Reads only a registered folder or a detected candidate; any other path is
// answered as not readable, without looking at it.
AidokuFolderScan aidoku_scan(AidokuScanArgs args);

struct AidokuScanAllArgs {
    base::Usize limit_per_folder;
    DESCRIBE_ARGS(AidokuScanAllArgs, limit_per_folder);
};
std::expected<std::vector<AidokuFolderScan>, std::string> aidoku_scan_all(AidokuScanAllArgs args);

struct AidokuPrefixArgs {
    std::int64_t since_days = 0;
    base::Usize top_n;
    DESCRIBE_ARGS(AidokuPrefixArgs, since_days, top_n);
};
// The block as text, or null when there is nothing to list.
std::expected<std::optional<std::string>, std::string> aidoku_prefix(AidokuPrefixArgs args);

// The reason a path that is neither registered nor a candidate gets.
extern const std::string_view kUnregisteredFolderReason;

}  // namespace knowledge
