/*
 * Sends one question to the chat relay and returns the answer with its ids, or an error text.
 * relay_chat checks the address, builds the body with chat_request_json, posts it and reads the
 * reply with read_chat_response. The first step that fails ends the call, with no second attempt.
 * relay_user_id supplies the user field, and clip_text shortens a reply body before it is quoted
 * in an error.
 */
#include "advisor/relay_chat.hpp"

#include <openssl/evp.h>

#include <array>
#include <set>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/text.hpp"
#include "net/address_rule.hpp"
#include "net/http_client.hpp"
#include "net/service_origins.hpp"
#include "store/cred_store.hpp"
#include "mflink/link_error.hpp"
#include "store/error.hpp"

namespace advisor {

namespace {

using money::LinkError;

// A missing value leaves its key out altogether instead of writing null.
void add_optional(base::JsonFields& out, const char* key, const std::optional<std::string>& value) {
    if (value) out.emplace_back(key, *value);
}

// The member's text, none for null, or why it is no text.
base::Read<std::optional<std::string>> optional_text_member(const base::Json& value, std::string_view key) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_string())
        return std::unexpected(base::invalid_type(value, "a string") + " for `" + std::string(key) + "`");
    return std::optional(value.as_string());
}

// The base is used as it stands, so it should come without a slash at the end.
std::string relay_url(std::string_view base, std::string_view app_id) {
    std::string url(base);
    url.append("/dify/").append(app_id).append("/v1/chat-messages");
    return url;
}

}  // namespace

std::string chat_request_json(const ChatRequest& request) {
    base::JsonFields inputs;
    add_optional(inputs, "prev_summary", request.inputs.prev_summary);
    add_optional(inputs, "next_topic", request.inputs.next_topic);
    add_optional(inputs, "call_name", request.inputs.call_name);
    base::JsonFields body;
    body.emplace_back("inputs", std::move(inputs));
    body.emplace_back("query", request.query);
    // Asks for the whole answer in one reply, which suits read_chat_response: it reads a single
    // JSON object, not a stream of events.
    body.emplace_back("response_mode", "blocking");
    body.emplace_back("user", request.user);
    // An empty conversation id is treated like none, and the key is left out.
    if (request.conversation_id && !request.conversation_id->empty())
        body.emplace_back("conversation_id", *request.conversation_id);
    return base::write_json(base::Json(std::move(body)));
}

// Walks the members in the order they arrive. Unknown ones are skipped, and a known one may appear
// once. A missing member is no error, not even `answer`: its field simply keeps its initial value.
base::Read<ChatResponse> read_chat_response(std::string_view body) {
    base::JsonTextReader reader(body);
    if (reader.peek() != '{') {
        // The value is read even though it cannot be accepted, so that broken JSON reports its own
        // error and only a sound value of another kind reports the wrong type.
        auto value = reader.value();
        if (!value) return std::unexpected(value.error());
        return std::unexpected(base::invalid_type(*value, "struct ChatResponse"));
    }
    ChatResponse out;
    std::set<std::string, std::less<>> seen;
    auto walked = reader.object([&](std::string key) -> base::JsonTextReader::Step {
        if (key != "answer" && key != "conversation_id" && key != "message_id" && key != "id") {
            // The value must still be consumed, or the reader would not stand at the next member.
            auto skipped = reader.skip();
            if (!skipped) return std::unexpected(skipped.error());
            return {};
        }
        // Unknown keys have already returned above, so repeats among them pass unnoticed.
        if (!seen.insert(key).second) return std::unexpected("duplicate field `" + key + "`");
        auto value = reader.value();
        if (!value) return std::unexpected(value.error());
        if (key == "answer") {
            // Null is refused here, unlike for the three ids, where it reads as none.
            if (!value->is_string()) return std::unexpected(base::invalid_type(*value, "a string") + " for `answer`");
            out.answer = value->as_string();
            return {};
        }
        auto text = optional_text_member(*value, key);
        if (!text) return std::unexpected(text.error());
        // Only conversation_id, message_id and id get this far, so the last branch can only be id.
        // A new accepted key needs its own case here.
        auto& slot = key == "conversation_id" ? out.conversation_id : key == "message_id" ? out.message_id : out.id;
        slot = std::move(*text);
        return {};
    });
    if (!walked) return std::unexpected(walked.error());
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    return out;
}

std::expected<ChatOutcome, std::string> relay_chat(const RelayCall& call) {
    const std::string base = net::relay_base();
    // Checked before a client exists, which is what makes the message's statement that nothing was
    // sent true.
    if (!net::address_allowed(base))
        return std::unexpected(store::message(store::Error::other(
            "相談の送り先（TORVANEL_RELAY_BASE）は https:// のアドレスにしてください。http:// はこのパソコンの中の"
            "アドレスにだけ使えます（受け取った値：" + base + "）。何も送っていません。")));
    const std::string body =
        chat_request_json(ChatRequest{call.inputs, call.query, relay_user_id(), call.conversation_id});
    auto client = net::HttpClient::build({"相談の中継"}, kRelayTimeout);
    if (!client) return std::unexpected(money::message(LinkError::http(client.error())));
    // "Expect:" keeps libcurl from holding a long body back for a
    // 100-continue.
    auto reply = client->post(relay_url(base, call.app_id), {"Content-Type: application/json", "Expect:"}, body);
    if (!reply) return std::unexpected(money::message(LinkError::http(reply.error())));
    // The body of an unsuccessful reply is not parsed, only quoted in clipped form next to the
    // status.
    if (!net::is_success(reply->status))
        return std::unexpected(money::message(LinkError::api(reply->status, clip_text(reply->body))));
    auto parsed = read_chat_response(reply->body);
    if (!parsed)
        return std::unexpected(store::message(
            store::Error::other("Dify 応答の解析に失敗: " + parsed.error() + " / body先頭: " + clip_text(reply->body))));
    ChatOutcome out{std::move(parsed->answer), std::move(parsed->conversation_id), std::move(parsed->message_id)};
    // The plain id stands in only when message_id was missing or null; an empty text counts as
    // present and is kept.
    if (!out.message_id) out.message_id = std::move(parsed->id);
    return out;
}

// Hashes a fixed prefix with the host and user names, so the same user on the same machine gets
// the same id on every call. Changing the prefix, the separators or the digest would change
// everyone's id.
std::string relay_user_id() {
    std::string material = "torvanel-sanbo-v1|" + store::cred_host_name() + "|" + store::cred_user_name();
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    std::string out = "torvanel-";
    // If the digest fails, the length goes to 0 so that no bytes of the unfilled buffer are passed
    // on as a hash.
    if (EVP_Digest(material.data(), material.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) length = 0;
    base::push_hex_bytes(out, std::span<const unsigned char>(digest.data(), length), 8);
    return out;
}

// Keeps at most 240 bytes without splitting a well-formed character. With one ASCII letter before
// three-byte characters, 79 of those fit (238 bytes) and the next would reach 241, so the cut
// falls at 238. The ellipsis comes on top of the limit.
std::string clip_text(std::string_view text) {
    constexpr std::size_t kKeep = 240;
    if (text.size() <= kKeep) return std::string(text);
    std::size_t cut = 0;
    while (cut < kKeep) {
        std::size_t step = base::well_formed_length(text.substr(cut));
        // Without this, a step of 0 would keep the loop at the same byte forever.
        if (step == 0) step = 1;  // a broken byte counts as one character
        if (cut + step > kKeep) break;
        cut += step;
    }
    return std::string(text.substr(0, cut)) + "…";
}

}  // namespace advisor
