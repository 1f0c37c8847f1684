// The failures of the accounting link (and of the chat relay's call, which
// words its failures the same way): no keys, not connected, the HTTP client,
// the service's error answer with its status, the authorisation callback's
// timeout and state check. A failure of the store beneath the link (the
// credential store, the database) is a store::Error inside, with the store's
// own text; it converts to a LinkError as it is, so link code passes store
// failures on unchanged.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "store/error.hpp"

namespace money {

struct LinkError {
    enum class Kind { NoKeys, NotConnected, Http, CallbackTimeout, StateMismatch, Api, Store };
    Kind kind = Kind::Store;
    std::string detail;        // Http: the client's text; Api: the body
    std::uint16_t status = 0;  // Api only
    store::Error store;        // Store only

    LinkError() = default;
    LinkError(store::Error error) : kind(Kind::Store), store(std::move(error)) {}  // a store failure as it is

    static LinkError of(Kind kind) { return with(kind, {}, 0); }
    static LinkError http(std::string text) { return with(Kind::Http, std::move(text), 0); }
    static LinkError api(std::uint16_t status, std::string body) { return with(Kind::Api, std::move(body), status); }
    static LinkError other(std::string text) { return store::Error::other(std::move(text)); }
    static LinkError db(std::string text) { return store::Error::db(std::move(text)); }

    // Whether this is the store's failure of that kind.
    bool is_store(store::Error::Kind store_kind) const { return kind == Kind::Store && store.kind == store_kind; }

private:
    static LinkError with(Kind kind, std::string detail, std::uint16_t status) {
        LinkError e;
        e.kind = kind;
        e.detail = std::move(detail);
        e.status = status;
        return e;
    }
};

template <class T>
using MfResult = std::expected<T, LinkError>;

// The text the page sees.
std::string message(const LinkError& error);

}  // namespace money
