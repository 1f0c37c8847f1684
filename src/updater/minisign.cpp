/*
 * Reads minisign keys and signatures and checks a file against them with libsodium. Both readers
 * undo an outer Base64 layer, split the text with lines_of and decode the inner lines into
 * fixed-size arrays once the lengths are known to fit. verify_file calls check_usable, which also
 * starts libsodium, and then maps the whole file for a plain signature or hashes it in pieces for
 * a prehashed one. Both ways end in check_signed, where two signatures must hold.
 */
#include "updater/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "base/base64.hpp"

namespace updater::minisign {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// The text's lines without their line ends ("\n" or "\r\n"); a last line
// without an end counts, an empty rest after the last end does not.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the decoded string must outlive them. "a\r\nb\n" gives "a"
    // and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the loop would
        // not end.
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

// `bytes` must hold at least N bytes, since copy_n does not check; the readers test the sizes
// before they call this.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::copy_n(bytes.begin(), N, out.begin());
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

bool sodium_ready() {
    // sodium_init returns 1 when the library was already started, which is as good as 0; only a
    // negative result is a failure. The static runs it once, even with several threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string unreadable(int err) { return std::string("the installer cannot be read: ") + std::strerror(err); }

// BLAKE2b-512, fed piece by piece: what a prehashed signature signs.
class Blake2b {
public:
    // No key is used. The output length is mixed into a BLAKE2b hash, so it must be the same 64
    // bytes here and in final().
    Blake2b() { crypto_generichash_init(&state_, nullptr, 0, kBytes); }
    void update(std::span<const std::uint8_t> bytes) { crypto_generichash_update(&state_, bytes.data(), bytes.size()); }
    // Ends the hash: the state takes no further update after this.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> final() {
        std::array<std::uint8_t, kBytes> out{};
        crypto_generichash_final(&state_, out.data(), out.size());
        return out;
    }

private:
    static constexpr std::size_t kBytes = crypto_generichash_BYTES_MAX;
    crypto_generichash_state state_{};
};

// A whole file mapped read-only; its pages are the page cache's, not copies.
class MappedFile {
public:
    static std::expected<MappedFile, std::string> of(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return std::unexpected(unreadable(errno));
        const auto size = static_cast<std::size_t>(st.st_size);
        // mmap refuses a length of 0, so an empty file becomes an empty span with nothing to
        // unmap.
        if (size == 0) return MappedFile(nullptr, 0);
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED) return std::unexpected(unreadable(errno));
        return MappedFile(at, size);
    }
    // Leaves the source with a null address, so that its destructor does not unmap pages the new
    // object still uses.
    MappedFile(MappedFile&& other) noexcept
        : at_(std::exchange(other.at_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile() {
        if (at_) ::munmap(at_, size_);
    }
    // Valid only while this object lives.
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(at_), size_}; }

private:
    MappedFile(void* at, std::size_t size) : at_(at), size_(size) {}
    void* at_;
    std::size_t size_;
};

std::expected<void, std::string> check_usable(const PublicKey& key, const Signature& signature) {
    if (!sodium_ready()) return std::unexpected(std::string("the signature library could not start"));
    // The key id is only a label that tells which key was meant. Comparing it gives a clearer
    // message than a failed check would; the proof itself is left to check_signed.
    if (signature.key_id != key.key_id)
        return std::unexpected(std::string("the signature was made with another key than the configured one"));
    return {};
}

// The signature over `message` (the data, or its hash for a prehashed
// signature), then the global signature over the signature and the trusted
// comment.
std::expected<void, std::string> check_signed(const PublicKey& key, const Signature& signature,
                                              std::span<const std::uint8_t> message) {
    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the installer does not match its signature"));
    // The global signature covers the 64 raw signature bytes followed directly by the comment
    // without its prefix, so a comment of 20 bytes makes a message of 84.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    signed_comment += signature.trusted_comment;
    // The first signature does not cover the comment, so without this second check the comment
    // could be altered unnoticed.
    if (crypto_sign_verify_detached(signature.global_signature.data(), bytes_of(signed_comment), signed_comment.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the trusted comment does not match its signature"));
    return {};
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
    // 42 bytes: two letters for the algorithm, the key id from offset 2 and the key from offset
    // 10.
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
    // In order: the untrusted comment, the signature line, the trusted comment and the global
    // signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return std::unexpected(std::string("the signature is not the four lines of a minisign signature"));
    auto raw = decoded(lines[1], "the signature line");
    if (!raw) return std::unexpected(raw.error());
    // 74 bytes, laid out like the key line but with 64 signature bytes at the end. "Ed" signs the
    // data itself, "ED" its BLAKE2b hash.
    if (raw->size() != 2 + 8 + 64 || !(raw->starts_with("Ed") || raw->starts_with("ED")))
        return std::unexpected(std::string("the signature line is not an Ed25519 signature"));
    auto global = decoded(lines[3], "the global signature");
    if (!global) return std::unexpected(global.error());
    // The global signature has no letters or key id in front, just the signature bytes.
    if (global->size() != 64) return std::unexpected(std::string("the global signature is not 64 bytes"));
    Signature sig;
    sig.prehashed = (*raw)[1] == 'D';
    copy_into(sig.key_id, std::string_view(*raw).substr(2, 8));
    copy_into(sig.signature, std::string_view(*raw).substr(10, 64));
    // The prefix is cut off because the global signature does not cover it.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    copy_into(sig.global_signature, *global);
    return sig;
}

// Reads through mmap or pread, so the file offset of `fd` neither matters nor changes. Success is
// an empty value.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd) {
    if (auto usable = check_usable(key, signature); !usable) return usable;
    // Ed25519 goes over the message twice and the library call wants it in one block, so a plain
    // signature needs the whole file addressable at once.
    if (!signature.prehashed) {
        auto mapped = MappedFile::of(fd);
        if (!mapped) return std::unexpected(mapped.error());
        return check_signed(key, signature, mapped->bytes());
    }
    Blake2b hash;
    std::vector<std::uint8_t> piece(std::size_t{1} << 16);
    for (off_t offset = 0;;) {
        ssize_t n = ::pread(fd, piece.data(), piece.size(), offset);
        // An interrupted read moved nothing, so the same offset is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(unreadable(errno));
        if (n == 0) break;
        hash.update(std::span(piece).first(static_cast<std::size_t>(n)));
        // Moves on by what was really read, so short reads leave no gap. A file of 100000 bytes
        // read in full pieces gives 65536, then 34464, then 0, which ends the loop.
        offset += n;
    }
    // The hash is a temporary that lives until check_signed has returned, so the span over it
    // stays valid.
    return check_signed(key, signature, hash.final());
}

}  // namespace updater::minisign
