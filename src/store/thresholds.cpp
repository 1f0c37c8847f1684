#include "store/thresholds.hpp"

namespace store {

namespace {

constexpr ThresholdTemplate kTemplates[] = {
    {"default_yazuya", "既定（やずやの型）", {70000, 240, 90, 210}},
    {"shokuhin", "食品", {30000, 120, 60, 180}},
    {"service", "サービス", {50000, 180, 90, 210}},
    {"kyoiku", "教育", {100000, 365, 180, 365}},
    {"shigyo", "士業", {200000, 400, 180, 365}},
    {"hardware", "ハードウェア", {80000, 540, 180, 365}},
};

}  // namespace

std::span<const ThresholdTemplate> threshold_templates() { return kTemplates; }

std::optional<Thresholds> template_thresholds(std::string_view key) {
    for (const auto& t : kTemplates)
        if (t.key == key) return t.values;
    return std::nullopt;
}

}  // namespace store
