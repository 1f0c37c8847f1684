// The CSV records of a decoded text: comma-separated cells, double quotes
// for cells that hold commas, quotes or line breaks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sales {

using CsvRecord = std::vector<std::string>;

// Records in file order. A quote switches quoting on wherever it stands in a
// cell; CR, LF and CR LF end a record outside quotes; a record of one empty
// cell (a blank line) is dropped; a quote still open at the end takes the
// rest of the text. Cells are not trimmed.
std::vector<CsvRecord> tokenize_csv(std::string_view text);

}  // namespace sales
