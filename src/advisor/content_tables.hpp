// The advisor's three fixed tables (ENGINES, AGENTS, genres) and the commands
// that hand them to the page. The relay application ids stay in the back end:
// the advisor's send picks its relay application from these rows.
#pragma once

#include <span>
#include <string_view>

#include "base/json.hpp"

namespace advisor {

struct EngineTableRow {
    std::string_view code;  // sent back by the page as `engine`
    std::string_view name;
    std::string_view sub;
    std::string_view note;
    std::string_view app_id;  // 8 lower-case hexadecimal characters
    bool ready;
};

struct AgentTableRow {
    std::string_view code;  // sent back by the page as `agent`
    std::string_view name;
    std::string_view role;
    std::string_view lead;   // HTML
    std::string_view hello;  // HTML
    std::string_view placeholder;
    std::string_view app_id;  // 8 lower-case hexadecimal characters, or empty
    bool ready;
};

struct GenreTableRow {
    std::string_view code;
    std::string_view label;
};

inline constexpr std::string_view DEFAULT_ENGINE = "A";

// ENGINES: "A", "C", "B" in this order.
std::span<const EngineTableRow> engine_table();
// AGENTS: kavo, sensei, rireki, gasshuku.
std::span<const AgentTableRow> agent_table();
std::span<const GenreTableRow> genre_table();

// Arrays of generic objects, one per row in table order.
base::Json sanbo_engines();
base::Json sanbo_agents();
base::Json sanbo_genres();

}  // namespace advisor
