// Where the outside services live. Each origin is a setting: the environment
// variable when set and not empty, else the service's public address. Paths
// are appended as they stand.
#pragma once

#include <string>
#include <string_view>

namespace net {

// The accounting service: its authorisation origin ("/authorize", "/token")
// and its API origin ("/api/v3/...").
inline constexpr std::string_view kDefaultAuthBase = "https://api.biz.moneyforward.com";
inline constexpr std::string_view kDefaultApiBase = "https://api-accounting.moneyforward.com";
// The two sales services.
inline constexpr std::string_view kDefaultUtageBase = "https://api.utage-system.com";
inline constexpr std::string_view kDefaultStripeBase = "https://api.stripe.com";
// The advisor's chat relay.
inline constexpr std::string_view kDefaultRelayBase = "https://relay.torvanel.jp";

// TORVANEL_MF_AUTH_BASE, else kDefaultAuthBase.
std::string mf_auth_base();
// TORVANEL_MF_API_BASE, else kDefaultApiBase.
std::string mf_api_base();
// TORVANEL_UTAGE_BASE, else kDefaultUtageBase; without a trailing slash.
std::string utage_base();
// TORVANEL_STRIPE_BASE, else kDefaultStripeBase; without a trailing slash.
std::string stripe_base();
// TORVANEL_RELAY_BASE, else kDefaultRelayBase.
std::string relay_base();

}  // namespace net
