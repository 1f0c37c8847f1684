// The strict JSON reader.
//
// Exactly one value, optional whitespace around it, nesting at most 127 levels,
// and every error text ends with " at line L column C" (1-based, counted in
// bytes; the place is the offending byte, or the last byte read when the
// fault shows only after a value has been read).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace base {

// Reads a whole document.
std::expected<Json, std::string> parse_json_value(std::string_view bytes);

// A pull reader over JSON text, for the record readers that must see keys in
// the order of the text (and notice a key given twice).
class JsonTextReader {
public:
    explicit JsonTextReader(std::string_view text) : text_(text) {}

    // Skips whitespace and gives the next byte without taking it; '\0' at the end.
    char peek();
    // Takes one byte (after peek()).
    void bump() { ++pos_; }
    // One whole value at the current place.
    std::expected<Json, std::string> value();
    // A JSON string at the current place (used for object keys).
    std::expected<std::string, std::string> string();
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
    std::string position_text(std::size_t index) const;
    std::expected<Json, std::string> number();
    std::expected<void, std::string> literal(std::string_view word);
    std::expected<void, std::string> hex4(unsigned& out);

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace base
