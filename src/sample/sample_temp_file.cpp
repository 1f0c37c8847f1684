/*
 * Keeps a private copy of a sample database in the temporary folder for as long as its object
 * lives. A copy is created empty, filled through the descriptor it holds, and deleted by the
 * destructor together with SQLite's side files. The process id in the name lets a sweep find
 * copies whose process ended before the destructor could run. The name built on creation and the
 * parsing in the sweep's test must therefore change together.
 */
#include "sample/sample_temp_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string_view>
#include <vector>

#include "base/leftovers.hpp"

namespace sample {

namespace {

std::string errno_text(int err) { return std::strerror(err); }

constexpr std::string_view kPrefix = "torvanel_sample_";
constexpr std::string_view kSuffix = ".db";
constexpr std::size_t kRandomPart = 6;  // mkstemps's "XXXXXX"
constexpr std::string_view kSideFiles[] = {"-shm", "-wal", "-journal"};

// "torvanel_sample_{pid}_XXXXXX.db", or one of its side files, of a process
// that has ended.
bool is_orphaned_copy(std::string_view name) {
    // For example, "torvanel_sample_4711_a1B2c3.db-wal" loses the prefix, then "-wal", then ".db".
    // In the remaining "4711_a1B2c3" the underscore is at 4, and 11 - 4 - 1 = 6 matches the random
    // part, so 4711 is looked up as the process.
    if (!name.starts_with(kPrefix)) return false;
    name.remove_prefix(kPrefix.size());
    for (std::string_view side : kSideFiles) {
        if (!name.ends_with(side)) continue;
        name.remove_suffix(side.size());
        break;
    }
    if (!name.ends_with(kSuffix)) return false;
    name.remove_suffix(kSuffix.size());
    const auto underscore = name.find('_');
    if (underscore == std::string_view::npos || name.size() - underscore - 1 != kRandomPart) return false;
    auto pid = base::leftovers::pid_in(name.substr(0, underscore));
    return pid && base::leftovers::process_gone(*pid);
}

}  // namespace

std::expected<SampleTempFile, std::string> SampleTempFile::create() {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(ec.message());
    std::string pattern = (folder / (std::string(kPrefix) + std::to_string(::getpid()) + "_XXXXXX" + std::string(kSuffix))).string();
    // mkstemps writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemps(name.data(), static_cast<int>(kSuffix.size()));  // O_EXCL, mode 0600
    if (fd < 0) return std::unexpected(errno_text(errno));
    return SampleTempFile(fd, std::string(name.data()));
}

SampleTempFile::SampleTempFile(SampleTempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
    // A moved-from string may keep its text, and the old object's destructor would then delete the
    // file the new one owns.
    other.path_.clear();
}

SampleTempFile::~SampleTempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (path_.empty()) return;
    std::error_code ec;
    // The error code keeps the destructor from throwing; side files are often absent, which is no
    // error.
    std::filesystem::remove(path_, ec);
    for (std::string_view side : kSideFiles) std::filesystem::remove(path_ + std::string(side), ec);
}

std::expected<void, std::string> SampleTempFile::write(std::span<const std::uint8_t> bytes) {
    auto head = bytes.first(std::min<std::size_t>(bytes.size(), 20));
    // A copy, since the input is read-only. Marked as 1, the file can be attached read-only
    // without the side files that WAL needs. Input under 20 bytes is written unchanged.
    std::vector<std::uint8_t> header(head.begin(), head.end());
    // Bytes 18 and 19: the file's write and read versions, 2 for WAL.
    if (header.size() == 20 && header[18] == 2 && header[19] == 2) header[18] = header[19] = 1;
    auto put = [&](const std::uint8_t* data, std::size_t size) -> std::expected<void, std::string> {
        // One write may take only part: if 60 of 100 bytes go, the next round starts at byte 60
        // with 40 left.
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(errno_text(errno));
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return {};
    };
    // Both parts go through the same file offset, so the rest lands right behind the header; a
    // second call on the same object would append.
    if (auto r = put(header.data(), header.size()); !r) return r;
    if (bytes.size() > header.size())
        if (auto r = put(bytes.data() + header.size(), bytes.size() - header.size()); !r) return r;
    if (::fsync(fd_) != 0) return std::unexpected(errno_text(errno));
    return {};
}

// Returns 0 when there is no temporary folder to search.
std::size_t remove_sample_leftovers(std::stop_token stop) {
    std::error_code ec;
    auto folder = std::filesystem::temp_directory_path(ec);
    if (ec) return 0;
    return base::leftovers::remove_orphans(folder, is_orphaned_copy, stop);
}

}  // namespace sample
