// The user's classification of expense accounts into personnel, fixed,
// future and variable costs, kept in `expense_mapping` and replaced whole on
// every save. The DIVUV rebuild sorts each month's expenses by it.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/record_fields.hpp"
#include "money/mapping_row.hpp"
#include "store/app_state.hpp"
#include "store/db.hpp"
#include "store/error.hpp"

namespace money {

// The table and its index; safe to repeat. Run by every load, save and rebuild.
extern const std::string_view kExpenseMappingScript;
std::expected<void, store::Error> apply_expense_mapping(const store::Db& db);

// Every row, by account name, then sub-account name (NULL first).
std::expected<std::vector<MappingRow>, store::Error> load_mapping(const std::string& db_path);

// Checks every item first (kind, then account name), then replaces the whole
// table in one transaction; the number of rows saved.
std::expected<std::int64_t, store::Error> save_mapping(const std::string& db_path,
                                                       const std::vector<MappingRow>& items);

// Command: the classification.
std::expected<std::vector<MappingRow>, std::string> mapping_get(const store::AppState& state);

struct MappingSetArgs {
    std::vector<MappingRow> items;
    DESCRIBE_ARGS(MappingSetArgs, items);
};

// Command: saves, then rebuilds DIVUV; the count saved, whatever the rebuild's outcome.
std::expected<std::int64_t, std::string> mapping_set(const store::AppState& state, MappingSetArgs args);

}  // namespace money
