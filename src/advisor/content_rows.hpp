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

    static constexpr std::string_view record_name = "AgentRow";
    static constexpr auto fields() {
        using A = AgentRow;
        return std::tuple{RECORD_FIELD(A, code),  RECORD_FIELD(A, name),        RECORD_FIELD(A, role),
                          RECORD_FIELD(A, lead),  RECORD_FIELD(A, hello),       RECORD_FIELD(A, placeholder),
                          RECORD_FIELD(A, ready)};
    }
};

struct EngineRow {
    std::string code;
    std::string name;
    std::string sub;
    std::string note;
    bool ready = false;
    bool is_default = false;
    friend bool operator==(const EngineRow&, const EngineRow&) = default;

    static constexpr std::string_view record_name = "EngineRow";
    static constexpr auto fields() {
        using E = EngineRow;
        return std::tuple{RECORD_FIELD(E, code), RECORD_FIELD(E, name),  RECORD_FIELD(E, sub),
                          RECORD_FIELD(E, note), RECORD_FIELD(E, ready), RECORD_FIELD(E, is_default)};
    }
};

struct GenreRow {
    std::string code;
    std::string label;
    friend bool operator==(const GenreRow&, const GenreRow&) = default;

    static constexpr std::string_view record_name = "GenreRow";
    static constexpr auto fields() { return std::tuple{RECORD_FIELD(GenreRow, code), RECORD_FIELD(GenreRow, label)}; }
};

inline base::Json to_json(const AgentRow& row) { return base::to_generic(base::fields_to_json(row)); }
inline base::Json to_json(const EngineRow& row) { return base::to_generic(base::fields_to_json(row)); }
inline base::Json to_json(const GenreRow& row) { return base::to_generic(base::fields_to_json(row)); }

}  // namespace advisor
