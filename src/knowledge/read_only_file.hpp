// A file of the user's own tools (a note, an assistant's JSON-lines
// history), opened for reading only and read through a small buffer: line
// by line, only as far as its reader needs, or whole up to a bound. Only a
// regular file is opened (links are followed to one): a FIFO or a device
// counts as a file that cannot be opened. Nothing here throws: a file that
// cannot be read (a folder, an I/O error) is a value. With the look-ups the
// history readers make on each parsed line.
//
// Other programs write these files and let them grow without bound, so
// reading by lines costs little memory whatever a file holds: each line
// passes through a HistoryLine, and the lines end with the file's head,
// its first kHistoryHeadBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/regular_file.hpp"
#include "knowledge/history_line.hpp"

namespace knowledge {

// The most that reading by lines reads of a file; a line that runs past it
// is not read.
inline constexpr std::uint64_t kHistoryHeadBytes = std::uint64_t{64} << 20;

class ReadOnlyFile {
public:
    // None when the file cannot be opened or is no regular file.
    static std::optional<ReadOnlyFile> open(const std::filesystem::path& path);

    // The file's modification time in JST, taken when it was opened.
    const std::string& modified_jst() const { return modified_jst_; }

    enum class Line { Read, Skipped, End, Broken };
    // The next line without its line break (LF or CR LF), as HistoryLine
    // keeps it. Skipped: a line given up as too long. End: the file or its
    // head has ended. Broken: a read failed or the line is not valid UTF-8,
    // and the file is to be dropped.
    Line next(std::string& line);
    // Calls fn(line) for each of the next `max_lines` lines until it gives
    // false or the file ends; false when a line was broken. A skipped line
    // counts as one of them.
    template <class Fn>
    bool read_lines(int max_lines, Fn&& fn) {
        std::string line;
        for (int n = 0; n < max_lines; ++n) {
            Line got = next(line);
            if (got == Line::Broken) return false;
            if (got == Line::Skipped) continue;
            if (got == Line::End || !fn(line)) break;
        }
        return true;
    }
    // The bytes read from the file so far.
    std::uint64_t bytes_read() const { return bytes_read_; }

private:
    explicit ReadOnlyFile(base::files::RegularFile file);
    bool refill();

    base::files::RegularFile file_;
    std::string modified_jst_;
    std::string buffer_;  // the piece read last; bytes before pos_ are used
    std::size_t pos_ = 0;
    std::uint64_t bytes_read_ = 0;
    bool eof_ = false;
    bool failed_ = false;
    HistoryLine line_;
};

// The whole file; none when it cannot be opened or read, is no regular
// file or holds more than `max_bytes`.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The member when it is a JSON string.
const std::string* text_member(const base::Json& obj, std::string_view key);
// Whether the member is the JSON string `value`.
bool has_text(const base::Json& obj, std::string_view key, std::string_view value);

}  // namespace knowledge
