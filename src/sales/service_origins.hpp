// Where the two sales services live. Each is a setting: the environment
// variable when set and not empty, else the service's public address,
// without a trailing slash; paths are appended as they stand.
#pragma once

#include <string>
#include <string_view>

namespace sales {

inline constexpr std::string_view kDefaultUtageBase = "https://api.utage-system.com";
inline constexpr std::string_view kDefaultStripeBase = "https://api.stripe.com";

// TORVANEL_UTAGE_BASE, else kDefaultUtageBase.
std::string utage_base();
// TORVANEL_STRIPE_BASE, else kDefaultStripeBase.
std::string stripe_base();

}  // namespace sales
