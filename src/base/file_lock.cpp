/*
 * Takes an exclusive flock and ties it to an object that owns the descriptor: moving hands it on,
 * and closing it lets the lock go.
 */
#include "base/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base::files {

std::expected<FileLock, int> FileLock::take(const std::filesystem::path& path, Wait wait) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(errno);
    // Owns the descriptor from here on, so the error return below closes it too.
    FileLock lock(fd);
    const int how = wait == Wait::until_free ? LOCK_EX : LOCK_EX | LOCK_NB;
    // A signal can interrupt the wait; only that case tries again.
    while (::flock(fd, how) != 0)
        if (errno != EINTR) return std::unexpected(errno);
    return lock;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace base::files
