// Minisign public keys and signatures, and their check with libsodium.
//
// A public key is a two-line text: an untrusted comment, then Base64 of
// "Ed" + key id (8 bytes) + Ed25519 key (32 bytes). A signature is four
// lines: an untrusted comment; Base64 of the algorithm ("Ed": the data
// itself is signed, "ED": its BLAKE2b-512 hash is) + key id + signature
// (64 bytes); "trusted comment: " and its text; Base64 of the global
// signature (64 bytes) over the signature followed by the trusted comment.
// The update settings and manifests carry both texts Base64-encoded once
// more, whole.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// From the Base64 of a public-key text; the reason when it is no such key.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text);

// From the Base64 of a signature text; the reason when it is no such
// signature.
std::expected<Signature, std::string> read_signature(std::string_view base64_text);

// The key ids match, the signature holds for the whole content of the open
// file `fd` (read from its start; the descriptor's offset is left alone)
// and the global signature holds for the trusted comment; otherwise the
// reason. A prehashed signature is checked over the file read piece by
// piece; the legacy form, which signs the data itself, over the file mapped
// into memory.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

}  // namespace updater::minisign
