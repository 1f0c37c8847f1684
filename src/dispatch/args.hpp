// Reading a command's page arguments, with the bridge's rejection texts:
// "invalid args `KEY` for command `NAME`: " followed by the reason.
//
// A command that takes page arguments takes one argument record (see
// base/record_fields.hpp): its fields, in declaration order, are the keys,
// read one by one until the first that fails. An optional field that is
// absent or null stays absent; nothing is trimmed, defaulted or checked here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/record_fields.hpp"

namespace dispatch {

// A call's body: the JSON argument value, its JSON text, or raw bytes (which
// have no keys). The shells hand on the text as it came, checked whole
// (json_text_body): the arguments are read from it straight into their
// fields, so a large byte array never becomes one Json per element.
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
class JsonText;
using CallBody = std::variant<base::Json, JsonText, RawBytes>;

// The body for JSON text, or the JSON reader's text when it is no JSON.
std::expected<CallBody, std::string> json_text_body(std::string text);

// Only json_text_body makes one, so its text is always checked JSON.
class JsonText {
public:
    base::CheckedJsonText checked() const { return {text_}; }

private:
    friend std::expected<CallBody, std::string> json_text_body(std::string text);
    explicit JsonText(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

using base::Bytes;
using base::Usize;

std::string rejection(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string raw_body_reason(std::string_view command, std::string_view key);

// The value under `key`, or nullptr when the body has no such key.
const base::Json* find_arg(const base::Json& body, std::string_view key);

// Fills the record behind `sink` from the body; the rejection text of the
// first field, in declaration order, that fails. From JSON text as from a
// value: a key given twice counts with its later value, and the values of
// keys that no field takes are only checked.
std::optional<std::string> read_args_into(const CallBody& body, std::string_view command,
                                          const base::RecordSink& sink);

template <base::Described Args>
std::expected<Args, std::string> read_args(const CallBody& body, std::string_view command) {
    Args args{};
    if (auto rejected = read_args_into(body, command, base::detail::sink_for(args)))
        return std::unexpected(std::move(*rejected));
    return args;
}

}  // namespace dispatch
