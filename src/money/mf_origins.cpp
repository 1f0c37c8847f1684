/*
 * Reads the two service origins from the environment anew at each call, so a changed variable
 * takes effect with the next call.
 */
#include "money/mf_origins.hpp"

#include <cstdlib>

namespace money {

namespace {

std::string setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace

std::string mf_auth_base() { return setting("TORVANEL_MF_AUTH_BASE", kDefaultAuthBase); }
std::string mf_api_base() { return setting("TORVANEL_MF_API_BASE", kDefaultApiBase); }

}  // namespace money
