// One question of the dialogue, as the page receives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace knowledge {

// Carries a question's number, its texts, the headings and field names that place its answer in
// the persona file, and its flags, as a plain value compared member by member.
struct TaiwaQuestion {
    std::uint8_t no = 0;
    std::uint8_t kata = 0;
    std::string kata_label;
    std::string prompt;
    std::string why;
    std::string followup;
    std::string section;
    std::string subsection;
    std::string main_field;
    std::string fu_field;
    bool ai_generated = false;
    bool is_kata_start = false;
    bool is_kata_end = false;
    friend bool operator==(const TaiwaQuestion&, const TaiwaQuestion&) = default;

    // The members are listed by hand: a new one must be added here too, while the defaulted
    // comparison picks it up by itself.
    DESCRIBE_RECORD(TaiwaQuestion, no, kata, kata_label, prompt, why, followup, section, subsection, main_field,
                    fu_field, ai_generated, is_kata_start, is_kata_end);
};

}  // namespace knowledge
