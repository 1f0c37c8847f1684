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

#include "base/argument_records.hpp"
#include "base/json.hpp"
#include "base/value_read.hpp"

namespace dispatch {

// A call's body: the JSON argument value, or raw bytes (which have no keys).
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using CallBody = std::variant<base::Json, RawBytes>;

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
template <class T, ArgType Type, base::Read<T> (*Reader)(const base::Json&)>
struct PlainArg {
    static constexpr ArgType type = Type;
    static constexpr bool optional = false;
    static base::Read<T> read(const base::Json& v) { return Reader(v); }
};

base::Read<std::uint64_t> read_u64_arg(const base::Json& v);
base::Read<Usize> read_usize_arg(const base::Json& v);
base::Read<Bytes> read_bytes_arg(const base::Json& v);

using base::AidokuFolder;
using base::DecisionInput;
using base::MappingRow;
using base::OriginMonth;
template <> struct ArgTraits<std::string> : PlainArg<std::string, ArgType::Text, base::read_text> {};
template <> struct ArgTraits<std::int64_t> : PlainArg<std::int64_t, ArgType::Integer, base::read_i64> {};
template <> struct ArgTraits<std::uint64_t> : PlainArg<std::uint64_t, ArgType::Unsigned, read_u64_arg> {};
template <> struct ArgTraits<Usize> : PlainArg<Usize, ArgType::Size, read_usize_arg> {};
template <> struct ArgTraits<std::uint8_t> : PlainArg<std::uint8_t, ArgType::Byte, base::read_u8> {};
template <> struct ArgTraits<double> : PlainArg<double, ArgType::Number, base::read_f64> {};
template <> struct ArgTraits<bool> : PlainArg<bool, ArgType::Boolean, base::read_bool> {};
template <> struct ArgTraits<Bytes> : PlainArg<Bytes, ArgType::ByteArray, read_bytes_arg> {};
template <>
struct ArgTraits<std::vector<std::string>>
    : PlainArg<std::vector<std::string>, ArgType::TextList, base::read_text_list> {};
template <>
struct ArgTraits<std::vector<MappingRow>>
    : PlainArg<std::vector<MappingRow>, ArgType::MappingRows, base::read_mapping_rows> {};
template <>
struct ArgTraits<std::vector<OriginMonth>>
    : PlainArg<std::vector<OriginMonth>, ArgType::OriginMonths, base::read_origin_months> {};
template <>
struct ArgTraits<std::vector<AidokuFolder>>
    : PlainArg<std::vector<AidokuFolder>, ArgType::AidokuFolders, base::read_aidoku_folders> {};
template <>
struct ArgTraits<std::vector<DecisionInput>>
    : PlainArg<std::vector<DecisionInput>, ArgType::DecisionInputs, base::read_decision_inputs> {};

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
const base::Json* find_arg(const base::Json& body, std::string_view key);

template <class T>
std::expected<T, std::string> read_arg(const CallBody& body, std::string_view command, std::string_view key) {
    if (std::holds_alternative<RawBytes>(body))
        return std::unexpected(rejection(key, command, raw_body_reason(command, key)));
    const base::Json* value = find_arg(std::get<base::Json>(body), key);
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
