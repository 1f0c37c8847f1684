/*
 * Decides from an address's scheme and host alone whether it may be contacted; an address that
 * does not parse, or has no host, is refused.
 */
#include "net/address_rule.hpp"

#include "net/url_parts.hpp"

namespace net {

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.a.b.c in dotted decimal.
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

bool address_allowed(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts || parts->host.empty()) return false;
    return parts->scheme == "https" || (parts->scheme == "http" && is_loopback_host(parts->host));
}

std::string refused_address_text(std::string_view url) {
    return "only https addresses are allowed (plain http only for a loopback host): " + std::string(url);
}

}  // namespace net
