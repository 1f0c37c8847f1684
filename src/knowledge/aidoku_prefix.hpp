// The block of recent consultation titles that the advisor puts ahead of a
// question: tool, last change (JST) and title of the newest consultations
// of the registered folders, within a window of days. Titles and times
// only; no conversation and no totals of time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/aidoku_session.hpp"

namespace knowledge {

// The block, or none when no consultation passes. sinceDays above 0 keeps
// the consultations last changed on the JST date that many days before
// today (base::now()) or later; 0 or less keeps every one.
std::optional<std::string> aidoku_recent_titles_prompt(const std::vector<AidokuFolderScan>& scans,
                                                       std::int64_t since_days, std::uint64_t top_n);

// The registered folders (each scanned for its 20 newest) through the block.
std::optional<std::string> format_aidoku_prefix(const std::filesystem::path& config_dir, std::int64_t since_days,
                                                std::uint64_t top_n);

// "Claude Code", "Codex CLI", "Cursor", "Gemini" or "その他".
std::string_view aidoku_tool_label(std::string_view engine);

}  // namespace knowledge
