#include "base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace base::files {
namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes all of `text`, sets the mode and flushes the file to the disk; 0 or
// the errno. The descriptor is closed in every case.
int fill_and_close(int fd, std::string_view text, mode_t mode) {
    int err = ::fchmod(fd, mode) != 0 ? errno : 0;
    for (std::size_t done = 0; err == 0 && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else done += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // A failing close can be the first report of a failed write-back.
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

// Makes a rename inside `dir` durable; a failure here changes nothing.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

int make_private_folders(const fs::path& dir) {
    if (dir.empty()) return 0;
    auto make_one = [&]() -> int {
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ::chmod(dir.c_str(), 0700);  // the umask may have taken bits away
            return 0;
        }
        int err = errno;
        if (err == EEXIST && is_folder(dir)) return 0;
        return err;
    };
    // The common case is a folder whose parent exists: only a missing parent
    // sends us upwards, so existing folders above are never touched.
    int err = make_one();
    if (err != ENOENT) return err;
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return err;
    if (int up = make_private_folders(parent)) return up;
    return make_one();
}

std::expected<void, ReplaceError> replace_file(const fs::path& path, std::string_view text, mode_t mode) {
    using Stage = ReplaceError::Stage;
    const fs::path folder = path.parent_path();

    const std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    std::string temporary = pattern;
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC | O_NOFOLLOW);
    // mkostemp may have scribbled on the name before failing: report the pattern.
    if (fd < 0) return std::unexpected(ReplaceError{Stage::create, errno, pattern});

    auto fail = [&](Stage stage, int err, fs::path where) {
        ::unlink(temporary.c_str());
        return std::unexpected(ReplaceError{stage, err, std::move(where)});
    };
    if (int err = fill_and_close(fd, text, mode)) return fail(Stage::write, err, temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(Stage::rename, errno, path);
    sync_folder(folder);
    return {};
}

std::expected<std::string, int> running_executable() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0) return std::unexpected(errno);
    if (static_cast<std::size_t>(n) == sizeof buffer) return std::unexpected(ENAMETOOLONG);
    std::string path(buffer, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

}  // namespace base::files
