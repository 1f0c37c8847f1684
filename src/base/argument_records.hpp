// The records that commands take as list arguments, with their readers.
//
// A record is read from a JSON object by key (undeclared keys skipped) or
// from a JSON array by position; optional fields are absent when missing or
// null. The reasons are the texts of value_read.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/value_read.hpp"

namespace base {

struct MappingRow {
    std::optional<std::string> account_id;
    std::string account_name;
    std::optional<std::string> sub_account_id;
    std::optional<std::string> sub_account_name;
    std::string kind;
    friend bool operator==(const MappingRow&, const MappingRow&) = default;
};

struct OriginMonth {
    std::string ym;
    std::int64_t count = 0;
    std::int64_t amount = 0;
    friend bool operator==(const OriginMonth&, const OriginMonth&) = default;
};

struct AidokuFolder {
    std::string path;
    std::string engine;
    std::string label;
    friend bool operator==(const AidokuFolder&, const AidokuFolder&) = default;
};

struct DecisionInput {
    std::string what;
    std::optional<std::string> deadline;
    friend bool operator==(const DecisionInput&, const DecisionInput&) = default;
};

Read<MappingRow> read_mapping_row(const Json& value);
Read<OriginMonth> read_origin_month(const Json& value);
Read<AidokuFolder> read_aidoku_folder(const Json& value);
Read<DecisionInput> read_decision_input(const Json& value);

Read<std::vector<MappingRow>> read_mapping_rows(const Json& value);
Read<std::vector<OriginMonth>> read_origin_months(const Json& value);
Read<std::vector<AidokuFolder>> read_aidoku_folders(const Json& value);
Read<std::vector<DecisionInput>> read_decision_inputs(const Json& value);

// One `MappingRow` read straight from JSON text at the reader's place: keys in
// the order of the text, a key given twice refused, every reason ending with
// its line and column.
Read<MappingRow> read_mapping_row_text(JsonTextReader& reader);

// JSON forms of the records, fields in declaration order.
Json to_json(const MappingRow& row);
Json to_json(const OriginMonth& row);
Json to_json(const AidokuFolder& row);
Json to_json(const DecisionInput& row);

}  // namespace base
