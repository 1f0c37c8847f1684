// The six industry templates of the customer-class thresholds, in the order
// the picker lists them. default_yazuya is also the seed of customer_settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace store {

struct Thresholds {
    std::int64_t amount;    // yen: threshold_amount
    std::int64_t lapse;     // days: threshold_lapse
    std::int64_t stay_low;  // days: threshold_stay_low
    std::int64_t stay_hi;   // days: threshold_stay_hi
    bool operator==(const Thresholds&) const = default;
};

struct ThresholdTemplate {
    std::string_view key;
    std::string_view label;
    Thresholds values;
};

std::span<const ThresholdTemplate> threshold_templates();

// The template's values for a key equal to one of the six byte for byte.
std::optional<Thresholds> template_thresholds(std::string_view key);

}  // namespace store
