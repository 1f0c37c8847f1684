/*
 * Reads, replaces and removes one credential entry, trimming on the way in and again on the way
 * out, so stored text that is blank counts as no name.
 */
#include "advisor/call_name.hpp"

#include "base/text.hpp"
#include "base/text_readers.hpp"
#include "store/cred_store.hpp"

namespace advisor {

std::optional<std::string> auth_call_name_get() {
    auto stored = store::cred_get(kCallNameKey);
    // The first test is a failed read, the second an absent entry.
    if (!stored || !*stored) return std::nullopt;
    auto trimmed = base::trim_unicode(**stored);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::expected<void, std::string> auth_call_name_set(CallNameArgs args) {
    const auto trimmed = base::trim_unicode(args.name);
    if (trimmed.empty()) {
        if (auto removed = store::cred_delete(kCallNameKey); !removed)
            return std::unexpected(store::message(removed.error()));
        return {};
    }
    // Counted after trimming, so spaces around a name of 80 characters do not matter.
    if (base::char_count(trimmed) > kCallNameMaxChars) return std::unexpected("呼び名は80文字までにしてください");
    if (auto stored = store::cred_set(kCallNameKey, trimmed); !stored)
        return std::unexpected(store::message(stored.error()));
    return {};
}

}  // namespace advisor
