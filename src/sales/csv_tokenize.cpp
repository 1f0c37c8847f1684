#include "sales/csv_tokenize.hpp"

#include <algorithm>
#include <array>

namespace sales {
namespace {

// The bytes that end a plain run of a cell.
constexpr std::array<bool, 256> kSteering = [] {
    std::array<bool, 256> steering{};
    for (char c : {'"', ',', '\r', '\n'}) steering[static_cast<unsigned char>(c)] = true;
    return steering;
}();

std::size_t next_steering(std::string_view text, std::size_t from) {
    while (from < text.size() && !kSteering[static_cast<unsigned char>(text[from])]) ++from;
    return from;
}

}  // namespace

// Past a bound the record keeps what fitted, for its error row, and takes
// nothing more.
void CsvReader::take(std::string& cell, std::size_t from, std::size_t to) {
    if (fault_ == CsvFault::TooLong) return;
    const std::size_t used = from - record_start_;
    const std::size_t room = std::min(kCsvCellBytes - cell.size(), used < kCsvRecordBytes ? kCsvRecordBytes - used : 0);
    if (to - from > room) {
        fault_ = CsvFault::TooLong;
        to = from + room;
    }
    cell.append(text_.substr(from, to - from));
}

// Works on bytes: every character that steers the reading is ASCII, and no
// byte of a multi-byte UTF-8 character is ever ASCII. The record's strings
// are kept from one record to the next, so that their memory is reused.
void CsvReader::read_record(CsvRecord& record) {
    fault_ = CsvFault::None;
    record_start_ = at_;
    std::size_t width = 1;
    auto cell = [&]() -> std::string& { return record[width - 1]; };
    if (record.empty()) record.emplace_back();
    record[0].clear();
    auto next_cell = [&] {
        // A record of a million commas is bounded like one long cell.
        if (at_ - record_start_ > kCsvRecordBytes) fault_ = CsvFault::TooLong;
        if (fault_ == CsvFault::TooLong) return;
        if (width == record.size()) record.emplace_back();
        else record[width].clear();
        ++width;
    };
    bool quoted = false;
    const std::size_t n = text_.size();
    for (; at_ < n; ++at_) {
        const char c = text_[at_];
        if (quoted) {
            if (c != '"') {
                // The run up to the next quote at once.
                std::size_t next = text_.find('"', at_);
                if (next == std::string_view::npos) next = n;
                take(cell(), at_, next);
                at_ = next - 1;
                continue;
            }
            if (at_ + 1 < n && text_[at_ + 1] == '"') {
                take(cell(), at_, at_ + 1);
                ++at_;
            } else {
                quoted = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            quote_at_ = at_;
            break;
        case ',':
            next_cell();
            break;
        case '\r':
            if (at_ + 1 < n && text_[at_ + 1] == '\n') ++at_;
            [[fallthrough]];
        case '\n':
            ++at_;
            record.resize(width);
            return;
        default: {
            std::size_t next = next_steering(text_, at_);
            take(cell(), at_, next);
            at_ = next - 1;
        }
        }
    }
    if (quoted) fault_ = CsvFault::OpenQuote;
    record.resize(width);
}

bool CsvReader::next(CsvRecord& record) {
    while (at_ < text_.size()) {
        read_record(record);
        if (!(record.size() == 1 && record[0].empty()) || fault_ != CsvFault::None) return true;
    }
    return false;
}

std::uint64_t CsvReader::quote_line() const {
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < quote_at_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') ++line;
        else if (text_[i] == '\r' && !(i + 1 < text_.size() && text_[i + 1] == '\n')) ++line;
    }
    return line;
}

std::vector<CsvRecord> tokenize_csv(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvReader reader(text);
    CsvRecord record;
    while (reader.next(record)) records.push_back(record);
    return records;
}

}  // namespace sales
