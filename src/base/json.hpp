// The one JSON value type of the program, and its compact writer.
//
// Objects come in two flavours: a generic object (`JsonObject`) is always kept
// sorted by the bytes of its keys, and that is the order it is written in; a
// declared record (`JsonFields`) keeps its fields in declaration order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base {

struct Json;
using JsonArray = std::vector<Json>;
// std::less<> on std::string compares like memcmp, i.e. by unsigned bytes.
using JsonObject = std::map<std::string, Json, std::less<>>;
using JsonFields = std::vector<std::pair<std::string, Json>>;

// Texts and containers are held behind a pointer, so that one value takes 16
// bytes: a byte-array argument of a million elements stays a few megabytes.
// A moved-from box reads as empty.
template <class T>
class Box {
public:
    Box() = default;
    Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
    Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& o) {
        if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;

    const T& get() const {
        static const T empty{};
        return p_ ? *p_ : empty;
    }
    T& get() {
        if (!p_) p_ = std::make_unique<T>();
        return *p_;
    }
    friend bool operator==(const Box& a, const Box& b) { return a.get() == b.get(); }

private:
    std::unique_ptr<T> p_;
};

struct Json {
    using Value = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, Box<std::string>,
                               Box<JsonArray>, Box<JsonObject>, Box<JsonFields>>;
    Value value;

    Json() : value(nullptr) {}
    Json(std::nullptr_t) : value(nullptr) {}
    Json(bool b) : value(b) {}
    // Whole numbers: non-negative ones are held unsigned, negative ones signed.
    template <class I>
        requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
    Json(I i) {
        if constexpr (std::is_signed_v<I>) {
            if (i < 0)
                value = static_cast<std::int64_t>(i);
            else
                value = static_cast<std::uint64_t>(i);
        } else {
            value = static_cast<std::uint64_t>(i);
        }
    }
    Json(double d) : value(d) {}
    Json(const char* s) : value(Box<std::string>(std::string(s))) {}
    Json(std::string s) : value(Box<std::string>(std::move(s))) {}
    Json(std::string_view s) : value(Box<std::string>(std::string(s))) {}
    Json(JsonArray a) : value(Box<JsonArray>(std::move(a))) {}
    Json(JsonObject o) : value(Box<JsonObject>(std::move(o))) {}
    Json(JsonFields f) : value(Box<JsonFields>(std::move(f))) {}

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    bool is_bool() const { return std::holds_alternative<bool>(value); }
    bool is_u64() const { return std::holds_alternative<std::uint64_t>(value); }
    bool is_i64() const { return std::holds_alternative<std::int64_t>(value); }
    bool is_double() const { return std::holds_alternative<double>(value); }
    bool is_integer() const { return is_u64() || is_i64(); }
    bool is_number() const { return is_integer() || is_double(); }
    bool is_string() const { return std::holds_alternative<Box<std::string>>(value); }
    bool is_array() const { return std::holds_alternative<Box<JsonArray>>(value); }
    bool is_object() const { return std::holds_alternative<Box<JsonObject>>(value); }
    bool is_fields() const { return std::holds_alternative<Box<JsonFields>>(value); }

    const std::string& as_string() const { return std::get<Box<std::string>>(value).get(); }
    const JsonArray& as_array() const { return std::get<Box<JsonArray>>(value).get(); }
    JsonArray& as_array() { return std::get<Box<JsonArray>>(value).get(); }
    const JsonObject& as_object() const { return std::get<Box<JsonObject>>(value).get(); }
    JsonObject& as_object() { return std::get<Box<JsonObject>>(value).get(); }
    const JsonFields& as_fields() const { return std::get<Box<JsonFields>>(value).get(); }

    // The held text or container, or nullptr when the value is of another kind.
    const std::string* if_string() const { return unboxed<std::string>(); }
    const JsonArray* if_array() const { return unboxed<JsonArray>(); }
    const JsonObject* if_object() const { return unboxed<JsonObject>(); }
    const JsonFields* if_fields() const { return unboxed<JsonFields>(); }

    // Member lookup on a generic object or a declared record; nullptr when
    // absent or when the value is no object.
    const Json* find(std::string_view key) const;

    friend bool operator==(const Json&, const Json&) = default;

private:
    template <class T>
    const T* unboxed() const {
        const auto* b = std::get_if<Box<T>>(&value);
        return b ? &b->get() : nullptr;
    }
};

// For visitors of Json::value: the boxed alternatives as their contents.
template <class T>
const T& unbox(const T& v) {
    return v;
}
template <class T>
const T& unbox(const Box<T>& b) {
    return b.get();
}

// A declared record turned into a generic object: it loses its field order.
Json to_generic(const Json& value);

// JSON forms of plain results; records add their own `to_json` overloads.
inline Json to_json(const std::string& text) { return Json(text); }
inline Json to_json(const Json& value) { return value; }
template <class T>
    requires std::is_arithmetic_v<T>
Json to_json(T value) {
    return Json(value);
}
// A pair or a triple (a breakdown entry, say) is an array of its members.
template <class A, class B>
Json to_json(const std::pair<A, B>& pair);
template <class... T>
Json to_json(const std::tuple<T...>& tuple);
template <class T>
Json to_json(const std::optional<T>& value) {
    return value ? to_json(*value) : Json(nullptr);
}
template <class T>
Json to_json(const std::vector<T>& list) {
    JsonArray out;
    out.reserve(list.size());
    for (const auto& e : list) out.push_back(to_json(e));
    return out;
}
template <class A, class B>
Json to_json(const std::pair<A, B>& pair) {
    return JsonArray{to_json(pair.first), to_json(pair.second)};
}
template <class... T>
Json to_json(const std::tuple<T...>& tuple) {
    return std::apply([](const auto&... member) { return JsonArray{to_json(member)...}; }, tuple);
}

// Compact JSON text with the program's number and string forms.
std::string write_json(const Json& value);

// Appends the forms one by one; used by the writer and by error texts.
void write_double(std::string& out, double d);
void write_string(std::string& out, std::string_view text);

}  // namespace base
