// The first-run setup kept as decisions in `axis`: every save adds a row,
// the newest row of a type (by decided_at, then id) is current.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "commands/db.hpp"
#include "records/mf_error.hpp"
#include "records/setup_record.hpp"

namespace sanbo {

// (content, decided_at) of the newest row of `axis_type`, or none.
std::expected<std::optional<std::pair<std::string, std::string>>, records::MfError> latest_axis_row(
    const commands::Db& db, std::string_view axis_type);

// The current setup; without a readable row the default record (done false),
// carrying the row's date when there is a row.
std::expected<records::Setup, records::MfError> load_setup(const commands::Db& db);

// Adds one setup row dated `decided_at`; its row id.
std::expected<std::int64_t, records::MfError> save_setup(const commands::Db& db, const records::Setup& setup,
                                                         const std::string& decided_at);

}  // namespace sanbo
