/*
 * Takes a tar archive in pieces of any size and passes the content of its single file on to the
 * sink. Each feed continues where the last stopped: the header is gathered and judged by
 * take_header, then data_left_ counts the content down, then only zeros may follow. Once state_
 * has left reading it stays as it is and further bytes are ignored. finish has to be called after
 * the last piece, since a truncated archive shows only there.
 */
#include "updater/tar_entry.hpp"

#include <algorithm>
#include <optional>

namespace updater {

namespace {

constexpr std::string_view kEntryName = "torvanel";
constexpr std::size_t kBlock = 512;

// An octal field of a tar header: digits, then spaces or NULs.
std::optional<std::uint64_t> octal(std::string_view field) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    while (i < field.size() && field[i] == ' ') ++i;
    std::size_t digits = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i, ++digits) {
        // Beyond this bound n * 8 would wrap around; at it, n * 8 + 7 is exactly UINT64_MAX.
        if (n > (UINT64_MAX >> 3)) return std::nullopt;
        n = n * 8 + static_cast<std::uint64_t>(field[i] - '0');
    }
    // A blank field is no number, not zero, so a block of NULs already fails at its checksum.
    if (digits == 0) return std::nullopt;
    for (; i < field.size(); ++i)
        if (field[i] != ' ' && field[i] != '\0') return std::nullopt;
    return n;
}

// A NUL-terminated text field.
std::string_view text_field(std::string_view field) { return field.substr(0, field.find('\0')); }

bool all_zero(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

bool checksum_matches(std::string_view header) {
    auto stored = octal(header.substr(148, 8));
    if (!stored) return false;
    std::uint64_t sum = 0;
    // The sum covers the header with its own checksum field counted as eight spaces, 256 in all.
    // Bytes are added unsigned, or those above 127 would lower it.
    for (std::size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? std::uint64_t{' '} : static_cast<unsigned char>(header[i]);
    return sum == *stored;
}

}  // namespace

TarEntry::State TarEntry::take_header() {
    const std::string_view header = header_;
    if (!checksum_matches(header)) return State::invalid;
    const char type = header[156];
    if (type != '0' && type != '\0') return State::invalid;
    if (text_field(header.substr(0, 100)) != kEntryName) return State::invalid;
    // A POSIX header may put a folder in its prefix field (GNU headers keep
    // times there instead).
    if (header.substr(257, 6) == std::string_view("ustar\0", 6) && !text_field(header.substr(345, 155)).empty())
        return State::invalid;
    auto size = octal(header.substr(124, 12));
    if (!size) return State::invalid;
    // Judged from the header alone, before the sink has received a byte.
    if (*size > max_bytes_) return State::too_large;
    data_left_ = *size;
    return State::reading;
}

TarEntry::State TarEntry::feed(std::string_view bytes) {
    while (state_ == State::reading && !bytes.empty()) {
        const bool header_done = header_.size() == kBlock;
        if (!header_done) {
            const std::size_t n = std::min(kBlock - header_.size(), bytes.size());
            header_.append(bytes.substr(0, n));
            bytes.remove_prefix(n);
            total_ += n;
            if (header_.size() == kBlock) state_ = take_header();
        } else if (data_left_ > 0) {
            // The minimum is taken in 64 bits, so a large remainder is not cut before the
            // comparison.
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(data_left_, bytes.size()));
            if (int err = sink_(bytes.substr(0, n))) {
                write_error_ = err;
                state_ = State::write_failed;
            }
            bytes.remove_prefix(n);
            data_left_ -= n;
            total_ += n;
        } else {
            // The entry's padding and the end-of-archive blocks.
            if (!all_zero(bytes)) state_ = State::invalid;
            total_ += bytes.size();
            bytes = {};
        }
    }
    return state_;
}

TarEntry::State TarEntry::finish() {
    if (state_ != State::reading) return state_;
    // Content of 700 bytes needs 324 of padding: 512 + 700 + 324 = 1536, three whole blocks.
    // Without the padding the total is 1212, no multiple of 512, and is refused.
    if (header_.size() < kBlock || data_left_ > 0 || total_ % kBlock != 0) state_ = State::invalid;
    return state_;
}

}  // namespace updater
