// AES-256-GCM of one credential entry under a key the caller derived, so
// that one operation on several entries derives the key once. Used by the
// credential store only.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "store/cred_store.hpp"
#include "store/enc_entry.hpp"
#include "store/error.hpp"

namespace store {

// The newest reason on this thread's OpenSSL error queue; the queue is emptied.
std::string openssl_reason();

// A failed cipher step as the store's error.
std::unexpected<Error> crypto_error(std::string text);

// The entry for `value` under a fresh nonce ("key init: ..." or
// "encrypt: ..." on failure).
std::expected<EncEntry, Error> seal_entry(const CredKey& key, std::string_view value);

// The value of an entry, checked in the order: cipher, nonce, ciphertext,
// authentication, UTF-8.
std::expected<std::string, Error> open_entry(const CredKey& key, const EncEntry& entry);

}  // namespace store
