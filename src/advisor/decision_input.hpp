// One decision as the page sends it when a consultation is closed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace advisor {

struct DecisionInput {
    std::string what;
    std::optional<std::string> deadline;
    friend bool operator==(const DecisionInput&, const DecisionInput&) = default;

    static constexpr std::string_view record_name = "DecisionInput";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(DecisionInput, what), RECORD_FIELD(DecisionInput, deadline)};
    }
};

}  // namespace advisor
