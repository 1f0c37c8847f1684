/*
 * Owns one temporary file through a descriptor and a path; -1 and an empty path mean nothing is
 * left to release, and moves, failures and a finished rename leave that state behind. Bytes are
 * appended first, and end_writing() may then swap in a read-only descriptor, after which append()
 * fails with EBADF. put_in_place() works with either descriptor and ends the object's hold on the
 * file.
 */
#include "base/temp_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base::files {

namespace fs = std::filesystem;

namespace {

// Makes a rename inside `dir` durable; a failure here changes nothing.
void sync_folder(const fs::path& dir) {
    // A bare target name has an empty parent path, which stands for the current folder.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::expected<TempFile, ReplaceError> TempFile::create(const fs::path& folder, const std::string& prefix) {
    const std::string pattern = (folder / (prefix + "XXXXXX")).string();
    std::string name = pattern;
    int fd = ::mkostemp(name.data(), O_CLOEXEC | O_NOFOLLOW);
    // mkostemp may have scribbled on the name before failing: report the pattern.
    if (fd < 0) return std::unexpected(ReplaceError{ReplaceError::Stage::create, errno, pattern});
    return TempFile(fd, fs::path(name));
}

// The source is left with -1 and an empty path, so its destructor neither closes nor unlinks what
// has moved here.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, fs::path())) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    // Without this test a self-move would delete the object's own file.
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, fs::path());
    }
    return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
    fd_ = -1;
    path_.clear();
}

int TempFile::append(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // write may take fewer bytes than offered: 4 of 10 taken leaves 6 for the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

ssize_t TempFile::read_at(std::uint64_t offset, std::span<char> out) const {
    for (;;) {
        // pread leaves the file position alone, so a later append() still continues where the last
        // one stopped.
        ssize_t n = ::pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::int64_t TempFile::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

int TempFile::end_writing() {
    if (::fsync(fd_) != 0) return errno;
    int reading = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (reading < 0) return errno;
    // The new descriptor is stored before the old one is closed, so a failing close cannot lead to
    // a second close in discard().
    if (::close(std::exchange(fd_, reading)) != 0) return errno;
    return 0;
}

std::expected<void, ReplaceError> TempFile::put_in_place(const fs::path& target, mode_t mode) && {
    using Stage = ReplaceError::Stage;
    // The errno and the path arrive by value, taken before discard() can change errno or clear
    // path_.
    auto fail = [this](Stage stage, int err, fs::path where) {
        discard();
        return std::unexpected(ReplaceError{stage, err, std::move(where)});
    };
    // The mode is set before the flush so that the flush covers it too, and both precede the
    // rename so that the target name never refers to unflushed contents.
    if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) return fail(Stage::write, errno, path_);
    // A failing close can be the first report of a failed write-back.
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0) return fail(Stage::write, errno, path_);
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(Stage::rename, errno, target);
    // The old name is no longer ours after the rename; clearing it keeps discard() from unlinking
    // whatever might take that name later.
    path_.clear();
    sync_folder(target.parent_path());
    return {};
}

}  // namespace base::files
