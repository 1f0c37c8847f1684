// The headless shell's door checks: a loopback server of our own must only
// answer the page it served. Every request needs the run's token, a Host of
// its own address (against DNS rebinding) and, when an Origin is sent, its
// own origin (against cross-site requests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::headless {

// 32 random bytes as 64 lower-case hex digits.
std::string new_token();

bool host_allowed(std::string_view host, int port);
bool origin_allowed(std::optional<std::string_view> origin, int port);
// Constant-time comparison with the run's token.
bool token_matches(std::string_view given, std::string_view token);
// The value of cookie `name` in a Cookie header, or empty.
std::string_view cookie_value(std::string_view cookie_header, std::string_view name);

inline constexpr std::string_view kTokenHeader = "X-Torvanel-Token";
inline constexpr std::string_view kTokenCookie = "torvanel_token";

}  // namespace platform::headless
