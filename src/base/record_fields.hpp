// A declared record describes its fields once, as a list of {key, member}
// pairs in declaration order, written by one macro after its members:
//
//     struct OriginMonth {
//         std::string ym;
//         std::int64_t count = 0;
//         DESCRIBE_RECORD(OriginMonth, ym, count);
//     };
//
// That one list feeds the record's JSON form (fields in declaration order,
// an absent optional as null), its readers from a JSON value or from JSON
// text, and the page keys of a command that takes the record as its
// arguments. The keys come from the members' own names, so they cannot drift
// apart: DESCRIBE_RECORD keeps the name as it is (records carry snake_case
// keys), DESCRIBE_ARGS turns it into camelCase (the page's argument keys).
// Either gives the record `fields()` and `record_name` (the type's name, as
// reasons name it); RECORD_FIELD and ARG_FIELD are their one-field forms.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/value_read.hpp"

namespace base {

class JsonTextReader;

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    using Value = T;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}

// A member name turned into camelCase at compile time: "target_atmark" gives
// "targetAtmark". The text lives in the template parameter object, so the
// view stays valid for the whole run.
template <std::size_t N>
struct CamelKey {
    char text[N]{};
    std::size_t size = 0;
    constexpr CamelKey(const char (&name)[N]) {
        bool upper = false;
        for (std::size_t i = 0; i + 1 < N; ++i) {
            char c = name[i];
            if (c == '_') {
                upper = true;
                continue;
            }
            text[size++] = upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    constexpr std::string_view view() const { return {text, size}; }
};
template <CamelKey K>
inline constexpr auto kCamelKey = K;

#define RECORD_FIELD(Record, member) ::base::field(std::string_view(#member), &Record::member)
#define ARG_FIELD(Record, member) ::base::field(::base::kCamelKey<::base::CamelKey(#member)>.view(), &Record::member)

// BASE_FOR_EACH_FIELD(F, Record, a, b, c) gives F(Record, a), F(Record, b),
// F(Record, c). A macro may not expand itself, so each step leaves the rest
// of the list to the next rescan, and BASE_RESCAN's nested calls rescan
// enough for 86 fields (the largest record has 25): a longer list leaves
// BASE_NEXT_FIELD in the code and fails to compile.
#define BASE_RESCAN(...) BASE_RESCAN3(BASE_RESCAN3(BASE_RESCAN3(BASE_RESCAN3(__VA_ARGS__))))
#define BASE_RESCAN3(...) BASE_RESCAN2(BASE_RESCAN2(BASE_RESCAN2(BASE_RESCAN2(__VA_ARGS__))))
#define BASE_RESCAN2(...) BASE_RESCAN1(BASE_RESCAN1(BASE_RESCAN1(BASE_RESCAN1(__VA_ARGS__))))
#define BASE_RESCAN1(...) __VA_ARGS__
#define BASE_FOR_EACH_FIELD(F, Record, ...) __VA_OPT__(BASE_RESCAN(BASE_FIELD_STEP(F, Record, __VA_ARGS__)))
#define BASE_FIELD_STEP(F, Record, member, ...) \
    F(Record, member) __VA_OPT__(, BASE_NEXT_FIELD BASE_EMPTY_PARENS (F, Record, __VA_ARGS__))
#define BASE_EMPTY_PARENS ()
#define BASE_NEXT_FIELD() BASE_FIELD_STEP

// The whole description, written once after the members, ended by a `;`.
#define BASE_DESCRIBE(Field, Record, ...)                                                                   \
    static constexpr auto fields() { return std::tuple{BASE_FOR_EACH_FIELD(Field, Record, __VA_ARGS__)}; } \
    static constexpr std::string_view record_name = #Record
#define DESCRIBE_RECORD(Record, ...) BASE_DESCRIBE(RECORD_FIELD, Record, __VA_ARGS__)
#define DESCRIBE_ARGS(Record, ...) BASE_DESCRIBE(ARG_FIELD, Record, __VA_ARGS__)

template <class R>
concept Described = requires {
    R::fields();
    { R::record_name } -> std::convertible_to<std::string_view>;
};

template <class R>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(R::fields())>;

// Calls fn(field) for each field in declaration order.
template <Described R, class Fn>
constexpr void for_each_field(Fn&& fn) {
    std::apply([&](const auto&... f) { (fn(f), ...); }, R::fields());
}

template <Described R>
consteval bool keys_are_unique() {
    constexpr auto n = kFieldCount<R>;
    std::string_view keys[n > 0 ? n : 1]{};
    std::size_t i = 0;
    for_each_field<R>([&](const auto& f) { keys[i++] = f.key; });
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            if (keys[a] == keys[b]) return false;
    return true;
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool kIsOptional = IsOptional<T>::value;

// A field type that reads itself from a JSON value: `static Read<T> read_json(const Json&)`.
template <class T>
concept ReadsItself = requires(const Json& value) {
    { T::read_json(value) } -> std::same_as<Read<T>>;
};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Readers of one value into a field's type, with the reasons of
// value_read.hpp; records and lists of records read field by field.
template <class T>
Read<T> read_value(const Json& value);

// The same reading straight from JSON text: byte arrays and strings go
// into their own type at once, the other types through a Json of the value.
template <class T>
TextRead<T> read_value_text(JsonTextReader& reader);

// The record from a JSON object (keys in byte order, undeclared keys
// skipped) or a JSON array (by position); an optional field that is missing
// or null is absent.
template <Described R>
Read<R> read_record(const Json& value);

// The record straight from JSON text at the reader's place: keys in the
// order of the text, a key given twice refused, every reason ending with its
// line and column.
template <Described R>
Read<R> read_record_text(JsonTextReader& reader);

// The record's fields in declaration order. A record written as a generic
// object instead (members in byte order) defines its own `to_json` as
// to_generic(fields_to_json(record)).
template <Described R>
Json fields_to_json(const R& record) {
    JsonFields out;
    out.reserve(kFieldCount<R>);
    for_each_field<R>([&](const auto& f) { out.emplace_back(std::string(f.key), to_json(record.*(f.member))); });
    return out;
}

template <Described R>
Json to_json(const R& record) {
    return fields_to_json(record);
}

// The type-erased core that the record readers share: the field keys with
// their optional marks, and the calls that read a value, or the value at a
// text reader's place, into field `index` of `target` (why not on failure).
struct FieldSlot {
    std::string_view key;
    bool optional;
    // The name reasons give the field's integer type ("i64", "u64",
    // "usize", "u8"); empty for a field of another type.
    std::string_view integer_kind;
};
struct RecordSink {
    std::string_view name;
    const FieldSlot* slots;
    std::size_t count;
    void* target;
    std::optional<std::string> (*read)(void* target, std::size_t index, const Json& value);
    std::optional<TextFault> (*read_text)(void* target, std::size_t index, JsonTextReader& reader);
};
std::optional<std::string> read_record_value_into(const Json& value, const RecordSink& sink);
std::optional<std::string> read_record_text_into(JsonTextReader& reader, const RecordSink& sink);
// The index of the field with this key, or nullopt.
std::optional<std::size_t> field_index(const RecordSink& sink, std::string_view key);

namespace detail {

template <class T>
inline constexpr std::string_view kIntegerKind = std::is_same_v<T, std::int64_t>    ? "i64"
                                                 : std::is_same_v<T, std::uint64_t> ? "u64"
                                                 : std::is_same_v<T, Usize>         ? "usize"
                                                 : std::is_same_v<T, std::uint8_t>  ? "u8"
                                                                                    : "";
template <class T>
inline constexpr std::string_view kIntegerKind<std::optional<T>> = kIntegerKind<T>;

template <Described R>
struct Slots {
    static constexpr auto make() {
        std::array<FieldSlot, kFieldCount<R>> out{};
        std::size_t i = 0;
        for_each_field<R>([&](const auto& f) {
            using Value = typename std::remove_cvref_t<decltype(f)>::Value;
            out[i++] = {f.key, kIsOptional<Value>, kIntegerKind<Value>};
        });
        return out;
    }
    static constexpr auto value = make();
};

template <class T>
std::optional<std::string> read_into(T& member, const Json& value) {
    if constexpr (kIsOptional<T>) {
        if (value.is_null()) {
            member.reset();
            return std::nullopt;
        }
        auto r = read_value<typename T::value_type>(value);
        if (!r) return std::move(r.error());
        member = std::move(*r);
    } else {
        auto r = read_value<T>(value);
        if (!r) return std::move(r.error());
        member = std::move(*r);
    }
    return std::nullopt;
}

template <Described R>
std::optional<std::string> read_field(void* target, std::size_t index, const Json& value) {
    R& record = *static_cast<R*>(target);
    std::optional<std::string> reason;
    std::size_t i = 0;
    for_each_field<R>([&](const auto& f) {
        if (i++ == index) reason = read_into(record.*(f.member), value);
    });
    return reason;
}

template <class T>
std::optional<TextFault> read_into_text(T& member, JsonTextReader& reader) {
    if constexpr (kIsOptional<T>) {
        auto null = take_null_text(reader);
        if (!null) return std::move(null.error());
        if (*null) {
            member.reset();
            return std::nullopt;
        }
        auto r = read_value_text<typename T::value_type>(reader);
        if (!r) return std::move(r.error());
        member = std::move(*r);
    } else {
        auto r = read_value_text<T>(reader);
        if (!r) return std::move(r.error());
        member = std::move(*r);
    }
    return std::nullopt;
}

template <Described R>
std::optional<TextFault> read_field_text(void* target, std::size_t index, JsonTextReader& reader) {
    R& record = *static_cast<R*>(target);
    std::optional<TextFault> fault;
    std::size_t i = 0;
    for_each_field<R>([&](const auto& f) {
        if (i++ == index) fault = read_into_text(record.*(f.member), reader);
    });
    return fault;
}

template <Described R>
RecordSink sink_for(R& record) {
    return {R::record_name, Slots<R>::value.data(), kFieldCount<R>, &record, &read_field<R>, &read_field_text<R>};
}

}  // namespace detail

template <Described R>
Read<R> read_record(const Json& value) {
    R record{};
    if (auto reason = read_record_value_into(value, detail::sink_for(record))) return std::unexpected(std::move(*reason));
    return record;
}

template <Described R>
Read<R> read_record_text(JsonTextReader& reader) {
    R record{};
    if (auto reason = read_record_text_into(reader, detail::sink_for(record))) return std::unexpected(std::move(*reason));
    return record;
}

template <class T>
Read<std::vector<T>> read_list(const Json& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const auto& e : value.as_array()) {
        auto r = read_value<T>(e);
        if (!r) return std::unexpected(std::move(r.error()));
        out.push_back(std::move(*r));
    }
    return out;
}

template <class T>
Read<T> read_value(const Json& value) {
    if constexpr (std::is_same_v<T, std::string>) return read_text(value);
    // A field that takes whatever JSON the caller sent (an event's payload).
    else if constexpr (std::is_same_v<T, Json>) return value;
    else if constexpr (std::is_same_v<T, std::int64_t>) return read_i64(value);
    else if constexpr (std::is_same_v<T, std::uint64_t>) return read_u64(value);
    else if constexpr (std::is_same_v<T, Usize>) return read_usize(value);
    else if constexpr (std::is_same_v<T, std::uint8_t>) return read_u8(value);
    else if constexpr (std::is_same_v<T, double>) return read_f64(value);
    else if constexpr (std::is_same_v<T, bool>) return read_bool(value);
    else if constexpr (std::is_same_v<T, Bytes>) return read_bytes(value);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>) return read_text_list(value);
    else if constexpr (IsVector<T>::value) return read_list<typename T::value_type>(value);
    // A value type of a record's own that knows its JSON forms.
    else if constexpr (ReadsItself<T>) return T::read_json(value);
    else if constexpr (Described<T>) return read_record<T>(value);
    else static_assert(sizeof(T) == 0, "no reader for this field type");
}

template <class T>
TextRead<T> read_value_text(JsonTextReader& reader) {
    if constexpr (std::is_same_v<T, Bytes>) {
        return read_bytes_text(reader);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_string_text(reader);
    } else {
        auto v = read_json_text(reader);
        if (!v) return std::unexpected(std::move(v.error()));
        auto r = read_value<T>(*v);
        if (!r) return std::unexpected(TextFault{std::move(r.error())});
        return std::move(*r);
    }
}

}  // namespace base
