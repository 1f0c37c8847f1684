// The persona dialogue's fixed tables: the 33 questions (TAIWA_33) with their
// block titles, one way-out prompt per block, and the five sections of the
// blank persona template; with the commands that hand them to the page.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "knowledge/taiwa_question.hpp"
#include "base/json.hpp"

namespace knowledge {

// One question. `section` and `subsection` are the chapter ("## ") and the
// section ("### ") of the dialogue persona file that hold its two fields;
// `subsection` is empty for the last question.
struct TaiwaQuestionRow {
    std::uint8_t no;    // 1 to 33, its position in the table plus one
    std::uint8_t kata;  // block 1 to 7; a block's rows are contiguous
    std::string_view prompt;
    std::string_view why;
    std::string_view followup;
    std::string_view section;
    std::string_view subsection;
    std::string_view main_field;
    std::string_view fu_field;
    bool ai_generated;
};

struct PersonaSectionRow {
    std::string_view title;
    std::span<const std::string_view> items;
};

std::span<const TaiwaQuestionRow> taiwa_question_table();
// Block titles; entry k - 1 belongs to block k.
std::span<const std::string_view> kata_label_table();
// The title of block `kata`; empty outside 1 to 7.
std::string_view kata_label(std::uint8_t kata);
// Way-out prompts; entry k - 1 belongs to block k.
std::span<const std::string_view> nige_michi_table();
std::span<const PersonaSectionRow> persona_section_table();

// The 33 questions with their block titles and block boundaries, in order.
std::vector<TaiwaQuestion> build_taiwa_questions();

// Array of `TaiwaQuestion` records.
base::Json taiwa_questions();
// Array of the seven way-out texts.
base::Json taiwa_nige_michi();
// Array of [title, [item, ...]] pairs.
base::Json persona_sections();

}  // namespace knowledge
