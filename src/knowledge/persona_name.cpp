/*
 * Turns a typed persona name into a file name that stays within its folder, and a file name back
 * into the bare name.
 */
#include "knowledge/persona_name.hpp"

#include "base/text.hpp"
#include "base/text_readers.hpp"

namespace knowledge {

std::expected<std::string, PersonaError> persona_file_name(std::string_view name) {
    std::string_view trimmed = base::trim_unicode(name);
    if (trimmed.empty()) return std::unexpected(PersonaError{PersonaError::Kind::InvalidName, "（空）"});
    // The length 3 is given because the set contains U+0000, at which a plain literal would be cut
    // short.
    const bool escapes = trimmed.starts_with('.') || trimmed.find("..") != std::string_view::npos ||
                         trimmed.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
    if (escapes) return std::unexpected(PersonaError{PersonaError::Kind::InvalidName, std::string(trimmed)});
    // Counted with a typed ".md", so that the rule reads the name as the user sees it.
    if (base::char_count(trimmed) > kPersonaNameMaxChars)
        return std::unexpected(PersonaError{PersonaError::Kind::InvalidName, "長すぎ：" + std::string(trimmed)});
    // "note" and "note.md" both give "note.md". A bare ".md" was already refused for its leading
    // dot, so the stem is not empty here.
    if (trimmed.ends_with(".md")) trimmed.remove_suffix(3);
    return std::string(trimmed) + ".md";
}

std::string persona_stem(std::string_view file_name) {
    if (file_name.ends_with(".md")) file_name.remove_suffix(3);
    return std::string(file_name);
}

}  // namespace knowledge
