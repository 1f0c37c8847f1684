// The first-run setup record as the page reads and stores it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "store/app_state.hpp"
#include "base/record_fields.hpp"
#include "shell/setup_record.hpp"

namespace shell {

std::expected<shell::Setup, std::string> setup_get(const store::AppState& state);

// Every key may be left out; the checks are setup_set's own.
struct SetupSetArgs {
    std::optional<double> headcount;
    std::optional<std::int64_t> target_atmark;
    std::optional<std::string> target_by;
    std::optional<std::string> since;
    std::optional<std::string> katachi;
    std::optional<std::int64_t> yakuin_hoshu_monthly;

    DESCRIBE_ARGS(SetupSetArgs, headcount, target_atmark, target_by, since, katachi, yakuin_hoshu_monthly);
};

std::expected<shell::Setup, std::string> setup_set(const store::AppState& state, SetupSetArgs args);

// A number in its shortest plain decimal form, never in exponent form and
// without a fraction part when whole (20000, 0.05, -1).
std::string plain_decimal(double value);

}  // namespace shell
