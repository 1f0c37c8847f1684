// The one way to open a file that the user or another program can put in
// place: a note, an assistant's history, a CSV file the page names. Only a
// regular file is opened. A FIFO would hold the open (and the command
// thread behind it) until a writer comes, and a device such as /dev/zero
// never ends. The kind is looked at before the open, so that a device is
// never even opened, and again on the open descriptor, so that a file
// swapped in between is not read; O_NONBLOCK keeps a FIFO swapped in from
// holding the open itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace base::files {

// Whether a symbolic link at the path itself is followed to its target.
enum class Links { follow, refuse };

// Why a file was not opened or read.
struct ReadFailure {
    enum class Kind {
        not_regular,  // a folder, FIFO, device, socket; with Links::refuse, a link
        too_large,    // it holds more than the reader takes
        system,       // `err` is the errno
    };
    Kind kind = Kind::system;
    int err = 0;
};

inline constexpr std::uint64_t kNoByteLimit = std::numeric_limits<std::uint64_t>::max();

class RegularFile {
public:
    static std::expected<RegularFile, ReadFailure> open(const std::filesystem::path& path, Links links);
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int fd() const { return fd_; }
    // The size and the permission bits when it was opened.
    std::uint64_t size() const { return size_; }
    mode_t permissions() const { return permissions_; }

    // The whole file when it holds at most `max_bytes` (read from its start
    // once, as opened); too_large as soon as more is there, a file that grows
    // while it is read included, without reading on.
    std::expected<std::string, ReadFailure> read_all(std::uint64_t max_bytes = kNoByteLimit);

private:
    RegularFile(int fd, std::uint64_t size, mode_t permissions) : fd_(fd), size_(size), permissions_(permissions) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    mode_t permissions_ = 0;
};

// The failure in the system's words ("not a regular file" for that kind).
std::string failure_text(const ReadFailure& failure);

// Opens and reads the whole file, at most `max_bytes` of it.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, Links links,
                                                          std::uint64_t max_bytes = kNoByteLimit);

// Copies the regular file `from` byte for byte, with its permission bits,
// to a new file `to`, never replacing one that is there (EEXIST); the bytes
// copied. A copy that fails half-way is removed.
std::expected<std::uint64_t, ReadFailure> copy_regular_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to, Links links);

}  // namespace base::files
