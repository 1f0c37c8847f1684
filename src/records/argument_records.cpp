/*
 * Turns JSON into four small record types and back, driven by one table of fields per record.
 * Input comes either as a parsed Json value or straight from a text reader; both paths fill a
 * FieldValues list with one slot per table entry, and a small builder then moves the slots into
 * the struct by position. A record may be an object, matched by key, or an array, matched by table
 * order. The first failure ends a read and its reason is handed up as the error. The tables are
 * constant, so the reads share no changing state.
 */
#include "records/argument_records.hpp"

#include <array>
#include <span>
#include <variant>

namespace records {

namespace {

// OptText accepts null, and in an object the key may be absent too; Text and I64 must be given.
enum class Rule { Text, OptText, I64 };

struct FieldSpec {
    std::string_view key;
    Rule rule;
};

struct RecordSpec {
    std::string_view name;  // "struct MappingRow"
    // Used as the expectation when an array is too short. The number is written by hand, so it has
    // to change together with the field table.
    std::string_view sized;  // "struct MappingRow with 5 elements"
    // Only a view: the table it points at must outlive the spec, as the namespace-level arrays
    // below do.
    std::span<const FieldSpec> fields;
};

// none, a text, or an integer
using FieldValue = std::variant<std::monostate, std::string, std::int64_t>;
using FieldValues = std::vector<FieldValue>;

// The order is part of the format: it sets the positions in array input, which missing field is
// named first, and the indexes that mapping_from uses. Move an entry and the builder must follow.
constexpr std::array<FieldSpec, 5> kMappingFields{{{"account_id", Rule::OptText},
                                                   {"account_name", Rule::Text},
                                                   {"sub_account_id", Rule::OptText},
                                                   {"sub_account_name", Rule::OptText},
                                                   {"kind", Rule::Text}}};
constexpr std::array<FieldSpec, 3> kOriginFields{{{"ym", Rule::Text}, {"count", Rule::I64}, {"amount", Rule::I64}}};
constexpr std::array<FieldSpec, 3> kFolderFields{
    {{"path", Rule::Text}, {"engine", Rule::Text}, {"label", Rule::Text}}};
constexpr std::array<FieldSpec, 2> kDecisionFields{{{"what", Rule::Text}, {"deadline", Rule::OptText}}};

const RecordSpec kMapping{"struct MappingRow", "struct MappingRow with 5 elements", kMappingFields};
const RecordSpec kOrigin{"struct OriginMonth", "struct OriginMonth with 3 elements", kOriginFields};
const RecordSpec kFolder{"struct AidokuFolder", "struct AidokuFolder with 3 elements", kFolderFields};
const RecordSpec kDecision{"struct DecisionInput", "struct DecisionInput with 2 elements", kDecisionFields};

// An empty FieldValue stands for null. Any other value under OptText falls through to the Text
// case, so it is read, and refused, exactly as a required text would be.
Read<FieldValue> read_field(const Json& value, Rule rule) {
    switch (rule) {
        case Rule::OptText:
            if (value.is_null()) return FieldValue{};
            [[fallthrough]];
        case Rule::Text: {
            auto t = read_text(value);
            if (!t) return std::unexpected(t.error());
            return FieldValue{std::move(*t)};
        }
        case Rule::I64: {
            auto i = read_i64(value);
            if (!i) return std::unexpected(i.error());
            return FieldValue{*i};
        }
    }
    return FieldValue{};
}

// Gives the slot number for a key, or nothing for an unknown key, which both object readers then
// skip.
std::optional<std::size_t> field_index(const RecordSpec& spec, std::string_view key) {
    for (std::size_t i = 0; i < spec.fields.size(); ++i)
        if (spec.fields[i].key == key) return i;
    return std::nullopt;
}

// The first required field that was not given, in declaration order.
std::optional<std::string> missing_field(const RecordSpec& spec, const std::vector<bool>& seen) {
    // An optional field that was not given is no error: its slot stays empty and take_opt_text
    // later turns it into nullopt.
    for (std::size_t i = 0; i < spec.fields.size(); ++i)
        if (!seen[i] && spec.fields[i].rule != Rule::OptText)
            return "missing field `" + std::string(spec.fields[i].key) + "`";
    return std::nullopt;
}

// The builders rely on what success means here: every Text slot holds a string and every I64 slot
// an integer.
Read<FieldValues> read_record_value(const Json& value, const RecordSpec& spec) {
    FieldValues values(spec.fields.size());
    if (value.is_object()) {
        std::vector<bool> seen(spec.fields.size(), false);
        for (const auto& [key, v] : value.as_object()) {  // byte order of the keys
            auto i = field_index(spec, key);
            if (!i) continue;
            auto f = read_field(v, spec.fields[*i].rule);
            if (!f) return std::unexpected(f.error());
            values[*i] = std::move(*f);
            seen[*i] = true;
        }
        // Checked after the loop, so a field that is present but unreadable is reported before one
        // that is missing.
        if (auto m = missing_field(spec, seen)) return std::unexpected(*m);
        return values;
    }
    if (value.is_array()) {
        const auto& arr = value.as_array();
        // Elements are read before the length is judged, so a bad element wins over a wrong count.
        for (std::size_t i = 0; i < spec.fields.size() && i < arr.size(); ++i) {
            auto f = read_field(arr[i], spec.fields[i].rule);
            if (!f) return std::unexpected(f.error());
            values[i] = std::move(*f);
        }
        // Optional fields are not exempt in array form: a MappingRow needs all 5 elements, with
        // null where a text is absent, and 4 elements fail.
        if (arr.size() < spec.fields.size()) return std::unexpected(invalid_length(arr.size(), spec.sized));
        if (arr.size() > spec.fields.size())
            return std::unexpected(invalid_length(arr.size(), "fewer elements in array"));
        return values;
    }
    return std::unexpected(invalid_type(value, spec.name));
}

// Leaves the slot moved from, so take each slot once. An empty slot would make std::get throw; the
// readers rule that out for Text fields.
std::string take_text(FieldValue& v) { return std::get<std::string>(std::move(v)); }

// An empty string stays a present value; only an empty slot becomes nullopt.
std::optional<std::string> take_opt_text(FieldValue& v) {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::nullopt;
}

MappingRow mapping_from(FieldValues v) {
    return {take_opt_text(v[0]), take_text(v[1]), take_opt_text(v[2]), take_opt_text(v[3]), take_text(v[4])};
}

// T cannot be deduced and is named by the caller. The builder runs only after a successful read,
// so it needs no checks of its own.
template <class T, class Build>
Read<T> read_as(const Json& value, const RecordSpec& spec, Build build) {
    auto v = read_record_value(value, spec);
    if (!v) return std::unexpected(v.error());
    return build(std::move(*v));
}

// All or nothing: the first bad element discards the rows read so far, and its reason is passed on
// without the element's index. An empty array gives an empty list.
template <class T, class One>
Read<std::vector<T>> read_list(const Json& value, One one) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.as_array().size());
    for (const auto& e : value.as_array()) {
        auto r = one(e);
        if (!r) return std::unexpected(r.error());
        out.push_back(std::move(*r));
    }
    return out;
}

Json opt_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The record read from text: reasons carry the place where they were noticed.
Read<FieldValues> read_record_text(JsonTextReader& reader, const RecordSpec& spec) {
    FieldValues values(spec.fields.size());
    char c = reader.peek();
    // For reasons noticed once the input concerned has been consumed; where a character was only
    // peeked at, error_at_next is used instead.
    auto fail_last = [&](const std::string& reason) { return std::unexpected(reader.error_at_last(reason)); };
    if (c == '{') {
        if (auto r = reader.enter(); !r) return std::unexpected(r.error());
        reader.bump();
        std::vector<bool> seen(spec.fields.size(), false);
        if (reader.peek() == '}') {
            reader.bump();
        } else {
            for (;;) {
                // Also reached after a comma, so a trailing comma as in {"ym":"a",} is refused
                // here.
                if (reader.peek() != '"') return std::unexpected(reader.error_at_next("key must be a string"));
                auto key = reader.string();
                if (!key) return std::unexpected(key.error());
                auto i = field_index(spec, *key);
                // Tested before the value is read. A field given as null counts as seen, while
                // unknown keys may repeat freely.
                if (i && seen[*i]) return fail_last("duplicate field `" + *key + "`");
                if (reader.peek() != ':') return std::unexpected(reader.error_at_next("expected `:`"));
                reader.bump();
                // The value of an unknown key is read as well, to get past it; malformed JSON
                // there still fails the record.
                auto v = reader.value();
                if (!v) return std::unexpected(v.error());
                if (i) {
                    auto f = read_field(*v, spec.fields[*i].rule);
                    if (!f) return fail_last(f.error());
                    values[*i] = std::move(*f);
                    seen[*i] = true;
                }
                char n = reader.peek();
                reader.bump();
                if (n == '}') break;
                if (n != ',') return fail_last("expected `,` or `}`");
            }
        }
        reader.leave();
        if (auto m = missing_field(spec, seen)) return fail_last(*m);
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
            // Surplus elements are still read and counted, so the error can tell the full length:
            // 7 elements for a MappingRow report 7, not 6.
            if (count < spec.fields.size()) {
                auto f = read_field(*v, spec.fields[count].rule);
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
        if (count < spec.fields.size()) return fail_last(invalid_length(count, spec.sized));
        if (count > spec.fields.size()) return fail_last(invalid_length(count, "fewer elements in array"));
        return values;
    }
    // Neither object nor array: the value is read whole first, so a syntax error is reported ahead
    // of the wrong type.
    auto v = reader.value();
    if (!v) return std::unexpected(v.error());
    return fail_last(invalid_type(*v, spec.name));
}

}  // namespace

Read<MappingRow> read_mapping_row(const Json& value) {
    return read_as<MappingRow>(value, kMapping, mapping_from);
}

Read<OriginMonth> read_origin_month(const Json& value) {
    // The indexes follow kOriginFields. Both integers are required there, so std::get finds them
    // after a successful read.
    return read_as<OriginMonth>(value, kOrigin, [](FieldValues v) {
        return OriginMonth{take_text(v[0]), std::get<std::int64_t>(v[1]), std::get<std::int64_t>(v[2])};
    });
}

Read<AidokuFolder> read_aidoku_folder(const Json& value) {
    return read_as<AidokuFolder>(value, kFolder, [](FieldValues v) {
        return AidokuFolder{take_text(v[0]), take_text(v[1]), take_text(v[2])};
    });
}

Read<DecisionInput> read_decision_input(const Json& value) {
    return read_as<DecisionInput>(
        value, kDecision, [](FieldValues v) { return DecisionInput{take_text(v[0]), take_opt_text(v[1])}; });
}

Read<std::vector<MappingRow>> read_mapping_rows(const Json& value) {
    return read_list<MappingRow>(value, read_mapping_row);
}
Read<std::vector<OriginMonth>> read_origin_months(const Json& value) {
    return read_list<OriginMonth>(value, read_origin_month);
}
Read<std::vector<AidokuFolder>> read_aidoku_folders(const Json& value) {
    return read_list<AidokuFolder>(value, read_aidoku_folder);
}
Read<std::vector<DecisionInput>> read_decision_inputs(const Json& value) {
    return read_list<DecisionInput>(value, read_decision_input);
}

// Reads one record and does not call finish(), so whatever follows it in the text is left to the
// caller.
Read<MappingRow> read_mapping_row_text(JsonTextReader& reader) {
    auto v = read_record_text(reader, kMapping);
    if (!v) return std::unexpected(v.error());
    return mapping_from(std::move(*v));
}

// Absent texts are written as null rather than left out, so all five keys appear. The key names
// must stay equal to those in kMappingFields for the output to be read back.
Json to_json(const MappingRow& r) {
    return JsonFields{{"account_id", opt_json(r.account_id)},
                      {"account_name", r.account_name},
                      {"sub_account_id", opt_json(r.sub_account_id)},
                      {"sub_account_name", opt_json(r.sub_account_name)},
                      {"kind", r.kind}};
}

Json to_json(const OriginMonth& r) { return JsonFields{{"ym", r.ym}, {"count", r.count}, {"amount", r.amount}}; }

Json to_json(const AidokuFolder& r) {
    return JsonFields{{"path", r.path}, {"engine", r.engine}, {"label", r.label}};
}

Json to_json(const DecisionInput& r) { return JsonFields{{"what", r.what}, {"deadline", opt_json(r.deadline)}}; }

}  // namespace records
