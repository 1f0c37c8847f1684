// An exclusive lock on a file, shared by every process that opens the same
// file: flock(2) on a descriptor of our own. The lock belongs to the open
// file, so it also keeps apart two holders inside one process, and the
// system lets it go when the holder ends, however it ends.
#pragma once

#include <expected>
#include <filesystem>

namespace base::files {

class FileLock {
public:
    enum class Wait { until_free, not_at_all };

    // Opens `path` (created 0600 when missing; never through a symbolic
    // link; closed on exec, so started programs do not keep it) and locks it.
    // With Wait::not_at_all, a lock held elsewhere is EWOULDBLOCK at once.
    // Else the errno of the failure.
    static std::expected<FileLock, int> take(const std::filesystem::path& path, Wait wait);

    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();  // lets the lock go

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace base::files
