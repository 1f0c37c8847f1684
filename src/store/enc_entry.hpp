// One encrypted credential and the credential file that holds them.
//
// The file is one JSON object from credential key to entry; each entry holds
// its nonce and its ciphertext (tag appended), both in Base64. The Base64 and
// the lengths are the store's business: this reader only checks the shape.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace store {

struct EncEntry {
    std::string nonce;
    std::string ct;
    friend bool operator==(const EncEntry&, const EncEntry&) = default;
};

// Keys ordered by their bytes, each at most once.
using EncEntries = std::map<std::string, EncEntry, std::less<>>;

// {"nonce", "ct"} in that order.
base::Json to_json(const EncEntry& entry);

// The whole text of the credential file: keys in byte order, indented by two
// spaces, LF line breaks, no final line break; the empty map is "{}".
std::string write_enc_entries(const EncEntries& entries);

// Reads the credential file's text: one object of entries, only whitespace
// after it. An entry must be an object with the string members `nonce` and
// `ct`, each given once; other members are skipped. A key given twice at the
// top level keeps its later entry. Reasons end with " at line L column C".
std::expected<EncEntries, std::string> parse_enc_entries(std::string_view text);

}  // namespace store
