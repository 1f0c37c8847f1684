// Names from the file system as texts. Paths on Linux are bytes: a name that
// is not valid UTF-8 becomes text with U+FFFD in place of each ill-formed
// sequence, so nothing that reaches a JSON answer or the database is broken
// UTF-8.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace knowledge {

std::string path_text(const std::filesystem::path& path);
// The bytes when they are valid UTF-8, else none.
std::optional<std::string> valid_text(const std::filesystem::path& name);

}  // namespace knowledge
