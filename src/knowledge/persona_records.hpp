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
    static constexpr std::string_view record_name = "PersonaFile";
    static constexpr auto fields() {
        using R = PersonaFile;
        return std::tuple{RECORD_FIELD(R, name), RECORD_FIELD(R, size), RECORD_FIELD(R, updated_at),
                          RECORD_FIELD(R, path)};
    }
};
inline base::Json to_json(const PersonaFile& r) { return base::fields_to_json(r); }

// One file read or written, with its whole text.
struct PersonaDoc {
    std::string name;
    std::string body;
    std::string updated_at;
    std::string path;
    static constexpr std::string_view record_name = "PersonaDoc";
    static constexpr auto fields() {
        using R = PersonaDoc;
        return std::tuple{RECORD_FIELD(R, name), RECORD_FIELD(R, body), RECORD_FIELD(R, updated_at),
                          RECORD_FIELD(R, path)};
    }
};
inline base::Json to_json(const PersonaDoc& r) { return base::fields_to_json(r); }

struct PersonaImported {
    std::string name;
    std::string source_path;
    std::string dest_path;
    std::uint64_t bytes = 0;
    static constexpr std::string_view record_name = "PersonaImported";
    static constexpr auto fields() {
        using R = PersonaImported;
        return std::tuple{RECORD_FIELD(R, name), RECORD_FIELD(R, source_path), RECORD_FIELD(R, dest_path),
                          RECORD_FIELD(R, bytes)};
    }
};
inline base::Json to_json(const PersonaImported& r) { return base::fields_to_json(r); }

struct PersonaSkipped {
    std::string source_path;
    std::string reason;
    static constexpr std::string_view record_name = "PersonaSkipped";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(PersonaSkipped, source_path), RECORD_FIELD(PersonaSkipped, reason)};
    }
};
inline base::Json to_json(const PersonaSkipped& r) { return base::fields_to_json(r); }

struct PersonaImportResult {
    std::vector<PersonaImported> imported;
    std::vector<PersonaSkipped> skipped;
    std::string scanned_dir;
    static constexpr std::string_view record_name = "PersonaImportResult";
    static constexpr auto fields() {
        using R = PersonaImportResult;
        return std::tuple{RECORD_FIELD(R, imported), RECORD_FIELD(R, skipped), RECORD_FIELD(R, scanned_dir)};
    }
};
inline base::Json to_json(const PersonaImportResult& r) { return base::fields_to_json(r); }

// One step of an export: "create", "append" or "skip".
struct PersonaExportAction {
    std::string kind;
    std::string path;
    std::string description;
    std::optional<std::string> content_preview;  // what the step writes; none for folders and skips
    static constexpr std::string_view record_name = "PersonaExportAction";
    static constexpr auto fields() {
        using R = PersonaExportAction;
        return std::tuple{RECORD_FIELD(R, kind), RECORD_FIELD(R, path), RECORD_FIELD(R, description),
                          RECORD_FIELD(R, content_preview)};
    }
};
inline base::Json to_json(const PersonaExportAction& r) { return base::fields_to_json(r); }

struct PersonaExportPreview {
    std::string source_persona;
    std::string target_dir;
    std::vector<PersonaExportAction> actions;
    std::optional<std::string> backup_dir;
    std::vector<std::string> warnings;
    static constexpr std::string_view record_name = "PersonaExportPreview";
    static constexpr auto fields() {
        using R = PersonaExportPreview;
        return std::tuple{RECORD_FIELD(R, source_persona), RECORD_FIELD(R, target_dir), RECORD_FIELD(R, actions),
                          RECORD_FIELD(R, backup_dir), RECORD_FIELD(R, warnings)};
    }
};
inline base::Json to_json(const PersonaExportPreview& r) { return base::fields_to_json(r); }

struct PersonaExportResult {
    std::string source_persona;
    std::string target_dir;
    std::vector<PersonaExportAction> performed_actions;
    std::optional<std::string> backup_dir;
    static constexpr std::string_view record_name = "PersonaExportResult";
    static constexpr auto fields() {
        using R = PersonaExportResult;
        return std::tuple{RECORD_FIELD(R, source_persona), RECORD_FIELD(R, target_dir),
                          RECORD_FIELD(R, performed_actions), RECORD_FIELD(R, backup_dir)};
    }
};
inline base::Json to_json(const PersonaExportResult& r) { return base::fields_to_json(r); }

}  // namespace knowledge
