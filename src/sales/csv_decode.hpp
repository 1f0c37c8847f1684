// Bytes of a CSV file the user picked, turned into UTF-8 text: a UTF-8 mark
// or valid UTF-8 is read as UTF-8, anything else as the Japanese Windows
// encoding (or UTF-16 when it starts with its byte-order mark). Nothing in
// the file stops the reading: an undecodable sequence becomes U+FFFD.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sales {

struct DecodedCsv {
    std::string text;
    std::string encoding;  // "utf-8", "utf-16le", "utf-16be" or "shift_jis"
};

DecodedCsv decode_csv_bytes(std::span<const unsigned char> bytes);
// The same; bytes that are the text already become it without a copy.
DecodedCsv decode_csv_bytes(std::string&& bytes);

// The text with every malformed UTF-8 sequence replaced by one U+FFFD.
std::string repair_utf8(std::string_view bytes);

}  // namespace sales
