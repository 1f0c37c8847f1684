// The one entry of an installer's tar archive, read as the archive is
// unpacked, piece by piece: a regular file named exactly "torvanel" (no
// folder, no prefix), followed by nothing but zero blocks. Links, folders,
// extended headers and second entries are all refused. Its bytes go to a
// sink as they come; nothing but one header block is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace updater {

class TarEntry {
public:
    enum class State { reading, invalid, too_large, write_failed };

    // `sink` takes the entry's bytes in order and answers 0 or an errno;
    // an entry larger than `max_bytes` is too large.
    TarEntry(std::size_t max_bytes, std::function<int(std::string_view)> sink)
        : max_bytes_(max_bytes), sink_(std::move(sink)) {}

    // The next bytes of the archive; the state after them.
    State feed(std::string_view bytes);
    // The archive has ended: reading when it held the entry whole,
    // otherwise why not.
    State finish();
    int write_error() const { return write_error_; }

private:
    State take_header();

    std::size_t max_bytes_;
    std::function<int(std::string_view)> sink_;
    State state_ = State::reading;
    std::string header_;               // until its 512 bytes are in
    std::uint64_t data_left_ = 0;      // of the entry, after the header
    std::uint64_t total_ = 0;          // bytes of the archive so far
    int write_error_ = 0;
};

}  // namespace updater
