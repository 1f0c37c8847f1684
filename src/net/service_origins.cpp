/*
 * Looks up each service's origin in the environment on every call, so a changed variable counts
 * from the next call; nothing is cached or checked here.
 */
#include "net/service_origins.hpp"

#include <cstdlib>

namespace net {

namespace {

std::string setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset; the value is copied, as getenv's text may change later.
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

// The sales services' paths start with "/", so a slash the setting ends
// with would double it.
std::string setting_without_trailing_slash(const char* name, std::string_view fallback) {
    // Stripping comes after the choice and takes every slash at the end, not just one.
    std::string out = setting(name, fallback);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::string mf_auth_base() { return setting("TORVANEL_MF_AUTH_BASE", kDefaultAuthBase); }
std::string mf_api_base() { return setting("TORVANEL_MF_API_BASE", kDefaultApiBase); }
std::string utage_base() { return setting_without_trailing_slash("TORVANEL_UTAGE_BASE", kDefaultUtageBase); }
std::string stripe_base() { return setting_without_trailing_slash("TORVANEL_STRIPE_BASE", kDefaultStripeBase); }
std::string relay_base() { return setting("TORVANEL_RELAY_BASE", kDefaultRelayBase); }

}  // namespace net
