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

    DESCRIBE_RECORD(AidokuSession, engine, name, session_id, started_at_jst, modified_at_jst, project_hint);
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

    DESCRIBE_RECORD(AidokuFolderScan, engine, folder, readable, reason, sessions, total_count, oldest_jst, newest_jst);
};
inline base::Json to_json(const AidokuFolderScan& scan) { return base::fields_to_json(scan); }

}  // namespace knowledge
