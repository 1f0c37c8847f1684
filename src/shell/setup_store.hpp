// The decisions kept in `axis` (the first-run setup, the strategy stance):
// every save adds a row, and the current decision of a type is the row of
// that type saved last (greatest id).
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

// (content, decided_at) of the current row of `axis_type`, or none; the one
// reader of a current decision, so that every reader agrees on it.
using AxisRowRead = std::expected<std::optional<std::pair<std::string, std::string>>, store::Error>;
AxisRowRead current_axis_row(const store::Db& db, std::string_view axis_type);

// The current setup; without a readable row the default record (done
// false), carrying the row's date when there is a row.
std::expected<shell::Setup, store::Error> load_setup(const store::Db& db);

// Adds one setup row dated `decided_at`; its row id.
std::expected<std::int64_t, store::Error> save_setup(const store::Db& db, const shell::Setup& setup,
                                                     const std::string& decided_at);

}  // namespace shell
