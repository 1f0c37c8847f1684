// The agent, engine and genre rows as the page receives them. They are
// written as generic objects, so their members come out in byte order of
// their names whatever the declaration order.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace advisor {

struct AgentRow {
    std::string code;
    std::string name;
    std::string role;
    std::string lead;
    std::string hello;
    std::string placeholder;
    bool ready = false;
    friend bool operator==(const AgentRow&, const AgentRow&) = default;

    DESCRIBE_RECORD(AgentRow, code, name, role, lead, hello, placeholder, ready);
};

struct EngineRow {
    std::string code;
    std::string name;
    std::string sub;
    std::string note;
    bool ready = false;
    bool is_default = false;
    friend bool operator==(const EngineRow&, const EngineRow&) = default;

    DESCRIBE_RECORD(EngineRow, code, name, sub, note, ready, is_default);
};

struct GenreRow {
    std::string code;
    std::string label;
    friend bool operator==(const GenreRow&, const GenreRow&) = default;

    DESCRIBE_RECORD(GenreRow, code, label);
};

inline base::Json to_json(const AgentRow& row) { return base::to_generic(base::fields_to_json(row)); }
inline base::Json to_json(const EngineRow& row) { return base::to_generic(base::fields_to_json(row)); }
inline base::Json to_json(const GenreRow& row) { return base::to_generic(base::fields_to_json(row)); }

}  // namespace advisor
