// The class thresholds as the settings commands read and change them: by an
// industry template, by typed numbers, or both (the numbers on top).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace customers {

// The six templates as {amount, key, label, lapse, stay_hi, stay_low}.
base::JsonArray industry_templates();

std::expected<base::Json, std::string> settings_get_thresholds(const store::AppState& state);

struct SetThresholdsArgs {
    std::optional<std::string> industry_template;
    std::optional<std::int64_t> threshold_amount;
    std::optional<std::int64_t> threshold_lapse;
    std::optional<std::int64_t> threshold_stay_low;
    std::optional<std::int64_t> threshold_stay_hi;
    std::optional<std::int64_t> fiscal_month;

    DESCRIBE_ARGS(SetThresholdsArgs, industry_template, threshold_amount, threshold_lapse, threshold_stay_low,
                  threshold_stay_hi, fiscal_month);
};

// Every check comes before the one UPDATE, so a refused call leaves the row.
// A typed threshold also dates the owner's decision (decided_at, today).
std::expected<base::Json, std::string> settings_set_thresholds(const store::AppState& state, SetThresholdsArgs args);

}  // namespace customers
