#include "updater/installer_format.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "updater/download_limit.hpp"

namespace updater {

namespace {

constexpr std::string_view kElfMagic = "\x7F" "ELF";
constexpr std::string_view kGzipMagic = "\x1F\x8B";
constexpr std::string_view kEntryName = "torvanel";
constexpr std::size_t kBlock = 512;

enum class Gunzip { ok, invalid, too_large };

// Inflates one gzip member that must fill the input exactly.
Gunzip gunzip(std::string_view in, std::size_t max_bytes, std::string& out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return Gunzip::invalid;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
    char buffer[1 << 16];
    int rc = Z_OK;
    Gunzip result = Gunzip::ok;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            result = Gunzip::invalid;
            break;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        if (out.size() > max_bytes) {
            result = Gunzip::too_large;
            break;
        }
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {  // the input ended inside the stream
            result = Gunzip::invalid;
            break;
        }
    }
    if (result == Gunzip::ok && z.total_in != in.size()) result = Gunzip::invalid;
    inflateEnd(&z);
    return result;
}

// An octal field of a tar header: digits, then spaces or NULs.
std::optional<std::uint64_t> octal(std::string_view field) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::size_t digits = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        if (n > (UINT64_MAX >> 3)) return std::nullopt;
        n = n * 8 + static_cast<std::uint64_t>(field[i] - '0');
    }
    if (digits == 0) return std::nullopt;
    for (; i < field.size(); ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    return n;
}

// A NUL-terminated text field.
std::string_view text_field(std::string_view field) { return field.substr(0, field.find('\0')); }

bool is_zero_block(std::string_view block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

bool checksum_matches(std::string_view header) {
    auto stored = octal(header.substr(148, 8));
    if (!stored) return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? std::uint64_t{' '} : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

// The one entry of the archive: a regular file named exactly "torvanel"
// (no folder, no prefix), followed by nothing but zero blocks. Links,
// folders, extended headers and second entries are all refused.
std::optional<std::string> sole_entry(std::string_view tar) {
    if (tar.size() < kBlock || tar.size() % kBlock != 0) return std::nullopt;
    std::string_view header = tar.substr(0, kBlock);
    if (!checksum_matches(header)) return std::nullopt;
    const char type = header[156];
    if (type != '0' && type != '\0') return std::nullopt;
    if (text_field(header.substr(0, 100)) != kEntryName) return std::nullopt;
    // A POSIX header may put a folder in its prefix field (GNU headers keep
    // times there instead).
    if (header.substr(257, 6) == std::string_view("ustar\0", 6) && !text_field(header.substr(345, 155)).empty())
        return std::nullopt;
    auto size = octal(header.substr(124, 12));
    if (!size || *size > tar.size() - kBlock) return std::nullopt;
    const std::size_t data_end = kBlock + static_cast<std::size_t>(*size);
    const std::size_t padded_end = (data_end + kBlock - 1) / kBlock * kBlock;
    if (!is_zero_block(tar.substr(padded_end))) return std::nullopt;
    return std::string(tar.substr(kBlock, static_cast<std::size_t>(*size)));
}

}  // namespace

std::expected<std::string, std::string> executable_from_installer(std::string_view installer, std::size_t max_bytes) {
    if (installer.starts_with(kElfMagic)) return std::string(installer);
    if (!installer.starts_with(kGzipMagic)) return std::unexpected(std::string(kInvalidFormat));
    std::string tar;
    // Room for the header and the archive's padding to its record size.
    switch (gunzip(installer, max_bytes + (std::size_t{64} << 10), tar)) {
        case Gunzip::ok: break;
        case Gunzip::invalid: return std::unexpected(std::string(kInvalidFormat));
        case Gunzip::too_large: return std::unexpected(std::string(kTooLarge));
    }
    auto entry = sole_entry(tar);
    if (!entry) return std::unexpected(std::string(kInvalidFormat));
    if (entry->size() > max_bytes) return std::unexpected(std::string(kTooLarge));
    return std::move(*entry);
}

}  // namespace updater
