// Ready-made sample CSV texts, one per import kind, that import cleanly and
// chain: the purchases name the persons of the customers and the products.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record_fields.hpp"

namespace sales {

struct CsvSampleGetArgs {
    std::string kind;
    DESCRIBE_ARGS(CsvSampleGetArgs, kind);
};

// The sample of "atmark", "product", "customer" or "customer_month".
std::expected<std::string, std::string> csv_sample_get(CsvSampleGetArgs args);

}  // namespace sales
