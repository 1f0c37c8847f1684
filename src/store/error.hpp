// The one error of the store. Every opener, statement, script, transaction,
// schema step, row read and credential-store call fails with a store::Error:
// a kind and its detail (the engine's text, the cause, the reason). message()
// is the text the page sees.
//
// The accounting link's own failures (no keys, not connected, HTTP, the
// service's error answer with its status, the callback's timeout and state
// check) are not the store's: mflink/link_error.hpp holds them, with a
// store::Error inside for the store failing beneath the link.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace store {

struct Error {
    enum class Kind {
        Db,           // the engine refused: open, prepare, bind, step, script, transaction
        Upgrade,      // an upgrade step of the open failed; the engine's text is shown bare
        ColumnIndex,  // a row read asked for a column the statement lacks
        ColumnType,   // a row read met a value of another type
        Conversion,   // a text column that is not UTF-8
        NoRows,       // a one-row query found none
        KeyFile,      // the credential file: its path, reading, parsing, lock, writing
        Crypto,       // a credential entry: key, cipher, Base64, UTF-8
        Other,        // the store's own checks, and what the callers add
    };
    Kind kind = Kind::Other;
    std::string detail;

    static Error db(std::string text) { return {Kind::Db, std::move(text)}; }
    static Error other(std::string text) { return {Kind::Other, std::move(text)}; }
    static Error key_file(std::string text) { return {Kind::KeyFile, std::move(text)}; }
    static Error crypto(std::string text) { return {Kind::Crypto, std::move(text)}; }
};

// The text the page sees.
std::string message(const Error& error);

// A result with the detail alone as its error, for a caller whose own
// failures are texts and that shows the store's wording bare.
template <class T>
std::expected<T, std::string> detail_of(std::expected<T, Error> result) {
    if (!result) return std::unexpected(std::move(result.error().detail));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

}  // namespace store
