// Which AI assistant a history folder belongs to, told from its layout
// alone (nothing is opened), and the well-known folders under the home
// folder offered as ready-made candidates.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/aidoku_folder.hpp"

namespace knowledge {

// "claude_code", "cursor", "codex", "gemini" or "unknown".
std::string detect_aidoku_engine(const std::filesystem::path& folder);

struct AidokuCandidate {
    std::string_view subfolder;  // under the home folder
    std::string_view label;
};
inline constexpr std::array<AidokuCandidate, 4> kAidokuCandidates{{
    {".claude", "Claude Code"},
    {".codex", "Codex CLI"},
    {".cursor", "Cursor"},
    {".gemini", "Gemini / Antigravity"},
}};

// The candidate as a folder record, or none when it is not an existing folder.
std::optional<AidokuFolder> candidate_to_aidoku_folder(const std::filesystem::path& home, std::string_view subfolder,
                                                       std::string_view label);

// The home folder named by HOME; the empty path (the current folder) when
// it is unset or not valid UTF-8.
std::filesystem::path aidoku_home_folder();

// The candidates that exist under `home`, in table order.
std::vector<AidokuFolder> aidoku_candidates_in(const std::filesystem::path& home);

}  // namespace knowledge
