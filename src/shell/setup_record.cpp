#include "shell/setup_record.hpp"

#include <array>

#include "base/record_reader.hpp"

namespace shell {

using base::to_json;

namespace {

constexpr std::array<base::FieldShape, 8> kSetupFields{{
    {"done", base::Rule::Bool},
    {"headcount", base::Rule::OptF64},
    {"target_atmark", base::Rule::OptI64},
    {"target_by", base::Rule::OptText},
    {"since", base::Rule::OptText},
    {"katachi", base::Rule::OptText},
    {"yakuin_hoshu_monthly", base::Rule::OptI64},
    {"decided_at", base::Rule::OptText},
}};
const base::RecordShape kSetup{"struct Setup", "struct Setup with 8 elements", kSetupFields};

}  // namespace

base::Json to_json(const Setup& s) {
    return base::JsonFields{
        {"done", s.done},
        {"headcount", s.headcount ? base::Json(*s.headcount) : base::Json(nullptr)},
        {"target_atmark", to_json(s.target_atmark)},
        {"target_by", to_json(s.target_by)},
        {"since", to_json(s.since)},
        {"katachi", to_json(s.katachi)},
        {"yakuin_hoshu_monthly", to_json(s.yakuin_hoshu_monthly)},
        {"decided_at", to_json(s.decided_at)},
    };
}

std::string serialize_setup(const Setup& setup) { return base::write_json(to_json(setup)); }

base::Read<Setup> deserialize_setup(std::string_view text) {
    base::JsonTextReader reader(text);
    auto v = read_record_text(reader, kSetup);
    if (!v) return std::unexpected(v.error());
    if (auto end = reader.finish(); !end) return std::unexpected(end.error());
    auto& f = *v;
    return Setup{std::get<bool>(f[0]),       base::take_opt_f64(f[1]),  base::take_opt_i64(f[2]), base::take_opt_text(f[3]),
                 base::take_opt_text(f[4]),        base::take_opt_text(f[5]), base::take_opt_i64(f[6]), base::take_opt_text(f[7])};
}

}  // namespace shell
