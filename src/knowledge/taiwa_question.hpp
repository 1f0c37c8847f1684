// One question of the dialogue, as the page receives it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace knowledge {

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

    static constexpr std::string_view record_name = "TaiwaQuestion";
    static constexpr auto fields() {
        using Q = TaiwaQuestion;
        return std::tuple{RECORD_FIELD(Q, no),         RECORD_FIELD(Q, kata),          RECORD_FIELD(Q, kata_label),
                          RECORD_FIELD(Q, prompt),     RECORD_FIELD(Q, why),           RECORD_FIELD(Q, followup),
                          RECORD_FIELD(Q, section),    RECORD_FIELD(Q, subsection),    RECORD_FIELD(Q, main_field),
                          RECORD_FIELD(Q, fu_field),   RECORD_FIELD(Q, ai_generated),  RECORD_FIELD(Q, is_kata_start),
                          RECORD_FIELD(Q, is_kata_end)};
    }
};

}  // namespace knowledge
