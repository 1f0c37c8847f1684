/*
 * Turns JSON command arguments into the four record types and back. Each record has a table of
 * field names and rules, wrapped in a shape; the record reader checks a value against the shape
 * and hands back the field values in table order, and a builder then places them in the struct by
 * index. The list readers run the single-record reader over an array and stop at its first
 * failure. Mapping rows can also come straight from JSON text, through the same shape and builder
 * as the value route.
 */
#include "base/argument_records.hpp"

#include <array>

#include "base/record_reader.hpp"

namespace base {

namespace {

// The order here is part of the contract: mapping_from takes the values by index, and array input
// is matched by position. Swapping sub_account_id and sub_account_name, both OptText at 2 and 3,
// would still compile but would exchange the two values.
constexpr std::array<FieldShape, 5> kMappingFields{{{"account_id", Rule::OptText},
                                                   {"account_name", Rule::Text},
                                                   {"sub_account_id", Rule::OptText},
                                                   {"sub_account_name", Rule::OptText},
                                                   {"kind", Rule::Text}}};
// The rule decides which type a value is held as. The builder in read_origin_month takes indexes 1
// and 2 with std::get<std::int64_t>, which throws if these rules stop yielding integers.
constexpr std::array<FieldShape, 3> kOriginFields{{{"ym", Rule::Text}, {"count", Rule::I64}, {"amount", Rule::I64}}};
constexpr std::array<FieldShape, 3> kFolderFields{
    {{"path", Rule::Text}, {"engine", Rule::Text}, {"label", Rule::Text}}};
constexpr std::array<FieldShape, 2> kDecisionFields{{{"what", Rule::Text}, {"deadline", Rule::OptText}}};

// The element count in the second text is written by hand, so adding or removing a field means
// changing the table, this text and the builder together.
const RecordShape kMapping{"struct MappingRow", "struct MappingRow with 5 elements", kMappingFields};
const RecordShape kOrigin{"struct OriginMonth", "struct OriginMonth with 3 elements", kOriginFields};
const RecordShape kFolder{"struct AidokuFolder", "struct AidokuFolder with 3 elements", kFolderFields};
const RecordShape kDecision{"struct DecisionInput", "struct DecisionInput with 2 elements", kDecisionFields};

// Fills the struct by position, so the order must match both kMappingFields and the member order
// of MappingRow.
MappingRow mapping_from(FieldValues v) {
    return {take_opt_text(v[0]), take_text(v[1]), take_opt_text(v[2]), take_opt_text(v[3]), take_text(v[4])};
}

// The builder runs only once the whole record has passed its shape, so it can index the values
// without checks of its own; a failure's reason is passed on unchanged.
template <class T, class Build>
Read<T> read_as(const Json& value, const RecordShape& shape, Build build) {
    auto v = read_record_value(value, shape);
    if (!v) return std::unexpected(v.error());
    return build(std::move(*v));
}

// All or nothing: the first element that fails ends the read with its own reason, and the records
// already read are dropped. An empty array gives an empty list, while null or an object is refused
// as not a sequence.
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

// An absent text is written as null rather than left out, so the key is there in either case and
// reads back as absent. An empty text stays "" and is not turned into null.
Json opt_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

}  // namespace

Read<MappingRow> read_mapping_row(const Json& value) {
    return read_as<MappingRow>(value, kMapping, mapping_from);
}

Read<OriginMonth> read_origin_month(const Json& value) {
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

Read<MappingRow> read_mapping_row_text(JsonTextReader& reader) {
    auto v = read_record_text(reader, kMapping);
    if (!v) return std::unexpected(v.error());
    return mapping_from(std::move(*v));
}

// The keys must stay the same as the names in kMappingFields, or a written row could not be read
// back by key.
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

}  // namespace base
