// The rule that turns a persona's name, as the user typed it, into its file
// name: trimmed, not empty, no way out of the folder, at most 64 characters.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "knowledge/persona_error.hpp"

namespace knowledge {

inline constexpr std::size_t kPersonaNameMaxChars = 64;

// "NAME.md" (a trailing ".md" typed by the user is not doubled), or
// InvalidName carrying "（空）", the trimmed name, or "長すぎ：" and it.
std::expected<std::string, PersonaError> persona_file_name(std::string_view name);

// The file name without its final ".md".
std::string persona_stem(std::string_view file_name);

}  // namespace knowledge
