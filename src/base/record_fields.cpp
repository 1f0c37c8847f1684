/*
 * Reads a record from a JSON value or straight from JSON text, without knowing the record's type:
 * the RecordSink supplies the field keys and the calls that store a value by index. Both readers
 * accept an object, matched by key, or an array, matched by position, and return nullopt on
 * success or the reason for the first fault. Fields are stored as they are read, so after a fault
 * the target may be partly filled.
 */
#include "base/record_fields.hpp"

#include "base/json_read.hpp"

namespace base {

namespace {

std::string struct_name(const RecordSink& sink) { return "struct " + std::string(sink.name); }

std::string sized_name(const RecordSink& sink) {
    return struct_name(sink) + " with " + std::to_string(sink.count) + " elements";
}

// The first required field that was not given, in declaration order.
std::optional<std::string> missing_field(const RecordSink& sink, const std::vector<bool>& seen) {
    // An optional field may be missing without a fault; it keeps the value that the target already
    // had.
    for (std::size_t i = 0; i < sink.count; ++i)
        if (!seen[i] && !sink.slots[i].optional) return "missing field `" + std::string(sink.slots[i].key) + "`";
    return std::nullopt;
}

// Too few elements are reported against the full record, so 2 elements for 3 fields are measured
// against "struct X with 3 elements"; too many get a shorter wording.
std::optional<std::string> length_fault(const RecordSink& sink, std::size_t count) {
    if (count < sink.count) return invalid_length(count, sized_name(sink));
    if (count > sink.count) return invalid_length(count, "fewer elements in array");
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> field_index(const RecordSink& sink, std::string_view key) {
    for (std::size_t i = 0; i < sink.count; ++i)
        if (sink.slots[i].key == key) return i;
    return std::nullopt;
}

// A bad value is reported before a missing field or a wrong array length, because those are
// checked only after the values have been read.
std::optional<std::string> read_record_value_into(const Json& value, const RecordSink& sink) {
    if (const auto* obj = value.if_object()) {
        std::vector<bool> seen(sink.count, false);
        for (const auto& [key, v] : *obj) {  // byte order of the keys
            auto i = field_index(sink, key);
            if (!i) continue;
            if (auto reason = sink.read(sink.target, *i, v)) return reason;
            seen[*i] = true;
        }
        return missing_field(sink, seen);
    }
    if (const auto* arr = value.if_array()) {
        // Stops at the shorter of the two, so neither the slots nor the array is read past its
        // end.
        for (std::size_t i = 0; i < sink.count && i < arr->size(); ++i)
            if (auto reason = sink.read(sink.target, i, (*arr)[i])) return reason;
        return length_fault(sink, arr->size());
    }
    return invalid_type(value, struct_name(sink));
}

// The reader must stand at the start of the value. On success it has moved past the closing brace
// or bracket, and what follows is left to the caller.
std::optional<std::string> read_record_text_into(JsonTextReader& reader, const RecordSink& sink) {
    char c = reader.peek();
    auto at_last = [&](const std::string& reason) { return reader.error_at_last(reason); };
    // A value of the wrong form is placed at its last byte; a fault of the
    // text carries its own place.
    auto placed = [&](const TextFault& fault) { return fault.in_text ? fault.reason : at_last(fault.reason); };
    if (c == '{') {
        auto level = reader.enter();
        if (!level) return level.error();
        reader.bump();
        std::vector<bool> seen(sink.count, false);
        if (reader.peek() == '}') {
            reader.bump();
        } else {
            for (;;) {
                // This also refuses a comma before the closing brace: after {"a":1, the next byte
                // must open another key.
                if (reader.peek() != '"') return reader.error_at_next("key must be a string");
                auto key = reader.string();
                if (!key) return key.error();
                auto i = field_index(sink, *key);
                // Checked before the second value is read, so it cannot overwrite the first.
                // Undeclared keys are not tracked and may repeat.
                if (i && seen[*i]) return at_last("duplicate field `" + *key + "`");
                if (reader.peek() != ':') return reader.error_at_next("expected `:`");
                reader.bump();
                if (i) {
                    if (auto fault = sink.read_text(sink.target, *i, reader)) return placed(*fault);
                    seen[*i] = true;
                } else if (auto skipped = reader.skip(); !skipped) {
                    return skipped.error();
                }
                char n = reader.peek();
                // Taken before it is tested, so that at_last places the reason at the unexpected
                // byte itself.
                reader.bump();
                if (n == '}') break;
                if (n != ',') return at_last("expected `,` or `}`");
            }
        }
        if (auto m = missing_field(sink, seen)) return at_last(*m);
        return std::nullopt;
    }
    if (c == '[') {
        auto level = reader.enter();
        if (!level) return level.error();
        reader.bump();
        std::size_t count = 0;
        bool closed = reader.peek() == ']';
        if (closed) reader.bump();
        while (!closed) {
            // Elements beyond the last field are skipped but counted, since length_fault needs the
            // full number once the array has closed.
            if (count < sink.count) {
                if (auto fault = sink.read_text(sink.target, count, reader)) return placed(*fault);
            } else if (auto skipped = reader.skip(); !skipped) {
                return skipped.error();
            }
            ++count;
            char n = reader.peek();
            reader.bump();
            if (n == ']') closed = true;
            else if (n != ',') return at_last("expected `,` or `]`");
        }
        if (auto fault = length_fault(sink, count)) return at_last(*fault);
        return std::nullopt;
    }
    // Neither an object nor an array: the value is read whole first, so a fault in the text is
    // reported ahead of the wrong type.
    auto v = reader.value();
    if (!v) return v.error();
    return at_last(invalid_type(*v, struct_name(sink)));
}

}  // namespace base
