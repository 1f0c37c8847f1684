// The key a connection keeps in the credential store, as the commands that
// use it read it. A stored key that no longer reads (a damaged entry, a file
// written under another user or on another computer) is said to be so, with
// the credential store's own text, never taken for a key not yet given.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sales {

struct ServiceKey {
    std::string_view name;     // the credential key
    std::string_view what;     // how texts name it: "Stripe の秘密鍵"
    std::string_view missing;  // the text when none is stored
};

// The key, none when none is stored, or "保存してある " + what + "を読めません："
// followed by the credential store's text.
std::expected<std::optional<std::string>, std::string> read_service_key(const ServiceKey& key);

// The key; the missing text when none is stored, or the unreadable text.
std::expected<std::string, std::string> stored_service_key(const ServiceKey& key);

}  // namespace sales
