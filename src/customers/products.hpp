// Products added by hand, and the list of every product whatever its source.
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

struct ProductAddArgs {
    std::string name;
    std::optional<std::int64_t> price;
    std::optional<std::string> ppm_quadrant;
    std::optional<std::string> layer;

    DESCRIBE_ARGS(ProductAddArgs, name, price, ppm_quadrant, layer);
};

// {id, ok}; the checks run in the order name, quadrant, layer.
std::expected<base::Json, std::string> product_add_manual(const store::AppState& state, ProductAddArgs args);

// Every product, newest first; one unreadable row fails the list.
std::expected<base::Json, std::string> product_list_manual(const store::AppState& state);

}  // namespace customers
