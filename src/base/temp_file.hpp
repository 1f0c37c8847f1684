// A new file of our own beside the file it is to become: written while it
// has a name nobody else uses, then renamed over its target in one step, so
// that the target is either the old file or the whole new one. A temporary
// that is not put in place is removed when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/files.hpp"

namespace base::files {

class TempFile {
public:
    // A new empty file "PREFIXxxxxxx" in `folder` (mkostemp: O_EXCL, mode
    // 0600, close-on-exec, never through a symbolic link); on failure the
    // create stage with the errno and the pattern.
    static std::expected<TempFile, ReplaceError> create(const std::filesystem::path& folder, const std::string& prefix);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();  // closes and removes the file unless it was put in place

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Appends all of `bytes`; 0 or the errno.
    int append(std::string_view bytes);
    // Reads up to `out.size()` bytes at `offset`; the count (0 at the end),
    // or -1 with errno set.
    ssize_t read_at(std::uint64_t offset, std::span<char> out) const;
    // The size on disk; -1 with errno set on failure.
    std::int64_t size() const;

    // Ends the writing: flushes the file, opens it again for reading only
    // and closes the descriptor it was written through, so that it can be
    // run (the system runs no file that is open for writing). 0 or the
    // errno.
    int end_writing();

    // Sets the mode, flushes the file to the disk, closes it and renames it
    // over `target` (same folder), then flushes the folder (best effort).
    // Write stage for mode, flush and close, rename stage for the rename; on
    // any failure the temporary is removed and the target stays as it was.
    std::expected<void, ReplaceError> put_in_place(const std::filesystem::path& target, mode_t mode) &&;

private:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void discard();
    int fd_ = -1;
    std::filesystem::path path_;
};

}  // namespace base::files
