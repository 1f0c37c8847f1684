// The CSV records of a decoded text: comma-separated cells, double quotes
// for cells that hold commas, quotes or line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sales {

using CsvRecord = std::vector<std::string>;

// A record's text beyond these is not kept: a cell of hundreds of megabytes
// would otherwise be stored whole as one customer's name.
inline constexpr std::size_t kCsvRecordBytes = std::size_t{1} << 20;
inline constexpr std::size_t kCsvCellBytes = std::size_t{64} << 10;

// Why a record cannot be taken as it was read: longer than the bounds above
// (its cells then hold only the start), or its quote was still open at the
// end of the text.
enum class CsvFault { None, TooLong, OpenQuote };

// Records in file order, one at a time, so that a file is never held twice
// over as records. A quote switches quoting on wherever it stands in a cell;
// CR, LF and CR LF end a record outside quotes; a record of one empty cell
// (a blank line) is dropped. Cells are not trimmed.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}
    // The next record into `record`; false when the text is done.
    bool next(CsvRecord& record);
    CsvFault fault() const { return fault_; }
    // The text the last record was read from, its line break included.
    std::string_view record_text() const { return text_.substr(record_start_, at_ - record_start_); }
    // The physical line (from 1) where the open quote of an OpenQuote record stood.
    std::uint64_t quote_line() const;

private:
    void read_record(CsvRecord& record);
    void take(std::string& cell, std::size_t from, std::size_t to);

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t record_start_ = 0;
    std::size_t quote_at_ = 0;
    CsvFault fault_ = CsvFault::None;
};

// Every record of the text (for small texts).
std::vector<CsvRecord> tokenize_csv(std::string_view text);

}  // namespace sales
