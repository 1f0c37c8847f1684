// Records answered by the fixed-content commands: the dialogue questions, the
// learning links, and the agent, engine and genre rows of the advisor.
//
// `TaiwaQuestion` and `ManabiLink` are written field by field in declaration
// order. The advisor's rows are written as generic objects, so their members
// come out in byte order of their names whatever the declaration order.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.hpp"

namespace base {

struct TaiwaQuestion {
    std::uint8_t no = 0;
    std::uint8_t kata = 0;
    std::string kata_label;
    std::string prompt;
    std::string why;
    std::string followup;
    std::string section;
    std::string subsection;
    std::string main_field;
    std::string fu_field;
    bool ai_generated = false;
    bool is_kata_start = false;
    bool is_kata_end = false;
    friend bool operator==(const TaiwaQuestion&, const TaiwaQuestion&) = default;
};

struct ManabiLink {
    std::string head;
    std::string name;
    bool decided = false;
    friend bool operator==(const ManabiLink&, const ManabiLink&) = default;
};

struct AgentRow {
    std::string code;
    std::string name;
    std::string role;
    std::string lead;
    std::string hello;
    std::string placeholder;
    bool ready = false;
    friend bool operator==(const AgentRow&, const AgentRow&) = default;
};

struct EngineRow {
    std::string code;
    std::string name;
    std::string sub;
    std::string note;
    bool ready = false;
    bool is_default = false;
    friend bool operator==(const EngineRow&, const EngineRow&) = default;
};

struct GenreRow {
    std::string code;
    std::string label;
    friend bool operator==(const GenreRow&, const GenreRow&) = default;
};

// Declaration order.
Json to_json(const TaiwaQuestion& q);
Json to_json(const ManabiLink& link);

// Generic objects: members sorted by name.
Json to_json(const AgentRow& row);
Json to_json(const EngineRow& row);
Json to_json(const GenreRow& row);

}  // namespace base
