// Handing a persona to an AI tool's project folder: the plan (what would be
// created, appended or skipped), the export that plans afresh and acts,
// copying every file it changes into a backup folder in the trash first;
// and the detector of the project's rules files. Every write lies inside
// the project folder or the backup folder: links that lead out of the
// project are refused, and only the five rules files can be named.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

inline constexpr std::array<std::string_view, 5> kRuleFileNames{"CLAUDE.md", "AGENTS.md", "GEMINI.md", ".cursorrules",
                                                                 ".clinerules"};

bool is_rule_file_name(std::string_view name);

// A project folder's text that names no folder the owner chose: one holding
// U+0000 (the system would read a shorter name), or a relative path (a
// folder under the program's own working folder). The refusal; none for a
// usable text.
std::optional<PersonaError> project_folder_refusal(const std::filesystem::path& project);

// The rules files the folder holds as regular files, in the fixed order;
// none for a folder text that is refused.
std::vector<std::string> detect_rule_files(const std::filesystem::path& project);

// `targets` none or empty: every rules file found.
std::expected<PersonaExportPreview, PersonaError> plan_persona_export(
    std::string_view name, std::string_view body, const std::filesystem::path& project,
    const std::optional<std::vector<std::string>>& targets);

std::expected<PersonaExportResult, PersonaError> export_persona(std::string_view name, std::string_view body,
                                                                const std::filesystem::path& project,
                                                                const std::filesystem::path& trash_dir,
                                                                const std::optional<std::vector<std::string>>& targets);

// Copies `file` into `backup_dir` under its own name, or NAME.1, NAME.2, …
// when that is taken; the copy's path.
std::expected<std::filesystem::path, PersonaError> backup_copy(const std::filesystem::path& file,
                                                               const std::filesystem::path& backup_dir);

}  // namespace knowledge
