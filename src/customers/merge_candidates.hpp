// The search for customers who look like one person recorded twice: the same
// name with different e-mail addresses. It only stores open candidates; it
// never merges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/db.hpp"

namespace customers {

// The name as the search compares it: every Unicode white-space character
// removed, inner ones too; nothing else changes.
std::string compared_name(std::string_view name);

// Stores each new pair (group anchor, member with another address) in
// customer_merge_candidate and answers how many rows it added. It never
// fails: a customer list that cannot be read gives 0, a pair that cannot be
// stored is skipped. Runs each insert on its own, on the caller's
// connection, after the caller's transaction has ended.
std::int64_t detect_merge_candidates(const store::Db& db);

}  // namespace customers
