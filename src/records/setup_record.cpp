/*
 * Writes a Setup as JSON text and reads it back through the shared record reader, which is driven
 * by the field table here. Values come back by position, so the table and the reading code must
 * agree.
 */
#include "records/setup_record.hpp"

#include <array>

#include "records/record_reader.hpp"

namespace records {

namespace {

// The positions are the indexes used in deserialize_setup; a new or moved entry must be changed
// there too.
constexpr std::array<FieldShape, 8> kSetupFields{{
    {"done", Rule::Bool},
    {"headcount", Rule::OptF64},
    {"target_atmark", Rule::OptI64},
    {"target_by", Rule::OptText},
    {"since", Rule::OptText},
    {"katachi", Rule::OptText},
    {"yakuin_hoshu_monthly", Rule::OptI64},
    {"decided_at", Rule::OptText},
}};
const RecordShape kSetup{"struct Setup", "struct Setup with 8 elements", kSetupFields};

}  // namespace

// Unset optionals keep their key.
Json to_json(const Setup& s) {
    return JsonFields{
        {"done", s.done},
        {"headcount", s.headcount ? Json(*s.headcount) : Json(nullptr)},
        {"target_atmark", to_json(s.target_atmark)},
        {"target_by", to_json(s.target_by)},
        {"since", to_json(s.since)},
        {"katachi", to_json(s.katachi)},
        {"yakuin_hoshu_monthly", to_json(s.yakuin_hoshu_monthly)},
        {"decided_at", to_json(s.decided_at)},
    };
}

std::string serialize_setup(const Setup& setup) { return write_json(to_json(setup)); }

Read<Setup> deserialize_setup(std::string_view text) {
    JsonTextReader reader(text);
    auto v = read_record_text(reader, kSetup);
    if (!v) return std::unexpected(v.error());
    // Called after the record, so its error rejects text whose record was itself readable.
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    auto& f = *v;
    return Setup{std::get<bool>(f[0]),       take_opt_f64(f[1]),  take_opt_i64(f[2]), take_opt_text(f[3]),
                 take_opt_text(f[4]),        take_opt_text(f[5]), take_opt_i64(f[6]), take_opt_text(f[7])};
}

}  // namespace records
