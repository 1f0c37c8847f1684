// The readers of the three assistants whose history can be read: Claude
// Code (JSON lines under "projects"), Codex CLI (JSON lines under
// "sessions/YYYY/MM/DD") and Cursor (agent transcripts under "projects").
// Each reads only the head of each file and keeps titles and times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/aidoku_session.hpp"

namespace knowledge {

AidokuFolderScan read_claude_code_sessions(const std::filesystem::path& folder, std::uint64_t limit);
AidokuFolderScan read_codex_sessions(const std::filesystem::path& folder, std::uint64_t limit);
AidokuFolderScan read_cursor_transcripts(const std::filesystem::path& folder, std::uint64_t limit);

// One Cursor transcript, or none when the file cannot be opened or read.
std::optional<AidokuSession> read_cursor_transcript(const std::filesystem::path& file, std::string project_hint,
                                                    std::string transcript_id);

// The last folder name of the project path that Claude Code wrote as the
// folder's name (separators as hyphens), recovered by walking the file
// system from "/"; without a match, the part after the last hyphen.
std::string project_hint_from_dir(std::string_view project_dir_name);

}  // namespace knowledge
