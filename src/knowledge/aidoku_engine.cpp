/*
 * Tells which assistant a history folder belongs to by testing for known subfolders and files, and
 * builds folder records for the candidates found under the home folder. Each candidate passes
 * through the same detection as any other folder, so its engine comes from its layout and not from
 * its label. The order of the tests decides the answer where layouts overlap.
 */
#include "knowledge/aidoku_engine.hpp"

#include <cstdlib>

#include "knowledge/aidoku_lists.hpp"
#include "knowledge/folder_listing.hpp"
#include "base/text.hpp"
#include "knowledge/path_text.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

// A ".jsonl" file in `folder` or up to `levels_below` folder levels under it.
bool holds_jsonl(const fs::path& folder, int levels_below) {
    bool found = false;
    // `found` is overwritten for each entry, which works only because the listing stops at the
    // first true. Folders are entered while levels remain, so the depth is bounded.
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        const fs::path& p = entry.path();
        if (is_folder(p))
            found = levels_below > 0 && holds_jsonl(p, levels_below - 1);
        else
            found = p.extension() == ".jsonl" && is_file(p);
        return !found;
    });
    return found;
}

// Cursor keeps "agent-transcripts" in each project folder; only the first
// listed entry is looked at.
bool first_project_has_transcripts(const fs::path& projects) {
    bool found = false;
    for_each_entry(projects, [&](const fs::directory_entry& entry) {
        found = is_folder(entry.path() / "agent-transcripts");
        return false;
    });
    return found;
}

}  // namespace

std::string detect_aidoku_engine(const fs::path& folder) {
    const fs::path projects = folder / "projects";
    const bool has_projects = is_folder(projects);
    if (has_projects) {
        // Two levels reach projects/P/a.jsonl and projects/P/Q/a.jsonl but not Cursor's
        // projects/P/agent-transcripts/ID/ID.jsonl, which lies a level deeper. A larger number
        // would take Cursor folders for Claude Code.
        if (holds_jsonl(projects, 2)) return "claude_code";
        if (first_project_has_transcripts(projects)) return "cursor";
    }
    if (is_folder(folder / "sessions")) return "codex";
    // A bare "projects" folder counts as Cursor only after "sessions" has been ruled out; the
    // other order would hide a Codex folder that has both.
    if (has_projects) return "cursor";
    if (is_folder(folder / "history")) return "gemini";
    // Only its presence: the credentials inside are never opened.
    if (is_file(folder / "oauth_creds.json")) return "gemini";
    return "unknown";
}

std::optional<AidokuFolder> candidate_to_aidoku_folder(const fs::path& home, std::string_view subfolder,
                                                       std::string_view label) {
    fs::path p = home / subfolder;
    if (!is_folder(p)) return std::nullopt;
    return AidokuFolder{path_text(p), detect_aidoku_engine(p), std::string(label)};
}

fs::path aidoku_home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || !base::is_valid_utf8(home)) return {};
    return home;
}

std::vector<AidokuFolder> aidoku_candidates_in(const fs::path& home) {
    return collect_aidoku_candidates(kAidokuCandidates, home, [](const AidokuCandidate& c, const fs::path& h) {
        return candidate_to_aidoku_folder(h, c.subfolder, c.label);
    });
}

}  // namespace knowledge
