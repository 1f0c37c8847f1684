// The strict JSON reader.
//
// Exactly one value, optional whitespace around it, nesting at most 127 levels,
// and every error text ends with " at line L column C" (1-based, counted in
// bytes; the place is the offending byte, or the last byte read when the
// fault shows only after a value has been read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace base {

// Reads a whole document.
std::expected<Json, std::string> parse_json_value(std::string_view bytes);

// Checks a whole document without building it: the texts of parse_json_value.
std::expected<void, std::string> check_json_text(std::string_view bytes);

// JSON text that check_json_text has passed. A reader over it does not look
// for faults inside its strings a second time (their UTF-8, control
// characters); all else it checks as it goes.
struct CheckedJsonText {
    std::string_view text;
};

// A pull reader over JSON text, for the record readers that must see keys in
// the order of the text (and notice a key given twice), and for the readers
// that take a large value straight into its own type.
class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text) : text_(text) {}
    explicit JsonTextReader(CheckedJsonText checked) : text_(checked.text), checked_(true) {}

    // Skips whitespace and gives the next byte without taking it; '\0' at the end.
    char peek() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Takes one byte (after peek()).
    void bump() { ++pos_; }
    // How many bytes of the text are still to be read.
    std::size_t remaining() const { return text_.size() - pos_; }
    // One whole value at the current place.
    std::expected<Json, std::string> value();
    // One whole value at the current place, checked as value() checks it but
    // not built; the text it spans.
    std::expected<std::string_view, std::string> skip();
    // A JSON string at the current place (used for object keys).
    std::expected<std::string, std::string> string();
    // Plain integers (no sign, fraction, exponent or leading zero) of at
    // most `most_digits` digits joined by bare commas, the way a compact
    // writer puts a list of numbers: each is offered to take(value) and, when
    // taken, stepped over; the run ends before the first one refused or
    // written otherwise, which is left for the general reader (value()).
    // Whether any was taken. For arrays only: it may take several elements.
    template <class Take>
    bool take_integer_run(std::size_t most_digits, Take&& take);
    // The same for a page's list of byte values (0 to 255), appended to
    // `out`: every number of the run but its last, read without a branch on
    // each digit, as the reader stops at the comma after the last one taken.
    // The last number, and any the fast way refuses, are left for
    // take_integer_run or value().
    bool take_byte_run(std::vector<std::uint8_t>& out);

    using Step = std::expected<void, std::string>;
    // The array at the current place: each_element() is called at every
    // element and reads or skips it (or a run of elements: the walk goes on
    // from where it leaves the reader). The faults of the array's own syntax
    // are those of value(); a failed step ends the walk.
    template <class EachElement>
    Step array(EachElement&& each_element);
    // The object at the current place, members in the order of the text:
    // each_member(key) reads or skips that member's value.
    template <class EachMember>
    Step object(EachMember&& each_member);
    // Whitespace, then the end of the text.
    std::expected<void, std::string> finish();
    // One open level of an array or object, counted against the depth budget
    // for as long as the value lives: leaving the level is its destruction,
    // so an early return cannot leave the count behind.
    class Level {
    public:
        explicit Level(int& depth) : depth_(&depth) {}
        Level(Level&& other) noexcept : depth_(std::exchange(other.depth_, nullptr)) {}
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        Level& operator=(Level&&) = delete;
        ~Level() {
            if (depth_) --*depth_;
        }

    private:
        int* depth_;
    };
    // Opens one level; the error text when the nesting is too deep.
    std::expected<Level, std::string> enter();

    // `message` + " at line L column C": at the byte peek() would give, or at
    // the last byte taken.
    std::string error_at_next(std::string_view message) const;
    std::string error_at_last(std::string_view message) const;

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    struct Skipped {};
    template <bool Build>
    using Walked = std::conditional_t<Build, Json, Skipped>;
    // value() when Build, skip() otherwise: one grammar, one set of faults.
    template <bool Build>
    std::expected<Walked<Build>, std::string> walk();

    // Within an array, at an element: a run of plain integers passed eight
    // bytes at a time, as far as whole words hold only digits and commas,
    // at least one comma each, no two commas side by side and no number with
    // a leading zero. Leaves the reader at the last comma passed (the walk of
    // the array goes on from there) and says whether it moved.
    bool skip_integer_words();

    // After an element or a member: true at `close` (taken), false after a
    // comma (taken) that another item follows.
    std::expected<bool, std::string> item_end(char close, std::string_view at_end, std::string_view otherwise);

    std::string position_text(std::size_t index) const;
    std::expected<Json, std::string> number();
    // The string at the current place, its text appended to `out` when given.
    Step string_into(std::string* out);
    // The index of the first `c` in [from, to), or `to`.
    std::size_t find_byte(std::size_t from, std::size_t to, char c) const;
    std::expected<void, std::string> literal(std::string_view word);
    std::expected<void, std::string> hex4(unsigned& out);

    std::string_view text_;
    bool checked_ = false;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

template <class Take>
bool JsonTextReader::take_integer_run(std::size_t most_digits, Take&& take) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* taken = nullptr;
    for (const char* p = begin + pos_;;) {
        const char* q = p;
        std::uint64_t v = 0;
        while (q != end && static_cast<unsigned char>(*q - '0') < 10) {
            v = v * 10 + static_cast<unsigned char>(*q - '0');  // wraps only past most_digits
            ++q;
        }
        const auto n = static_cast<std::size_t>(q - p);
        if (n == 0 || n > most_digits || (n > 1 && *p == '0')) break;
        const bool comma = q != end && *q == ',';
        if (!comma && q != end && (*q == '.' || *q == 'e' || *q == 'E')) break;
        if (!take(v)) break;
        taken = q;
        if (!comma) break;
        p = q + 1;
    }
    if (!taken) return false;
    pos_ = static_cast<std::size_t>(taken - begin);
    return true;
}

template <class EachElement>
JsonTextReader::Step JsonTextReader::array(EachElement&& each_element) {
    auto level = enter();
    if (!level) return std::unexpected(level.error());
    bump();
    if (peek() == '\0' && pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing a list"));
    if (peek() == ']') {
        bump();
        return {};
    }
    for (;;) {
        if (Step done = each_element(); !done) return done;
        auto closed = item_end(']', "EOF while parsing a list", "expected `,` or `]`");
        if (!closed) return std::unexpected(std::move(closed.error()));
        if (*closed) return {};
    }
}

template <class EachMember>
JsonTextReader::Step JsonTextReader::object(EachMember&& each_member) {
    auto level = enter();
    if (!level) return std::unexpected(level.error());
    bump();
    if (peek() == '}') {
        bump();
        return {};
    }
    for (;;) {
        if (peek() != '"') {
            if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing an object"));
            return std::unexpected(error_at_next("key must be a string"));
        }
        auto key = string();
        if (!key) return std::unexpected(key.error());
        if (peek() != ':') {
            if (pos_ >= text_.size()) return std::unexpected(error_at_last("EOF while parsing an object"));
            return std::unexpected(error_at_next("expected `:`"));
        }
        bump();
        if (Step done = each_member(std::move(*key)); !done) return done;
        auto closed = item_end('}', "EOF while parsing an object", "expected `,` or `}`");
        if (!closed) return std::unexpected(std::move(closed.error()));
        if (*closed) return {};
    }
}

}  // namespace base
