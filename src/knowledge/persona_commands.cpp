/*
 * Connects the page's commands to the persona file, export and import operations. A command's
 * arguments arrive as a record, the persona folder is resolved, the operation runs on it, and a
 * PersonaError becomes display text on the way out. Most commands supply just the middle step as a
 * lambda to one shared helper. Nothing is kept between calls: the folder is looked up anew for
 * each command that needs it.
 */
#include "knowledge/persona_commands.hpp"

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_export.hpp"
#include "knowledge/persona_files.hpp"
#include "knowledge/persona_import.hpp"
#include "shell/app_config.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

// Runs `op(persona folder)` once the folder is found.
template <class Op>
auto in_persona_dir(Op&& op) -> decltype(shown_to_page(op(fs::path()))) {
    // The folder's error is already text and is returned as it is; the operation's result still
    // carries a PersonaError and goes through shown_to_page. That call also sets the return type:
    // an op giving expected<T, PersonaError> makes the command give expected<T, std::string>.
    auto dir = resolve_persona_dir();
    if (!dir) return std::unexpected(dir.error());
    return shown_to_page(op(*dir));
}

}  // namespace

std::expected<fs::path, std::string> resolve_persona_dir() {
    auto config = shell::config_dir();
    if (!config) return std::unexpected("app_config_dir 解決失敗: " + config.error());
    return shown_to_page(persona_dir(*config));
}

std::expected<std::vector<PersonaFile>, std::string> persona_list() {
    return in_persona_dir([](const fs::path& dir) { return list_persona_files(dir); });
}

std::expected<std::vector<PersonaFile>, std::string> persona_list_archived() {
    return in_persona_dir([](const fs::path& dir) { return list_persona_files(dir / kPersonaArchiveFolder); });
}

std::expected<PersonaDoc, std::string> persona_read(PersonaNameArgs args) {
    return in_persona_dir([&](const fs::path& dir) { return read_persona_file(dir, args.name); });
}

std::expected<PersonaDoc, std::string> persona_write(PersonaWriteArgs args) {
    return in_persona_dir([&](const fs::path& dir) { return write_persona_file(dir, args.name, args.body); });
}

std::expected<PersonaDoc, std::string> persona_create_blank(PersonaNameArgs args) {
    return in_persona_dir(
        [&](const fs::path& dir) { return write_fresh_persona_file(dir, args.name, blank_persona_template(args.name)); });
}

std::expected<std::optional<std::string>, std::string> persona_latest_body() {
    auto dir = resolve_persona_dir();
    if (!dir) return std::unexpected(dir.error());
    // Handed on without shown_to_page: an unresolved folder is the error this command reports,
    // while having no readable persona is a null value and not a failure.
    return latest_persona_body(*dir);
}

std::expected<std::string, std::string> persona_archive(PersonaNameArgs args) {
    return in_persona_dir([&](const fs::path& dir) { return archive_persona_file(dir, args.name); });
}

std::expected<std::string, std::string> persona_unarchive(PersonaNameArgs args) {
    return in_persona_dir([&](const fs::path& dir) { return unarchive_persona_file(dir, args.name); });
}

std::expected<std::string, std::string> persona_delete(PersonaDeleteArgs args) {
    return in_persona_dir([&](const fs::path& dir) {
        // A missing `archived` counts as false, so the file is taken from the live folder unless
        // the page asks for the archive.
        const fs::path from = args.archived.value_or(false) ? dir / kPersonaArchiveFolder : dir;
        return delete_persona_file(from, args.name, desktop_trash_dir());
    });
}

std::expected<PersonaExportPreview, std::string> persona_export_preview(PersonaExportArgs args) {
    // The return type is spelled out because the two returns differ (an unexpected error and a
    // whole expected), which a lambda cannot deduce.
    return in_persona_dir([&](const fs::path& dir) -> std::expected<PersonaExportPreview, PersonaError> {
        auto doc = read_persona_file(dir, args.name);
        if (!doc) return std::unexpected(doc.error());
        return plan_persona_export(doc->name, doc->body, args.project_dir, args.target_rule_files);
    });
}

std::expected<PersonaExportResult, std::string> persona_export_to_claude(PersonaExportArgs args) {
    return in_persona_dir([&](const fs::path& dir) -> std::expected<PersonaExportResult, PersonaError> {
        auto doc = read_persona_file(dir, args.name);
        if (!doc) return std::unexpected(doc.error());
        return export_persona(doc->name, doc->body, args.project_dir, desktop_trash_dir(), args.target_rule_files);
    });
}

std::expected<PersonaImportResult, std::string> persona_import_from_dir(PersonaProjectArgs args) {
    return in_persona_dir([&](const fs::path& dir) { return import_persona_dir(args.project_dir, dir); });
}

// Needs no persona folder and has no error to report: a project path that is refused gives an
// empty list.
std::vector<std::string> persona_detect_rule_files(PersonaProjectArgs args) { return detect_rule_files(args.project_dir); }

}  // namespace knowledge
