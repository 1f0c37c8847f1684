// The readers of the import list that ask the advisor's own blocks and the
// persona files whether they have something to say, one small function each.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "store/db.hpp"

namespace advisor {

// The persona files behind the advisor's persona block.
struct PersonaPresence {
    std::uint64_t files = 0;  // entries in the persona folder
    bool block = false;       // the newest body yields a persona block
};
PersonaPresence persona_presence(const std::optional<std::filesystem::path>& config_dir);

// The strategy stance reads and its CPF choice is stored and not empty.
// `atmark`: the gross profit per head of the money metrics, when they read.
bool stance_is_set(const store::Db& db, std::optional<std::int64_t> atmark);

// The advisor's data-consistency block has something to say.
bool integrity_block_present(const store::Db& db);

}  // namespace advisor
