// The consultation records as the page reads them: a line, a decision, a
// row of the consultation list, the counts per list state and the brief of
// the last closed consultation. Each is written in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"

namespace advisor {

struct SanboMessage {
    std::int64_t id = 0;
    std::string role;  // "me" or "ai"
    std::string body;
    std::string sent_at;
    std::optional<std::string> dify_message_id;
    friend bool operator==(const SanboMessage&, const SanboMessage&) = default;

    DESCRIBE_RECORD(SanboMessage, id, role, body, sent_at, dify_message_id);
};

struct Decision {
    std::int64_t id = 0;
    std::string what;
    std::optional<std::string> deadline;
    std::string status;
    std::string decided_at;
    friend bool operator==(const Decision&, const Decision&) = default;

    DESCRIBE_RECORD(Decision, id, what, deadline, status, decided_at);
};


struct IncidentRow {
    std::int64_t id = 0;
    std::string happened_at;
    std::optional<std::string> finished_at;
    std::optional<std::string> next_topic;
    std::int64_t msg_count = 0;
    std::optional<std::string> first_line;  // the whole first "me" line
    std::optional<std::string> title;
    std::optional<std::string> archived_at;
    std::optional<std::string> deleted_at;
    std::int64_t exchange_count = 0;  // "me" lines the next line of which is an answer
    friend bool operator==(const IncidentRow&, const IncidentRow&) = default;

    DESCRIBE_RECORD(IncidentRow, id, happened_at, finished_at, next_topic, msg_count, first_line, title, archived_at,
                    deleted_at, exchange_count);
};

struct IncidentCounts {
    std::int64_t active = 0;
    std::int64_t archived = 0;
    std::int64_t deleted = 0;
    friend bool operator==(const IncidentCounts&, const IncidentCounts&) = default;

    DESCRIBE_RECORD(IncidentCounts, active, archived, deleted);
};

struct PreviousBrief {
    std::int64_t incident_id = 0;
    std::optional<std::string> happened_at;
    std::optional<std::string> finished_at;
    std::optional<std::string> next_topic;
    std::vector<Decision> open_decisions;  // every decision of it, whatever its status
    friend bool operator==(const PreviousBrief&, const PreviousBrief&) = default;

    DESCRIBE_RECORD(PreviousBrief, incident_id, happened_at, finished_at, next_topic, open_decisions);
};

// Found by argument lookup where lists and optional values of them are written.
inline base::Json to_json(const SanboMessage& r) { return base::fields_to_json(r); }
inline base::Json to_json(const Decision& r) { return base::fields_to_json(r); }
inline base::Json to_json(const IncidentRow& r) { return base::fields_to_json(r); }
inline base::Json to_json(const IncidentCounts& r) { return base::fields_to_json(r); }
inline base::Json to_json(const PreviousBrief& r) { return base::fields_to_json(r); }

}  // namespace advisor
