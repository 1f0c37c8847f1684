// Where the records index finds its notes: four fixed folders under the
// home folder, two of whose names are settings, and the walk that finds the
// Markdown files in them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

// The cloud-drive folder directly under the home folder, and the personal
// folder inside it: TORVANEL_NOTES_DRIVE and TORVANEL_NOTES_WORKSPACE when
// set and not empty, else the built-in names.
std::string notes_drive_folder();
std::string notes_workspace_folder();

struct KirokuSourceFolder {
    std::string label;  // "memory", "session-log", "agent-memory", "obsidian"
    std::filesystem::path folder;
};

// The source folders that exist now as folders, in table order; none when
// HOME is unset or not valid UTF-8.
std::vector<KirokuSourceFolder> kiroku_source_folders();

// Appends the "*.md" files in the source folder and up to three folder
// levels below it, depth first in the platform's listing order. Links are
// followed, but a folder already walked (the same folder on the same
// device) is not walked again; each source folder is walked on its own.
void walk_markdown_files(const std::filesystem::path& source_folder, std::vector<std::filesystem::path>& files);

}  // namespace knowledge
