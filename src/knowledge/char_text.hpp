// Texts counted in characters (Unicode scalar values, not bytes), and names
// from the file system as texts. Paths on Linux are bytes: a name that is not
// valid UTF-8 becomes text with U+FFFD in place of each ill-formed sequence,
// so nothing that reaches a JSON answer or the database is broken UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace knowledge {

// The character at text[i]; advances i past it. A byte that starts no
// well-formed sequence is one character, U+FFFD.
char32_t next_char(std::string_view text, std::size_t& i);

std::size_t char_count(std::string_view text);
// The byte offset of character n (the text's size when it has fewer).
std::size_t char_offset(std::string_view text, std::size_t n);
// The first n characters.
std::string_view first_chars(std::string_view text, std::size_t n);

// The bytes as text, each ill-formed sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
std::string path_text(const std::filesystem::path& path);
// The bytes when they are valid UTF-8, else none.
std::optional<std::string> valid_text(const std::filesystem::path& name);

}  // namespace knowledge
