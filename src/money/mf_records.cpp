/*
 * Builds the status answer's JSON by hand, so a member added to MfStatus must be added here as
 * well.
 */
#include "money/mf_records.hpp"

namespace money {

using base::to_json;

base::Json to_json(const MfStatus& s) {
    return base::JsonFields{
        {"has_credentials", s.has_credentials},
        {"connected", s.connected},
        {"last_sync_at", to_json(s.last_sync_at)},
        {"last_sync_error", to_json(s.last_sync_error)},
        {"redirect_uri", s.redirect_uri},
        {"key_unreadable", s.key_unreadable},
    };
}

}  // namespace money
