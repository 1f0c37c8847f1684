/*
 * Turns JSON into a vector of typed slots, one per declared field and in declaration order, which
 * the take_ functions then unpack. The two entry points share the field rules: one walks a parsed
 * Json value, the other drives a JsonTextReader through the text and has the reader build its
 * error texts. Both accept a record as an object matched by key or as an array matched by
 * position, and refuse other kinds as an invalid type. The first failure ends the read, and no
 * partial record is returned.
 */
#include "base/record_reader.hpp"

namespace base {

namespace {

bool is_optional(Rule r) { return r == Rule::OptText || r == Rule::OptI64 || r == Rule::OptF64; }

// Null under an optional rule gives an empty variant. Under a required rule it goes on to the
// typed reader like any other value, so the null test has to stay ahead of the switch.
Read<FieldValue> read_field(const Json& value, Rule rule) {
    if (is_optional(rule) && value.is_null()) return FieldValue{};
    switch (rule) {
        case Rule::Text:
        case Rule::OptText: {
            auto t = read_text(value);
            if (!t) return std::unexpected(t.error());
            return FieldValue{std::move(*t)};
        }
        case Rule::I64:
        case Rule::OptI64: {
            auto i = read_i64(value);
            if (!i) return std::unexpected(i.error());
            return FieldValue{*i};
        }
        case Rule::Bool: {
            auto b = read_bool(value);
            if (!b) return std::unexpected(b.error());
            return FieldValue{*b};
        }
        case Rule::OptF64: {
            auto d = read_f64(value);
            if (!d) return std::unexpected(d.error());
            return FieldValue{*d};
        }
    }
    // Reached only by a Rule outside the six enumerators, since each case above returns. A new
    // enumerator without a case would land here and yield an empty slot instead of an error.
    return FieldValue{};
}

// The index found is also the field's slot in FieldValues and in `seen`; nullopt marks an
// undeclared key.
std::optional<std::size_t> field_index(const RecordShape& shape, std::string_view key) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].key == key) return i;
    return std::nullopt;
}

// The first required field that was not given, in declaration order.
std::optional<std::string> missing_field(const RecordShape& shape, const std::vector<bool>& seen) {
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (!seen[i] && !is_optional(shape.fields[i].rule))
            return "missing field `" + std::string(shape.fields[i].key) + "`";
    return std::nullopt;
}

}  // namespace

Read<FieldValues> read_record_value(const Json& value, const RecordShape& shape) {
    // Slots start as monostate, so an optional field that is not given needs no further step.
    FieldValues values(shape.fields.size());
    if (value.is_object()) {
        std::vector<bool> seen(shape.fields.size(), false);
        for (const auto& [key, v] : value.as_object()) {  // byte order of the keys
            auto i = field_index(shape, key);
            if (!i) continue;
            auto f = read_field(v, shape.fields[*i].rule);
            if (!f) return std::unexpected(f.error());
            values[*i] = std::move(*f);
            seen[*i] = true;
        }
        // Runs after the loop, so a field of the wrong type is reported ahead of a missing one.
        if (auto m = missing_field(shape, seen)) return std::unexpected(*m);
        return values;
    }
    if (value.is_array()) {
        const auto& arr = value.as_array();
        // Being optional does not excuse a field from its place in an array: null has to stand
        // there. With five fields, an array of three has its three elements checked first and then
        // fails with invalid_length(3, shape.sized).
        for (std::size_t i = 0; i < shape.fields.size() && i < arr.size(); ++i) {
            auto f = read_field(arr[i], shape.fields[i].rule);
            if (!f) return std::unexpected(f.error());
            values[i] = std::move(*f);
        }
        if (arr.size() < shape.fields.size()) return std::unexpected(invalid_length(arr.size(), shape.sized));
        if (arr.size() > shape.fields.size())
            return std::unexpected(invalid_length(arr.size(), "fewer elements in array"));
        return values;
    }
    return std::unexpected(invalid_type(value, shape.name));
}

Read<FieldValues> read_record_text(JsonTextReader& reader, const RecordShape& shape) {
    FieldValues values(shape.fields.size());
    // The character is looked at without being consumed, so the fallback at the end can still read
    // the value from its start.
    char c = reader.peek();
    auto fail_last = [&](const std::string& reason) { return std::unexpected(reader.error_at_last(reason)); };
    if (c == '{') {
        if (auto r = reader.enter(); !r) return std::unexpected(r.error());
        reader.bump();
        std::vector<bool> seen(shape.fields.size(), false);
        if (reader.peek() == '}') {
            reader.bump();
        } else {
            for (;;) {
                if (reader.peek() != '"') return std::unexpected(reader.error_at_next("key must be a string"));
                auto key = reader.string();
                if (!key) return std::unexpected(key.error());
                auto i = field_index(shape, *key);
                // Tested before the value is read, so a repeat is refused whatever follows it. An
                // undeclared key has no entry in `seen` and may repeat.
                if (i && seen[*i]) return fail_last("duplicate field `" + *key + "`");
                if (reader.peek() != ':') return std::unexpected(reader.error_at_next("expected `:`"));
                reader.bump();
                // Undeclared keys have their value read too, because the reader must get past it
                // to reach the comma or brace.
                auto v = reader.value();
                if (!v) return std::unexpected(v.error());
                if (i) {
                    auto f = read_field(*v, shape.fields[*i].rule);
                    if (!f) return fail_last(f.error());
                    values[*i] = std::move(*f);
                    seen[*i] = true;
                }
                // After a comma the loop demands a quote again, so `{"a":1,}` fails with "key must
                // be a string".
                char n = reader.peek();
                reader.bump();
                if (n == '}') break;
                if (n != ',') return fail_last("expected `,` or `}`");
            }
        }
        reader.leave();
        if (auto m = missing_field(shape, seen)) return fail_last(*m);
        return values;
    }
    if (c == '[') {
        if (auto r = reader.enter(); !r) return std::unexpected(r.error());
        reader.bump();
        std::size_t count = 0;
        bool closed = reader.peek() == ']';
        if (closed) reader.bump();
        while (!closed) {
            auto v = reader.value();
            if (!v) return std::unexpected(v.error());
            // Surplus elements are still parsed and counted, though not stored, so the length
            // error can give the full count: seven elements for five fields report 7.
            if (count < shape.fields.size()) {
                auto f = read_field(*v, shape.fields[count].rule);
                if (!f) return fail_last(f.error());
                values[count] = std::move(*f);
            }
            ++count;
            char n = reader.peek();
            reader.bump();
            if (n == ']') closed = true;
            else if (n != ',') return fail_last("expected `,` or `]`");
        }
        reader.leave();
        if (count < shape.fields.size()) return fail_last(invalid_length(count, shape.sized));
        if (count > shape.fields.size()) return fail_last(invalid_length(count, "fewer elements in array"));
        return values;
    }
    // Neither object nor array. Parsing the value first lets malformed text fail with the reader's
    // own error, while a well-formed value of another kind gets invalid_type.
    auto v = reader.value();
    if (!v) return std::unexpected(v.error());
    return fail_last(invalid_type(*v, shape.name));
}

// For a Text slot of a successful read. std::get throws std::bad_variant_access on an empty slot,
// so an OptText field needs take_opt_text. The string is moved out, so take it once.
std::string take_text(FieldValue& v) { return std::get<std::string>(std::move(v)); }

// Also moves the string out: a second call would find a moved-from string, not nullopt.
std::optional<std::string> take_opt_text(FieldValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
}

std::optional<std::int64_t> take_opt_i64(const FieldValue& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    return std::nullopt;
}

// No conversion between alternatives: a slot holding an integer gives nullopt here.
std::optional<double> take_opt_f64(const FieldValue& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    return std::nullopt;
}

}  // namespace base
