#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "base/base64.hpp"

namespace updater::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The text's lines without their line ends ("\n" or "\r\n"); a last line
// without an end counts, an empty rest after the last end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::expected<std::string, std::string> decoded(std::string_view base64, std::string_view what) {
    auto bytes = base::decode_base64(base64);
    if (!bytes) return std::unexpected(std::string(what) + " is not Base64: " + bytes.error());
    return std::move(*bytes);
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(bytes.begin(), N, out.begin());
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text) {
    auto text = decoded(base64_text, "the public key");
    if (!text) return std::unexpected(text.error());
    auto lines = lines_of(*text);
    if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
        return std::unexpected(std::string("the public key is not an untrusted comment and a key line"));
    auto raw = decoded(lines[1], "the public key line");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + 8 + 32 || !raw->starts_with("Ed"))
        return std::unexpected(std::string("the public key line is not an Ed25519 key"));
    PublicKey key;
    copy_into(key.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(key.key, std::string_view(*raw).substr(10, 32));
    return key;
}

std::expected<Signature, std::string> read_signature(std::string_view base64_text) {
    auto text = decoded(base64_text, "the signature");
    if (!text) return std::unexpected(text.error());
    auto lines = lines_of(*text);
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected(std::string("the signature is not the four lines of a minisign signature"));
    auto raw = decoded(lines[1], "the signature line");
    if (!raw) return std::unexpected(raw.error());
    if (raw->size() != 2 + 8 + 64 || !(raw->starts_with("Ed") || raw->starts_with("ED")))
        return std::unexpected(std::string("the signature line is not an Ed25519 signature"));
    auto global = decoded(lines[3], "the global signature");
    if (!global) return std::unexpected(global.error());
    if (global->size() != 64) return std::unexpected(std::string("the global signature is not 64 bytes"));
    Signature sig;
    sig.prehashed = (*raw)[1] == 'D';
    copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    copy_into(sig.global_signature, *global);
    return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data) {
    if (!sodium_ready()) return std::unexpected(std::string("the signature library could not start"));
    if (signature.key_id != key.key_id)
        return std::unexpected(std::string("the signature was made with another key than the configured one"));
    int bad;
    if (signature.prehashed) {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
    }
    if (bad != 0) return std::unexpected(std::string("the installer does not match its signature"));
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(signed_comment), signed_comment.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the trusted comment does not match its signature"));
    return {};
}

}  // namespace updater::minisign
