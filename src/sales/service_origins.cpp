/*
 * Both origins come from one reader that looks at the environment on each call and caches nothing;
 * it cuts repeated trailing slashes too, so a path beginning with "/" joins with just one.
 */
#include "sales/service_origins.hpp"

#include <cstdlib>

namespace sales {

namespace {

std::string setting(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    std::string out = value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
    while (!out.empty() && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::string utage_base() { return setting("TORVANEL_UTAGE_BASE", kDefaultUtageBase); }
std::string stripe_base() { return setting("TORVANEL_STRIPE_BASE", kDefaultStripeBase); }

}  // namespace sales
