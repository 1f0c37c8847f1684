// The first-run setup record and its JSON form (stored in `axis.content`
// and answered by setup_get and setup_set).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/value_read.hpp"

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
};

// All eight keys in order; `headcount` always with a fraction part (2.0).
base::Json to_json(const Setup& setup);
std::string serialize_setup(const Setup& setup);
// Only `done` is required; a key given twice or a wrong type fails.
base::Read<Setup> deserialize_setup(std::string_view text);

}  // namespace shell
