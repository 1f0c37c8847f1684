// The map from reader labels to three customer attributes (layer, type,
// strength slot): list, upsert and delete of its rows, and the fill of the
// still empty attributes of every labelled customer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace customers {

// {count, items}, items by display name (the key when there is none).
std::expected<base::Json, std::string> label_map_list(const store::AppState& state);

struct LabelMapUpsertArgs {
    std::string label_key;
    std::optional<std::string> label_name;
    std::optional<std::string> layer;
    std::optional<std::string> type;
    std::optional<std::string> strength_slot;
    std::optional<std::string> memo;

    DESCRIBE_ARGS(LabelMapUpsertArgs, label_key, label_name, layer, type, strength_slot, memo);
};

// Replaces all five attributes of the key's row (what is not sent is
// cleared), then answers the list.
std::expected<base::Json, std::string> label_map_upsert(const store::AppState& state, LabelMapUpsertArgs args);

struct LabelMapDeleteArgs {
    std::string label_key;

    DESCRIBE_ARGS(LabelMapDeleteArgs, label_key);
};

// {deleted}
std::expected<base::Json, std::string> label_map_delete(const store::AppState& state, LabelMapDeleteArgs args);

// {already_filled_layer_customers, applied_customers, labels_without_map};
// only NULL attributes are filled, never overwritten.
std::expected<base::Json, std::string> label_map_apply(const store::AppState& state);

}  // namespace customers
