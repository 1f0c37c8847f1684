// One line of an assistant's JSON-lines history as the history readers get
// it. The line's bytes pass through here as they are read and only a
// bounded part of them is kept, so a line of any length costs little memory.
//
// A JSON text (a string value or key) keeps its beginning, about
// `kept_text_bytes` of it: a title is made from the start of a request, and
// the data of a pasted picture is never looked at. The cut falls where a
// character begins and outside an escape, so the kept line reads as the same
// JSON with shorter texts; a byte that JSON does not allow in the part cut
// off leaves a control character in its place, so such a line still fails
// to read. A line whose kept part outgrows `max_kept_bytes` all the same
// (much JSON outside texts, or a file that is no JSON at all) is given up,
// and the rest of it only looked through for its end. Every byte, kept or
// not, is checked as UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace knowledge {

inline constexpr std::size_t kKeptTextBytes = std::size_t{256} << 10;
inline constexpr std::size_t kMaxKeptLineBytes = std::size_t{2} << 20;

class HistoryLine {
public:
    explicit HistoryLine(std::size_t kept_text_bytes = kKeptTextBytes, std::size_t max_kept_bytes = kMaxKeptLineBytes)
        : kept_text_bytes_(kept_text_bytes), max_kept_bytes_(max_kept_bytes) {}

    // More of the line: bytes without a line feed among them.
    void take(std::string_view bytes);

    enum class Outcome { Kept, TooLong, Broken };
    // The line has ended. Kept: its kept part is in `line`. TooLong: it was
    // given up. Broken: it is not valid UTF-8. The next take begins a line.
    Outcome finish(std::string& line);

private:
    void take_plain_run(std::string_view run);
    void take_byte(char c);
    void keep(std::string_view bytes);
    void spoil();

    std::size_t kept_text_bytes_;
    std::size_t max_kept_bytes_;
    std::string kept_;
    base::Utf8Stream utf8_;
    bool too_long_ = false;
    bool in_text_ = false;
    bool cutting_ = false;  // the rest of the current text is cut off
    bool spoiled_ = false;  // a fault in a cut-off part is marked already
    int escape_left_ = 0;  // -1: the letter after a backslash; 1 to 4: hex digits
    std::size_t text_bytes_ = 0;  // kept of the current text
};

}  // namespace knowledge
