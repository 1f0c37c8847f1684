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

    DESCRIBE_RECORD(DecisionInput, what, deadline);
};

}  // namespace advisor
