// How one note becomes rows of the records index: its title, its date, the
// label of its source folder, and the chunks its text is cut into.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge {

// The first date in the text: "20YY-MM-DD" as it stands (month and day not
// checked), or eight digits "20YYMMDD" with a real month and day, written
// "YYYY-MM-DD".
std::optional<std::string> kiroku_doc_date(std::string_view text);

// A "description:" or "title:" line among the first 20, else a "# "
// heading among the first 60, else the file name without its extension,
// else "(名前なし)".
std::string kiroku_title(std::string_view text, const std::filesystem::path& file);

// A "date:" line among the first 20, else the file name, else the first
// 4,000 characters, in numbers or as "2024年5月3日".
std::optional<std::string> kiroku_document_date(std::string_view text, const std::filesystem::path& file);

// The folder's label, with "（退避済み）" when the file lies in an "_archive" folder.
std::string kiroku_source_label(std::string_view label, std::string_view path_text);

// Up to 8,192 bytes: the text as read. Longer: cut at line feeds, before a
// heading once a chunk holds 4,096 bytes and after a line once it holds
// 16,384; each line ends with a line feed and carriage returns before line
// feeds are dropped.
std::vector<std::string> kiroku_chunks(std::string_view text);

}  // namespace knowledge
