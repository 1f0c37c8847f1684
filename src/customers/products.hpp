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

    static constexpr std::string_view record_name = "ProductAddArgs";
    static constexpr auto fields() {
        using A = ProductAddArgs;
        return std::tuple{ARG_FIELD(A, name), ARG_FIELD(A, price), ARG_FIELD(A, ppm_quadrant), ARG_FIELD(A, layer)};
    }
};

// {id, ok}; the checks run in the order name, quadrant, layer.
std::expected<base::Json, std::string> product_add_manual(const store::AppState& state, ProductAddArgs args);

// Every product, newest first; one unreadable row fails the list.
std::expected<base::Json, std::string> product_list_manual(const store::AppState& state);

}  // namespace customers
