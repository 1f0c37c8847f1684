/*
 * Makes a random token and compares a request's host, origin and token with the expected ones,
 * each check on its own and without shared state, so that the caller combines them.
 */
#include "platform/headless/guard.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace platform::headless {

std::string new_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();  // no randomness: nothing is safe to serve
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 0xf];
    }
    return out;
}

bool host_allowed(std::string_view host, int port) {
    std::string p = ":" + std::to_string(port);
    // The port is part of the match: for 8080, "localhost:8080" passes and "localhost" alone does
    // not.
    return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
    if (!origin) return true;  // same-origin GETs and non-browser clients send none
    std::string p = ":" + std::to_string(port);
    return *origin == "http://127.0.0.1" + p || *origin == "http://localhost" + p;
}

bool token_matches(std::string_view given, std::string_view token) {
    // Sizes are compared first because CRYPTO_memcmp reads token.size() bytes from both sides; an
    // empty token matches nothing, not even an empty `given`.
    return !token.empty() && given.size() == token.size() &&
           CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

std::string_view cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        auto end = header.find(';');
        auto part = header.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The '=' must follow the name directly, so "ab" does not match "abc=1".
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        // Without this stop, npos + 1 would wrap to 0 and the loop would never end.
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace platform::headless
