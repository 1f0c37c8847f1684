/*
 * Turns an installer file into a program that runs_here accepts. A file that already passes is
 * handed back as it is; one that starts with the gzip magic goes through unpack, which reads it in
 * pieces, inflates each and feeds the result to a TarEntry whose callback appends to a new
 * temporary file. That file must pass runs_here too before it is returned.
 */
#include "updater/installer_format.hpp"

#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "updater/download_limit.hpp"
#include "updater/elf_check.hpp"
#include "updater/tar_entry.hpp"

namespace updater {

namespace {

using base::files::TempFile;

constexpr std::string_view kGzipMagic = "\x1F\x8B";
// 64 KiB for each of the two buffers in unpack, so memory use does not grow with the archive.
constexpr std::size_t kPiece = std::size_t{1} << 16;

std::string file_error(const TempFile& file, std::string_view what, int err) {
    return std::string(what) + " (" + file.path().string() + "): " + std::strerror(err);
}

// The first bytes of a file, as many as there are up to `n`.
std::expected<std::string, std::string> head_of(const TempFile& file, std::size_t n) {
    std::string head(n, '\0');
    ssize_t got = file.read_at(0, head);
    if (got < 0) return std::unexpected(file_error(file, "the installer cannot be read", errno));
    head.resize(static_cast<std::size_t>(got));
    return head;
}

class Inflater {
public:
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, and so check the
    // trailer's checksum and length.
    Inflater() { ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready_) inflateEnd(&z_);
    }
    // zlib's internal state points back at its z_stream, so a copy at another address would not
    // work, and both would end the same state.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    bool ready() const { return ready_; }
    z_stream& z() { return z_; }

private:
    z_stream z_{};
    bool ready_ = false;
};

// Inflates the one gzip member that must fill `archive` exactly into the
// tar reader, which writes the entry to `out`. Empty on success.
std::optional<std::string> unpack(const TempFile& archive, TempFile& out, std::size_t max_bytes) {
    TarEntry entry(max_bytes, [&out](std::string_view bytes) { return out.append(bytes); });
    Inflater inflater;
    if (!inflater.ready()) return std::string(kInvalidFormat);
    z_stream& z = inflater.z();
    std::vector<char> in(kPiece), inflated(kPiece);
    // Room for the header and the archive's padding to its record size.
    const std::uint64_t most = std::uint64_t{max_bytes} + (std::uint64_t{64} << 10);
    std::uint64_t offset = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        // One input piece can inflate to many output buffers, so more is read only when inflate
        // has used up the last piece.
        if (z.avail_in == 0) {
            ssize_t got = archive.read_at(offset, in);
            if (got < 0) return file_error(archive, "the installer cannot be read", errno);
            if (got == 0) return std::string(kInvalidFormat);  // the input ended inside the stream
            offset += static_cast<std::uint64_t>(got);
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(got);
        }
        z.next_out = reinterpret_cast<Bytef*>(inflated.data());
        z.avail_out = static_cast<uInt>(inflated.size());
        rc = inflate(&z, Z_NO_FLUSH);
        // Each call starts with unread input and an empty output buffer, so inflate can always get
        // further; another code means that the stream cannot be continued.
        if (rc != Z_OK && rc != Z_STREAM_END) return std::string(kInvalidFormat);
        // Tested before the piece is fed, so that bytes past the limit are not written. With
        // `max_bytes` 1000000 the whole archive may inflate to 1065536 bytes.
        if (z.total_out > most) return std::string(kTooLarge);
        switch (entry.feed(std::string_view(inflated.data(), inflated.size() - z.avail_out))) {
            case TarEntry::State::reading: break;
            case TarEntry::State::invalid: return std::string(kInvalidFormat);
            case TarEntry::State::too_large: return std::string(kTooLarge);
            case TarEntry::State::write_failed:
                return file_error(out, "the new executable could not be written", entry.write_error());
        }
    }
    // Nothing may follow the member: no second member, no trailing bytes.
    std::array<char, 1> more{};
    // Extra bytes may be left in the current piece or still unread in the file, so both places are
    // checked. A failed read is refused here as well.
    if (z.avail_in != 0 || archive.read_at(offset, more) != 0) return std::string(kInvalidFormat);
    // A complete gzip stream can hold a tar archive that was cut short, so the tar reader is asked
    // separately.
    if (entry.finish() != TarEntry::State::reading) return std::string(kInvalidFormat);
    return std::nullopt;
}

}  // namespace

std::expected<TempFile, std::string> executable_from_installer(TempFile installer, const std::string& prefix,
                                                               std::size_t max_bytes) {
    // An ELF file starts with 0x7F and a gzip file with 0x1F, so no file can qualify both ways.
    if (runs_here(installer.fd())) return installer;
    auto head = head_of(installer, kGzipMagic.size());
    if (!head) return std::unexpected(head.error());
    // A file of fewer than two bytes gives a shorter head and fails here too.
    if (!head->starts_with(kGzipMagic)) return std::unexpected(std::string(kInvalidFormat));

    auto out = TempFile::create(installer.path().parent_path(), prefix);
    if (!out)
        return std::unexpected("the new executable could not be written (" + out.error().path.string() +
                               "): " + std::strerror(out.error().err));
    if (auto failed = unpack(installer, *out, max_bytes)) return std::unexpected(std::move(*failed));
    if (!runs_here(out->fd())) return std::unexpected(std::string(kInvalidFormat));
    return std::move(*out);
}

}  // namespace updater
