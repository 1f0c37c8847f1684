// The one outside call of the advisor: the composed question as one POST to
// the chat relay ("{base}/dify/{app id}/v1/chat-messages"), blocking mode,
// 120 s for the whole exchange, no retry, no authorisation header. The
// relay's base address is the setting TORVANEL_RELAY_BASE; it must be
// https (plain http only for a loopback host), certificates checked.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/value_read.hpp"

namespace advisor {

inline constexpr std::chrono::milliseconds kRelayTimeout{120000};

struct ChatInputs {
    std::optional<std::string> prev_summary;
    std::optional<std::string> next_topic;
    std::optional<std::string> call_name;
};

struct ChatRequest {
    ChatInputs inputs;
    std::string query;
    std::string user;
    std::optional<std::string> conversation_id;  // sent only when not empty
};

// Compact JSON: inputs, query, response_mode "blocking", user, then
// conversation_id; absent members are left out, never written as null.
std::string chat_request_json(const ChatRequest& request);

struct ChatResponse {
    std::string answer;  // "" when the member is missing
    std::optional<std::string> conversation_id;
    std::optional<std::string> message_id;
    std::optional<std::string> id;
};
// One object; a member of another type, an `answer` of null, a member given
// twice or anything after the object is the reader's error.
base::Read<ChatResponse> read_chat_response(std::string_view body);

struct ChatOutcome {
    std::string answer;
    std::optional<std::string> conversation_id;
    std::optional<std::string> message_id;  // message_id, else id
};

struct RelayCall {
    std::string app_id;
    std::string query;
    ChatInputs inputs;
    std::optional<std::string> conversation_id;
};

// The outcome, or the display text of the failure: "HTTP エラー: …",
// "MF からエラー応答: HTTP {status} {clipped body}" or "その他: …".
std::expected<ChatOutcome, std::string> relay_chat(const RelayCall& call);

// "torvanel-" and the first 8 bytes of SHA-256 of
// "torvanel-sanbo-v1|{host}|{user}" in lower-case hexadecimal.
std::string relay_user_id();

// Whole up to 240 bytes; else cut at the last character boundary at or
// below byte 240, with "…" after it.
std::string clip_text(std::string_view text);

}  // namespace advisor
