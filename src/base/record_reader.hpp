// Reading a declared record from a JSON value (keys in byte order) or from
// JSON text (keys in the order of the text, a key given twice refused, every
// reason ending with its place). Undeclared keys are skipped; an optional
// field that is missing or null is absent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/json_read.hpp"
#include "base/value_read.hpp"

namespace base {

enum class Rule { Text, OptText, I64, OptI64, Bool, OptF64 };

struct FieldShape {
    std::string_view key;
    Rule rule;
};

struct RecordShape {
    std::string_view name;   // "struct MappingRow"
    std::string_view sized;  // "struct MappingRow with 5 elements"
    std::span<const FieldShape> fields;
};

// none, a text, an integer, a boolean or a number
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, bool, double>;
using FieldValues = std::vector<FieldValue>;

Read<FieldValues> read_record_value(const Json& value, const RecordShape& shape);
Read<FieldValues> read_record_text(JsonTextReader& reader, const RecordShape& shape);

std::string take_text(FieldValue& v);
std::optional<std::string> take_opt_text(FieldValue& v);
std::optional<std::int64_t> take_opt_i64(const FieldValue& v);
std::optional<double> take_opt_f64(const FieldValue& v);

}  // namespace base
