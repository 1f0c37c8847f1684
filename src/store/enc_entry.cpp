/*
 * Turns credential-file text into a map of entries and back. Parsing moves one reader forward
 * through the text: parse_enc_entries takes a name with member_name, hands the reader to
 * read_entry for the value, then asks member_end whether another member follows, and read_entry
 * runs the same loop one level down. Each helper starts where the one before it stopped, so the
 * calls must keep this order. The first failure ends the parse, and the caller gets its reason
 * instead of a partial map.
 */
#include "store/enc_entry.hpp"

#include <optional>

#include "base/json_pretty.hpp"
#include "base/json_read.hpp"
#include "base/value_read.hpp"

namespace store {

using base::to_json;

namespace {

using Reason = std::unexpected<std::string>;

// The reader has no "at end" question; a NUL byte outside a string is not
// JSON anyway, so reading it as the end only changes the wording.
Reason object_break(base::JsonTextReader& reader, std::string_view what) {
    if (reader.peek() == '\0') return Reason(reader.error_at_last("EOF while parsing an object"));
    return Reason(reader.error_at_next(what));
}

// After a member's value: true at the closing brace, false after a comma.
std::expected<bool, std::string> member_end(base::JsonTextReader& reader) {
    char c = reader.peek();
    if (c == '}') {
        reader.bump();
        return true;
    }
    if (c != ',') return object_break(reader, "expected `,` or `}`");
    reader.bump();
    // Caught here because the loops go straight on to member_name after a comma, which would
    // report `{"a":1,}` as a bad key instead.
    if (reader.peek() == '}') return Reason(reader.error_at_next("trailing comma"));
    return false;
}

// A member name and its colon.
std::expected<std::string, std::string> member_name(base::JsonTextReader& reader) {
    if (reader.peek() != '"') return object_break(reader, "key must be a string");
    auto key = reader.string();
    if (!key) return key;
    if (reader.peek() != ':') return object_break(reader, "expected `:`");
    reader.bump();
    return key;
}

std::expected<EncEntry, std::string> read_entry(base::JsonTextReader& reader) {
    if (reader.peek() != '{') {
        // The wrong value is read whole first, so broken JSON reports its own fault and a
        // well-formed value can be named by its type.
        auto v = reader.value();
        if (!v) return Reason(v.error());
        return Reason(reader.error_at_last(invalid_type(*v, "struct EncEntry")));
    }
    auto level = reader.enter();
    if (!level) return Reason(level.error());
    reader.bump();
    std::optional<std::string> nonce, ct;
    // An empty object has to be settled before the loop, which expects a name first. `{}` then
    // falls through to the missing `nonce` error.
    bool closed = reader.peek() == '}';
    if (closed) reader.bump();
    while (!closed) {
        auto key = member_name(reader);
        if (!key) return Reason(key.error());
        // Null for any other member: its value is still parsed below, so it has to be valid JSON,
        // and is then dropped.
        std::optional<std::string>* slot = *key == "nonce" ? &nonce : *key == "ct" ? &ct : nullptr;
        // Tested before the value is read, so a second `nonce` is refused as a duplicate whatever
        // its value is.
        if (slot && *slot) return Reason(reader.error_at_last("duplicate field `" + *key + "`"));
        auto v = reader.value();
        if (!v) return Reason(v.error());
        if (slot) {
            if (!v->is_string()) return Reason(reader.error_at_last(invalid_type(*v, "a string")));
            *slot = v->as_string();
        }
        auto end = member_end(reader);
        if (!end) return Reason(end.error());
        closed = *end;
    }
    if (!nonce) return Reason(reader.error_at_last("missing field `nonce`"));
    if (!ct) return Reason(reader.error_at_last("missing field `ct`"));
    return EncEntry{std::move(*nonce), std::move(*ct)};
}

}  // namespace

base::Json to_json(const EncEntry& entry) { return base::JsonFields{{"nonce", entry.nonce}, {"ct", entry.ct}}; }

std::string write_enc_entries(const EncEntries& entries) {
    base::JsonObject file;
    for (const auto& [key, entry] : entries) file.emplace(key, to_json(entry));
    return base::write_json_pretty(file);
}

std::expected<EncEntries, std::string> parse_enc_entries(std::string_view text) {
    base::JsonTextReader reader(text);
    if (reader.peek() != '{') {
        auto v = reader.value();
        if (!v) return Reason(v.error());
        return Reason(reader.error_at_last(base::invalid_type(*v, "a map")));
    }
    auto level = reader.enter();
    if (!level) return Reason(level.error());
    reader.bump();
    EncEntries entries;
    bool closed = reader.peek() == '}';
    if (closed) reader.bump();
    while (!closed) {
        auto key = member_name(reader);
        if (!key) return Reason(key.error());
        auto entry = read_entry(reader);
        if (!entry) return Reason(entry.error());
        // Unlike a repeated field inside an entry, a repeated key is no error here, but the
        // earlier entry must still have parsed.
        entries.insert_or_assign(std::move(*key), std::move(*entry));
        auto end = member_end(reader);
        if (!end) return Reason(end.error());
        closed = *end;
    }
    if (auto end = reader.finish(); !end) return Reason(end.error());
    return entries;
}

}  // namespace store
