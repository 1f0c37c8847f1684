// The list of registered AI-history folders, "aidoku_folders.json" in the
// configuration folder: its reader, its fixed indented form and its
// replacement through a temporary file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/aidoku_folder.hpp"

namespace knowledge {

inline constexpr std::string_view kAidokuFolderFile = "aidoku_folders.json";

struct AidokuConfig {
    std::vector<AidokuFolder> folders;
    friend bool operator==(const AidokuConfig&, const AidokuConfig&) = default;
};

// One object with the required array `folders` of folder records; other
// keys skipped; a key given twice, a missing key, a wrong type or text after
// the object is the reader's error.
std::expected<AidokuConfig, std::string> parse_aidoku_config(std::string_view bytes);

// The file's text: indented by two spaces, keys path, engine, label, no line
// break at the end.
std::string aidoku_config_text(const std::vector<AidokuFolder>& folders);

// The registered folders; a missing, unreadable or malformed file is an
// empty list.
std::vector<AidokuFolder> load_aidoku_config(const std::filesystem::path& config_dir);

// Replaces the list whole. The text goes to a temporary file that is
// flushed and renamed over the old one, so an interrupted write leaves the
// old list. The system's own text on failure.
std::expected<void, std::string> save_aidoku_config(const std::filesystem::path& config_dir,
                                                    const std::vector<AidokuFolder>& folders);

}  // namespace knowledge
