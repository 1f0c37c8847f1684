// Readers of one JSON value into a plain type. On failure they give the
// reason text the page sees behind "invalid args ...: ", for example
// "invalid type: string \"5\", expected i64" or
// "invalid value: integer `256`, expected u8".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace base {

class JsonTextReader;

template <class T>
using Read = std::expected<T, std::string>;

// An unsigned size; its own type so that reasons name "usize".
struct Usize {
    std::uint64_t value = 0;
    friend bool operator==(const Usize&, const Usize&) = default;
};

// A byte array (never accepted as a string).
struct Bytes {
    std::vector<std::uint8_t> data;
};

// How a found value is named in reasons: null, boolean `true`, integer `5`,
// floating point `5.0`, string "5", sequence, map.
std::string describe_found(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);

Read<std::string> read_text(const Json& value);
Read<std::int64_t> read_i64(const Json& value);
// `expected` names the unsigned kind in reasons: "u64", "usize".
Read<std::uint64_t> read_u64(const Json& value, std::string_view expected = "u64");
Read<std::uint8_t> read_u8(const Json& value);
Read<double> read_f64(const Json& value);
Read<bool> read_bool(const Json& value);
Read<std::vector<std::uint8_t>> read_byte_list(const Json& value);
Read<std::vector<std::string>> read_text_list(const Json& value);
Read<Usize> read_usize(const Json& value);
Read<Bytes> read_bytes(const Json& value);

// The same readings straight from JSON text at a reader's place, for values
// too large to build as a Json first. A value of the wrong form gives the
// reason of the reader above (`in_text` false) with the reader past the whole
// value, which is still checked; a fault of the text itself gives the JSON
// reader's text, which ends with its place (`in_text` true).
struct TextFault {
    std::string reason;
    bool in_text = false;
};
template <class T>
using TextRead = std::expected<T, TextFault>;

// Any value, built.
TextRead<Json> read_json_text(JsonTextReader& reader);
// A whole number written beyond both 64-bit ranges, which a Json can only
// hold as a double (and a reason would call floating point), taken and
// refused as out of range for the integer kind `expected`, with its digits
// as written: "invalid value: integer `...`, expected i64". Any other value
// is left where it is (none).
std::optional<std::string> take_wide_integer(JsonTextReader& reader, std::string_view expected);
// True when the value is null (and taken); false, with nothing taken, for any other.
TextRead<bool> take_null_text(JsonTextReader& reader);
// A string without building a Json around it.
TextRead<std::string> read_string_text(JsonTextReader& reader);
// A byte array element by element into its bytes.
TextRead<Bytes> read_bytes_text(JsonTextReader& reader);

}  // namespace base
