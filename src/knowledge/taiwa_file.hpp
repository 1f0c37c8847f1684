// The dialogue's persona file: its layout, laid out by the question table
// (a chapter per `section`, a section per `subsection`, two field lines per
// question), and the write of one answer into one field line, every other
// line kept byte for byte.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/persona_error.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

// The mark of a field not answered yet.
inline constexpr std::string_view kTaiwaBlankMark = "（まだ答えていません）";

// The body of a new dialogue persona.
std::string taiwa_intro(std::string_view name);

// The answer on one line: its trimmed non-empty lines joined with " / ".
std::string taiwa_answer_text(std::string_view answer);

// Every piece between line feeds, empty ones and CRs kept.
std::vector<std::string> collect_persona_file_lines(std::string_view text);
// The trimmed non-empty lines.
std::vector<std::string> collect_taiwa_answer_parts(std::string_view text);

enum class TaiwaField { Main, Followup };

// Writes the answer into the field of question `no`. A name without a file
// starts from the dialogue layout; a file without the question's chapter
// (a persona made from the blank template) gets that chapter added at its
// end first, keeping everything it holds.
std::expected<PersonaDoc, PersonaError> write_taiwa_answer(const std::filesystem::path& dir, std::string_view name,
                                                           std::uint8_t no, TaiwaField field, std::string_view answer);

}  // namespace knowledge
