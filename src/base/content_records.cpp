/*
 * Writes the fixed-content records as JSON; the container each function builds, JsonFields or
 * JsonObject, decides the order of the keys in the output.
 */
#include "base/content_records.hpp"

namespace base {

// The 8-bit no and kata go through Json's integer constructor, so they are written as numbers and
// not as characters.
Json to_json(const TaiwaQuestion& q) {
    return JsonFields{
        {"no", q.no},
        {"kata", q.kata},
        {"kata_label", q.kata_label},
        {"prompt", q.prompt},
        {"why", q.why},
        {"followup", q.followup},
        {"section", q.section},
        {"subsection", q.subsection},
        {"main_field", q.main_field},
        {"fu_field", q.fu_field},
        {"ai_generated", q.ai_generated},
        {"is_kata_start", q.is_kata_start},
        {"is_kata_end", q.is_kata_end},
    };
}

Json to_json(const ManabiLink& link) {
    return JsonFields{{"head", link.head}, {"name", link.name}, {"decided", link.decided}};
}

// The layout here has no effect on the output: the map sorts the keys to code, hello, lead, name,
// placeholder, ready, role.
Json to_json(const AgentRow& row) {
    return JsonObject{
        {"code", row.code},   {"name", row.name},
        {"role", row.role},   {"lead", row.lead},
        {"hello", row.hello}, {"placeholder", row.placeholder},
        {"ready", row.ready},
    };
}

Json to_json(const EngineRow& row) {
    return JsonObject{
        {"code", row.code}, {"name", row.name},   {"sub", row.sub},
        {"note", row.note}, {"ready", row.ready}, {"is_default", row.is_default},
    };
}

Json to_json(const GenreRow& row) { return JsonObject{{"code", row.code}, {"label", row.label}}; }

}  // namespace base
