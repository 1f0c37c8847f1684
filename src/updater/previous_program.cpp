/*
 * Gives the executable's present content a second name before an update replaces the file, and
 * falls back to that name when the replacement cannot be started. The functions share nothing but
 * the path from previous_of, so each has to be given the same executable path. keep_previous must
 * run while the name still holds the old program, and restart_into after the new one is in place.
 */
#include "updater/previous_program.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/temp_file.hpp"
#include "updater/update_leftovers.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

std::string keeping_error(const fs::path& where, int err) {
    return "the running executable could not be kept (" + where.string() + "): " + std::strerror(err);
}

// A copy written under a temporary name and renamed into place: the kept
// file is either whole or not there.
std::expected<void, std::string> copy_to_previous(const fs::path& executable) {
    int from = ::open(executable.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) return std::unexpected(keeping_error(executable, errno));
    struct stat st {};
    // The same folder keeps the later rename within one file system. The prefix is the one
    // remove_update_leftovers looks for, so a copy cut short by a kill can be found later.
    auto copy = base::files::TempFile::create(executable.parent_path(), update_temp_prefix(executable));
    std::expected<void, std::string> done;
    if (::fstat(from, &st) != 0) {
        done = std::unexpected(keeping_error(executable, errno));
    } else if (!copy) {
        done = std::unexpected(keeping_error(copy.error().path, copy.error().err));
    } else {
        std::vector<char> piece(std::size_t{1} << 16);
        for (;;) {
            ssize_t n = ::read(from, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                done = std::unexpected(keeping_error(executable, errno));
                break;
            }
            // End of file is the one way to the rename, so a read or write error leaves the
            // previous name unset. The mode bits go along, or the copy might not be executable.
            if (n == 0) {
                if (auto placed = std::move(*copy).put_in_place(previous_of(executable), st.st_mode & 07777); !placed)
                    done = std::unexpected(keeping_error(placed.error().path, placed.error().err));
                break;
            }
            if (int err = copy->append({piece.data(), static_cast<std::size_t>(n)})) {
                done = std::unexpected(keeping_error(copy->path(), err));
                break;
            }
        }
    }
    ::close(from);
    return done;
}

}  // namespace

fs::path previous_of(const fs::path& executable) {
    fs::path previous = executable;
    // Appends to the file name itself: "bin/torvanel" becomes "bin/torvanel.previous", where /=
    // would name a child of it.
    previous += ".previous";
    return previous;
}

std::expected<void, std::string> keep_previous(const fs::path& executable) {
    const fs::path previous = previous_of(executable);
    // link refuses a name that exists, so an earlier kept file has to go first; ENOENT just means
    // there was none.
    if (::unlink(previous.c_str()) != 0 && errno != ENOENT) return std::unexpected(keeping_error(previous, errno));
    if (::link(executable.c_str(), previous.c_str()) == 0) return {};
    return copy_to_previous(executable);
}

void drop_previous(const fs::path& executable) { ::unlink(previous_of(executable).c_str()); }

std::string restart_into(const fs::path& executable, char** argv) {
    // A successful execv discards unwritten stdio buffers, so they are flushed beforehand.
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv);
    std::string why = "could not start the updated program " + executable.string() + ": " + std::strerror(errno);
    if (::rename(previous_of(executable).c_str(), executable.c_str()) != 0)
        return why + "; the previous program could not be put back: " + std::strerror(errno);
    std::fprintf(stderr, "torvanel: %s; starting the previous program again\n", why.c_str());
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv);
    return why + "; the previous program could not start either: " + std::strerror(errno);
}

}  // namespace updater
