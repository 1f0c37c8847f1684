/*
 * Reads JSON into plain C++ types, or gives a reason naming what was found and what was expected.
 * One group of readers takes a built Json; the other works directly on a JsonTextReader and builds
 * a Json mostly when the value has the wrong form, so that both word their reasons alike. Faults
 * of the text itself are marked in_text, which keeps them apart from sound values of the wrong
 * type. The text readers leave the reader past what they took, so the order of calls on one reader
 * matters.
 */
#include "base/value_read.hpp"

#include <charconv>
#include <limits>
#include <optional>

#include "base/json_read.hpp"

namespace base {

std::string describe_found(const Json& value) {
    std::string out;
    std::visit(
        [&out](const auto& boxed) {
            const auto& v = unbox(boxed);
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out = "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out = v ? "boolean `true`" : "boolean `false`";
            } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::int64_t>) {
                out = "integer `" + std::to_string(v) + "`";
            } else if constexpr (std::is_same_v<T, double>) {
                out = "floating point `";
                write_double(out, v);
                out += '`';
            } else if constexpr (std::is_same_v<T, std::string>) {
                out = "string ";
                write_string(out, v);
            } else if constexpr (std::is_same_v<T, JsonArray>) {
                out = "sequence";
            } else {
                // Whatever is not named above is called a map, so a further kind of Json value
                // would need its own branch before this one.
                out = "map";
            }
        },
        value.value);
    return out;
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

Read<std::string> read_text(const Json& value) {
    if (value.is_string()) return value.as_string();
    return std::unexpected(invalid_type(value, "a string"));
}

// An integer may be held signed or unsigned, so both are tried. 9223372036854775807 passes from
// the unsigned side; one more is an integer that does not fit, and is refused as an invalid value,
// not an invalid type.
Read<std::int64_t> read_i64(const Json& value) {
    if (value.is_i64()) return std::get<std::int64_t>(value.value);
    if (value.is_u64()) {
        auto u = std::get<std::uint64_t>(value.value);
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::unexpected(invalid_value(value, "i64"));
        return static_cast<std::int64_t>(u);
    }
    return std::unexpected(invalid_type(value, "i64"));
}

Read<std::uint64_t> read_u64(const Json& value, std::string_view expected) {
    if (value.is_u64()) return std::get<std::uint64_t>(value.value);
    // A value held as signed is refused without looking at its sign, which relies on non-negative
    // integers being held unsigned. It is still an integer, so -1 gives "invalid value: integer
    // `-1`" and not a type fault.
    if (value.is_i64()) return std::unexpected(invalid_value(value, expected));
    return std::unexpected(invalid_type(value, expected));
}

Read<std::uint8_t> read_u8(const Json& value) {
    // The kind is passed down so that a negative number or a string is also refused with "expected
    // u8", the same wording as the range check below gives for 256.
    auto u = read_u64(value, "u8");
    if (!u) return std::unexpected(u.error());
    if (*u > 255) return std::unexpected(invalid_value(value, "u8"));
    return static_cast<std::uint8_t>(*u);
}

// Integers are accepted too; beyond 2^53 the conversion may round, so 9007199254740993 becomes
// 9007199254740992.
Read<double> read_f64(const Json& value) {
    if (value.is_double()) return std::get<double>(value.value);
    if (value.is_u64()) return static_cast<double>(std::get<std::uint64_t>(value.value));
    if (value.is_i64()) return static_cast<double>(std::get<std::int64_t>(value.value));
    return std::unexpected(invalid_type(value, "f64"));
}

Read<bool> read_bool(const Json& value) {
    if (value.is_bool()) return std::get<bool>(value.value);
    return std::unexpected(invalid_type(value, "a boolean"));
}

Read<std::vector<std::uint8_t>> read_byte_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    const auto& arr = value.as_array();
    std::vector<std::uint8_t> out;
    out.reserve(arr.size());
    for (const auto& e : arr) {
        // The common case first: a small unsigned integer.
        if (const auto* u = std::get_if<std::uint64_t>(&e.value); u && *u <= 255) {
            out.push_back(static_cast<std::uint8_t>(*u));
            continue;
        }
        // The quick case has already taken every value that read_u8 accepts, so this call only
        // words the reason. If that case is ever narrowed, the byte must be appended here, or it
        // would be dropped from the list.
        auto b = read_u8(e);
        if (!b) return std::unexpected(b.error());
    }
    return out;
}

Read<std::vector<std::string>> read_text_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> out;
    for (const auto& e : value.as_array()) {
        auto t = read_text(e);
        if (!t) return std::unexpected(t.error());
        out.push_back(std::move(*t));
    }
    return out;
}

Read<Usize> read_usize(const Json& value) {
    auto u = read_u64(value, "usize");
    if (!u) return std::unexpected(u.error());
    return Usize{*u};
}

Read<Bytes> read_bytes(const Json& value) {
    auto b = read_byte_list(value);
    if (!b) return std::unexpected(b.error());
    return Bytes{std::move(*b)};
}

TextRead<Json> read_json_text(JsonTextReader& reader) {
    auto v = reader.value();
    if (!v) return std::unexpected(TextFault{std::move(v.error()), true});
    return std::move(*v);
}

// Detects integers that fit neither 64-bit range, judged by their sign. 18446744073709551616 is
// one above the unsigned maximum and is refused, while 9223372036854775808 fits unsigned and is
// left for the normal reader, even when the caller wants an i64.
std::optional<std::string> take_wide_integer(JsonTextReader& reader, std::string_view expected) {
    char c = reader.peek();
    if (c != '-' && (c < '0' || c > '9')) return std::nullopt;
    // A look ahead on a copy: the reader moves only past a number it refuses.
    JsonTextReader ahead = reader;
    auto written = ahead.skip();
    // Malformed numbers and those with a fraction or exponent are left untouched, so the caller's
    // own read reports the fault or yields the double.
    if (!written || written->find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    const char* first = written->data();
    const char* last = first + written->size();
    std::uint64_t u = 0;
    std::int64_t i = 0;
    auto read = c == '-' ? std::from_chars(first, last, i) : std::from_chars(first, last, u);
    if (read.ec != std::errc::result_out_of_range) return std::nullopt;
    // Only now does the caller's reader move past the number. The returned text therefore means
    // "taken and refused", and the caller must not read the value again.
    reader = ahead;
    return "invalid value: integer `" + std::string(*written) + "`, expected " + std::string(expected);
}

TextRead<bool> take_null_text(JsonTextReader& reader) {
    // No other JSON value starts with n, so what follows is either null or a fault of the text,
    // such as "nul".
    if (reader.peek() != 'n') return false;
    auto v = read_json_text(reader);
    if (!v) return std::unexpected(std::move(v.error()));
    return true;
}

TextRead<std::string> read_string_text(JsonTextReader& reader) {
    if (reader.peek() == '"') {
        auto s = reader.string();
        if (!s) return std::unexpected(TextFault{std::move(s.error()), true});
        return std::move(*s);
    }
    auto v = read_json_text(reader);
    if (!v) return std::unexpected(std::move(v.error()));
    // No string starts here, as the peek above showed, so read_text has to fail and its error can
    // be taken without a check.
    return std::unexpected(TextFault{read_text(*v).error()});
}

TextRead<Bytes> read_bytes_text(JsonTextReader& reader) {
    if (reader.peek() != '[') {
        auto v = read_json_text(reader);
        if (!v) return std::unexpected(std::move(v.error()));
        return std::unexpected(TextFault{invalid_type(*v, "a sequence")});
    }
    Bytes out;
    // Every element takes at least two bytes of the text ("0,"): room for
    // the longest list that can follow, of which only the pages written
    // to are ever given memory.
    out.data.reserve(reader.remaining() / 2 + 1);
    std::optional<std::string> reason;  // of the first bad element; the rest is only checked
    auto walked = reader.array([&]() -> JsonTextReader::Step {
        if (reason) {
            if (auto skipped = reader.skip(); !skipped) return std::unexpected(std::move(skipped.error()));
            return {};
        }
        auto take = [&out](std::uint64_t b) {
            if (b > 255) return false;
            out.data.push_back(static_cast<std::uint8_t>(b));
            return true;
        };
        // The quick runs append to the bytes themselves. Only when neither takes anything does the
        // element go through the slower steps below, which can also word a reason.
        if (reader.take_byte_run(out.data) || reader.take_integer_run(3, take)) return {};
        // This must come before the value is built: as a Json the number would be a double, and
        // the reason would call it floating point instead of showing its digits.
        if ((reason = take_wide_integer(reader, "u8"))) return {};
        auto v = reader.value();
        if (!v) return std::unexpected(std::move(v.error()));
        if (auto b = read_u8(*v)) out.data.push_back(*b);
        else reason = std::move(b.error());
        return {};
    });
    // A fault of the text outranks a bad element found earlier: in "[300, x]" the 300 sets the
    // reason, but the fault at x is what the caller gets.
    if (!walked) return std::unexpected(TextFault{std::move(walked.error()), true});
    if (reason) return std::unexpected(TextFault{std::move(*reason)});
    return out;
}

}  // namespace base
