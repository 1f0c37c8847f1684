// The page's commands that write the dialogue's persona file.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"
#include "knowledge/persona_commands.hpp"
#include "knowledge/persona_records.hpp"

namespace knowledge {

// A new dialogue file under the name; an existing file goes to the archive first.
std::expected<PersonaDoc, std::string> taiwa_create_blank(PersonaNameArgs args);

struct TaiwaWriteAnswerArgs {
    std::string name;
    std::uint8_t q_no = 0;
    std::string kind;  // "main", "followup" or "fu"
    std::string answer;
    DESCRIBE_ARGS(TaiwaWriteAnswerArgs, name, q_no, kind, answer);
};
std::expected<PersonaDoc, std::string> taiwa_write_answer(TaiwaWriteAnswerArgs args);

}  // namespace knowledge
