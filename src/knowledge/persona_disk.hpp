// The file-system steps the persona files, their export and import share,
// each failing with the system's own text: whether something is there,
// modification times as local text, whole reads as UTF-8, whole writes
// through a temporary file, and moves that never replace what is there.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "knowledge/persona_error.hpp"

namespace knowledge {

// Something (a file, a folder, a link) is at `path`; a link is not followed.
bool persona_path_exists(const std::filesystem::path& path);

// A regular file is at `path`, links followed; false when it cannot be looked at.
bool persona_is_regular_file(const std::filesystem::path& path);

// The time point as local time (TZ applies), rendered with a strftime
// pattern, for example "%Y-%m-%d %H:%M:%S".
std::string format_to_string(std::chrono::system_clock::time_point at, std::string_view pattern);

// The current local time as "%Y%m%d-%H%M%S", for names that must not clash.
std::string persona_stamp();

struct PersonaStat {
    std::uint64_t size = 0;
    std::string updated_at;  // local "%Y-%m-%d %H:%M:%S"
};
// Links followed.
std::expected<PersonaStat, PersonaError> persona_stat(const std::filesystem::path& path);

// The whole file; Io when it cannot be read, is no regular file (links
// followed) or is not valid UTF-8.
std::expected<std::string, PersonaError> read_persona_text(const std::filesystem::path& path);

// Copies the regular file `from` byte for byte to a new file `to`, never
// replacing one that is there; the bytes copied, or Io.
std::expected<std::uint64_t, PersonaError> copy_persona_file(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

// Replaces `path` whole (temporary file, fsync, rename), keeping the mode of
// the file it replaces (0644 for a new one); Io on failure.
std::expected<void, PersonaError> write_persona_text(const std::filesystem::path& path, std::string_view text);

// Creates `dir` with its parents; Io on failure.
std::expected<void, PersonaError> make_persona_folders(const std::filesystem::path& dir);

// Moves `from` to `to`; Io (EEXIST) when something is already at `to`.
std::expected<void, PersonaError> move_without_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to);

// The errno's text, as the system writes it.
std::string system_text(int err);

}  // namespace knowledge
