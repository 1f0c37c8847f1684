// The error kinds of the accounting link, the credential store, the database
// opener and a few writers, each with its fixed message.
#pragma once

#include <cstdint>
#include <string>

namespace store {

struct MfError {
    enum class Kind { NoKeys, NotConnected, KeyFile, Crypto, Http, Db, CallbackTimeout, StateMismatch, Api, Other };
    Kind kind = Kind::Other;
    std::string detail;        // the cause, the engine's or client's text, the body or the message
    std::uint16_t status = 0;  // Api only

    static MfError db(std::string text) { return {Kind::Db, std::move(text), 0}; }
    static MfError other(std::string text) { return {Kind::Other, std::move(text), 0}; }
    static MfError key_file(std::string text) { return {Kind::KeyFile, std::move(text), 0}; }
    static MfError crypto(std::string text) { return {Kind::Crypto, std::move(text), 0}; }
    static MfError http(std::string text) { return {Kind::Http, std::move(text), 0}; }
    static MfError api(std::uint16_t status, std::string body) { return {Kind::Api, std::move(body), status}; }
};

// The text the page sees.
std::string message(const MfError& error);

}  // namespace store
