/*
 * Opens regular files under a descriptor that closes itself, and reads or copies them through it.
 * RegularFile::open is the sole way to get a fresh object, so read_regular_file and
 * copy_regular_file both begin there and inherit its checks. The size and permission bits kept in
 * the object come from the opened descriptor and are not refreshed; the size serves as a first
 * bound and a reading hint, while the bytes actually read decide the result. Failures travel as a
 * ReadFailure, which failure_text puts into words.
 */
#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace base::files {

namespace {

// 65536 bytes: the copy buffer, and the step for reading on past the size known at opening.
constexpr std::size_t kReadPiece = std::size_t{64} << 10;

std::unexpected<ReadFailure> failed(ReadFailure::Kind kind, int err = 0) { return std::unexpected(ReadFailure{kind, err}); }

}  // namespace

std::expected<RegularFile, ReadFailure> RegularFile::open(const std::filesystem::path& path, Links links) {
    const bool follow = links == Links::follow;
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return failed(ReadFailure::Kind::system, errno);
    if (!S_ISREG(info.st_mode)) return failed(ReadFailure::Kind::not_regular);
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags);
    // With O_NOFOLLOW, ELOOP can mean a link put there after the lstat, so it is reported as the
    // lstat check would have done. When links are followed, ELOOP stays a system error.
    if (fd < 0) return errno == ELOOP && !follow ? failed(ReadFailure::Kind::not_regular) : failed(ReadFailure::Kind::system, errno);
    // Fills `info` afresh, so the size and mode stored below belong to the file that was opened,
    // not to what the path named earlier.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return failed(ReadFailure::Kind::not_regular);
    }
    // The mask drops the file type and the setuid, setgid and sticky bits: 0104755 becomes 0755.
    return RegularFile(fd, static_cast<std::uint64_t>(info.st_size), info.st_mode & 0777);
}

// -1 means no descriptor is owned. The source is left with it, so its destructor closes nothing.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), permissions_(other.permissions_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        permissions_ = other.permissions_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<std::string, ReadFailure> RegularFile::read_all(std::uint64_t max_bytes) {
    if (size_ > max_bytes) return failed(ReadFailure::Kind::too_large);
    // One byte past the bound tells a file that has grown beyond it, and
    // one past the size its end, so a file that keeps its size is read
    // into the room reserved for it.
    const std::uint64_t wanted = max_bytes == kNoByteLimit ? max_bytes : max_bytes + 1;
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size_) + 1);
    for (;;) {
        const std::size_t at = bytes.size();
        // For a file of 10 bytes the first read asks for 11 and gets 10, the second asks for 1 and
        // gets 0, which ends the loop. `wanted - at` stays above zero, because a text longer than
        // max_bytes has already returned; a request for 0 bytes would look like the end of the
        // file.
        const std::uint64_t to_end = at <= size_ ? size_ - at + 1 : kReadPiece;
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - at, to_end));
        bytes.resize(at + piece);
        const ssize_t n = ::read(fd_, bytes.data() + at, piece);
        // Saved at once, since later library calls may change errno.
        const int err = errno;
        // Cuts the text back to the bytes received. After a failed read that is the old length, so
        // an EINTR retry resumes at the same place.
        bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && err == EINTR) continue;
        if (n < 0) return failed(ReadFailure::Kind::system, err);
        if (n == 0) break;
        if (bytes.size() > max_bytes) return failed(ReadFailure::Kind::too_large);
    }
    return bytes;
}

std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path, Links links,
                                                          std::uint64_t max_bytes) {
    auto file = RegularFile::open(path, links);
    if (!file) return std::unexpected(file.error());
    return file->read_all(max_bytes);
}

std::string failure_text(const ReadFailure& failure) {
    switch (failure.kind) {
        case ReadFailure::Kind::not_regular: return "not a regular file";
        case ReadFailure::Kind::too_large: return std::generic_category().message(EFBIG);
        case ReadFailure::Kind::system: break;
    }
    return std::generic_category().message(failure.err);
}

std::expected<std::uint64_t, ReadFailure> copy_regular_file(const std::filesystem::path& from,
                                                            const std::filesystem::path& to, Links links) {
    auto source = RegularFile::open(from, links);
    if (!source) return std::unexpected(source.error());
    // Created with 0600 so that others have no access before the final bits are set. When this
    // open fails, the function returns ahead of the unlink below, so a file already at `to` stays.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) return failed(ReadFailure::Kind::system, errno);
    std::string buffer(kReadPiece, '\0');
    std::uint64_t copied = 0;
    // fchmod is not subject to the umask, as a creation mode is. Bits without write permission do
    // not stop the copy, because `out` is already open for writing.
    int err = ::fchmod(out, source->permissions()) == 0 ? 0 : errno;
    while (err == 0) {
        const ssize_t n = ::read(source->fd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        // write may take less than it is given: if 40000 of 65536 bytes go out, the next turn
        // sends the remaining 25536.
        for (ssize_t done = 0; done < n && err == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) err = errno;
            else done += w;
        }
        if (err != 0) break;
        copied += static_cast<std::uint64_t>(n);
    }
    // close can report a write error that was held back, so it counts as a failure too, but an
    // earlier error is kept.
    if (::close(out) != 0 && err == 0) err = errno;
    if (err != 0) {
        ::unlink(to.c_str());
        return failed(ReadFailure::Kind::system, err);
    }
    return copied;
}

}  // namespace base::files
