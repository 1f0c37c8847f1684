// The application/x-www-form-urlencoded form of the URL standard: the
// queries of outside requests, form bodies, and the OAuth callback's query.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace net {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// ASCII letters, digits and "*-._" stay, a blank becomes "+", every other
// byte "%XX" in upper-case hex.
std::string form_encode(std::string_view text);

// The pairs joined with "&", each name and value encoded.
std::string form_serialize(const FormPairs& pairs);

// The pairs in order: "+" as a blank, "%XX" decoded (a "%" not followed by
// two hex digits stays as it is), bytes that are not UTF-8 as U+FFFD. A
// piece without "=" is a name with the empty value; empty pieces are skipped.
FormPairs form_parse(std::string_view query);

// The text with every byte that starts no well-formed UTF-8 sequence
// replaced by U+FFFD, so that outside bytes can stand in messages.
std::string lossy_utf8(std::string_view bytes);

}  // namespace net
