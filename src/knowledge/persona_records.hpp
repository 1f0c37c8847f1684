// The records of the persona files, their import and export, as the page
// receives them. Each has a `to_json` found by argument lookup, so that lists
// of them are written too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"

namespace knowledge {

// One listed file.
struct PersonaFile {
    std::string name;  // the file name without its final ".md"
    std::uint64_t size = 0;
    std::string updated_at;  // local "%Y-%m-%d %H:%M:%S"
    std::string path;
    DESCRIBE_RECORD(PersonaFile, name, size, updated_at, path);
};
inline base::Json to_json(const PersonaFile& r) { return base::fields_to_json(r); }

// One file read or written, with its whole text.
struct PersonaDoc {
    std::string name;
    std::string body;
    std::string updated_at;
    std::string path;
    DESCRIBE_RECORD(PersonaDoc, name, body, updated_at, path);
};
inline base::Json to_json(const PersonaDoc& r) { return base::fields_to_json(r); }

struct PersonaImported {
    std::string name;
    std::string source_path;
    std::string dest_path;
    std::uint64_t bytes = 0;
    DESCRIBE_RECORD(PersonaImported, name, source_path, dest_path, bytes);
};
inline base::Json to_json(const PersonaImported& r) { return base::fields_to_json(r); }

struct PersonaSkipped {
    std::string source_path;
    std::string reason;
    DESCRIBE_RECORD(PersonaSkipped, source_path, reason);
};
inline base::Json to_json(const PersonaSkipped& r) { return base::fields_to_json(r); }

struct PersonaImportResult {
    std::vector<PersonaImported> imported;
    std::vector<PersonaSkipped> skipped;
    std::string scanned_dir;
    DESCRIBE_RECORD(PersonaImportResult, imported, skipped, scanned_dir);
};
inline base::Json to_json(const PersonaImportResult& r) { return base::fields_to_json(r); }

// One step of an export: "create", "append" or "skip".
struct PersonaExportAction {
    std::string kind;
    std::string path;
    std::string description;
    std::optional<std::string> content_preview;  // what the step writes; none for folders and skips
    DESCRIBE_RECORD(PersonaExportAction, kind, path, description, content_preview);
};
inline base::Json to_json(const PersonaExportAction& r) { return base::fields_to_json(r); }

struct PersonaExportPreview {
    std::string source_persona;
    std::string target_dir;
    std::vector<PersonaExportAction> actions;
    std::optional<std::string> backup_dir;
    std::vector<std::string> warnings;
    DESCRIBE_RECORD(PersonaExportPreview, source_persona, target_dir, actions, backup_dir, warnings);
};
inline base::Json to_json(const PersonaExportPreview& r) { return base::fields_to_json(r); }

struct PersonaExportResult {
    std::string source_persona;
    std::string target_dir;
    std::vector<PersonaExportAction> performed_actions;
    std::optional<std::string> backup_dir;
    DESCRIBE_RECORD(PersonaExportResult, source_persona, target_dir, performed_actions, backup_dir);
};
inline base::Json to_json(const PersonaExportResult& r) { return base::fields_to_json(r); }

}  // namespace knowledge
