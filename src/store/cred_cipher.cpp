/*
 * Seals one credential value into a pair of base64 strings and opens it again, using OpenSSL's
 * AES-256-GCM. Both directions start from keyed_cipher, which sets the cipher and key, and then
 * supply the nonce in a second init call. The sealed bytes are the ciphertext followed by its tag,
 * and open_entry splits them at that same point. Each failure becomes a store error, and plaintext
 * is returned only after its tag and its UTF-8 form have been checked.
 */
#include "store/cred_cipher.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

#include "base/base64.hpp"

namespace store {

std::string openssl_reason() {
    // This takes the newest entry of the queue. Clearing the rest keeps an old reason from being
    // reported for a later failure.
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unspecified OpenSSL failure";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

std::unexpected<Error> crypto_error(std::string text) { return std::unexpected(Error::crypto(std::move(text))); }

namespace {

constexpr std::size_t kNonceLen = 12;
// The tag is appended to the ciphertext, so even an empty value seals to 16 bytes.
constexpr std::size_t kTagLen = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A cipher context keyed with `key`, for encrypting or decrypting.
std::expected<CipherCtx, Error> keyed_cipher(const CredKey& key, bool encrypt) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    bool ok = ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nullptr,
                                       encrypt ? 1 : 0) == 1;
    if (!ok) return crypto_error("key init: " + openssl_reason());
    return ctx;
}

unsigned char* bytes_of(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }
const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::expected<EncEntry, Error> seal_entry(const CredKey& key, std::string_view value) {
    auto ctx = keyed_cipher(key, true);
    if (!ctx) return std::unexpected(ctx.error());
    std::string nonce(kNonceLen, '\0');
    // GCM loses its protection when a nonce repeats under one key, so each call draws new random
    // bytes, even for an unchanged value.
    if (RAND_bytes(bytes_of(nonce), static_cast<int>(kNonceLen)) != 1)
        return crypto_error("encrypt: " + openssl_reason());
    // OpenSSL takes the length as an int. The margin also leaves room for the tag, keeping the
    // sealed size within the INT_MAX limit that open_entry applies.
    if (value.size() > static_cast<std::size_t>(INT_MAX - 64)) return crypto_error("encrypt: value too long");
    std::string sealed(value.size() + kTagLen, '\0');
    int len = 0, tail = 0;
    // The null cipher and key keep those set by keyed_cipher. The tag can be fetched only after
    // the final call, which completes it.
    bool ok = EVP_EncryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, bytes_of(nonce)) == 1 &&
              EVP_EncryptUpdate(ctx->get(), bytes_of(sealed), &len, bytes_of(value),
                                static_cast<int>(value.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx->get(), bytes_of(sealed) + len, &tail) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLen),
                                  bytes_of(sealed) + len + tail) == 1;
    if (!ok) return crypto_error("encrypt: " + openssl_reason());
    sealed.resize(static_cast<std::size_t>(len + tail) + kTagLen);
    return EncEntry{base::encode_base64(nonce), base::encode_base64(sealed)};
}

std::expected<std::string, Error> open_entry(const CredKey& key, const EncEntry& entry) {
    auto ctx = keyed_cipher(key, false);
    if (!ctx) return std::unexpected(ctx.error());
    auto nonce = base::decode_base64(entry.nonce);
    if (!nonce) return crypto_error("b64 nonce: " + nonce.error());
    if (nonce->size() != kNonceLen) return crypto_error("nonce length " + std::to_string(nonce->size()));
    auto sealed = base::decode_base64(entry.ct);
    if (!sealed) return crypto_error("b64 ct: " + sealed.error());

    static constexpr const char* kAuthFailed = "decrypt: authentication failed";
    // This must come before the subtraction below, which would wrap around for fewer than 16
    // bytes.
    if (sealed->size() < kTagLen || sealed->size() > static_cast<std::size_t>(INT_MAX))
        return crypto_error(kAuthFailed);
    std::size_t body = sealed->size() - kTagLen;
    std::string plain(body, '\0');
    int len = 0, tail = 0;
    // The tag has to be set before the final call, because that call compares it. By then the
    // update has already written plaintext.
    bool ok = EVP_DecryptInit_ex(ctx->get(), nullptr, nullptr, nullptr, bytes_of(*nonce)) == 1 &&
              EVP_DecryptUpdate(ctx->get(), bytes_of(plain), &len, bytes_of(*sealed), static_cast<int>(body)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagLen),
                                  bytes_of(*sealed) + body) == 1 &&
              EVP_DecryptFinal_ex(ctx->get(), bytes_of(plain) + len, &tail) == 1;
    if (!ok) {
        // Unauthenticated output never leaves this function.
        OPENSSL_cleanse(plain.data(), plain.size());
        ERR_clear_error();
        return crypto_error(kAuthFailed);
    }
    plain.resize(static_cast<std::size_t>(len + tail));
    // Authentication shows that the bytes are the ones sealed, not that they are text: seal_entry
    // accepts any bytes.
    if (auto fault = find_utf8_fault(plain)) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected(format_store_error(*fault));
    }
    return plain;
}

}  // namespace store
