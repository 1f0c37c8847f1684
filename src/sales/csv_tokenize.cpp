#include "sales/csv_tokenize.hpp"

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

// Works on bytes: every character that steers the reading is ASCII, and no
// byte of a multi-byte UTF-8 character is ever ASCII.
std::vector<CsvRecord> tokenize_csv(std::string_view text) {
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string cell;
    bool quoted = false;
    bool pending = false;  // something of the current record has been read

    auto end_record = [&] {
        record.push_back(std::move(cell));
        cell.clear();
        const std::size_t width = record.size();
        if (!(width == 1 && record[0].empty())) records.push_back(std::move(record));
        record = {};
        record.reserve(width);  // the next record most likely has as many cells
        pending = false;
    };

    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (quoted) {
            if (c != '"') {
                // Copy the run up to the next quote at once.
                std::size_t next = text.find('"', i);
                if (next == std::string_view::npos) next = n;
                cell.append(text.substr(i, next - i));
                i = next - 1;
                continue;
            }
            if (i + 1 < n && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            quoted = true;
            pending = true;
            break;
        case ',':
            record.push_back(std::move(cell));
            cell.clear();
            pending = true;
            break;
        case '\r':
            if (i + 1 < n && text[i + 1] == '\n') ++i;
            end_record();
            break;
        case '\n':
            end_record();
            break;
        default: {
            std::size_t next = next_steering(text, i);
            cell.append(text.substr(i, next - i));
            i = next - 1;
            pending = true;
        }
        }
    }
    if (pending || !cell.empty()) end_record();
    return records;
}

}  // namespace sales
