/*
 * Finds and deletes files left by runs that have ended, and answers whether a process or another
 * copy of the program is still there. Both directory walks, over /proc and over the given folder,
 * filter by name first and then ask for the file's owner, relative to the open directory. When
 * /proc cannot be opened, others_run answers true, so a caller that deletes on false holds back.
 */
#include "base/leftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string>

namespace base::leftovers {

namespace fs = std::filesystem;

namespace {

// unique_ptr does not call its deleter on null, so a failed opendir needs no special case.
struct CloseFolder {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Folder = std::unique_ptr<DIR, CloseFolder>;

Folder open_folder(const fs::path& folder) { return Folder(::opendir(folder.c_str())); }

// What /proc/PID/exe points at; empty when it cannot be read.
std::string exe_of(std::string_view pid) {
    const std::string link = "/proc/" + std::string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink neither ends the text with a zero nor reports truncation, so a completely filled
    // buffer counts as unreadable.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<pid_t> pid_in(std::string_view text) {
    if (text.empty() || text.front() == '0') return std::nullopt;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // from_chars stops at the first non-digit, so "12a" fails the end test; it also accepts a
    // minus sign, which the last test refuses.
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only checks the target. EPERM therefore means that the process
// exists, and only ESRCH that it does not.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool others_run(const fs::path& exe) {
    auto proc = open_folder("/proc");
    if (!proc) return true;  // nothing can be known: assume the worst
    const std::string self = std::to_string(::getpid());
    const std::string path = exe.string();
    // Linux adds this suffix to the link once the running file has been unlinked or replaced.
    const std::string replaced = path + " (deleted)";
    const uid_t me = ::getuid();
    while (dirent* entry = ::readdir(proc.get())) {
        const std::string_view name = entry->d_name;
        if (!pid_in(name) || name == self) continue;
        struct stat st {};
        // A process may end between readdir and this call; the failed stat then skips it.
        if (::fstatat(::dirfd(proc.get()), entry->d_name, &st, 0) != 0 || st.st_uid != me) continue;
        const std::string runs = exe_of(name);
        if (runs == path || runs == replaced) return true;
    }
    return false;
}

std::size_t remove_orphans(const fs::path& folder, const std::function<bool(std::string_view name)>& orphaned,
                           std::stop_token stop) {
    auto dir = open_folder(folder);
    if (!dir) return 0;
    const uid_t me = ::getuid();
    std::size_t removed = 0;
    while (dirent* entry = ::readdir(dir.get())) {
        // Files removed before the stop stay removed and are counted.
        if (stop.stop_requested()) break;
        // The name alone decides most entries; the file is looked at only then.
        if (!orphaned(entry->d_name)) continue;
        struct stat st {};
        // A symbolic link is examined itself, so the regular-file test below turns it away.
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
        if (::unlinkat(::dirfd(dir.get()), entry->d_name, 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace base::leftovers
