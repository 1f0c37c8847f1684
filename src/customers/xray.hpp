// The X-ray of one customer: his stored attributes, his purchase figures with
// class and active flag, his labels with what the label map says of them,
// the map's suggestion, the thresholds and the day of reckoning; and the
// update of his nine hand-kept attributes.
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

struct XrayGetArgs {
    std::int64_t customer_id = 0;

    DESCRIBE_ARGS(XrayGetArgs, customer_id);
};

// The record, or "Query returned no rows" for an id no customer has.
std::expected<base::Json, std::string> kokyaku_xray_get(const store::AppState& state, XrayGetArgs args);

// Each attribute absent (kept), blank (cleared) or text (stored trimmed).
struct XrayUpdateArgs {
    std::int64_t customer_id = 0;
    std::optional<std::string> name_kana;
    std::optional<std::string> email;
    std::optional<std::string> inflow_source;
    std::optional<std::string> assignee;
    std::optional<std::string> dmi_position;
    std::optional<std::string> layer;
    std::optional<std::string> type;
    std::optional<std::string> strength_slot;
    std::optional<std::string> kuchiguse;

    DESCRIBE_ARGS(XrayUpdateArgs, customer_id, name_kana, email, inflow_source, assignee, dmi_position, layer, type,
                  strength_slot, kuchiguse);
};

// One UPDATE per given attribute, each committed by itself, in the fixed
// order; a failing one ends the call and the earlier ones stay written.
std::expected<base::Json, std::string> kokyaku_xray_update(const store::AppState& state, XrayUpdateArgs args);

}  // namespace customers
