// The last status pass of the database file, handed to the next gauge
// command while the file holds the same data on the same day: the screen
// asks for its gauges one command after another, and on ten years of
// purchases each pass reads every purchase row.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "customers/class_rule.hpp"
#include "store/app_state.hpp"

namespace customers {

// What customer_status_pass gives on a fresh connection to the file: the
// kept pass while no connection has committed to the file since it was
// read, the file at the path is the one it was read from, and today is its
// day; a new pass otherwise.
std::expected<std::shared_ptr<const StatusPass>, std::string> shared_status_pass(const store::AppState& state);

}  // namespace customers
