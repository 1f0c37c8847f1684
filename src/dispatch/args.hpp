// Reading one page argument by its key, with the bridge's rejection texts:
// "invalid args `KEY` for command `NAME`: " followed by the reason.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/argument_records.hpp"
#include "records/json.hpp"
#include "records/value_read.hpp"

namespace dispatch {

// A call's body: the JSON argument value, or raw bytes (which have no keys).
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using CallBody = std::variant<records::Json, RawBytes>;

// An unsigned size argument; its own type so that reasons name "usize".
struct Usize {
    std::uint64_t value = 0;
    friend bool operator==(const Usize&, const Usize&) = default;
};

// A byte-array argument (never accepted as a string).
struct Bytes {
    std::vector<std::uint8_t> data;
};

enum class ArgType {
    Text,
    Integer,
    Unsigned,
    Size,
    Byte,
    Number,
    Boolean,
    ByteArray,
    TextList,
    MappingRows,
    OriginMonths,
    AidokuFolders,
    DecisionInputs,
};

template <class T>
struct ArgTraits;

// A required argument of type T read by `Reader`, named `Type` in the table.
template <class T, ArgType Type, records::Read<T> (*Reader)(const records::Json&)>
struct PlainArg {
    static constexpr ArgType type = Type;
    static constexpr bool optional = false;
    static records::Read<T> read(const records::Json& v) { return Reader(v); }
};

records::Read<std::uint64_t> read_u64_arg(const records::Json& v);
records::Read<Usize> read_usize_arg(const records::Json& v);
records::Read<Bytes> read_bytes_arg(const records::Json& v);

using records::AidokuFolder;
using records::DecisionInput;
using records::MappingRow;
using records::OriginMonth;
template <> struct ArgTraits<std::string> : PlainArg<std::string, ArgType::Text, records::read_text> {};
template <> struct ArgTraits<std::int64_t> : PlainArg<std::int64_t, ArgType::Integer, records::read_i64> {};
template <> struct ArgTraits<std::uint64_t> : PlainArg<std::uint64_t, ArgType::Unsigned, read_u64_arg> {};
template <> struct ArgTraits<Usize> : PlainArg<Usize, ArgType::Size, read_usize_arg> {};
template <> struct ArgTraits<std::uint8_t> : PlainArg<std::uint8_t, ArgType::Byte, records::read_u8> {};
template <> struct ArgTraits<double> : PlainArg<double, ArgType::Number, records::read_f64> {};
template <> struct ArgTraits<bool> : PlainArg<bool, ArgType::Boolean, records::read_bool> {};
template <> struct ArgTraits<Bytes> : PlainArg<Bytes, ArgType::ByteArray, read_bytes_arg> {};
template <>
struct ArgTraits<std::vector<std::string>>
    : PlainArg<std::vector<std::string>, ArgType::TextList, records::read_text_list> {};
template <>
struct ArgTraits<std::vector<MappingRow>>
    : PlainArg<std::vector<MappingRow>, ArgType::MappingRows, records::read_mapping_rows> {};
template <>
struct ArgTraits<std::vector<OriginMonth>>
    : PlainArg<std::vector<OriginMonth>, ArgType::OriginMonths, records::read_origin_months> {};
template <>
struct ArgTraits<std::vector<AidokuFolder>>
    : PlainArg<std::vector<AidokuFolder>, ArgType::AidokuFolders, records::read_aidoku_folders> {};
template <>
struct ArgTraits<std::vector<DecisionInput>>
    : PlainArg<std::vector<DecisionInput>, ArgType::DecisionInputs, records::read_decision_inputs> {};

// An optional argument: absent or null gives none.
template <class T>
struct ArgTraits<std::optional<T>> {
    static constexpr ArgType type = ArgTraits<T>::type;
    static constexpr bool optional = true;
};

std::string rejection(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_reason(std::string_view command, std::string_view key);
std::string raw_body_reason(std::string_view command, std::string_view key);

// The value under `key`, or nullptr when the body has no such key.
const records::Json* find_arg(const records::Json& body, std::string_view key);

template <class T>
std::expected<T, std::string> read_arg(const CallBody& body, std::string_view command, std::string_view key) {
    if (std::holds_alternative<RawBytes>(body))
        return std::unexpected(rejection(key, command, raw_body_reason(command, key)));
    const records::Json* value = find_arg(std::get<records::Json>(body), key);
    if constexpr (ArgTraits<T>::optional) {
        using Inner = typename T::value_type;
        if (!value || value->is_null()) return T{};
        auto r = ArgTraits<Inner>::read(*value);
        if (!r) return std::unexpected(rejection(key, command, r.error()));
        return T{std::move(*r)};
    } else {
        if (!value) return std::unexpected(rejection(key, command, missing_key_reason(command, key)));
        auto r = ArgTraits<T>::read(*value);
        if (!r) return std::unexpected(rejection(key, command, r.error()));
        return std::move(*r);
    }
}

}  // namespace dispatch
