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
    static constexpr std::string_view record_name = "AidokuFoldersSetArgs";
    static constexpr auto fields() { return std::tuple{ARG_FIELD(AidokuFoldersSetArgs, folders)}; }
};
// Replaces the stored list whole, as given.
std::expected<void, std::string> aidoku_folders_set(AidokuFoldersSetArgs args);

struct AidokuScanArgs {
    std::string path;
    base::Usize limit;
    static constexpr std::string_view record_name = "AidokuScanArgs";
    static constexpr auto fields() { return std::tuple{ARG_FIELD(AidokuScanArgs, path), ARG_FIELD(AidokuScanArgs, limit)}; }
};
// Reads only a registered folder or a detected candidate; any other path is
// answered as not readable, without looking at it.
AidokuFolderScan aidoku_scan(AidokuScanArgs args);

struct AidokuScanAllArgs {
    base::Usize limit_per_folder;
    static constexpr std::string_view record_name = "AidokuScanAllArgs";
    static constexpr auto fields() { return std::tuple{ARG_FIELD(AidokuScanAllArgs, limit_per_folder)}; }
};
std::expected<std::vector<AidokuFolderScan>, std::string> aidoku_scan_all(AidokuScanAllArgs args);

struct AidokuPrefixArgs {
    std::int64_t since_days = 0;
    base::Usize top_n;
    static constexpr std::string_view record_name = "AidokuPrefixArgs";
    static constexpr auto fields() {
        return std::tuple{ARG_FIELD(AidokuPrefixArgs, since_days), ARG_FIELD(AidokuPrefixArgs, top_n)};
    }
};
// The block as text, or null when there is nothing to list.
std::expected<std::optional<std::string>, std::string> aidoku_prefix(AidokuPrefixArgs args);

// The reason a path that is neither registered nor a candidate gets.
extern const std::string_view kUnregisteredFolderReason;

}  // namespace knowledge
