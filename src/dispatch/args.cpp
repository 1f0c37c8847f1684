#include "dispatch/args.hpp"

namespace dispatch {

std::string rejection(std::string_view key, std::string_view command, std::string_view reason) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += reason;
    return out;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string raw_body_reason(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " expected a value for key " + std::string(key) +
           " but the IPC call used a bytes payload";
}

const base::Json* find_arg(const base::Json& body, std::string_view key) { return body.find(key); }

std::expected<CallBody, std::string> json_text_body(std::string text) {
    if (auto checked = base::check_json_text(text); !checked) return std::unexpected(std::move(checked.error()));
    return CallBody{JsonText(std::move(text))};
}

namespace {

// What reading one field gave: not given, read, or why not.
struct FieldOutcome {
    bool given = false;
    std::optional<std::string> reason;
};

// One pass over the members in the order of the text, each field read as its
// key comes (a later copy of the key reads it again and replaces the
// outcome); the outcomes are judged afterwards in declaration order.
std::expected<std::vector<FieldOutcome>, std::string> read_text_fields(const JsonText& body,
                                                                       const base::RecordSink& sink) {
    std::vector<FieldOutcome> outcomes(sink.count);
    base::JsonTextReader reader(body.checked());
    if (reader.peek() != '{') return outcomes;  // no object, no keys
    auto walked = reader.object([&](std::string key) -> base::JsonTextReader::Step {
        auto i = base::field_index(sink, key);
        if (!i) {
            if (auto skipped = reader.skip(); !skipped) return std::unexpected(std::move(skipped.error()));
            return {};
        }
        // The integer kinds' reasons name a number too wide for 64 bits as
        // the integer it was written as, which its Json cannot hold.
        if (const auto kind = sink.slots[*i].integer_kind; !kind.empty())
            if (auto wide = base::take_wide_integer(reader, kind)) {
                outcomes[*i] = {true, std::move(wide)};
                return {};
            }
        auto fault = sink.read_text(sink.target, *i, reader);
        if (fault && fault->in_text) return std::unexpected(std::move(fault->reason));
        outcomes[*i] = {true, fault ? std::optional(std::move(fault->reason)) : std::nullopt};
        return {};
    });
    // Checked text has no fault of its own; should one show, it is the answer.
    if (!walked) return std::unexpected(std::move(walked.error()));
    return outcomes;
}

}  // namespace

std::optional<std::string> read_args_into(const CallBody& body, std::string_view command,
                                          const base::RecordSink& sink) {
    if (sink.count == 0) return std::nullopt;
    std::vector<FieldOutcome> outcomes;
    if (const auto* text = std::get_if<JsonText>(&body)) {
        auto read = read_text_fields(*text, sink);
        if (!read) return std::move(read.error());
        outcomes = std::move(*read);
    }
    for (std::size_t i = 0; i < sink.count; ++i) {
        const base::FieldSlot& slot = sink.slots[i];
        if (std::holds_alternative<RawBytes>(body))
            return rejection(slot.key, command, raw_body_reason(command, slot.key));
        FieldOutcome outcome;
        if (const auto* value = std::get_if<base::Json>(&body)) {
            const base::Json* arg = find_arg(*value, slot.key);
            if (arg) outcome = {true, sink.read(sink.target, i, *arg)};
        } else {
            outcome = std::move(outcomes[i]);
        }
        if (!outcome.given) {
            if (slot.optional) continue;
            return rejection(slot.key, command, missing_key_reason(command, slot.key));
        }
        if (outcome.reason) return rejection(slot.key, command, *outcome.reason);
    }
    return std::nullopt;
}

}  // namespace dispatch
