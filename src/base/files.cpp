/*
 * Creates private folders, replaces whole files through a temporary file, and finds the running
 * program's path. Failures come back as errno values, for replacements together with the stage and
 * the path concerned.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/temp_file.hpp"

namespace base::files {
namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder.
bool is_folder(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int make_private_folders(const fs::path& dir) {
    if (dir.empty()) return 0;
    auto make_one = [&]() -> int {
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ::chmod(dir.c_str(), 0700);  // the umask may have taken bits away
            return 0;
        }
        // Saved at once, because the stat inside is_folder may overwrite errno.
        int err = errno;
        if (err == EEXIST && is_folder(dir)) return 0;
        return err;
    };
    // The common case is a folder whose parent exists: only a missing parent
    // sends us upwards, so existing folders above are never touched.
    int err = make_one();
    if (err != ENOENT) return err;
    fs::path parent = dir.parent_path();
    // Ends the recursion: a single relative name has an empty parent, and "/" is its own parent.
    if (parent.empty() || parent == dir) return err;
    if (int up = make_private_folders(parent)) return up;
    return make_one();
}

// The temporary file sits in the target's own folder because rename cannot cross file systems.
std::expected<void, ReplaceError> replace_file(const fs::path& path, std::string_view text, mode_t mode) {
    auto temporary = TempFile::create(path.parent_path(), "." + path.filename().string() + ".");
    if (!temporary) return std::unexpected(temporary.error());
    if (int err = temporary->append(text))
        return std::unexpected(ReplaceError{ReplaceError::Stage::write, err, temporary->path()});
    return std::move(*temporary).put_in_place(path, mode);
}

std::expected<std::string, int> running_executable() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0) return std::unexpected(errno);
    // readlink cuts a long path without an error, so a completely filled buffer is treated as too
    // long.
    if (static_cast<std::size_t>(n) == sizeof buffer) return std::unexpected(ENAMETOOLONG);
    std::string path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace base::files
