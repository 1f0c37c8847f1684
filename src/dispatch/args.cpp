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

std::optional<std::string> read_args_into(const CallBody& body, std::string_view command,
                                          const base::RecordSink& sink) {
    for (std::size_t i = 0; i < sink.count; ++i) {
        const base::FieldSlot& slot = sink.slots[i];
        if (std::holds_alternative<RawBytes>(body))
            return rejection(slot.key, command, raw_body_reason(command, slot.key));
        const base::Json* value = find_arg(std::get<base::Json>(body), slot.key);
        if (!value) {
            if (slot.optional) continue;
            return rejection(slot.key, command, missing_key_reason(command, slot.key));
        }
        if (auto reason = sink.read(sink.target, i, *value)) return rejection(slot.key, command, *reason);
    }
    return std::nullopt;
}

}  // namespace dispatch
