// Standard Base64 (RFC 4648, with padding) through OpenSSL; the reader
// accepts only the canonical form that the writer produces.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace base {

std::string encode_base64(std::string_view bytes);

// No white space, correct padding, no stray bits in the last symbol; the
// error names what is wrong and where.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace base
