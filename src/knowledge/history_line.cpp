#include "knowledge/history_line.hpp"

#include <algorithm>

#include "base/json_string_scan.hpp"

namespace knowledge {

namespace {

bool is_escape_letter(char c) {
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' || c == 'u';
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool continues_a_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void HistoryLine::take(std::string_view bytes) {
    utf8_.take(bytes);
    std::size_t i = 0;
    while (i < bytes.size() && !too_long_) {
        // Most of a long line is the plain bytes of its texts: a run of
        // them at once.
        if (in_text_ && escape_left_ == 0) {
            std::size_t end = base::json_plain_run_end(bytes, i);
            if (end > i) {
                take_plain_run(bytes.substr(i, end - i));
                i = end;
                continue;
            }
        }
        take_byte(bytes[i++]);
    }
}

void HistoryLine::take_plain_run(std::string_view run) {
    if (cutting_) return;
    // Up to the text's share, then on to where the next character begins.
    std::size_t n = std::min(run.size(), kept_text_bytes_ > text_bytes_ ? kept_text_bytes_ - text_bytes_ : 0);
    while (n < run.size() && continues_a_character(run[n])) ++n;
    keep(run.substr(0, n));
    if (n < run.size()) cutting_ = true;
}

void HistoryLine::take_byte(char c) {
    if (!in_text_) {
        keep(std::string_view(&c, 1));
        if (c == '"') {
            in_text_ = true;
            cutting_ = false;
            text_bytes_ = 0;
        }
        return;
    }
    if (escape_left_ != 0) {
        const bool fits = escape_left_ < 0 ? is_escape_letter(c) : is_hex_digit(c);
        escape_left_ = escape_left_ < 0 ? (c == 'u' ? 4 : 0) : escape_left_ - 1;
        if (!cutting_)
            keep(std::string_view(&c, 1));
        else if (!fits)
            spoil();
        return;
    }
    if (c == '"') {
        in_text_ = false;
        keep(std::string_view(&c, 1));
        return;
    }
    // A text is never cut at its escapes: one of escapes alone is kept
    // whole, and the bound of the whole line holds it.
    if (c == '\\') escape_left_ = -1;
    // What remains is a raw control character, which is no JSON: kept, or
    // marked where cut off.
    if (!cutting_)
        keep(std::string_view(&c, 1));
    else if (c != '\\')
        spoil();
}

void HistoryLine::keep(std::string_view bytes) {
    if (kept_.size() + bytes.size() > max_kept_bytes_) {
        too_long_ = true;
        kept_.clear();
        return;
    }
    kept_ += bytes;
    if (in_text_) text_bytes_ += bytes.size();
}

void HistoryLine::spoil() {
    if (spoiled_) return;
    spoiled_ = true;
    kept_ += '\x01';
}

HistoryLine::Outcome HistoryLine::finish(std::string& line) {
    const bool whole = utf8_.finish();
    const bool too_long = too_long_;
    line.clear();
    if (whole && !too_long) line.swap(kept_);
    kept_.clear();
    too_long_ = in_text_ = cutting_ = spoiled_ = false;
    escape_left_ = 0;
    text_bytes_ = 0;
    if (!whole) return Outcome::Broken;
    return too_long ? Outcome::TooLong : Outcome::Kept;
}

}  // namespace knowledge
