/*
 * Locates the note folders under HOME and gathers the Markdown files below one of them. The folder
 * names are read from the environment on each call, so a changed setting counts from the next call
 * on. The walk recurses with one shared set of folder identities (device and inode), which is what
 * ends a loop of links. Files are appended to the caller's vector, so several sources can be
 * collected in one list.
 */
#include "knowledge/kiroku_sources.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "knowledge/folder_listing.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltInDrive = "Drive";
constexpr std::string_view kBuiltInWorkspace = "workspace";
// Depth is 0 at the source folder, so 3 admits that folder and three levels below it; a call at
// depth 4 returns at once.
constexpr int kDeepestLevel = 3;

std::string setting(const char* variable, std::string_view built_in) {
    const char* value = std::getenv(variable);
    return value && *value ? std::string(value) : std::string(built_in);
}

}  // namespace

std::string notes_drive_folder() { return setting("TORVANEL_NOTES_DRIVE", kBuiltInDrive); }
std::string notes_workspace_folder() { return setting("TORVANEL_NOTES_WORKSPACE", kBuiltInWorkspace); }

std::vector<KirokuSourceFolder> kiroku_source_folders() {
    const char* home_env = std::getenv("HOME");
    if (home_env == nullptr || !base::is_valid_utf8(home_env)) return {};
    const fs::path drive = fs::path(home_env) / notes_drive_folder();
    const fs::path claude = drive / notes_workspace_folder() / ".claude";
    const KirokuSourceFolder table[] = {
        {"memory", claude / "memory"},
        {"session-log", claude / "session-log"},
        {"agent-memory", claude / "agent-memory"},
        {"obsidian", drive / "obsidian-vault" / "History"},
    };
    std::vector<KirokuSourceFolder> found;
    for (const auto& source : table)
        if (is_folder(source.folder)) found.push_back(source);
    return found;
}

namespace {

// A folder as the file system knows it, whatever path or link leads there.
using FolderId = std::pair<dev_t, ino_t>;

// The folder's identity when the path is a folder (links followed).
std::optional<FolderId> folder_id(const fs::path& p) {
    struct stat info {};
    if (::stat(p.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    return FolderId{info.st_dev, info.st_ino};
}

void walk(const fs::path& folder, std::vector<fs::path>& files, int depth, std::set<FolderId>& walked) {
    if (depth > kDeepestLevel) return;
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        const fs::path& p = entry.path();
        // The folder test comes before the extension test, so a folder named "x.md" is entered and
        // not listed as a note.
        if (auto id = folder_id(p)) {
            // A link back up, or a second link to one folder, would read
            // the same notes again.
            if (walked.insert(*id).second) walk(p, files, depth + 1, walked);
        } else if (p.extension() == ".md") {
            files.push_back(p);
        }
        return true;
    });
}

}  // namespace

void walk_markdown_files(const fs::path& source_folder, std::vector<fs::path>& files) {
    std::set<FolderId> walked;
    // The source folder's own identity goes in first, so a link further down that leads back to it
    // is not followed again.
    if (auto id = folder_id(source_folder)) walked.insert(*id);
    walk(source_folder, files, 0, walked);
}

}  // namespace knowledge
