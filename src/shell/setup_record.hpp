// The first-run setup record and its JSON form (stored in `axis.content`
// and answered by setup_get and setup_set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tuple>

#include "base/record_fields.hpp"

namespace shell {

struct Setup {
    bool done = false;
    std::optional<double> headcount;
    std::optional<std::int64_t> target_atmark;
    std::optional<std::string> target_by;
    std::optional<std::string> since;
    std::optional<std::string> katachi;
    std::optional<std::int64_t> yakuin_hoshu_monthly;
    std::optional<std::string> decided_at;
    friend bool operator==(const Setup&, const Setup&) = default;

    // All eight keys in this order; `headcount` is written as a number with
    // a fraction part (2.0).
    DESCRIBE_RECORD(Setup, done, headcount, target_atmark, target_by, since, katachi, yakuin_hoshu_monthly, decided_at);
};

std::string serialize_setup(const Setup& setup);
// Only `done` is required; a key given twice or a wrong type fails.
base::Read<Setup> deserialize_setup(std::string_view text);

}  // namespace shell
