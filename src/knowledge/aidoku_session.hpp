// What a scan of one AI-history folder gives the page: the consultations
// found (titles and times only, never the conversation) and the scan itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"

namespace knowledge {

struct AidokuSession {
    std::string engine;
    std::string name;
    std::string session_id;
    std::string started_at_jst;
    std::string modified_at_jst;  // empty when the file's metadata could not be read
    std::string project_hint;
    friend bool operator==(const AidokuSession&, const AidokuSession&) = default;

    static constexpr std::string_view record_name = "AidokuSession";
    static constexpr auto fields() {
        using S = AidokuSession;
        return std::tuple{RECORD_FIELD(S, engine),         RECORD_FIELD(S, name),
                          RECORD_FIELD(S, session_id),     RECORD_FIELD(S, started_at_jst),
                          RECORD_FIELD(S, modified_at_jst), RECORD_FIELD(S, project_hint)};
    }
};
inline base::Json to_json(const AidokuSession& s) { return base::fields_to_json(s); }

struct AidokuFolderScan {
    std::string engine;
    std::string folder;
    bool readable = false;
    std::string reason;                   // empty when readable
    std::vector<AidokuSession> sessions;  // newest first, cut to the scan's limit
    std::uint64_t total_count = 0;        // before the cut
    std::optional<std::string> oldest_jst;
    std::optional<std::string> newest_jst;
    friend bool operator==(const AidokuFolderScan&, const AidokuFolderScan&) = default;

    static constexpr std::string_view record_name = "AidokuFolderScan";
    static constexpr auto fields() {
        using S = AidokuFolderScan;
        return std::tuple{RECORD_FIELD(S, engine),      RECORD_FIELD(S, folder),     RECORD_FIELD(S, readable),
                          RECORD_FIELD(S, reason),      RECORD_FIELD(S, sessions),   RECORD_FIELD(S, total_count),
                          RECORD_FIELD(S, oldest_jst), RECORD_FIELD(S, newest_jst)};
    }
};
inline base::Json to_json(const AidokuFolderScan& scan) { return base::fields_to_json(scan); }

}  // namespace knowledge
