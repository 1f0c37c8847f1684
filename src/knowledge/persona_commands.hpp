// The page's commands for the persona files, their export and import.
// Each finds the persona folder first; every failure is the display text of
// its PersonaError.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

// The persona folder of the configuration folder, created when missing;
// "app_config_dir 解決失敗: …" when there is no configuration folder.
std::expected<std::filesystem::path, std::string> resolve_persona_dir();

struct PersonaNameArgs {
    std::string name;
    DESCRIBE_ARGS(PersonaNameArgs, name);
};

struct PersonaWriteArgs {
    std::string name;
    std::string body;
    DESCRIBE_ARGS(PersonaWriteArgs, name, body);
};

struct PersonaDeleteArgs {
    std::string name;
    std::optional<bool> archived;  // true: from the archive folder
    DESCRIBE_ARGS(PersonaDeleteArgs, name, archived);
};

std::expected<std::vector<PersonaFile>, std::string> persona_list();
std::expected<std::vector<PersonaFile>, std::string> persona_list_archived();
std::expected<PersonaDoc, std::string> persona_read(PersonaNameArgs args);
std::expected<PersonaDoc, std::string> persona_write(PersonaWriteArgs args);
// The blank template under the name; an existing file goes to the archive first.
std::expected<PersonaDoc, std::string> persona_create_blank(PersonaNameArgs args);
// The newest persona's body for the advisor; null when none can be read.
std::expected<std::optional<std::string>, std::string> persona_latest_body();
std::expected<std::string, std::string> persona_archive(PersonaNameArgs args);
std::expected<std::string, std::string> persona_unarchive(PersonaNameArgs args);
std::expected<std::string, std::string> persona_delete(PersonaDeleteArgs args);

struct PersonaExportArgs {
    std::string name;
    std::string project_dir;
    std::optional<std::vector<std::string>> target_rule_files;  // none: every rules file found
    DESCRIBE_ARGS(PersonaExportArgs, name, project_dir, target_rule_files);
};

struct PersonaProjectArgs {
    std::string project_dir;
    DESCRIBE_ARGS(PersonaProjectArgs, project_dir);
};

std::expected<PersonaExportPreview, std::string> persona_export_preview(PersonaExportArgs args);
std::expected<PersonaExportResult, std::string> persona_export_to_claude(PersonaExportArgs args);
std::expected<PersonaImportResult, std::string> persona_import_from_dir(PersonaProjectArgs args);
std::vector<std::string> persona_detect_rule_files(PersonaProjectArgs args);

}  // namespace knowledge
