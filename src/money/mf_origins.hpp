// Where the accounting service lives: its authorisation origin ("/authorize",
// "/token") and its API origin ("/api/v3/..."). Each is a setting: the
// environment variable when set and not empty, else the service's public
// address. Paths are appended as they stand.
#pragma once

#include <string>
#include <string_view>

namespace money {

inline constexpr std::string_view kDefaultAuthBase = "https://api.biz.moneyforward.com";
inline constexpr std::string_view kDefaultApiBase = "https://api-accounting.moneyforward.com";

// TORVANEL_MF_AUTH_BASE, else kDefaultAuthBase.
std::string mf_auth_base();
// TORVANEL_MF_API_BASE, else kDefaultApiBase.
std::string mf_api_base();

}  // namespace money
