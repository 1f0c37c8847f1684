// The persona files: Markdown files in the folder "persona" of the
// configuration folder, an archive folder inside it, and a trash folder on
// the desktop. Nothing is ever deleted: discarding is a move into the trash,
// and a clash of names is settled by a name stamped with the local time.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

inline constexpr std::string_view kPersonaFolder = "persona";
inline constexpr std::string_view kPersonaArchiveFolder = "アーカイブ";

// `config_dir`/persona, created with its parents when nothing is there.
std::expected<std::filesystem::path, PersonaError> persona_dir(const std::filesystem::path& config_dir);

// $HOME/Desktop/AI作業ゴミ箱, /tmp in place of a missing, empty or non-UTF-8 HOME.
std::filesystem::path desktop_trash_dir();

// "*.md" regular files (links followed), newest first; a missing folder is empty.
std::expected<std::vector<PersonaFile>, PersonaError> list_persona_files(const std::filesystem::path& dir);

// The newest file's whole text; none when there is none or it cannot be read.
std::optional<std::string> latest_persona_body(const std::filesystem::path& dir);

std::expected<PersonaDoc, PersonaError> read_persona_file(const std::filesystem::path& dir, std::string_view name);

// Replaces the file whole, through a temporary file.
std::expected<PersonaDoc, PersonaError> write_persona_file(const std::filesystem::path& dir, std::string_view name,
                                                           std::string_view body);

// Each answers the file's new path as text.
std::expected<std::string, PersonaError> archive_persona_file(const std::filesystem::path& dir,
                                                              std::string_view name);
std::expected<std::string, PersonaError> unarchive_persona_file(const std::filesystem::path& dir,
                                                                std::string_view name);
std::expected<std::string, PersonaError> delete_persona_file(const std::filesystem::path& dir, std::string_view name,
                                                             const std::filesystem::path& trash_dir);

// Writes `body` as a new file of the name; a file already there is first
// moved into the archive, so that nothing of the old persona is lost.
std::expected<PersonaDoc, PersonaError> write_fresh_persona_file(const std::filesystem::path& dir,
                                                                 std::string_view name, std::string_view body);

// The body of a persona made from nothing: the five sections with their
// items, each marked "（まだ決めていません）".
std::string blank_persona_template(std::string_view name);

}  // namespace knowledge
