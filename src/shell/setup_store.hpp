// The first-run setup kept as decisions in `axis`: every save adds a row.
// The current setup is the row saved last (greatest id); other decisions
// take the newest row of their type by decided_at, then id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "store/db.hpp"
#include "store/error.hpp"
#include "shell/setup_record.hpp"

namespace shell {

// (content, decided_at) of the newest row of `axis_type`, or none.
std::expected<std::optional<std::pair<std::string, std::string>>, store::Error> latest_axis_row(
    const store::Db& db, std::string_view axis_type);

// The current setup, the row saved last; without a readable row the default
// record (done false), carrying the row's date when there is a row.
std::expected<shell::Setup, store::Error> load_setup(const store::Db& db);

// Adds one setup row dated `decided_at`; its row id.
std::expected<std::int64_t, store::Error> save_setup(const store::Db& db, const shell::Setup& setup,
                                                     const std::string& decided_at);

}  // namespace shell
