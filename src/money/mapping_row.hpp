// One row of the account classification as the page sends it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace money {

struct MappingRow {
    std::optional<std::string> account_id;
    std::string account_name;
    std::optional<std::string> sub_account_id;
    std::optional<std::string> sub_account_name;
    std::string kind;
    friend bool operator==(const MappingRow&, const MappingRow&) = default;

    DESCRIBE_RECORD(MappingRow, account_id, account_name, sub_account_id, sub_account_name, kind);
};

// In the answer of mapping_get: the fields in declaration order.
inline base::Json to_json(const MappingRow& row) { return base::fields_to_json(row); }

}  // namespace money
