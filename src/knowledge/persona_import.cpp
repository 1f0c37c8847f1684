/*
 * Copies Markdown files from a project folder into the persona folder and reports which were taken
 * and which were left. All candidates are gathered first, then handled one by one: a failed
 * listing ends the call before anything is copied, while trouble with a single file only affects
 * that file. The gathering order decides which of two files with the same stem is taken.
 */
#include "knowledge/persona_import.hpp"

#include <system_error>
#include <vector>

#include "knowledge/path_text.hpp"
#include "knowledge/persona_disk.hpp"
#include "knowledge/persona_export.hpp"
#include "knowledge/persona_name.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

// The folder's regular "*.md" files in listing order, rules files left out
// when asked.
std::expected<void, PersonaError> add_markdown_files(const fs::path& folder, bool skip_rule_files,
                                                     std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        const fs::path& p = listing->path();
        // extension() is empty for a file named just ".md", so such a file is passed over.
        if (p.extension() != ".md" || !persona_is_regular_file(p)) continue;
        if (skip_rule_files && is_rule_file_name(p.filename().string())) continue;
        out.push_back(p);
    }
    if (ec) return std::unexpected(persona_io_error(ec.message()));
    return {};
}

}  // namespace

std::expected<PersonaImportResult, PersonaError> import_persona_dir(const fs::path& project, const fs::path& persona_dir) {
    // The refusal and the existence test come before the persona folder is made, so a bad project
    // path creates nothing.
    if (auto refused = project_folder_refusal(project)) return std::unexpected(std::move(*refused));
    if (!persona_path_exists(project)) return std::unexpected(PersonaError{PersonaError::Kind::NotFound, path_text(project)});
    if (!persona_path_exists(persona_dir))
        if (auto made = make_persona_folders(persona_dir); !made) return std::unexpected(made.error());

    std::vector<fs::path> candidates;
    std::error_code ec;
    // The context folder is optional: when it is missing or cannot be examined, ec is set aside
    // and the scan goes on.
    if (fs::is_directory(project / "context", ec))
        if (auto listed = add_markdown_files(project / "context", false, candidates); !listed)
            return std::unexpected(listed.error());
    // Rules files are left out here because the next loop adds them; listed twice, the second
    // "AGENTS.md" would be reported as a clash with its own copy.
    if (auto listed = add_markdown_files(project, true, candidates); !listed) return std::unexpected(listed.error());
    for (auto rule : kRuleFileNames)
        if (persona_is_regular_file(project / rule)) candidates.push_back(project / rule);

    PersonaImportResult result;
    result.scanned_dir = path_text(project);
    for (const fs::path& source : candidates) {
        auto stem = valid_text(source.stem());
        if (!stem) continue;
        auto file_name = persona_file_name(*stem);
        if (!file_name) {
            result.skipped.push_back({path_text(source), persona_error_text(file_name.error())});
            continue;
        }
        const fs::path dest = persona_dir / *file_name;
        const std::string name = persona_stem(*file_name);
        // Probed just before each copy, so files copied earlier in this run count too: after
        // context/a.md is taken, the project's own a.md is skipped.
        if (persona_path_exists(dest)) {
            result.skipped.push_back({path_text(source), "同名のペルソナが既にあります：" + name});
            continue;
        }
        auto bytes = copy_persona_file(source, dest);
        if (!bytes) {
            result.skipped.push_back({path_text(source), "コピーに失敗：" + bytes.error().detail});
            continue;
        }
        result.imported.push_back({name, path_text(source), path_text(dest), *bytes});
    }
    return result;
}

}  // namespace knowledge
