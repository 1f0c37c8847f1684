// Private folders and whole-file replacement, shared by every file the
// program rewrites (credentials, window geometry, the autostart entry, ...).
//
// A replacement never leaves a half-written file at the target: the text goes
// to a temporary file in the same folder, is flushed to the disk, and is then
// renamed over the old file, so a crash leaves either the old or the new
// contents. The folder is flushed afterwards so that the rename itself
// survives a power loss.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base::files {

// Creates `dir` and every missing folder above it with mode 0700 (whatever
// the umask); existing folders are left as they are. 0 or the errno of the
// failure; something other than a folder already at `dir` is EEXIST, as
// mkdir reports it.
int make_private_folders(const std::filesystem::path& dir);

// Where a replacement failed.
struct ReplaceError {
    enum class Stage {
        create,  // the temporary file could not be created or opened
        write,   // writing, chmod, fsync or closing the temporary file
        rename,  // putting the temporary file in place of the target
    };
    Stage stage = Stage::create;
    int err = 0;
    // The temporary file for create and write (for a unique name, the
    // mkostemp pattern when creating failed), the target for rename.
    std::filesystem::path path;
};

// Replaces `path` with `text`: a temporary file in the same folder (mode
// `mode` whatever the umask, O_NOFOLLOW, close-on-exec), fsync, rename over
// `path`, fsync of the folder (best effort). On failure the old file stays.
// The temporary file gets a fresh unique name, ".NAME.XXXXXX" beside `path`,
// so that writers in several processes never share one, and is removed on
// any failure.
std::expected<void, ReplaceError> replace_file(const std::filesystem::path& path, std::string_view text,
                                               mode_t mode);

// The running executable's full path, from /proc/self/exe; the errno when
// it cannot be read. An executable replaced on disk (after an update) reads
// as "PATH (deleted)": the path is given without that mark.
std::expected<std::string, int> running_executable();

}  // namespace base::files
