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

    static constexpr std::string_view record_name = "SanboMessage";
    static constexpr auto fields() {
        using M = SanboMessage;
        return std::tuple{RECORD_FIELD(M, id), RECORD_FIELD(M, role), RECORD_FIELD(M, body), RECORD_FIELD(M, sent_at),
                          RECORD_FIELD(M, dify_message_id)};
    }
};

struct Decision {
    std::int64_t id = 0;
    std::string what;
    std::optional<std::string> deadline;
    std::string status;
    std::string decided_at;
    friend bool operator==(const Decision&, const Decision&) = default;

    static constexpr std::string_view record_name = "Decision";
    static constexpr auto fields() {
        using D = Decision;
        return std::tuple{RECORD_FIELD(D, id), RECORD_FIELD(D, what), RECORD_FIELD(D, deadline),
                          RECORD_FIELD(D, status), RECORD_FIELD(D, decided_at)};
    }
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
    friend bool operator==(const IncidentRow&, const IncidentRow&) = default;

    static constexpr std::string_view record_name = "IncidentRow";
    static constexpr auto fields() {
        using I = IncidentRow;
        return std::tuple{RECORD_FIELD(I, id),         RECORD_FIELD(I, happened_at), RECORD_FIELD(I, finished_at),
                          RECORD_FIELD(I, next_topic), RECORD_FIELD(I, msg_count),   RECORD_FIELD(I, first_line),
                          RECORD_FIELD(I, title),      RECORD_FIELD(I, archived_at), RECORD_FIELD(I, deleted_at)};
    }
};

struct IncidentCounts {
    std::int64_t active = 0;
    std::int64_t archived = 0;
    std::int64_t deleted = 0;
    friend bool operator==(const IncidentCounts&, const IncidentCounts&) = default;

    static constexpr std::string_view record_name = "IncidentCounts";
    static constexpr auto fields() {
        return std::tuple{RECORD_FIELD(IncidentCounts, active), RECORD_FIELD(IncidentCounts, archived),
                          RECORD_FIELD(IncidentCounts, deleted)};
    }
};

struct PreviousBrief {
    std::int64_t incident_id = 0;
    std::optional<std::string> happened_at;
    std::optional<std::string> finished_at;
    std::optional<std::string> next_topic;
    std::vector<Decision> open_decisions;  // every decision of it, whatever its status
    friend bool operator==(const PreviousBrief&, const PreviousBrief&) = default;

    static constexpr std::string_view record_name = "PreviousBrief";
    static constexpr auto fields() {
        using P = PreviousBrief;
        return std::tuple{RECORD_FIELD(P, incident_id), RECORD_FIELD(P, happened_at), RECORD_FIELD(P, finished_at),
                          RECORD_FIELD(P, next_topic), RECORD_FIELD(P, open_decisions)};
    }
};

// Found by argument lookup where lists and optional values of them are written.
inline base::Json to_json(const SanboMessage& r) { return base::fields_to_json(r); }
inline base::Json to_json(const Decision& r) { return base::fields_to_json(r); }
inline base::Json to_json(const IncidentRow& r) { return base::fields_to_json(r); }
inline base::Json to_json(const IncidentCounts& r) { return base::fields_to_json(r); }
inline base::Json to_json(const PreviousBrief& r) { return base::fields_to_json(r); }

}  // namespace advisor
