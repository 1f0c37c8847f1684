/*
 * Holds the opener's URL patterns as constant tables and does the glob matching behind them. A URL
 * check finds the plug-in's scope by name, then runs the matcher over its allow and deny lists.
 * The grant table handed out borrows the same constants, so both work from one definition.
 */
#include "shell/grants.hpp"

#include <algorithm>
#include <array>

namespace shell {

namespace {

constexpr std::array<ScopeValue, 4> kOpenerAllow{
    ScopeValue{"mailto:*"},
    ScopeValue{"tel:*"},
    ScopeValue{"http://*"},
    ScopeValue{"https://*"},
};

constexpr std::array<PluginScope, 1> kPluginScopes{
    PluginScope{"opener", Scope{kOpenerAllow, {}}},
};

// An empty list matches nothing: the opener's empty deny list refuses no URL.
bool any_matches(std::span<const ScopeValue> values, std::string_view url) {
    return std::ranges::any_of(values, [&](const ScopeValue& v) { return glob_match(v.url, url); });
}

// Index just past the UTF-8 character that starts at `i`.
std::size_t next_char(std::string_view s, std::size_t i) {
    // The first byte is skipped unconditionally, so the matcher advances even on a stray
    // continuation byte; `i` must be inside `s`.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

// The table only borrows `allowed`, whose storage must outlive it.
GrantTable built_in_grants(std::span<const Grant> allowed) {
    return {
        .allowed = allowed,
        .denied = {},
        .command_scopes = {},
        .plugin_scopes = kPluginScopes,
        .own_commands_under_grants = false,
    };
}

const Scope* plugin_scope(std::string_view plugin) {
    const auto it = std::ranges::find(kPluginScopes, plugin, &PluginScope::plugin);
    return it == kPluginScopes.end() ? nullptr : &it->scope;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match that, on a mismatch, lets the last "*" swallow one more
    // character and retries from there; linear in practice, never exponential.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t = next_char(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // For "a*bc" against "abbc", the star first takes nothing, "c" fails on the second
            // "b", and the retry from there matches.
            p = star + 1;
            resume = next_char(text, resume);
            t = resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::expected<void, std::string> check_opener_url(std::string_view url) {
    const Scope* scope = plugin_scope("opener");
    // A plug-in without a scope is refused.
    if (scope && any_matches(scope->allow, url) && !any_matches(scope->deny, url)) return {};
    return std::unexpected("Not allowed to open url " + std::string(url));
}

}  // namespace shell
