#include "knowledge/kiroku_sources.hpp"

#include <cstdlib>

#include "base/text.hpp"
#include "knowledge/folder_listing.hpp"

namespace knowledge {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBuiltInDrive = "Drive";
constexpr std::string_view kBuiltInWorkspace = "workspace";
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

void walk_markdown_files(const fs::path& folder, std::vector<fs::path>& files, int depth) {
    if (depth > kDeepestLevel) return;
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        const fs::path& p = entry.path();
        if (is_folder(p))
            walk_markdown_files(p, files, depth + 1);
        else if (p.extension() == ".md")
            files.push_back(p);
        return true;
    });
}

}  // namespace knowledge
