// The advisor's send: one question becomes one stored exchange. It picks
// the agent and the engine, opens or continues a consultation, stores the
// user's line, asks the relay with the data preamble (or the genre line
// alone) in front of the question, stores the answer and keeps the first
// conversation id. Each write is its own statement on its own connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "base/record_fields.hpp"
#include "store/app_state.hpp"

namespace advisor {

struct SendArgs {
    std::string message;
    std::optional<std::int64_t> incident_id;  // absent: a new consultation
    std::optional<std::string> next_topic;
    std::optional<std::string> prev_summary;
    std::optional<bool> include_metrics;  // only false turns the preamble off
    std::optional<std::string> genre;     // absent: "sonota"
    std::optional<std::string> agent;     // absent: "kavo"
    std::optional<std::string> engine;    // absent: "A"
    DESCRIBE_ARGS(SendArgs, message, incident_id, next_topic, prev_summary, include_metrics, genre, agent, engine);
};

// Asynchronous command. {"agent", "answer", "conversation_id",
// "incident_id", "message_id", "metrics_prefix_added"} in this order.
std::expected<base::Json, std::string> sanbo_send(const store::AppState& state, SendArgs args);

}  // namespace advisor
