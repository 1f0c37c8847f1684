/*
 * Wraps the system calls the persona code needs and turns their failures into a PersonaError of
 * kind Io with the system's message. Whether a link is followed matters here: the existence test
 * asks about the name itself, so a dangling link counts as taken, while stat, reading and copying
 * go through to the file. Replacing a file whole and moving without replacing are separate paths,
 * since one means to overwrite and the other must refuse.
 */
#include "knowledge/persona_disk.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <system_error>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/regular_file.hpp"
#include "base/text.hpp"

namespace knowledge {

std::string system_text(int err) { return std::generic_category().message(err); }

bool persona_path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    // A path that cannot be examined, for example below a folder without search permission, sets
    // `ec` and is reported as absent.
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

bool persona_is_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string format_to_string(std::chrono::system_clock::time_point at, std::string_view pattern) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    // strftime gives 0 both for "too small" and for an empty result; a
    // trailing blank keeps every result non-empty so that 0 means only the
    // former.
    std::string fmt(pattern);
    fmt.push_back(' ');
    // The stamp pattern has 13 characters, 14 with the blank, so its buffer is 64 + 14 * 4 = 120
    // bytes. Each try that does not fit makes the buffer four times larger; after eight the result
    // is empty.
    std::string buf(64 + fmt.size() * 4, '\0');
    for (int tries = 0; tries < 8; ++tries) {
        std::size_t n = std::strftime(buf.data(), buf.size(), fmt.c_str(), &local);
        if (n > 0) {
            // `n` leaves out the terminating zero, so n - 1 cuts just the added blank.
            buf.resize(n - 1);
            return buf;
        }
        buf.resize(buf.size() * 4);
    }
    return {};
}

std::string persona_stamp() { return format_to_string(base::now(), "%Y%m%d-%H%M%S"); }

std::expected<PersonaStat, PersonaError> persona_stat(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(persona_io_error(system_text(errno)));
    const auto at = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return PersonaStat{static_cast<std::uint64_t>(st.st_size), format_to_string(at, "%Y-%m-%d %H:%M:%S")};
}

std::expected<std::string, PersonaError> read_persona_text(const std::filesystem::path& path) {
    auto text = base::files::read_regular_file(path, base::files::Links::follow);
    if (!text) return std::unexpected(persona_io_error(base::files::failure_text(text.error())));
    if (!base::is_valid_utf8(*text)) return std::unexpected(persona_io_error("stream did not contain valid UTF-8"));
    return std::move(*text);
}

std::expected<std::uint64_t, PersonaError> copy_persona_file(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) {
    auto copied = base::files::copy_regular_file(from, to, base::files::Links::follow);
    if (!copied) return std::unexpected(persona_io_error(base::files::failure_text(copied.error())));
    return *copied;
}

std::expected<void, PersonaError> write_persona_text(const std::filesystem::path& path, std::string_view text) {
    // A file that is there keeps its permissions: a private rules file stays private.
    struct stat st {};
    // The mask drops the file-type bits that st_mode also holds. stat follows a link, so the mode
    // is that of the file behind it.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? static_cast<mode_t>(st.st_mode & 07777) : 0644;
    auto done = base::files::replace_file(path, text, mode);
    if (!done) return std::unexpected(persona_io_error(system_text(done.error().err)));
    return {};
}

std::expected<void, PersonaError> make_persona_folders(const std::filesystem::path& dir) {
    std::error_code ec;
    // A folder that is already there is no error, so callers need not look first.
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(persona_io_error(ec.message()));
    return {};
}

std::expected<void, PersonaError> move_without_replacing(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) {
    // The flag makes the test and the move one step in the kernel: something created at `to` in
    // the meantime gives EEXIST and is not replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL) return std::unexpected(persona_io_error(system_text(errno)));
    // A file system without the flag: look first, then move.
    if (persona_path_exists(to)) return std::unexpected(persona_io_error(system_text(EEXIST)));
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(persona_io_error(system_text(errno)));
    return {};
}

}  // namespace knowledge
